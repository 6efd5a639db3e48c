/*
 * Builds a compound file in memory and then lets single fields of it be overwritten, so that a
 * test can start from a consistent image and break it in one place. Entries are added first,
 * build() runs once to lay out sectors and encode them, and the edit and set functions work only
 * after that. The entries, FAT, mini FAT and header are kept as values beside the image bytes: an
 * edit changes the value and encodes it again, without recomputing anything that depends on it.
 * Entries and their content are parallel lists indexed by directory id.
 */
#include "tests/support/CfbBuilder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace trelvane::test {

namespace {

constexpr std::uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// The unit must not be zero. 513 bytes in units of 512 give (513 + 511) / 512 = 2, and a value of
// 0 gives 0.
std::uint64_t divideRoundingUp(std::uint64_t value, std::uint64_t unit) { return (value + unit - 1) / unit; }

// Folds a to z only; other letters compare by their unchanged unit.
char16_t upperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }

// Shorter names first, then by upper-cased units; enough for the names the tests use.
bool nameLess(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size())
        return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = upperAscii(a[i]);
        char16_t y = upperAscii(b[i]);
        if (x != y)
            return x < y;
    }
    // Equal names must give false, since std::sort needs a strict ordering. Siblings with the same
    // name are therefore accepted and end up next to each other.
    return false;
}

// Counts and sector lists are kept in vectors of six elements, so a new region means enlarging
// those in build() too.
std::size_t regionIndex(CfbBuilder::Region region) { return static_cast<std::size_t>(region); }

} // namespace

// The root takes id 0, which is why the loops over streams in build() start at 1.
CfbBuilder::CfbBuilder(std::uint16_t sectorShift) : sectorShift_(sectorShift) {
    cfb::DirectoryEntry root;
    root.name = u"Root Entry";
    root.type = cfb::EntryType::Root;
    entries_.push_back(root);
    content_.emplace_back();
}

std::uint32_t CfbBuilder::addStorage(std::uint32_t parent, const std::u16string& name) {
    // An unknown parent id makes at() throw std::out_of_range instead. Since the parent must exist
    // already, a child's id is always greater than its parent's.
    if (built_ || !entries_.at(parent).isStorage())
        throw std::logic_error("CfbBuilder: a storage needs a storage parent before build()");
    cfb::DirectoryEntry e;
    e.name = name;
    e.type = cfb::EntryType::Storage;
    auto id = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back(e);
    content_.push_back(Content{parent, {}, {}});
    content_[parent].children.push_back(id);
    return id;
}

std::uint32_t CfbBuilder::addStream(std::uint32_t parent, const std::u16string& name, Bytes data) {
    // Going through addStorage reuses its checks and its registration with the parent. The entry
    // is then turned into a stream, so it is refused as a parent later.
    std::uint32_t id = addStorage(parent, name);
    entries_[id].type = cfb::EntryType::Stream;
    // The size has to be read before the data is moved away on the next line.
    entries_[id].size = data.size();
    content_[id].data = std::move(data);
    return id;
}

// The entry gets no parent, so linkTree never reaches it, but it still takes a directory slot and
// an id of its own.
std::uint32_t CfbBuilder::addUnusedEntry() {
    if (built_)
        throw std::logic_error("CfbBuilder: entries are added before build()");
    auto id = static_cast<std::uint32_t>(entries_.size());
    entries_.emplace_back();
    entries_.back().type = cfb::EntryType::Unused;
    content_.emplace_back();
    return id;
}

std::size_t CfbBuilder::directorySlotCount() const {
    requireBuilt();
    // Counts the slots that pad the last directory sector as well: 5 entries of 128 bytes in
    // 512-byte sectors take 2 sectors, which is 8 slots.
    return regionSectors_[regionIndex(Region::Directory)].size() * (sectorSize() / cfb::directoryEntrySize);
}

const std::vector<std::uint32_t>& CfbBuilder::sectorsOf(Region region) const {
    requireBuilt();
    return regionSectors_[regionIndex(region)];
}

void CfbBuilder::requireBuilt() const {
    if (!built_)
        throw std::logic_error("CfbBuilder: call build() first");
}

// A balanced tree over the sorted siblings, black except for the deepest level when that level
// is not full: a valid red-black tree.
void CfbBuilder::linkTree(std::uint32_t storage) {
    // Sorts a copy; the storage's own list stays in the order of adding.
    std::vector<std::uint32_t> ids = content_[storage].children;
    std::sort(ids.begin(), ids.end(),
              [this](std::uint32_t a, std::uint32_t b) { return nameLess(entries_[a].name, entries_[b].name); });
    // Finds the smallest number of levels that holds all siblings. For 5 siblings that is 3 levels
    // (room for 7), so the tree is not full and depth 2 is red: sorted positions 2, 0 and 3 become
    // black, 1 and 4 red. No siblings count as a full tree of 0 levels, which keeps levels - 1
    // from wrapping.
    std::size_t levels = 0;
    while ((std::size_t{1} << levels) - 1 < ids.size())
        ++levels;
    bool full = ids.size() == (std::size_t{1} << levels) - 1;
    std::size_t redDepth = full ? SIZE_MAX : levels - 1;
    // The indexes are signed because the range left of position 0 ends at -1. A std::function is
    // used so that the lambda can call itself by name.
    std::function<std::uint32_t(std::ptrdiff_t, std::ptrdiff_t, std::size_t)> link =
        [&](std::ptrdiff_t low, std::ptrdiff_t high, std::size_t depth) -> std::uint32_t {
        if (low > high)
            return cfb::noStream;
        std::ptrdiff_t middle = low + (high - low) / 2;
        std::uint32_t id = ids[static_cast<std::size_t>(middle)];
        entries_[id].left = link(low, middle - 1, depth + 1);
        entries_[id].right = link(middle + 1, high, depth + 1);
        entries_[id].color = depth == redDepth ? 0 : 1;
        return id;
    };
    // An empty storage gets noStream here, as the range 0 to -1 is empty.
    entries_[storage].child = link(0, static_cast<std::ptrdiff_t>(ids.size()) - 1, 0);
}

void CfbBuilder::build() {
    if (built_)
        throw std::logic_error("CfbBuilder: build() runs once");
    const std::uint32_t size = sectorSize();
    const std::uint32_t perFatSector = size / 4;
    // The last slot of a DIFAT sector links to the next one, so a 512-byte sector lists 127 FAT
    // sectors and not 128.
    const std::uint32_t perDifatSector = perFatSector - 1;
    const std::size_t perDirectorySector = size / cfb::directoryEntrySize;

    // Small streams: mini sectors and the mini FAT. Large ones only count their sectors here.
    streamSectors_.assign(entries_.size(), {});
    Bytes miniData;
    std::uint64_t regularCount = 0;
    for (std::uint32_t id = 1; id < entries_.size(); ++id) {
        if (entries_[id].type != cfb::EntryType::Stream)
            continue;
        const Bytes& data = content_[id].data;
        if (data.empty()) {
            entries_[id].startSector = cfb::endOfChain;
        } else if (data.size() < cfb::miniStreamCutoff) {
            // Takes consecutive mini sectors. A first stream of 100 bytes needs 2 of 64 bytes: the
            // mini FAT becomes 1, end of chain, and the data is padded to 128 bytes. The padding
            // makes the next stream start on a mini sector boundary; the entry's size remains 100.
            auto count = static_cast<std::uint32_t>(divideRoundingUp(data.size(), cfb::miniSectorSize));
            auto first = static_cast<std::uint32_t>(miniFat_.size());
            for (std::uint32_t i = 0; i < count; ++i) {
                miniFat_.push_back(i + 1 < count ? first + i + 1 : cfb::endOfChain);
                streamSectors_[id].push_back(first + i);
            }
            entries_[id].startSector = first;
            miniData.insert(miniData.end(), data.begin(), data.end());
            miniData.resize(std::size_t{first + count} * cfb::miniSectorSize, 0);
        } else {
            // Sector ids for these streams can't be given yet, because they depend on the region
            // order and on the sizes of the regions before them.
            regularCount += divideRoundingUp(data.size(), size);
        }
    }

    // The FAT and DIFAT counts stay 0 until the loop below has settled them, so dataSectors covers
    // the other four regions only.
    std::vector<std::uint64_t> counts(6, 0);
    counts[regionIndex(Region::Streams)] = regularCount;
    counts[regionIndex(Region::MiniStream)] = divideRoundingUp(miniData.size(), size);
    counts[regionIndex(Region::MiniFat)] = divideRoundingUp(miniFat_.size() * 4, size);
    counts[regionIndex(Region::Directory)] =
        std::max<std::uint64_t>(1, divideRoundingUp(entries_.size(), perDirectorySector));
    std::uint64_t dataSectors = 0;
    for (std::uint64_t c : counts)
        dataSectors += c;
    // The FAT describes itself and the DIFAT sectors as well, so its size is found by iteration.
    std::uint64_t fatCount = 0;
    std::uint64_t difatCount = 0;
    // Each round feeds the last counts back in until they no longer change. With 512-byte sectors
    // and 128 data sectors, the first round gives 1 FAT sector, the second gives 2 for the 129
    // sectors now needed, and the third confirms 2. The counts never shrink between rounds, so the
    // loop settles.
    for (;;) {
        std::uint64_t fat = divideRoundingUp(dataSectors + fatCount + difatCount, perFatSector);
        std::uint64_t difat =
            fat > cfb::headerDifatEntries ? divideRoundingUp(fat - cfb::headerDifatEntries, perDifatSector) : 0;
        if (fat == fatCount && difat == difatCount)
            break;
        fatCount = fat;
        difatCount = difat;
    }
    counts[regionIndex(Region::Fat)] = fatCount;
    counts[regionIndex(Region::Difat)] = difatCount;

    // Sector ids, region by region in the chosen order.
    regionSectors_.assign(6, {});
    std::uint32_t next = 0;
    for (Region region : order_) {
        auto& sectors = regionSectors_[regionIndex(region)];
        // Each large stream gets a contiguous run of ids, in order of directory id. Empty and
        // small streams are skipped, as they own no regular sectors.
        if (region == Region::Streams) {
            for (std::uint32_t id = 1; id < entries_.size(); ++id) {
                if (entries_[id].type != cfb::EntryType::Stream || content_[id].data.size() < cfb::miniStreamCutoff)
                    continue;
                auto count = static_cast<std::uint32_t>(divideRoundingUp(content_[id].data.size(), size));
                for (std::uint32_t i = 0; i < count; ++i) {
                    streamSectors_[id].push_back(next);
                    sectors.push_back(next++);
                }
                entries_[id].startSector = streamSectors_[id].front();
            }
        } else {
            for (std::uint64_t i = 0; i < counts[regionIndex(region)]; ++i)
                sectors.push_back(next++);
        }
    }
    // A region listed twice, or left out although it needs sectors, shows up as a difference from
    // its count.
    for (std::size_t r = 0; r < counts.size(); ++r)
        if (regionSectors_[r].size() != counts[r])
            throw std::logic_error("CfbBuilder: the region order must name every region once");
    sectorCount_ = next;

    // The FAT.
    fat_.assign(static_cast<std::size_t>(fatCount) * perFatSector, cfb::freeSector);
    // Sectors 5, 6, 7 give fat_[5] = 6, fat_[6] = 7 and fat_[7] = end of chain. An empty list
    // changes nothing.
    auto chain = [this](const std::vector<std::uint32_t>& sectors) {
        for (std::size_t i = 0; i < sectors.size(); ++i)
            fat_[sectors[i]] = i + 1 < sectors.size() ? sectors[i + 1] : cfb::endOfChain;
    };
    for (std::uint32_t id = 1; id < entries_.size(); ++id)
        if (entries_[id].type == cfb::EntryType::Stream && !isMini(id))
            chain(streamSectors_[id]);
    chain(regionSectors_[regionIndex(Region::MiniStream)]);
    chain(regionSectors_[regionIndex(Region::MiniFat)]);
    chain(regionSectors_[regionIndex(Region::Directory)]);
    // FAT and DIFAT sectors carry a marker in place of a chain, because they are located through
    // the header and the DIFAT links.
    for (std::uint32_t s : regionSectors_[regionIndex(Region::Fat)])
        fat_[s] = cfb::fatSector;
    for (std::uint32_t s : regionSectors_[regionIndex(Region::Difat)])
        fat_[s] = cfb::difatSector;

    // The directory.
    const auto& miniSectors = regionSectors_[regionIndex(Region::MiniStream)];
    // The root entry describes the mini stream, whose size here includes the padding of each small
    // stream.
    entries_[rootId].startSector = miniSectors.empty() ? cfb::endOfChain : miniSectors.front();
    entries_[rootId].size = miniData.size();
    for (std::uint32_t id = 0; id < entries_.size(); ++id) {
        if (entries_[id].isStorage()) {
            if (id != rootId) {
                entries_[id].startSector = 0;
                entries_[id].size = 0;
            }
            linkTree(id);
        }
    }
    std::size_t slots = regionSectors_[regionIndex(Region::Directory)].size() * perDirectorySector;
    // Fills up the last directory sector so that every slot has an entry to encode and to edit.
    // Content grows along with it to keep both lists parallel.
    entries_.resize(slots);
    content_.resize(slots);

    // The header.
    const auto& fatSectors = regionSectors_[regionIndex(Region::Fat)];
    const auto& difatSectors = regionSectors_[regionIndex(Region::Difat)];
    const auto& miniFatSectors = regionSectors_[regionIndex(Region::MiniFat)];
    const auto& directorySectors = regionSectors_[regionIndex(Region::Directory)];
    header_ = cfb::Header{};
    header_.majorVersion = sectorShift_ == 12 ? 4 : 3;
    header_.sectorShift = sectorShift_;
    // Only version 4, with its 4096-byte sectors, records this count; version 3 requires 0.
    header_.directorySectorCount = sectorShift_ == 12 ? static_cast<std::uint32_t>(directorySectors.size()) : 0;
    header_.fatSectorCount = static_cast<std::uint32_t>(fatCount);
    header_.firstDirectorySector = directorySectors.front();
    header_.firstMiniFatSector = miniFatSectors.empty() ? cfb::endOfChain : miniFatSectors.front();
    header_.miniFatSectorCount = static_cast<std::uint32_t>(miniFatSectors.size());
    header_.firstDifatSector = difatSectors.empty() ? cfb::endOfChain : difatSectors.front();
    header_.difatSectorCount = static_cast<std::uint32_t>(difatCount);
    header_.difat.fill(cfb::freeSector);
    // The header lists the first FAT sectors. Those that don't fit go to the DIFAT sectors at the
    // end of build().
    for (std::size_t i = 0; i < fatSectors.size() && i < cfb::headerDifatEntries; ++i)
        header_.difat[i] = fatSectors[i];

    // The image: the header sector, then every sector in id order.
    image_.assign(static_cast<std::size_t>(sectorOffset(sectorCount_)), 0);
    // Must be set before the calls below, since editEntry, setFatEntry and setDifatSlot refuse to
    // work on an unbuilt file.
    built_ = true;
    encodeHeader(header_, image_.data());
    // Stops at the end of the data, leaving the rest of the last sector zero: 1000 bytes in
    // 512-byte sectors are copied as 512 and 488, with 24 zero bytes after them.
    auto fill = [this, size](const std::vector<std::uint32_t>& sectors, const std::uint8_t* data, std::size_t length) {
        for (std::size_t i = 0; i < sectors.size() && i * size < length; ++i)
            std::memcpy(image_.data() + sectorOffset(sectors[i]), data + i * size, std::min<std::size_t>(size, length - i * size));
    };
    for (std::uint32_t id = 1; id < entries_.size(); ++id)
        if (entries_[id].type == cfb::EntryType::Stream && !isMini(id))
            fill(streamSectors_[id], content_[id].data.data(), content_[id].data.size());
    fill(miniSectors, miniData.data(), miniData.size());
    // Runs over the slots of whole sectors, so those past the last mini sector are written as free
    // and not left at zero.
    for (std::size_t i = 0; i < miniFatSectors.size() * perFatSector; ++i)
        setMiniFatEntryRaw(i);
    // The empty edit changes nothing; it is used to encode each entry at its place in the image.
    for (std::uint32_t id = 0; id < entries_.size(); ++id)
        editEntry(id, [](cfb::DirectoryEntry&) {});
    for (std::uint32_t s = 0; s < fat_.size(); ++s)
        setFatEntry(s, fat_[s]);
    for (std::size_t d = 0; d < difatSectors.size(); ++d) {
        for (std::size_t slot = 0; slot < perDifatSector; ++slot) {
            // Position in the full list of FAT sectors. With 109 in the header and 127 per DIFAT
            // sector, slot 0 of the second DIFAT sector is 109 + 127 = 236.
            std::size_t k = cfb::headerDifatEntries + d * perDifatSector + slot;
            setDifatSlot(d, slot, k < fatSectors.size() ? fatSectors[k] : cfb::freeSector);
        }
        setDifatLink(d, d + 1 < difatSectors.size() ? difatSectors[d + 1] : cfb::endOfChain);
    }
}

// Changes the image only. A value written over the header or an entry this way is lost when
// editHeader or editEntry encodes that part again.
void CfbBuilder::writeU32(std::uint64_t offset, std::uint32_t value) {
    if (offset + 4 > image_.size())
        throw std::out_of_range("CfbBuilder: write beyond the image");
    cfb::storeU32(image_.data() + offset, value);
}

void CfbBuilder::editHeader(const std::function<void(cfb::Header&)>& edit) {
    requireBuilt();
    // The edit works on the kept header, so earlier edits persist and the whole header is encoded
    // anew. The change to header_ remains even if the size check below throws.
    edit(header_);
    if (image_.size() < cfb::headerSize)
        throw std::out_of_range("CfbBuilder: the image no longer holds a header");
    encodeHeader(header_, image_.data());
}

void CfbBuilder::editEntry(std::uint32_t id, const std::function<void(cfb::DirectoryEntry&)>& edit) {
    requireBuilt();
    const std::size_t perSector = sectorSize() / cfb::directoryEntrySize;
    const auto& sectors = regionSectors_[regionIndex(Region::Directory)];
    if (id / perSector >= sectors.size())
        throw std::out_of_range("CfbBuilder: no such directory slot");
    // Other structures don't follow the edit: a new name doesn't reorder the sibling tree, and a
    // new size or start sector leaves the data and the FAT as they were.
    edit(entries_.at(id));
    // With 4 entries to a sector, id 5 lies in the second directory sector, 128 bytes in. The
    // sector list is consulted because directory sectors need not follow each other.
    std::uint64_t offset = sectorOffset(sectors[id / perSector]) + (id % perSector) * cfb::directoryEntrySize;
    if (offset + cfb::directoryEntrySize > image_.size())
        throw std::out_of_range("CfbBuilder: write beyond the image");
    encodeEntry(entries_[id], image_.data() + offset);
}

void CfbBuilder::setFatEntry(std::uint32_t sector, std::uint32_t value) {
    requireBuilt();
    const std::uint32_t perSector = sectorSize() / 4;
    // Throws for a sector past the last FAT slot. With 128 slots to a FAT sector, sector 130 is
    // slot 2 of the second one, 8 bytes in.
    fat_.at(sector) = value;
    writeU32(sectorOffset(regionSectors_[regionIndex(Region::Fat)].at(sector / perSector)) + 4u * (sector % perSector),
             value);
}

void CfbBuilder::setMiniFatEntry(std::uint32_t miniSector, std::uint32_t value) {
    requireBuilt();
    // Slots between the old end and this one become free, which matches what build() wrote for
    // them.
    if (miniSector >= miniFat_.size())
        miniFat_.resize(miniSector + 1, cfb::freeSector);
    miniFat_[miniSector] = value;
    setMiniFatEntryRaw(miniSector);
}

// Takes the value from miniFat_, or free past its end, which is how build() encodes the padding
// slots. A slot outside the mini FAT's sectors makes at() throw.
void CfbBuilder::setMiniFatEntryRaw(std::size_t miniSector) {
    const std::uint32_t perSector = sectorSize() / 4;
    std::uint32_t value = miniSector < miniFat_.size() ? miniFat_[miniSector] : cfb::freeSector;
    writeU32(sectorOffset(regionSectors_[regionIndex(Region::MiniFat)].at(miniSector / perSector)) +
                 4u * (miniSector % perSector),
             value);
}

void CfbBuilder::setDifatSlot(std::size_t difatIndex, std::size_t slot, std::uint32_t value) {
    requireBuilt();
    // The last slot is allowed here although it holds the link, since setDifatLink writes through
    // this function. DIFAT values are kept nowhere but in the image.
    if (slot >= sectorSize() / 4)
        throw std::out_of_range("CfbBuilder: no such DIFAT slot");
    writeU32(sectorOffset(regionSectors_[regionIndex(Region::Difat)].at(difatIndex)) + 4u * slot, value);
}

void CfbBuilder::setDifatLink(std::size_t difatIndex, std::uint32_t value) {
    setDifatSlot(difatIndex, sectorSize() / 4 - 1, value);
}

void CfbBuilder::save(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image_.data()), static_cast<std::streamsize>(image_.size()));
    // A failed open also leaves the stream in an error state and makes the write do nothing, so
    // this one check covers both.
    if (!out)
        throw std::runtime_error("CfbBuilder: cannot write " + path);
}

void CfbBuilder::encodeHeader(const cfb::Header& h, std::uint8_t* bytes) {
    // Clearing first leaves the header fields that aren't stored below at zero. The buffer must
    // have room for headerSize bytes.
    std::memset(bytes, 0, cfb::headerSize);
    std::memcpy(bytes, signature, sizeof signature);
    std::memcpy(bytes + 8, h.classId.data(), h.classId.size());
    cfb::storeU16(bytes + 24, h.minorVersion);
    cfb::storeU16(bytes + 26, h.majorVersion);
    cfb::storeU16(bytes + 28, 0xFFFE);
    cfb::storeU16(bytes + 30, h.sectorShift);
    cfb::storeU16(bytes + 32, h.miniSectorShift);
    cfb::storeU32(bytes + 40, h.directorySectorCount);
    cfb::storeU32(bytes + 44, h.fatSectorCount);
    cfb::storeU32(bytes + 48, h.firstDirectorySector);
    cfb::storeU32(bytes + 56, h.miniStreamCutoff);
    cfb::storeU32(bytes + 60, h.firstMiniFatSector);
    cfb::storeU32(bytes + 64, h.miniFatSectorCount);
    cfb::storeU32(bytes + 68, h.firstDifatSector);
    cfb::storeU32(bytes + 72, h.difatSectorCount);
    for (std::size_t i = 0; i < cfb::headerDifatEntries; ++i)
        cfb::storeU32(bytes + 76 + 4 * i, h.difat[i]);
}

void CfbBuilder::encodeEntry(const cfb::DirectoryEntry& e, std::uint8_t* bytes) {
    std::memset(bytes, 0, cfb::directoryEntrySize);
    // The name field holds 32 units; longer names are cut.
    std::size_t units = std::min<std::size_t>(e.name.size(), 32);
    for (std::size_t i = 0; i < units; ++i)
        cfb::storeU16(bytes + 2 * i, e.name[i]);
    // The length is in bytes and counts a terminating zero unit: "Root Entry" has 10 units and
    // gives 22. It is capped at 64, so a name of 32 units fills the field without a terminator. An
    // empty name gives 0.
    cfb::storeU16(bytes + 64, e.name.empty() ? 0 : static_cast<std::uint16_t>(std::min<std::size_t>(units + 1, 32) * 2));
    bytes[66] = static_cast<std::uint8_t>(e.type);
    bytes[67] = e.color;
    cfb::storeU32(bytes + 68, e.left);
    cfb::storeU32(bytes + 72, e.right);
    cfb::storeU32(bytes + 76, e.child);
    std::memcpy(bytes + 80, e.classId.data(), e.classId.size());
    cfb::storeU32(bytes + 96, e.stateBits);
    cfb::storeU64(bytes + 100, e.creationTime);
    cfb::storeU64(bytes + 108, e.modifiedTime);
    cfb::storeU32(bytes + 116, e.startSector);
    cfb::storeU64(bytes + 120, e.size);
}

} // namespace trelvane::test
