/*
 * Builds a compound file out of sectors handed out in rising order, then renames it over the
 * target or, for a descriptor path, completes it where it is. The writer and its StreamWriters
 * share one State, whose nodes are addressed by index. Stream bytes gather in a node's pending
 * buffer; large streams spill to sectors in long runs, small ones move to a common mini stream
 * when they close. The order inside commit() matters: the allocation tables can be sized only once
 * all data and the directory have their sectors. After a commit or a recorded failure, further
 * writes throw.
 */
#include "engine/cfb/CompoundFileWriter.h"

#include "engine/cfb/StorageError.h"
#include "streams/AtomicFile.h"
#include "streams/Umask.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvane::cfb {

namespace {

constexpr std::uint32_t sectorSize = 512;
constexpr std::uint32_t entriesPerSector = sectorSize / 4;
// The last of the 128 entries in a DIFAT sector links to the next DIFAT sector, which leaves 127
// for FAT sector numbers.
constexpr std::uint32_t difatEntriesPerSector = entriesPerSector - 1;
// Must stay a multiple of sectorSize, or runs written in the middle of a stream would be padded
// with zeros, and above miniStreamCutoff, so that a stream small enough for the mini stream has
// never spilled.
constexpr std::size_t spillChunk = std::size_t{64} * 1024; // bytes a stream buffers before it goes to disk

// Adds the remainder test instead of unit - 1 before dividing, so values near the 64-bit limit do
// not overflow. 513 / 512 gives 2, and 0 gives 0.
std::uint64_t divideRoundingUp(std::uint64_t value, std::uint64_t unit) { return value / unit + (value % unit != 0); }

// The bits asked for (less the umask); otherwise a file that replaces another keeps its permissions
// (a private temporary file stays private) and a new one gets the usual permissions of a document.
mode_t permissionsFor(const std::string& target, const std::optional<unsigned>& requested) {
    // A request of 0666 under a umask of 022 gives 0644.
    if (requested)
        return static_cast<mode_t>(*requested & 07777) & ~processUmask();
    // The bits of an existing file are taken as they are, without the umask: a 0600 target stays
    // 0600.
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0 && S_ISREG(status.st_mode))
        return status.st_mode & 07777;
    return 0666 & ~processUmask();
}

} // namespace

// True for "/proc/self/fd/12", but not for the bare prefix (a digit must follow) nor for
// "/dev/fd/3x". create() uses this to choose between writing in place and building a new file.
bool isDescriptorPath(const std::string& path) {
    for (const char* prefix : {"/proc/self/fd/", "/dev/fd/"}) {
        const std::size_t length = std::strlen(prefix);
        if (path.size() > length && path.compare(0, length, prefix) == 0 &&
            std::all_of(path.begin() + static_cast<std::ptrdiff_t>(length), path.end(),
                        [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    return false;
}

// Shared by the CompoundFileWriter and every StreamWriter it hands out, so a stream object that
// outlives its writer still finds valid state and sees that the file is committed or failed.
struct CompoundFileWriter::State {
    // One storage or stream. The same type also serves as a plain holder of sector numbers for the
    // mini stream, the tables and the directory, so that writeSectors() and writeFat() treat them
    // all alike.
    struct Node {
        std::u16string name;
        EntryType type = EntryType::Stream;
        NodeId parent = rootId;
        // Cleared when a new element of the same name takes this one's place. The node stays in
        // the vector, because ids are indexes and must not shift.
        bool attached = true;
        ClassId classId{};
        std::uint32_t stateBits = 0;
        std::vector<NodeId> children;
        // Stream data: what is not yet on disk, the sectors that are, and the total size.
        std::vector<std::uint8_t> pending;
        // Sector numbers in stream order; writeFat() turns this list into the stream's chain.
        std::vector<std::uint32_t> sectors;
        std::uint64_t size = 0;
        // Storages and the root are marked closed from the start, since they never take data.
        bool closed = false;
        bool inMiniStream = false;
        // Stays endOfChain for an empty stream, which owns no mini sectors.
        std::uint32_t firstMiniSector = endOfChain;
    };

    // Where the file is built: under a hidden name beside the target (temporaryPath), without a
    // name until commit() (unnamed; temporaryPath is set while commit() links it), or in the
    // target itself when that is an open descriptor of this process (inPlace).
    std::string targetPath;
    // While this is set and nothing is committed, the destructor unlinks the file of this name.
    std::string temporaryPath;
    bool unnamed = false;
    bool inPlace = false;
    FileHandle file;
    bool committed = false;
    // Never reset: once set, neither writes nor commit() are accepted again.
    bool failed = false;
    std::vector<Node> nodes;
    // Collects the contents of all small streams. It is not in nodes; the root's directory entry
    // points to its sectors.
    Node miniStream;
    // Indexed by mini sector number; each entry holds the next mini sector of the same stream or
    // endOfChain. Its length is also the number of the next free mini sector.
    std::vector<std::uint32_t> miniFat;
    // Number of the next sector to hand out. The header is not counted, so sector 0 starts at byte
    // 512.
    std::uint32_t nextSector = 0;

    void requireWritable() const {
        if (committed || failed)
            throw StorageError(result::reverted, "the compound file is no longer open for writing");
    }

    // Allocates contiguous sectors at the end of the file for whole sectors of data (the last one
    // padded with zeros) and writes them in one call.
    void writeSectors(Node& node, const std::uint8_t* data, std::size_t length) {
        // 1300 bytes take 3 sectors: 1024 bytes are written directly from the caller's buffer, and
        // the other 276 go through a zeroed sector.
        std::uint64_t count = divideRoundingUp(length, sectorSize);
        // The sum is formed in 64 bits, so it cannot wrap before it is compared.
        if (nextSector + count > maxRegularSector - 1024)
            throw StorageError(result::mediumFull, "compound file would exceed the format's size");
        std::uint32_t first = nextSector;
        // One sector is added to skip the header at the start of the file.
        std::uint64_t offset = (static_cast<std::uint64_t>(first) + 1) * sectorSize;
        std::size_t whole = length - length % sectorSize;
        if (whole > 0)
            file.writeAt(offset, data, whole);
        if (whole < length) {
            std::uint8_t last[sectorSize] = {};
            std::memcpy(last, data + whole, length - whole);
            file.writeAt(offset + whole, last, sectorSize);
        }
        nextSector += static_cast<std::uint32_t>(count);
        for (std::uint32_t i = 0; i < count; ++i)
            node.sectors.push_back(first + i);
    }

    // Keeps pending below spillChunk between calls and writes only multiples of it, so padding can
    // occur only at a stream's end. With 60,000 bytes pending, a write of 100,000 first tops the
    // buffer up with 5,536 and writes 65,536, then writes another 65,536 straight from the
    // caller's memory and keeps 28,928.
    void append(Node& node, const std::uint8_t* data, std::size_t length) {
        node.size += length;
        if (node.sectors.empty() && node.pending.size() + length < spillChunk) {
            node.pending.insert(node.pending.end(), data, data + length);
            return;
        }
        // Older bytes must go out before new ones, so the buffer is filled and written before
        // anything is taken directly from data.
        if (!node.pending.empty()) {
            std::size_t fill = std::min(length, spillChunk - node.pending.size());
            node.pending.insert(node.pending.end(), data, data + fill);
            data += fill;
            length -= fill;
            if (node.pending.size() < spillChunk)
                return;
            writeSectors(node, node.pending.data(), node.pending.size());
            node.pending.clear();
        }
        std::size_t direct = length - length % spillChunk;
        if (direct > 0)
            writeSectors(node, data, direct);
        node.pending.assign(data + direct, data + length);
    }

    // Ends a node's data: the last sector may be padded here, so nothing may be appended
    // afterwards. The buffer's memory is released too, as many streams can be closed long before
    // the commit.
    void flushPending(Node& node) {
        if (!node.pending.empty())
            writeSectors(node, node.pending.data(), node.pending.size());
        node.pending.clear();
        node.pending.shrink_to_fit();
    }

    // Decides where the stream lives. One of 4095 bytes goes to the mini stream, one of 4096 to
    // sectors of its own. The choice waits until now because the final size is not known earlier.
    void closeStream(Node& node) {
        if (node.closed)
            return;
        node.closed = true;
        if (node.sectors.empty() && node.size < miniStreamCutoff) {
            placeInMiniStream(node);
        } else {
            flushPending(node);
        }
    }

    void placeInMiniStream(Node& node) {
        node.inMiniStream = true;
        if (node.size == 0)
            return;
        // With 10 entries already in miniFat, a stream of 150 bytes takes 3 mini sectors starting
        // at 10; the entries added are 11, 12 and endOfChain, and the data is padded to 192 bytes.
        auto count = static_cast<std::uint32_t>(divideRoundingUp(node.size, miniSectorSize));
        node.firstMiniSector = static_cast<std::uint32_t>(miniFat.size());
        for (std::uint32_t i = 0; i < count; ++i)
            miniFat.push_back(i + 1 < count ? node.firstMiniSector + i + 1 : endOfChain);
        // The padding keeps the mini stream's length equal to miniFat.size() mini sectors, so the
        // next stream starts at the position its number implies.
        node.pending.resize(std::size_t{count} * miniSectorSize, 0);
        append(miniStream, node.pending.data(), node.pending.size());
        node.pending.clear();
        node.pending.shrink_to_fit();
    }

    // Filling with 0xFF makes the entries after the table's end read as free sectors. An empty
    // table takes no sector and returns endOfChain, the value the header needs for a missing
    // chain.
    std::uint32_t writeTable(const std::vector<std::uint32_t>& table, Node& holder) {
        std::vector<std::uint8_t> bytes(divideRoundingUp(table.size() * 4, sectorSize) * sectorSize, 0xFF);
        for (std::size_t i = 0; i < table.size(); ++i)
            storeU32(bytes.data() + 4 * i, table[i]);
        if (!bytes.empty())
            writeSectors(holder, bytes.data(), bytes.size());
        return holder.sectors.empty() ? endOfChain : holder.sectors.front();
    }

    // What commit() does, in order: the last data, the directory, the allocation tables and the
    // header, then the file is moved into place.
    void commit();
    void closeAllStreams();
    std::vector<DirectoryEntry> buildDirectory();
    void writeDirectory(Node& holder);
    // Sizes and positions of the FAT and the DIFAT, worked out before either is written because
    // the FAT has to contain entries for both.
    struct Tables {
        std::uint32_t fatCount = 0;
        std::uint32_t difatCount = 0;
        std::uint32_t firstFat = 0;   // the FAT sectors follow the data
        std::uint32_t firstDifat = 0; // and the DIFAT sectors the FAT
    };
    static Tables tablesFor(std::uint32_t dataSectors);
    void writeFat(const Tables& tables, const std::vector<const Node*>& chains);
    void writeDifat(const Tables& tables);
    void writeHeader(const Tables& tables, const Node& directoryHolder, const Node& miniFatHolder,
                     std::uint32_t firstMiniFat);
    void moveIntoPlace();
};

namespace {

// Builds a balanced binary tree over sorted siblings and colours it as a valid red-black tree:
// every level is black except the deepest one when that level is not full.
struct TreeBuilder {
    std::vector<DirectoryEntry>& entries;
    const std::vector<std::uint32_t>& sorted;
    std::size_t redDepth;

    // Takes the middle of the range as the subtree's root and returns its entry number, or
    // noStream for an empty range. The bounds are signed because middle - 1 reaches -1 at the left
    // edge.
    std::uint32_t build(std::ptrdiff_t low, std::ptrdiff_t high, std::size_t depth) {
        if (low > high)
            return noStream;
        std::ptrdiff_t middle = low + (high - low) / 2;
        std::uint32_t id = sorted[static_cast<std::size_t>(middle)];
        entries[id].left = build(low, middle - 1, depth + 1);
        entries[id].right = build(middle + 1, high, depth + 1);
        entries[id].color = depth == redDepth ? 0 : 1;
        return id;
    }
};

// Links the entries in ids into a search tree ordered by compareNames() and returns its root for
// the parent's child field; without children that is noStream. Five names need three levels with
// the last one partly filled, so redDepth is 2 and the two deepest entries become red. Three names
// fill two levels and all stay black.
std::uint32_t buildSiblingTree(std::vector<DirectoryEntry>& entries, std::vector<std::uint32_t> ids) {
    std::sort(ids.begin(), ids.end(),
              [&](std::uint32_t a, std::uint32_t b) { return compareNames(entries[a].name, entries[b].name) < 0; });
    std::size_t n = ids.size();
    std::size_t levels = 0;
    while ((std::size_t{1} << levels) - 1 < n)
        ++levels;
    bool full = n == (std::size_t{1} << levels) - 1;
    std::size_t redDepth = full || levels == 0 ? SIZE_MAX : levels - 1;
    TreeBuilder builder{entries, ids, redDepth};
    return builder.build(0, static_cast<std::ptrdiff_t>(n) - 1, 0);
}

} // namespace

std::vector<DirectoryEntry> CompoundFileWriter::State::buildDirectory() {
    // Breadth-first numbering from the root; only elements still attached get entries.
    std::vector<NodeId> order{rootId};
    std::vector<std::uint32_t> entryOf(nodes.size(), noStream);
    entryOf[rootId] = 0;
    // Goes by index because order grows during the walk: each storage appends its children behind
    // everything already numbered.
    for (std::size_t i = 0; i < order.size(); ++i)
        for (NodeId child : nodes[order[i]].children) {
            entryOf[child] = static_cast<std::uint32_t>(order.size());
            order.push_back(child);
        }
    std::vector<DirectoryEntry> entries(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Node& node = nodes[order[i]];
        DirectoryEntry& e = entries[i];
        e.name = i == 0 ? u"Root Entry" : node.name;
        e.type = i == 0 ? EntryType::Root : node.type;
        e.classId = node.classId;
        e.stateBits = node.stateBits;
        if (node.type == EntryType::Stream) {
            e.size = node.size;
            e.startSector = node.inMiniStream ? node.firstMiniSector
                            : node.sectors.empty() ? endOfChain : node.sectors.front();
        } else {
            e.startSector = 0;
        }
    }
    // The root entry describes the mini stream, so these two fields replace what the loop set for
    // it. The mini stream must be fully flushed by now.
    entries[0].startSector = miniStream.sectors.empty() ? endOfChain : miniStream.sectors.front();
    entries[0].size = miniStream.size;
    // A second pass, because sorting siblings needs the names of all entries filled in.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Node& node = nodes[order[i]];
        if (node.type == EntryType::Stream)
            continue;
        std::vector<std::uint32_t> ids;
        for (NodeId child : node.children)
            ids.push_back(entryOf[child]);
        entries[i].child = buildSiblingTree(entries, std::move(ids));
    }
    return entries;
}

void CompoundFileWriter::State::commit() {
    // Has to come first: closing streams still adds to miniFat and the mini stream, whose start
    // and size go into the directory.
    closeAllStreams();
    Node miniFatHolder;
    const std::uint32_t firstMiniFat = writeTable(miniFat, miniFatHolder);
    Node directoryHolder;
    writeDirectory(directoryHolder);
    // From here until writeDifat() returns, no other sectors may be allocated: tables assumes that
    // the FAT starts at the present nextSector and that the DIFAT follows it directly.
    const Tables tables = tablesFor(nextSector);
    std::vector<const Node*> chains = {&miniStream, &miniFatHolder, &directoryHolder};
    // A replaced element gets no chain, so any sectors it had already spilled stay marked free in
    // the FAT.
    for (const Node& node : nodes)
        if (node.attached)
            chains.push_back(&node);
    writeFat(tables, chains);
    writeDifat(tables);
    writeHeader(tables, directoryHolder, miniFatHolder, firstMiniFat);
    moveIntoPlace();
}

void CompoundFileWriter::State::closeAllStreams() {
    for (Node& node : nodes)
        if (node.attached && node.type == EntryType::Stream)
            closeStream(node);
    // Must follow the loop, since closing small streams appends to the mini stream.
    flushPending(miniStream);
}

void CompoundFileWriter::State::writeDirectory(Node& holder) {
    std::vector<DirectoryEntry> entries = buildDirectory();
    // Four entries of 128 bytes fill a sector. The root is always present, so there is at least
    // one directory sector, and writeHeader() can rely on it.
    std::vector<std::uint8_t> directory(divideRoundingUp(entries.size(), 4) * sectorSize, 0);
    for (std::size_t i = 0; i < directory.size() / directoryEntrySize; ++i) {
        DirectoryEntry unused; // unused slots still carry "no sibling" links
        (i < entries.size() ? entries[i] : unused).serialize(directory.data() + i * directoryEntrySize);
    }
    writeSectors(holder, directory.data(), directory.size());
}

// The FAT must describe itself and the DIFAT sectors too, so its size is found by iteration.
CompoundFileWriter::State::Tables CompoundFileWriter::State::tablesFor(std::uint32_t dataSectors) {
    Tables tables;
    // Each round recomputes the counts with the tables' own sectors included; they never shrink,
    // so the loop settles. 128 data sectors first need 1 FAT sector, then 2 because that one needs
    // an entry itself. With 13,844 data sectors the FAT grows from 109 to 110 sectors, one more
    // than the header can list, and a DIFAT sector is added.
    for (;;) {
        auto neededFat = static_cast<std::uint32_t>(
            divideRoundingUp(std::uint64_t{dataSectors} + tables.fatCount + tables.difatCount, entriesPerSector));
        auto neededDifat = static_cast<std::uint32_t>(
            neededFat > headerDifatEntries ? divideRoundingUp(neededFat - headerDifatEntries, difatEntriesPerSector) : 0);
        if (neededFat == tables.fatCount && neededDifat == tables.difatCount)
            break;
        tables.fatCount = neededFat;
        tables.difatCount = neededDifat;
    }
    tables.firstFat = dataSectors;
    tables.firstDifat = dataSectors + tables.fatCount;
    return tables;
}

void CompoundFileWriter::State::writeFat(const Tables& tables, const std::vector<const Node*>& chains) {
    // The table covers whole sectors, so entries beyond the end of the file remain free.
    std::vector<std::uint32_t> fat(std::size_t{tables.fatCount} * entriesPerSector, freeSector);
    for (const Node* node : chains)
        for (std::size_t i = 0; i < node->sectors.size(); ++i)
            fat[node->sectors[i]] = i + 1 < node->sectors.size() ? node->sectors[i + 1] : endOfChain;
    for (std::uint32_t i = 0; i < tables.fatCount; ++i)
        fat[tables.firstFat + i] = fatSector;
    for (std::uint32_t i = 0; i < tables.difatCount; ++i)
        fat[tables.firstDifat + i] = difatSector;
    // The holder's numbers are not needed: the sectors are those already promised in tables.
    Node fatHolder;
    writeTable(fat, fatHolder);
}

// FAT sectors past the header's 109 are listed in DIFAT sectors, each ending with the next one's
// number.
void CompoundFileWriter::State::writeDifat(const Tables& tables) {
    std::vector<std::uint32_t> difat(std::size_t{tables.difatCount} * entriesPerSector, freeSector);
    for (std::uint32_t i = headerDifatEntries; i < tables.fatCount; ++i) {
        // FAT sector 109 goes to slot 0 of the first DIFAT sector. FAT sector 236 has k = 127 and
        // goes to slot 0 of the second, index 128, because slot 127 is kept for the link.
        std::uint32_t k = i - static_cast<std::uint32_t>(headerDifatEntries);
        difat[(k / difatEntriesPerSector) * entriesPerSector + k % difatEntriesPerSector] = tables.firstFat + i;
    }
    for (std::uint32_t d = 0; d < tables.difatCount; ++d)
        difat[d * entriesPerSector + difatEntriesPerSector] =
            d + 1 < tables.difatCount ? tables.firstDifat + d + 1 : endOfChain;
    Node difatHolder;
    writeTable(difat, difatHolder);
}

void CompoundFileWriter::State::writeHeader(const Tables& tables, const Node& directoryHolder,
                                            const Node& miniFatHolder, std::uint32_t firstMiniFat) {
    Header header;
    header.fatSectorCount = tables.fatCount;
    header.firstDirectorySector = directoryHolder.sectors.front();
    header.firstMiniFatSector = firstMiniFat;
    header.miniFatSectorCount = static_cast<std::uint32_t>(miniFatHolder.sectors.size());
    header.firstDifatSector = tables.difatCount > 0 ? tables.firstDifat : endOfChain;
    header.difatSectorCount = tables.difatCount;
    header.difat.fill(freeSector);
    for (std::uint32_t i = 0; i < tables.fatCount && i < headerDifatEntries; ++i)
        header.difat[i] = tables.firstFat + i;
    std::uint8_t headerBytes[headerSize];
    header.serialize(headerBytes);
    file.writeAt(0, headerBytes, headerSize);
}

// The data is flushed to disk before the rename, so that a crash never leaves a target with
// holes; a file written in place is only closed.
void CompoundFileWriter::State::moveIntoPlace() {
    if (inPlace) {
        file.close();
        committed = true;
        return;
    }
    file.syncData();
    if (unnamed) {
        // Linked under a hidden name first and renamed over the target, so that an existing
        // target is replaced in one step, as a file built under the hidden name is.
        int error = 0;
        // Needs the descriptor still open, as a file without a name vanishes with its last
        // descriptor. Storing the name in the member lets the destructor remove it if the rename
        // fails.
        temporaryPath = linkUnderHiddenName(file.fd(), targetPath, error);
        if (temporaryPath.empty())
            throw StorageError(resultFromErrno(error, result::writeFault), "cannot give the new file a name");
    }
    file.close();
    if (std::rename(temporaryPath.c_str(), targetPath.c_str()) != 0)
        throw StorageError(resultFromErrno(errno, result::writeFault), "cannot move the new file into place");
    committed = true;
}

std::unique_ptr<CompoundFileWriter> CompoundFileWriter::create(const std::string& path,
                                                              std::optional<unsigned> permissions) {
    namespace fs = std::filesystem;
    if (isDescriptorPath(path))
        return createInPlace(path);
    std::error_code error;
    // With the error_code overload a missing target is no exception; it passes both checks below.
    const fs::file_status existing = fs::status(path, error);
    if (fs::is_directory(existing))
        throw StorageError(result::accessDenied, "target is a folder");
    // The new file is renamed over the target: a device, a pipe or a socket there would be
    // replaced by a regular file (as root, /dev/null itself), so only regular files are replaced.
    if (fs::exists(existing) && !fs::is_regular_file(existing))
        throw StorageError(result::accessDenied, "target is not a regular file");
    if (isLockedByAnotherProcess(path))
        throw StorageError(result::shareViolation, "target is locked by another process");

    fs::path target(path);
    // The new file must be in the target's own folder, since a rename does not work across file
    // systems. A bare file name has no parent path and means the current folder.
    fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    auto state = std::make_shared<State>();
    state->targetPath = path;
    // Without a name while it is written: a process killed before commit() leaves nothing. Where
    // that cannot be had, a hidden name beside the target.
    int fd = openLinkableUnnamedFile(folder);
    if (fd >= 0) {
        state->unnamed = true;
    } else {
        std::string pattern = hiddenNameBeside(target);
        // mkostemp() replaces the X's in the buffer itself, so pattern holds the real name
        // afterwards.
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0)
            throw StorageError(resultFromErrno(errno, result::accessDenied), "cannot create " + path);
        state->temporaryPath = pattern;
    }
    state->file = FileHandle(fd);
    // Created before the steps that can still throw, so that its destructor closes the file and
    // removes the hidden name.
    std::unique_ptr<CompoundFileWriter> writer(new CompoundFileWriter(state));
    ::fchmod(fd, permissionsFor(path, permissions));
    state->file.lockExclusive();
    // The root has to be the first node, as rootId is 0.
    State::Node root;
    root.type = EntryType::Root;
    root.closed = true;
    state->nodes.push_back(std::move(root));
    return writer;
}

std::unique_ptr<CompoundFileWriter> CompoundFileWriter::createInPlace(const std::string& path) {
    // There is no O_CREAT, so a number that is not an open descriptor fails here. On Linux this
    // opens the file anew, and closing it leaves the caller's own descriptor open.
    int fd = ::open(path.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw StorageError(resultFromErrno(errno, result::accessDenied), "cannot create " + path);
    auto state = std::make_shared<State>();
    state->file = FileHandle(fd);
    state->targetPath = path;
    state->inPlace = true;
    std::unique_ptr<CompoundFileWriter> writer(new CompoundFileWriter(state));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        throw StorageError(result::accessDenied, "target is not a regular file");
    state->file.lockExclusive();
    State::Node root;
    root.type = EntryType::Root;
    root.closed = true;
    state->nodes.push_back(std::move(root));
    return writer;
}

CompoundFileWriter::CompoundFileWriter(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Without a commit the hidden file is removed; one that never had a name disappears when its
// descriptor is closed. Setting failed makes StreamWriters that are still alive refuse further
// writes.
CompoundFileWriter::~CompoundFileWriter() {
    if (!state_->committed && !state_->temporaryPath.empty())
        ::unlink(state_->temporaryPath.c_str());
    state_->failed = !state_->committed;
    try {
        state_->file.close();
    } catch (...) {
    }
}

// Names are compared without regard to case, so creating "DATA" replaces "Data". The old node is
// only detached and keeps its id. An unknown parent id makes at() throw std::out_of_range.
CompoundFileWriter::NodeId CompoundFileWriter::createStorage(NodeId parent, const std::u16string& name) {
    State& s = *state_;
    s.requireWritable();
    if (!isValidElementName(name))
        throw StorageError(result::invalidName, "invalid element name");
    auto& siblings = s.nodes.at(parent).children;
    for (auto it = siblings.begin(); it != siblings.end(); ++it)
        if (compareNames(s.nodes[*it].name, name) == 0) {
            s.nodes[*it].attached = false;
            siblings.erase(it);
            break;
        }
    State::Node node;
    node.name = name;
    node.type = EntryType::Storage;
    node.parent = parent;
    node.closed = true;
    auto id = static_cast<NodeId>(s.nodes.size());
    s.nodes.push_back(std::move(node));
    // Looks the parent up again because push_back() may have moved the nodes, which would leave
    // siblings dangling.
    s.nodes[parent].children.push_back(id);
    return id;
}

// Shares the name check and the replacement with createStorage(), then turns the new node into an
// open stream.
std::unique_ptr<StreamWriter> CompoundFileWriter::createStream(NodeId parent, const std::u16string& name) {
    NodeId id = createStorage(parent, name);
    state_->nodes[id].type = EntryType::Stream;
    state_->nodes[id].closed = false;
    return std::unique_ptr<StreamWriter>(new StreamWriter(state_, id));
}

void CompoundFileWriter::setClassId(NodeId storage, const ClassId& classId) { state_->nodes.at(storage).classId = classId; }

void CompoundFileWriter::setStateBits(NodeId storage, std::uint32_t stateBits) {
    state_->nodes.at(storage).stateBits = stateBits;
}

// Can succeed only once. Any exception marks the file as failed, since some sectors may already be
// written and the steps cannot be repeated.
void CompoundFileWriter::commit() {
    state_->requireWritable();
    try {
        state_->commit();
    } catch (...) {
        state_->failed = true;
        throw;
    }
}

bool CompoundFileWriter::committed() const { return state_->committed; }
const std::string& CompoundFileWriter::path() const { return state_->targetPath; }

StreamWriter::~StreamWriter() {
    try {
        close();
    } catch (...) {
        // A failure here resurfaces when the file is committed.
        state_->failed = true;
    }
}

void StreamWriter::write(const void* buffer, std::size_t length) {
    state_->requireWritable();
    // Looked up on each call and not kept, because creating another element may move the nodes in
    // memory.
    auto& node = state_->nodes[node_];
    if (node.closed)
        throw StorageError(result::reverted, "stream is closed");
    try {
        state_->append(node, static_cast<const std::uint8_t*>(buffer), length);
    } catch (...) {
        // append() counts the bytes before it writes them, so after an exception the size no
        // longer matches the data and the whole file is given up.
        state_->failed = true;
        throw;
    }
}

std::uint64_t StreamWriter::size() const { return state_->nodes[node_].size; }

// Does nothing once the file is committed or failed, so a StreamWriter may be destroyed after its
// CompoundFileWriter.
void StreamWriter::close() {
    if (state_->committed || state_->failed)
        return;
    state_->closeStream(state_->nodes[node_]);
}

} // namespace trelvane::cfb
