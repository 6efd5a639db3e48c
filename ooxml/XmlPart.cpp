/*
 * Parses an XML part within limits and edits it without rewriting it. The constructor keeps the
 * original bytes, scans them for what the limits forbid and only then builds the pugixml tree. The
 * editing methods find an element's place in those bytes through startTag, and through elementEnd
 * where the whole element counts, and record the change as a byte range. Since offsets refer to
 * the original text, earlier edits never shift later ones. bytes() sorts the ranges and splices
 * them in, leaving everything between them untouched; ranges must not overlap.
 */
#include "ooxml/XmlPart.h"

#include "streams/Exception.h"
#include "streams/Utf8.h"
#include "streams/XmlEscape.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace trelvane::ooxml {
namespace {

// The '>' that ends the tag whose attributes start at `from` ('>' in quoted values skipped), or npos.
std::size_t tagEnd(std::string_view text, std::size_t from) {
    // Holds the quote character that opened the current value, or 0 outside one, so an apostrophe
    // inside double quotes does not end it. `from` must itself lie outside a value.
    char quote = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

// `at` must not exceed the text's size, or the unsigned subtraction wraps.
bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Bytes from 0x80 up are accepted as parts of UTF-8 sequences without decoding them. Digits, '-'
// and '.' may not start a name.
bool isNameChar(char c, bool first) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80)
        return true;
    return !first && ((u >= '0' && u <= '9') || u == '-' || u == '.');
}

bool isXmlName(std::string_view name) {
    if (name.empty())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (!isNameChar(name[i], i == 0))
            return false;
    }
    return true;
}

// UTF-16 text (the other encoding a package's XML may use) as UTF-8, or nullopt when the bytes
// are not UTF-16 (told by a byte order mark or by "<" as the first unit) or not valid.
std::optional<std::string> utf16AsUtf8(std::string_view bytes) {
    if (bytes.size() < 2)
        return std::nullopt;
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    const auto b1 = static_cast<unsigned char>(bytes[1]);
    bool bigEndian = false;
    std::size_t at = 0;
    // A byte order mark is skipped by starting at 2. Without one, the zero byte beside '<' tells
    // the order: 3C 00 is little-endian, 00 3C big-endian. UTF-8 text has no zero byte there and
    // falls through.
    if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
        bigEndian = b0 == 0xFE;
        at = 2;
    } else if ((b0 == '<' && b1 == 0) || (b0 == 0 && b1 == '<')) {
        bigEndian = b0 == 0;
    } else {
        return std::nullopt;
    }
    if ((bytes.size() - at) % 2 != 0)
        return std::nullopt;
    std::u16string units;
    units.reserve((bytes.size() - at) / 2);
    for (std::size_t i = at; i < bytes.size(); i += 2) {
        const auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
        const auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
        units += static_cast<char16_t>(hi << 8 | lo);
    }
    return utf16ToUtf8(units);
}

// The bounds the parse cannot be trusted to keep: depth, value and text sizes, no DOCTYPE.
// Text that is not well-formed is left to the parser; the scan only has to stay in bounds.
// Returns why the text is refused, or "".
std::string scanProblem(std::string_view text, const XmlLimits& limits) {
    std::size_t depth = 0;
    std::size_t textRun = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    // An unclosed construct moves the position to the end of the text, which ends the scan without
    // a problem and leaves the error to the parser.
    auto skipPast = [&](std::size_t from, std::string_view end) {
        const std::size_t found = text.find(end, from);
        return found == std::string_view::npos ? n : found + end.size();
    };
    while (i < n) {
        if (text[i] != '<') {
            // Counts raw bytes since the last markup, before entities are decoded; any '<' starts
            // the count again.
            if (++textRun > limits.maxTextSize)
                return "holds a text longer than " + std::to_string(limits.maxTextSize) + " bytes";
            ++i;
            continue;
        }
        textRun = 0;
        if (startsWith(text, i, "<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (startsWith(text, i, "<![CDATA[")) {
            const std::size_t end = skipPast(i + 9, "]]>");
            // The size measured includes the CDATA markers, so the content itself may be 12 bytes
            // shorter than the limit at most.
            if (end - i > limits.maxTextSize)
                return "holds a text longer than " + std::to_string(limits.maxTextSize) + " bytes";
            i = end;
        } else if (startsWith(text, i, "<?")) {
            i = skipPast(i + 2, "?>");
        } else if (startsWith(text, i, "<!")) {
            // Comments and CDATA sections were matched above, so whatever else starts with "<!" is
            // refused, wherever it stands.
            return "holds a document type declaration";
        } else if (startsWith(text, i, "</")) {
            i = skipPast(i + 2, ">");
            // A stray end tag must not wrap the unsigned depth, which would make the next check
            // meaningless.
            if (depth > 0)
                --depth;
        } else {
            std::size_t j = i + 1;
            char quote = 0;
            std::size_t valueBegin = 0;
            for (; j < n; ++j) {
                const char c = text[j];
                if (quote != 0) {
                    // Checked at every byte, so the scan stops as soon as the limit is passed.
                    // With a limit of 4, "abcd" reaches its closing quote at a distance of 4 and
                    // passes; "abcde" is refused at 5.
                    if (j - valueBegin > limits.maxAttributeSize)
                        return "holds an attribute value longer than " +
                               std::to_string(limits.maxAttributeSize) + " bytes";
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                    valueBegin = j + 1;
                } else if (c == '>') {
                    break;
                }
            }
            if (j >= n)
                break;
            // The test for '/' comes first, so a self-closed element does not raise the depth. The
            // root counts as level 1, and exactly maxDepth levels are allowed.
            if (text[j - 1] != '/' && ++depth > limits.maxDepth)
                return "nests elements deeper than " + std::to_string(limits.maxDepth) + " levels";
            i = j + 1;
        }
    }
    return {};
}

} // namespace

// The bytes are kept as given even when a UTF-16 part is converted for parsing. The tree's offsets
// then no longer match them, so such a part can be read but not edited.
XmlPart::XmlPart(std::string partName, std::string bytes, XmlLimits limits)
    : partName_(std::move(partName)), original_(std::move(bytes)) {
    std::optional<std::string> converted = utf16AsUtf8(original_);
    // A byte order mark promises UTF-16, so a failed conversion is reported as that rather than as
    // a puzzling XML error.
    if (!converted && original_.size() >= 2 &&
        (original_.compare(0, 2, "\xFF\xFE") == 0 || original_.compare(0, 2, "\xFE\xFF") == 0))
        refuse("is not valid UTF-16");
    utf8_ = !converted;
    // The view may refer to the local converted string. That is enough, because load_buffer parses
    // a copy of its own.
    const std::string_view text = converted ? std::string_view(*converted) : std::string_view(original_);
    const std::string problem = scanProblem(text, limits);
    if (!problem.empty())
        refuse(problem);
    // parse_doctype keeps a declaration as a node, so that one is seen (and refused) rather than
    // skipped; pugixml never expands an entity a DOCTYPE declares.
    const pugi::xml_parse_result result = document_.load_buffer(
        text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    // For a converted part the offset counts bytes of the UTF-8 text, not of the part as stored.
    if (!result)
        refuse(std::string("is not well-formed XML (") + result.description() + " at byte " +
               std::to_string(result.offset) + ")");
    for (pugi::xml_node child = document_.first_child(); child; child = child.next_sibling()) {
        if (child.type() == pugi::node_doctype)
            refuse("holds a document type declaration");
    }
    if (!root())
        refuse("has no root element");
}

void XmlPart::refuse(const std::string& text) const {
    throw PackageFormatException(textDetail("XML part \"" + partName_ + "\" " + text));
}

// Every edit goes through here first. `close` is where the attributes end: the '/' of "/>" or the
// '>'. For "<p:pic/>" at offset 10, nameBegin is 11 and close is 16.
XmlPart::StartTag XmlPart::startTag(pugi::xml_node element) const {
    if (element.type() != pugi::node_element || element.root() != document_)
        throw std::invalid_argument("not an element of " + partName_);
    if (!utf8_)
        refuse("is not UTF-8 and cannot be edited in place");
    const std::string_view name = element.name();
    const std::ptrdiff_t offset = element.offset_debug();
    // offset_debug gives the offset of the name, so '<' must stand just before it. The check stops
    // an edit for a node that was added to the tree later and has no place in the text.
    if (offset <= 0 || static_cast<std::size_t>(offset) >= original_.size() || original_[offset - 1] != '<' ||
        !startsWith(original_, static_cast<std::size_t>(offset), name))
        throw std::invalid_argument("an element of " + partName_ + " is not where the parse found it");
    StartTag tag{static_cast<std::size_t>(offset), 0, false};
    const std::size_t i = tagEnd(original_, tag.nameBegin + name.size());
    if (i == std::string::npos)
        throw std::invalid_argument("an element of " + partName_ + " has no end to its start tag");
    tag.selfClosed = original_[i - 1] == '/';
    tag.close = tag.selfClosed ? i - 1 : i;
    return tag;
}

// Changes the value in place when the start tag already has the attribute, otherwise queues a new
// one before the tag's end. The tree is updated too, so later reads see the new value. The name is
// compared as written, prefix included.
void XmlPart::setAttribute(pugi::xml_node element, std::string_view name, std::string_view value) {
    if (!isXmlName(name))
        throw std::invalid_argument("not an XML name: " + std::string(name));
    const StartTag tag = startTag(element);
    const std::string escaped = xmlEscaped(value, XmlEscape::attribute);
    // The attributes as written: name, optional spaces, '=', optional spaces, quoted value.
    std::size_t i = tag.nameBegin + std::string_view(element.name()).size();
    for (;;) {
        while (i < tag.close && isSpace(original_[i]))
            ++i;
        if (i >= tag.close)
            break;
        const std::size_t nameBegin = i;
        while (i < tag.close && original_[i] != '=' && !isSpace(original_[i]))
            ++i;
        const std::string_view found(original_.data() + nameBegin, i - nameBegin);
        while (i < tag.close && original_[i] != '"' && original_[i] != '\'')
            ++i;
        if (i >= tag.close)
            break;
        const std::size_t valueBegin = i + 1;
        const std::size_t valueEnd = original_.find(original_[i], valueBegin);
        if (valueEnd == std::string::npos || valueEnd > tag.close)
            break;
        if (found == name) {
            // Only the text between the quotes is replaced. In "<a x="10"/>" at offset 0 the range
            // is 6 to 8. Setting the attribute again overwrites the entry, so the last value wins.
            values_[valueBegin] = Replacement{valueEnd, escaped};
            element.attribute(std::string(name).c_str()).set_value(std::string(value).c_str());
            return;
        }
        i = valueEnd + 1;
    }
    // Attributes absent from the text are grouped by the end of their start tag. A name already
    // queued gets the new value, since writing it twice would not be well-formed.
    auto& added = addedAttributes_[tag.close];
    const auto same =
        std::find_if(added.begin(), added.end(), [&](const auto& a) { return a.first == name; });
    if (same != added.end())
        same->second = escaped;
    else
        added.emplace_back(std::string(name), escaped);
    const std::string nameText(name);
    pugi::xml_attribute attribute = element.attribute(nameText.c_str());
    if (!attribute)
        attribute = element.append_attribute(nameText.c_str());
    attribute.set_value(std::string(value).c_str());
}

// The markup goes in as it is, neither escaped nor parsed, and the tree does not show it. Repeated
// calls for one element add to the same insertion, in the order of the calls.
void XmlPart::insertAfterStartTag(pugi::xml_node element, std::string_view markup) {
    const StartTag tag = startTag(element);
    auto [place, inserted] = insertions_.try_emplace(tag.nameBegin, Insertion{tag, element.name(), {}});
    place->second.markup += markup;
}

// Accepts "<a/>" or a start and end tag with nothing but white space between them; any other
// content throws. The tree still shows the element afterwards.
void XmlPart::removeEmptyElement(pugi::xml_node element) {
    const StartTag tag = startTag(element);
    const std::string_view name = element.name();
    // Past the "/>" of a self-closed tag; the branch below works out the end for the other form.
    std::size_t end = tag.close + 2;
    if (!tag.selfClosed) {
        end = tag.close + 1;
        while (end < original_.size() && isSpace(original_[end]))
            ++end;
        const std::string endTag = "</" + std::string(name);
        if (original_.compare(end, endTag.size(), endTag) != 0)
            throw std::invalid_argument("an element of " + partName_ + " to remove has content");
        end += endTag.size();
        while (end < original_.size() && isSpace(original_[end]))
            ++end;
        if (end >= original_.size() || original_[end] != '>')
            throw std::invalid_argument("an element of " + partName_ + " to remove has no end tag");
        ++end;
    }
    const std::size_t begin = tag.nameBegin - 1;
    // Tested before recording, so a refused removal changes nothing. Removing the same element
    // twice is refused here as well.
    if (editedWithin(begin, end))
        throw std::invalid_argument("an element of " + partName_ + " to remove holds another edit");
    values_[begin] = Replacement{end, {}};
}

// The range is half-open: a replacement that ends exactly at `begin` does not count, one that
// reaches over it does. Added attributes are looked up by the end of their tag and insertions by
// the start of their element's name, the keys they are stored under.
bool XmlPart::editedWithin(std::size_t begin, std::size_t end) const {
    const auto inside = [&](std::size_t offset) { return offset >= begin && offset < end; };
    return std::any_of(
               values_.begin(), values_.end(),
               [&](const auto& v) { return inside(v.first) || (v.first < begin && v.second.end > begin); }) ||
           std::any_of(addedAttributes_.begin(), addedAttributes_.end(),
                       [&](const auto& a) { return inside(a.first); }) ||
           std::any_of(insertions_.begin(), insertions_.end(),
                       [&](const auto& i) { return inside(i.first); });
}

// Gives the offset just past the element's end tag by counting depth. In "<a><b/><b></b></a>" the
// self-closed b changes nothing, the second b goes to 2 and back to 1, and "</a>" reaches 0 at
// offset 18. Names need no comparing, because the parser has already refused mismatched tags.
std::size_t XmlPart::elementEnd(const StartTag& tag) const {
    if (tag.selfClosed)
        return tag.close + 2;
    const auto skipPast = [&](std::size_t from, std::string_view marker) {
        const std::size_t found = original_.find(marker, from);
        if (found == std::string::npos)
            throw std::invalid_argument("an element of " + partName_ + " has no end tag");
        return found + marker.size();
    };
    std::size_t depth = 1;
    std::size_t i = tag.close + 1;
    for (;;) {
        i = original_.find('<', i);
        if (i == std::string::npos)
            throw std::invalid_argument("an element of " + partName_ + " has no end tag");
        // Comments, CDATA sections and processing instructions are stepped over whole, since a '<'
        // inside them opens no element.
        if (startsWith(original_, i, "<!--")) {
            i = skipPast(i + 4, "-->");
        } else if (startsWith(original_, i, "<![CDATA[")) {
            i = skipPast(i + 9, "]]>");
        } else if (startsWith(original_, i, "<?")) {
            i = skipPast(i + 2, "?>");
        } else if (startsWith(original_, i, "</")) {
            i = skipPast(i + 2, ">");
            if (--depth == 0)
                return i;
        } else {
            const std::size_t j = tagEnd(original_, i + 1);
            if (j == std::string::npos)
                throw std::invalid_argument("an element of " + partName_ + " has no end to a start tag");
            if (original_[j - 1] != '/')
                ++depth;
            i = j + 1;
        }
    }
}

// Replaces an element by one of its descendants, dropping everything around that one. The kept
// text is not rewritten, so a namespace prefix declared only on a dropped tag is lost to it.
void XmlPart::keepOnly(pugi::xml_node element, pugi::xml_node kept) {
    bool descendant = false;
    // Starts at the parent, so an element does not count as its own descendant.
    for (pugi::xml_node up = kept.parent(); up && !descendant; up = up.parent())
        descendant = up == element;
    if (!descendant)
        throw std::invalid_argument("an element of " + partName_ + " to keep is not inside the one replaced");
    const StartTag outer = startTag(element);
    const StartTag inner = startTag(kept);
    const std::size_t begin = outer.nameBegin - 1;
    const std::size_t end = elementEnd(outer);
    const std::size_t keptBegin = inner.nameBegin - 1;
    const std::size_t keptEnd = elementEnd(inner);
    if (keptBegin <= begin || keptEnd > end)
        throw std::invalid_argument("an element of " + partName_ + " to keep is not inside the one replaced");
    // Only the two dropped stretches are tested: edits inside the kept element are allowed and
    // still apply.
    if (editedWithin(begin, keptBegin) || editedWithin(keptEnd, end))
        throw std::invalid_argument("an element of " + partName_ + " to replace holds another edit");
    // Two deletions leave the kept element standing. In "<w><k/></w>" they are 0 to 3 and 7 to 11,
    // which leaves "<k/>".
    values_[begin] = Replacement{keptBegin, {}};
    if (keptEnd < end)
        values_[keptEnd] = Replacement{end, {}};
}

// Swaps the whole element, content included, for markup that is written unescaped and unchecked,
// so it must be well-formed where it lands. The tree keeps the old element.
void XmlPart::replaceElement(pugi::xml_node element, std::string_view markup) {
    const StartTag tag = startTag(element);
    const std::size_t begin = tag.nameBegin - 1;
    const std::size_t end = elementEnd(tag);
    if (editedWithin(begin, end))
        throw std::invalid_argument("an element of " + partName_ + " to replace holds another edit");
    values_[begin] = Replacement{end, std::string(markup)};
}

// Turns the recorded changes into ranges, sorts them and copies the original text between them. It
// changes no state, so it may be called again after further edits.
std::string XmlPart::bytes() const {
    if (!changed())
        return original_;
    struct Edit {
        std::size_t begin;
        std::size_t end;
        std::string text;
    };
    std::vector<Edit> edits;
    for (const auto& [begin, replacement] : values_)
        edits.push_back({begin, replacement.end, replacement.text});
    for (const auto& [close, attributes] : addedAttributes_) {
        std::string text;
        for (const auto& [name, value] : attributes)
            text.append(" ").append(name).append("=\"").append(value).append("\"");
        edits.push_back({close, close, std::move(text)});
    }
    for (const auto& [offset, insertion] : insertions_) {
        // A self-closed element has to be opened to take content: its "/>" becomes ">", the markup
        // and an end tag. With an attribute x="1" added as well, "<a/>" has the edits 2 to 2 and 2
        // to 4 and becomes "<a x="1">", the markup, "</a>".
        if (insertion.tag.selfClosed)
            edits.push_back({insertion.tag.close, insertion.tag.close + 2,
                             ">" + insertion.markup + "</" + insertion.name + ">"});
        else
            edits.push_back({insertion.tag.close + 1, insertion.tag.close + 1, insertion.markup});
    }
    // Attributes added at a start tag's end go before a self-closed tag's "/>" is replaced.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        // For equal starts the shorter range goes first, so an insertion comes out before the
        // removal of a child that starts at the same place.
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
    std::string out;
    std::size_t at = 0;
    for (const Edit& edit : edits) {
        // `at` is the end of the last edit in the original text. An attribute set inside an
        // element that was already removed, for example, starts before it and throws here.
        if (edit.begin < at)
            throw std::logic_error("overlapping edits of " + partName_);
        out.append(original_, at, edit.begin - at);
        out += edit.text;
        at = edit.end;
    }
    out.append(original_, at, std::string::npos);
    return out;
}

} // namespace trelvane::ooxml
