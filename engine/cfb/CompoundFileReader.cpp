/*
 * Opens a compound file, checks its structure and hands out stream readers over sector chains
 * already walked. open runs four steps in a fixed order: the header gives the sector size and
 * count, the FAT is read with both, the directory chain is followed through the FAT, and the
 * entries' sibling trees become child lists. openStream then picks the FAT or the mini FAT by the
 * stream's size. The mini stream and its table are loaded when first needed and kept in
 * miniStream_. Structural defects go to corrupt, with a text that says where the bad link was
 * found.
 */
#include "engine/cfb/CompoundFileReader.h"

#include "engine/cfb/StorageError.h"
#include "engine/cfb/StreamReader.h"
#include "streams/Exception.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace trelvane::cfb {

namespace {

// Tests the remainder instead of adding unit - 1, which could overflow for a size near the 64-bit
// limit. 1025 bytes in units of 512 give 2 + 1 = 3; unit must not be zero.
std::uint64_t divideRoundingUp(std::uint64_t value, std::uint64_t unit) { return value / unit + (value % unit != 0); }

std::string count(std::uint64_t value) {
    return std::to_string(value);
}

const char* unitName(bool mini) {
    return mini ? "mini sector" : "sector";
}
const char* spaceName(bool mini) {
    return mini ? "mini stream" : "file";
}

// A link as defect texts name it: its number, or what a special value marks.
std::string linkText(std::uint32_t link, bool mini) {
    switch (link) {
    case endOfChain:
        return "the end-of-chain mark";
    case freeSector:
        return "the free-sector mark";
    case fatSector:
        return "the FAT-sector mark";
    case difatSector:
        return "the DIFAT-sector mark";
    default:
        return std::string(unitName(mini)) + " " + count(link);
    }
}

// A link that leads nowhere: "sector 43, past the 40 sectors of the file".
std::string strayLink(std::uint32_t link, std::uint32_t valid, bool mini) {
    // The special marks are the highest link values, so from difatSector up there is no sector
    // number to compare with the count.
    if (link >= difatSector)
        return linkText(link, mini);
    return linkText(link, mini) + ", past the " + count(valid) + " " + unitName(mini) + "s of the " +
           spaceName(mini);
}

// "sector chain leaves the file at sector 12 of stream Large: the next link is sector 43, past the
// 40 sectors of the file"; an early end of chain is told as such.
[[noreturn]] void chainLeaves(const ChainOwner& owner, const std::vector<std::uint32_t>& chain,
                              std::uint32_t link, std::uint32_t valid, std::uint64_t length) {
    const std::string unit = unitName(owner.mini);
    // Must come first: with no sector walked yet, chain.back() below would have nothing to return,
    // so the first link is blamed instead.
    if (chain.empty())
        corrupt(unit + " chain leaves the " + spaceName(owner.mini) + " at the start of " + owner.name +
                ": the first link is " + strayLink(link, valid, owner.mini));
    // A length of 0 means the caller knows no expected length. With 3 sectors walked of a stream
    // that needs 5, the text says "after 3 of its 5 sectors".
    if (link == endOfChain && length != 0)
        corrupt(unit + " chain ends at " + unit + " " + count(chain.back()) + " of " + owner.name +
                ", after " + count(chain.size()) + " of its " + count(length) + " " + unit + "s");
    corrupt(unit + " chain leaves the " + spaceName(owner.mini) + " at " + unit + " " + count(chain.back()) +
            " of " + owner.name + ": the next link is " + strayLink(link, valid, owner.mini));
}

// "sector chain loops at sector 412 of stream Pictures": the sector the chain reaches again.
[[noreturn]] void chainLoops(const ChainOwner& owner, std::uint32_t sector) {
    const std::string unit = unitName(owner.mini);
    corrupt(unit + " chain loops at " + unit + " " + count(sector) + " of " + owner.name);
}

} // namespace

// Collects exactly length sectors and does not judge the link after the last one, so a chain that
// runs on past the stream's size is accepted and its tail ignored. A length of 0 gives an empty
// chain whatever start holds.
std::vector<std::uint32_t> walkChain(const std::vector<std::uint32_t>& table, std::uint32_t start,
                                     std::uint64_t length, std::uint32_t validCount,
                                     const ChainOwner& owner) {
    // Comes before the reserve below, so a wild size in a directory entry cannot ask for more
    // memory than the file's own sector count justifies.
    if (length > validCount)
        corrupt(owner.name + " is longer than the " + spaceName(owner.mini) + " can hold: " + count(length) +
                " " + unitName(owner.mini) + "s, the " + spaceName(owner.mini) + " has " + count(validCount));
    std::vector<std::uint32_t> chain;
    chain.reserve(static_cast<std::size_t>(length));
    std::vector<bool> seen(validCount, false);
    // The table can be shorter than validCount: a mini FAT of 128 entries may serve a mini stream
    // of 200 mini sectors. The smaller of the two keeps table[sector] in range.
    const auto valid = static_cast<std::uint32_t>(std::min<std::uint64_t>(validCount, table.size()));
    std::uint32_t sector = start;
    while (chain.size() < length) {
        if (sector >= valid)
            chainLeaves(owner, chain, sector, valid, length);
        // With links 0 to 1, 1 to 2 and 2 back to 1, a length of 4 collects 0, 1, 2 and then stops
        // here at sector 1; a length of 3 is already satisfied and passes.
        if (seen[sector])
            chainLoops(owner, sector);
        seen[sector] = true;
        chain.push_back(sector);
        sector = table[sector];
    }
    return chain;
}

// A failure in any step destroys the half-built reader and its file handle with it. Running out of
// memory is turned into a StorageError, the type the other failures here use; errors from opening
// the file itself pass through unchanged.
std::shared_ptr<CompoundFileReader> CompoundFileReader::open(const std::string& path) {
    FileHandle file = FileHandle::openForSharedRead(path);
    try {
        // The constructor is private, so std::make_shared could not call it. The object has to be
        // owned by a shared_ptr because openStream uses shared_from_this.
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
    // Zeroed so that the parse of a short file below sees defined bytes after the ones that were
    // read.
    std::uint8_t bytes[headerSize] = {};
    std::size_t got = file_.readAt(0, bytes, headerSize);
    // Fewer than 8 bytes cannot hold the format's signature. This result stands for "not a
    // compound file", as it does for StgOpenStorage on Windows.
    if (got < 8)
        throw StorageError(result::fileAlreadyExists, "file too short for a compound file");
    if (got < headerSize) {
        Header::parse(bytes); // a wrong signature still means "not a compound file"
        corrupt("header is cut short: the file ends at offset " + hexOffset(got) + " of its " +
                count(headerSize) + " bytes");
    }
    header_ = Header::parse(bytes);
    std::uint64_t sectorSize = header_.sectorSize();
    // The header takes up a whole sector even when sectors are larger than the header itself. The
    // check also keeps the subtraction below from wrapping around.
    if (fileSize_ < sectorSize)
        corrupt("the file ends at offset " + hexOffset(fileSize_) + ", inside the " + count(sectorSize) +
                "-byte header sector");
    // A final sector that the writer did not pad is still readable; it reads as zero past the end.
    std::uint64_t sectors = divideRoundingUp(fileSize_ - sectorSize, sectorSize);
    // A file of 1537 bytes with 512-byte sectors has 1025 bytes after the header, so 3 sectors.
    // The limit makes the cast to 32 bits lossless and keeps every valid sector number below the
    // special marks.
    if (sectors > maxRegularSector)
        corrupt("file is too large for the format: " + count(sectors) + " sectors of " + count(sectorSize) +
                " bytes");
    sectorCount_ = static_cast<std::uint32_t>(sectors);
}

void CompoundFileReader::readSector(std::uint32_t sector, std::uint8_t* buffer) const {
    readSectors(sector, 1, buffer);
}

void CompoundFileReader::readSectors(std::uint32_t first, std::uint32_t sectors, std::uint8_t* buffer) const {
    // Written as a subtraction because first + sectors could wrap. With 40 sectors, reading 3 from
    // sector 38 fails since only 2 remain, and the text names sector 40, the first one outside.
    if (first >= sectorCount_ || sectors > sectorCount_ - first)
        corrupt("reading " + strayLink(std::max(first, sectorCount_), sectorCount_, false));
    std::size_t size = std::size_t{header_.sectorSize()} * sectors;
    std::size_t got = file_.readAt(sectorOffset(first), buffer, size);
    // Fills the missing end of an unpadded final sector with zeros, so callers can parse whole
    // sectors; nothing is cleared when the read was complete.
    std::memset(buffer + got, 0, size - got);
}

// Returns exactly needed ids or reports a defect; the ids themselves are checked by the caller.
// With 109 entries in the header and 512-byte sectors, 300 ids come as 109 from the header, 127
// from the first DIFAT sector and 64 from the second.
std::vector<std::uint32_t> CompoundFileReader::collectFatSectorIds(std::uint32_t needed) const {
    std::vector<std::uint32_t> ids;
    ids.reserve(needed);
    for (std::size_t i = 0; i < headerDifatEntries && ids.size() < needed; ++i)
        ids.push_back(header_.difat[i]);
    const std::uint32_t perSector = header_.sectorSize() / 4 - 1; // the last entry links onwards
    std::vector<std::uint8_t> buffer(header_.sectorSize());
    std::vector<bool> seen(sectorCount_, false);
    std::uint32_t sector = header_.firstDifatSector;
    std::optional<std::uint32_t> previous;
    while (ids.size() < needed) {
        // Also catches the end-of-chain and free marks, which are larger than any sector count
        // readHeader lets through.
        if (sector >= sectorCount_)
            corrupt("DIFAT chain ends before every FAT sector is listed: " +
                    (previous ? "the link after sector " + count(*previous)
                              : std::string("the header's first link")) +
                    " is " + strayLink(sector, sectorCount_, false));
        if (seen[sector])
            corrupt("DIFAT chain loops at sector " + count(sector));
        seen[sector] = true;
        previous = sector;
        readSector(sector, buffer.data());
        for (std::uint32_t i = 0; i < perSector && ids.size() < needed; ++i)
            ids.push_back(loadU32(buffer.data() + 4 * std::size_t{i}));
        sector = loadU32(buffer.data() + 4 * std::size_t{perSector});
    }
    return ids;
}

// Leaves fat_ with one entry for each sector of the file, which is why later code may index it
// with any number below sectorCount_. 1000 sectors at 128 entries per FAT sector need 8 FAT
// sectors, even if the header claims more.
void CompoundFileReader::readAllocationTable() {
    const std::uint32_t perSector = header_.sectorSize() / 4;
    // Only the FAT sectors that describe sectors inside the file matter; a header that claims
    // more FAT than the file could use costs nothing.
    auto needed = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(header_.fatSectorCount, divideRoundingUp(sectorCount_, perSector)));
    std::vector<std::uint32_t> ids = collectFatSectorIds(needed);
    for (std::size_t k = 0; k < ids.size(); ++k)
        if (ids[k] >= sectorCount_)
            corrupt("DIFAT entry " + count(k) + " names " + strayLink(ids[k], sectorCount_, false));
    // Sectors that no listed FAT sector describes keep the free mark, so a chain that has to go on
    // from one of them is refused.
    fat_.assign(sectorCount_, freeSector);
    // FAT sectors mostly follow one another in the file; each run of them is read at once.
    constexpr std::uint32_t mostAtOnce = 64;
    std::vector<std::uint8_t> buffer(std::size_t{header_.sectorSize()} * mostAtOnce);
    // FAT sectors 10, 11, 12 and 20 are fetched in two reads, of 3 sectors and of 1. The cap on a
    // run is what bounds the buffer.
    for (std::size_t k = 0; k < ids.size();) {
        std::uint32_t run = 1;
        while (run < mostAtOnce && k + run < ids.size() && ids[k] < sectorCount_ &&
               ids[k + run] == ids[k] + run)
            ++run;
        readSectors(ids[k], run, buffer.data());
        for (std::uint32_t i = 0; i < run * perSector; ++i) {
            // The position in ids, not the place in the file, decides which sectors a FAT sector
            // describes: entry 5 of the FAT sector at position 2 belongs to sector 2 * 128 + 5 =
            // 261.
            std::uint64_t index = k * perSector + i;
            // The last FAT sector usually has room to spare: 8 of them hold 1024 entries, and for
            // 1000 sectors the last 24 are dropped.
            if (index >= fat_.size())
                break;
            fat_[index] = loadU32(buffer.data() + 4 * std::size_t{i});
        }
        k += run;
    }
}

// For chains followed without an expected length, so only the end-of-chain mark ends them and the
// seen flags guarantee that the walk stops. A start that is already the mark gives an empty chain:
// readDirectory refuses that, while miniStream takes it as an empty table.
std::vector<std::uint32_t> CompoundFileReader::chainOfUnknownLength(std::uint32_t start,
                                                                    const ChainOwner& owner) const {
    std::vector<std::uint32_t> chain;
    std::vector<bool> seen(sectorCount_, false);
    for (std::uint32_t sector = start; sector != endOfChain; sector = fat_[sector]) {
        if (sector >= sectorCount_)
            chainLeaves(owner, chain, sector, sectorCount_, 0);
        if (seen[sector])
            chainLoops(owner, sector);
        seen[sector] = true;
        chain.push_back(sector);
    }
    return chain;
}

void CompoundFileReader::readDirectory() {
    std::vector<std::uint32_t> chain = chainOfUnknownLength(header_.firstDirectorySector, {"the directory"});
    // Past this point at least one sector of entries is read, so entries_[rootId] below exists.
    if (chain.empty())
        corrupt("the file has no directory: the header's first directory link is the end-of-chain mark");
    const std::size_t perSector = header_.sectorSize() / directoryEntrySize;
    std::vector<std::uint8_t> buffer(header_.sectorSize());
    entries_.reserve(chain.size() * perSector);
    for (std::uint32_t sector : chain) {
        readSector(sector, buffer.data());
        // An entry's id is its position in the directory, so unused entries are kept too; skipping
        // one would shift every later id and break the links. With 4 entries per sector, entry 1
        // of the third sector is id 9.
        for (std::size_t i = 0; i < perSector; ++i)
            entries_.push_back(DirectoryEntry::parse(buffer.data() + i * directoryEntrySize, header_.majorVersion));
    }
    if (entries_[rootId].type != EntryType::Root)
        corrupt("the first directory entry is not the root: entry 0 has type " +
                count(static_cast<unsigned>(entries_[rootId].type)) + ", not 5");
}

// Lists every storage's elements by walking its sibling tree, and refuses links out of range,
// elements reached twice (cycles or shared subtrees) and storages nested too deeply.
void CompoundFileReader::linkDirectory() {
    // Shares its index with entries_; entries that are not storages simply keep an empty list.
    children_.assign(entries_.size(), {});
    std::vector<bool> reached(entries_.size(), false);
    reached[rootId] = true;
    // Storages wait here with their depth instead of being visited by recursion, so the shape of
    // the directory does not affect the call stack. The root counts as depth 0.
    std::vector<std::pair<std::uint32_t, std::size_t>> storages{{rootId, 0}};
    // Where the link being followed comes from, for a defect's text: "directory entry 7 names child 9".
    std::uint32_t from = rootId;
    const char* role = "child";
    // Reads from and role when the defect occurs, so both must be updated before each new link is
    // followed.
    auto linkDefect = [&](std::uint32_t node, const std::string& problem) {
        corrupt("directory entry " + count(from) + " names " + role + " " + count(node) + ", " + problem);
    };
    while (!storages.empty()) {
        // A copy, not a reference: the pair is popped at once and the stack grows again further
        // down.
        auto [storage, depth] = storages.back();
        storages.pop_back();
        std::vector<std::uint32_t> pending;
        std::uint32_t node = entries_[storage].child;
        from = storage;
        role = "child";
        auto& list = children_[storage];
        // An in-order walk in which pending holds the nodes whose left side is still being
        // visited. For child 5 with left sibling 2 and right sibling 8, nodes 5 and 2 are pushed,
        // 2 and 5 are listed, then 8 is followed and listed: 2, 5, 8.
        while (node != noStream || !pending.empty()) {
            while (node != noStream) {
                // Has to precede the lookups in reached and entries_, which are not
                // bounds-checked.
                if (node >= entries_.size())
                    linkDefect(node, "past the " + count(entries_.size()) + " entries");
                // Lets each entry be pushed once at most, which is what makes the walk end on a
                // directory whose links form a circle.
                if (reached[node])
                    linkDefect(node, "an entry already in the tree");
                const DirectoryEntry& e = entries_[node];
                if (e.type == EntryType::Unused)
                    linkDefect(node, "an unused entry");
                if (e.type == EntryType::Root)
                    linkDefect(node, "a second root entry");
                if (e.type != EntryType::Storage && e.type != EntryType::Stream)
                    linkDefect(node, "an entry of unknown type " + count(static_cast<unsigned>(e.type)));
                reached[node] = true;
                pending.push_back(node);
                from = node;
                role = "left sibling";
                node = e.left;
            }
            node = pending.back();
            pending.pop_back();
            list.push_back(node);
            // Only storages are queued, so a child link stored in a stream's entry is never
            // followed. A storage directly under the root has depth 1; depth 64 is accepted and 65
            // is refused.
            if (entries_[node].type == EntryType::Storage) {
                if (depth + 1 > maxStorageDepth)
                    corrupt("directory entry " + count(node) + " is a storage nested " + count(depth + 1) +
                            " deep, more than " + count(maxStorageDepth));
                storages.emplace_back(node, depth + 1);
            }
            from = node;
            role = "right sibling";
            node = entries_[node].right;
        }
    }
}

// Scans the child list instead of descending the sibling tree by name, so an element is found even
// in a tree that is not sorted as the format asks. If two names compare equal, the first in tree
// order wins.
std::optional<std::uint32_t> CompoundFileReader::find(std::uint32_t storageId, const std::u16string& name) const {
    for (std::uint32_t id : children_.at(storageId))
        if (compareNames(entries_[id].name, name) == 0)
            return id;
    return std::nullopt;
}

const CompoundFileReader::MiniStream& CompoundFileReader::miniStream() const {
    if (miniStream_)
        return *miniStream_;
    // Built in a local and moved into miniStream_ only when complete, so a defect on the way
    // leaves the cache empty and the next call starts afresh.
    MiniStream mini;
    const DirectoryEntry& root = entries_[rootId];
    std::uint64_t sectorSize = header_.sectorSize();
    // The root entry's start sector and size describe the mini stream, which is itself stored in
    // regular sectors.
    mini.chain = walkChain(fat_, root.startSector, divideRoundingUp(root.size, sectorSize), sectorCount_,
                           {"the mini stream"});
    // Counts the room in the whole sectors, not the root's byte size: 600 bytes occupy two
    // 512-byte sectors, which hold 1024 / 64 = 16 mini sectors. The cap keeps the cast lossless.
    mini.sectorCount = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(mini.chain.size() * sectorSize / miniSectorSize, maxRegularSector));
    std::vector<std::uint32_t> tableChain =
        chainOfUnknownLength(header_.firstMiniFatSector, {"the mini FAT"});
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
        std::string name = toUtf8(e.name);
        // Size alone decides where a stream lives. With the usual cutoff of 4096, a stream of 4095
        // bytes takes 64 mini sectors, while one of 4096 takes 8 regular sectors of 512 bytes.
        if (e.size < header_.miniStreamCutoff) {
            const MiniStream& mini = miniStream();
            auto chain = walkChain(mini.table, e.startSector, divideRoundingUp(e.size, miniSectorSize),
                                   mini.sectorCount, {"stream " + name, true});
            // The name can be moved because the chain owner's text was built from a copy.
            // shared_from_this requires that this object is held by a shared_ptr, as open
            // arranges.
            return std::make_unique<StreamReader>(shared_from_this(), std::move(chain), true, e.size,
                                                  std::move(name));
        }
        auto chain = walkChain(fat_, e.startSector, divideRoundingUp(e.size, header_.sectorSize()),
                               sectorCount_, {"stream " + name});
        return std::make_unique<StreamReader>(shared_from_this(), std::move(chain), false, e.size,
                                              std::move(name));
    } catch (const std::bad_alloc&) {
        throw StorageError(result::insufficientMemory, "out of memory opening a stream");
    }
}

} // namespace trelvane::cfb
