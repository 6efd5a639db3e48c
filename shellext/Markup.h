#pragma once

#include <string>

namespace trelvane::shellext {

// The text with the characters that start markup escaped as entities: `&`, `<` and `>` always (the
// text of a desktop message box), and the two quotes too when it goes into an XML attribute value.
enum class Quotes { kept, escaped };

inline std::string escapedMarkup(const std::string& text, Quotes quotes = Quotes::kept) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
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
            out += quotes == Quotes::escaped ? "&quot;" : "\"";
            break;
        case '\'':
            out += quotes == Quotes::escaped ? "&apos;" : "'";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace trelvane::shellext
