#pragma once

#include "engine/cfb/FileHandle.h"
#include "engine/cfb/Format.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelvane::cfb {

class StreamReader;
struct ChainOwner;

// Read-only view of a compound file. Opening reads the header, the allocation table and the
// directory, and checks every directory link; stream data is read from disk on demand.
// The file stays open (with a shared lock) for the life of the reader.
class CompoundFileReader : public std::enable_shared_from_this<CompoundFileReader> {
public:
    static constexpr std::uint32_t rootId = 0;
    // Storages nested deeper than this are refused: no real document comes close, and the bound
    // keeps every recursive copy shallow.
    static constexpr std::size_t maxStorageDepth = 64;

    static std::shared_ptr<CompoundFileReader> open(const std::string& path);

    const Header& header() const { return header_; }
    std::uint64_t fileSize() const { return fileSize_; }
    std::uint32_t sectorCount() const { return sectorCount_; }
    std::size_t entryCount() const { return entries_.size(); }
    const DirectoryEntry& entry(std::uint32_t id) const { return entries_.at(id); }

    // The elements of a storage in directory-tree order.
    const std::vector<std::uint32_t>& children(std::uint32_t storageId) const { return children_.at(storageId); }
    // The element of a storage with this name, compared as the format orders names (ignoring case).
    std::optional<std::uint32_t> find(std::uint32_t storageId, const std::u16string& name) const;

    // Builds and checks the stream's sector chain; the data is read through the returned reader.
    std::unique_ptr<StreamReader> openStream(std::uint32_t id) const;

private:
    friend class StreamReader;
    struct MiniStream {
        std::vector<std::uint32_t> chain;  // regular sectors holding the mini stream
        std::vector<std::uint32_t> table;  // the mini allocation table
        std::uint32_t sectorCount = 0;     // mini sectors the mini stream can hold
    };

    explicit CompoundFileReader(FileHandle file);
    void readHeader();
    void readAllocationTable();
    std::vector<std::uint32_t> collectFatSectorIds(std::uint32_t needed) const;
    void readDirectory();
    void linkDirectory();
    void readSector(std::uint32_t sector, std::uint8_t* buffer) const;
    // Reads `count` sectors that follow one another in the file with one call, as readSector would
    // read each.
    void readSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) const;
    std::vector<std::uint32_t> chainOfUnknownLength(std::uint32_t start, const ChainOwner& owner) const;
    const MiniStream& miniStream() const;
    std::uint64_t sectorOffset(std::uint32_t sector) const {
        return (static_cast<std::uint64_t>(sector) + 1) * header_.sectorSize();
    }

    FileHandle file_;
    std::uint64_t fileSize_ = 0;
    Header header_;
    std::uint32_t sectorCount_ = 0;
    std::vector<std::uint32_t> fat_;
    std::vector<DirectoryEntry> entries_;
    std::vector<std::vector<std::uint32_t>> children_;
    mutable std::optional<MiniStream> miniStream_;
};

// What a chain's defects name: its owner ("stream Pictures", "the mini stream", "the directory")
// and whether its links count mini sectors of the mini stream or sectors of the file.
struct ChainOwner {
    std::string name;
    bool mini = false;
};

// Walks a sector chain through an allocation table. Every id must be below validCount and appear
// at most once, so a walk ends within validCount steps whatever the table holds. A defect names
// the sector where the chain goes wrong and the chain's owner.
std::vector<std::uint32_t> walkChain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                     std::uint64_t length, std::uint32_t validCount, const ChainOwner& owner);

} // namespace trelvane::cfb
