#pragma once
// Writes ZIP archives byte by byte for the package tests, so that a test can make exactly the
// defect it needs (a size that lies, an encryption flag, an unknown method, a name libzip would
// never write). Nothing here checks what it is given.
#include <cstdint>
#include <string>
#include <vector>

namespace trelvane::test {

struct ZipEntry {
    std::string name;
    std::string data;             // the inflated contents
    std::uint16_t method = 8;     // 0 stored, 8 deflated (anything else: the data is stored as given)
    int level = 6;                // zlib level for deflated entries
    std::uint16_t flags = 0x0800; // general purpose flags (bit 11: UTF-8 name)
    // The size the headers declare instead of the real one, when set.
    std::int64_t declaredSize = -1;
};

// The archive's bytes: local headers with their data, the central directory, its end record.
std::string zipArchive(const std::vector<ZipEntry>& entries);
void writeZip(const std::string& path, const std::vector<ZipEntry>& entries);

// A minimal valid package: content types, package relationships, one presentation part that
// refers to a slide, the slide and its picture. Every entry is deflated at `level`.
std::vector<ZipEntry> minimalPackage(int level = 6);
// The same with the entries replaced or added by name.
std::vector<ZipEntry> withEntry(std::vector<ZipEntry> entries, ZipEntry entry);

// The bytes of a file ("" when it cannot be read).
std::string readFileText(const std::string& path);

} // namespace trelvane::test
