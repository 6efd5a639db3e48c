#pragma once
// Part names of an Office Open XML package: "/ppt/slides/slide1.xml". A part name is an absolute
// path of non-empty segments; it is stored in the ZIP archive without its leading slash. Part names
// compare case-insensitively over ASCII letters only, so "/PPT/a.xml" and "/ppt/A.XML" name one part.
#include <string>
#include <string_view>

namespace trelvane::ooxml {

// Why `name` is no valid part name, as a phrase that follows the name ("has an empty segment"),
// or "" when it is one. The rules: a leading slash, no trailing slash, no empty segment, no
// segment of dots only or ending in a dot, only the characters a path segment of a URI may hold
// (letters, digits, "-._~!$&'()*+,;=:@", percent escapes and UTF-8 encoded non-ASCII characters),
// no percent escape of "/", "\" or of a character that needs no escape, and valid UTF-8.
std::string partNameProblem(std::string_view name);

// The form two part names are compared in: ASCII letters in lower case, every other byte kept.
std::string partNameKey(std::string_view name);
bool samePartName(std::string_view a, std::string_view b);

// The folder a part name lies in, with its trailing slash: "/ppt/slides/" for
// "/ppt/slides/slide1.xml", "/" for "/a.xml" and for the package itself ("/").
std::string_view folderOf(std::string_view partName);

// The extension of the last segment without its dot ("png" for "/ppt/media/a.PNG" is "PNG"),
// "" when the last segment has no dot.
std::string_view extensionOf(std::string_view partName);

// The relationships part of a source: "/_rels/.rels" for the package ("/"),
// "/ppt/slides/_rels/slide1.xml.rels" for "/ppt/slides/slide1.xml".
std::string relationshipsPartOf(std::string_view sourcePartName);
// The other way: the source whose relationships a part holds ("/" for "/_rels/.rels"), or "" when
// the name is no relationships part (no "_rels" folder, no ".rels" ending).
std::string sourceOfRelationshipsPart(std::string_view relationshipsPartName);

} // namespace trelvane::ooxml
