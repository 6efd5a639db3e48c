// The compound-file writer, checked by reading its files back with the reader and by parsing the
// raw tables directly.
#include "engine/cfb/CompoundFileReader.h"
#include "engine/cfb/CompoundFileWriter.h"
#include "engine/cfb/Format.h"
#include "engine/cfb/StorageError.h"
#include "engine/cfb/StreamReader.h"
#include "tests/support/TestFiles.h"
#include "tests/unit/engine/EngineTestSupport.h"

#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using cfb::CompoundFileReader;
using cfb::CompoundFileWriter;
using test::Bytes;
using test::classIdFrom;
using test::folderListing;
using test::listTree;
using test::patternBytes;
using test::readStream;
using test::sameBytes;
using test::ScratchDir;
using test::storageErrorOf;
using test::u16;
using test::writeInChunks;

// The writer and the reader each have their own rootId; this alias is the writer's, and lookups
// through the reader use CompoundFileReader::rootId.
constexpr CompoundFileWriter::NodeId root = CompoundFileWriter::rootId;

// The size doubles as the key: a stream of 4096 bytes is stored as "Size4096", and the reading
// side rebuilds the same name to find it.
std::u16string sizeName(std::size_t size) { return u16("Size" + std::to_string(size)); }

// ---- raw view of a file, parsed with the Format.h helpers only ----

struct RawFile {
    cfb::Header header;
    // Kept in table order, header entries first and DIFAT entries after them, because the position
    // of an id decides which sectors its FAT sector describes.
    std::vector<std::uint32_t> fatSectorIds;
    std::vector<std::uint32_t> difatSectorIds;
    // All FAT sectors laid end to end, so fat[s] is the link or marker for sector s without
    // further arithmetic.
    std::vector<std::uint32_t> fat;
    std::vector<std::uint32_t> directoryChain;
    // Whole directory sectors are appended in chain order, unused slots included, so an index here
    // equals the entry id that the left, right and child links hold.
    std::vector<cfb::DirectoryEntry> entries;
    // Sectors after the header, which is why it can be compared with the length of the FAT.
    std::uint64_t sectorsInFile = 0;
};

// Works in the order the tables depend on each other: the header gives the sector size and the FAT
// sector ids, those give the FAT, and the FAT gives the directory chain. The input must hold at
// least a full header, since that much is copied before any check. A sector outside the file ends
// the parse with an exception, which fails the calling test.
RawFile parseRaw(const Bytes& bytes) {
    RawFile raw;
    std::uint8_t head[cfb::headerSize];
    std::memcpy(head, bytes.data(), cfb::headerSize);
    raw.header = cfb::Header::parse(head);
    const std::size_t size = raw.header.sectorSize();
    // The header takes up one sector's worth of bytes and is not counted. A file of 5120 bytes
    // with 512-byte sectors has (5120 - 512) / 512 = 9 sectors.
    raw.sectorsInFile = (bytes.size() - size) / size;
    auto sector = [&](std::uint32_t id) -> const std::uint8_t* {
        // Sector id covers the bytes from (id + 1) * size up to (id + 2) * size. With 512-byte
        // sectors, sector 0 covers 512 to 1023 and needs a file of at least 1024 bytes. The sum is
        // done in 64 bits so that a marker value near the top of the 32-bit range fails the test
        // instead of wrapping to a small offset.
        if ((std::uint64_t{id} + 2) * size > bytes.size())
            throw std::runtime_error("sector " + std::to_string(id) + " lies beyond the file");
        return bytes.data() + (std::size_t{id} + 1) * size;
    };
    // The header has room for a fixed number of FAT sector ids; the loop ends earlier when the
    // file has fewer FAT sectors than that.
    for (std::size_t i = 0; i < cfb::headerDifatEntries && i < raw.header.fatSectorCount; ++i)
        raw.fatSectorIds.push_back(raw.header.difat[i]);
    std::uint32_t next = raw.header.firstDifatSector;
    // Bounded by the count in the header and not by an end marker, so a looping DIFAT chain cannot
    // keep it running.
    for (std::uint32_t d = 0; d < raw.header.difatSectorCount; ++d) {
        raw.difatSectorIds.push_back(next);
        const std::uint8_t* data = sector(next);
        // The last four bytes of a DIFAT sector link to the next one, so i + 1 < size / 4 reads
        // 127 of the 128 slots in a 512-byte sector. The second condition stops at the last FAT
        // sector, before the unused slots that follow it.
        for (std::size_t i = 0; i + 1 < size / 4 && raw.fatSectorIds.size() < raw.header.fatSectorCount; ++i)
            raw.fatSectorIds.push_back(cfb::loadU32(data + 4 * i));
        next = cfb::loadU32(data + size - 4);
    }
    for (std::uint32_t id : raw.fatSectorIds) {
        const std::uint8_t* data = sector(id);
        for (std::size_t i = 0; i < size / 4; ++i)
            raw.fat.push_back(cfb::loadU32(data + 4 * i));
    }
    // fat.at throws when a link points past the table, so a broken chain fails the test instead of
    // reading outside the vector.
    for (std::uint32_t s = raw.header.firstDirectorySector; s != cfb::endOfChain; s = raw.fat.at(s)) {
        // A chain that visits more sectors than the FAT has entries must have visited one twice.
        if (raw.directoryChain.size() > raw.fat.size())
            throw std::runtime_error("directory chain loops");
        raw.directoryChain.push_back(s);
        for (std::size_t i = 0; i < size / cfb::directoryEntrySize; ++i)
            raw.entries.push_back(
                cfb::DirectoryEntry::parse(sector(s) + i * cfb::directoryEntrySize, raw.header.majorVersion));
    }
    return raw;
}

// Sibling order as the tests understand it: shorter names first, then ASCII letters upper-cased.
bool siblingLess(const std::u16string& a, const std::u16string& b) {
    // Length in UTF-16 units decides before any letter is looked at, so "z" sorts before "aa".
    if (a.size() != b.size())
        return a.size() < b.size();
    // Upper-casing changes the order against the characters between the two letter ranges: 'a'
    // (0x61) comes after '_' (0x5F), but as 'A' (0x41) it comes before it.
    auto upper = [](char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; };
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return upper(a[i]) < upper(b[i]);
    // Names that differ only in case compare as neither less nor greater, which keeps this a valid
    // ordering for std::sort and lets the strict neighbour check in the tree test reject
    // duplicates.
    return false;
}

// Collects its results in members while walk recurses, so one object serves one walk; a second
// walk on it would report the first walk's nodes as repeated.
struct TreeWalk {
    // A reference, so the parsed file must outlive the walk.
    const std::vector<cfb::DirectoryEntry>& entries;
    std::vector<std::u16string> inOrder;
    // Ids already visited. Besides finding loops and nodes shared by two parents, it guarantees
    // that the recursion ends.
    std::set<std::uint32_t> seen;
    // Holds the first problem found: once a call returns -1, its callers return at once and do not
    // overwrite the text.
    std::string problem;

    // Returns the number of black nodes on every path down from id (null links count as black),
    // or -1 after recording a problem.
    int walk(std::uint32_t id, bool parentIsRed) {
        // An empty tree therefore has the count 1, and a single black node has the count 2.
        if (id == cfb::noStream)
            return 1;
        // The range test has to come first, so that an id outside the table is neither recorded
        // nor used as an index.
        if (id >= entries.size() || !seen.insert(id).second) {
            problem = "bad or repeated link " + std::to_string(id);
            return -1;
        }
        const cfb::DirectoryEntry& e = entries[id];
        // The byte has two legal values, 0 for red and 1 for black. Without this check any other
        // value would pass as black below.
        if (e.color > 1) {
            problem = "colour byte " + std::to_string(e.color);
            return -1;
        }
        bool red = e.color == 0;
        if (red && parentIsRed) {
            problem = "red node " + std::to_string(id) + " has a red parent";
            return -1;
        }
        int left = walk(e.left, red);
        if (left < 0)
            return -1;
        // Recorded between the two subtrees, so that the names come out in sorted order when the
        // links are right.
        inOrder.push_back(e.name);
        int right = walk(e.right, red);
        if (right < 0)
            return -1;
        // Both counts are valid here, because failures returned earlier; a difference means one
        // side has more black nodes than the other.
        if (left != right) {
            problem = "black counts differ below node " + std::to_string(id);
            return -1;
        }
        // A red node passes its children's count on unchanged. For a black node with two red
        // leaves, each leaf returns 1 and the node returns 2.
        return left + (red ? 0 : 1);
    }
};

// Names of assorted lengths and cases, distinct when upper-cased, drawn from characters whose
// order changes when letters are upper-cased.
std::vector<std::u16string> assortedNames(std::size_t count) {
    // Twelve characters, which the modulus below must match so that the terminating zero is never
    // picked. '_', '[' and '`' lie between the upper-case and the lower-case ASCII letters, and
    // '{' follows 'z'. There is no 'S', so no generated name can equal "Sub".
    static const char16_t alphabet[] = u"aBc_[`{Zz09y";
    std::vector<std::u16string> names;
    std::set<std::u16string> upperSeen;
    // A fixed start gives the same names on every run, and a shorter list is a prefix of a longer
    // one, so a failure at one count can be repeated.
    std::uint32_t state = 12345;
    while (names.size() < count) {
        state = state * 1103515245u + 12345u;
        // Gives lengths 1 to 6. The upper half of the state is used because the low bits of such a
        // generator repeat after short periods.
        std::size_t length = 1 + (state >> 16) % 6;
        std::u16string name;
        for (std::size_t i = 0; i < length; ++i) {
            state = state * 1103515245u + 12345u;
            name += alphabet[(state >> 16) % 12];
        }
        // "Zz" and "zZ" both become "ZZ", and the second one is dropped. The writer treats such a
        // pair as the same element and would replace the first, leaving fewer siblings than the
        // test expects. A dropped name does not count towards the total, so the loop draws again.
        std::u16string upper = name;
        for (char16_t& c : upper)
            if (c >= u'a' && c <= u'z')
                c = static_cast<char16_t>(c - 0x20);
        if (upperSeen.insert(upper).second)
            names.push_back(name);
    }
    return names;
}

// Restores the process umask when destroyed.
class UmaskGuard {
public:
    // umask can only be read by setting it, so the call that installs the new mask also yields the
    // one to restore.
    explicit UmaskGuard(mode_t mask) : previous_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(previous_); }
    UmaskGuard(const UmaskGuard&) = delete;
    UmaskGuard& operator=(const UmaskGuard&) = delete;

private:
    // The mask belongs to the whole process; if it were not put back, files created by later tests
    // would get the wrong mode.
    mode_t previous_;
};

// ---- round trips over stream sizes and write-chunk sizes ----

const std::vector<std::size_t> roundTripSizes = {0,    1,    63,    64,    65,    511,   512,   513,
                                                 4095, 4096, 4097,  65535, 65536, 65537, 3 * 1024 * 1024 + 17};

// The parameter is the number of bytes handed over per write call.
class WriterChunkRoundTrip : public testing::TestWithParam<std::size_t> {};

// The sizes sit on and beside 64, 512, 4096 and 65536 bytes. In this format 64 is the usual mini
// sector size and 4096 the usual size from which a stream gets regular sectors, so an off-by-one
// at either shows up as a wrong size or wrong bytes.
TEST_P(WriterChunkRoundTrip, EveryStreamSizeReadsBackWithSameNameSizeAndBytes) {
    ScratchDir dir;
    const std::string path = dir.file("sizes.cfb");
    {
        auto writer = CompoundFileWriter::create(path);
        for (std::size_t i = 0; i < roundTripSizes.size(); ++i) {
            auto stream = writer->createStream(root, sizeName(roundTripSizes[i]));
            // The arguments of patternBytes depend only on the index, so the check after reopening
            // can rebuild the expected bytes without keeping them.
            writeInChunks(*stream, patternBytes(roundTripSizes[i], static_cast<std::uint32_t>(i + 1)), GetParam());
            // Asked while the stream is still open: the size has to count the bytes accepted so
            // far, not those that have reached the disk.
            EXPECT_EQ(stream->size(), roundTripSizes[i]);
        }
        writer->commit();
    }
    auto file = CompoundFileReader::open(path);
    // The stream of size 0 must be listed too. A wrong count stops the test here, before the
    // lookups by name.
    ASSERT_EQ(file->children(CompoundFileReader::rootId).size(), roundTripSizes.size());
    for (std::size_t i = 0; i < roundTripSizes.size(); ++i) {
        SCOPED_TRACE("size " + std::to_string(roundTripSizes[i]));
        auto id = file->find(CompoundFileReader::rootId, sizeName(roundTripSizes[i]));
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(file->entry(*id).name, sizeName(roundTripSizes[i]));
        EXPECT_EQ(file->entry(*id).size, roundTripSizes[i]);
        EXPECT_TRUE(sameBytes(readStream(*file, *id), patternBytes(roundTripSizes[i], static_cast<std::uint32_t>(i + 1))));
    }
}

// One byte at a time is the slowest way through any buffering, and the values around 65536 place
// write boundaries just before, on and just after a power of two. SIZE_MAX is larger than every
// stream in the list.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, WriterChunkRoundTrip,
                         testing::Values(std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{511},
                                         std::size_t{4096}, std::size_t{65535}, std::size_t{65536},
                                         std::size_t{65537}, std::size_t{1} << 20, SIZE_MAX),
                         [](const testing::TestParamInfo<std::size_t>& item) {
                             // The text becomes part of the test name, where GoogleTest accepts
                             // only letters, digits and underscores and needs each one to be
                             // unique.
                             return item.param == SIZE_MAX ? std::string("Whole") : "Chunk" + std::to_string(item.param);
                         });

// Five streams are open at once and take turns, so a writer that assumed consecutive sectors for
// one stream would mix up their bytes.
TEST(WriterRoundTrip, InterleavedStreamsReadBackThroughAnyReadSizeAndPosition) {
    // Streams written in turns get sector runs that alternate on disk.
    ScratchDir dir;
    const std::string path = dir.file("interleaved.cfb");
    const std::vector<std::size_t> sizes = {300000, 4000, 700001, 65536, 150000};
    std::vector<Bytes> data;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        data.push_back(patternBytes(sizes[i], static_cast<std::uint32_t>(100 + i)));
    {
        auto writer = CompoundFileWriter::create(path);
        std::vector<std::unique_ptr<cfb::StreamWriter>> streams;
        for (std::size_t i = 0; i < sizes.size(); ++i)
            streams.push_back(writer->createStream(root, u16("S" + std::to_string(i))));
        // Not a multiple of any sector size, so pieces begin and end inside sectors. The longest
        // stream needs ten turns: nine full pieces make 630009 bytes, and the last turn writes the
        // remaining 69992. The 4000-byte stream is done in the first turn.
        const std::size_t piece = 70001;
        for (std::size_t offset = 0; offset < 700001; offset += piece)
            for (std::size_t i = 0; i < sizes.size(); ++i)
                if (offset < sizes[i])
                    streams[i]->write(data[i].data() + offset, std::min(piece, sizes[i] - offset));
        // The stream writers are still open here, so commit has to take in whatever they have
        // accepted without an earlier close.
        writer->commit();
    }
    auto file = CompoundFileReader::open(path);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        auto id = file->find(CompoundFileReader::rootId, u16("S" + std::to_string(i)));
        ASSERT_TRUE(id.has_value());
        for (std::size_t chunk : {std::size_t{1}, std::size_t{63}, std::size_t{512}, std::size_t{4097},
                                  std::size_t{70000}, std::size_t{1} << 20}) {
            // Reading byte by byte is kept for the 4000-byte stream, as it would take too long on
            // the larger ones.
            if (chunk == 1 && sizes[i] > 5000)
                continue;
            SCOPED_TRACE("stream " + std::to_string(i) + ", read size " + std::to_string(chunk));
            EXPECT_TRUE(sameBytes(readStream(*file, *id, chunk), data[i]));
        }
        auto reader = file->openStream(*id);
        // The positions are not in ascending order, so the reader also has to move backwards. For
        // the 4000-byte stream, 65535 lies beyond the end.
        for (std::uint64_t position : {std::uint64_t{0}, std::uint64_t{511}, std::uint64_t{65535},
                                       std::uint64_t{sizes[i] - 1}, std::uint64_t{sizes[i] / 3}}) {
            SCOPED_TRACE("stream " + std::to_string(i) + ", position " + std::to_string(position));
            reader->seek(position);
            Bytes got(5000);
            // read returns how many bytes it delivered, which is fewer than 5000 near the end; the
            // buffer is cut to that before the comparison.
            got.resize(reader->read(got.data(), got.size()));
            // Both ends are clamped to the stream size. At position 299999 of the 300000-byte
            // stream one byte is expected; at 65535 of the 4000-byte stream both ends become 4000
            // and nothing is expected.
            auto from = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(sizes[i], position));
            auto to = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(sizes[i], position + 5000));
            Bytes expected(data[i].begin() + from, data[i].begin() + to);
            EXPECT_TRUE(sameBytes(got, expected));
            // Also holds after a seek beyond the end: the position stays where it was set and
            // moves on by the zero bytes read.
            EXPECT_EQ(reader->tell(), position + got.size());
        }
    }
}

TEST(WriterRoundTrip, ManyStreamsAndMoreThan109FatSectorsUseDirectoryChainAndDifat) {
    ScratchDir dir;
    const std::string path = dir.file("many.cfb");
    const std::size_t count = 300;
    // Spreads the sizes over 0 to 8999 without order: 0, 7919, 6838 and so on, with stream 5 at
    // 3595. Streams below and above 4096 bytes therefore follow each other.
    auto sizeOf = [](std::size_t i) { return (i * 7919) % 9000; };
    // Chosen to overflow the FAT list in the header. With 512-byte sectors this stream takes 16385
    // sectors, and at 128 links per FAT sector that needs 129 FAT sectors, more than the 109 the
    // header can list.
    const Bytes big = patternBytes(8 * 1024 * 1024 + 333, 77);
    {
        auto writer = CompoundFileWriter::create(path);
        for (std::size_t i = 0; i < count; ++i) {
            auto stream = writer->createStream(root, u16("Stream" + std::to_string(i)));
            writeInChunks(*stream, patternBytes(sizeOf(i), static_cast<std::uint32_t>(i)), 1000);
        }
        auto stream = writer->createStream(root, u"Big");
        writeInChunks(*stream, big, 100000);
        writer->commit();
    }

    const Bytes bytes = test::readFile(path);
    RawFile raw = parseRaw(bytes);
    // If this fails, the file was too small to need DIFAT sectors and the checks below would prove
    // little.
    EXPECT_GT(raw.header.fatSectorCount, cfb::headerDifatEntries);
    EXPECT_GE(raw.header.difatSectorCount, 1u);
    EXPECT_EQ(raw.fatSectorIds.size(), raw.header.fatSectorCount);
    // Root, 300 streams and "Big" make 302 entries. At four entries per 512-byte sector the
    // integer division gives 75, a lower bound just under the 76 sectors needed.
    EXPECT_GE(raw.directoryChain.size(), (count + 2) / 4);
    // The FAT covers every sector of the file and marks exactly the FAT and DIFAT sectors as such.
    EXPECT_GE(raw.fat.size(), raw.sectorsInFile);
    std::set<std::uint32_t> markedFat;
    std::set<std::uint32_t> markedDifat;
    // Runs over the whole table, including slots past the end of the file, so a stray marker there
    // is found as well.
    for (std::uint32_t s = 0; s < raw.fat.size(); ++s) {
        if (raw.fat[s] == cfb::fatSector)
            markedFat.insert(s);
        if (raw.fat[s] == cfb::difatSector)
            markedDifat.insert(s);
    }
    // Comparing sets checks both directions: a listed sector that is not marked fails, and so does
    // a marked sector that is not listed.
    EXPECT_EQ(markedFat, std::set<std::uint32_t>(raw.fatSectorIds.begin(), raw.fatSectorIds.end()));
    EXPECT_EQ(markedDifat, std::set<std::uint32_t>(raw.difatSectorIds.begin(), raw.difatSectorIds.end()));

    auto file = CompoundFileReader::open(path);
    auto tree = listTree(*file);
    // The listing leaves out the root, so 300 streams and "Big" give 301 elements.
    ASSERT_EQ(tree.size(), count + 1);
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE("stream " + std::to_string(i));
        EXPECT_TRUE(sameBytes(tree[u16("/Stream" + std::to_string(i))].data,
                              patternBytes(sizeOf(i), static_cast<std::uint32_t>(i))));
    }
    EXPECT_TRUE(sameBytes(tree[u"/Big"].data, big));
}

TEST(WriterRoundTrip, NestedStoragesKeepClassIdsStateBitsAndStreams) {
    ScratchDir dir;
    const std::string path = dir.file("nested.cfb");
    {
        auto writer = CompoundFileWriter::create(path);
        writer->setClassId(root, classIdFrom(0x10));
        writer->setStateBits(root, 0xA0A0A0A0);
        CompoundFileWriter::NodeId parent = root;
        for (int level = 1; level <= 4; ++level) {
            auto storage = writer->createStorage(parent, u16("Level" + std::to_string(level)));
            // Stays within one byte for the four levels: 0x20, 0x40, 0x60 and 0x80.
            writer->setClassId(storage, classIdFrom(static_cast<std::uint8_t>(0x20 * level)));
            writer->setStateBits(storage, static_cast<std::uint32_t>(level * 0x1111));
            auto mini = writer->createStream(storage, u"Mini");
            // 100 to 400 bytes, below the 4096-byte limit, while "Large" starts at 5000; every
            // level thus has a stream of each storage kind.
            writeInChunks(*mini, patternBytes(100u * static_cast<std::size_t>(level), static_cast<std::uint32_t>(level)), 33);
            auto large = writer->createStream(storage, u"Large");
            writeInChunks(*large, patternBytes(5000u * static_cast<std::size_t>(level), static_cast<std::uint32_t>(level + 10)), 4096);
            // Created in parent, not in storage, so it is a sibling of this level's storage and is
            // added after that storage already has children.
            auto sibling = writer->createStorage(parent, u16("Empty" + std::to_string(level)));
            (void)sibling;
            // Must come after the empty sibling is made; moved up, "Empty1" would end up inside
            // "Level1".
            parent = storage;
        }
        writer->commit();
    }
    auto file = CompoundFileReader::open(path);
    EXPECT_EQ(file->entry(CompoundFileReader::rootId).classId, classIdFrom(0x10));
    EXPECT_EQ(file->entry(CompoundFileReader::rootId).stateBits, 0xA0A0A0A0u);
    auto tree = listTree(*file);
    // Four levels with four elements each: the level's storage, its two streams and the empty
    // sibling.
    EXPECT_EQ(tree.size(), 16u);
    std::u16string path16;
    for (int level = 1; level <= 4; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        // Keeps the parent's path before this level is appended. At level 2 it is "/Level1", where
        // "Empty2" is expected, while path16 becomes "/Level1/Level2".
        std::u16string prefix = path16;
        path16 += u16("/Level" + std::to_string(level));
        ASSERT_TRUE(tree.count(path16));
        EXPECT_TRUE(tree[path16].storage);
        EXPECT_EQ(tree[path16].classId, classIdFrom(static_cast<std::uint8_t>(0x20 * level)));
        EXPECT_EQ(tree[path16].stateBits, static_cast<std::uint32_t>(level * 0x1111));
        EXPECT_TRUE(sameBytes(tree[path16 + u"/Mini"].data,
                              patternBytes(100u * static_cast<std::size_t>(level), static_cast<std::uint32_t>(level))));
        EXPECT_TRUE(sameBytes(tree[path16 + u"/Large"].data,
                              patternBytes(5000u * static_cast<std::size_t>(level), static_cast<std::uint32_t>(level + 10))));
        ASSERT_TRUE(tree.count(prefix + u16("/Empty" + std::to_string(level))));
        EXPECT_TRUE(tree[prefix + u16("/Empty" + std::to_string(level))].storage);
    }
}

TEST(WriterRoundTrip, EmptyRootWritesAReadableFile) {
    ScratchDir dir;
    const std::string path = dir.file("empty.cfb");
    // The writer is a temporary and is gone at the end of this statement, so the file is opened
    // with no writer left.
    CompoundFileWriter::create(path)->commit();
    auto file = CompoundFileReader::open(path);
    EXPECT_TRUE(file->children(CompoundFileReader::rootId).empty());
    EXPECT_EQ(file->entry(CompoundFileReader::rootId).type, cfb::EntryType::Root);
}

TEST(WriterRoundTrip, NamesBeyondAsciiAndOfFullLengthKeepEveryUnit) {
    ScratchDir dir;
    const std::string path = dir.file("names.cfb");
    // The limits are counted in UTF-16 units: the character U+1F600 takes two of them, so that
    // name has three units. Thirty-one units is the longest name accepted, as the element name
    // cases below show.
    const std::vector<std::u16string> names = {u"\u00DCn\u00EFc\u00F6d\u00E9", u"\u4E2D\u6587", u"\U0001F600x",
                                               std::u16string(31, u'n'), u"\x05SummaryInformation"};
    {
        auto writer = CompoundFileWriter::create(path);
        for (std::size_t i = 0; i < names.size(); ++i) {
            auto stream = writer->createStream(root, names[i]);
            // The first name gets an empty stream and the others 10 to 40 bytes, so a name that
            // led to the wrong entry would also give the wrong length.
            writeInChunks(*stream, patternBytes(i * 10, 3), 7);
        }
        writer->commit();
    }
    auto file = CompoundFileReader::open(path);
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto id = file->find(CompoundFileReader::rootId, names[i]);
        ASSERT_TRUE(id.has_value()) << "name " << i;
        EXPECT_EQ(file->entry(*id).name, names[i]);
        EXPECT_TRUE(sameBytes(readStream(*file, *id), patternBytes(i * 10, 3)));
    }
}

// ---- nesting depth: what the writer produces, the reader accepts up to its bound ----

struct DepthCase {
    std::size_t depth;
    // Whether the reader is expected to open the file; the writer has to produce it in both cases.
    bool opens;
};

// GoogleTest finds this overload by itself and uses it in failure messages, where it would
// otherwise dump the raw bytes of the struct.
void PrintTo(const DepthCase& c, std::ostream* out) { *out << "depth " << c.depth; }

class WriterNestingDepth : public testing::TestWithParam<DepthCase> {};

// Both depths must commit without an error, which shows that the limit belongs to the reader. One
// storage too many has to be refused by open itself, not by a later walk through the tree.
TEST_P(WriterNestingDepth, ReaderAcceptsUpToMaxStorageDepth) {
    ScratchDir dir;
    const std::string path = dir.file("deep.cfb");
    {
        auto writer = CompoundFileWriter::create(path);
        CompoundFileWriter::NodeId parent = root;
        // The same name can be used at every level because names need to differ only among
        // siblings.
        for (std::size_t level = 0; level < GetParam().depth; ++level)
            parent = writer->createStorage(parent, u"D");
        writer->createStream(parent, u"Leaf")->write("leaf", 4);
        writer->commit();
    }
    // The result of open is dropped; what counts is the error code, or its absence. The file is
    // opened again below to look at the contents.
    auto failure = storageErrorOf([&] { CompoundFileReader::open(path); });
    if (GetParam().opens) {
        EXPECT_FALSE(failure.has_value());
        auto file = CompoundFileReader::open(path);
        std::u16string leaf;
        for (std::size_t level = 0; level < GetParam().depth; ++level)
            leaf += u"/D";
        EXPECT_TRUE(sameBytes(listTree(*file)[leaf + u"/Leaf"].data, Bytes{'l', 'e', 'a', 'f'}));
    } else {
        EXPECT_EQ(failure, cfb::result::docfileCorrupt);
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, WriterNestingDepth,
                         testing::Values(DepthCase{CompoundFileReader::maxStorageDepth, true},
                                         DepthCase{CompoundFileReader::maxStorageDepth + 1, false}),
                         [](const testing::TestParamInfo<DepthCase>& item) {
                             return "Depth" + std::to_string(item.param.depth);
                         });

// ---- directory trees: sorted siblings in a valid red-black tree ----

class WriterSiblingTree : public testing::TestWithParam<std::size_t> {};

TEST_P(WriterSiblingTree, InOrderWalkIsSortedAndTreeIsRedBlack) {
    ScratchDir dir;
    const std::string path = dir.file("tree.cfb");
    // The same names go into the root and into "Sub". The root has "Sub" as an additional child,
    // so each run checks two trees whose sizes differ by one.
    const std::vector<std::u16string> names = assortedNames(GetParam());
    {
        auto writer = CompoundFileWriter::create(path);
        auto sub = writer->createStorage(root, u"Sub");
        for (const auto& name : names) {
            // The returned stream writer is dropped at once, leaving an empty stream: this test
            // needs directory entries, not data.
            writer->createStream(root, name);
            writer->createStream(sub, name);
        }
        writer->commit();
    }
    RawFile raw = parseRaw(test::readFile(path));
    ASSERT_FALSE(raw.entries.empty());
    ASSERT_EQ(raw.entries[0].type, cfb::EntryType::Root);

    // Built from the names alone with the tests' own ordering, so the expected order does not come
    // from the reader or the writer.
    std::vector<std::u16string> expectedRoot = names;
    expectedRoot.push_back(u"Sub");
    std::sort(expectedRoot.begin(), expectedRoot.end(), siblingLess);
    std::vector<std::u16string> expectedSub = names;
    std::sort(expectedSub.begin(), expectedSub.end(), siblingLess);

    std::size_t storagesChecked = 0;
    for (std::uint32_t id = 0; id < raw.entries.size(); ++id) {
        const cfb::DirectoryEntry& e = raw.entries[id];
        // Skips streams and unused slots. The root counts as a storage here, which is why two are
        // expected at the end.
        if (!e.isStorage())
            continue;
        ++storagesChecked;
        SCOPED_TRACE(id == 0 ? "root" : "Sub");
        TreeWalk walk{raw.entries, {}, {}, {}};
        // The first node is passed a black parent, so walk does not object to a red root; the
        // colour check below covers that.
        int blackHeight = walk.walk(e.child, false);
        ASSERT_GE(blackHeight, 0) << walk.problem;
        // With no names "Sub" has no children, and there is no root node whose colour could be
        // read.
        if (e.child != cfb::noStream) {
            EXPECT_EQ(raw.entries[e.child].color, 1) << "the root of a sibling tree is black";
        }
        EXPECT_EQ(walk.inOrder, id == 0 ? expectedRoot : expectedSub);
        // Starting at 1 keeps the loop from running on an empty list. The comparison is strict, so
        // two neighbours equal apart from case fail.
        for (std::size_t i = 1; i < walk.inOrder.size(); ++i)
            EXPECT_TRUE(siblingLess(walk.inOrder[i - 1], walk.inOrder[i])) << "position " << i;
    }
    EXPECT_EQ(storagesChecked, 2u);
}

// 7, 15 and 31 are the sizes of completely filled trees, and their neighbours have a last level
// with one node or with one missing. These are the places where a wrong choice of colours upsets
// the black counts.
INSTANTIATE_TEST_SUITE_P(SiblingCounts, WriterSiblingTree,
                         testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                                         std::size_t{4}, std::size_t{5}, std::size_t{6}, std::size_t{7},
                                         std::size_t{8}, std::size_t{14}, std::size_t{15}, std::size_t{16},
                                         std::size_t{30}, std::size_t{31}, std::size_t{32}, std::size_t{100}),
                         [](const testing::TestParamInfo<std::size_t>& item) {
                             return "Siblings" + std::to_string(item.param);
                         });

// ---- element names ----

struct NameCase {
    const char* label;
    std::u16string name;
    bool valid;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }

class WriterElementName : public testing::TestWithParam<NameCase> {};

// The name is tried as a stream and as a storage, because both creating methods have to apply the
// same rules.
TEST_P(WriterElementName, InvalidNamesThrowInvalidNameAndValidOnesAreStored) {
    ScratchDir dir;
    const std::string path = dir.file("names.cfb");
    auto writer = CompoundFileWriter::create(path);
    auto streamFailure = storageErrorOf([&] { writer->createStream(root, GetParam().name); });
    // The second attempt needs its own parent: in the root, the storage would replace the stream
    // made from the same valid name.
    auto sub = writer->createStorage(root, u"Holder");
    auto storageFailure = storageErrorOf([&] { writer->createStorage(sub, GetParam().name); });
    if (GetParam().valid) {
        EXPECT_FALSE(streamFailure.has_value());
        EXPECT_FALSE(storageFailure.has_value());
    } else {
        EXPECT_EQ(streamFailure, cfb::result::invalidName);
        EXPECT_EQ(storageFailure, cfb::result::invalidName);
    }
    // A refused name leaves the writer usable.
    writer->commit();
    writer.reset();
    auto file = CompoundFileReader::open(path);
    // Looking up a refused name must come back empty, not throw, even when the name itself is not
    // a legal one.
    EXPECT_EQ(file->find(CompoundFileReader::rootId, GetParam().name).has_value(), GetParam().valid);
    // Holder's child count shows whether the storage attempt left anything behind.
    EXPECT_EQ(file->children(*file->find(CompoundFileReader::rootId, u"Holder")).size(), GetParam().valid ? 1u : 0u);
}

// 31 and 32 units mark the two sides of the length limit. The four refused characters are the
// slash, the backslash, the colon and the exclamation mark, while a leading control character is
// allowed.
INSTANTIATE_TEST_SUITE_P(
    Names, WriterElementName,
    testing::Values(NameCase{"Empty", u"", false}, NameCase{"ThirtyTwoUnits", std::u16string(32, u'x'), false},
                    NameCase{"Slash", u"a/b", false}, NameCase{"Backslash", u"a\\b", false},
                    NameCase{"Colon", u"a:b", false}, NameCase{"Bang", u"a!b", false},
                    NameCase{"ThirtyOneUnits", std::u16string(31, u'x'), true},
                    NameCase{"ControlPrefix", u"\x05SummaryInformation", true},
                    NameCase{"SpacesAndDots", u"with space.and dot", true}),
    [](const testing::TestParamInfo<NameCase>& item) { return std::string(item.param.label); });

// ---- replacing an element of the same name ----

enum class Kind { Stream, Storage };

struct ReplaceCase {
    const char* label;
    Kind firstKind;
    std::u16string firstName;
    Kind secondKind;
    std::u16string secondName;
};

void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.label; }

class WriterReplace : public testing::TestWithParam<ReplaceCase> {};

// Covers stream and storage in both roles, and names that differ only in case. The elements made
// before and after the pair must survive the replacement.
TEST_P(WriterReplace, SecondElementOfTheSameNameReplacesTheFirst) {
    ScratchDir dir;
    const std::string path = dir.file("replace.cfb");
    const ReplaceCase& c = GetParam();
    {
        auto writer = CompoundFileWriter::create(path);
        writer->createStream(root, u"Before")->write("b", 1);
        if (c.firstKind == Kind::Stream) {
            // This writer goes out of scope at the end of the block, so the first stream is closed
            // before it is replaced; a separate test covers one that is still open.
            auto first = writer->createStream(root, c.firstName);
            writeInChunks(*first, patternBytes(100000, 1), 4096); // large enough to be on disk already
        } else {
            auto storage = writer->createStorage(root, c.firstName);
            // Gives the replaced storage a child, which must vanish along with it.
            writer->createStream(storage, u"Child")->write("child", 5);
        }
        if (c.secondKind == Kind::Stream) {
            auto second = writer->createStream(root, c.secondName);
            writeInChunks(*second, patternBytes(700, 2), 100);
        } else {
            writer->createStorage(root, c.secondName);
        }
        writer->createStream(root, u"After")->write("a", 1);
        writer->commit();
    }
    auto file = CompoundFileReader::open(path);
    auto tree = listTree(*file);
    std::set<std::u16string> paths;
    for (const auto& [p, element] : tree)
        paths.insert(p);
    // An exact set, so leftovers such as "/Data/Child" fail it. It also requires the spelling of
    // the second name: after "Data" and then "dATA", the file has "/dATA".
    EXPECT_EQ(paths, (std::set<std::u16string>{u"/After", u"/Before", u"/" + c.secondName}));
    const test::Element& kept = tree[u"/" + c.secondName];
    EXPECT_EQ(kept.storage, c.secondKind == Kind::Storage);
    if (c.secondKind == Kind::Stream) {
        EXPECT_TRUE(sameBytes(kept.data, patternBytes(700, 2)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, WriterReplace,
    testing::Values(ReplaceCase{"StreamBySameName", Kind::Stream, u"Data", Kind::Stream, u"Data"},
                    ReplaceCase{"StreamByOtherCase", Kind::Stream, u"Data", Kind::Stream, u"dATA"},
                    ReplaceCase{"StorageByStream", Kind::Storage, u"Data", Kind::Stream, u"Data"},
                    ReplaceCase{"StreamByStorage", Kind::Stream, u"Data", Kind::Storage, u"DATA"}),
    [](const testing::TestParamInfo<ReplaceCase>& item) { return std::string(item.param.label); });

TEST(WriterReplace, ReplacedStreamStillOpenForWritingDoesNotLeakIntoTheFile) {
    ScratchDir dir;
    const std::string path = dir.file("replace-open.cfb");
    {
        auto writer = CompoundFileWriter::create(path);
        // Held open across the replacement, so this writer now belongs to an element that is no
        // longer in the tree.
        auto first = writer->createStream(root, u"Data");
        writeInChunks(*first, patternBytes(3000, 1), 1000);
        auto second = writer->createStream(root, u"Data");
        writeInChunks(*second, patternBytes(200000, 2), 65536);
        writeInChunks(*first, patternBytes(3000, 3), 1000); // the old element keeps accepting bytes
        // Closing the old element before commit must not put it back under its name.
        first.reset();
        writer->commit();
    }
    auto tree = listTree(*CompoundFileReader::open(path));
    ASSERT_EQ(tree.size(), 1u);
    // The size and the pattern both differ from what went through the first writer, so bytes from
    // either of its two rounds would show.
    EXPECT_TRUE(sameBytes(tree[u"/Data"].data, patternBytes(200000, 2)));
}

// ---- commit: all or nothing, replacing the target ----

TEST(WriterCommit, WriterDestroyedWithoutCommitLeavesNoFileAndNoTemporaryFile) {
    ScratchDir dir;
    const std::string path = dir.file("never.cfb");
    {
        auto writer = CompoundFileWriter::create(path);
        auto stream = writer->createStream(root, u"Data");
        writeInChunks(*stream, patternBytes(300000, 1), 65536); // data already on disk
        // While the job runs, the file has no name in the folder.
        EXPECT_TRUE(folderListing(dir.path().string()).empty());
    }
    EXPECT_TRUE(folderListing(dir.path().string()).empty());
}

struct KillCase {
    const char* name;
    bool existingTarget; // a file to be replaced is there before the writer starts
};

class WriterKilled : public testing::TestWithParam<KillCase> {};

// A process killed while it writes (SIGKILL: nothing of it runs any more) leaves the folder as it
// was: no new file, no hidden one, an existing target untouched.
TEST_P(WriterKilled, LeavesTheFolderAsItWas) {
    ScratchDir dir;
    const std::string path = dir.file("target.cfb");
    if (GetParam().existingTarget)
        test::writeFile(path, Bytes{'o', 'l', 'd'});
    // Taken before the fork, so it lists the old target or nothing, and the same comparison serves
    // both cases.
    const std::vector<std::string> before = folderListing(dir.path().string());
    // The pipe tells the parent when the child has written its data; killing it without waiting
    // could hit it before it had created anything.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        auto writer = CompoundFileWriter::create(path);
        auto stream = writer->createStream(root, u"Data");
        writeInChunks(*stream, patternBytes(300000, 1), 65536); // on disk already
        const char written = 'w';
        // _exit ends the child without running exit handlers or destructors, and without returning
        // into the test runner it inherited from the parent.
        if (::write(ready[1], &written, 1) != 1)
            ::_exit(1);
        // pause returns after a handled signal, hence the loop. The writer stays alive and
        // uncommitted until the parent kills the process.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char signal = 0;
    // The parent has closed its own write end by now, so a child that dies early makes read return
    // 0 instead of blocking forever.
    const bool childWrote = ::read(ready[0], &signal, 1) == 1;
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting ensures that the process has ended before the folder is looked at, and leaves no
    // zombie behind.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked only now, so that a failure does not leave the child running.
    ASSERT_TRUE(childWrote) << "the child did not get as far as writing";
    // A child that had ended by itself would report an exit status, and the folder would then say
    // nothing about being killed.
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(folderListing(dir.path().string()), before);
    if (GetParam().existingTarget) {
        EXPECT_TRUE(sameBytes(test::readFile(path), Bytes{'o', 'l', 'd'}));
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, WriterKilled,
                         testing::Values(KillCase{"NewFile", false}, KillCase{"ReplacingAFile", true}),
                         [](const testing::TestParamInfo<KillCase>& item) { return std::string(item.param.name); });

struct DescriptorPathCase {
    const char* name;
    const char* path;
    bool descriptor;
};

class WriterDescriptorPath : public testing::TestWithParam<DescriptorPathCase> {};

// A check of the path text: the numbers in the cases do not refer to descriptors opened here.
TEST_P(WriterDescriptorPath, OnlyADescriptorNumberOfThisProcessCounts) {
    EXPECT_EQ(cfb::isDescriptorPath(GetParam().path), GetParam().descriptor);
}

// Accepted are the two spellings for this process followed by digits and nothing else; a missing
// number, a trailing letter, a further path part or another process id is refused.
INSTANTIATE_TEST_SUITE_P(
    Paths, WriterDescriptorPath,
    testing::Values(DescriptorPathCase{"Proc", "/proc/self/fd/7", true}, DescriptorPathCase{"DevFd", "/dev/fd/12", true},
                    DescriptorPathCase{"NoNumber", "/proc/self/fd/", false},
                    DescriptorPathCase{"NotANumber", "/proc/self/fd/7a", false},
                    DescriptorPathCase{"BelowADescriptor", "/proc/self/fd/7/x", false},
                    DescriptorPathCase{"OtherProcess", "/proc/12/fd/7", false},
                    DescriptorPathCase{"PlainFile", "/tmp/fd/7", false}),
    [](const testing::TestParamInfo<DescriptorPathCase>& item) { return std::string(item.param.name); });

// A working file open in this process is written in place: it reads back through the same path,
// nothing is made in its folder, and a writer that does not commit changes nothing there either.
TEST(WriterDescriptorTarget, IsWrittenInPlaceWithNothingBesideIt) {
    ScratchDir dir;
    const std::string file = dir.file("working");
    test::writeFile(file, patternBytes(5000, 4)); // longer than what is written: it is cut
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Without its name the file lives on through fd alone, so the folder is empty from here and
    // anything the writer created in it would show.
    ASSERT_EQ(::unlink(file.c_str()), 0);
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    {
        // Leaves the scope without a commit; its stream "Never" must not turn up in the tree read
        // at the end.
        auto abandoned = CompoundFileWriter::create(path);
        abandoned->createStream(root, u"Never")->write("x", 1);
    }
    {
        auto writer = CompoundFileWriter::create(path);
        // The stream writer is a temporary that ends with this statement, so it is closed before
        // commit.
        writeInChunks(*writer->createStream(root, u"Data"), patternBytes(70000, 2), 4096);
        writer->commit();
        EXPECT_TRUE(writer->committed());
    }
    EXPECT_TRUE(folderListing(dir.path().string()).empty());
    // Opens the same descriptor path, which is why fd may be closed only after this.
    auto tree = listTree(*CompoundFileReader::open(path));
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_TRUE(sameBytes(tree[u"/Data"].data, patternBytes(70000, 2)));
    ::close(fd);
}

TEST(WriterCommit, StreamWriterOutlivingAnAbandonedWriterFailsCleanly) {
    ScratchDir dir;
    // Declared outside the block so that it outlives the writer.
    std::unique_ptr<cfb::StreamWriter> stream;
    {
        auto writer = CompoundFileWriter::create(dir.file("abandoned.cfb"));
        stream = writer->createStream(root, u"Data");
        stream->write("x", 1);
    }
    // The stream must notice that its writer is gone and report an error instead of touching it.
    EXPECT_EQ(storageErrorOf([&] { stream->write("y", 1); }), cfb::result::reverted);
    stream.reset();
    EXPECT_TRUE(folderListing(dir.path().string()).empty());
}

TEST(WriterCommit, CommitReplacesAnExistingFileThatIsNotACompoundFile) {
    ScratchDir dir;
    const std::string path = dir.file("target.cfb");
    test::writeFile(path, Bytes{'o', 'l', 'd'});
    {
        auto writer = CompoundFileWriter::create(path);
        writer->createStream(root, u"New")->write("new", 3);
        EXPECT_TRUE(sameBytes(test::readFile(path), Bytes{'o', 'l', 'd'})) << "untouched until commit";
        writer->commit();
    }
    auto tree = listTree(*CompoundFileReader::open(path));
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_TRUE(sameBytes(tree[u"/New"].data, Bytes{'n', 'e', 'w'}));
    // One name in the folder: commit leaves no temporary file beside the target.
    EXPECT_EQ(folderListing(dir.path().string()), std::vector<std::string>{"target.cfb"});
}

TEST(WriterCommit, SecondJobOnTheSamePathReplacesTheFirstAndAnUncommittedOneChangesNothing) {
    ScratchDir dir;
    const std::string path = dir.file("target.cfb");
    {
        auto first = CompoundFileWriter::create(path);
        writeInChunks(*first->createStream(root, u"First"), patternBytes(10000, 1), 999);
        first->commit();
    }
    {
        auto second = CompoundFileWriter::create(path);
        writeInChunks(*second->createStream(root, u"Second"), patternBytes(20000, 2), 999);
        second->commit();
    }
    // The whole file is kept, so the check after the third job compares every byte and not just
    // the elements.
    const Bytes afterSecond = test::readFile(path);
    {
        // Writes its data but leaves the scope without a commit, so the second job's file must
        // stay in place.
        auto third = CompoundFileWriter::create(path);
        writeInChunks(*third->createStream(root, u"Third"), patternBytes(30000, 3), 999);
    }
    EXPECT_TRUE(sameBytes(test::readFile(path), afterSecond));
    auto tree = listTree(*CompoundFileReader::open(path));
    ASSERT_EQ(tree.size(), 1u);
    EXPECT_TRUE(sameBytes(tree[u"/Second"].data, patternBytes(20000, 2)));
    EXPECT_EQ(folderListing(dir.path().string()), std::vector<std::string>{"target.cfb"});
}

TEST(WriterCommit, CommittedFileCanBeOpenedWhileTheWriterObjectStillExists) {
    ScratchDir dir;
    const std::string path = dir.file("published.cfb");
    auto writer = CompoundFileWriter::create(path);
    writer->createStream(root, u"Data")->write("data", 4);
    writer->commit();
    // Asked while writer is still in scope: publishing must not wait for its destructor to release
    // the file.
    EXPECT_FALSE(cfb::isLockedByAnotherProcess(path));
    EXPECT_FALSE(storageErrorOf([&] { CompoundFileReader::open(path); }).has_value());
}

TEST(WriterCommit, WriterRefusesEveryChangeAfterCommit) {
    ScratchDir dir;
    const std::string path = dir.file("done.cfb");
    auto writer = CompoundFileWriter::create(path);
    // Kept open across the commit so that the last check can try to write through it.
    auto stream = writer->createStream(root, u"Data");
    stream->write("abc", 3);
    EXPECT_FALSE(writer->committed());
    writer->commit();
    EXPECT_TRUE(writer->committed());
    EXPECT_EQ(writer->path(), path);
    // A second commit is an error and not a silent repeat; the calls that follow must fail with
    // the same code.
    EXPECT_EQ(storageErrorOf([&] { writer->commit(); }), cfb::result::reverted);
    EXPECT_EQ(storageErrorOf([&] { writer->createStream(root, u"Late"); }), cfb::result::reverted);
    EXPECT_EQ(storageErrorOf([&] { writer->createStorage(root, u"Late"); }), cfb::result::reverted);
    EXPECT_EQ(storageErrorOf([&] { stream->write("d", 1); }), cfb::result::reverted);
}

TEST(WriterCommit, ClosedStreamRefusesMoreBytes) {
    ScratchDir dir;
    auto writer = CompoundFileWriter::create(dir.file("closed.cfb"));
    auto stream = writer->createStream(root, u"Data");
    stream->write("abc", 3);
    stream->close();
    EXPECT_EQ(storageErrorOf([&] { stream->write("d", 1); }), cfb::result::reverted);
    // The size can still be asked for after close, and the refused byte has not been added to it.
    EXPECT_EQ(stream->size(), 3u);
}

struct UmaskCase {
    mode_t mask;
    // What remains of 0666 after the mask is taken away: 0666 without 027 is 0640.
    mode_t expected;
};

void PrintTo(const UmaskCase& c, std::ostream* out) { *out << "umask " << std::oct << c.mask; }

class WriterPermissions : public testing::TestWithParam<UmaskCase> {};

TEST_P(WriterPermissions, CommittedFileFollowsTheUmask) {
    ScratchDir dir;
    const std::string path = dir.file("mode.cfb");
    {
        // Spans both create and commit, so the result does not depend on which of them sets the
        // mode.
        UmaskGuard guard(GetParam().mask);
        auto writer = CompoundFileWriter::create(path);
        writer->createStream(root, u"Data")->write("x", 1);
        writer->commit();
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // Masks off the file type bits, which st_mode holds as well.
    EXPECT_EQ(info.st_mode & 0777, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Masks, WriterPermissions,
                         testing::Values(UmaskCase{022, 0644}, UmaskCase{027, 0640}, UmaskCase{002, 0664}),
                         [](const testing::TestParamInfo<UmaskCase>& item) {
                             char text[16];
                             // Three octal digits keep the usual notation, so the mask 022 gives
                             // "Umask022".
                             std::snprintf(text, sizeof text, "Umask%03o", static_cast<unsigned>(item.param.mask));
                             return std::string(text);
                         });

TEST_P(WriterPermissions, ReplacedFileKeepsItsPermissions) {
    ScratchDir dir;
    const std::string path = dir.file("private.cfb");
    test::writeFile(path, Bytes{1, 2, 3});
    // 0600 differs from every mode the masks would produce, so a file that took its mode from the
    // umask is noticed.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    {
        UmaskGuard guard(GetParam().mask);
        auto writer = CompoundFileWriter::create(path);
        writer->createStream(root, u"Data")->write("x", 1);
        writer->commit();
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// ---- where the writer cannot start ----

TEST(WriterCreate, TargetThatIsNotARegularFileIsNeverReplaced) {
    ScratchDir dir;
    const std::string pipe = dir.file("pipe.ppt");
    // Any entry that is not a regular file would be lost if commit put a new file in its place; a
    // named pipe is one a test can create without privileges.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(storageErrorOf([&] { CompoundFileWriter::create(pipe); }), cfb::result::accessDenied);
    struct stat info {};
    // lstat looks at the entry itself and does not follow a link, so it shows what now stands
    // under that name.
    ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the pipe was replaced";
    EXPECT_EQ(folderListing(dir.path().string()), std::vector<std::string>{"pipe.ppt"});
}

// The two refusals have different codes: a missing parent folder is reported as not found, a
// target that is itself a folder as access denied.
TEST(WriterCreate, MissingFolderAndFolderTargetAreRefused) {
    ScratchDir dir;
    EXPECT_EQ(storageErrorOf([&] { CompoundFileWriter::create(dir.file("missing/out.cfb")); }),
              cfb::result::fileNotFound);
    EXPECT_EQ(storageErrorOf([&] { CompoundFileWriter::create(dir.path().string()); }), cfb::result::accessDenied);
    // The missing folder must not have been created on the way either.
    EXPECT_TRUE(folderListing(dir.path().string()).empty());
}

} // namespace
} // namespace trelvane
