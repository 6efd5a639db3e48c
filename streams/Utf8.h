#pragma once

// UTF-8 and UTF-16 conversion for every part of the program, the file-manager extension included
// (header-only: nothing to link). Well-formed means what Unicode calls well-formed: UTF-8 in its
// shortest form, no surrogate code point, nothing past U+10FFFF; UTF-16 with every surrogate in a
// high-low pair. For ill-formed input each caller picks one of two contracts:
//   - reject: the conversion gives nothing (std::nullopt) for any ill-formed input;
//   - replace: the conversion always succeeds, and
//       UTF-8:  every byte that does not start a well-formed sequence becomes U+FFFD on its own
//               (a truncated three-byte sequence "E2 82" is two U+FFFD), and decoding resumes at
//               the next byte;
//       UTF-16: every unpaired surrogate becomes U+FFFD.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trelvane {

inline constexpr char32_t replacementCharacter = 0xFFFD;

constexpr bool isHighSurrogate(char32_t code) {
    return code >= 0xD800 && code <= 0xDBFF;
}
constexpr bool isLowSurrogate(char32_t code) {
    return code >= 0xDC00 && code <= 0xDFFF;
}
constexpr bool isSurrogate(char32_t code) {
    return code >= 0xD800 && code <= 0xDFFF;
}

// One code point read from the front of a text, and the number of code units it took; a length
// of 0 says that the units there are ill-formed.
struct DecodedCharacter {
    char32_t code = 0;
    std::size_t length = 0;
};

// The UTF-8 sequence at text[pos] (pos < text.size()). Length 0 for a byte that does not start a
// well-formed sequence: a continuation byte, a lead byte without all its continuation bytes (also
// at the end of the text), an overlong form (which could hide a '/' or a NUL), a surrogate or a
// value past U+10FFFF.
constexpr DecodedCharacter decodeUtf8At(std::string_view text, std::size_t pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80)
        return {lead, 1};
    const std::size_t length = (lead & 0xE0) == 0xC0   ? 2
                               : (lead & 0xF0) == 0xE0 ? 3
                               : (lead & 0xF8) == 0xF0 ? 4
                                                       : 0;
    if (length == 0 || length > text.size() - pos)
        return {};
    char32_t code = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80)
            return {};
        code = (code << 6) | (next & 0x3Fu);
    }
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || isSurrogate(code))
        return {};
    return {code, length};
}

// The UTF-16 unit or pair at units[pos] (pos < units.size()). An unpaired surrogate comes back as
// itself with length 1, so that the caller sees which kind it was; nothing else is ill-formed.
constexpr DecodedCharacter decodeUtf16At(std::u16string_view units, std::size_t pos) {
    const char32_t unit = units[pos];
    if (isHighSurrogate(unit) && pos + 1 < units.size() && isLowSurrogate(units[pos + 1]))
        return {0x10000 + ((unit - 0xD800) << 10) + (units[pos + 1] - 0xDC00u), 2};
    return {unit, 1};
}

// Whether the whole text is well-formed UTF-8.
constexpr bool isValidUtf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = decodeUtf8At(text, pos).length;
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

// Appends one code point as UTF-8. The caller has checked the value (no surrogate, at most
// U+10FFFF).
inline void appendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Appends one code point as UTF-16 (a pair above U+FFFF). The caller has checked the value.
inline void appendUtf16(std::u16string& out, char32_t code) {
    if (code >= 0x10000) {
        code -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (code >> 10));
        out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
        out += static_cast<char16_t>(code);
    }
}

namespace utf8detail {

// The conversions below: false as soon as ill-formed input is met unless `replace` says to put
// U+FFFD in its place.
inline bool toUtf16(std::string_view text, bool replace, std::u16string& out) {
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedCharacter character = decodeUtf8At(text, pos);
        if (character.length == 0 && !replace)
            return false;
        appendUtf16(out, character.length == 0 ? replacementCharacter : character.code);
        pos += character.length == 0 ? 1 : character.length;
    }
    return true;
}

inline bool toUtf8(std::u16string_view units, bool replace, std::string& out) {
    out.reserve(units.size());
    for (std::size_t pos = 0; pos < units.size();) {
        const DecodedCharacter character = decodeUtf16At(units, pos);
        if (isSurrogate(character.code) && !replace)
            return false;
        appendUtf8(out, isSurrogate(character.code) ? replacementCharacter : character.code);
        pos += character.length;
    }
    return true;
}

} // namespace utf8detail

// UTF-8 to UTF-16, rejecting ill-formed input.
inline std::optional<std::u16string> utf8ToUtf16(std::string_view text) {
    std::u16string out;
    if (!utf8detail::toUtf16(text, false, out))
        return std::nullopt;
    return out;
}

// UTF-8 to UTF-16, replacing ill-formed input (each such byte becomes U+FFFD).
inline std::u16string utf8ToUtf16Replacing(std::string_view text) {
    std::u16string out;
    utf8detail::toUtf16(text, true, out);
    return out;
}

// UTF-16 to UTF-8, rejecting ill-formed input (an unpaired surrogate).
inline std::optional<std::string> utf16ToUtf8(std::u16string_view units) {
    std::string out;
    if (!utf8detail::toUtf8(units, false, out))
        return std::nullopt;
    return out;
}

// UTF-16 to UTF-8, replacing ill-formed input (each unpaired surrogate becomes U+FFFD).
inline std::string utf16ToUtf8Replacing(std::u16string_view units) {
    std::string out;
    utf8detail::toUtf8(units, true, out);
    return out;
}

// The text with each byte that does not start a well-formed UTF-8 sequence replaced by U+FFFD;
// well-formed sequences stay as they are.
inline std::string validUtf8Replacing(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = decodeUtf8At(text, pos).length;
        if (length == 0) {
            appendUtf8(out, replacementCharacter);
            ++pos;
        } else {
            out.append(text, pos, length);
            pos += length;
        }
    }
    return out;
}

// UTF-16 units as little-endian bytes, and back (an odd last byte counts as the low half of a
// unit whose high half is zero).
inline std::vector<std::uint8_t> utf16leBytes(std::u16string_view units) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t unit : units) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

inline std::u16string utf16leUnits(const std::uint8_t* bytes, std::size_t size) {
    std::u16string units;
    units.reserve((size + 1) / 2);
    for (std::size_t i = 0; i < size; i += 2)
        units += static_cast<char16_t>(bytes[i] | (i + 1 < size ? bytes[i + 1] << 8 : 0));
    return units;
}

} // namespace trelvane
