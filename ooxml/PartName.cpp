/*
 * Checks part names, compares them and cuts them into folders, extensions and relationships-part
 * names, all as plain text with no look at a package. partNameProblem splits a name at its slashes
 * and hands the pieces to segmentProblem, stopping at the first problem. The later functions build
 * on folderOf: in a name that holds a slash, the length of the folder marks where the last segment
 * starts.
 */
#include "ooxml/PartName.h"

#include "streams/Ascii.h"
#include "streams/Utf8.h"

namespace trelvane::ooxml {
namespace {

bool isAlpha(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
bool isUnreserved(unsigned char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
// Besides the unreserved ones, what a path segment of a URI may hold unescaped.
bool isSegmentPunctuation(unsigned char c) {
    static constexpr std::string_view allowed = "!$&'()*+,;=:@";
    return allowed.find(static_cast<char>(c)) != std::string_view::npos;
}
int hexValue(unsigned char c) {
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Moves on by one escape, one UTF-8 character or one ASCII character at a time, so the digits of
// an escape are not judged on their own.
std::string segmentProblem(std::string_view segment) {
    if (segment.empty())
        return "has an empty segment";
    if (segment.find_first_not_of('.') == std::string_view::npos)
        return "has a segment of dots only";
    if (segment.back() == '.')
        return "has a segment that ends in a dot";
    for (std::size_t i = 0; i < segment.size();) {
        const auto c = static_cast<unsigned char>(segment[i]);
        if (c == '\\')
            return "holds a backslash";
        if (c == '%') {
            // Both digits must lie inside the segment: for "%4" high is -1, which also keeps low
            // from being read past the end.
            const int high =
                i + 2 < segment.size() ? hexValue(static_cast<unsigned char>(segment[i + 1])) : -1;
            const int low = high >= 0 ? hexValue(static_cast<unsigned char>(segment[i + 2])) : -1;
            if (low < 0)
                return "holds a percent sign that starts no escape";
            // For "%41" this is 4 * 16 + 1 = 65, the letter A, so the escape is refused; "%20"
            // gives 32 and passes.
            const auto decoded = static_cast<unsigned char>(high * 16 + low);
            if (decoded == '/' || decoded == '\\')
                return "holds a percent-encoded slash or backslash";
            if (isUnreserved(decoded))
                return "holds a percent escape of a character that needs none";
            i += 3;
        } else if (c >= 0x80) {
            const std::size_t length = decodeUtf8At(segment, i).length;
            if (length == 0)
                return "is not valid UTF-8";
            i += length;
        } else if (isUnreserved(c) || isSegmentPunctuation(c)) {
            ++i;
        } else {
            return c < 0x20 || c == 0x7F
                       ? std::string("holds a control character")
                       : "holds the character '" + std::string(1, static_cast<char>(c)) + "'";
        }
    }
    return {};
}

} // namespace

std::string partNameProblem(std::string_view name) {
    if (name.empty())
        return "is empty";
    if (name.front() != '/')
        return "does not start with a slash";
    if (name.size() == 1 || name.back() == '/')
        return "ends with a slash";
    std::size_t start = 1;
    // "/ppt/a.xml" yields "ppt" from 1 and "a.xml" from 5; start then becomes 11, past the size of
    // 10, and the loop ends.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        std::string problem = segmentProblem(name.substr(start, end - start));
        if (!problem.empty())
            return problem;
        start = end + 1;
    }
    return {};
}

std::string partNameKey(std::string_view name) { return asciiLowerCase(name); }

bool samePartName(std::string_view a, std::string_view b) {
    // Folding ASCII letters keeps the length, so names of different sizes are turned away first
    // and no folded copies are built.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string_view folderOf(std::string_view partName) {
    const std::size_t slash = partName.rfind('/');
    return slash == std::string_view::npos ? std::string_view("/") : partName.substr(0, slash + 1);
}

std::string_view extensionOf(std::string_view partName) {
    const std::string_view last = partName.substr(folderOf(partName).size());
    // Only the last segment is searched, so a dot in a folder name does not count: "/a.b/c" has no
    // extension.
    const std::size_t dot = last.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : last.substr(dot + 1);
}

std::string relationshipsPartOf(std::string_view sourcePartName) {
    const std::string_view folder = folderOf(sourcePartName);
    const std::string_view last = sourcePartName.substr(folder.size());
    return std::string(folder) + "_rels/" + std::string(last) + ".rels";
}

std::string sourceOfRelationshipsPart(std::string_view relationshipsPartName) {
    constexpr std::string_view rels = ".rels";
    const std::string_view folder = folderOf(relationshipsPartName);
    const std::string_view last = relationshipsPartName.substr(folder.size());
    // The size tests come first because they keep the subtractions after them from wrapping below
    // zero.
    if (folder.size() < 7 || !samePartName(folder.substr(folder.size() - 7), "/_rels/") ||
        last.size() < rels.size() || !samePartName(last.substr(last.size() - rels.size()), rels))
        return {};
    const std::string_view source = last.substr(0, last.size() - rels.size());
    // Drops "_rels/" but keeps the slash before it: "/ppt/slides/_rels/" becomes "/ppt/slides/".
    const std::string_view sourceFolder = folder.substr(0, folder.size() - 6);
    // A bare ".rels" has a source only in the root folder; "/ppt/_rels/.rels" gives "".
    if (source.empty())
        return sourceFolder == "/" ? "/" : "";
    return std::string(sourceFolder) + std::string(source);
}

} // namespace trelvane::ooxml
