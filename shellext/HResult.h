#pragma once

#include <cstdint>

namespace trelvane::shellext {

// Result codes of the extension's operations, with the values a COM caller knows them by, so
// that the adapters and the tests speak about the same numbers.
using HResult = std::int32_t;

inline constexpr HResult sOk = 0;
inline constexpr HResult sFalse = 1;
inline constexpr HResult eNotImpl = static_cast<HResult>(0x80004001u);
inline constexpr HResult eFail = static_cast<HResult>(0x80004005u);
inline constexpr HResult eOutOfMemory = static_cast<HResult>(0x8007000Eu);
inline constexpr HResult eInvalidArg = static_cast<HResult>(0x80070057u);

inline constexpr bool succeeded(HResult result) {
    return result >= 0;
}

// A success code whose code part is a count (QueryContextMenu answers the identifiers it used).
inline constexpr HResult successCode(std::uint16_t code) {
    return static_cast<HResult>(code);
}

} // namespace trelvane::shellext
