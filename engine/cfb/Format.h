#pragma once

#include <array>
#include <cstdint>
#include <string>

// On-disk structures of the compound file binary format ([MS-CFB]).
namespace trelvane::cfb {

inline constexpr std::uint32_t maxRegularSector = 0xFFFFFFFA;
inline constexpr std::uint32_t difatSector = 0xFFFFFFFC;
inline constexpr std::uint32_t fatSector = 0xFFFFFFFD;
inline constexpr std::uint32_t endOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t freeSector = 0xFFFFFFFF;
inline constexpr std::uint32_t noStream = 0xFFFFFFFF;

inline constexpr std::size_t headerSize = 512;
inline constexpr std::size_t headerDifatEntries = 109;
inline constexpr std::size_t directoryEntrySize = 128;
inline constexpr std::uint32_t miniSectorSize = 64;
inline constexpr std::uint32_t miniStreamCutoff = 4096;
inline constexpr std::size_t maxNameCharacters = 31; // plus the terminating NUL in 64 bytes

using ClassId = std::array<std::uint8_t, 16>;

enum class EntryType : std::uint8_t { Unused = 0, Storage = 1, Stream = 2, Root = 5 };

inline std::uint16_t loadU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t loadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t loadU64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(loadU32(p)) | (static_cast<std::uint64_t>(loadU32(p + 4)) << 32);
}
inline void storeU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void storeU32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void storeU64(std::uint8_t* p, std::uint64_t v) {
    storeU32(p, static_cast<std::uint32_t>(v));
    storeU32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

struct Header {
    ClassId classId{};
    std::uint16_t minorVersion = 0x003E;
    std::uint16_t majorVersion = 3;
    std::uint16_t sectorShift = 9;
    std::uint16_t miniSectorShift = 6;
    std::uint32_t directorySectorCount = 0;
    std::uint32_t fatSectorCount = 0;
    std::uint32_t firstDirectorySector = endOfChain;
    std::uint32_t miniStreamCutoff = cfb::miniStreamCutoff;
    std::uint32_t firstMiniFatSector = endOfChain;
    std::uint32_t miniFatSectorCount = 0;
    std::uint32_t firstDifatSector = endOfChain;
    std::uint32_t difatSectorCount = 0;
    std::array<std::uint32_t, headerDifatEntries> difat{};

    std::uint32_t sectorSize() const { return 1u << sectorShift; }

    // Parses and checks the fixed fields. A wrong signature is "not a compound file"
    // (result::fileAlreadyExists); impossible field values are result::invalidHeader.
    static Header parse(const std::uint8_t (&bytes)[headerSize]);
    void serialize(std::uint8_t (&bytes)[headerSize]) const;
};

struct DirectoryEntry {
    std::u16string name;
    EntryType type = EntryType::Unused;
    std::uint8_t color = 1; // black
    std::uint32_t left = noStream;
    std::uint32_t right = noStream;
    std::uint32_t child = noStream;
    ClassId classId{};
    std::uint32_t stateBits = 0;
    std::uint64_t creationTime = 0;
    std::uint64_t modifiedTime = 0;
    std::uint32_t startSector = endOfChain;
    std::uint64_t size = 0;

    bool isStorage() const { return type == EntryType::Storage || type == EntryType::Root; }

    // majorVersion 3 files may carry garbage in the high half of the size; it is ignored there.
    static DirectoryEntry parse(const std::uint8_t* bytes, std::uint16_t majorVersion);
    void serialize(std::uint8_t* bytes) const;
};

// Sibling order of the directory tree: shorter names first, then by upper-cased code units.
int compareNames(const std::u16string& a, const std::u16string& b);

// Element names are UTF-8 outside the layer and UTF-16 on disk. Ill-formed input is replaced by
// U+FFFD on the way out; on the way in it makes the name invalid (empty result).
std::string toUtf8(const std::u16string& name);
std::u16string toUtf16(const std::string& name);

// A name the format can store: 1 to 31 UTF-16 units, none of '/', '\\', ':', '!'.
bool isValidElementName(const std::u16string& name);

} // namespace trelvane::cfb
