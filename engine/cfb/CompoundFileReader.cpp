#include "engine/cfb/CompoundFileReader.h"

#include "engine/cfb/StorageError.h"
#include "engine/cfb/StreamReader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace trelvane::cfb {

namespace {

std::uint64_t divideRoundingUp(std::uint64_t value, std::uint64_t unit) { return value / unit + (value % unit != 0); }

} // namespace

std::vector<std::uint32_t> walkChain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                     std::uint64_t length, std::uint32_t validCount) {
    if (length > validCount)
        corrupt("stream is longer than the file can hold");
    std::vector<std::uint32_t> chain;
    chain.reserve(static_cast<std::size_t>(length));
    std::vector<bool> seen(validCount, false);
    std::uint32_t sector = start;
    while (chain.size() < length) {
        if (sector >= validCount || sector >= table.size())
            corrupt("sector chain leaves the file");
        if (seen[sector])
            corrupt("sector chain loops");
        seen[sector] = true;
        chain.push_back(sector);
        sector = table[sector];
    }
    return chain;
}

std::shared_ptr<CompoundFileReader> CompoundFileReader::open(const std::string& path) {
    FileHandle file = FileHandle::openForSharedRead(path);
    try {
        std::shared_ptr<CompoundFileReader> reader(new CompoundFileReader(std::move(file)));
        reader->readHeader();
        reader->readAllocationTable();
        reader->readDirectory();
        reader->linkDirectory();
        return reader;
    } catch (const std::bad_alloc&) {
        throw StorageError(result::insufficientMemory, "out of memory reading the compound file");
    }
}

CompoundFileReader::CompoundFileReader(FileHandle file) : file_(std::move(file)) { fileSize_ = file_.size(); }

void CompoundFileReader::readHeader() {
    std::uint8_t bytes[headerSize] = {};
    std::size_t got = file_.readAt(0, bytes, headerSize);
    if (got < 8)
        throw StorageError(result::fileAlreadyExists, "file too short for a compound file");
    if (got < headerSize) {
        Header::parse(bytes); // a wrong signature still means "not a compound file"
        corrupt("header is truncated");
    }
    header_ = Header::parse(bytes);
    std::uint64_t sectorSize = header_.sectorSize();
    if (fileSize_ < sectorSize)
        corrupt("file ends inside the header sector");
    // A final sector that the writer did not pad is still readable; it reads as zero past the end.
    std::uint64_t sectors = divideRoundingUp(fileSize_ - sectorSize, sectorSize);
    if (sectors > maxRegularSector)
        corrupt("file is too large for the format");
    sectorCount_ = static_cast<std::uint32_t>(sectors);
}

void CompoundFileReader::readSector(std::uint32_t sector, std::uint8_t* buffer) const {
    readSectors(sector, 1, buffer);
}

void CompoundFileReader::readSectors(std::uint32_t first, std::uint32_t count, std::uint8_t* buffer) const {
    if (first >= sectorCount_ || count > sectorCount_ - first)
        corrupt("sector lies beyond the end of the file");
    std::size_t size = std::size_t{header_.sectorSize()} * count;
    std::size_t got = file_.readAt(sectorOffset(first), buffer, size);
    std::memset(buffer + got, 0, size - got);
}

std::vector<std::uint32_t> CompoundFileReader::collectFatSectorIds(std::uint32_t needed) const {
    std::vector<std::uint32_t> ids;
    ids.reserve(needed);
    for (std::size_t i = 0; i < headerDifatEntries && ids.size() < needed; ++i)
        ids.push_back(header_.difat[i]);
    const std::uint32_t perSector = header_.sectorSize() / 4 - 1; // the last entry links onwards
    std::vector<std::uint8_t> buffer(header_.sectorSize());
    std::vector<bool> seen(sectorCount_, false);
    std::uint32_t sector = header_.firstDifatSector;
    while (ids.size() < needed) {
        if (sector >= sectorCount_)
            corrupt("DIFAT chain ends before every FAT sector is listed");
        if (seen[sector])
            corrupt("DIFAT chain loops");
        seen[sector] = true;
        readSector(sector, buffer.data());
        for (std::uint32_t i = 0; i < perSector && ids.size() < needed; ++i)
            ids.push_back(loadU32(buffer.data() + 4 * std::size_t{i}));
        sector = loadU32(buffer.data() + 4 * std::size_t{perSector});
    }
    return ids;
}

void CompoundFileReader::readAllocationTable() {
    const std::uint32_t perSector = header_.sectorSize() / 4;
    // Only the FAT sectors that describe sectors inside the file matter; a header that claims
    // more FAT than the file could use costs nothing.
    auto needed = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(header_.fatSectorCount, divideRoundingUp(sectorCount_, perSector)));
    std::vector<std::uint32_t> ids = collectFatSectorIds(needed);
    fat_.assign(sectorCount_, freeSector);
    // FAT sectors mostly follow one another in the file; each run of them is read at once.
    constexpr std::uint32_t mostAtOnce = 64;
    std::vector<std::uint8_t> buffer(std::size_t{header_.sectorSize()} * mostAtOnce);
    for (std::size_t k = 0; k < ids.size();) {
        std::uint32_t run = 1;
        while (run < mostAtOnce && k + run < ids.size() && ids[k] < sectorCount_ &&
               ids[k + run] == ids[k] + run)
            ++run;
        readSectors(ids[k], run, buffer.data());
        for (std::uint32_t i = 0; i < run * perSector; ++i) {
            std::uint64_t index = k * perSector + i;
            if (index >= fat_.size())
                break;
            fat_[index] = loadU32(buffer.data() + 4 * std::size_t{i});
        }
        k += run;
    }
}

std::vector<std::uint32_t> CompoundFileReader::chainOfUnknownLength(std::uint32_t start) const {
    std::vector<std::uint32_t> chain;
    std::vector<bool> seen(sectorCount_, false);
    for (std::uint32_t sector = start; sector != endOfChain; sector = fat_[sector]) {
        if (sector >= sectorCount_)
            corrupt("sector chain leaves the file");
        if (seen[sector])
            corrupt("sector chain loops");
        seen[sector] = true;
        chain.push_back(sector);
    }
    return chain;
}

void CompoundFileReader::readDirectory() {
    std::vector<std::uint32_t> chain = chainOfUnknownLength(header_.firstDirectorySector);
    if (chain.empty())
        corrupt("the file has no directory");
    const std::size_t perSector = header_.sectorSize() / directoryEntrySize;
    std::vector<std::uint8_t> buffer(header_.sectorSize());
    entries_.reserve(chain.size() * perSector);
    for (std::uint32_t sector : chain) {
        readSector(sector, buffer.data());
        for (std::size_t i = 0; i < perSector; ++i)
            entries_.push_back(DirectoryEntry::parse(buffer.data() + i * directoryEntrySize, header_.majorVersion));
    }
    if (entries_[rootId].type != EntryType::Root)
        corrupt("the first directory entry is not the root");
}

// Lists every storage's elements by walking its sibling tree, and refuses links out of range,
// elements reached twice (cycles or shared subtrees) and storages nested too deeply.
void CompoundFileReader::linkDirectory() {
    children_.assign(entries_.size(), {});
    std::vector<bool> reached(entries_.size(), false);
    reached[rootId] = true;
    std::vector<std::pair<std::uint32_t, std::size_t>> storages{{rootId, 0}};
    while (!storages.empty()) {
        auto [storage, depth] = storages.back();
        storages.pop_back();
        std::vector<std::uint32_t> pending;
        std::uint32_t node = entries_[storage].child;
        auto& list = children_[storage];
        while (node != noStream || !pending.empty()) {
            while (node != noStream) {
                if (node >= entries_.size())
                    corrupt("directory link out of range");
                if (reached[node])
                    corrupt("directory entry reached twice");
                const DirectoryEntry& e = entries_[node];
                if (e.type != EntryType::Storage && e.type != EntryType::Stream)
                    corrupt("directory tree holds an unused or root entry");
                reached[node] = true;
                pending.push_back(node);
                node = e.left;
            }
            node = pending.back();
            pending.pop_back();
            list.push_back(node);
            if (entries_[node].type == EntryType::Storage) {
                if (depth + 1 > maxStorageDepth)
                    corrupt("storages nested too deeply");
                storages.emplace_back(node, depth + 1);
            }
            node = entries_[node].right;
        }
    }
}

std::optional<std::uint32_t> CompoundFileReader::find(std::uint32_t storageId, const std::u16string& name) const {
    for (std::uint32_t id : children_.at(storageId))
        if (compareNames(entries_[id].name, name) == 0)
            return id;
    return std::nullopt;
}

const CompoundFileReader::MiniStream& CompoundFileReader::miniStream() const {
    if (miniStream_)
        return *miniStream_;
    MiniStream mini;
    const DirectoryEntry& root = entries_[rootId];
    std::uint64_t sectorSize = header_.sectorSize();
    mini.chain = walkChain(fat_, root.startSector, divideRoundingUp(root.size, sectorSize), sectorCount_);
    mini.sectorCount = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(mini.chain.size() * sectorSize / miniSectorSize, maxRegularSector));
    std::vector<std::uint32_t> tableChain = chainOfUnknownLength(header_.firstMiniFatSector);
    const std::uint32_t perSector = header_.sectorSize() / 4;
    std::vector<std::uint8_t> buffer(header_.sectorSize());
    for (std::uint32_t sector : tableChain) {
        if (mini.table.size() >= mini.sectorCount)
            break; // entries past the mini stream's end describe nothing
        readSector(sector, buffer.data());
        for (std::uint32_t i = 0; i < perSector; ++i)
            mini.table.push_back(loadU32(buffer.data() + 4 * std::size_t{i}));
    }
    miniStream_ = std::move(mini);
    return *miniStream_;
}

std::unique_ptr<StreamReader> CompoundFileReader::openStream(std::uint32_t id) const {
    const DirectoryEntry& e = entries_.at(id);
    if (e.type != EntryType::Stream)
        throw StorageError(result::fileNotFound, "not a stream");
    try {
        if (e.size < header_.miniStreamCutoff) {
            const MiniStream& mini = miniStream();
            auto chain = walkChain(mini.table, e.startSector, divideRoundingUp(e.size, miniSectorSize),
                                   mini.sectorCount);
            return std::make_unique<StreamReader>(shared_from_this(), std::move(chain), true, e.size);
        }
        auto chain = walkChain(fat_, e.startSector, divideRoundingUp(e.size, header_.sectorSize()), sectorCount_);
        return std::make_unique<StreamReader>(shared_from_this(), std::move(chain), false, e.size);
    } catch (const std::bad_alloc&) {
        throw StorageError(result::insufficientMemory, "out of memory opening a stream");
    }
}

} // namespace trelvane::cfb
