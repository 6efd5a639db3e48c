#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace trelvane::cfb {

// Result codes of the compound-file layer. They keep the values of the structured-storage results
// that callers (and users reading an error report) know them by.
namespace result {
inline constexpr std::uint32_t invalidFunction = 0x80030001;
inline constexpr std::uint32_t fileNotFound = 0x80030002;
inline constexpr std::uint32_t pathNotFound = 0x80030003;
inline constexpr std::uint32_t tooManyOpenFiles = 0x80030004;
inline constexpr std::uint32_t accessDenied = 0x80030005;
inline constexpr std::uint32_t insufficientMemory = 0x80030008;
inline constexpr std::uint32_t seekError = 0x80030019;
inline constexpr std::uint32_t writeFault = 0x8003001D;
inline constexpr std::uint32_t readFault = 0x8003001E;
inline constexpr std::uint32_t shareViolation = 0x80030020;
inline constexpr std::uint32_t fileAlreadyExists = 0x80030050; // exists but is not a compound file
inline constexpr std::uint32_t mediumFull = 0x80030070;
inline constexpr std::uint32_t invalidHeader = 0x800300FB;
inline constexpr std::uint32_t invalidName = 0x800300FC;
inline constexpr std::uint32_t reverted = 0x80030102;
inline constexpr std::uint32_t docfileCorrupt = 0x80030109;
} // namespace result

// Failure inside the compound-file layer. The storage wrappers translate it into the project's
// exception tree; it never leaves the engine.
class StorageError : public std::runtime_error {
public:
    StorageError(std::uint32_t code, const std::string& what) : std::runtime_error(what), code_(code) {}
    std::uint32_t code() const { return code_; }

private:
    std::uint32_t code_;
};

[[noreturn]] inline void corrupt(const std::string& what) { throw StorageError(result::docfileCorrupt, what); }

// A result that a damaged file gives; its text names what is damaged and where ("sector chain
// loops at sector 412 of stream Pictures"), so the storage wrappers pass it on.
inline bool isDefect(std::uint32_t code) {
    return code == result::docfileCorrupt || code == result::invalidHeader;
}

// Maps an errno from opening, reading or writing a file to the matching result code.
std::uint32_t resultFromErrno(int errorNumber, std::uint32_t fallback);

} // namespace trelvane::cfb
