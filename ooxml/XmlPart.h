#pragma once
// One XML part of a package, parsed with pugixml, that can be written back changing only the
// bytes an edit must change.
//
// Reading is bounded before pugixml sees the text: a scan of the raw bytes refuses nesting deeper
// than the limit, attribute values and text runs longer than theirs and any document type
// declaration (packages may not carry one, and refusing it means no entity is ever declared,
// let alone expanded; pugixml expands only the five predefined entities and character references
// anyway). The parse keeps a DOCTYPE as a node, so one the scan missed is refused as well.
//
// Writing back: pugixml would rewrite the whole text when it saves (quotes, spacing, character
// references, the declaration), so the text is never saved from the tree. Instead each edit is a
// replacement of a byte range of the original text: an attribute's value between its quotes, an
// insertion after a start tag. bytes() gives the original bytes when nothing was edited, and
// otherwise the original with exactly those ranges replaced. Element positions come from
// pugixml's offsets into its parse buffer, which match the original bytes for UTF-8 text (pugixml
// keeps every token at its place while it decodes in place); UTF-16 parts are read but cannot be
// edited.
#include <pugixml.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trelvane::ooxml {

struct XmlLimits {
    std::size_t maxDepth = 256;
    std::size_t maxAttributeSize = 1 << 20;
    std::size_t maxTextSize = 64 << 20;
};

class XmlPart {
public:
    // Parses `bytes`, the text of the part `partName` (named in failures). Throws
    // PackageFormatException when the text is no well-formed XML, holds a document type
    // declaration, or nests deeper / holds longer values than the limits allow (the text is
    // checked before it is parsed).
    XmlPart(std::string partName, std::string bytes, XmlLimits limits = {});
    XmlPart(const XmlPart&) = delete;
    XmlPart& operator=(const XmlPart&) = delete;

    const std::string& partName() const { return partName_; }
    const pugi::xml_document& document() const { return document_; }
    // The root element.
    pugi::xml_node root() const { return document_.document_element(); }

    // Sets attribute `name` (as written, with its prefix) of an element of this document: the
    // value between its quotes is replaced, or, when the element has no such attribute, one is
    // added at the end of the start tag. The tree shows the new value too. Throws
    // std::invalid_argument for a node that is no element of this document or a name that is no
    // XML name, PackageFormatException for a part that is not UTF-8.
    void setAttribute(pugi::xml_node element, std::string_view name, std::string_view value);
    // Inserts markup (written as given) right after the start tag of an element of this
    // document, as its first content; a self-closed element gets an end tag. The tree does not
    // show the insertion. Throws as setAttribute.
    void insertAfterStartTag(pugi::xml_node element, std::string_view markup);
    // Removes an element of this document that holds nothing (self-closed, or an end tag after
    // its start tag with at most white space between) from its start tag's '<' to its end. The
    // tree still shows it. Throws as setAttribute, and std::invalid_argument for an element with
    // content or one another edit lies in.
    void removeEmptyElement(pugi::xml_node element);

    // Replaces an element of this document by one of its descendants: the bytes from the
    // element's '<' to the end of its end tag are removed except for those of `kept`, from its
    // '<' to its end, which stay as they are (edits inside it included). The tree does not show
    // it. Throws as setAttribute, and std::invalid_argument when kept is no descendant, an end
    // tag cannot be found or another edit lies in the bytes removed. Later edits must stay out
    // of them too (bytes() throws std::logic_error for edits that overlap).
    void keepOnly(pugi::xml_node element, pugi::xml_node kept);
    // Replaces an element of this document, from its '<' to the end of its end tag, by markup
    // (written as given). The tree does not show it. Throws as keepOnly when the end tag cannot
    // be found or another edit lies in the element.
    void replaceElement(pugi::xml_node element, std::string_view markup);

    bool changed() const { return !values_.empty() || !addedAttributes_.empty() || !insertions_.empty(); }
    const std::string& originalBytes() const { return original_; }
    // The original bytes when nothing was edited; otherwise the original with the edited ranges
    // replaced and every other byte as it was.
    std::string bytes() const;


private:
    struct StartTag {
        std::size_t nameBegin; // just after '<'
        std::size_t close;     // the '/' of "/>", or the '>'
        bool selfClosed;
    };
    struct Replacement {
        std::size_t end;
        std::string text;
    };
    struct Insertion {
        StartTag tag;
        std::string name;
        std::string markup;
    };
    StartTag startTag(pugi::xml_node element) const;
    // The offset just past the element's end tag (past "/>" when it is self-closed).
    std::size_t elementEnd(const StartTag& tag) const;
    bool editedWithin(std::size_t begin, std::size_t end) const;
    [[noreturn]] void refuse(const std::string& text) const;

    std::string partName_;
    std::string original_;
    bool utf8_ = true;
    pugi::xml_document document_;
    // The edits, by the offset where each begins in the original text: attribute values replaced,
    // attributes added at the end of a start tag (by the offset of its end), content inserted
    // after a start tag (by the offset of the element's name).
    std::map<std::size_t, Replacement> values_;
    std::map<std::size_t, std::vector<std::pair<std::string, std::string>>> addedAttributes_;
    std::map<std::size_t, Insertion> insertions_;
};

} // namespace trelvane::ooxml
