/*
 * Runs whole compression jobs on files on disk and checks the outcome, the message number or
 * report, the questions put to the host and what lies in the output folder. A job test builds its
 * input as a CompoundContent, as raw bytes, or with CfbBuilder where single sectors must be
 * damaged. It stores the input through writeInput, prepares a RecordingHost and calls run.
 * writeInput must come before run, because it also keeps the bytes that TearDown compares with the
 * input afterwards. Tables of cases cover the inputs that differ only in their data and expected
 * result.
 */
#include "engine/api/CompressionJob.h"

#include "batch/StringTable.h"
#include "engine/cfb/Format.h"
#include "tests/support/CfbBuilder.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestProcesses.h"
#include "tests/unit/document/PresentationTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace trelvane {
namespace {

using test::LockHolder;
using test::TemporaryFolderOverride;

namespace fs = std::filesystem;
using test::Bytes;
using test::CompoundContent;
using test::PresentationBuilder;

using test::caseName;
using test::PrintTo; // cases print as their names

// The sound presentation that most inputs here start from, with a PNG of 400 pattern bytes and a
// JPEG of 500. Tests that check host.pictures rely on there being exactly two pictures. Each call
// builds the same content again, so a test can call it a second time for the expected bytes.
PresentationBuilder twoPictures() {
    PresentationBuilder builder;
    builder.pictures = {test::bitmapPicture(blipType::png, test::uidOf(1), test::patternBytes(400, 1)),
                        test::bitmapPicture(blipType::jpeg, test::uidOf(2), test::patternBytes(500, 2))};
    builder.slides = {test::Slide{{{1, 0, 0, 1000, 1000, {}}, {2, 0, 1000, 2000, 1000, {}}}}};
    return builder;
}

// Every job runs with the temporary folder pointed at a scratch folder, writes into a folder of
// its own, and must leave the input as it was and no temporary file behind.
class CompressionJobTest : public testing::Test {
protected:
    // The override is made here and not in a constructor, so its lifetime is bounded by SetUp and
    // TearDown and covers the whole test body.
    void SetUp() override { temporaryFolder_.emplace(tmp_.path().string()); }
    void TearDown() override {
        // The override ends before the checks, so the folder is listed by its own path with the
        // usual temporary folder back in force.
        temporaryFolder_.reset();
        EXPECT_EQ(test::folderListing(tmp_.path().string()), std::vector<std::string>{})
            << "temporary files left";
        if (fs::exists(input())) {
            EXPECT_EQ(test::readFile(input()), inputBytes_) << "the input changed";
        }
    }

    std::string input() const { return dir_.file("deck.ppt"); }
    std::string output() const { return outDir_.file("deck small.ppt"); }
    std::vector<std::string> outputFolder() const { return test::folderListing(outDir_.path().string()); }

    // The content is read back after saving, because the file's exact bytes are known only once
    // the content has been laid out as a compound file.
    void writeInput(const CompoundContent& content) {
        content.save(input());
        inputBytes_ = test::readFile(input());
    }
    void writeInput(const Bytes& bytes) {
        test::writeFile(input(), bytes);
        inputBytes_ = bytes;
    }
    // Settings are the defaults for all tests, so the input and the host alone make the difference
    // between them.
    JobResult run(test::RecordingHost& host) {
        return runCompressionJob(input(), output(), JobSettings{}, host);
    }

    test::ScratchDir dir_;
    // Separate from the input's folder, so that a listing shows only what the job, or the test
    // itself, put there. The space in the output's name is carried through each run as well.
    test::ScratchDir outDir_;
    test::ScratchDir tmp_;
    // Optional so that SetUp and TearDown decide when the override starts and ends. It is declared
    // after tmp_, so even without the reset it would be destroyed before the folder it points to.
    std::optional<TemporaryFolderOverride> temporaryFolder_;
    Bytes inputBytes_;
};

// ---- outcomes decided by the input ----

struct OutcomeCase {
    const char* name;
    // A function and not a finished content, so the input is built inside the running test and not
    // while the cases are being registered.
    CompoundContent (*make)();
    JobOutcome outcome;
    // 0 where the outcome has no message text of its own, as for Compressed and NotPowerPoint in
    // the table below.
    int messageId;
};

CompoundContent plain() {
    return twoPictures().content();
}

// The header token is neither the usual one nor the encrypted one. The rest of the file is a sound
// presentation, so the token alone has to bring about NotPowerPoint.
CompoundContent otherToken() {
    PresentationBuilder builder = twoPictures();
    builder.headerToken = 0x01020304;
    return builder.content();
}

CompoundContent encryptedToken() {
    PresentationBuilder builder = twoPictures();
    builder.headerToken = CurrentUser::encryptedToken;
    return builder.content();
}

// Pattern bytes replace the document stream, yet Encrypted is still expected: the token has to
// decide before a failure to read the document can turn the outcome into Failed.
CompoundContent encryptedTokenUnreadableDocument() {
    CompoundContent content = encryptedToken();
    content.at("PowerPoint Document") = test::patternBytes(700, 3);
    return content;
}

// The token is the ordinary one and only the document's record type is changed. The expected
// outcome is Encrypted all the same, so this case covers the second way to that result.
CompoundContent documentNotFirst() {
    PresentationBuilder builder = twoPictures();
    builder.documentType = 0x0FF0;
    return builder.content();
}

// Adds one stream of 64 pattern bytes to an otherwise sound presentation. Its content has no
// meaning, so the stream's name alone must lead to the outcome.
CompoundContent withStream(const char* name) {
    CompoundContent content = plain();
    content.streams.push_back({name, test::patternBytes(64, 6)});
    return content;
}

CompoundContent withPP40() {
    return withStream("PP40");
}
CompoundContent withHeader() {
    return withStream("Header");
}

class CompressionJobOutcomeTest : public CompressionJobTest,
                                  public testing::WithParamInterface<OutcomeCase> {};

// These outcomes are decisions and not errors, so the report stays empty and the host is asked
// nothing, even when the file is refused. A refused input must also leave the output folder empty,
// without a partial file.
TEST_P(CompressionJobOutcomeTest, EndsWithTheOutcomeAndWritesOnlyWhenCompressed) {
    writeInput(GetParam().make());
    test::RecordingHost host;
    JobResult result = run(host);

    EXPECT_EQ(result.outcome, GetParam().outcome) << result.report;
    EXPECT_EQ(result.messageId, GetParam().messageId);
    EXPECT_EQ(result.report, "");
    EXPECT_TRUE(host.questions.empty());
    const std::vector<std::string> expected = GetParam().outcome == JobOutcome::Compressed
                                                  ? std::vector<std::string>{"deck small.ppt"}
                                                  : std::vector<std::string>{};
    EXPECT_EQ(outputFolder(), expected);
}

// The Header case has no PP97_DUALSTORAGE beside the stream, which is what makes it an old
// version; the dual storage tests further down add that storage.
INSTANTIATE_TEST_SUITE_P(
    Inputs, CompressionJobOutcomeTest,
    testing::Values(OutcomeCase{"Plain", plain, JobOutcome::Compressed, 0},
                    OutcomeCase{"OtherToken", otherToken, JobOutcome::NotPowerPoint, 0},
                    OutcomeCase{"EncryptedToken", encryptedToken, JobOutcome::Encrypted, message::encrypted},
                    OutcomeCase{"EncryptedTokenUnreadableDocument", encryptedTokenUnreadableDocument,
                                JobOutcome::Encrypted, message::encrypted},
                    OutcomeCase{"DocumentNotFirst", documentNotFirst, JobOutcome::Encrypted,
                                message::encrypted},
                    OutcomeCase{"PP40Stream", withPP40, JobOutcome::OldVersion, message::oldVersion},
                    OutcomeCase{"HeaderStreamWithoutDualStorage", withHeader, JobOutcome::OldVersion,
                                message::oldVersion}),
    caseName<OutcomeCase>);

// Guards the link between the message constants and the string table: a number without an entry
// would leave a front end with no text to show.
TEST_F(CompressionJobTest, MessageNumbersNameTheirTexts) {
    for (int id : {message::encrypted, message::oldVersion, message::inputLocked, message::outputLocked,
                   message::notPowerPoint})
        EXPECT_NE(stringText(id), nullptr) << id;
}

// The job itself reports a compound file of another program as an error with its report; the
// front ends turn such files away before the job with the file-type check.
TEST_F(CompressionJobTest, CompoundFileWithoutPresentationStreamsIsAnErrorWithAReport) {
    // With only a WordDocument stream the job fails at opening Current User, and the expected
    // description names that stream. The test expects Failed and not NotPowerPoint, which needs a
    // Current User stream with another token.
    CompoundContent content;
    content.streams = {{"WordDocument", test::patternBytes(600, 2)}};
    writeInput(content);
    test::RecordingHost host;
    JobResult result = run(host);

    EXPECT_EQ(result.outcome, JobOutcome::Failed);
    EXPECT_EQ(result.description, "I/O exception [Error opening stream [Current User]]");
    EXPECT_EQ(outputFolder(), std::vector<std::string>{});
}

// ---- a stream copied as it is fails part-way ----

// The presentation's streams and a 150000-byte stream of another program whose last sector the
// file cuts short: its chain is intact, so it opens, and its copy fails after two full pieces.
TEST_F(CompressionJobTest, StreamCopyFailingPartWayFailsTheJobAndLeavesNoOutput) {
    using Region = test::CfbBuilder::Region;
    // CfbBuilder is used because the test needs the sector numbers of one stream. Thumbnail is
    // added last, so its sectors come after those of the presentation's streams.
    test::CfbBuilder builder;
    for (const test::NamedStream& stream : twoPictures().content().streams)
        builder.addStream(test::CfbBuilder::rootId, cfb::toUtf16(stream.name), stream.data);
    const std::uint32_t thumbnail =
        builder.addStream(test::CfbBuilder::rootId, u"Thumbnail", test::patternBytes(150000, 7));
    // The streams go last so that cutting the end of the file removes stream data only. If the FAT
    // or the directory came last, the cut would damage the structure and the file might not open
    // at all.
    builder.setRegionOrder({Region::MiniStream, Region::MiniFat, Region::Directory, Region::Fat,
                            Region::Difat, Region::Streams});
    // The sector questions below have answers only after the layout is made, and truncate works on
    // the finished image.
    builder.build();
    // A stream in the mini stream would have its sectors numbered within that stream, and
    // sectorOffset would then point at the wrong place. At 150000 bytes this one is far above the
    // 4096-byte limit of the format.
    ASSERT_FALSE(builder.isMini(thumbnail));
    // 150000 bytes take 293 sectors of 512, the last one partly used. Keeping 5 bytes of it leaves
    // 292 * 512 + 5 = 149509 bytes of the stream, so the chain still names a sector that begins in
    // the file but does not end there.
    const std::uint32_t lastSector = builder.streamSectors(thumbnail).back();
    ASSERT_EQ(lastSector + 1, builder.sectorCount()) << "the stream must end the file";
    builder.truncate(builder.sectorOffset(lastSector) + 5);
    writeInput(builder.image());
    test::RecordingHost host;

    JobResult result = run(host);

    EXPECT_EQ(result.outcome, JobOutcome::Failed);
    // 292 full sectors and 5 bytes of the last one are in the file: 149509 = 0x24805.
    EXPECT_EQ(result.description,
              "I/O exception [HRESULT(80030109) - reading stream at offset 0x24805 in Thumbnail]");
    EXPECT_EQ(outputFolder(), std::vector<std::string>{});
}

// ---- parts of the input the output is written without ----

// A presentation built with CfbBuilder, with one more part whose defect the case makes after the
// layout; the output is written without that part and the result names it.
struct DroppedCase {
    const char* name;
    std::u16string part;
    std::size_t size; // of the extra stream; 0 for a storage, and for the presentation's own
                      // stream of that name
    bool breakChain;  // the stream's chain leaves the file
    std::vector<DroppedStream> expected; // a reason of brokenChainMark: test::brokenChainReason
};

// Stands in the table for a reason that can be worked out only from the finished layout. The test
// puts the real text in its place before comparing.
constexpr const char* brokenChainMark = "(the reason a broken chain is given)";

class CompressionJobDroppedTest : public CompressionJobTest,
                                  public testing::WithParamInterface<DroppedCase> {};

// The expected stream names follow from two questions: whether the part belongs to the
// presentation itself, and whether the case expects it to be dropped. The Kept stream is there in
// each case, to show that one damaged part does not take its neighbours with it.
TEST_P(CompressionJobDroppedTest, OutputLeavesThePartOutAndTheResultNamesIt) {
    const DroppedCase& c = GetParam();
    test::CfbBuilder builder;
    const CompoundContent presentation = twoPictures().content();
    std::uint32_t part = 0;
    bool own = false;
    // If the case names a stream of the presentation, its id is taken here and no extra part is
    // added. That is how the Pictures case, whose size is 0, avoids being treated as a storage.
    for (const test::NamedStream& stream : presentation.streams) {
        const std::uint32_t id =
            builder.addStream(test::CfbBuilder::rootId, cfb::toUtf16(stream.name), stream.data);
        if (cfb::toUtf16(stream.name) == c.part) {
            part = id;
            own = true;
        }
    }
    builder.addStream(test::CfbBuilder::rootId, u"Kept", test::patternBytes(300, 4));
    if (own) {
        // the presentation's own stream
    } else if (c.size == 0) {
        part = builder.addStorage(test::CfbBuilder::rootId, c.part);
        // The stream gives the storage something to lose, so the test also shows that its content
        // does not turn up at the root of the output.
        builder.addStream(part, u"Inside", test::patternBytes(200, 5));
    } else {
        part = builder.addStream(test::CfbBuilder::rootId, c.part, test::patternBytes(c.size, 6));
    }
    builder.build();
    if (c.breakChain) {
        // Breaking the first sector's link matters only if the stream needs a second sector. 9000
        // bytes take 18 sectors of 512, and 500 bytes take 8 mini sectors of 64.
        ASSERT_GT(builder.streamSectors(part).size(), 1u);
        const std::uint32_t first = builder.streamSectors(part).front();
        // Small streams are chained in the mini FAT and large ones in the FAT, with separate
        // numbering. Changing the wrong table would damage some other chain and leave this one
        // whole.
        if (builder.isMini(part))
            builder.setMiniFatEntry(first, test::brokenLink);
        else
            builder.setFatEntry(first, test::brokenLink);
    }
    // Works on a copy, since the case is const. The reason is asked for after the link is changed,
    // when the builder holds the layout the job will see.
    std::vector<DroppedStream> expected = c.expected;
    for (DroppedStream& dropped : expected)
        if (dropped.reason == brokenChainMark)
            dropped.reason = test::brokenChainReason(builder, part, dropped.stream);
    writeInput(builder.image());
    test::RecordingHost host;

    JobResult result = run(host);

    // ASSERT and not EXPECT, because the lines below read the output file, which exists only if
    // the job succeeded.
    ASSERT_EQ(result.outcome, JobOutcome::Compressed) << result.report;
    EXPECT_EQ(result.dropped, expected);
    CompoundContent written = CompoundContent::read(output());
    // Starts from the names the output holds when an extra part is dropped: the presentation's
    // streams and Kept. A dropped stream of the presentation is then taken out, and an undamaged
    // extra one is added.
    std::vector<std::string> names = presentation.streamNames();
    names.push_back("Kept");
    if (own && !c.expected.empty())
        names.erase(std::find(names.begin(), names.end(), cfb::toUtf8(c.part)));
    if (!own && c.expected.empty())
        names.push_back(cfb::toUtf8(c.part)); // nothing damaged: copied as it is
    // Both lists are sorted because the order of streams in the output is not what this test
    // checks.
    std::sort(names.begin(), names.end());
    std::vector<std::string> writtenNames = written.streamNames();
    std::sort(writtenNames.begin(), writtenNames.end());
    EXPECT_EQ(writtenNames, names);
    // Holds for all cases: the only storage in the table is ObjectPool, and it is dropped.
    EXPECT_TRUE(written.storages.empty());
}

// A damaged property set and a damaged pictures stream have fixed reasons of their own, while
// other streams get the broken chain's reason. A storage is reported with a slash after its name.
// In the property set's name the escape ends before the S only because S is no hex digit; a letter
// from A to F there would be read as part of the number.
INSTANTIATE_TEST_SUITE_P(
    Parts, CompressionJobDroppedTest,
    testing::Values(
        DroppedCase{"StreamWithABrokenChain", u"Thumbnail", 9000, true, {{"Thumbnail", brokenChainMark}}},
        DroppedCase{"SmallStreamWithABrokenChain", u"Notes", 500, true, {{"Notes", brokenChainMark}}},
        DroppedCase{"PropertySetWithABrokenChain",
                    u"\x05SummaryInformation",
                    600,
                    true,
                    {{"\x05SummaryInformation", "damaged property set: cannot be read"}}},
        DroppedCase{"PicturesWithABrokenChain",
                    u"Pictures",
                    0,
                    true,
                    {{"Pictures", "damaged pictures stream: cannot be read"}}},
        DroppedCase{"StorageAtTheRoot", u"ObjectPool", 0, false, {{"ObjectPool/", "storage not copied"}}},
        DroppedCase{"NothingDamaged", u"Thumbnail", 9000, false, {}}),
    caseName<DroppedCase>);

// ---- an old file carrying a 97 presentation ----

TEST_F(CompressionJobTest, DualStorageIsCompressedFromTheExtractedCopy) {
    // The outer document stream holds pattern bytes and could not be read as a presentation, so
    // success shows that the job took the one inside the storage. Inner Extra shows that a stream
    // the job has no use for is carried over from there too.
    CompoundContent presentation97 = twoPictures().content();
    presentation97.streams.push_back({"Inner Extra", test::patternBytes(70, 7)});
    CompoundContent old;
    old.streams = {{"Header", test::patternBytes(90, 8)},
                   {"PowerPoint Document", test::patternBytes(300, 9)}};
    old.storages = {{"PP97_DUALSTORAGE", presentation97.streams}};
    writeInput(old);

    test::RecordingHost host;
    JobResult result = run(host);

    ASSERT_EQ(result.outcome, JobOutcome::Compressed) << result.report;
    EXPECT_EQ(host.pictures, 2u);
    CompoundContent written = CompoundContent::read(output());
    // The output has the layout of the inner presentation: the outer Header and the storage itself
    // are gone, and the inner streams now lie at the root.
    EXPECT_EQ(written.streamNames(), presentation97.streamNames());
    EXPECT_TRUE(written.storages.empty());
    EXPECT_EQ(written.at("Pictures"), presentation97.at("Pictures"));
    EXPECT_EQ(written.at("Inner Extra"), presentation97.at("Inner Extra"));
    EXPECT_EQ(outputFolder(), std::vector<std::string>{"deck small.ppt"});
}

TEST_F(CompressionJobTest, DualStorageHoldingAnOldFileAgainIsAnOldVersion) {
    // The inner content has a Header stream but no dual storage of its own. Extraction therefore
    // leads to another old file, and the job has to end with OldVersion and its message, not with
    // a failure.
    CompoundContent inner = withHeader();
    CompoundContent old;
    old.streams = {{"Header", test::patternBytes(90, 8)}};
    old.storages = {{"PP97_DUALSTORAGE", inner.streams}};
    writeInput(old);

    test::RecordingHost host;
    JobResult result = run(host);

    EXPECT_EQ(result.outcome, JobOutcome::OldVersion);
    EXPECT_EQ(result.messageId, message::oldVersion);
    EXPECT_EQ(outputFolder(), std::vector<std::string>{});
}

// A failure after the 97 presentation was extracted is reported with the user's file, never with
// the temporary copy the job read.
TEST_F(CompressionJobTest, FailureInsideTheExtractedCopyNamesTheUsersFile) {
    CompoundContent presentation97 = twoPictures().content();
    // The token stays the ordinary one, so the unreadable document gives Failed here, unlike the
    // encrypted case above with the same 700 bytes. The failure comes after extraction, when the
    // job is reading its own copy.
    presentation97.at("PowerPoint Document") = test::patternBytes(700, 3);
    CompoundContent old;
    old.streams = {{"Header", test::patternBytes(90, 8)}};
    old.storages = {{"PP97_DUALSTORAGE", presentation97.streams}};
    writeInput(old);

    test::RecordingHost host;
    JobResult result = run(host);

    ASSERT_EQ(result.outcome, JobOutcome::Failed);
    EXPECT_EQ(result.report,
              "Input file:  " + input() + "\r\nOutput file: " + output() + "\r\n" + result.description);
    // The comparison above takes in result.description as it is, so a temporary path inside the
    // description would pass it. This search covers that part.
    EXPECT_EQ(result.report.find(tmp_.path().string()), std::string::npos) << result.report;
    EXPECT_EQ(outputFolder(), std::vector<std::string>{});
}

// ---- files that are not compound files ----

struct NotStorageCase {
    const char* name;
    Bytes bytes;
};

class CompressionJobNotStorageTest : public CompressionJobTest,
                                     public testing::WithParamInterface<NotStorageCase> {};

// Repeats the line to make a file longer than a compound file's 512-byte header: 28 characters
// times 40 is 1120 bytes.
Bytes text(const std::string& line, int times) {
    Bytes bytes;
    for (int i = 0; i < times; ++i)
        bytes.insert(bytes.end(), line.begin(), line.end());
    return bytes;
}

// The same description is expected whether the file is empty, too short for a header, or long
// enough with the wrong content, so a short read must not surface as an error of another kind. The
// report is the two file lines followed by the description, joined with CR LF.
TEST_P(CompressionJobNotStorageTest, FailsWithTheReport) {
    writeInput(GetParam().bytes);
    test::RecordingHost host;
    JobResult result = run(host);

    EXPECT_EQ(result.outcome, JobOutcome::Failed);
    EXPECT_EQ(result.messageId, 0);
    EXPECT_EQ(result.description, "The file exists but is not a storage object");
    EXPECT_EQ(result.report, "Input file:  " + input() + "\r\nOutput file: " + output() +
                                 "\r\nThe file exists but is not a storage object");
    EXPECT_EQ(outputFolder(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Files, CompressionJobNotStorageTest,
                         testing::Values(NotStorageCase{"Empty", {}},
                                         NotStorageCase{"Short", {1, 2, 3, 4, 5}},
                                         NotStorageCase{"Text", text("Not a compound file at all.\n", 40)}),
                         caseName<NotStorageCase>);

// ---- cancelling ----

TEST_F(CompressionJobTest, CancelAfterTheFirstPictureLeavesNothingBehind) {
    writeInput(twoPictures().content());
    test::RecordingHost host;
    // The host cancels once one picture is done. The counts below then show that the total of 2
    // was announced before the work began and that the second picture was not reported as done.
    host.cancelAfter = 1;
    JobResult result = run(host);

    EXPECT_EQ(result.outcome, JobOutcome::Cancelled);
    EXPECT_EQ(host.done, 1u);
    EXPECT_EQ(host.pictures, 2u);
    EXPECT_EQ(outputFolder(), std::vector<std::string>{});
}

TEST_F(CompressionJobTest, HostReportsEveryPictureWhenNotCancelling) {
    // The builder is kept in a variable because the expected byte total is asked of it afterwards.
    // The total covers the picture records of both pictures, and the sum is made in 64 bits.
    PresentationBuilder builder = twoPictures();
    writeInput(builder.content());
    test::RecordingHost host;
    JobResult result = run(host);

    ASSERT_EQ(result.outcome, JobOutcome::Compressed);
    EXPECT_EQ(host.pictures, 2u);
    EXPECT_EQ(host.bytes, std::uint64_t{builder.pictureRecordSize(0)} + builder.pictureRecordSize(1));
    EXPECT_EQ(host.done, 2u);
}

// ---- locked files ----

TEST_F(CompressionJobTest, LockedInputAsksAndGivesUp) {
    writeInput(plain());
    LockHolder lock(input());
    test::RecordingHost host;
    // One answer for each question. The first attempt fails and the host says yes, the second
    // fails and it says no, so two questions are recorded and the job ends with InputLocked.
    host.retryAnswers = {true, false};
    JobResult result = run(host);

    EXPECT_EQ(result.outcome, JobOutcome::InputLocked);
    EXPECT_EQ(result.messageId, message::inputLocked);
    EXPECT_EQ(host.questions, (std::vector<int>{message::inputLocked, message::inputLocked}));
    EXPECT_EQ(outputFolder(), std::vector<std::string>{});
}

TEST_F(CompressionJobTest, LockedInputReleasedBeforeTheRetryIsCompressed) {
    writeInput(plain());
    LockHolder lock(input());
    test::RecordingHost host;
    host.retryAnswers = {true};
    // The lock is released while the question is being asked, before the answer is acted on, so
    // the retry is sure to find the file free. The single recorded question shows that one retry
    // was enough.
    host.onQuestion = [&](int) { lock.release(); };
    JobResult result = run(host);

    EXPECT_EQ(result.outcome, JobOutcome::Compressed) << result.report;
    EXPECT_EQ(host.questions, std::vector<int>{message::inputLocked});
    EXPECT_EQ(outputFolder(), std::vector<std::string>{"deck small.ppt"});
}

TEST_F(CompressionJobTest, LockedOutputIsTriedOncePerYesThenGivenUp) {
    writeInput(plain());
    // An older output that the job must not touch until it can replace it; its bytes are compared
    // again after the job has given up.
    const Bytes previous = test::patternBytes(100, 10);
    test::writeFile(output(), previous);
    LockHolder lock(output());
    test::RecordingHost host;
    // Two yes answers and a no make three attempts and three questions: the first try and one more
    // for each yes.
    host.retryAnswers = {true, true, false};
    JobResult result = run(host);

    EXPECT_EQ(result.outcome, JobOutcome::OutputLocked);
    EXPECT_EQ(result.messageId, message::outputLocked);
    EXPECT_EQ(host.questions,
              (std::vector<int>{message::outputLocked, message::outputLocked, message::outputLocked}));
    EXPECT_EQ(test::readFile(output()), previous);
    EXPECT_EQ(outputFolder(), std::vector<std::string>{"deck small.ppt"}); // no partial file beside it
}

// Counterpart of the test above: once the lock is gone, the 100 old bytes must give way to a
// complete compound file.
TEST_F(CompressionJobTest, LockedOutputReleasedBeforeTheRetryIsReplaced) {
    writeInput(plain());
    test::writeFile(output(), test::patternBytes(100, 10));
    LockHolder lock(output());
    test::RecordingHost host;
    host.retryAnswers = {true};
    host.onQuestion = [&](int) { lock.release(); };
    JobResult result = run(host);

    ASSERT_EQ(result.outcome, JobOutcome::Compressed) << result.report;
    EXPECT_EQ(host.questions, std::vector<int>{message::outputLocked});
    // Reading the file as a compound file and comparing the pictures shows that the new content
    // replaced the old. The expected bytes come from a fresh twoPictures, which equals the one
    // written as input.
    EXPECT_EQ(CompoundContent::read(output()).at("Pictures"), twoPictures().picturesBytes());
    EXPECT_EQ(outputFolder(), std::vector<std::string>{"deck small.ppt"});
}

} // namespace
} // namespace trelvane
