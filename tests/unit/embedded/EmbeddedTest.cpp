/*
 * Builds presentations that embed other presentations, workbooks and Word objects, runs the
 * compression job on them and reads the output back to see what became of each object. The small
 * helpers turn a builder into file bytes and those bytes into a storage record, so decks nest by
 * feeding one helper's result to the next. The job tests go through one fixture, which writes the
 * input, runs the job and parses the output. A recording host answers the flatten question and
 * counts pictures, which shows how the job went about its work. The last group drives the same
 * behaviour through the command line, where an option takes the host's place.
 */
#include "cli/CommandLine.h"
#include "engine/EmbeddedPPT.h"
#include "engine/RecordTypes.h"
#include "engine/ShapePropertyTable.h"
#include "engine/api/CompressionJob.h"
#include "engine/api/JobSettings.h"
#include "tests/support/TestProcesses.h"
#include "tests/unit/document/PresentationTestSupport.h"
#include "tests/unit/embedded/EmbeddedFixtures.h"
#include "tests/unit/picturepass/PicturePassSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using test::TemporaryFolderOverride;

using embedtest::Bytes;
using embedtest::DocumentView;
using embedtest::Embed;
using embedtest::Embedding;
using test::PresentationBuilder;

// Each value serves both as the object id in the ExEmbed and as the persist id of its storage, so
// one constant finds the embed, the directory entry and the shape's reference. Objects placed in
// the same deck need different values.
constexpr std::uint32_t workbookId = 20;
constexpr std::uint32_t presentationId = 21;
constexpr std::uint32_t documentId = 22;

// Answers the flatten question from a fixed answer and remembers every program it was asked about.
class FlattenHost : public test::RecordingHost {
public:
    // The program is noted before the answer is given, so the list shows the order of the
    // questions, and an empty list proves that the job decided without asking.
    bool shouldFlatten(const std::string& programId) override {
        asked.push_back(programId);
        return flatten;
    }
    // Keeps documents by default; a test that wants them flattened must set this before it runs
    // the job.
    bool flatten = false;
    std::vector<std::string> asked;
};

// The scratch folder lasts only for this call. The bytes are read back before it goes, so the
// result depends on no file.
Bytes presentationFile(const PresentationBuilder& builder) {
    test::ScratchDir dir;
    return embedtest::fileBytes(builder, dir);
}

// A presentation holding a photograph, embedding the presentations given.
Bytes deckEmbedding(std::uint32_t seed, const std::vector<Embedding>& objects) {
    // Nested decks in a test take different seeds, so their photographs differ and cannot pass for
    // one another.
    PresentationBuilder builder = embedtest::photoDeck(400, 300, seed);
    // With no objects the builder is left alone, and the deck is made without any call that adds
    // embedded objects.
    if (!objects.empty())
        embedtest::embed(builder, objects);
    return presentationFile(builder);
}

// The persist id doubles as the object id. Passing false for compressed gives a record of instance
// 0, which holds the file as it is.
Embedding presentationObject(const Bytes& file, std::uint32_t persistId = presentationId, bool compressed = true) {
    return {Embed{persistId, persistId, "PowerPoint.Show.8", 0}, embedtest::storageRecord(file, compressed)};
}

// An objectType of 1 makes the object linked instead of embedded; the storage is the same either
// way.
Embedding workbookObject(std::uint32_t persistId = workbookId, std::uint32_t objectType = 0) {
    return {Embed{persistId, persistId, "Excel.Sheet.8", objectType}, embedtest::storageRecord(embedtest::workbookFile())};
}

Embedding wordObject() {
    return {Embed{documentId, documentId, "Word.Document.8", 0}, embedtest::storageRecord(embedtest::workbookFile())};
}

// Every job runs with the temporary folder pointed at a scratch folder and must leave the input as
// it was and no temporary file behind.
class EmbeddedJobTest : public testing::Test {
protected:
    void SetUp() override { temporaryFolder_.emplace(tmp_.path().string()); }
    // The override ends before the folder is listed. These checks run after each test of the
    // fixture, so a test need not repeat them.
    void TearDown() override {
        temporaryFolder_.reset();
        EXPECT_EQ(test::folderListing(tmp_.path().string()), std::vector<std::string>{}) << "temporary files left";
        // Empty when a test never called run; there is then no input file to compare.
        if (!inputBytes_.empty()) {
            EXPECT_EQ(test::readFile(input()), inputBytes_) << "the input changed";
        }
    }

    std::string input() const { return dir_.file("deck.ppt"); }
    std::string output() const { return dir_.file("deck small.ppt"); }

    // Remembers the input for the check in TearDown. A second call in one test would replace both
    // the file and the remembered bytes, so each test calls it once.
    JobResult run(const Bytes& file, FlattenHost& host, const JobSettings& settings = JobSettings{}) {
        inputBytes_ = file;
        test::writeFile(input(), file);
        return runCompressionJob(input(), output(), settings, host);
    }

    DocumentView compress(const Bytes& file, FlattenHost& host) {
        JobResult result = run(file, host);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. The report is printed to explain a failure.
        EXPECT_EQ(result.outcome, JobOutcome::Compressed) << result.report;
        return embedtest::readPresentationFile(output());
    }

    // Writes a compound file stored in the output to a file of its own.
    std::string unpack(const Bytes& file, const std::string& name) {
        test::writeFile(dir_.file(name), file);
        return dir_.file(name);
    }

    test::ScratchDir dir_;
    test::ScratchDir tmp_;
    // Declared after tmp_, so it is destroyed first and the override never outlives the folder it
    // points to.
    std::optional<TemporaryFolderOverride> temporaryFolder_;
    Bytes inputBytes_;
};

// ---- embedded presentations ----

TEST_F(EmbeddedJobTest, EmbeddedPresentationIsCompressedAndStoredBackCompressed) {
    Bytes inner = deckEmbedding(2, {});
    FlattenHost host;
    DocumentView out = compress(deckEmbedding(1, {presentationObject(inner)}), host);

    Bytes stored = out.storage(presentationId);
    ASSERT_FALSE(stored.empty());
    // The first 16 bits of a record header hold the version in the low 4 bits and the instance
    // above them: 0x0010 >> 4 gives 1, the compressed form.
    EXPECT_EQ(test::ppt::getU16(stored, 0) >> 4, 1) << "stored compressed";
    Bytes innerOut = out.storedFile(presentationId);
    // The header takes 8 bytes, so offset 8 is the start of the body, where a compressed record
    // states its inflated size. It must match the new file, not the original one.
    EXPECT_EQ(test::ppt::getU32(stored, 8), innerOut.size()) << "the size it inflates to";
    std::string innerPath = unpack(innerOut, "inner.ppt");
    std::string innerOriginal = unpack(inner, "inner original.ppt");
    EXPECT_LT(embedtest::firstPictureSize(innerPath), embedtest::firstPictureSize(innerOriginal) / 4);
    EXPECT_LT(stored.size(), embedtest::storageRecord(inner).size());
    // One photograph in the outer deck and one in the embedded deck.
    EXPECT_EQ(host.pictures, 2u) << "both presentations' pictures are counted";
    EXPECT_EQ(host.done, 2u);
    EXPECT_TRUE(host.asked.empty()) << "a presentation is never offered for flattening";

    // The embedded presentation is a presentation in its own right: it compresses again.
    FlattenHost again;
    EXPECT_EQ(runCompressionJob(innerPath, dir_.file("inner again.ppt"), JobSettings{}, again).outcome,
              JobOutcome::Compressed);
}

TEST_F(EmbeddedJobTest, InnermostPresentationIsFinishedBeforeTheOneHoldingIt) {
    Bytes inner = deckEmbedding(3, {});
    // The id 30 belongs to the middle deck's own directory, which is separate from the outer
    // deck's, so it must be looked up in the middle document after unpacking.
    Bytes middle = deckEmbedding(2, {presentationObject(inner, 30)});
    FlattenHost host;
    DocumentView out = compress(deckEmbedding(1, {presentationObject(middle)}), host);

    // The compound file is read from a path, so the middle deck is unpacked to disk first. The
    // size check on middle.ppt further down relies on the file written here.
    DocumentView middleOut = embedtest::readDocument(
        test::CompoundContent::read(unpack(out.storedFile(presentationId), "middle.ppt")).at("PowerPoint Document"));
    std::string innerPath = unpack(middleOut.storedFile(30), "inner.ppt");
    std::string innerOriginal = unpack(inner, "inner original.ppt");
    EXPECT_LT(embedtest::firstPictureSize(innerPath), embedtest::firstPictureSize(innerOriginal) / 4)
        << "the middle presentation was saved with the inner one already compressed";
    EXPECT_LT(embedtest::firstPictureSize(dir_.file("middle.ppt")),
              embedtest::firstPictureSize(unpack(middle, "middle original.ppt")) / 4);
    // One photograph on each of the three levels.
    EXPECT_EQ(host.pictures, 3u);
    EXPECT_EQ(host.done, 3u);
}

TEST_F(EmbeddedJobTest, EncryptedEmbeddedPresentationIsLeftByteForByteAndNeverFlattened) {
    PresentationBuilder encrypted = embedtest::photoDeck(64, 48, 5);
    encrypted.headerToken = CurrentUser::encryptedToken;
    Bytes stored = embedtest::storageRecord(presentationFile(encrypted));
    FlattenHost host;
    // The host would agree to flatten, so a job that fell back to treating the unreadable
    // presentation as an ordinary document would show up in the questions asked and in the embeds.
    host.flatten = true;
    Bytes file = deckEmbedding(1, {{Embed{presentationId, presentationId, "PowerPoint.Show.8", 0}, stored}});
    DocumentView out = compress(file, host);

    EXPECT_EQ(out.storage(presentationId), stored);
    ASSERT_EQ(out.embeds.size(), 1u);
    EXPECT_TRUE(host.asked.empty());
}

TEST_F(EmbeddedJobTest, PresentationWithNothingToGainIsLeftAsItWas) {
    PresentationBuilder plain;
    // One slide without a photograph leaves nothing to shrink inside. The outer deck has a
    // photograph, so the job as a whole still counts as compressed.
    plain.slides = {test::Slide{}};
    Bytes stored = embedtest::storageRecord(presentationFile(plain));
    FlattenHost host;
    DocumentView out =
        compress(deckEmbedding(1, {{Embed{presentationId, presentationId, "PowerPoint.Show.8", 0}, stored}}), host);
    EXPECT_EQ(out.storage(presentationId), stored);
}

TEST_F(EmbeddedJobTest, UncompressedStorageIsLeftAsItWasAndNotFlattened) {
    Bytes inner = deckEmbedding(2, {});
    // False stores the file uncompressed, as instance 0. The whole record is compared afterwards,
    // so even repacking the same content as zlib would fail the test.
    Embedding object = presentationObject(inner, presentationId, false);
    FlattenHost host;
    host.flatten = true;
    DocumentView out = compress(deckEmbedding(1, {object}), host);
    EXPECT_EQ(out.storage(presentationId), object.storage);
    EXPECT_EQ(out.embeds.size(), 1u);
    EXPECT_TRUE(host.asked.empty());
}

// Storage records that cannot be read as an embedded presentation: each is written unchanged.
struct DamagedCase {
    const char* name;
    Bytes storage;
};

// Overwrites the inflated size at offset 8 and leaves the zlib data as it was. The record must be
// a compressed one, since only that form begins with a size.
Bytes withDeclaredSize(Bytes record, std::uint32_t size) {
    test::ppt::putU32(record, 8, size);
    return record;
}

// Drops the last 40 bytes and lowers the length at offset 4 by the same amount, so a body of 1000
// bytes becomes 960. The record stays well formed within the document and only the zlib stream
// inside ends early. The record must be longer than the cut.
Bytes truncatedStream(Bytes record) {
    std::uint32_t cut = 40;
    record.resize(record.size() - cut);
    test::ppt::putU32(record, 4, test::ppt::getU32(record, 4) - cut);
    return record;
}

std::vector<DamagedCase> damagedCases() {
    Bytes inner = presentationFile(embedtest::photoDeck(64, 48, 9));
    Bytes good = embedtest::storageRecord(inner);
    // Claims 5000 inflated bytes but follows the size with 600 pattern bytes instead of zlib data,
    // a body of 604 bytes.
    Bytes garbage = test::ppt::record(0x0010, recordType::exOleObjStg,
                                      test::ppt::join({test::ppt::u32(5000), test::patternBytes(600, 3)}));
    // The cases fail at different stages: some in inflating, one because the data yields a byte
    // more than declared, one because 2000 bytes inflate properly but form no compound file, and
    // two because nothing follows the size or even the size is absent.
    return {{"NotZlib", garbage},
            {"Truncated", truncatedStream(good)},
            {"LargerThanDeclared", withDeclaredSize(good, static_cast<std::uint32_t>(inner.size() - 1))},
            {"NotACompoundFile", embedtest::storageRecord(test::patternBytes(2000, 4))},
            {"OnlyTheSize", test::ppt::record(0x0010, recordType::exOleObjStg, test::ppt::u32(100))},
            {"Empty", test::ppt::record(0x0010, recordType::exOleObjStg, {})}};
}

// Inherits the job fixture, so the checks on the input and on temporary files also run for each
// damaged record.
class DamagedStorageTest : public EmbeddedJobTest, public testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedStorageTest, IsWrittenUnchanged) {
    FlattenHost host;
    // The damaged record sits in a deck with a photograph of its own. The job must still compress
    // that deck, so one bad object does not fail the whole run.
    Bytes file = deckEmbedding(1, {{Embed{presentationId, presentationId, "PowerPoint.Show.8", 0}, GetParam().storage}});
    DocumentView out = compress(file, host);
    EXPECT_EQ(out.storage(presentationId), GetParam().storage);
    EXPECT_EQ(out.embeds.size(), 1u);
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Storages, DamagedStorageTest, testing::ValuesIn(damagedCases()),
                         [](const testing::TestParamInfo<DamagedCase>& param) { return std::string(param.param.name); });

TEST_F(EmbeddedJobTest, TwoEmbedsClaimingOneStorageCompressItOnce) {
    Bytes inner = deckEmbedding(2, {});
    Embedding first = presentationObject(inner);
    // Has its own object id, 23, but names the first object's persist id and brings no storage, so
    // both embeds lead to the single record supplied by the first.
    Embedding second{Embed{23, presentationId, "PowerPoint.Show.8", 0}, {}};
    FlattenHost host;
    DocumentView out = compress(deckEmbedding(1, {first, second}), host);
    std::string innerPath = unpack(out.storedFile(presentationId), "inner.ppt");
    EXPECT_LT(embedtest::firstPictureSize(innerPath), embedtest::firstPictureSize(unpack(inner, "original.ppt")));
    // One picture from the outer deck and one from the shared storage. Handling that storage once
    // per embed would count its picture again.
    EXPECT_EQ(host.pictures, 2u);
}

TEST_F(EmbeddedJobTest, NestingDeeperThanTheBoundIsLeftAsItIs) {
    // Presentations without pictures nested one in another, deeper than the bound.
    PresentationBuilder innermost;
    innermost.slides = {test::Slide{}};
    Bytes file = presentationFile(innermost);
    // Each round wraps the file so far in one more deck. If the bound were 4, there would be 7
    // holders around the innermost deck, which takes the nesting past it.
    for (int level = 0; level < EmbeddedPPT::maxNestingDepth + 3; ++level) {
        PresentationBuilder holder;
        holder.slides = {test::Slide{}};
        // False adds the object without a picture shape on the slide, so the holders stay free of
        // pictures.
        embedtest::embed(holder, {presentationObject(file)}, false);
        file = presentationFile(holder);
    }
    FlattenHost host;
    DocumentView out = compress(file, host);
    // What is checked is that the job ends normally and the outermost deck still has its object.
    EXPECT_EQ(out.embeds.size(), 1u);
}

TEST_F(EmbeddedJobTest, CancellingInsideAnEmbeddedPresentationWritesNothing) {
    Bytes inner = deckEmbedding(2, {});
    // The outer deck has no picture, so the one picture finished before the cancellation belongs
    // to the embedded deck.
    PresentationBuilder outer;
    outer.slides = {test::Slide{}};
    embedtest::embed(outer, {presentationObject(inner)}, false);
    FlattenHost host;
    host.cancelAfter = 1;
    JobResult result = run(presentationFile(outer), host);
    EXPECT_EQ(result.outcome, JobOutcome::Cancelled);
    EXPECT_EQ(host.done, 1u);
    // Only the input remains in the folder: neither the output nor a partly written file.
    EXPECT_EQ(test::folderListing(dir_.path().string()), std::vector<std::string>{"deck.ppt"});
}

// ---- flattening ----

TEST_F(EmbeddedJobTest, NeverKeepsEveryEmbeddedDocument) {
    FlattenHost host;
    Bytes inner = deckEmbedding(2, {});
    DocumentView out = compress(deckEmbedding(1, {workbookObject(), presentationObject(inner), wordObject()}), host);
    ASSERT_EQ(out.embeds.size(), 3u);
    EXPECT_EQ(out.storage(workbookId), workbookObject().storage);
    EXPECT_EQ(out.storage(documentId), wordObject().storage);
    // The questions follow the order of the objects, and the presentation between the two
    // documents is passed over.
    EXPECT_EQ(host.asked, (std::vector<std::string>{"Excel.Sheet.8", "Word.Document.8"}));
    std::vector<passtest::ShapeProperties> shapes = passtest::shapePropertiesOf(out.document);
    // The photograph comes first, then one shape per object in the order given: workbook,
    // presentation, Word document. ASSERT, because the lines below index into the list.
    ASSERT_EQ(shapes.size(), 4u);
    // For a shape that shows an embedded object, this property holds the object id, which ties the
    // shape to its ExEmbed.
    EXPECT_EQ(shapes[1].at(shapeProperty::pictureId), workbookId);
    EXPECT_EQ(shapes[3].at(shapeProperty::pictureId), documentId);
}

TEST_F(EmbeddedJobTest, FlatteningTheOnlyDocumentRemovesTheObjectList) {
    FlattenHost host;
    host.flatten = true;
    // The workbook is the only object, so flattening it leaves the list with no embeds and the
    // container itself has to go.
    DocumentView out = compress(deckEmbedding(1, {workbookObject()}), host);
    EXPECT_FALSE(out.hasObjectList);
    EXPECT_TRUE(out.embeds.empty());
    EXPECT_EQ(out.directory.count(workbookId), 0u) << "the storage object is not written";
    EXPECT_EQ(embedtest::recordTypeCounts(out)[recordType::exOleObjStg], 0);
    std::vector<passtest::ShapeProperties> shapes = passtest::shapePropertiesOf(out.document);
    ASSERT_EQ(shapes.size(), 2u);
    EXPECT_EQ(shapes[1].count(shapeProperty::pictureId), 0u) << "the shape shows a plain picture";
    // The shape still shows picture 1 as before; only its link to the object is gone.
    EXPECT_EQ(shapes[1].at(shapeProperty::pib), 1u);
}

TEST_F(EmbeddedJobTest, AlwaysFlattensOtherDocumentsAndKeepsPresentations) {
    FlattenHost host;
    host.flatten = true;
    Bytes inner = deckEmbedding(2, {});
    DocumentView out = compress(deckEmbedding(1, {workbookObject(), presentationObject(inner), wordObject()}), host);
    ASSERT_EQ(out.embeds.size(), 1u);
    EXPECT_EQ(out.embeds[0].exObjId, presentationId);
    EXPECT_EQ(out.directory.count(workbookId), 0u);
    EXPECT_EQ(out.directory.count(documentId), 0u);
    // Checked beside the two removed ids, so dropping the documents must not take the
    // presentation's storage along.
    EXPECT_EQ(out.directory.count(presentationId), 1u);
    std::vector<passtest::ShapeProperties> shapes = passtest::shapePropertiesOf(out.document);
    // Still four shapes: flattening removes the object reference from a shape, not the shape from
    // the slide.
    ASSERT_EQ(shapes.size(), 4u);
    EXPECT_EQ(shapes[1].count(shapeProperty::pictureId), 0u);
    EXPECT_EQ(shapes[2].at(shapeProperty::pictureId), presentationId);
    EXPECT_EQ(shapes[3].count(shapeProperty::pictureId), 0u);
}

TEST_F(EmbeddedJobTest, LinkedObjectIsNeitherFlattenedNorAskedAbout) {
    FlattenHost host;
    host.flatten = true;
    // An objectType of 1 marks the object as linked. The host would agree to flatten, so the
    // object survives only because the question is never put.
    DocumentView out = compress(deckEmbedding(1, {workbookObject(workbookId, 1)}), host);
    ASSERT_EQ(out.embeds.size(), 1u);
    EXPECT_EQ(out.embeds[0].objectType, 1u);
    EXPECT_EQ(out.storage(workbookId), workbookObject().storage);
    EXPECT_TRUE(host.asked.empty());
}

TEST_F(EmbeddedJobTest, EmbeddedPresentationFlattensItsOwnDocuments) {
    // The workbook is stored under id 40 in the inner deck's directory, so the outer deck knows
    // nothing of it and the result must be read from the unpacked inner deck.
    Bytes inner = deckEmbedding(2, {workbookObject(40)});
    FlattenHost host;
    host.flatten = true;
    DocumentView out = compress(deckEmbedding(1, {presentationObject(inner)}), host);
    DocumentView innerOut = embedtest::readDocument(
        test::CompoundContent::read(unpack(out.storedFile(presentationId), "inner.ppt")).at("PowerPoint Document"));
    EXPECT_FALSE(innerOut.hasObjectList);
    EXPECT_EQ(innerOut.directory.count(40), 0u);
    // The outer deck keeps the presentation even though the host agrees to flatten; only the
    // workbook inside it goes.
    EXPECT_EQ(out.embeds.size(), 1u);
}

} // namespace
} // namespace trelvane

namespace trelvane {
namespace {

// ---- the command line ----

struct FlattenOptionCase {
    const char* name;
    // Added after the input and output arguments, exactly as they would be typed.
    std::vector<std::string> options;
    bool keepsTheWorkbook;
};

// Stands apart from the job fixture: it has no host and no temporary folder override, since the
// command line is run as a whole.
class FlattenOptionTest : public testing::TestWithParam<FlattenOptionCase> {
protected:
    test::ScratchDir dir_;
};

TEST_P(FlattenOptionTest, DecidesWhetherOtherDocumentsStay) {
    Bytes inner = deckEmbedding(2, {});
    test::writeFile(dir_.file("deck.ppt"), deckEmbedding(1, {workbookObject(), presentationObject(inner)}));
    std::vector<std::string> arguments{dir_.file("deck.ppt"), "-o", dir_.file("out.ppt")};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    std::ostringstream out;
    std::ostringstream err;
    // Stops here on a nonzero exit code, since there may be no output file to read; both streams
    // are printed to show why.
    ASSERT_EQ(cli::run(arguments, out, err), 0) << out.str() << err.str();

    DocumentView view = embedtest::readPresentationFile(dir_.file("out.ppt"));
    EXPECT_EQ(view.directory.count(workbookId), GetParam().keepsTheWorkbook ? 1u : 0u);
    // The presentation accounts for one embed in either case and the workbook, when kept, for the
    // second.
    EXPECT_EQ(view.embeds.size(), GetParam().keepsTheWorkbook ? 2u : 1u);
    EXPECT_EQ(view.directory.count(presentationId), 1u) << "presentations are never flattened";
}

// Without the option documents are kept, as with never. When the option is repeated the later
// value counts, so always followed by never keeps the workbook.
INSTANTIATE_TEST_SUITE_P(Options, FlattenOptionTest,
                         testing::Values(FlattenOptionCase{"Default", {}, true},
                                         FlattenOptionCase{"Never", {"--flatten", "never"}, true},
                                         FlattenOptionCase{"Always", {"--flatten", "always"}, false},
                                         FlattenOptionCase{"LastWins", {"--flatten", "always", "--flatten", "never"}, true}),
                         [](const testing::TestParamInfo<FlattenOptionCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace trelvane
