#pragma once

#include "engine/cfb/Format.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace trelvane::test {

// Assembles a compound file in memory sector by sector, independently of the engine's writer, so
// that tests can produce valid files of either sector size and then inject one defect at a time.
//
// Use: add storages and streams, choose the order of the regions, build(), then patch the image
// through the edit functions (each keeps the image and the builder's view of it in step), and save.
// Only the inline helpers and plain structs of Format.h are used; nothing here calls the engine.
class CfbBuilder {
public:
    using Bytes = std::vector<std::uint8_t>;
    static constexpr std::uint32_t rootId = 0;

    // The parts of the file that occupy sectors, in the order build() lays them out.
    enum class Region { Streams, MiniStream, MiniFat, Directory, Fat, Difat };

    // sectorShift 9 gives a version-3 file with 512-byte sectors, 12 a version-4 file with 4096-byte ones.
    explicit CfbBuilder(std::uint16_t sectorShift = 9);

    // ---- content, before build() ----
    std::uint32_t addStorage(std::uint32_t parent, const std::u16string& name);
    // Streams under 4096 bytes go into the mini stream, the others into their own sector chains.
    std::uint32_t addStream(std::uint32_t parent, const std::u16string& name, Bytes data);
    // A directory slot of type Unused that no tree links to.
    std::uint32_t addUnusedEntry();
    // Class identifier, state bits and times may be set here; links, start sectors and sizes are
    // filled by build().
    cfb::DirectoryEntry& entry(std::uint32_t id) { return entries_.at(id); }
    void setRegionOrder(std::vector<Region> order) { order_ = std::move(order); }

    // Lays out every region and fills the header, the FAT, the DIFAT, the mini FAT and the directory.
    void build();

    // ---- layout, after build() ----
    std::uint32_t sectorSize() const { return 1u << sectorShift_; }
    std::uint64_t sectorOffset(std::uint32_t sector) const {
        return (static_cast<std::uint64_t>(sector) + 1) * sectorSize();
    }
    std::uint32_t sectorCount() const { return sectorCount_; }
    std::size_t entryCount() const { return entries_.size(); }
    std::size_t directorySlotCount() const;
    const std::vector<std::uint32_t>& sectorsOf(Region region) const;
    // Regular sectors of a large stream, or mini sectors of a small one.
    const std::vector<std::uint32_t>& streamSectors(std::uint32_t id) const { return streamSectors_.at(id); }
    bool isMini(std::uint32_t id) const { return entries_.at(id).size < cfb::miniStreamCutoff; }
    const cfb::Header& header() const { return header_; }
    std::uint32_t fatEntry(std::uint32_t sector) const { return fat_.at(sector); }

    // ---- defects, after build() ----
    void editHeader(const std::function<void(cfb::Header&)>& edit);
    void editEntry(std::uint32_t id, const std::function<void(cfb::DirectoryEntry&)>& edit);
    void setFatEntry(std::uint32_t sector, std::uint32_t value);
    void setMiniFatEntry(std::uint32_t miniSector, std::uint32_t value);
    // One slot of a DIFAT sector: 0 .. perSector-2 list FAT sectors, perSector-1 links onwards.
    void setDifatSlot(std::size_t difatIndex, std::size_t slot, std::uint32_t value);
    void setDifatLink(std::size_t difatIndex, std::uint32_t value);
    void truncate(std::uint64_t size) { image_.resize(static_cast<std::size_t>(size)); }

    Bytes& image() { return image_; }
    const Bytes& image() const { return image_; }
    void save(const std::string& path) const;

    // Encodes the header or an entry the way the format stores them, without any checks.
    static void encodeHeader(const cfb::Header& header, std::uint8_t* bytes);
    static void encodeEntry(const cfb::DirectoryEntry& entry, std::uint8_t* bytes);

private:
    struct Content {
        std::uint32_t parent = 0;
        std::vector<std::uint32_t> children;
        Bytes data;
    };

    void requireBuilt() const;
    void writeU32(std::uint64_t offset, std::uint32_t value);
    void setMiniFatEntryRaw(std::size_t miniSector);
    void linkTree(std::uint32_t storage);

    std::uint16_t sectorShift_;
    std::vector<Region> order_{Region::Streams, Region::MiniStream, Region::MiniFat,
                               Region::Directory, Region::Fat, Region::Difat};
    std::vector<cfb::DirectoryEntry> entries_;
    std::vector<Content> content_;
    bool built_ = false;

    cfb::Header header_;
    std::vector<std::vector<std::uint32_t>> streamSectors_;
    std::vector<std::vector<std::uint32_t>> regionSectors_;
    std::vector<std::uint32_t> fat_;
    std::vector<std::uint32_t> miniFat_;
    std::uint32_t sectorCount_ = 0;
    Bytes image_;
};

} // namespace trelvane::test
