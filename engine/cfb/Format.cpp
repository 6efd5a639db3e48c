/*
 * Converts the file header and the directory entries between their on-disk bytes and structs, and
 * defines how element names are compared and checked. Each parse() and serialize() pair uses the
 * same fixed offsets, so a change to one must be made in the other. The name order here is the one
 * sibling trees are sorted by, and it also decides which names count as equal.
 */
#include "engine/cfb/Format.h"

#include "engine/cfb/StorageError.h"
#include "streams/Exception.h"
#include "streams/Utf8.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace trelvane::cfb {

namespace {

constexpr std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Upper-cases one UTF-16 unit with the C library's Unicode tables (the format compares names by
// their simple uppercase); ASCII and Latin-1 by hand when no UTF-8 locale is installed.
char16_t upperUnit(char16_t c) {
    // Created once, at the first call, and kept for the life of the process.
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    // Half of a surrogate pair has no case of its own, so it is compared as it is.
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    if (unicode) {
        wint_t upper = towupper_l(static_cast<wint_t>(c), unicode);
        // An uppercase form that does not fit one UTF-16 unit is ignored.
        return upper <= 0xFFFF ? static_cast<char16_t>(upper) : c;
    }
    if (c >= u'a' && c <= u'z')
        return static_cast<char16_t>(c - 0x20);
    // 0xE9 becomes 0xC9. 0xF7 is the division sign, not a letter; subtracting 0x20 would make it
    // the multiplication sign.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<char16_t>(c - 0x20);
    // The uppercase of this letter lies outside Latin-1, so the fixed distance of 0x20 does not
    // apply.
    if (c == 0xFF)
        return 0x178;
    return c;
}

} // namespace

// Throws on the first field that does not fit. A wrong signature has a result of its own, so a
// caller can tell a file of another kind from a compound file with a bad header.
Header Header::parse(const std::uint8_t (&bytes)[headerSize]) {
    if (std::memcmp(bytes, signature, sizeof signature) != 0)
        throw StorageError(result::fileAlreadyExists, "not a compound file");
    Header h;
    std::memcpy(h.classId.data(), bytes + 8, 16);
    h.minorVersion = loadU16(bytes + 24);
    h.majorVersion = loadU16(bytes + 26);
    if (loadU16(bytes + 28) != 0xFFFE)
        throw StorageError(
            result::invalidHeader,
            defectAt("header", 28, "byte order mark " + hexWord(loadU16(bytes + 28)) + ", not 0xFFFE"));
    h.sectorShift = loadU16(bytes + 30);
    h.miniSectorShift = loadU16(bytes + 32);
    h.directorySectorCount = loadU32(bytes + 40);
    h.fatSectorCount = loadU32(bytes + 44);
    h.firstDirectorySector = loadU32(bytes + 48);
    h.miniStreamCutoff = loadU32(bytes + 56);
    h.firstMiniFatSector = loadU32(bytes + 60);
    h.miniFatSectorCount = loadU32(bytes + 64);
    h.firstDifatSector = loadU32(bytes + 68);
    h.difatSectorCount = loadU32(bytes + 72);
    // The 109 entries start at byte 76 and end exactly at byte 512.
    for (std::size_t i = 0; i < headerDifatEntries; ++i)
        h.difat[i] = loadU32(bytes + 76 + 4 * i);

    // Version 3 uses 512-byte sectors and version 4 4096-byte ones; some writers put the wrong
    // major version beside a correct shift, so the shift alone decides.
    if (h.sectorShift != 9 && h.sectorShift != 12)
        throw StorageError(
            result::invalidHeader,
            defectAt("header", 30, "sector shift " + std::to_string(h.sectorShift) + ", not 9 or 12"));
    if (h.miniSectorShift != 6)
        throw StorageError(
            result::invalidHeader,
            defectAt("header", 32, "mini sector shift " + std::to_string(h.miniSectorShift) + ", not 6"));
    // The cfb:: prefix is needed to reach the constant, because the plain name means the member
    // inside this class.
    if (h.miniStreamCutoff != cfb::miniStreamCutoff)
        throw StorageError(
            result::invalidHeader,
            defectAt("header", 56,
                     "mini stream cutoff " + std::to_string(h.miniStreamCutoff) + ", not 4096"));
    return h;
}

void Header::serialize(std::uint8_t (&bytes)[headerSize]) const {
    // Clears the reserved bytes, which are not written separately.
    std::memset(bytes, 0, headerSize);
    std::memcpy(bytes, signature, sizeof signature);
    std::memcpy(bytes + 8, classId.data(), 16);
    storeU16(bytes + 24, minorVersion);
    storeU16(bytes + 26, majorVersion);
    storeU16(bytes + 28, 0xFFFE);
    storeU16(bytes + 30, sectorShift);
    storeU16(bytes + 32, miniSectorShift);
    storeU32(bytes + 40, directorySectorCount);
    storeU32(bytes + 44, fatSectorCount);
    storeU32(bytes + 48, firstDirectorySector);
    storeU32(bytes + 52, 0);
    storeU32(bytes + 56, miniStreamCutoff);
    storeU32(bytes + 60, firstMiniFatSector);
    storeU32(bytes + 64, miniFatSectorCount);
    storeU32(bytes + 68, firstDifatSector);
    storeU32(bytes + 72, difatSectorCount);
    for (std::size_t i = 0; i < headerDifatEntries; ++i)
        storeU32(bytes + 76 + 4 * i, difat[i]);
}

DirectoryEntry DirectoryEntry::parse(const std::uint8_t* bytes, std::uint16_t majorVersion) {
    DirectoryEntry e;
    // The stored length counts bytes including the terminating NUL; the name is what precedes the
    // terminator, cut at an earlier NUL and never longer than 31 units.
    std::size_t units = std::min<std::size_t>(loadU16(bytes + 64) / 2, maxNameCharacters + 1);
    // "Root Entry" is stored with length 22, which is 11 units and leaves 10 after the terminator.
    // A length of 0 or 1 gives an empty name, and one of 200 is capped at 32 units, so 31 remain.
    units = units > 0 ? units - 1 : 0;
    for (std::size_t i = 0; i < units; ++i) {
        char16_t c = static_cast<char16_t>(loadU16(bytes + 2 * i));
        if (c == 0)
            break;
        e.name += c;
    }
    e.type = static_cast<EntryType>(bytes[66]);
    e.color = bytes[67];
    e.left = loadU32(bytes + 68);
    e.right = loadU32(bytes + 72);
    e.child = loadU32(bytes + 76);
    std::memcpy(e.classId.data(), bytes + 80, 16);
    e.stateBits = loadU32(bytes + 96);
    e.creationTime = loadU64(bytes + 100);
    e.modifiedTime = loadU64(bytes + 108);
    e.startSector = loadU32(bytes + 116);
    // In version 3 only the low 32 bits count, so whatever the upper four bytes hold is ignored.
    e.size = majorVersion == 3 ? loadU32(bytes + 120) : loadU64(bytes + 120);
    return e;
}

// Expects a name of at most 31 units, as isValidElementName() ensures. The terminator comes from
// the zeroed buffer.
void DirectoryEntry::serialize(std::uint8_t* bytes) const {
    std::memset(bytes, 0, directoryEntrySize);
    for (std::size_t i = 0; i < name.size() && i < maxNameCharacters; ++i)
        storeU16(bytes + 2 * i, name[i]);
    // "Data" is stored as (4 + 1) * 2 = 10 bytes, while an empty name has length 0 and not 2.
    storeU16(bytes + 64, name.empty() ? 0 : static_cast<std::uint16_t>((name.size() + 1) * 2));
    bytes[66] = static_cast<std::uint8_t>(type);
    bytes[67] = color;
    storeU32(bytes + 68, left);
    storeU32(bytes + 72, right);
    storeU32(bytes + 76, child);
    std::memcpy(bytes + 80, classId.data(), 16);
    storeU32(bytes + 96, stateBits);
    storeU64(bytes + 100, creationTime);
    storeU64(bytes + 108, modifiedTime);
    storeU32(bytes + 116, startSector);
    storeU64(bytes + 120, size);
}

// A shorter name comes first whatever its letters, so "Zoo" precedes "apple"; only names of equal
// length are compared unit by unit in upper case. Readers search the sibling trees by this order,
// so changing it would make elements impossible to find.
int compareNames(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = upperUnit(a[i]);
        char16_t y = upperUnit(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

std::string toUtf8(const std::u16string& name) { return utf16ToUtf8Replacing(name); }

// Text that cannot be converted becomes an empty name, which isValidElementName() rejects.
std::u16string toUtf16(const std::string& name) { return utf8ToUtf16(name).value_or(std::u16string()); }

// The length is counted in UTF-16 units, so a character outside the basic plane uses two of the
// 31.
bool isValidElementName(const std::u16string& name) {
    if (name.empty() || name.size() > maxNameCharacters)
        return false;
    return std::none_of(name.begin(), name.end(),
                        [](char16_t c) { return c == u'/' || c == u'\\' || c == u':' || c == u'!'; });
}

} // namespace trelvane::cfb
