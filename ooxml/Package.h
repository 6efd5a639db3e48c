#pragma once
// An Office Open XML package, opened read-only: a ZIP archive whose entries are the parts, the
// content types item "[Content_Types].xml" and, sometimes, empty folder entries. The archive is
// read through libzip; no part is held in memory unless a caller reads it whole.
//
// Opening refuses (PackageFormatException, its detail naming the entry) an archive that is no
// ZIP archive or is damaged, encrypted entries, compression methods other than stored and
// deflated, entry names that are not valid part names (ooxml/PartName.h), folder entries that
// hold data, two entries whose names compare equal case-insensitively, a part that lies under
// another part ("/a" and "/a/b"), and a missing "[Content_Types].xml"; PackageLimitException
// (a PackageFormatException) when the archive holds more entries, or its entries declare more
// bytes one by one or together, than the limits allow. Because a declared size may lie, every
// read of an entry also stops with PackageLimitException at the first byte past its declared
// size: the bytes a package can inflate to are bounded by the limits however it lies.
//
// Not safe to use from two threads at once (libzip's archive is not); open the file twice.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct zip;

namespace trelvane {
class InputStream;
class OutputStream;
} // namespace trelvane

namespace trelvane::ooxml {

struct PackageLimits {
    std::uint64_t maxEntries = 100'000;
    std::uint64_t maxPartSize = std::uint64_t{2} << 30;  // one entry, inflated
    std::uint64_t maxTotalSize = std::uint64_t{8} << 30; // every entry together, inflated
};

class Package {
public:
    enum class EntryKind { Part, ContentTypes, Folder };

    struct Entry {
        std::uint64_t index = 0; // libzip's index of the entry
        std::string itemName;    // the name in the archive: "ppt/slides/slide1.xml"
        std::string partName;    // "/ppt/slides/slide1.xml"; "" for the other kinds
        EntryKind kind = EntryKind::Part;
        std::uint64_t size = 0; // declared inflated size
        std::uint64_t compressedSize = 0;
        std::uint16_t method = 0; // 0 stored, 8 deflated
        std::uint32_t crc = 0;    // the CRC-32 the directory declares for the inflated bytes
    };

    static constexpr std::string_view contentTypesItem = "[Content_Types].xml";

    // Opens and checks the archive at path. Throws FileNotFoundException when there is no such
    // file, IOException when it cannot be read, PackageFormatException / PackageLimitException
    // as described above.
    explicit Package(const std::string& path, PackageLimits limits = {});
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    const std::string& path() const { return path_; }
    const PackageLimits& limits() const { return limits_; }

    // Every entry, in the archive's order.
    const std::vector<Entry>& entries() const { return entries_; }
    // The part of that name (compared case-insensitively), or nullptr.
    const Entry* findPart(std::string_view partName) const;
    const Entry& contentTypes() const { return entries_[contentTypesIndex_]; }

    // A stream over the entry's inflated bytes, read as it goes (the package must outlive it).
    // Its reads throw PackageLimitException past the declared size, PackageFormatException for
    // damaged data or a CRC mismatch (found at the end), IOException when the file fails.
    std::unique_ptr<InputStream> open(const Entry& entry) const;
    // The whole entry, for parts read at once (XML): throws PackageLimitException when it
    // declares more than maxBytes, otherwise as open() and its reads.
    std::string read(const Entry& entry, std::uint64_t maxBytes) const;
    // Writes the entry's inflated bytes to out as they are read; throws as open() and its reads
    // and whatever out throws.
    void copyTo(const Entry& entry, OutputStream& out) const;

private:
    friend class PackageWriter;
    zip* archive() const { return archive_; }
    void checkEntries();

    std::string path_;
    PackageLimits limits_;
    zip* archive_ = nullptr;
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> partsByKey_;
    std::size_t contentTypesIndex_ = 0;
};

} // namespace trelvane::ooxml
