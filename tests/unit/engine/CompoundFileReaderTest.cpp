// The compound-file reader on files assembled sector by sector by CfbBuilder: valid files of both
// sector sizes, then one defect at a time. Header, DIFAT, FAT and directory defects must be refused
// when the file is opened; a damaged stream chain when that stream is opened.
#include "engine/OLEStorage.h"
#include "engine/OLEStream.h"
#include "engine/Stream.h"
#include "engine/cfb/CompoundFileReader.h"
#include "engine/cfb/Format.h"
#include "engine/cfb/StorageError.h"
#include "engine/cfb/StreamReader.h"
#include "streams/Exception.h"
#include "tests/support/CfbBuilder.h"
#include "tests/support/TestFiles.h"
#include "tests/unit/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using cfb::CompoundFileReader;
using Region = test::CfbBuilder::Region;
using test::Bytes;
using test::CfbBuilder;
using test::classIdFrom;
using test::firstFailureReadingEverything;
using test::listTree;
using test::patternBytes;
using test::sameBytes;
using test::ScratchDir;
using test::storageErrorOf;

// ---- the standard content every defect is injected into ----

struct Standard {
    // The fields hold the directory ids the builder hands back, so a test can edit an entry or
    // look up its sectors without searching by name. The sizes fall on both sides of the 4096-byte
    // cutoff: Small, Medium and Inner live in the mini stream, Large and InnerLarge in regular
    // sectors.
    std::uint32_t small = 0;  // 100 bytes: two mini sectors
    std::uint32_t medium = 0; // 300 bytes: five mini sectors
    std::uint32_t large = 0;  // 10000 bytes: twenty regular sectors (of 512 bytes)
    // A stream without bytes owns no sector, so it checks that an element with no chain is still
    // listed and readable.
    std::uint32_t empty = 0;
    std::uint32_t sub = 0;
    std::uint32_t inner = 0;      // 200 bytes in Sub
    std::uint32_t innerLarge = 0; // 5000 bytes in Sub
};

// Fills the builder before build() lays out sectors. With the root this makes eight directory
// entries, which at 128 bytes each fill two 512-byte directory sectors exactly; several directory
// tests depend on that count. The second argument of patternBytes differs per stream, so bytes
// taken from the wrong chain do not compare equal. Change a size or an argument here and
// expectStandardContent must change with it.
Standard addStandardContent(CfbBuilder& b) {
    Standard s;
    b.entry(CfbBuilder::rootId).classId = classIdFrom(0x40);
    b.entry(CfbBuilder::rootId).stateBits = 0x0BADF00D;
    s.small = b.addStream(CfbBuilder::rootId, u"Small", patternBytes(100, 1));
    s.medium = b.addStream(CfbBuilder::rootId, u"Medium", patternBytes(300, 2));
    s.empty = b.addStream(CfbBuilder::rootId, u"Empty", {});
    s.sub = b.addStorage(CfbBuilder::rootId, u"Sub");
    // Class id and state bits differ from the root's, so a reader that mixes up the two entries is
    // noticed.
    b.entry(s.sub).classId = classIdFrom(0x80);
    b.entry(s.sub).stateBits = 7;
    s.inner = b.addStream(s.sub, u"Inner", patternBytes(200, 4));
    s.innerLarge = b.addStream(s.sub, u"InnerLarge", patternBytes(5000, 5));
    // Added last on purpose for the truncation tests: when the Streams region ends the file and
    // nothing is added afterwards, Large occupies the final sectors. Its 10000 bytes need 20
    // sectors of 512 bytes, the last holding 10000 - 19 * 512 = 272 of them.
    s.large = b.addStream(CfbBuilder::rootId, u"Large", patternBytes(10000, 3));
    return s;
}

// Compares every element addStandardContent made, reading through the directory tree and both
// kinds of sector chain. It takes an opened reader, so an exception from open() belongs to the
// caller.
void expectStandardContent(const CompoundFileReader& file) {
    EXPECT_EQ(file.entry(CompoundFileReader::rootId).classId, classIdFrom(0x40));
    EXPECT_EQ(file.entry(CompoundFileReader::rootId).stateBits, 0x0BADF00Du);
    auto tree = listTree(file);
    // Seven is the five children of the root plus the two in Sub; the root is not counted. An
    // ASSERT in a helper leaves the helper alone, so the calling test carries on after a mismatch
    // here.
    ASSERT_EQ(tree.size(), 7u);
    EXPECT_TRUE(sameBytes(tree[u"/Small"].data, patternBytes(100, 1)));
    EXPECT_TRUE(sameBytes(tree[u"/Medium"].data, patternBytes(300, 2)));
    EXPECT_TRUE(sameBytes(tree[u"/Large"].data, patternBytes(10000, 3)));
    EXPECT_TRUE(tree[u"/Empty"].data.empty());
    EXPECT_TRUE(tree[u"/Sub"].storage);
    EXPECT_EQ(tree[u"/Sub"].classId, classIdFrom(0x80));
    EXPECT_EQ(tree[u"/Sub"].stateBits, 7u);
    EXPECT_TRUE(sameBytes(tree[u"/Sub/Inner"].data, patternBytes(200, 4)));
    EXPECT_TRUE(sameBytes(tree[u"/Sub/InnerLarge"].data, patternBytes(5000, 5)));
}

// ---- valid files ----

class ReaderValidFile : public testing::TestWithParam<std::uint16_t> {};

// The parameter is the sector shift, so the same content is read with sectors of 1 << 9 = 512 and
// 1 << 12 = 4096 bytes. With the larger size four times as many entries, FAT links and mini
// sectors share a sector, which catches arithmetic that assumes 512.
TEST_P(ReaderValidFile, ReadsEveryElementOfABuilderFile) {
    ScratchDir dir;
    CfbBuilder b(GetParam());
    addStandardContent(b);
    b.build();
    b.save(dir.file("valid.cfb"));
    auto file = CompoundFileReader::open(dir.file("valid.cfb"));
    EXPECT_EQ(file->header().sectorSize(), 1u << GetParam());
    // In this format the sector size goes with the major version: 512-byte sectors with version 3,
    // 4096-byte sectors with version 4.
    EXPECT_EQ(file->header().majorVersion, GetParam() == 12 ? 4 : 3);
    EXPECT_EQ(file->sectorCount(), b.sectorCount());
    expectStandardContent(*file);
}

// Puts the FAT first and the mini stream last, so the reader has to reach each region through the
// header, the FAT and the directory and cannot rely on where a region usually lies.
TEST_P(ReaderValidFile, ReadsWhateverOrderTheRegionsAreIn) {
    ScratchDir dir;
    CfbBuilder b(GetParam());
    addStandardContent(b);
    b.setRegionOrder({Region::Fat, Region::Difat, Region::Directory, Region::MiniFat, Region::Streams,
                      Region::MiniStream});
    b.build();
    b.save(dir.file("valid.cfb"));
    expectStandardContent(*CompoundFileReader::open(dir.file("valid.cfb")));
}

// The explicit std::uint16_t values match the fixture's parameter type; a bare 9 would be an int.
INSTANTIATE_TEST_SUITE_P(SectorShifts, ReaderValidFile, testing::Values(std::uint16_t{9}, std::uint16_t{12}),
                         [](const testing::TestParamInfo<std::uint16_t>& item) {
                             // Gives the names Shift9 and Shift12. A GoogleTest parameter name
                             // must be unique and made of letters, digits or underscores, which a
                             // plain number with a prefix satisfies.
                             return "Shift" + std::to_string(item.param);
                         });

// These are plain TESTs with the default builder, which uses 512-byte sectors, and they run once,
// not per shift. TEST and TEST_P both generate a class from suite and test name, so a name already
// used with ReaderValidFile above cannot be used again here.
TEST(ReaderValidFile, FatListedThroughDifatSectorsIsRead) {
    ScratchDir dir;
    CfbBuilder b;
    addStandardContent(b);
    // 7840032 bytes take 15313 sectors. At 128 links per FAT sector that needs at least 120 FAT
    // sectors, more than the 109 the header can list and fewer than the 236 that would call for a
    // second DIFAT sector.
    const Bytes big = patternBytes(7 * 1024 * 1024 + 500000, 9);
    b.addStream(CfbBuilder::rootId, u"Big", big);
    b.build();
    // Guards the set-up: if the file became small enough for the header's own list, the reads
    // below would pass without touching a DIFAT sector.
    ASSERT_GT(b.header().fatSectorCount, cfb::headerDifatEntries);
    ASSERT_EQ(b.sectorsOf(Region::Difat).size(), 1u);
    b.save(dir.file("difat.cfb"));
    auto file = CompoundFileReader::open(dir.file("difat.cfb"));
    EXPECT_TRUE(sameBytes(test::readStream(*file, *file->find(CompoundFileReader::rootId, u"Big")), big));
    // Large was added before Big, so a stream described by the early FAT sectors is checked
    // alongside one whose chain runs into those listed through the DIFAT.
    EXPECT_TRUE(sameBytes(test::readStream(*file, *file->find(CompoundFileReader::rootId, u"Large")),
                          patternBytes(10000, 3)));
}

// In a version 3 file a stream size counts as 32 bits, and the upper half of the 64-bit field may
// hold leftovers. The reader must drop that half before it uses the size for anything.
TEST(ReaderValidFile, Version3IgnoresTheHighHalfOfAStreamSize) {
    ScratchDir dir;
    CfbBuilder b;
    Standard s = addStandardContent(b);
    b.build();
    // The low half stays 10000, so the expected content is unchanged. Taken as 64 bits the size
    // would be far longer than the file can hold.
    b.editEntry(s.large, [](cfb::DirectoryEntry& e) { e.size |= std::uint64_t{0xABCD} << 32; });
    // Small also tests the order of steps. With bit 63 kept, its 100 bytes would look larger than
    // the 4096-byte cutoff, and its start would be taken for a regular sector number instead of a
    // mini sector number.
    b.editEntry(s.small, [](cfb::DirectoryEntry& e) { e.size |= std::uint64_t{1} << 63; });
    b.save(dir.file("v3.cfb"));
    expectStandardContent(*CompoundFileReader::open(dir.file("v3.cfb")));
}

// A count in the header is a claim, not a measure. It may be too high as long as the FAT sectors
// that are listed describe the sectors the file has; the DifatMissing case below shows the refusal
// when they do not.
TEST(ReaderValidFile, HeaderClaimingMoreFatSectorsThanTheFileUsesIsHarmless) {
    ScratchDir dir;
    CfbBuilder b;
    addStandardContent(b);
    b.build();
    // 5000 is well over the 109 entries in the header, which suggests a DIFAT chain this small
    // file has no need of: one FAT sector describes 128 sectors, and the content takes a few
    // dozen.
    b.editHeader([](cfb::Header& h) { h.fatSectorCount = 5000; });
    b.save(dir.file("more-fat.cfb"));
    expectStandardContent(*CompoundFileReader::open(dir.file("more-fat.cfb")));
}

// Some writers do not fill up the last sector. A partial final sector is accepted when each byte
// the stream's size asks for is there.
TEST(ReaderValidFile, UnpaddedFinalSectorReadsWhenTheStreamEndsInsideTheFile) {
    ScratchDir dir;
    CfbBuilder b;
    Standard s = addStandardContent(b);
    b.setRegionOrder({Region::Fat, Region::Difat, Region::MiniFat, Region::MiniStream, Region::Directory,
                      Region::Streams});
    b.build();
    // Large is the last stream in the file: keep exactly its bytes, drop the padding after them.
    ASSERT_EQ(b.streamSectors(s.large).back(), b.sectorCount() - 1);
    // 10000 % 512 is 272, so the file ends at the last byte of Large and the remaining 240 bytes
    // of that sector are absent. Cutting one byte more would turn this into the damaged case
    // tested further down.
    b.truncate(b.sectorOffset(b.streamSectors(s.large).back()) + 10000 % 512);
    b.save(dir.file("unpadded.cfb"));
    expectStandardContent(*CompoundFileReader::open(dir.file("unpadded.cfb")));
}

// The directory has no size of its own to say where it ends, so the missing tail of its last
// sector has to count as unused slots. Compare InsideTheSecondDirectorySector below, where the cut
// takes entries that are in use.
TEST(ReaderValidFile, UnpaddedFinalDirectorySectorReadsAsUnusedSlots) {
    ScratchDir dir;
    CfbBuilder b;
    addStandardContent(b); // 8 entries: the second directory sector is full, nothing after it
    // The ninth entry forces a third directory sector. Its slot is the first of four, so the cut
    // after 128 bytes leaves that slot whole and removes the other three.
    b.addUnusedEntry();
    // The Directory region must come last; otherwise the cut would also remove whatever followed
    // it.
    b.setRegionOrder({Region::Fat, Region::Difat, Region::MiniFat, Region::MiniStream, Region::Streams,
                      Region::Directory});
    b.build();
    // The last directory sector holds only the unused ninth entry: cut the file just after it.
    b.truncate(b.sectorOffset(b.sectorsOf(Region::Directory).back()) + 128);
    b.save(dir.file("short-directory.cfb"));
    expectStandardContent(*CompoundFileReader::open(dir.file("short-directory.cfb")));
}

// Checks the depth limit from both sides, so a limit that is off by one in either direction fails.
// The limit keeps a chain of nested storages in a file from driving the reader arbitrarily deep.
TEST(ReaderValidFile, StoragesNestedToMaxDepthAreReadAndOneMoreIsRefused) {
    ScratchDir dir;
    for (std::size_t depth : {CompoundFileReader::maxStorageDepth, CompoundFileReader::maxStorageDepth + 1}) {
        SCOPED_TRACE("depth " + std::to_string(depth));
        CfbBuilder b;
        std::uint32_t parent = CfbBuilder::rootId;
        // Each new storage becomes the parent of the next: level 0 sits under the root, and after
        // the loop parent is the storage at the full depth.
        for (std::size_t level = 0; level < depth; ++level) {
            // Built by append: GCC 12 at -O3 warns falsely (-Wrestrict) about literal + string.
            std::u16string name = u"L";
            name += cfb::toUtf16(std::to_string(level));
            parent = b.addStorage(parent, name);
        }
        // The stream lies one step below the deepest storage. At the permitted depth the file
        // still opens, so a stream there does not count as another level.
        b.addStream(parent, u"Leaf", patternBytes(50, 1));
        b.build();
        b.save(dir.file("deep.cfb"));
        // The refusal is expected from open() itself: the tree is checked before a caller can ask
        // for an element.
        auto failure = storageErrorOf([&] { CompoundFileReader::open(dir.file("deep.cfb")); });
        if (depth <= CompoundFileReader::maxStorageDepth) {
            EXPECT_FALSE(failure.has_value());
        } else {
            // failure is an optional, so an open that wrongly succeeds compares unequal to the
            // code and fails here too.
            EXPECT_EQ(failure, cfb::result::docfileCorrupt);
        }
    }
}

// ---- the reader's interface on a valid file ----

// The standard content, built, saved and opened.
class ReaderInterface : public testing::Test {
protected:
    // Builds a fresh file for each test. The builder is local and gone afterwards: the tests work
    // from the saved file and the ids in s.
    void SetUp() override {
        CfbBuilder b;
        s = addStandardContent(b);
        b.build();
        b.save(dir.file("valid.cfb"));
        file = CompoundFileReader::open(dir.file("valid.cfb"));
    }

    // Declared before file, so destroyed after it: the fixture gives up its reader before the
    // directory object goes.
    ScratchDir dir;
    Standard s;
    std::shared_ptr<CompoundFileReader> file;
};

// Looks names up within a single storage, without regard to case, and compares the ids with those
// the builder gave. An absent name is an empty optional, not an exception.
TEST_F(ReaderInterface, FindIgnoresCaseAndChildrenFollowTheTree) {
    EXPECT_EQ(file->find(CompoundFileReader::rootId, u"LARGE"), s.large);
    EXPECT_EQ(file->find(CompoundFileReader::rootId, u"large"), s.large);
    EXPECT_EQ(file->find(CompoundFileReader::rootId, u"Inner"), std::nullopt) << "only direct children";
    EXPECT_EQ(file->find(s.sub, u"inner"), s.inner);
    // Asking a stream for a child is answered like any other miss, so a caller need not check the
    // entry's type first.
    EXPECT_EQ(file->find(s.large, u"Inner"), std::nullopt) << "a stream has no children";
    std::vector<std::u16string> names;
    for (std::uint32_t id : file->children(CompoundFileReader::rootId))
        names.push_back(file->entry(id).name);
    // This is the order of the compound-file format: shorter names come first and names of equal
    // length compare by their uppercase letters. Sub has three characters, Empty, Large and Small
    // five, Medium six. The elements were added in a different order, so a list sorted by id would
    // fail.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Sub", u"Empty", u"Large", u"Small", u"Medium"}));
}

// The entries exist, but neither is a stream. The reader reports that as "not found", which keeps
// it apart from docfileCorrupt: the file itself is in order.
TEST_F(ReaderInterface, OpenStreamOfAStorageIsFileNotFound) {
    EXPECT_EQ(storageErrorOf([&] { file->openStream(s.sub); }), cfb::result::fileNotFound);
    EXPECT_EQ(storageErrorOf([&] { file->openStream(CompoundFileReader::rootId); }), cfb::result::fileNotFound);
}

// Runs the same steps on a stream in mini sectors and on one in regular sectors, since the two
// find their bytes by different routes.
TEST_F(ReaderInterface, StreamReaderSeeksAnywhereAndReadsShortAtTheEnd) {
    for (std::uint32_t id : {s.medium, s.large}) {
        auto reader = file->openStream(id);
        const Bytes expected = id == s.large ? patternBytes(10000, 3) : patternBytes(300, 2);
        // Larger than a 512-byte sector and than the whole of Medium, so a reader that filled the
        // request without looking at the stream's size would return too much.
        std::uint8_t buffer[700];
        reader->seek(expected.size() - 10);
        // Ten bytes remain, and a request for 700 returns those ten. The next read, exactly at the
        // end, returns zero without an error.
        EXPECT_EQ(reader->read(buffer, sizeof buffer), 10u);
        EXPECT_TRUE(sameBytes(Bytes(buffer, buffer + 10), Bytes(expected.end() - 10, expected.end())));
        EXPECT_EQ(reader->read(buffer, sizeof buffer), 0u);
        // Seeking past the end is permitted and the position is kept as given, not pulled back to
        // the size. For Medium that is 1300; reading there gives zero bytes and leaves tell() at
        // 1300.
        reader->seek(expected.size() + 1000);
        EXPECT_EQ(reader->read(buffer, sizeof buffer), 0u);
        EXPECT_EQ(reader->tell(), expected.size() + 1000);
        // Comes back from beyond the end. Bytes 33 to 232 of Medium start inside its first 64-byte
        // mini sector and end inside its fourth, so the copy has to begin part way in and cross
        // three boundaries.
        reader->seek(33);
        EXPECT_EQ(reader->read(buffer, 200), 200u);
        EXPECT_TRUE(sameBytes(Bytes(buffer, buffer + 200), Bytes(expected.begin() + 33, expected.begin() + 233)));
    }
}

// One reader serves the whole list, so data it may keep between calls must not show up at the
// wrong position. Each step checks bytes, count and position.
TEST_F(ReaderInterface, SmallReadsInAnyOrderGiveTheStreamsBytes) {
    auto reader = file->openStream(s.large);
    const Bytes expected = patternBytes(10000, 3);
    // Forwards, backwards into what was read before, far ahead, across sector boundaries, and a
    // large read between small ones.
    const std::vector<std::pair<std::uint64_t, std::size_t>> reads = {
        {0, 8}, {8, 6}, {2, 8}, {9990, 8}, {508, 8}, {100, 4000}, {4100, 8}, {0, 1}, {9999, 8}};
    // What the steps aim at: {2, 8} goes back over two earlier reads, {508, 8} covers bytes 508 to
    // 515 and so crosses the boundary at 512, {100, 4000} spans several sectors, and {4100, 8}
    // starts where that one ended.
    for (const auto& [position, length] : reads) {
        SCOPED_TRACE(testing::Message() << length << " bytes at " << position);
        Bytes buffer(length);
        reader->seek(position);
        const std::size_t got = reader->read(buffer.data(), length);
        // For {9999, 8} this gives 1, the one short read in the list. The subtraction is unsigned,
        // so a position added to the list must not exceed 10000 or it would wrap to a huge number.
        const std::size_t available = std::min<std::size_t>(length, expected.size() - position);
        // Fatal, because got is used as the length of both ranges below; a count larger than the
        // buffer would make them run past its end.
        ASSERT_EQ(got, available);
        EXPECT_TRUE(sameBytes(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got)),
                              Bytes(expected.begin() + static_cast<std::ptrdiff_t>(position),
                                    expected.begin() + static_cast<std::ptrdiff_t>(position + got))));
        EXPECT_EQ(reader->tell(), position + got);
    }
}

// ---- files that are not compound files, or cannot be opened ----

struct NotCompoundCase {
    // Also serves as the test's name in the suite, so it has to be unique and contain letters,
    // digits or underscores.
    const char* label;
    Bytes content;
    // fileAlreadyExists stands for "this is not a compound file", docfileCorrupt for a compound
    // file that is damaged. The wrapper turns the two into different exceptions, and the test
    // picks its expectations by this value.
    std::uint32_t code;
    const char* defect = nullptr; // what a damaged file's description adds, with where it is
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// type. With it a failing case is shown by its label and not as a dump of its fields.
void PrintTo(const NotCompoundCase& c, std::ostream* out) { *out << c.label; }

// Copies the characters without a terminating zero, as they would stand in a text file.
Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The first bytes of a valid file: a header that is right as far as it goes.
Bytes validHeaderPrefix(std::size_t total) {
    // An empty builder is enough, since what is wanted is the header. total must not exceed the
    // size of the built image; the end iterator is not checked.
    CfbBuilder b;
    b.build();
    return Bytes(b.image().begin(), b.image().begin() + static_cast<std::ptrdiff_t>(total));
}

class ReaderNotCompound : public testing::TestWithParam<NotCompoundCase> {};

// Sends the same file through the reader and then through OLEStorage, and checks that the result
// code decides which exception a caller of the wrapper sees and what its description says.
TEST_P(ReaderNotCompound, IsRefusedWithTheMatchingResultAndException) {
    ScratchDir dir;
    const std::string path = dir.file("input.bin");
    test::writeFile(path, GetParam().content);
    EXPECT_EQ(storageErrorOf([&] { CompoundFileReader::open(path); }), GetParam().code);

    OLEStorage storage;
    bool notStorage = false;
    std::string description;
    // No failure is recorded if openStorage returns normally: description then stays empty and
    // matches neither text expected below.
    try {
        storage.openStorage(path);
    } catch (const OLEStorageNotStorageException& e) {
        // The more specific handler stands first. Behind the one for Exception it would not be
        // reached and notStorage would stay false.
        notStorage = true;
        description = describeException(e);
    } catch (const Exception& e) {
        description = describeException(e);
    }
    // The "not a storage" text is fixed and carries neither path nor code. The other branch names
    // the result, the path and the damage.
    if (GetParam().code == cfb::result::fileAlreadyExists) {
        EXPECT_TRUE(notStorage);
        EXPECT_EQ(description, "The file exists but is not a storage object");
    } else {
        EXPECT_FALSE(notStorage);
        // Eight hex digits and the terminator fit easily. %x prints lowercase without a prefix, as
        // the description does.
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(GetParam().code));
        // A case without defect text adds nothing, not even the colon. The text follows the
        // closing bracket of the path and comes before the last bracket.
        const std::string defect = GetParam().defect ? std::string(": ") + GetParam().defect : "";
        EXPECT_EQ(description, "General exception [HRESULT(" + std::string(hex) + ") - opening storage [" +
                                   path + "]" + defect + "]");
    }
    // After a refused file the storage must not look open, whichever exception was thrown.
    EXPECT_FALSE(storage.hasInput());
}

// The first five contents do not begin with a complete compound-file signature, so they count as
// some other kind of file. The last has the signature but stops after 100 bytes, which is the 0x64
// in its text, and so counts as a damaged compound file.
INSTANTIATE_TEST_SUITE_P(
    Contents, ReaderNotCompound,
    testing::Values(NotCompoundCase{"TextFile", textBytes("Just some notes, not a presentation.\n"),
                                    cfb::result::fileAlreadyExists},
                    NotCompoundCase{"EmptyFile", {}, cfb::result::fileAlreadyExists},
                    NotCompoundCase{"SevenBytes",
                                    {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A},
                                    cfb::result::fileAlreadyExists},
                    NotCompoundCase{"ZerosOfHeaderSize", Bytes(512, 0), cfb::result::fileAlreadyExists},
                    NotCompoundCase{"LongTextFile", Bytes(5000, 'x'), cfb::result::fileAlreadyExists},
                    NotCompoundCase{"ValidHeaderCutShort", validHeaderPrefix(100),
                                    cfb::result::docfileCorrupt,
                                    "header is cut short: the file ends at offset 0x64 of its 512 bytes"}),
    [](const testing::TestParamInfo<NotCompoundCase>& item) { return std::string(item.param.label); });

// ---- defects injected into a valid file ----

enum class Stage { Open, OpenStream };

// One row of the defect tables. Each row runs through both ReaderDefect tests, once against the
// reader and once against the wrappers. Rows for Stage::Open leave broken and healthy null,
// because those tests return before they use them.
struct DefectCase {
    const char* label;
    Stage stage;
    std::uint32_t code;
    // Adds content beyond the standard streams (may be empty).
    std::function<void(CfbBuilder&)> extra;
    // Injects the defect after build().
    std::function<void(CfbBuilder&, const Standard&)> inject;
    // For Stage::OpenStream: the root stream that must fail and one that must still read.
    const char16_t* broken = nullptr;
    // Chosen so that it does not depend on the damaged structure: Small when a regular chain is
    // broken, Large when the mini stream, the mini FAT or a mini chain is.
    const char16_t* healthy = nullptr;
};

// Shows a failing row by its label; the std::function fields have nothing readable to print.
void PrintTo(const DefectCase& c, std::ostream* out) { *out << c.label; }

class ReaderDefect : public testing::TestWithParam<DefectCase> {
protected:
    // The order is fixed. extra runs after the standard content so that the standard ids stay the
    // same, and before build() so that what it adds gets sectors. inject runs on the finished
    // layout, because it needs real sector numbers and must leave the file inconsistent.
    std::string makeFile() {
        CfbBuilder b;
        Standard s = addStandardContent(b);
        if (GetParam().extra)
            GetParam().extra(b);
        b.build();
        GetParam().inject(b, s);
        b.save(dir_.file("defect.cfb"));
        return dir_.file("defect.cfb");
    }
    ScratchDir dir_;
};

// Checks the stage as well as the code: a defect found too late, or one that blocks the whole file
// when it concerns one stream, fails here.
TEST_P(ReaderDefect, IsRefusedAtTheRightStageWithTheRightResult) {
    const DefectCase& c = GetParam();
    const std::string path = makeFile();
    std::shared_ptr<CompoundFileReader> file;
    auto openFailure = storageErrorOf([&] { file = CompoundFileReader::open(path); });
    if (c.stage == Stage::Open) {
        // An open that succeeds leaves openFailure empty and fails the comparison.
        EXPECT_EQ(openFailure, c.code);
        return;
    }
    ASSERT_FALSE(openFailure.has_value()) << "refused at open, result " << std::hex << *openFailure;
    // The damaged stream must still be found by name, since its directory entry is intact as far
    // as the tree is concerned.
    auto broken = file->find(CompoundFileReader::rootId, c.broken);
    ASSERT_TRUE(broken.has_value());
    // No read() is made: the chain has to be followed to its end while the stream is being opened.
    EXPECT_EQ(storageErrorOf([&] { file->openStream(*broken); }), c.code);
    auto healthy = file->find(CompoundFileReader::rootId, c.healthy);
    ASSERT_TRUE(healthy.has_value());
    // Read in full from the same reader after the failure, so damage in one stream neither spoils
    // others nor leaves the reader unusable.
    EXPECT_FALSE(storageErrorOf([&] { test::readStream(*file, *healthy); }).has_value());
}

// Takes the reader's own text as the expected value, so the wording is not repeated here. The
// exact texts are checked by ReaderDefectMessage.
TEST_P(ReaderDefect, ReachesTheStorageWrappersAsTheirExceptions) {
    const DefectCase& c = GetParam();
    const std::string path = makeFile();
    // The wrappers pass on what the reader says is damaged and where.
    std::shared_ptr<CompoundFileReader> file;
    // Opens directly first. For the Open stage this yields the text to look for; for the other it
    // yields the reader from which the stream's text is taken.
    const auto openDefect = test::storageErrorTextOf([&] { file = CompoundFileReader::open(path); });
    OLEStorage storage;
    if (c.stage == Stage::Open) {
        ASSERT_TRUE(openDefect.has_value());
        try {
            // A damaged file must surface as a general Exception with an HRESULT.
            // OLEStorageException has its own handler ahead of the general one, so that it is
            // reported and not mistaken for the expected result.
            storage.openStorage(path);
            ADD_FAILURE() << "openStorage accepted the file";
        } catch (const OLEStorageException& e) {
            ADD_FAILURE() << "unexpected " << describeException(e);
        } catch (const Exception& e) {
            // The pointer form of dynamic_cast gives null for a different detail type, and for no
            // detail at all. The ASSERT below then stops the test before the pointer is used.
            const auto* detail = dynamic_cast<const HRESULTErrorDetail*>(e.detail());
            ASSERT_NE(detail, nullptr);
            EXPECT_EQ(static_cast<std::uint32_t>(detail->code()), c.code);
            // The context carries path and defect together, so a message shown to a user says
            // which file is damaged and where.
            EXPECT_EQ(detail->context(), "opening storage [" + path + "]: " + *openDefect);
        }
        return;
    }
    // Reached by the OpenStream rows. A file refused at open would leave this pointer null and the
    // next call would dereference it.
    ASSERT_TRUE(file);
    const auto streamDefect = test::storageErrorTextOf(
        [&] { file->openStream(*file->find(CompoundFileReader::rootId, c.broken)); });
    ASSERT_TRUE(streamDefect.has_value());
    // Outside any try block on purpose: the wrapper has to accept a file whose damage is confined
    // to a stream.
    storage.openStorage(path);
    const std::string brokenName = cfb::toUtf8(c.broken);
    OLEStream stream;
    // The two wrappers report the same damage differently. OLEStream::openForRead returns false
    // and keeps the text in openFailure(), while Stream::open throws an IOException that quotes
    // it.
    EXPECT_FALSE(stream.openForRead(storage, brokenName));
    EXPECT_FALSE(stream.hasReadStream());
    EXPECT_EQ(stream.openFailure(), *streamDefect);
    Stream named(brokenName);
    try {
        named.open(storage);
        ADD_FAILURE() << "Stream::open accepted a damaged stream";
    } catch (const IOException& e) {
        EXPECT_EQ(describeException(e),
                  "I/O exception [Error opening stream [" + brokenName + "]: " + *streamDefect + "]");
    }
    OLEStream healthy;
    // The same storage object must still open an undamaged stream after two failed attempts.
    EXPECT_TRUE(healthy.openForRead(storage, cfb::toUtf8(c.healthy)));
}

// Sectors are numbered from 0 to sectorCount() - 1, so this number lies outside the file. It is
// also far below the special marks at the top of the 32-bit range, so the reader has to refuse it
// by comparing it with the file's size.
std::uint32_t beyond(const CfbBuilder& b) { return b.sectorCount() + 3; }

void setHeader(CfbBuilder& b, const std::function<void(cfb::Header&)>& edit) { b.editHeader(edit); }

// The format fixes these fields, so the rows test exact values and not ranges: shift 10 lies
// between the permitted 9 and 12 and is still refused, as are cutoffs just under, above and far
// below 4096. The byte order mark is written straight into the image at offset 28. The last two
// rows have a valid header in too short a file and therefore get docfileCorrupt.
INSTANTIATE_TEST_SUITE_P(
    HeaderDefects, ReaderDefect,
    testing::Values(
        DefectCase{"SectorShift7", Stage::Open, cfb::result::invalidHeader, nullptr,
                   [](CfbBuilder& b, const Standard&) { setHeader(b, [](cfb::Header& h) { h.sectorShift = 7; }); }},
        DefectCase{"SectorShift13", Stage::Open, cfb::result::invalidHeader, nullptr,
                   [](CfbBuilder& b, const Standard&) { setHeader(b, [](cfb::Header& h) { h.sectorShift = 13; }); }},
        DefectCase{"SectorShift10", Stage::Open, cfb::result::invalidHeader, nullptr,
                   [](CfbBuilder& b, const Standard&) { setHeader(b, [](cfb::Header& h) { h.sectorShift = 10; }); }},
        DefectCase{"MiniSectorShift7", Stage::Open, cfb::result::invalidHeader, nullptr,
                   [](CfbBuilder& b, const Standard&) { setHeader(b, [](cfb::Header& h) { h.miniSectorShift = 7; }); }},
        DefectCase{"MiniCutoff4095", Stage::Open, cfb::result::invalidHeader, nullptr,
                   [](CfbBuilder& b, const Standard&) { setHeader(b, [](cfb::Header& h) { h.miniStreamCutoff = 4095; }); }},
        DefectCase{"MiniCutoff8192", Stage::Open, cfb::result::invalidHeader, nullptr,
                   [](CfbBuilder& b, const Standard&) { setHeader(b, [](cfb::Header& h) { h.miniStreamCutoff = 8192; }); }},
        DefectCase{"MiniCutoffZero", Stage::Open, cfb::result::invalidHeader, nullptr,
                   [](CfbBuilder& b, const Standard&) { setHeader(b, [](cfb::Header& h) { h.miniStreamCutoff = 0; }); }},
        DefectCase{"ByteOrderMark", Stage::Open, cfb::result::invalidHeader, nullptr,
                   [](CfbBuilder& b, const Standard&) { cfb::storeU16(b.image().data() + 28, 0xFEFF); }},
        DefectCase{"Version4ShiftInFileShorterThanOneSector", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard&) {
                       // Shift 12 is a permitted value, so the header passes. With it the header
                       // takes up a whole 4096-byte sector, and 4000 bytes cannot hold that.
                       setHeader(b, [](cfb::Header& h) { h.sectorShift = 12; });
                       b.truncate(4000);
                   }},
        DefectCase{"HeaderOnly", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard&) { b.truncate(cfb::headerSize); }}),
    [](const testing::TestParamInfo<DefectCase>& item) { return std::string(item.param.label); });

// Without the FAT or the directory nothing can be looked up, so each row is refused at open.
INSTANTIATE_TEST_SUITE_P(
    FatAndDirectoryChainDefects, ReaderDefect,
    testing::Values(
        DefectCase{"FatSectorBeyondTheFile", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard&) {
                       // The first DIFAT entry in the header names the first FAT sector. The
                       // number is worked out beforehand because the inner lambda receives the
                       // header and not the builder.
                       std::uint32_t past = beyond(b);
                       setHeader(b, [past](cfb::Header& h) { h.difat[0] = past; });
                   }},
        DefectCase{"NoDirectory", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard&) {
                       // For the mini FAT or the DIFAT an end mark here can simply mean there is
                       // none. A directory is required, as it holds the root entry.
                       setHeader(b, [](cfb::Header& h) { h.firstDirectorySector = cfb::endOfChain; });
                   }},
        DefectCase{"DirectoryStartsBeyondTheFile", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard&) {
                       std::uint32_t past = beyond(b);
                       setHeader(b, [past](cfb::Header& h) { h.firstDirectorySector = past; });
                   }},
        DefectCase{"DirectoryChainLoops", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard&) {
                       // The standard directory has two sectors, so the walk would alternate
                       // between them for ever. A version 3 header states no directory length, so
                       // the loop itself has to be recognised.
                       const auto& d = b.sectorsOf(Region::Directory);
                       b.setFatEntry(d.back(), d.front());
                   }},
        DefectCase{"DirectoryChainLeavesTheFile", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard&) {
                       // Replaces the end mark after the last sector. The sectors before it are
                       // all good, so the check must cover each link, not the first alone.
                       b.setFatEntry(b.sectorsOf(Region::Directory).back(), beyond(b));
                   }},
        DefectCase{"DirectoryChainRunsIntoAFreeEntry", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard&) {
                       // A free mark is not an end mark. Treating it as one would silently drop
                       // the second directory sector with the entries in it.
                       b.setFatEntry(b.sectorsOf(Region::Directory).front(), cfb::freeSector);
                   }}),
    [](const testing::TestParamInfo<DefectCase>& item) { return std::string(item.param.label); });

// Takes a pointer to member, so one helper sets child, left or right. The value is stored as
// given, with no check that such an entry exists, which is what the rows below need.
void setLink(CfbBuilder& b, std::uint32_t id, std::uint32_t cfb::DirectoryEntry::*link, std::uint32_t value) {
    b.editEntry(id, [&](cfb::DirectoryEntry& e) { e.*link = value; });
}

// Children of a storage form a binary tree through left and right, and child leads to the top of
// that tree. The rows break the rules that make it a tree: each link names an existing slot, each
// entry is reached once, and what is reached is a storage or a stream. All are refused at open, so
// later lookups can follow links freely.
INSTANTIATE_TEST_SUITE_P(
    DirectoryTreeDefects, ReaderDefect,
    testing::Values(
        DefectCase{"FirstEntryIsNotTheRoot", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard&) {
                       // Entry 0 must be the root. Changing its type leaves its links good, so the
                       // type is the sole thing wrong.
                       b.editEntry(0, [](cfb::DirectoryEntry& e) { e.type = cfb::EntryType::Storage; });
                   }},
        DefectCase{"RootChildIsTheRoot", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard&) { setLink(b, 0, &cfb::DirectoryEntry::child, 0); }},
        DefectCase{"RightLinkToItself", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) { setLink(b, s.medium, &cfb::DirectoryEntry::right, s.medium); }},
        DefectCase{"LeftLinkBackToTheTreeRoot", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) {
                       // Every entry of the root's tree without a left link gets one back to the top.
                       std::uint32_t top = 0;
                       // editEntry serves as a way to read here: it changes nothing and copies the
                       // child link out.
                       b.editEntry(0, [&](cfb::DirectoryEntry& e) { top = e.child; });
                       // These are the direct children of the root. Inner and InnerLarge belong to
                       // the separate tree of Sub.
                       for (std::uint32_t id : {s.small, s.medium, s.empty, s.large, s.sub}) {
                           // The top is left out because it would link to itself, a different
                           // defect with its own row.
                           if (id == top)
                               continue;
                           b.editEntry(id, [&](cfb::DirectoryEntry& e) {
                               // Existing left links are kept, so the entries stay connected.
                               // Whatever shape the builder gave the tree, it has a leaf other
                               // than the top, so at least one link back is made.
                               if (e.left == cfb::noStream)
                                   e.left = top;
                           });
                       }
                   }},
        DefectCase{"StorageChildIsItsParent", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) { setLink(b, s.sub, &cfb::DirectoryEntry::child, 0); }},
        DefectCase{"StorageChildIsItself", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) { setLink(b, s.sub, &cfb::DirectoryEntry::child, s.sub); }},
        DefectCase{"TwoSiblingsLinkEachOther", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) {
                       // Builds a cycle of two: Sub leads to Inner, Inner's left link to
                       // InnerLarge, and InnerLarge's right link back to Inner. Neither entry
                       // links to itself, so comparing a link with its own entry would not find
                       // it.
                       setLink(b, s.inner, &cfb::DirectoryEntry::left, s.innerLarge);
                       setLink(b, s.innerLarge, &cfb::DirectoryEntry::right, s.inner);
                       // Clears the two links not in the cycle. Whatever the builder had put there
                       // could otherwise be the reason for the refusal.
                       setLink(b, s.inner, &cfb::DirectoryEntry::right, cfb::noStream);
                       setLink(b, s.innerLarge, &cfb::DirectoryEntry::left, cfb::noStream);
                       setLink(b, s.sub, &cfb::DirectoryEntry::child, s.inner);
                   }},
        DefectCase{"LeftLinkOutOfRange", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) {
                       // Eight entries plus ten is 18, while the two directory sectors hold slots
                       // 0 to 7.
                       setLink(b, s.small, &cfb::DirectoryEntry::left, static_cast<std::uint32_t>(b.entryCount() + 10));
                   }},
        DefectCase{"RightLinkFarOutOfRange", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) { setLink(b, s.empty, &cfb::DirectoryEntry::right, 0x7FFFFFFF); }},
        DefectCase{"ChildJustPastTheLastSlot", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) {
                       // Tests the exact limit: the slots are 0 to 7 and the link says 8. This
                       // relies on the standard entries filling their sectors completely; with a
                       // ninth entry, number 8 would be a slot and the row would test something
                       // else.
                       setLink(b, s.sub, &cfb::DirectoryEntry::child, static_cast<std::uint32_t>(b.entryCount()));
                   }},
        DefectCase{"TreeReachesAnUnusedEntry", Stage::Open, cfb::result::docfileCorrupt,
                   [](CfbBuilder& b) { b.addUnusedEntry(); },
                   [](CfbBuilder& b, const Standard& s) {
                       // The unused entry added last sits right after the standard eight.
                       setLink(b, s.inner, &cfb::DirectoryEntry::left, 8);
                       // Makes Inner the single way down from Sub, so the walk surely meets the
                       // unused entry. Slot 8 exists here because extra added it, hence the range
                       // check passes and the type has to give the refusal.
                       setLink(b, s.inner, &cfb::DirectoryEntry::right, cfb::noStream);
                       setLink(b, s.sub, &cfb::DirectoryEntry::child, s.inner);
                   }},
        DefectCase{"TreeReachesASecondRoot", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) {
                       // Inner keeps its place and its data. An entry of type root is permitted in
                       // slot 0 and nowhere else.
                       b.editEntry(s.inner, [](cfb::DirectoryEntry& e) { e.type = cfb::EntryType::Root; });
                   }},
        DefectCase{"TreeReachesAnEntryOfUnknownType", Stage::Open, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) {
                       // In the format 1 is a storage, 2 a stream and 5 the root; 3 lies in the
                       // gap, so checking for values above 5 would not be enough.
                       b.editEntry(s.large, [](cfb::DirectoryEntry& e) { e.type = static_cast<cfb::EntryType>(3); });
                   }}),
    [](const testing::TestParamInfo<DefectCase>& item) { return std::string(item.param.label); });

// In these rows the directory is sound and open() succeeds; the damage shows when the named stream
// is opened. That includes the mini stream and mini FAT, which are shared by all small streams but
// not needed for the large ones, so Large must still read while they are broken.
INSTANTIATE_TEST_SUITE_P(
    StreamChainDefects, ReaderDefect,
    testing::Values(
        DefectCase{"RegularChainLoops", Stage::OpenStream, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) {
                       // The sixth sector leads back to the third, so the walk repeats four
                       // sectors. Counting up to the 20 sectors the size asks for would end
                       // normally with the wrong data; the repeat itself must be noticed.
                       const auto& chain = b.streamSectors(s.large);
                       b.setFatEntry(chain[5], chain[2]);
                   },
                   u"Large", u"Small"},
        DefectCase{"RegularChainLeavesTheFile", Stage::OpenStream, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) { b.setFatEntry(b.streamSectors(s.large)[0], beyond(b)); },
                   u"Large", u"Small"},
        DefectCase{"RegularChainEndsEarly", Stage::OpenStream, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) {
                       // Index 10 is the eleventh sector, so the chain gives 11 of the 20 sectors
                       // that 10000 bytes need. Opening fails although the first 11 are readable.
                       b.setFatEntry(b.streamSectors(s.large)[10], cfb::endOfChain);
                   },
                   u"Large", u"Small"},
        DefectCase{"RegularChainRunsIntoAFreeEntry", Stage::OpenStream, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) {
                       // The fourth sector's link says that nothing follows because the space is
                       // free, while 16 sectors are still wanted.
                       b.setFatEntry(b.streamSectors(s.large)[3], cfb::freeSector);
                   },
                   u"Large", u"Small"},
        DefectCase{"RegularChainRunsIntoAFatSector", Stage::OpenStream, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) {
                       // The link is a valid sector number, so a range check lets it pass. In this
                       // format the FAT marks its own sectors with a special value, and following
                       // the chain one step further meets that mark where a link should be.
                       b.setFatEntry(b.streamSectors(s.large)[3], b.sectorsOf(Region::Fat).front());
                   },
                   u"Large", u"Small"},
        DefectCase{"RegularStartBeyondTheFile", Stage::OpenStream, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) {
                       // The bad number is in the directory entry, so it has to be checked before
                       // it is used as an index into the FAT.
                       std::uint32_t past = beyond(b);
                       b.editEntry(s.large, [past](cfb::DirectoryEntry& e) { e.startSector = past; });
                   },
                   u"Large", u"Small"},
        DefectCase{"SizeFarBeyondTheFile", Stage::OpenStream, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) {
                       // The size asks for 4194304 sectors of 512 bytes. Comparing that with the
                       // file's sector count refuses it without reserving room for two gigabytes.
                       b.editEntry(s.large, [](cfb::DirectoryEntry& e) { e.size = 0x7FFFFFFF; });
                   },
                   u"Large", u"Small"},
        DefectCase{"MaximumSize", Stage::OpenStream, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) {
                       // Rounding up in 32 bits would go wrong here: 0xFFFFFFFF + 511 wraps to
                       // 510, which makes zero sectors and a stream that seems to need none.
                       // Calculated in a wider type it is 8388608 sectors.
                       b.editEntry(s.large, [](cfb::DirectoryEntry& e) { e.size = 0xFFFFFFFF; });
                   },
                   u"Large", u"Small"},
        DefectCase{"MiniChainLoops", Stage::OpenStream, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) {
                       // The fourth of Medium's five mini sectors leads back to the second. The
                       // link is in the mini FAT, so the loop check has to exist for mini chains
                       // as well.
                       const auto& chain = b.streamSectors(s.medium);
                       b.setMiniFatEntry(chain[3], chain[1]);
                   },
                   u"Medium", u"Large"},
        DefectCase{"MiniChainLeavesTheMiniStream", Stage::OpenStream, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) { b.setMiniFatEntry(b.streamSectors(s.medium)[0], 5000); },
                   u"Medium", u"Large"},
        DefectCase{"MiniStartBeyondTheMiniStream", Stage::OpenStream, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) {
                       // For a stream under the cutoff the start is a mini sector number. The
                       // standard content uses eleven mini sectors, 2 + 5 + 4, so 10000 is
                       // outside.
                       b.editEntry(s.small, [](cfb::DirectoryEntry& e) { e.startSector = 10000; });
                   },
                   u"Small", u"Large"},
        DefectCase{"MiniSizeLongerThanItsChain", Stage::OpenStream, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard& s) {
                       // 4000 bytes need 63 mini sectors and the chain has two. The size has to
                       // stay under 4096: from there on the start would be looked up in the
                       // regular FAT and the row would test a different path.
                       b.editEntry(s.small, [](cfb::DirectoryEntry& e) { e.size = 4000; });
                   },
                   u"Small", u"Large"},
        DefectCase{"MiniStreamChainLoops", Stage::OpenStream, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard&) {
                       // The mini stream is itself stored in regular sectors, so its chain is in
                       // the FAT. Small's own mini chain is intact; it fails because the bytes it
                       // points to cannot be located.
                       const auto& chain = b.sectorsOf(Region::MiniStream);
                       b.setFatEntry(chain[0], chain[0]);
                   },
                   u"Small", u"Large"},
        DefectCase{"MiniStreamChainLeavesTheFile", Stage::OpenStream, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard&) { b.setFatEntry(b.sectorsOf(Region::MiniStream)[0], beyond(b)); },
                   u"Medium", u"Large"},
        DefectCase{"MiniStreamSizeFarBeyondTheFile", Stage::OpenStream, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard&) {
                       // The root entry's size field gives the length of the mini stream.
                       // 0x7FFFFFC0 is a multiple of 64, so the length is wrong for being too
                       // large and not for ending inside a mini sector.
                       b.editEntry(0, [](cfb::DirectoryEntry& e) { e.size = 0x7FFFFFC0; });
                   },
                   u"Small", u"Large"},
        DefectCase{"MiniFatChainLoops", Stage::OpenStream, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard&) {
                       // Eleven mini sectors need one mini FAT sector of 128 links, so a loop can
                       // be made by pointing it at itself.
                       const auto& chain = b.sectorsOf(Region::MiniFat);
                       b.setFatEntry(chain[0], chain[0]);
                   },
                   u"Small", u"Large"},
        DefectCase{"MiniFatStartsBeyondTheFile", Stage::OpenStream, cfb::result::docfileCorrupt, nullptr,
                   [](CfbBuilder& b, const Standard&) {
                       // The start of the mini FAT is in the header, yet the file opens: this link
                       // is needed when a small stream is opened.
                       std::uint32_t past = beyond(b);
                       setHeader(b, [past](cfb::Header& h) { h.firstMiniFatSector = past; });
                   },
                   u"Small", u"Large"}),
    [](const testing::TestParamInfo<DefectCase>& item) { return std::string(item.param.label); });

// A stream big enough that the FAT needs more than 109 sectors (one DIFAT sector) or more than
// 109 + 127 sectors (two DIFAT sectors, so that the DIFAT chain is followed).
std::function<void(CfbBuilder&)> bulk(std::size_t difatSectors) {
    // The value returned can be stored in a table row and called later with that row's builder. 1
    // selects the size for one DIFAT sector; anything else selects the size for two.
    return [difatSectors](CfbBuilder& b) {
        // 110 * 128 = 14080 data sectors need at least 110 FAT sectors, one more than the header
        // lists. 238 * 128 = 30464 need at least 238, over the 109 + 127 = 236 that the header and
        // one DIFAT sector can list. The FAT also describes its own and the other sectors, so the
        // real count is a little higher.
        std::size_t sectors = difatSectors == 1 ? 110 * 128 : 238 * 128;
        // About 7 or 15 megabytes of a single byte value; the size matters, not the content.
        b.addStream(CfbBuilder::rootId, u"Bulk", Bytes(sectors * 512, 0x5A));
    };
}

// The header lists the first 109 FAT sectors and the DIFAT sectors the rest, so a broken DIFAT
// leaves part of the file undescribed and is refused at open. Slot 0 of DIFAT sector 0 is the
// first entry after the header's list. The rows about the link between DIFAT sectors need bulk(2),
// as with one there is no second to go to.
INSTANTIATE_TEST_SUITE_P(
    DifatDefects, ReaderDefect,
    testing::Values(
        DefectCase{"FirstDifatBeyondTheFile", Stage::Open, cfb::result::docfileCorrupt, bulk(1),
                   [](CfbBuilder& b, const Standard&) {
                       std::uint32_t past = beyond(b);
                       setHeader(b, [past](cfb::Header& h) { h.firstDifatSector = past; });
                   }},
        DefectCase{"DifatMissing", Stage::Open, cfb::result::docfileCorrupt, bulk(1),
                   [](CfbBuilder& b, const Standard&) {
                       // An end mark is right for a file whose FAT fits the header. Here the 109
                       // listed FAT sectors describe 109 * 128 = 13952 sectors, and the bulk
                       // stream alone has 14080.
                       setHeader(b, [](cfb::Header& h) { h.firstDifatSector = cfb::endOfChain; });
                   }},
        DefectCase{"DifatListsAFatSectorBeyondTheFile", Stage::Open, cfb::result::docfileCorrupt, bulk(1),
                   [](CfbBuilder& b, const Standard&) { b.setDifatSlot(0, 0, beyond(b)); }},
        DefectCase{"DifatChainLoops", Stage::Open, cfb::result::docfileCorrupt, bulk(2),
                   [](CfbBuilder& b, const Standard&) { b.setDifatLink(0, b.sectorsOf(Region::Difat)[0]); }},
        DefectCase{"DifatChainLeavesTheFile", Stage::Open, cfb::result::docfileCorrupt, bulk(2),
                   [](CfbBuilder& b, const Standard&) { b.setDifatLink(0, beyond(b)); }},
        DefectCase{"DifatChainEndsEarly", Stage::Open, cfb::result::docfileCorrupt, bulk(2),
                   [](CfbBuilder& b, const Standard&) { b.setDifatLink(0, cfb::endOfChain); }}),
    [](const testing::TestParamInfo<DefectCase>& item) { return std::string(item.param.label); });

// ---- what a defect's text says, and where ----

enum class Step { Open, OpenStream, Read };

// Like DefectCase, but inject also returns the expected text. It has to, because most texts
// contain sector or entry numbers that are known once the file is laid out.
struct MessageCase {
    const char* label;
    Step step;
    // Adds content beyond the standard streams (may be empty).
    std::function<void(CfbBuilder&)> extra;
    // Injects the defect after build() and returns the text the reader must give for it.
    std::function<std::string(CfbBuilder&, const Standard&)> inject;
    const char16_t* stream = nullptr; // for Step::OpenStream and Step::Read: the root stream
};

// Keeps failure output to the label.
void PrintTo(const MessageCase& c, std::ostream* out) {
    *out << c.label;
}

class ReaderDefectMessage : public testing::TestWithParam<MessageCase> {};

// Compares whole texts, so a message that names the wrong sector or leaves out the place fails
// even when the result code is right.
TEST_P(ReaderDefectMessage, NamesTheDefectAndWhereItIs) {
    const MessageCase& c = GetParam();
    ScratchDir dir;
    CfbBuilder b;
    Standard s = addStandardContent(b);
    if (c.extra)
        c.extra(b);
    b.build();
    // Runs after build() and before save(): it reads the layout, damages the image and works out
    // the text in one go.
    const std::string expected = c.inject(b, s);
    b.save(dir.file("defect.cfb"));
    std::shared_ptr<CompoundFileReader> file;
    const auto opening =
        test::storageErrorTextOf([&] { file = CompoundFileReader::open(dir.file("defect.cfb")); });
    if (c.step == Step::Open) {
        // An open without an error gives an empty optional, which does not equal the text.
        EXPECT_EQ(opening, expected);
        return;
    }
    // If the file is refused too early, the reader's text is printed, which tells which check
    // fired first.
    ASSERT_FALSE(opening.has_value()) << *opening;
    const auto id = file->find(CompoundFileReader::rootId, c.stream);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(test::storageErrorTextOf([&] {
                  auto reader = file->openStream(*id);
                  // An OpenStream row stops after openStream(), so its text cannot have come from
                  // a read. A Read row goes on to read the whole stream.
                  if (c.step == Step::Read)
                      test::readStream(*file, *id);
              }),
              expected);
}

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

// "of the file" for the regular sectors of this file.
std::string pastTheFile(const CfbBuilder& b) {
    // Uses the builder's sector count, so it fits files that were not cut. The number is the
    // count, one more than the last valid sector number.
    return "past the " + number(b.sectorCount()) + " sectors of the file";
}

// The entry whose child or sibling link is target, and which link it is.
std::string linkTo(CfbBuilder& b, std::uint32_t target) {
    // Which entry points to a given one depends on how the builder shaped the tree, so it is
    // searched for and not assumed. The scan stops at the lowest id with a matching link; in a
    // proper tree each entry has one link to it, so call this while the links are undamaged.
    for (std::uint32_t id = 0; id < b.entryCount(); ++id) {
        const cfb::DirectoryEntry& e = b.entry(id);
        const char* role = e.child == target   ? "child"
                           : e.left == target  ? "left sibling"
                           : e.right == target ? "right sibling"
                                               : nullptr;
        if (role)
            return "directory entry " + number(id) + " names " + role + " " + number(target);
    }
    // Not a text the reader is expected to give, so if the set-up leaves the entry unlinked, the
    // comparison fails and says why.
    return "no entry links to " + number(target);
}

// Sector numbers are taken from the builder, never written out. Fixed numbers in the texts are
// header offsets, header values, entry types and sizes that follow from the standard content.
INSTANTIATE_TEST_SUITE_P(
    Messages, ReaderDefectMessage,
    testing::Values(
        MessageCase{"ByteOrderMark", Step::Open, nullptr,
                    [](CfbBuilder& b, const Standard&) {
                        // Offset 28 is 0x1C, as in the text. 0xFEFF is the required 0xFFFE with
                        // its two bytes exchanged.
                        cfb::storeU16(b.image().data() + 28, 0xFEFF);
                        return std::string("header at offset 0x1C: byte order mark 0xFEFF, not 0xFFFE");
                    }},
        MessageCase{"SectorShift", Step::Open, nullptr,
                    [](CfbBuilder& b, const Standard&) {
                        setHeader(b, [](cfb::Header& h) { h.sectorShift = 7; });
                        return std::string("header at offset 0x1E: sector shift 7, not 9 or 12");
                    }},
        MessageCase{"MiniSectorShift", Step::Open, nullptr,
                    [](CfbBuilder& b, const Standard&) {
                        setHeader(b, [](cfb::Header& h) { h.miniSectorShift = 7; });
                        return std::string("header at offset 0x20: mini sector shift 7, not 6");
                    }},
        MessageCase{"MiniCutoff", Step::Open, nullptr,
                    [](CfbBuilder& b, const Standard&) {
                        setHeader(b, [](cfb::Header& h) { h.miniStreamCutoff = 4095; });
                        return std::string("header at offset 0x38: mini stream cutoff 4095, not 4096");
                    }},
        MessageCase{"FileEndsInsideTheHeaderSector", Step::Open, nullptr,
                    [](CfbBuilder& b, const Standard&) {
                        // Changing the shift makes the reader expect 1 << 12 = 4096 bytes of
                        // header sector; the cut at 4000, or 0xFA0, falls inside it.
                        setHeader(b, [](cfb::Header& h) { h.sectorShift = 12; });
                        b.truncate(4000);
                        return std::string(
                            "the file ends at offset 0xFA0, inside the 4096-byte header sector");
                    }},
        MessageCase{"FatSectorBeyondTheFile", Step::Open, nullptr,
                    [](CfbBuilder& b, const Standard&) {
                        // The text names the position of the entry in the DIFAT and the number it
                        // holds, so both the place and the bad value can be found.
                        const std::uint32_t past = beyond(b);
                        setHeader(b, [past](cfb::Header& h) { h.difat[0] = past; });
                        return "DIFAT entry 0 names sector " + number(past) + ", " + pastTheFile(b);
                    }},
        MessageCase{"DifatMissing", Step::Open, bulk(1),
                    [](CfbBuilder& b, const Standard&) {
                        setHeader(b, [](cfb::Header& h) { h.firstDifatSector = cfb::endOfChain; });
                        return std::string(
                            "DIFAT chain ends before every FAT sector is listed: the header's first "
                            "link is the end-of-chain mark");
                    }},
        MessageCase{"DifatChainLoops", Step::Open, bulk(2),
                    [](CfbBuilder& b, const Standard&) {
                        const std::uint32_t first = b.sectorsOf(Region::Difat)[0];
                        // The first DIFAT sector links to itself, so the sector holding the bad
                        // link and the one reached twice are the same.
                        b.setDifatLink(0, first);
                        return "DIFAT chain loops at sector " + number(first);
                    }},
        MessageCase{"DirectoryChainLoops", Step::Open, nullptr,
                    [](CfbBuilder& b, const Standard&) {
                        const auto& d = b.sectorsOf(Region::Directory);
                        // The text names the sector that is reached for the second time, here the
                        // front one, and not the last sector, whose link is wrong.
                        b.setFatEntry(d.back(), d.front());
                        return "sector chain loops at sector " + number(d.front()) + " of the directory";
                    }},
        MessageCase{"DirectoryChainLeavesTheFile", Step::Open, nullptr,
                    [](CfbBuilder& b, const Standard&) {
                        const std::uint32_t last = b.sectorsOf(Region::Directory).back();
                        // When a chain leaves the file the text names the last good sector,
                        // because the wrong link is stored for that one, and then gives the link.
                        b.setFatEntry(last, beyond(b));
                        return "sector chain leaves the file at sector " + number(last) +
                               " of the directory: the next link is sector " + number(beyond(b)) + ", " +
                               pastTheFile(b);
                    }},
        MessageCase{"NoDirectory", Step::Open, nullptr,
                    [](CfbBuilder& b, const Standard&) {
                        setHeader(b, [](cfb::Header& h) { h.firstDirectorySector = cfb::endOfChain; });
                        return std::string(
                            "the file has no directory: the header's first directory link is the "
                            "end-of-chain mark");
                    }},
        MessageCase{"FirstEntryIsNotTheRoot", Step::Open, nullptr,
                    [](CfbBuilder& b, const Standard&) {
                        // Types are reported as their stored numbers: Storage is 1, the root 5.
                        b.editEntry(0, [](cfb::DirectoryEntry& e) { e.type = cfb::EntryType::Storage; });
                        return std::string(
                            "the first directory entry is not the root: entry 0 has type 1, not 5");
                    }},
        MessageCase{"ChildPastTheEntries", Step::Open, nullptr,
                    [](CfbBuilder& b, const Standard& s) {
                        // Counts slots, not entries, since the limit the reader names is the
                        // number of slots in the directory sectors. With eight of them the link is
                        // 900 and the text ends in "past the 8 entries".
                        const auto slots = static_cast<std::uint32_t>(b.directorySlotCount());
                        setLink(b, s.sub, &cfb::DirectoryEntry::child, slots + 892);
                        return "directory entry " + number(s.sub) + " names child " + number(slots + 892) +
                               ", past the " + number(slots) + " entries";
                    }},
        MessageCase{"RightLinkToItself", Step::Open, nullptr,
                    [](CfbBuilder& b, const Standard& s) {
                        // There is no separate wording for a self-link: Medium is already in the
                        // tree when its own right link is followed, so it is reported like any
                        // other repeat.
                        setLink(b, s.medium, &cfb::DirectoryEntry::right, s.medium);
                        return "directory entry " + number(s.medium) + " names right sibling " +
                               number(s.medium) + ", an entry already in the tree";
                    }},
        MessageCase{"SecondRoot", Step::Open, nullptr,
                    [](CfbBuilder& b, const Standard& s) {
                        b.editEntry(s.inner, [](cfb::DirectoryEntry& e) { e.type = cfb::EntryType::Root; });
                        // Called after the type was changed; that is harmless because linkTo looks
                        // at links alone. The text blames the entry that holds the link and then
                        // says what was found at the other end.
                        return linkTo(b, s.inner) + ", a second root entry";
                    }},
        MessageCase{"UnknownType", Step::Open, nullptr,
                    [](CfbBuilder& b, const Standard& s) {
                        // 69 is printed back in decimal, which shows that the text contains the
                        // stored byte and not a category.
                        b.editEntry(s.large,
                                    [](cfb::DirectoryEntry& e) { e.type = static_cast<cfb::EntryType>(69); });
                        return linkTo(b, s.large) + ", an entry of unknown type 69";
                    }},
        MessageCase{"RegularChainLoops", Step::OpenStream, nullptr,
                    [](CfbBuilder& b, const Standard& s) {
                        const auto chain = b.streamSectors(s.large);
                        b.setFatEntry(chain[5], chain[2]);
                        // Third sector of the chain, the one the sixth leads back to.
                        return "sector chain loops at sector " + number(chain[2]) + " of stream Large";
                    },
                    u"Large"},
        MessageCase{"RegularChainEndsEarly", Step::OpenStream, nullptr,
                    [](CfbBuilder& b, const Standard& s) {
                        const auto chain = b.streamSectors(s.large);
                        // The index counts from 0, so ending at chain[10] leaves 11 sectors. The
                        // text gives the sector whose link ended the chain and how many of the 20
                        // were found.
                        b.setFatEntry(chain[10], cfb::endOfChain);
                        return "sector chain ends at sector " + number(chain[10]) +
                               " of stream Large, after 11 of its 20 sectors";
                    },
                    u"Large"},
        MessageCase{"RegularChainRunsIntoAFreeEntry", Step::OpenStream, nullptr,
                    [](CfbBuilder& b, const Standard& s) {
                        const auto chain = b.streamSectors(s.large);
                        // A special mark is named in words. Printing it as a sector number would
                        // give a huge value that helps nobody.
                        b.setFatEntry(chain[3], cfb::freeSector);
                        return "sector chain leaves the file at sector " + number(chain[3]) +
                               " of stream Large: the next link is the free-sector mark";
                    },
                    u"Large"},
        MessageCase{"RegularStartBeyondTheFile", Step::OpenStream, nullptr,
                    [](CfbBuilder& b, const Standard& s) {
                        const std::uint32_t past = beyond(b);
                        // The first link comes from the directory entry, so there is no sector to
                        // name before it. The text says "at the start" and "first link" instead.
                        b.editEntry(s.large, [past](cfb::DirectoryEntry& e) { e.startSector = past; });
                        return "sector chain leaves the file at the start of stream Large: the first link is "
                               "sector " +
                               number(past) + ", " + pastTheFile(b);
                    },
                    u"Large"},
        MessageCase{
            "SizeFarBeyondTheFile", Step::OpenStream, nullptr,
            [](CfbBuilder& b, const Standard& s) {
                // 2147483647 bytes rounded up to 512-byte sectors are 4194304. The check comes
                // before the chain is followed, otherwise the text would speak of a chain that
                // ends early.
                b.editEntry(s.large, [](cfb::DirectoryEntry& e) { e.size = 0x7FFFFFFF; });
                return "stream Large is longer than the file can hold: 4194304 sectors, the file has " +
                       number(b.sectorCount());
            },
            u"Large"},
        MessageCase{"MiniChainLeavesTheMiniStream", Step::OpenStream, nullptr,
                    [](CfbBuilder& b, const Standard& s) {
                        const std::uint32_t first = b.streamSectors(s.medium)[0];
                        // 5000 is well past both limits computed below, so the link is refused
                        // whichever is the smaller.
                        b.setMiniFatEntry(first, 5000);
                        // The mini stream's sectors hold 8 mini sectors each; the mini FAT describes 128 per
                        // sector.
                        const std::size_t held = std::min(b.sectorsOf(Region::MiniStream).size() * 8,
                                                          b.sectorsOf(Region::MiniFat).size() * 128);
                        // The standard content fills 11 mini sectors, which take two regular
                        // sectors with room for 16, while one mini FAT sector describes 128. The
                        // smaller value, 16, is the limit in the text.
                        return "mini sector chain leaves the mini stream at mini sector " + number(first) +
                               " of stream Medium: the next link is mini sector 5000, past the " +
                               number(held) + " mini sectors of the mini stream";
                    },
                    u"Medium"},
        MessageCase{"MiniChainLoops", Step::OpenStream, nullptr,
                    [](CfbBuilder& b, const Standard& s) {
                        const auto chain = b.streamSectors(s.medium);
                        // The same wording as for regular chains, but with mini sector numbers,
                        // which count within the mini stream and not within the file.
                        b.setMiniFatEntry(chain[3], chain[1]);
                        return "mini sector chain loops at mini sector " + number(chain[1]) +
                               " of stream Medium";
                    },
                    u"Medium"},
        MessageCase{"MiniStreamChainLoops", Step::OpenStream, nullptr,
                    [](CfbBuilder& b, const Standard&) {
                        // Small is the stream being opened, yet the text names the mini stream,
                        // because that is the chain with the damage.
                        const std::uint32_t first = b.sectorsOf(Region::MiniStream)[0];
                        b.setFatEntry(first, first);
                        return "sector chain loops at sector " + number(first) + " of the mini stream";
                    },
                    u"Small"},
        MessageCase{"MiniFatChainLoops", Step::OpenStream, nullptr,
                    [](CfbBuilder& b, const Standard&) {
                        // As with the mini stream, the text names the shared structure and not the
                        // stream that needed it.
                        const std::uint32_t first = b.sectorsOf(Region::MiniFat)[0];
                        b.setFatEntry(first, first);
                        return "sector chain loops at sector " + number(first) + " of the mini FAT";
                    },
                    u"Small"},
        MessageCase{"StreamDataCut", Step::Read,
                    [](CfbBuilder& b) {
                        // Set in extra because the order has to be known before build(). Streams
                        // go last so that the cut further down reaches Large and nothing else.
                        b.setRegionOrder({Region::Fat, Region::Difat, Region::MiniFat, Region::MiniStream,
                                          Region::Directory, Region::Streams});
                    },
                    [](CfbBuilder& b, const Standard& s) {
                        // Large is the last stream in the file: cut 5 bytes into its last sector.
                        const std::uint32_t last = b.streamSectors(s.large).back();
                        // Checks that the cut will hit Large. EXPECT is used because ASSERT
                        // returns without a value, which a lambda that returns a string cannot do.
                        EXPECT_EQ(last + 1, b.sectorCount());
                        b.truncate(b.sectorOffset(last) + 5);
                        // The offset counts from the start of the stream, not of the file: 19
                        // whole sectors and 5 bytes are 512 * 19 + 5 = 9733, or 0x2605, the first
                        // byte that is missing.
                        return "stream data lies beyond the end of the file at offset " +
                               hexOffset(512 * (b.streamSectors(s.large).size() - 1) + 5) + " in Large";
                    },
                    u"Large"}),
    [](const testing::TestParamInfo<MessageCase>& item) { return std::string(item.param.label); });

TEST(ReaderDifat, BulkFilesUsedByTheDifatDefectsAreValidWithoutTheDefect) {
    // Shows that each DIFAT defect above is what makes its file unreadable.
    ScratchDir dir;
    // One pass for each size the DIFAT rows use; the second file overwrites the first.
    for (std::size_t difatSectors : {std::size_t{1}, std::size_t{2}}) {
        CfbBuilder b;
        addStandardContent(b);
        // bulk() returns the function, and the second pair of parentheses runs it on this builder.
        bulk(difatSectors)(b);
        b.build();
        // Confirms the sizes chosen in bulk() give the number of DIFAT sectors the rows count on.
        ASSERT_EQ(b.sectorsOf(Region::Difat).size(), difatSectors);
        b.save(dir.file("bulk.cfb"));
        EXPECT_EQ(firstFailureReadingEverything(dir.file("bulk.cfb")), std::nullopt) << difatSectors;
    }
}

// ---- truncated files: whatever is cut, reading the whole file ends in a StorageError ----

struct TruncationCase {
    // Test name within the suite, so it must be unique.
    const char* label;
    // Puts the region under test at the end of the file. A cut removes everything behind it, so
    // with another order the failure could come from a different region.
    std::vector<Region> order;
    // Where to cut, from the built file's layout.
    std::function<std::uint64_t(const CfbBuilder&, const Standard&)> cutAt;
};

// Prints the label in place of the region list and function.
void PrintTo(const TruncationCase& c, std::ostream* out) { *out << c.label; }

class ReaderTruncated : public testing::TestWithParam<TruncationCase> {};

// Checks the outcome, not the stage: depending on the cut, the failure may come at open, when a
// stream is opened or when it is read. What matters is that it comes as a StorageError and not as
// wrong data or another exception.
TEST_P(ReaderTruncated, ReadingEverythingFailsWithAStorageError) {
    ScratchDir dir;
    CfbBuilder b;
    Standard s = addStandardContent(b);
    // 80000 bytes take 157 sectors; with the 30 of Large and InnerLarge that is more than the 128
    // a single FAT sector describes, so the cuts at the second FAT sector have something to hit.
    b.addStream(CfbBuilder::rootId, u"Bulk", patternBytes(80000, 11)); // two FAT sectors
    // The extra streams enlarge the directory, and at 70 bytes each they take two mini sectors,
    // which also lengthens the mini stream.
    for (int i = 0; i < 6; ++i)                                        // three directory sectors
        b.addStream(s.sub, u"Extra" + cfb::toUtf16(std::to_string(i)), patternBytes(70, static_cast<std::uint32_t>(i)));
    b.setRegionOrder(GetParam().order);
    b.build();
    b.save(dir.file("whole.cfb"));
    // Rules out that the file was unreadable from the start, in which case the failure after the
    // cut would prove nothing.
    ASSERT_EQ(firstFailureReadingEverything(dir.file("whole.cfb")), std::nullopt) << "the uncut file reads";
    // Cuts the same built image that was just saved, so the two files differ in length alone.
    b.truncate(GetParam().cutAt(b, s));
    b.save(dir.file("cut.cfb"));
    auto failure = firstFailureReadingEverything(dir.file("cut.cfb"));
    ASSERT_TRUE(failure.has_value());
    // Either code is accepted, because the cut may be found as an inconsistency in the structure
    // or as a read that does not get its bytes.
    EXPECT_TRUE(*failure == cfb::result::docfileCorrupt || *failure == cfb::result::readFault)
        << std::hex << *failure;
}

// Leaves all streams and the directory in place and cuts what describes them.
const std::vector<Region> fatLast = {Region::Streams, Region::MiniStream, Region::MiniFat,
                                     Region::Directory, Region::Difat, Region::Fat};
// FAT and stream data stay complete; what gets lost are directory entries.
const std::vector<Region> directoryLast = {Region::Fat, Region::Difat, Region::Streams,
                                           Region::MiniStream, Region::MiniFat, Region::Directory};
// All bookkeeping is kept and stream data is lost, so the chains are complete while their bytes
// are not there.
const std::vector<Region> streamsLast = {Region::Fat, Region::Difat, Region::MiniFat,
                                         Region::MiniStream, Region::Directory, Region::Streams};
// Here the bytes of the small streams go missing while their chains, both regular and mini,
// remain.
const std::vector<Region> miniStreamLast = {Region::Fat, Region::Difat, Region::MiniFat,
                                            Region::Directory, Region::Streams, Region::MiniStream};

// Turns a position within a region into a file offset. at() throws when the region has too few
// sectors, so a change in the content shows as a failed test and not as a cut at a random place.
std::uint64_t inside(const CfbBuilder& b, Region region, std::size_t index, std::uint64_t within) {
    return b.sectorOffset(b.sectorsOf(region).at(index)) + within;
}

// Boundary cuts remove whole sectors, the others leave part of one. 768 is the header plus half a
// sector. Inside a FAT sector, 8 bytes keep two links of four bytes and 100 bytes keep 25. In the
// directory, 200 bytes keep one entry of 128 bytes and part of the next, 300 keep two and part of
// a third. In the mini stream, 130 bytes keep two mini sectors and two bytes.
INSTANTIATE_TEST_SUITE_P(
    Cuts, ReaderTruncated,
    testing::Values(
        TruncationCase{"HeaderOnly", fatLast, [](const CfbBuilder&, const Standard&) { return cfb::headerSize; }},
        TruncationCase{"HeaderAndHalfASector", fatLast, [](const CfbBuilder&, const Standard&) { return 768u; }},
        TruncationCase{"AtTheSecondFatSector", fatLast,
                       [](const CfbBuilder& b, const Standard&) { return inside(b, Region::Fat, 1, 0); }},
        TruncationCase{"InsideTheFirstFatSector", fatLast,
                       [](const CfbBuilder& b, const Standard&) { return inside(b, Region::Fat, 0, 100); }},
        TruncationCase{"InsideTheSecondFatSector", fatLast,
                       [](const CfbBuilder& b, const Standard&) { return inside(b, Region::Fat, 1, 8); }},
        TruncationCase{"AtTheSecondDirectorySector", directoryLast,
                       [](const CfbBuilder& b, const Standard&) { return inside(b, Region::Directory, 1, 0); }},
        TruncationCase{"InsideTheSecondDirectorySector", directoryLast,
                       [](const CfbBuilder& b, const Standard&) { return inside(b, Region::Directory, 1, 200); }},
        TruncationCase{"InsideTheFirstDirectorySector", directoryLast,
                       [](const CfbBuilder& b, const Standard&) { return inside(b, Region::Directory, 0, 300); }},
        TruncationCase{"InsideStreamDataAtASectorBoundary", streamsLast,
                       [](const CfbBuilder& b, const Standard& s) {
                           // Large keeps its first ten sectors whole and loses the rest, so no
                           // partial sector gives the damage away.
                           return b.sectorOffset(b.streamSectors(s.large).at(10));
                       }},
        TruncationCase{"InsideStreamDataMidSector", streamsLast,
                       [](const CfbBuilder& b, const Standard& s) {
                           // The sector is there but holds 5 bytes, fewer than Large needs from
                           // it. Checking that each sector of a chain begins inside the file would
                           // miss this.
                           return b.sectorOffset(b.streamSectors(s.large).back()) + 5;
                       }},
        TruncationCase{"InsideTheMiniStream", miniStreamLast,
                       [](const CfbBuilder& b, const Standard&) { return inside(b, Region::MiniStream, 0, 130); }}),
    [](const testing::TestParamInfo<TruncationCase>& item) { return std::string(item.param.label); });

// Nothing is added after the standard content, so Large ends the file and the cut takes bytes from
// it alone.
TEST(ReaderTruncated, ReadingCutStreamDataThroughOLEStreamThrowsIOException) {
    ScratchDir dir;
    CfbBuilder b;
    Standard s = addStandardContent(b);
    b.setRegionOrder(streamsLast);
    b.build();
    b.truncate(b.sectorOffset(b.streamSectors(s.large).back()) + 5);
    b.save(dir.file("cut.cfb"));
    OLEStorage storage;
    storage.openStorage(dir.file("cut.cfb"));
    OLEStream stream;
    // Opening works because the chain is complete and each of its sectors starts inside the file.
    // The loss is noticed when the bytes are asked for.
    ASSERT_TRUE(stream.openForRead(storage, "Large"));
    Bytes buffer(10000);
    try {
        // Asks for the full size. A short count would look like a normal end of stream, so the
        // wrapper has to throw.
        stream.read(buffer.data(), buffer.size());
        ADD_FAILURE() << "read past the end of the file succeeded";
    } catch (const IOException& e) {
        // A damaged file, not a failing disk, with the first byte the file does not hold.
        const std::uint64_t missing = 512 * (b.streamSectors(s.large).size() - 1) + 5;
        char expected[96];
        // The offset is 9733, printed as 0x2605. %llX needs the cast to unsigned long long, since
        // std::uint64_t may be a different type on some platforms.
        std::snprintf(expected, sizeof expected,
                      "I/O exception [HRESULT(80030109) - reading stream at offset 0x%llX in Large]",
                      static_cast<unsigned long long>(missing));
        EXPECT_EQ(describeException(e), expected);
    }
    // The part that is in the file still reads.
    stream.seek(0, SeekOrigin::Begin);
    // The stream stays usable after the exception once it is repositioned. 9000 bytes lie wholly
    // before the cut at 9733, so they come back complete.
    EXPECT_EQ(stream.read(buffer.data(), 9000), 9000u);
}

// Complements the one large read above: many small reads must deliver all that exists, and the
// failing one must leave the position at the first missing byte.
TEST(ReaderTruncated, SmallReadsGiveEveryByteBeforeTheCutAndStopAtTheFirstMissingOne) {
    ScratchDir dir;
    CfbBuilder b;
    Standard s = addStandardContent(b);
    b.setRegionOrder(streamsLast);
    b.build();
    b.truncate(b.sectorOffset(b.streamSectors(s.large).back()) + 5);
    b.save(dir.file("cut.cfb"));
    auto file = CompoundFileReader::open(dir.file("cut.cfb"));
    auto reader = file->openStream(s.large);
    const Bytes expected = patternBytes(10000, 3);
    // 19 full sectors and 5 bytes: 9733, the position at which the reader has to stop.
    const std::uint64_t missing = 512 * (b.streamSectors(s.large).size() - 1) + 5;
    Bytes read;
    std::uint8_t buffer[8];
    for (;;) {
        const std::uint64_t position = reader->tell();
        // True for the first time at 9728, after 1216 reads of 8 bytes, since 9728 + 8 = 9736
        // exceeds 9733. Until then each read must come back full.
        if (position + sizeof buffer > missing) {
            EXPECT_EQ(storageErrorOf([&] { reader->read(buffer, sizeof buffer); }), cfb::result::docfileCorrupt);
            // The failing read moves on from 9728 to 9733, past the five bytes that are there, so
            // tell() says where the data ends. Those five are not added to read.
            EXPECT_EQ(reader->tell(), missing);
            break;
        }
        // A short count is fatal, because appending the whole buffer would then mix in old bytes
        // and shift everything after them.
        ASSERT_EQ(reader->read(buffer, sizeof buffer), sizeof buffer);
        read.insert(read.end(), buffer, buffer + sizeof buffer);
    }
    // Compares what was collected before the failure, 9728 bytes, with the start of Large.
    EXPECT_TRUE(sameBytes(read, Bytes(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(read.size()))));
    // Shows that the loop did not end early: fewer than 8 bytes may separate what was collected
    // from the cut, and 9728 + 8 is at least 9733.
    EXPECT_GE(read.size() + sizeof buffer, missing);
}

} // namespace
} // namespace trelvane
