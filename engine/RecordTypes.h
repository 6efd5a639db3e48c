#pragma once

#include <cstdint>

namespace trelvane {

// Record types of the document stream ([MS-PPT]) and of the drawing records inside it ([MS-ODRAW]).
namespace recordType {
inline constexpr std::uint16_t document = 0x03E8;
inline constexpr std::uint16_t documentAtom = 0x03E9;
inline constexpr std::uint16_t exObjList = 0x0409;
inline constexpr std::uint16_t alwaysAtom = 0x0428; // carries a container version nibble, yet is an atom
inline constexpr std::uint16_t cString = 0x0FBA;
inline constexpr std::uint16_t exOleObjAtom = 0x0FC3;
inline constexpr std::uint16_t exEmbed = 0x0FCC;
inline constexpr std::uint16_t userEditAtom = 0x0FF5;
inline constexpr std::uint16_t currentUserAtom = 0x0FF6;
inline constexpr std::uint16_t exOleObjStg = 0x1011;
inline constexpr std::uint16_t persistDirectoryAtom = 0x1772;
inline constexpr std::uint16_t blipStoreEntry = 0xF007;
inline constexpr std::uint16_t shapeProperties = 0xF00B;
inline constexpr std::uint16_t childAnchor = 0xF00F;
inline constexpr std::uint16_t clientAnchor = 0xF010;
inline constexpr std::uint16_t secondaryProperties = 0xF121;
inline constexpr std::uint16_t tertiaryProperties = 0xF122;
} // namespace recordType

} // namespace trelvane
