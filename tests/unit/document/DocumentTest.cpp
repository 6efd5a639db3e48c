/*
 * Checks how the engine loads and rewrites the "PowerPoint Document" stream of a binary
 * presentation: the chain of user edits, the persist directory that maps ids to record offsets,
 * and the records those ids name. PresentationBuilder makes the inputs, and many tests then patch
 * single bytes at offsets taken from the builder's layout. The result goes through compress(),
 * PowerPointPresentation or runCompressionJob, and the output is read back with the test helpers.
 * The patches rely on one record shape: an 8-byte header with the type at byte 2 and the body
 * length at byte 4, followed by the body. PersistDirectory is also tested by itself, without a
 * file.
 */
#include "engine/Document.h"

#include "engine/PersistDirectory.h"
#include "engine/PowerPointPresentation.h"
#include "engine/api/CompressionJob.h"
#include "streams/Exception.h"
#include "streams/MemoryOutputStream.h"
#include "tests/support/NamedCases.h"
#include "tests/unit/document/PresentationTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <numeric>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace trelvane {
namespace {

using test::Bytes;
using test::CompoundContent;
using test::DocumentImage;
using test::Edit;
using test::PresentationBuilder;
using test::Slide;
namespace ppt = test::ppt;

// Record types for filler objects: the first serves as a leaf with a free choice of body bytes,
// the second wraps such leaves through ppt::container.
constexpr std::uint16_t cStringType = 0x0FBA;
constexpr std::uint16_t anyContainerType = 0x0FF0;

// A slide with n picture shapes; slides with different n have different records.
Slide slideWithShapes(int n) {
    Slide slide;
    // Shapes differ only in the second field, which grows by 100 per shape. It is a signed 16-bit
    // value, so the largest index that fits is 327 (32700); n must not exceed 328.
    for (int i = 0; i < n; ++i)
        slide.shapes.push_back({1, static_cast<std::int16_t>(100 * i), 0, 500, 500, {}});
    return slide;
}

using test::caseName;
using test::PrintTo; // cases print as their names

// The map iterates in ascending key order, so the result is sorted and can be compared directly
// with ids() or join().
std::vector<std::uint32_t> keys(const std::map<std::uint32_t, std::uint32_t>& map) {
    std::vector<std::uint32_t> result;
    for (const auto& [key, value] : map)
        result.push_back(key);
    return result;
}

// Both ends are included: ids(8, 9) gives {8, 9}. The size is computed unsigned, so a last that
// lies two or more below first would wrap to a huge vector.
std::vector<std::uint32_t> ids(std::uint32_t first, std::uint32_t last) {
    std::vector<std::uint32_t> result(last - first + 1);
    std::iota(result.begin(), result.end(), first);
    return result;
}

// Shared fixture for the tests that need files. GoogleTest builds a new fixture object for each
// test, so dir_ and the paths from it belong to one test at a time.
class DocumentFileTest : public testing::Test {
protected:
    std::string in() const { return dir_.file("in.ppt"); }
    // The damage tests check that nothing exists at this path after a failed job, so no helper may
    // create it beforehand.
    std::string out() const { return dir_.file("out.ppt"); }

    // The output's document stream, its current user edit and that edit's directory.
    struct Output {
        CompoundContent content;
        Bytes document;
        test::UserEditView edit;
        std::map<std::uint32_t, std::uint32_t> directory;
    };
    // Each step needs the one before: Current User gives the offset of the current edit, and that
    // edit gives the offset of its directory. Only this one directory is read, so an id that the
    // engine left to an older edit would be missing from the result.
    Output compress(const CompoundContent& input) {
        Output result;
        result.content = test::compressWithEngine(input, dir_);
        result.document = result.content.at("PowerPoint Document");
        result.edit =
            test::readUserEdit(result.document, test::currentEditOffset(result.content.at("Current User")));
        result.directory = test::readPersistDirectory(result.document, result.edit.offsetPersistDirectory);
        return result;
    }
    Output compress(const PresentationBuilder& builder) { return compress(builder.content()); }

    test::ScratchDir dir_;
};

// ---- several user edits ----

using DocumentIncrementalSaveTest = DocumentFileTest;

// Versions of the same slide get different shape counts (1, 2, 3 for slide 2), so their records
// differ in bytes and a stale version can't pass for the latest one. Slide 2 changes in both later
// edits, slide 3 only in the last.
TEST_F(DocumentIncrementalSaveTest, SeveralEditsComeOutAsOneEditWithTheLatestObjects) {
    PresentationBuilder builder;
    builder.slides = {slideWithShapes(1), slideWithShapes(1)};
    const Bytes slide2Second = PresentationBuilder::slideRecord(slideWithShapes(2));
    const Bytes slide2Third = PresentationBuilder::slideRecord(slideWithShapes(3));
    const Bytes slide3Second = PresentationBuilder::slideRecord(slideWithShapes(4));
    builder.laterEdits = {Edit{{{1, builder.documentRecord()}, {2, slide2Second}}},
                          Edit{{{1, builder.documentRecord()}, {2, slide2Third}, {3, slide3Second}}}};
    // Guards the premise: with fewer than three edits in the input, the checks below would hold
    // without anything having been merged.
    ASSERT_EQ(builder.documentStream().layout.edits.size(), 3u);

    Output output = compress(builder);

    std::vector<test::RecordView> top = test::topLevelRecords(output.document);
    std::size_t userEdits = 0;
    for (const auto& record : top)
        userEdits += record.type == recordType::userEditAtom ? 1 : 0;
    EXPECT_EQ(userEdits, 1u);
    // Zero means there is no previous edit, so the chain ends here and the single directory has to
    // name every object.
    EXPECT_EQ(output.edit.offsetLastEdit, 0u);
    EXPECT_EQ(output.edit.docPersistIdRef, 1u);
    ASSERT_EQ(keys(output.directory), ids(1, 3));
    EXPECT_EQ(test::recordAt(output.document, output.directory[1]), builder.documentRecord());
    EXPECT_EQ(test::recordAt(output.document, output.directory[2]), slide2Third);
    EXPECT_EQ(test::recordAt(output.document, output.directory[3]), slide3Second);
    // Three persist objects, the directory and the edit: no older version is left.
    EXPECT_EQ(top.size(), 5u);
}

// The latest edit lists id 2 alone, so the document object, id 1, can be found only by going back
// to the older edit. Stopping at the newest directory would leave the file without a document.
TEST_F(DocumentIncrementalSaveTest, ALatestEditThatReplacesOnlyASlideIsStillAPresentation) {
    PresentationBuilder builder;
    builder.slides = {slideWithShapes(1)};
    const Bytes slideSecond = PresentationBuilder::slideRecord(slideWithShapes(2));
    builder.laterEdits = {Edit{{{2, slideSecond}}}};
    builder.save(in());

    PowerPointPresentation presentation(in(), out());
    EXPECT_TRUE(presentation.isPowerPoint());
    EXPECT_FALSE(presentation.isEncrypted());
    // The expectation above doesn't stop the test, so this keeps a file wrongly taken for
    // encrypted from being saved.
    if (!presentation.isEncrypted()) {
        presentation.save();
        // The output is read while the presentation is still open, so save() itself must have
        // finished writing the file. The other members start empty and are filled in the same
        // order as in compress().
        Output output{CompoundContent::read(out()), {}, {}, {}};
        output.document = output.content.at("PowerPoint Document");
        output.edit =
            test::readUserEdit(output.document, test::currentEditOffset(output.content.at("Current User")));
        output.directory = test::readPersistDirectory(output.document, output.edit.offsetPersistDirectory);
        EXPECT_EQ(test::recordAt(output.document, output.directory[2]), slideSecond);
    }
}

// ---- the persist directory ----

struct RunCase {
    const char* name;
    std::vector<std::uint32_t> ids;
    // Expected number of runs, where a run is a stretch of consecutive ids stored under one
    // header.
    std::uint32_t runs;
};

class PersistDirectoryRunTest : public testing::TestWithParam<RunCase> {};

// Ids are added in the order the case lists them, and the count must not depend on it: 9, 1, 8, 2,
// 5, 3, 4 sorts to 1-5 and 8-9, which is two runs. The offset plays no part, so it is 0
// throughout.
TEST_P(PersistDirectoryRunTest, CountsMaximalRunsOfConsecutiveIds) {
    PersistDirectory directory;
    for (std::uint32_t id : GetParam().ids)
        directory.add(id, 0);
    EXPECT_EQ(directory.runCount(), GetParam().runs);
}

// Takes the first list by value and appends to that copy, so the caller's vector stays as it was.
std::vector<std::uint32_t> join(std::vector<std::uint32_t> a, const std::vector<std::uint32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The run limit comes from the header, which keeps the first id in the low 20 bits and leaves 12
// bits for the count. Ids 1 to 4096 have no gap but still need two runs, 4095 ids and then 1.
INSTANTIATE_TEST_SUITE_P(Ids, PersistDirectoryRunTest,
                         testing::Values(RunCase{"One", {1}, 1}, RunCase{"Consecutive", ids(1, 5), 1},
                                         RunCase{"Gap", join(ids(1, 5), ids(8, 9)), 2},
                                         RunCase{"AddedOutOfOrder", {9, 1, 8, 2, 5, 3, 4}, 2},
                                         RunCase{"EveryOther", {1, 3, 5}, 3},
                                         // a run holds at most 4095 ids
                                         RunCase{"LongerThanOneRun", ids(1, 4096), 2}),
                         caseName<RunCase>);

// The offsets passed to add() are 1000 and up, yet none of them may show in the output: write()
// has to compute new ones from the lengths. The ids go in unsorted, so the sorting is tested too.
TEST(PersistDirectoryWriteTest, WritesOneRunPerGapWithBackToBackOffsets) {
    PersistDirectory directory;
    for (std::uint32_t id : {8u, 1u, 2u, 3u, 9u, 4u, 5u}) {
        directory.add(id, 1000 + id);
        // Every id gets its own length, so an offset computed from the wrong entry, or in the
        // order of adding, comes out different. No recordIndex is set, and each id still takes
        // room of its own.
        directory.find(id)->length = 10 * id;
    }
    MemoryOutputStream out;
    directory.write(out);

    // The body is two run headers and seven offsets of 4 bytes each, 36 in all. The first header
    // holds first id 1 and count 5.
    Bytes expected = ppt::join({ppt::u16(0), ppt::u16(recordType::persistDirectoryAtom),
                                ppt::u32(4 * 2 + 4 * 7), ppt::u32(1 | (5u << 20))});
    // Each record takes its 8-byte header plus its length, so ids 1 to 5 start at 0, 18, 46, 84
    // and 132. The position carries over the gap in the ids: id 8 starts at 190 and id 9 at 278.
    std::uint32_t position = 0;
    for (std::uint32_t id : ids(1, 5)) {
        expected = ppt::join({expected, ppt::u32(position)});
        position += 8 + 10 * id;
    }
    expected = ppt::join({expected, ppt::u32(8 | (2u << 20))});
    for (std::uint32_t id : ids(8, 9)) {
        expected = ppt::join({expected, ppt::u32(position)});
        position += 8 + 10 * id;
    }
    EXPECT_EQ(out.data(), expected);
    EXPECT_EQ(directory.highestId(), 9u);
}

// The same gap as in the directory test above, but taken through a whole load and save.
TEST_F(DocumentFileTest, PersistIdsWithAGapAreWrittenAsTwoRuns) {
    PresentationBuilder builder;
    builder.slides = {slideWithShapes(1), slideWithShapes(2)}; // ids 2 and 3
    // Each body is made from its id, so two objects swapped or written under the wrong id would
    // fail the comparison at the end.
    for (std::uint32_t id : {4u, 5u, 8u, 9u})
        builder.extraObjects.push_back({id, ppt::record(0, cStringType, test::patternBytes(id, id))});

    Output output = compress(builder);

    ASSERT_EQ(keys(output.directory), join(ids(1, 5), ids(8, 9)));
    const std::uint32_t at = output.edit.offsetPersistDirectory;
    EXPECT_EQ(ppt::getU32(output.document, at + 4), 4u * 2 + 4u * 7);
    EXPECT_EQ(ppt::getU32(output.document, at + 8), 1u | (5u << 20));
    // Skips the 8-byte record header and the whole first run, one run header plus five offsets, to
    // land on the second run header.
    EXPECT_EQ(ppt::getU32(output.document, at + 8 + 4 * 6), 8u | (2u << 20));
    // The seed is the highest id in use, not the number of ids, which is 7 here.
    EXPECT_EQ(output.edit.persistIdSeed, 9u);
    for (std::uint32_t id : {4u, 5u, 8u, 9u})
        EXPECT_EQ(test::recordAt(output.document, output.directory[id]),
                  ppt::record(0, cStringType, test::patternBytes(id, id)))
            << "persist id " << id;
}

// A deck whose newest edit lists every id the format can name (0 to 0xFFFFF, 2^20 ids, about
// 4 MB of directory) in runs of 4095: ids 0 and 2 to 0xFFFFF all at one small atom, id 1 (the
// document) left with the older edit.
struct MillionIdDeck {
    static constexpr std::uint32_t lastId = 0xFFFFF;
    PresentationBuilder builder;
    DocumentImage image;
    std::uint32_t documentOffset = 0;
    std::uint32_t atom = 0;

    // Appends three records to a finished stream: the shared atom, a directory and a user edit.
    // Nothing already in the stream moves, so the offsets in the older edit stay valid.
    MillionIdDeck() {
        // The largest count that fits in the 12 count bits of a run header.
        constexpr std::uint32_t maxRun = 0xFFF;
        builder.slides = {slideWithShapes(1)}; // persist ids 1 (document) and 2 (slide)
        image = builder.documentStream();
        documentOffset = image.layout.edits[0].objects.at(1);
        Bytes& stream = image.bytes;
        const auto append = [&stream](const Bytes& piece) { stream.insert(stream.end(), piece.begin(), piece.end()); };
        // The offset must be taken before the append, while the stream's size is still the place
        // where the next record starts. The directory and the new edit below follow the same
        // pattern.
        atom = static_cast<std::uint32_t>(stream.size());
        append(ppt::record(0, cStringType, test::patternBytes(4, 1)));
        // Id 0 gets a run of its own because id 1 has to be left out; a longer run would cover it.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> runs{{0, 1}};
        // Ids 2 to 0xFFFFF are 1048574 ids: 256 full runs of 4095 and a last one of 254, which
        // starts at 1048322. The min() trims that last run so it doesn't go past lastId.
        for (std::uint32_t first = 2; first <= lastId; first += maxRun)
            runs.emplace_back(first, std::min(maxRun, lastId - first + 1));
        Bytes directoryBody;
        // Exact size: one 4-byte header per run plus one 4-byte offset per listed id. The listed
        // ids are 2^20 less id 1, which happens to equal lastId.
        directoryBody.reserve(4 * (runs.size() + lastId));
        for (const auto& [first, count] : runs) {
            const Bytes runHeader = ppt::u32(first | (count << 20));
            directoryBody.insert(directoryBody.end(), runHeader.begin(), runHeader.end());
            const Bytes offset = ppt::u32(atom);
            for (std::uint32_t i = 0; i < count; ++i)
                directoryBody.insert(directoryBody.end(), offset.begin(), offset.end());
        }
        const auto directory = static_cast<std::uint32_t>(stream.size());
        append(ppt::record(0, recordType::persistDirectoryAtom, directoryBody));
        // Must be read before the new edit is pushed onto the layout below, because the new edit
        // has to link back to this older one.
        const std::uint32_t olderEdit = image.layout.currentEdit();
        // Starting from a copy keeps the older edit's other fields, such as its reference to the
        // document object. Only the previous-edit offset, the directory offset and the id seed are
        // replaced; the 8 in each position skips the record header.
        Bytes edit = test::recordAt(stream, olderEdit);
        ppt::putU32(edit, 8 + 8, olderEdit);
        ppt::putU32(edit, 8 + 12, directory);
        ppt::putU32(edit, 8 + 20, lastId);
        const auto newEdit = static_cast<std::uint32_t>(stream.size());
        append(edit);
        // Makes the new edit the last one in the layout, so that it becomes the current edit of
        // the file built from this image. Its object map stays empty, since no test looks it up.
        image.layout.edits.push_back({newEdit, directory, {}});
    }
};

// Such a directory must load in linear time: the ids are merged with those of the older edit one
// by one.
TEST_F(DocumentFileTest, DirectoryOfAMillionIdsLoadsAndTheLatestEditStillWins) {
    MillionIdDeck deck;
    deck.builder.content(deck.image).save(in());

    PowerPointPresentation presentation(in(), out());

    ASSERT_TRUE(presentation.isPowerPoint());
    ASSERT_FALSE(presentation.isEncrypted());
    PersistDirectory& merged = presentation.document().persistDirectory();
    // Exactly 2^20 entries: the newest edit brings all ids but 1, and the older edit adds just
    // that one.
    EXPECT_EQ(merged.entryCount(), std::size_t{1} << 20);
    ASSERT_NE(merged.find(1), nullptr);
    EXPECT_EQ(merged.find(1)->offset, deck.documentOffset);
    ASSERT_NE(merged.find(2), nullptr);
    EXPECT_EQ(merged.find(2)->offset, deck.atom); // the newer edit's slide replaced the older one
    ASSERT_NE(merged.find(MillionIdDeck::lastId), nullptr);
    EXPECT_EQ(merged.find(MillionIdDeck::lastId)->offset, deck.atom);
    // Entries stay in the order they were added. Had the older edit been read first, id 1 or 2
    // would stand at the front.
    EXPECT_EQ(merged.entries().front()->persistId, 0u); // the newest edit is read first
}

// Ids that share one object keep sharing it: the object is written once, every id points at it,
// and the directory keeps its runs, so the stream does not grow from one copy per id.
TEST_F(DocumentFileTest, ObjectSharedByAMillionIdsIsWrittenOnce) {
    MillionIdDeck deck;
    const std::size_t inputSize = deck.image.bytes.size();

    Output output = compress(deck.builder.content(deck.image));

    // One copy per id would cost at least the 8-byte header a million times over, some 8 MiB on
    // top of about 4 MiB of directory. That is far beyond twice the input, so the bound catches it
    // while leaving room for ordinary changes in size.
    EXPECT_LE(output.document.size(), 2 * inputSize) << "input " << inputSize;
    ASSERT_EQ(output.directory.size(), std::size_t{1} << 20);
    const std::uint32_t shared = output.directory.at(0);
    EXPECT_EQ(output.directory.at(2), shared);
    EXPECT_EQ(output.directory.at(MillionIdDeck::lastId), shared);
    // The document object must not be drawn into the sharing, although ids on both sides of it
    // point at the atom.
    EXPECT_NE(output.directory.at(1), shared);
    EXPECT_EQ(test::recordAt(output.document, shared), ppt::record(0, cStringType, test::patternBytes(4, 1)));
    EXPECT_EQ(output.edit.persistIdSeed, MillionIdDeck::lastId);
}

// Ids sharing a record take its room once, at the place of the lowest of them; the others keep
// their own.
TEST(PersistDirectoryWriteTest, IdsSharingARecordShareItsOffset) {
    PersistDirectory directory;
    // Pairs of id and recordIndex. Ids 2, 3 and 6 name record 5, and id 6 stands behind a gap, so
    // sharing must work across runs and not just between neighbours.
    const std::vector<std::pair<std::uint32_t, std::int64_t>> objects{{1, 0}, {2, 5}, {3, 5}, {4, 9}, {6, 5}};
    for (const auto& [id, record] : objects) {
        directory.add(id, 0);
        directory.find(id)->recordIndex = record;
        // The length follows from the record, so ids that share one also agree on its length.
        // Record 0 takes 8 + 1 = 9 bytes and record 5 takes 8 + 6 = 14, which puts id 4 at 23.
        directory.find(id)->length = static_cast<std::uint32_t>(record + 1);
    }
    MemoryOutputStream out;
    directory.write(out);

    // ids 1-4 at 0, 9, 9, 9 + 14; id 6 back at 9.
    const Bytes expected = ppt::join({ppt::u16(0), ppt::u16(recordType::persistDirectoryAtom), ppt::u32(28),
                                      ppt::u32(1 | (4u << 20)), ppt::u32(0), ppt::u32(9), ppt::u32(9), ppt::u32(23),
                                      ppt::u32(6 | (1u << 20)), ppt::u32(9)});
    EXPECT_EQ(out.data(), expected);
}

// Loading depends on the first offset being kept: edits are read from newest to oldest, so an id
// met again belongs to an older version and must be ignored.
TEST(PersistDirectoryIndexTest, AnIdAddedAgainKeepsItsFirstOffsetAndARemovedIdCanBeAddedAnew) {
    PersistDirectory directory;
    directory.add(7, 100);
    directory.add(3, 200);
    directory.add(7, 300);
    EXPECT_EQ(directory.entryCount(), 2u);
    EXPECT_EQ(directory.find(7)->offset, 100u);
    // Id 7 was added first, so removing it takes away the entry in front of id 3. The last check
    // makes sure that find(3) still reaches the right entry afterwards.
    directory.remove(7);
    EXPECT_EQ(directory.find(7), nullptr);
    EXPECT_EQ(directory.entryCount(), 1u);
    directory.add(7, 400);
    ASSERT_NE(directory.find(7), nullptr);
    EXPECT_EQ(directory.find(7)->offset, 400u);
    EXPECT_EQ(directory.entries().back()->persistId, 7u);
    EXPECT_EQ(directory.find(3)->offset, 200u);
}

// ---- records copied as they are ----

struct ObjectCase {
    const char* name;
    Bytes object;
};

// Thirteen bytes that no reader could take for records: a container reading them would overrun.
Bytes notRecords() {
    // Read as a record header, the first eight bytes would give a length of 0xFFFFFFFF with only
    // five bytes left, so a loader that steps inside fails at once.
    return Bytes(13, 0xFF);
}

// The base fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second testing::Test.
class DocumentObjectCopyTest : public DocumentFileTest, public testing::WithParamInterface<ObjectCase> {};

TEST_P(DocumentObjectCopyTest, PersistObjectIsWrittenByteForByte) {
    PresentationBuilder builder;
    builder.slides = {slideWithShapes(1)};
    // Ids 1 and 2 are taken by the document and the one slide, so the object under test gets id 3.
    builder.extraObjects = {{3, GetParam().object}};

    Output output = compress(builder);

    ASSERT_EQ(keys(output.directory), ids(1, 3));
    EXPECT_EQ(test::recordAt(output.document, output.directory[3]), GetParam().object);
}

// A version of 0xF normally marks a container, but for the alwaysAtom type the record type has to
// win. The last case puts such an atom in front of a sibling, which is found only if the 13 bytes
// are skipped as a plain body.
INSTANTIATE_TEST_SUITE_P(
    Objects, DocumentObjectCopyTest,
    testing::Values(ObjectCase{"Atom", ppt::record(0, cStringType, test::patternBytes(21, 3))},
                    ObjectCase{"AlwaysAtomWithContainerVersion",
                               ppt::record(0x000F, recordType::alwaysAtom, notRecords())},
                    ObjectCase{"ContainerHoldingAlwaysAtom",
                               ppt::container(anyContainerType,
                                              {ppt::record(0x000F, recordType::alwaysAtom, notRecords()),
                                               ppt::record(0, cStringType, test::patternBytes(6, 4))})}),
    caseName<ObjectCase>);

// Looks at the loaded record list itself, since a byte-for-byte copy alone wouldn't show how the
// record was classified. There are no slides, so id 2 is free for the object.
TEST_F(DocumentFileTest, AlwaysAtomWithContainerVersionIsLoadedAsAnAtom) {
    PresentationBuilder builder;
    builder.extraObjects = {
        {2, ppt::container(anyContainerType, {ppt::record(0x000F, recordType::alwaysAtom, notRecords()),
                                              ppt::record(0, cStringType, test::patternBytes(6, 4))})}};
    builder.save(in());

    PowerPointPresentation presentation(in(), out());
    Document& document = presentation.document();
    const PersistEntry* entry = document.persistDirectory().find(2);
    ASSERT_NE(entry, nullptr);
    // Records are listed parent first, then children in stream order. This object is the last one,
    // so the list ends with its three records: the container, the alwaysAtom and the string atom.
    // Any more would mean that the 13 bytes had been read as records.
    ASSERT_EQ(document.records().size(), static_cast<std::size_t>(entry->recordIndex) + 3);
    const Record& alwaysAtom = document.records().at(entry->recordIndex + 1);
    EXPECT_EQ(alwaysAtom.type, recordType::alwaysAtom);
    EXPECT_EQ(alwaysAtom.version(), 0xF);
    EXPECT_FALSE(alwaysAtom.isContainer());
    EXPECT_EQ(alwaysAtom.length, 13u);
    EXPECT_EQ(document.records().at(entry->recordIndex + 2).type, cStringType);
}

// ---- the new stream's layout ----

class DocumentUserEditTest : public DocumentFileTest, public testing::WithParamInterface<std::uint32_t> {};

// The parameter is the body length of the input's user edit. Whichever of the two lengths comes
// in, the output must have the short form of 28 bytes.
TEST_P(DocumentUserEditTest, NewStreamEndsWithOneUserEditOfLength28) {
    PresentationBuilder builder;
    builder.userEditLength = GetParam();
    builder.slides = {slideWithShapes(1), slideWithShapes(2)};
    builder.extraObjects = {{4, ppt::record(0, cStringType, test::patternBytes(9, 9))}};
    const CompoundContent input = builder.content();
    input.save(in());
    const Bytes& inputDocument = input.at("PowerPoint Document");
    // Confirms that the builder really wrote the requested length; otherwise both cases could end
    // up testing the same input.
    ASSERT_EQ(test::readUserEdit(inputDocument, builder.documentStream().layout.currentEdit()).length,
              GetParam());

    std::uint32_t userEditOffset = 0;
    std::vector<std::uint16_t> inputTypes;
    {
        // The inner scope closes the presentation before its output is read and opened again.
        PowerPointPresentation presentation(in(), out());
        // Asked for before save(), so the checks below compare a predicted offset with the place
        // where the edit really lands.
        userEditOffset = presentation.document().userEditOffsetForSave();
        for (std::size_t i = 0; i < presentation.document().records().size(); ++i)
            inputTypes.push_back(presentation.document().records().at(static_cast<std::int64_t>(i)).type);
        presentation.save();
    }
    CompoundContent output = CompoundContent::read(out());
    const Bytes& document = output.at("PowerPoint Document");

    // The edit is the last thing in the stream: an 8-byte header plus a 28-byte body makes 36.
    EXPECT_EQ(document.size(), std::size_t{userEditOffset} + 36);
    EXPECT_EQ(test::readUserEdit(document, userEditOffset).length, 28u);
    EXPECT_EQ(test::currentEditOffset(output.at("Current User")), userEditOffset);

    // The output opens with the engine and holds the same records.
    PowerPointPresentation reopened(out(), dir_.file("again.ppt"));
    ASSERT_TRUE(reopened.isPowerPoint());
    ASSERT_FALSE(reopened.isEncrypted());
    std::vector<std::uint16_t> outputTypes;
    for (std::size_t i = 0; i < reopened.document().records().size(); ++i)
        outputTypes.push_back(reopened.document().records().at(static_cast<std::int64_t>(i)).type);
    // Equal type lists show only that the same kinds of records come in the same order. The
    // directory comparisons below add what each persist id holds, down to the bodies of its atoms.
    EXPECT_EQ(outputTypes, inputTypes);

    auto inputDirectory = test::mergedDirectory(inputDocument, builder.documentStream().layout.currentEdit());
    auto outputDirectory = test::mergedDirectory(document, userEditOffset);
    EXPECT_EQ(test::persistObjectRecords(document, outputDirectory),
              test::persistObjectRecords(inputDocument, inputDirectory));
    EXPECT_EQ(test::persistObjectAtomBodies(document, outputDirectory),
              test::persistObjectAtomBodies(inputDocument, inputDirectory));
}

INSTANTIATE_TEST_SUITE_P(InputUserEditLengths, DocumentUserEditTest, testing::Values(28u, 32u));

// ---- user-edit chains that loop ----

enum class Loop { LatestToItself, MiddleBackToLatest, OldestBackToLatest };

struct LoopCase {
    const char* name;
    Loop loop;
};

class DocumentLoopingChainTest : public DocumentFileTest, public testing::WithParamInterface<LoopCase> {};

TEST_P(DocumentLoopingChainTest, ChainIsReadOnceAndEveryDirectoryKept) {
    PresentationBuilder builder;
    builder.slides = {slideWithShapes(1)};
    builder.extraObjects = {{3, ppt::record(0, cStringType, test::patternBytes(5, 3))}};
    const Bytes slideSecond = PresentationBuilder::slideRecord(slideWithShapes(2));
    // Id 3 comes in with the first edit, id 4 with the middle one, and id 5 and the newer slide 2
    // with the latest. The keys 1 to 5 expected at the end therefore draw on all three.
    builder.laterEdits = {
        Edit{{{1, builder.documentRecord()}, {4, ppt::record(0, cStringType, test::patternBytes(6, 4))}}},
        Edit{{{1, builder.documentRecord()},
              {2, slideSecond},
              {5, ppt::record(0, cStringType, test::patternBytes(7, 5))}}}};
    DocumentImage image = builder.documentStream();
    const auto& edits = image.layout.edits;
    ASSERT_EQ(edits.size(), 3u);
    // Index into the layout's edits, which run from the oldest at 0 to the latest at 2.
    const std::size_t from = GetParam().loop == Loop::LatestToItself       ? 2
                             : GetParam().loop == Loop::MiddleBackToLatest ? 1
                                                                           : 0;
    // Overwrites four bytes in place. The stream keeps its size, so the offsets in the layout stay
    // correct.
    ppt::putU32(image.bytes, edits[from].userEdit + 8 + 8, edits[2].userEdit); // its previous-edit offset
    builder.content(image).save(in());

    test::RecordingHost host;
    JobResult result = runCompressionJob(in(), out(), JobSettings{}, host);

    ASSERT_EQ(result.outcome, JobOutcome::Compressed) << result.report;
    CompoundContent output = CompoundContent::read(out());
    const Bytes& document = output.at("PowerPoint Document");
    test::UserEditView edit =
        test::readUserEdit(document, test::currentEditOffset(output.at("Current User")));
    EXPECT_EQ(edit.offsetLastEdit, 0u);
    auto directory = test::readPersistDirectory(document, edit.offsetPersistDirectory);
    ASSERT_EQ(keys(directory), ids(1, 5));
    EXPECT_EQ(test::recordAt(document, directory[2]), slideSecond);
    EXPECT_EQ(test::recordAt(document, directory[3]), ppt::record(0, cStringType, test::patternBytes(5, 3)));
    EXPECT_EQ(test::recordAt(document, directory[4]), ppt::record(0, cStringType, test::patternBytes(6, 4)));
    EXPECT_EQ(test::recordAt(document, directory[5]), ppt::record(0, cStringType, test::patternBytes(7, 5)));
}

INSTANTIATE_TEST_SUITE_P(Loops, DocumentLoopingChainTest,
                         testing::Values(LoopCase{"LatestToItself", Loop::LatestToItself},
                                         LoopCase{"MiddleBackToLatest", Loop::MiddleBackToLatest},
                                         LoopCase{"OldestBackToLatest", Loop::OldestBackToLatest}),
                         caseName<LoopCase>);

// ---- damaged streams ----

// A damaged input and how the failure describes it.
struct Damaged {
    CompoundContent content;
    std::string description;
};

struct DamageCase {
    const char* name;
    // A function pointer, so the test list holds no file contents: each damaged input is built
    // only when its test runs.
    Damaged (*make)();
};

// "I/O exception [TEXT at offset 0x1A2B in STREAM]": a defect named with where it is.
std::string defectAt(const char* text, std::uint64_t offset, const char* stream = "PowerPoint Document") {
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(offset));
    return std::string("I/O exception [") + text + " at offset " + hex + " in " + stream + "]";
}

// The common base for the damaged inputs: ids 1 and 2 are the document and one slide, so an added
// object takes id 3.
PresentationBuilder plainBuilder() {
    PresentationBuilder builder;
    builder.slides = {slideWithShapes(1)};
    return builder;
}

Damaged childOverrunsItsObject() {
    PresentationBuilder builder = plainBuilder();
    builder.extraObjects = {
        {3, ppt::container(anyContainerType, {ppt::record(0, cStringType, Bytes(10, 1))})}};
    DocumentImage image = builder.documentStream();
    // The container's header is 8 bytes long, so its first child starts right behind it. The atom
    // then claims 50 bytes inside a container whose body holds 18, and the failure must name the
    // child, not the container.
    const std::uint32_t atom = image.layout.edits[0].objects.at(3) + 8;
    ppt::putU32(image.bytes, atom + 4, 50); // the atom's length
    return {builder.content(image), defectAt("Record length overrun", atom)};
}

// Persist object 3: container A holding container B (one 10-byte atom) and a 6-byte atom C. The
// edit gives B another length; A's length still adds up, so only B's own check can tell.
enum class NestedLie { ClaimsPartOfItsSibling, ClaimsLessThanItsChild, RunsPastItsParent };

// The kind of lie is a template argument, so each variant is a plain function without parameters
// and fits DamageCase::make.
template <NestedLie lie> Damaged nestedContainerLies() {
    PresentationBuilder builder = plainBuilder();
    builder.extraObjects = {
        {3, ppt::container(anyContainerType,
                           {ppt::container(anyContainerType, {ppt::record(0, cStringType, Bytes(10, 1))}),
                            ppt::record(0, cStringType, Bytes(6, 2))})}};
    DocumentImage image = builder.documentStream();
    const std::uint32_t a = image.layout.edits[0].objects.at(3);
    const std::uint32_t b = a + 8;
    const std::uint32_t bChild = b + 8;
    // Behind B's child, an 8-byte header and 10 bytes of body.
    const std::uint32_t c = bChild + 8 + 10;
    // B's true length is 18. With 22 it ends four bytes into C, too few for C's header; with 14 it
    // is too short for its 18-byte child. The last value counts the 14 bytes of C as well and then
    // 100 more, which takes B beyond the end of A.
    const std::uint32_t length = lie == NestedLie::ClaimsPartOfItsSibling   ? 18 + 4
                                 : lie == NestedLie::ClaimsLessThanItsChild ? 18 - 4
                                                                            : 18 + 14 + 100;
    ppt::putU32(image.bytes, b + 4, length);
    // The failure names the first record that doesn't fit its surroundings: C or the child when
    // B's end cuts through them, and B itself when it doesn't fit into A.
    const std::uint32_t at = lie == NestedLie::ClaimsPartOfItsSibling   ? c
                             : lie == NestedLie::ClaimsLessThanItsChild ? bChild
                                                                        : b;
    return {builder.content(image), defectAt("Record length overrun", at)};
}

Damaged objectOverrunsTheStream() {
    PresentationBuilder builder = plainBuilder();
    DocumentImage image = builder.documentStream();
    const std::uint32_t slide = image.layout.edits[0].objects.at(2);
    // Adds 65536 to the real length, far more than this small stream has left behind the slide.
    ppt::putU32(image.bytes, slide + 4, ppt::getU32(image.bytes, slide + 4) + 0x10000);
    return {builder.content(image), defectAt("Record length overrun", slide)};
}

Damaged withoutCurrentUser() {
    CompoundContent content = plainBuilder().content();
    // Without this stream there is no way to find the current edit. The expected text has no
    // offset because the failure comes from opening the stream, before any record is read.
    std::erase_if(content.streams, [](const test::NamedStream& s) { return s.name == "Current User"; });
    return {content, "I/O exception [Error opening stream [Current User]]"};
}

Damaged currentUserOfWrongType() {
    CompoundContent content = plainBuilder().content();
    // Byte 2 of the header holds the type. The value written is a valid record type, just not the
    // one that belongs here, so the loader has to check for the exact type.
    ppt::putU16(content.at("Current User"), 2, recordType::userEditAtom);
    return {content, "I/O exception [Error reading Current User Atom at offset 0x0 in Current User]"};
}

Damaged userEditOfWrongType() {
    PresentationBuilder builder = plainBuilder();
    DocumentImage image = builder.documentStream();
    ppt::putU16(image.bytes, image.layout.currentEdit() + 2, recordType::currentUserAtom);
    return {builder.content(image), defectAt("Error reading User Edit Atom", image.layout.currentEdit())};
}

Damaged directoryOfWrongType() {
    PresentationBuilder builder = plainBuilder();
    DocumentImage image = builder.documentStream();
    ppt::putU16(image.bytes, image.layout.edits[0].directory + 2, recordType::userEditAtom);
    return {builder.content(image),
            defectAt("Error reading Persistent Directory", image.layout.edits[0].directory)};
}

Damaged currentEditOutsideTheStream() {
    PresentationBuilder builder = plainBuilder();
    DocumentImage image = builder.documentStream();
    // The content is built from the intact image, and only then is Current User changed; its field
    // at byte 16 holds the offset of the current edit. The document stream itself stays undamaged.
    CompoundContent content = builder.content(image);
    const auto outside = static_cast<std::uint32_t>(image.bytes.size() + 100);
    ppt::putU32(content.at("Current User"), 16, outside);
    return {content, defectAt("Error reading User Edit Atom", outside)};
}

Damaged directoryOutsideTheStream() {
    PresentationBuilder builder = plainBuilder();
    DocumentImage image = builder.documentStream();
    // The stream's size is the first offset behind its last byte, so this tests the exact
    // boundary, where not even one byte can be read.
    const auto outside = static_cast<std::uint32_t>(image.bytes.size());
    ppt::putU32(image.bytes, image.layout.currentEdit() + 8 + 12, outside);
    return {builder.content(image), defectAt("Error reading Persistent Directory", outside)};
}

Damaged directoryRunLongerThanItsRecord() {
    PresentationBuilder builder = plainBuilder();
    DocumentImage image = builder.documentStream();
    // The run header sits right behind the record header. It now promises 100 offsets, while the
    // record has room for only the two ids of the document and the slide.
    ppt::putU32(image.bytes, image.layout.edits[0].directory + 8, 1u | (100u << 20)); // 100 ids from id 1
    return {builder.content(image),
            defectAt("Error reading Persistent Directory", image.layout.edits[0].directory)};
}

Damaged persistObjectOutsideTheStream() {
    PresentationBuilder builder = plainBuilder();
    DocumentImage image = builder.documentStream();
    // The second offset of the run (persist id 2) points past the end.
    const auto outside = static_cast<std::uint32_t>(image.bytes.size());
    // Skips the record header, the run header and the offset of id 1. The directory itself remains
    // readable, so the failure is reported for the object's record and not for the directory.
    ppt::putU32(image.bytes, image.layout.edits[0].directory + 8 + 4 + 4, outside);
    return {builder.content(image), defectAt("Record length overrun", outside)};
}

class DocumentDamageTest : public DocumentFileTest, public testing::WithParamInterface<DamageCase> {};

// Only IOException is caught. Any other exception leaves the test body, and GoogleTest reports it
// as a failure.
TEST_P(DocumentDamageTest, OpeningThrowsAnIOExceptionWithTheDescription) {
    const Damaged damaged = GetParam().make();
    damaged.content.save(in());
    try {
        PowerPointPresentation presentation(in(), out());
        ADD_FAILURE() << "no exception";
    } catch (const IOException& error) {
        EXPECT_EQ(describeException(error), damaged.description);
    }
}

// The same damage seen from the job's side: the exception must not escape but turn into a failed
// result with the same description, and no output file may be left behind.
TEST_P(DocumentDamageTest, JobFailsWithTheDescriptionAndWritesNothing) {
    const Damaged damaged = GetParam().make();
    damaged.content.save(in());
    test::RecordingHost host;
    JobResult result = runCompressionJob(in(), out(), JobSettings{}, host);
    EXPECT_EQ(result.outcome, JobOutcome::Failed);
    EXPECT_EQ(result.description, damaged.description);
    EXPECT_FALSE(std::filesystem::exists(out()));
}

// Each entry runs through both tests above, so a new kind of damage needs just a make function and
// one line here.
INSTANTIATE_TEST_SUITE_P(
    Damage, DocumentDamageTest,
    testing::Values(DamageCase{"ChildOverrunsItsObject", childOverrunsItsObject},
                    DamageCase{"NestedContainerClaimsPartOfItsSibling",
                               nestedContainerLies<NestedLie::ClaimsPartOfItsSibling>},
                    DamageCase{"NestedContainerClaimsLessThanItsChild",
                               nestedContainerLies<NestedLie::ClaimsLessThanItsChild>},
                    DamageCase{"NestedContainerRunsPastItsParent",
                               nestedContainerLies<NestedLie::RunsPastItsParent>},
                    DamageCase{"ObjectOverrunsTheStream", objectOverrunsTheStream},
                    DamageCase{"MissingCurrentUser", withoutCurrentUser},
                    DamageCase{"CurrentUserOfWrongType", currentUserOfWrongType},
                    DamageCase{"UserEditOfWrongType", userEditOfWrongType},
                    DamageCase{"DirectoryOfWrongType", directoryOfWrongType},
                    DamageCase{"CurrentEditOutsideTheStream", currentEditOutsideTheStream},
                    DamageCase{"DirectoryOutsideTheStream", directoryOutsideTheStream},
                    DamageCase{"DirectoryRunLongerThanItsRecord", directoryRunLongerThanItsRecord},
                    DamageCase{"PersistObjectOutsideTheStream", persistObjectOutsideTheStream}),
    caseName<DamageCase>);

} // namespace
} // namespace trelvane
