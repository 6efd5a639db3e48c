#pragma once

#include <string>
#include <string_view>

namespace trelvane {

// What xmlEscaped turns into entities, besides `&`, `<` and `>`, which it always escapes (enough for
// element text and for the markup of a desktop message box):
enum class XmlEscape {
    markup,    // nothing more
    quotes,    // both quotes, for text that may also stand in an attribute
    attribute, // both quotes and tab, line feed and carriage return as character references, so
               // that a value written between quotes reads back unchanged after normalisation
};

inline std::string xmlEscaped(std::string_view text, XmlEscape what = XmlEscape::markup) {
    const bool quotes = what != XmlEscape::markup;
    const bool spaces = what == XmlEscape::attribute;
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += quotes ? "&quot;" : "\"";
            break;
        case '\'':
            out += quotes ? "&apos;" : "'";
            break;
        case '\t':
            out += spaces ? "&#9;" : "\t";
            break;
        case '\n':
            out += spaces ? "&#10;" : "\n";
            break;
        case '\r':
            out += spaces ? "&#13;" : "\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace trelvane
