#include "batch/BatchFile.h"

#include "batch/StringTable.h"
#include "engine/CurrentUser.h"
#include "engine/cfb/Format.h"
#include "tests/support/CfbBuilder.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestProcesses.h"
#include "tests/unit/document/PresentationTestSupport.h"
#include "tests/unit/package/PackageFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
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

// ---- presentations ----

// A presentation whose document stream is not records at all: the job itself fails on it.
CompoundContent garbageDocument() {
    // The other streams stay as they were, so the file still passes for a presentation before the
    // job and fails inside it, which is what makes it countedAsFailed.
    CompoundContent content = test::smallPresentation().content();
    content.at("PowerPoint Document") = test::patternBytes(700, 3);
    return content;
}

Bytes textBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// ---- what is on the disk ----

// A path as found: missing, a file and its bytes, or a folder and the names below it.
struct PathState {
    // A default PathState means missing. Bytes are filled for a file and names for a folder; the
    // unused member stays empty, so comparing all three members works for every kind.
    enum class Kind { missing, file, folder };
    Kind kind = Kind::missing;
    Bytes bytes;
    std::vector<std::string> names;
    // Compares kind, bytes and names. A changed mode or time does not show here, nor do changed
    // contents of files inside a folder, since a folder is recorded by names alone.
    bool operator==(const PathState&) const = default;
};

// Every name below the folder, relative to it, hidden ones included, sorted.
std::vector<std::string> treeListing(const fs::path& folder) {
    std::vector<std::string> names;
    // Errors end the walk instead of throwing, so a missing folder gives an empty list. Links to
    // folders are listed but not entered, which is the iterator's default.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        names.push_back(it->path().lexically_relative(folder).string());
    // Directory order is unspecified, so lists could not be compared without sorting.
    std::sort(names.begin(), names.end());
    return names;
}

// Both checks follow symbolic links, so a link is recorded as what it leads to. A pipe is neither
// folder nor regular file: it keeps Kind::missing and is not opened, because opening one for
// reading waits for a writer. A pipe that vanished would show in the listing of its folder
// instead.
PathState stateOf(const std::string& path) {
    PathState state;
    std::error_code error;
    if (fs::is_directory(path, error)) {
        state.kind = PathState::Kind::folder;
        state.names = treeListing(path);
    } else if (fs::is_regular_file(path, error)) {
        state.kind = PathState::Kind::file;
        state.bytes = test::readFile(path);
    }
    return state;
}

// Lets gtest print a short summary when a comparison fails. Two files of the same length but with
// different bytes print the same text, so equal summaries do not mean equal states.
std::ostream& operator<<(std::ostream& os, const PathState& state) {
    switch (state.kind) {
    case PathState::Kind::missing: return os << "missing";
    case PathState::Kind::file: return os << "file of " << state.bytes.size() << " bytes";
    case PathState::Kind::folder: return os << "folder of " << state.names.size() << " entries";
    }
    return os;
}

std::uint64_t sizeOf(const std::string& path) {
    return static_cast<std::uint64_t>(fs::file_size(path));
}

mode_t currentUmask() {
    // The mask can be read only by setting it, so it is 0 for a moment and then put back. No other
    // thread should create files in between, as they would get their full requested mode.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// EXPECT_EQ does not stop the test. If stat fails, the caller gets a zeroed status and its own
// checks run on that.
struct stat statusOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

// utimensat takes the access time first and the modification time second; both get the same
// nanoseconds, which must be below 1000000000. The assertion returns from this helper alone, so
// the test goes on after a failure.
void setTimes(const std::string& path, std::int64_t accessSeconds, std::int64_t modifiedSeconds, long nanoseconds) {
    struct timespec times[2] = {{static_cast<time_t>(accessSeconds), nanoseconds},
                                {static_cast<time_t>(modifiedSeconds), nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Every file runs with the temporary folder pointed at a scratch folder, which must be empty again
// afterwards.
class BatchFileTest : public testing::Test {
protected:
    // TMPDIR changes here, after the members are built, so dir_ and tmp_ both sit in the original
    // temporary folder and not inside one another.
    void SetUp() override { temporaryFolder_.emplace(tmp_.path().string()); }
    void TearDown() override {
        // TMPDIR is restored before the check, so a failed expectation cannot leave it pointing at
        // a folder that is about to be removed.
        temporaryFolder_.reset();
        EXPECT_EQ(treeListing(tmp_.path()), std::vector<std::string>{}) << "temporary files left";
    }

    std::string path(const std::string& name) const { return dir_.file(name); }
    // Both names are placed below dir_. Nothing is created here: with the defaults, the test has
    // to write deck.ppt itself, and the output does not exist until the job or the case makes it.
    FileRequest request(const std::string& input = "deck.ppt", const std::string& output = "deck small.ppt") const {
        FileRequest r;
        r.input = path(input);
        r.output = path(output);
        return r;
    }
    // Uses the fixture's host_, which keeps what it recorded. gtest builds a new fixture object
    // for each test, so the counts start afresh as long as a test calls this once.
    FileResult compress(const FileRequest& r) { return compressFile(r, settings_, host_); }

    test::ScratchDir dir_;
    test::ScratchDir tmp_;
    std::optional<TemporaryFolderOverride> temporaryFolder_;
    JobSettings settings_;
    test::RecordingHost host_;
};

// ---- files turned away before the job ----

// What a refusal case starts from: the request and, for the lock cases, the process holding a lock.
struct RefusalSetup {
    // Refers to the fixture's dir_, so cases can add files beside the input without owning the
    // folder.
    const test::ScratchDir& dir;
    FileRequest request;
    // Held here and not inside the prepare function, because the LockHolder destructor ends the
    // other process and its lock. It has to last through compress and the checks after it.
    std::unique_ptr<LockHolder> lock;
};

struct RefusalCase {
    const char* name;
    // A plain function, since the cases are built when the suite is registered, before a fixture
    // or a scratch folder exists. The test calls it later with its own setup.
    void (*prepare)(RefusalSetup& setup);
    int messageId;
};

void deckAt(const std::string& path) {
    test::smallPresentation().save(path);
}

void inputIsAFolder(RefusalSetup& s) {
    s.request.input = s.dir.file("talks.ppt");
    fs::create_directory(s.request.input);
}
void inputIsAFolderInABatchWithExistingOutput(RefusalSetup& s) {
    inputIsAFolder(s);
    s.request.batch = true;
    test::writeFile(s.request.output, textBytes("earlier output"));
}
void inputMissing(RefusalSetup&) {}
void inputMissingInABatchWithExistingOutput(RefusalSetup& s) {
    s.request.batch = true;
    test::writeFile(s.request.output, textBytes("earlier output"));
}
void outputIsTheInput(RefusalSetup& s) {
    deckAt(s.request.input);
    s.request.output = s.request.input;
}
void outputIsTheInputInABatch(RefusalSetup& s) {
    outputIsTheInput(s);
    s.request.batch = true;
}
void outputIsTheInputThroughDotDot(RefusalSetup& s) {
    deckAt(s.request.input);
    fs::create_directory(s.dir.file("sub"));
    s.request.output = s.dir.file("sub/../deck.ppt");
}
void outputIsTheInputThroughDot(RefusalSetup& s) {
    deckAt(s.request.input);
    s.request.output = s.dir.file("./deck.ppt");
}
void outputIsAHardLinkToTheInput(RefusalSetup& s) {
    deckAt(s.request.input);
    fs::create_hard_link(s.request.input, s.request.output);
}
void outputIsASymbolicLinkToTheInput(RefusalSetup& s) {
    deckAt(s.request.input);
    fs::create_symlink(s.request.input, s.request.output);
}
void outputExistsInABatch(RefusalSetup& s) {
    deckAt(s.request.input);
    s.request.batch = true;
    test::writeFile(s.request.output, textBytes("earlier output"));
}
void outputExistsAndLockedInABatch(RefusalSetup& s) {
    outputExistsInABatch(s);
    s.lock = std::make_unique<LockHolder>(s.request.output);
}
void outputLocked(RefusalSetup& s) {
    deckAt(s.request.input);
    test::writeFile(s.request.output, textBytes("earlier output"));
    s.lock = std::make_unique<LockHolder>(s.request.output);
}
void outputLockedInABatchWithOverwrite(RefusalSetup& s) {
    outputLocked(s);
    s.request.batch = true;
    s.request.overwriteExisting = true;
}
void outputIsAFolder(RefusalSetup& s) {
    deckAt(s.request.input);
    fs::create_directory(s.request.output);
}
void outputIsAFolderInABatchWithOverwrite(RefusalSetup& s) {
    outputIsAFolder(s);
    test::writeFile(s.request.output + "/inside.txt", textBytes("kept"));
    s.request.batch = true;
    s.request.overwriteExisting = true;
}
void outputIsAPipe(RefusalSetup& s) {
    deckAt(s.request.input);
    ::mkfifo(s.request.output.c_str(), 0600);
    s.request.overwriteExisting = true;
}
void outputFolderMissing(RefusalSetup& s) {
    deckAt(s.request.input);
    s.request.output = s.dir.file("nowhere/deck small.ppt");
}
void outputBelowAFile(RefusalSetup& s) {
    deckAt(s.request.input);
    test::writeFile(s.dir.file("notes.txt"), textBytes("a file, not a folder"));
    s.request.output = s.dir.file("notes.txt/deck small.ppt");
}
// A folder in which nobody can create files, whatever the permissions of the user running the test.
void outputFolderTakesNoFiles(RefusalSetup& s) {
    deckAt(s.request.input);
    s.request.output = "/proc/trelvane test output.ppt";
}
void notACompoundFile(RefusalSetup& s) {
    test::writeFile(s.request.input, textBytes("just some text, not a presentation\n"));
}
void emptyInput(RefusalSetup& s) {
    test::writeFile(s.request.input, {});
}
void compoundFileOfAnotherProgram(RefusalSetup& s) {
    CompoundContent content;
    content.streams = {{"WordDocument", test::patternBytes(600, 2)}};
    content.save(s.request.input);
}
void namedLikeNewerFormat(RefusalSetup& s, const std::string& name) {
    s.request.input = s.dir.file(name);
    fs::create_directories(fs::path(s.request.input).parent_path());
    test::writeFile(s.request.input, textBytes("PK\x03\x04 a zip archive, as the newer formats are"));
}
void pptxName(RefusalSetup& s) {
    namedLikeNewerFormat(s, "deck.pptx");
}
void docxName(RefusalSetup& s) {
    namedLikeNewerFormat(s, "letter.docx");
}
void xlsxInsideTheName(RefusalSetup& s) {
    namedLikeNewerFormat(s, "figures.xlsx.ppt");
}
void pptxFolderName(RefusalSetup& s) {
    namedLikeNewerFormat(s, "old.pptx/deck.ppt");
}
void docxFolderName(RefusalSetup& s) {
    namedLikeNewerFormat(s, "old.docx/deck.ppt");
}
void capitalPptxName(RefusalSetup& s) {
    namedLikeNewerFormat(s, "DECK.PPTX");
}
void inputIsAPipe(RefusalSetup& s) {
    if (::mkfifo(s.request.input.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo failed");
}
void inputLocked(RefusalSetup& s) {
    deckAt(s.request.input);
    s.lock = std::make_unique<LockHolder>(s.request.input);
}

class BatchFileRefusalTest : public BatchFileTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(BatchFileRefusalTest, FailsWithTheMessageAndLeavesEverythingAsItWas) {
    const RefusalCase& c = GetParam();
    RefusalSetup setup{dir_, request(), nullptr};
    // Has to run before the snapshots below, both because it creates the files they record and
    // because it may change the paths in the request.
    c.prepare(setup);
    const FileRequest& r = setup.request;
    const PathState inputBefore = stateOf(r.input);
    const PathState outputBefore = stateOf(r.output);
    const std::vector<std::string> folderBefore = treeListing(dir_.path());
    std::error_code error;
    // file_size reports an error for a folder or a missing file, so it is asked about regular
    // files only. A refused regular file is still expected to carry its real size, and anything
    // else carries 0.
    const std::uint64_t expectedSize = fs::is_regular_file(r.input, error) ? sizeOf(r.input) : 0;

    FileResult result = compress(r);

    EXPECT_EQ(result.state, FileState::Failed);
    EXPECT_EQ(result.messageId, c.messageId);
    // Stops the test before the next line compares a string with a null pointer.
    ASSERT_NE(stringText(c.messageId), nullptr);
    EXPECT_EQ(result.description, stringText(c.messageId));
    // This flag is what separates a refusal from a failed job, as both have the state Failed:
    // RunCounters counts a result as failed when it is set.
    EXPECT_FALSE(result.countedAsFailed) << "turned away before the job";
    EXPECT_EQ(result.report, "");
    EXPECT_EQ(result.originalSize, expectedSize);
    EXPECT_EQ(result.compressedSize, 0u);
    EXPECT_EQ(result.reduction, 0.0);
    EXPECT_EQ(result.seconds, 0.0);
    // The state alone could not show that the job was started and then abandoned; the host's
    // counts being zero does.
    EXPECT_EQ(host_.pictures, 0u) << "the job ran";
    EXPECT_EQ(host_.bytes, 0u) << "the job ran";
    EXPECT_TRUE(host_.questions.empty());
    EXPECT_EQ(stateOf(r.input), inputBefore) << "the input changed";
    EXPECT_EQ(stateOf(r.output), outputBefore) << "something was written at the output";
    // Catches a stray file beside the input or output, such as a temporary one, which the two
    // comparisons above would miss.
    EXPECT_EQ(treeListing(dir_.path()), folderBefore) << "a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Checks, BatchFileRefusalTest,
    testing::Values(
        RefusalCase{"InputIsAFolder", inputIsAFolder, message::inputIsFolder},
        RefusalCase{"InputIsAFolderInABatchWithExistingOutput", inputIsAFolderInABatchWithExistingOutput,
                    message::inputIsFolder},
        RefusalCase{"InputMissing", inputMissing, message::inputMissing},
        RefusalCase{"InputMissingInABatchWithExistingOutput", inputMissingInABatchWithExistingOutput,
                    message::inputMissing},
        RefusalCase{"OutputIsTheInput", outputIsTheInput, message::sameFile},
        RefusalCase{"OutputIsTheInputInABatch", outputIsTheInputInABatch, message::sameFile},
        RefusalCase{"OutputIsTheInputThroughDotDot", outputIsTheInputThroughDotDot, message::sameFile},
        RefusalCase{"OutputIsTheInputThroughDot", outputIsTheInputThroughDot, message::sameFile},
        RefusalCase{"OutputIsAHardLinkToTheInput", outputIsAHardLinkToTheInput, message::sameFile},
        RefusalCase{"OutputIsASymbolicLinkToTheInput", outputIsASymbolicLinkToTheInput, message::sameFile},
        RefusalCase{"OutputExistsInABatch", outputExistsInABatch, message::outputExists},
        RefusalCase{"OutputExistsAndLockedInABatch", outputExistsAndLockedInABatch, message::outputExists},
        RefusalCase{"OutputLockedByAnotherProcess", outputLocked, message::outputInUse},
        RefusalCase{"OutputLockedInABatchWithOverwrite", outputLockedInABatchWithOverwrite, message::outputInUse},
        RefusalCase{"OutputIsAFolder", outputIsAFolder, message::outputNotCreated},
        RefusalCase{"OutputIsAFolderInABatchWithOverwrite", outputIsAFolderInABatchWithOverwrite,
                    message::outputNotCreated},
        RefusalCase{"OutputIsAPipe", outputIsAPipe, message::outputNotCreated},
        RefusalCase{"OutputFolderMissing", outputFolderMissing, message::outputNotCreated},
        RefusalCase{"OutputBelowAFile", outputBelowAFile, message::outputNotCreated},
        RefusalCase{"OutputFolderTakesNoFiles", outputFolderTakesNoFiles, message::outputNotCreated},
        RefusalCase{"NotACompoundFile", notACompoundFile, message::notPowerPoint},
        RefusalCase{"EmptyInput", emptyInput, message::notPowerPoint},
        RefusalCase{"CompoundFileOfAnotherProgram", compoundFileOfAnotherProgram, message::notPowerPoint},
        RefusalCase{"InputIsAPipe", inputIsAPipe, message::notPowerPoint},
        // A .pptx is compressed when it is a package: a name alone tells nothing any more.
        RefusalCase{"PptxNameOfNoPackage", pptxName, message::notPowerPoint},
        RefusalCase{"DocxName", docxName, message::office2007},
        RefusalCase{"XlsxInsideTheName", xlsxInsideTheName, message::office2007},
        RefusalCase{"PptxFolderName", pptxFolderName, message::notPowerPoint},
        RefusalCase{"DocxFolderName", docxFolderName, message::office2007},
        RefusalCase{"CapitalPptxNameIsNotRecognised", capitalPptxName, message::notPowerPoint},
        RefusalCase{"InputLockedByAnotherProcess", inputLocked, message::inputLocked}),
    caseName<RefusalCase>);

// ---- compressed and not reduced ----

double reductionOf(std::uint64_t original, std::uint64_t compressed) {
    // From 1000 to 250 bytes gives 75, and from 1000 to 1100 gives -10. The original must not be
    // 0.
    return 100.0 * (1.0 - static_cast<double>(compressed) / static_cast<double>(original));
}

TEST_F(BatchFileTest, SmallerOutputIsCompressedWithItsSizesAndReduction) {
    test::presentationWithStaleSlide().save(path("deck.ppt"));
    // Read before the call, so that the last check compares the input with its own earlier bytes.
    const Bytes input = test::readFile(path("deck.ppt"));

    FileResult result = compress(request());

    ASSERT_EQ(result.state, FileState::Compressed) << result.description;
    EXPECT_EQ(result.messageId, 0);
    EXPECT_EQ(result.description, "");
    EXPECT_FALSE(result.countedAsFailed);
    EXPECT_EQ(result.originalSize, input.size());
    // Compared with the file on the disk and not with another field, so a size that was computed
    // but not really written would be noticed.
    EXPECT_EQ(result.compressedSize, sizeOf(path("deck small.ppt")));
    EXPECT_LT(result.compressedSize, result.originalSize);
    EXPECT_DOUBLE_EQ(result.reduction, reductionOf(result.originalSize, result.compressedSize));
    EXPECT_GT(result.reduction, 0.0);
    // Zero is allowed, because a small deck may finish within one step of the clock.
    EXPECT_GE(result.seconds, 0.0);
    EXPECT_EQ(test::readFile(path("deck.ppt")), input) << "the input changed";
}

// A host that throws what the engine never would: the per-file boundary still ends the file.
struct ThrowingHost : test::RecordingHost {
    enum class What { standard, other } what = What::standard;
    // Called from within the job when the engine reports bytes, so the exception passes through
    // the engine on its way out and the deck used has to get that far.
    void addBytes(std::uint64_t) override {
        if (what == What::standard)
            throw std::out_of_range("vector::_M_range_check: __n (which is 7) >= this->size() (which is 3)");
        // An int does not derive from std::exception, so a handler for standard exceptions misses
        // it and only a catch-all stops it.
        throw 42;
    }
};

struct StrayExceptionCase {
    const char* name;
    ThrowingHost::What what;
    std::string description;
};

class BatchFileStrayExceptionTest : public BatchFileTest, public testing::WithParamInterface<StrayExceptionCase> {};

TEST_P(BatchFileStrayExceptionTest, FailsTheFileWithAMessage) {
    test::presentationWithStaleSlide().save(path("deck.ppt"));
    ThrowingHost host;
    host.what = GetParam().what;

    // Calls compressFile directly, because the compress helper would pass the fixture's host_ and
    // nothing would be thrown.
    FileResult result = compressFile(request(), settings_, host);

    EXPECT_EQ(result.state, FileState::Failed);
    // The exception arose inside the job, so unlike a refusal it counts as a failure.
    EXPECT_TRUE(result.countedAsFailed);
    EXPECT_EQ(result.description, GetParam().description);
    EXPECT_FALSE(std::filesystem::exists(path("deck small.ppt")));
}

// A standard exception adds its own text after a colon; anything else has no text to give, so the
// message ends with a full stop.
INSTANTIATE_TEST_SUITE_P(
    Kinds, BatchFileStrayExceptionTest,
    testing::Values(StrayExceptionCase{"OutOfRange", ThrowingHost::What::standard,
                                       "Unexpected error: vector::_M_range_check: __n (which is 7) >= this->size() "
                                       "(which is 3)"},
                    StrayExceptionCase{"NotAStandardException", ThrowingHost::What::other, "Unexpected error."}),
    caseName<StrayExceptionCase>);

TEST_F(BatchFileTest, OutputThatIsNotSmallerIsNotReducedAndStaysWritten) {
    test::smallPresentation().save(path("deck.ppt"));
    const Bytes input = test::readFile(path("deck.ppt"));

    FileResult result = compress(request());

    ASSERT_EQ(result.state, FileState::NotReduced) << result.description;
    EXPECT_EQ(result.messageId, 0);
    EXPECT_EQ(result.description, "");
    EXPECT_FALSE(result.countedAsFailed);
    EXPECT_EQ(result.originalSize, input.size());
    // The larger file is kept: NotReduced describes the outcome and is no reason to remove the
    // output.
    ASSERT_TRUE(fs::exists(path("deck small.ppt")));
    EXPECT_EQ(result.compressedSize, sizeOf(path("deck small.ppt")));
    // An equal size belongs here too. The output must be strictly smaller to count as Compressed,
    // which is why the reduction below may be exactly 0.
    EXPECT_GE(result.compressedSize, result.originalSize);
    EXPECT_DOUBLE_EQ(result.reduction, reductionOf(result.originalSize, result.compressedSize));
    EXPECT_LE(result.reduction, 0.0);
    EXPECT_EQ(test::readFile(path("deck.ppt")), input) << "the input changed";
}

struct ReplaceCase {
    const char* name;
    bool batch;
    bool overwrite;
};

class BatchFileReplaceTest : public BatchFileTest, public testing::WithParamInterface<ReplaceCase> {};

TEST_P(BatchFileReplaceTest, ExistingOutputIsReplaced) {
    test::presentationWithStaleSlide().save(path("deck.ppt"));
    const Bytes earlier = textBytes("earlier output");
    test::writeFile(path("deck small.ppt"), earlier);
    FileRequest r = request();
    r.batch = GetParam().batch;
    r.overwriteExisting = GetParam().overwrite;

    FileResult result = compress(r);

    ASSERT_EQ(result.state, FileState::Compressed) << result.description;
    EXPECT_NE(test::readFile(path("deck small.ppt")), earlier);
    EXPECT_EQ(result.compressedSize, sizeOf(path("deck small.ppt")));
}

// The fourth combination, a batch without overwriting, is missing because it is refused with
// outputExists, which the refusal tests cover.
INSTANTIATE_TEST_SUITE_P(Requests, BatchFileReplaceTest,
                         testing::Values(ReplaceCase{"SingleFile", false, false},
                                         ReplaceCase{"SingleFileWithOverwrite", false, true},
                                         ReplaceCase{"BatchWithOverwrite", true, true}),
                         caseName<ReplaceCase>);

// ---- failures of the job itself ----

struct JobFailureCase {
    const char* name;
    CompoundContent (*make)();
    // The name is part of the case because it changes the message: the same unknown token gives
    // notPowerPoint for deck.ppt and office2007 for deck.pptx.
    const char* inputName;
    int messageId; // 0: the engine's own description
};

CompoundContent withToken(std::uint32_t token) {
    PresentationBuilder builder = test::smallPresentation();
    builder.headerToken = token;
    return builder.content();
}
CompoundContent encrypted() {
    return withToken(CurrentUser::encryptedToken);
}
CompoundContent otherToken() {
    return withToken(0x11223344);
}
CompoundContent encryptedPackage() {
    return test::encryptedPackage();
}
CompoundContent oldVersionStream() {
    CompoundContent content = test::smallPresentation().content();
    content.streams.push_back({"PP40", test::patternBytes(64, 6)});
    return content;
}

class BatchFileJobFailureTest : public BatchFileTest, public testing::WithParamInterface<JobFailureCase> {};

TEST_P(BatchFileJobFailureTest, IsCountedAsFailedAndWritesNothing) {
    const JobFailureCase& c = GetParam();
    c.make().save(path(c.inputName));
    const Bytes input = test::readFile(path(c.inputName));
    const std::vector<std::string> folderBefore = treeListing(dir_.path());

    FileResult result = compress(request(c.inputName));

    EXPECT_EQ(result.state, FileState::Failed);
    EXPECT_TRUE(result.countedAsFailed);
    EXPECT_EQ(result.messageId, c.messageId);
    // A failure with a fixed message explains itself and has no report. With id 0 the engine's
    // wording is not pinned down, so the test asks that there is some and that the report repeats
    // it beside both paths.
    if (c.messageId != 0) {
        EXPECT_EQ(result.description, stringText(c.messageId));
        EXPECT_EQ(result.report, "");
    } else {
        EXPECT_NE(result.description, "");
        EXPECT_NE(result.report.find("Input file:  " + path(c.inputName)), std::string::npos) << result.report;
        EXPECT_NE(result.report.find("Output file: " + path("deck small.ppt")), std::string::npos) << result.report;
        EXPECT_NE(result.report.find(result.description), std::string::npos) << result.report;
    }
    // The size is known although the job failed, while the compressed size and the reduction stay
    // at 0 because no output was kept.
    EXPECT_EQ(result.originalSize, input.size());
    EXPECT_EQ(result.compressedSize, 0u);
    EXPECT_EQ(result.reduction, 0.0);
    EXPECT_FALSE(fs::exists(path("deck small.ppt")));
    EXPECT_EQ(treeListing(dir_.path()), folderBefore);
    EXPECT_EQ(test::readFile(path(c.inputName)), input) << "the input changed";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BatchFileJobFailureTest,
    testing::Values(JobFailureCase{"GarbageDocumentStream", garbageDocument, "deck.ppt", 0},
                    JobFailureCase{"Encrypted", encrypted, "deck.ppt", message::encrypted},
                    JobFailureCase{"OtherToken", otherToken, "deck.ppt", message::notPowerPoint},
                    JobFailureCase{"OtherTokenWithPptxName", otherToken, "deck.pptx", message::notPowerPoint},
                    JobFailureCase{"OtherTokenWithDocxName", otherToken, "deck.docx", message::office2007},
                    JobFailureCase{"EncryptedPackage", encryptedPackage, "deck.pptx", message::encrypted},
                    JobFailureCase{"OldVersion", oldVersionStream, "deck.ppt", message::oldVersion}),
    caseName<JobFailureCase>);

TEST_F(BatchFileTest, CancelledJobIsNeitherFailedNorWritten) {
    test::smallPresentation().save(path("deck.ppt"));
    // Makes the host cancel the job while it runs. The result carries a message like a failure
    // does, but it has its own state and is not counted as failed.
    host_.cancelAfter = 1;

    FileResult result = compress(request());

    EXPECT_EQ(result.state, FileState::Cancelled);
    EXPECT_EQ(result.messageId, message::cancelled);
    EXPECT_EQ(result.description, stringText(message::cancelled));
    EXPECT_FALSE(result.countedAsFailed);
    EXPECT_EQ(result.compressedSize, 0u);
    EXPECT_FALSE(fs::exists(path("deck small.ppt")));
}

// ---- times ----

struct TimesCase {
    const char* name;
    // The deck decides whether the output shrinks. The expected state is checked as well, so that
    // a case about a file that was not reduced cannot quietly turn into one about a compressed
    // file.
    PresentationBuilder (*deck)();
    bool preserve;
    FileState state;
};

class BatchFileTimesTest : public BatchFileTest, public testing::WithParamInterface<TimesCase> {};

// The two times differ, so an output that received them in swapped order would fail the
// comparison.
constexpr std::int64_t inputAccessed = 1000000000; // 2001-09-09
constexpr std::int64_t inputModified = 981173106;  // 2001-02-03
// Not zero, so that times copied in whole seconds do not pass.
constexpr long inputNanoseconds = 123456789;

TEST_P(BatchFileTimesTest, OutputGetsTheInputsTimesOnlyWhenAsked) {
    const TimesCase& c = GetParam();
    c.deck().save(path("deck.ppt"));
    // Set after saving, because writing the deck would move its times to the present.
    setTimes(path("deck.ppt"), inputAccessed, inputModified, inputNanoseconds);
    FileRequest r = request();
    r.preserveDateTime = c.preserve;

    FileResult result = compress(r);

    ASSERT_EQ(result.state, c.state) << result.description;
    // Read after the job. Reading the input may have moved its access time, so the output is
    // compared with what the input has now, and the modification time alone is checked against the
    // constants.
    const struct stat input = statusOf(path("deck.ppt"));
    const struct stat output = statusOf(path("deck small.ppt"));
    EXPECT_EQ(input.st_mtim.tv_sec, inputModified) << "the input's time changed";
    EXPECT_EQ(input.st_mtim.tv_nsec, inputNanoseconds) << "the input's time changed";
    if (c.preserve) {
        EXPECT_EQ(output.st_mtim.tv_sec, input.st_mtim.tv_sec);
        EXPECT_EQ(output.st_mtim.tv_nsec, input.st_mtim.tv_nsec);
        EXPECT_EQ(output.st_atim.tv_sec, input.st_atim.tv_sec);
        EXPECT_EQ(output.st_atim.tv_nsec, input.st_atim.tv_nsec);
    } else {
        // A day is a wide margin: a file written now is years later than inputModified, and the
        // check needs no exact clock.
        EXPECT_GT(output.st_mtim.tv_sec, inputModified + 24 * 3600) << "the output was given old times";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BatchFileTimesTest,
    testing::Values(TimesCase{"CompressedPreserved", test::presentationWithStaleSlide, true, FileState::Compressed},
                    TimesCase{"NotReducedPreserved", test::smallPresentation, true, FileState::NotReduced},
                    TimesCase{"CompressedNotPreserved", test::presentationWithStaleSlide, false, FileState::Compressed},
                    TimesCase{"NotReducedNotPreserved", test::smallPresentation, false, FileState::NotReduced}),
    caseName<TimesCase>);

// ---- the copy of files that did not get smaller ----

struct CopyCase {
    const char* name;
    // Takes the host as well as the request, because a case may have to cancel the job and not
    // just arrange files. Cases that need neither leave those parameters unnamed.
    void (*prepare)(const test::ScratchDir& dir, FileRequest& request, test::RecordingHost& host);
    FileState state;
    bool copied;
};

void notReducible(const test::ScratchDir& dir, FileRequest&, test::RecordingHost&) {
    test::smallPresentation().save(dir.file("deck.ppt"));
}
void reducible(const test::ScratchDir& dir, FileRequest&, test::RecordingHost&) {
    test::presentationWithStaleSlide().save(dir.file("deck.ppt"));
}
void failingJob(const test::ScratchDir& dir, FileRequest&, test::RecordingHost&) {
    garbageDocument().save(dir.file("deck.ppt"));
}
void notPowerPoint(const test::ScratchDir& dir, FileRequest&, test::RecordingHost&) {
    test::writeFile(dir.file("deck.ppt"), textBytes("just some text, not a presentation\n"));
}
// The deck would shrink if it were processed, so a copy here follows from the refusal and not from
// the size of the output.
void outputAlreadyThere(const test::ScratchDir& dir, FileRequest& request, test::RecordingHost&) {
    test::presentationWithStaleSlide().save(dir.file("deck.ppt"));
    test::writeFile(request.output, textBytes("earlier output"));
    request.batch = true;
}
// Uses a deck that would shrink for the same reason: the copy has to come from the job being
// cancelled.
void cancelledJob(const test::ScratchDir& dir, FileRequest&, test::RecordingHost& host) {
    test::presentationWithStaleSlide().save(dir.file("deck.ppt"));
    host.cancelAfter = 1;
}
// Writes no input, so the result is Failed as in other refusals, but the copy folder has to stay
// empty.
void missingInput(const test::ScratchDir&, FileRequest&, test::RecordingHost&) {}

class BatchFileCopyTest : public BatchFileTest, public testing::WithParamInterface<CopyCase> {
protected:
    std::string copies() const { return path("copies"); }
};

TEST_P(BatchFileCopyTest, InputIsCopiedUnlessItWasCompressed) {
    const CopyCase& c = GetParam();
    fs::create_directory(copies());
    FileRequest r = request();
    r.copyUncompressedTo = copies();
    // Runs before the input is recorded, since it writes the input. The copy folder and the
    // request are ready by then, so a case may still change them.
    c.prepare(dir_, r, host_);
    const PathState input = stateOf(r.input);

    FileResult result = compress(r);

    EXPECT_EQ(result.state, c.state) << result.description;
    if (c.copied) {
        // The whole listing is compared, so a temporary file left beside the copy fails the test
        // too.
        EXPECT_EQ(treeListing(copies()), std::vector<std::string>{"deck.ppt"});
        // The copy is compared with the input as it was before the call, which shows that the
        // original was copied and not the larger output.
        EXPECT_EQ(stateOf(copies() + "/deck.ppt"), input);
    } else {
        EXPECT_EQ(treeListing(copies()), std::vector<std::string>{});
    }
    EXPECT_EQ(stateOf(r.input), input) << "the input changed";
}

INSTANTIATE_TEST_SUITE_P(
    States, BatchFileCopyTest,
    testing::Values(CopyCase{"NotReduced", notReducible, FileState::NotReduced, true},
                    CopyCase{"Compressed", reducible, FileState::Compressed, false},
                    CopyCase{"JobFailed", failingJob, FileState::Failed, true},
                    CopyCase{"NotPowerPoint", notPowerPoint, FileState::Failed, true},
                    CopyCase{"OutputExistsInABatch", outputAlreadyThere, FileState::Failed, true},
                    CopyCase{"Cancelled", cancelledJob, FileState::Cancelled, true},
                    CopyCase{"MissingInputHasNothingToCopy", missingInput, FileState::Failed, false}),
    caseName<CopyCase>);

TEST_F(BatchFileTest, CopyReplacesAFileOfTheSameName) {
    fs::create_directory(path("copies"));
    test::writeFile(path("copies/deck.ppt"), textBytes("an older copy"));
    test::smallPresentation().save(path("deck.ppt"));
    FileRequest r = request();
    r.copyUncompressedTo = path("copies");

    FileResult result = compress(r);

    ASSERT_EQ(result.state, FileState::NotReduced);
    EXPECT_EQ(test::readFile(path("copies/deck.ppt")), test::readFile(path("deck.ppt")));
}

TEST_F(BatchFileTest, CopyIntoTheInputsOwnFolderLeavesTheInputAlone) {
    test::smallPresentation().save(path("deck.ppt"));
    const Bytes input = test::readFile(path("deck.ppt"));
    FileRequest r = request();
    // The copy would be named deck.ppt in the folder that already holds the input, so source and
    // destination are one file. Opening it for writing first would empty it before it was read.
    r.copyUncompressedTo = dir_.path().string();

    FileResult result = compress(r);

    ASSERT_EQ(result.state, FileState::NotReduced);
    EXPECT_EQ(test::readFile(path("deck.ppt")), input);
    // The space sorts before the full stop, so the output comes first in the list.
    EXPECT_EQ(treeListing(dir_.path()), (std::vector<std::string>{"deck small.ppt", "deck.ppt"}));
}

// The copy goes into a folder that may also hold the output; an output the request refused to touch
// must stay as it is.
struct KeptOutputCase {
    const char* name;
    bool lock;
    int messageId;
};

class BatchFileCopyKeepsOutputTest : public BatchFileTest, public testing::WithParamInterface<KeptOutputCase> {};

TEST_P(BatchFileCopyKeepsOutputTest, RefusedOutputInTheCopyFolderIsNotReplaced) {
    fs::create_directory(path("copies"));
    test::smallPresentation().save(path("deck.ppt"));
    const Bytes earlier = textBytes("earlier output");
    test::writeFile(path("copies/deck.ppt"), earlier);
    // The output has the very path the copy would take. The refused request asks for a copy, and
    // making it would replace the file the refusal was meant to keep.
    FileRequest r = request("deck.ppt", "copies/deck.ppt");
    r.copyUncompressedTo = path("copies");
    // Each case gets one reason to be refused: the unlocked one is a batch that may not overwrite,
    // and the locked one is a single file, which could replace the output but for the lock.
    r.batch = !GetParam().lock;
    // Declared outside the condition, so that the lock is still held while compress runs.
    std::unique_ptr<LockHolder> lock;
    if (GetParam().lock)
        lock = std::make_unique<LockHolder>(r.output);

    FileResult result = compress(r);

    EXPECT_EQ(result.state, FileState::Failed);
    EXPECT_EQ(result.messageId, GetParam().messageId);
    // Reading works while the other process holds its lock, because these locks bind only programs
    // that ask for them.
    EXPECT_EQ(test::readFile(path("copies/deck.ppt")), earlier);
}

INSTANTIATE_TEST_SUITE_P(Refusals, BatchFileCopyKeepsOutputTest,
                         testing::Values(KeptOutputCase{"ExistingInABatch", false, message::outputExists},
                                         KeptOutputCase{"Locked", true, message::outputInUse}),
                         caseName<KeptOutputCase>);

// ---- a copy that cannot be made ----

// The copy folder is made unusable in one of these ways (each fails for root too); the file fails
// with the reason instead of passing for a file whose copy was made.
struct FailedCopyCase {
    const char* name;
    void (*prepare)(const test::ScratchDir& dir, FileRequest& request, test::RecordingHost& host);
    // Text and not a full path, because the scratch folder does not exist yet when the cases are
    // built; the test joins the two.
    std::string folder; // the copy folder, inside the scratch folder
    void (*block)(const test::ScratchDir& dir);
    FileState state;         // of the file whose copy failed
    const char* description; // found in the file's description
};

void blockerFile(const test::ScratchDir& dir) {
    test::writeFile(dir.file("blocker"), textBytes("a file where a folder should be"));
}
void noBlock(const test::ScratchDir&) {}

class BatchFileFailedCopyTest : public BatchFileTest, public testing::WithParamInterface<FailedCopyCase> {};

TEST_P(BatchFileFailedCopyTest, FailsTheFileWithTheReasonAndLeavesNoCopy) {
    const FailedCopyCase& c = GetParam();
    // Comes before the listing is taken, so that the blocking file is in both lists and does not
    // look like something left behind.
    c.block(dir_);
    FileRequest r = request();
    r.copyUncompressedTo = path(c.folder);
    c.prepare(dir_, r, host_);
    const PathState input = stateOf(r.input);
    const std::vector<std::string> before = treeListing(dir_.path());

    FileResult result = compress(r);

    EXPECT_EQ(result.state, c.state) << result.description;
    // Holds for the cancelled case as well: a file that would otherwise be Cancelled or NotReduced
    // becomes Failed and is counted when its copy cannot be made.
    EXPECT_TRUE(result.countedAsFailed);
    EXPECT_NE(result.description.find(c.description), std::string::npos) << result.description;
    // The folder may be named in either text, so the two are joined before searching.
    EXPECT_NE((result.description + result.cause).find(path(c.folder)), std::string::npos)
        << "the reason names the copy's folder: " << result.description << " / " << result.cause;
    EXPECT_EQ(stateOf(r.input), input) << "the input changed";
    std::vector<std::string> after = treeListing(dir_.path());
    // The output is there when the job finished without reducing the file and absent when it
    // failed or was cancelled. Taking it out lets one comparison serve all cases.
    after.erase(std::remove(after.begin(), after.end(), "deck small.ppt"), after.end());
    EXPECT_EQ(after, before) << "a copy or a temporary file was left";
}

// A failed job keeps its own description and has the copy's failure added to it, hence the words
// "not made either"; the other cases have no earlier failure to keep. The case with a missing
// folder also shows that compressFile does not create the copy folder.
INSTANTIATE_TEST_SUITE_P(
    Folders, BatchFileFailedCopyTest,
    testing::Values(
        FailedCopyCase{"NotReducedParentIsAFile", notReducible, "blocker/copies", blockerFile,
                       FileState::Failed, "The copy of the original that did not compress was not made."},
        FailedCopyCase{"NotReducedFolderIsAFile", notReducible, "blocker", blockerFile, FileState::Failed,
                       "The copy of the original that did not compress was not made."},
        FailedCopyCase{"NotReducedFolderMissing", notReducible, "missing/copies", noBlock, FileState::Failed,
                       "The copy of the original that did not compress was not made."},
        FailedCopyCase{"JobFailedKeepsItsMessage", failingJob, "blocker/copies", blockerFile,
                       FileState::Failed, "The copy of the original was not made either: "},
        FailedCopyCase{"CancelledParentIsAFile", cancelledJob, "blocker/copies", blockerFile,
                       FileState::Failed, "The copy of the original that did not compress was not made."}),
    caseName<FailedCopyCase>);

// The copy is written under another name and renamed: a file of the same name is replaced as a
// whole, so another link to it keeps what it held.
TEST_F(BatchFileTest, CopyReplacesAFileOfTheSameNameWithoutWritingIntoIt) {
    fs::create_directory(path("copies"));
    const Bytes older = textBytes("an older copy");
    test::writeFile(path("copies/deck.ppt"), older);
    // A second name for the old copy, placed outside the copies folder so that it stays out of the
    // last listing. Writing into the old file would change what both names hold, while renaming a
    // new file over one leaves the other alone.
    fs::create_hard_link(path("copies/deck.ppt"), path("other name.ppt"));
    test::smallPresentation().save(path("deck.ppt"));
    ASSERT_EQ(::chmod(path("deck.ppt").c_str(), 0640), 0);
    FileRequest r = request();
    r.copyUncompressedTo = path("copies");

    FileResult result = compress(r);

    ASSERT_EQ(result.state, FileState::NotReduced) << result.description;
    EXPECT_EQ(test::readFile(path("copies/deck.ppt")), test::readFile(path("deck.ppt")));
    EXPECT_EQ(test::readFile(path("other name.ppt")), older);
    // The copy takes the input's permissions as limited by the process mask: 0640 stays 0640 under
    // a mask of 022 and becomes 0600 under 077.
    EXPECT_EQ(statusOf(path("copies/deck.ppt")).st_mode & 0777, 0640u & ~currentUmask());
    EXPECT_EQ(treeListing(path("copies")), std::vector<std::string>{"deck.ppt"});
}

// ---- parts of the input the output is written without ----

TEST_F(BatchFileTest, DroppedStreamIsListedInTheResultAndItsReport) {
    const test::BrokenStreamPresentation deck = test::presentationWithBrokenStream();
    test::writeFile(path("deck.ppt"), deck.bytes);

    FileResult result = compress(request());

    ASSERT_EQ(result.state, FileState::Compressed) << result.description;
    const std::vector<DroppedStream> expected{{"Thumbnail", deck.reason}};
    EXPECT_EQ(result.dropped, expected);
    EXPECT_EQ(result.report, "Input file:  " + path("deck.ppt") +
                                 "\r\nOutput file: " + path("deck small.ppt") +
                                 "\r\nLeft out of the output:\r\n  Thumbnail: " + deck.reason + "\r\n");
}

struct DroppedTextCase {
    const char* name;
    std::vector<DroppedStream> dropped;
    std::string text;
};

class DroppedTextTest : public testing::TestWithParam<DroppedTextCase> {};

TEST_P(DroppedTextTest, ListsEveryItemOnItsOwnLine) {
    EXPECT_EQ(droppedText(GetParam().dropped), GetParam().text);
}

// An empty list gives an empty text without the heading. A control character is written out, so
// the single byte 5 at the start of a name appears as the four characters \x05.
INSTANTIATE_TEST_SUITE_P(
    Lists, DroppedTextTest,
    testing::Values(
        DroppedTextCase{"Nothing", {}, ""},
        DroppedTextCase{"Two",
                        {{"Thumbnail", "cannot be read: x"}, {"ObjectPool/", "storage not copied"}},
                        "Left out of the output:\r\n  Thumbnail: cannot be read: x\r\n  ObjectPool/: "
                        "storage not copied\r\n"},
        DroppedTextCase{"ControlCharacterShown",
                        {{"\x05SummaryInformation", "damaged property set: cannot be read"}},
                        "Left out of the output:\r\n  \\x05SummaryInformation: damaged property set: "
                        "cannot be read\r\n"}),
    caseName<DroppedTextCase>);

// ---- state names ----

struct StateNameCase {
    const char* name;
    FileState state;
    const char* text;
};

class FileStateNameTest : public testing::TestWithParam<StateNameCase> {};

// Compares the characters; a plain equality check on two C strings would compare their addresses.
TEST_P(FileStateNameTest, NamesTheState) {
    EXPECT_STREQ(fileStateName(GetParam().state), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(States, FileStateNameTest,
                         testing::Values(StateNameCase{"Pending", FileState::Pending, "pending"},
                                         StateNameCase{"Compressed", FileState::Compressed, "compressed"},
                                         StateNameCase{"Failed", FileState::Failed, "failed"},
                                         StateNameCase{"NotReduced", FileState::NotReduced, "not reduced"},
                                         StateNameCase{"Cancelled", FileState::Cancelled, "cancelled"},
                                         StateNameCase{"Running", FileState::Running, "running"}),
                         caseName<StateNameCase>);

// ---- counters ----

FileResult resultOf(FileState state, bool countedAsFailed, std::uint64_t original, std::uint64_t compressed,
                    double reduction, double seconds) {
    // Sets just the fields the counter tests vary; the others keep their defaults.
    FileResult result;
    result.state = state;
    result.countedAsFailed = countedAsFailed;
    result.originalSize = original;
    result.compressedSize = compressed;
    result.reduction = reduction;
    result.seconds = seconds;
    return result;
}

struct CountersCase {
    const char* name;
    std::vector<FileResult> results;
    // How often addCancelledBeforeStart is called after the results are added. Such files have no
    // FileResult, so a number is enough.
    int cancelledBeforeStart;
    int processed;
    int failed;
    int compressed;
    double reductionSum;
    // Signed, because outputs may be larger than their inputs: 1000 bytes becoming 1500 must add
    // -500 and not wrap around to a huge number.
    std::int64_t bytesSaved;
    double seconds;
    double average;
};

class RunCountersTest : public testing::TestWithParam<CountersCase> {};

TEST_P(RunCountersTest, AddsEveryResult) {
    const CountersCase& c = GetParam();
    RunCounters counters;
    for (const FileResult& result : c.results)
        counters.add(result);
    for (int i = 0; i < c.cancelledBeforeStart; ++i)
        counters.addCancelledBeforeStart();

    EXPECT_EQ(counters.processed, c.processed);
    EXPECT_EQ(counters.failed, c.failed);
    EXPECT_EQ(counters.compressed, c.compressed);
    EXPECT_DOUBLE_EQ(counters.reductionSum, c.reductionSum);
    EXPECT_EQ(counters.bytesSaved, c.bytesSaved);
    EXPECT_DOUBLE_EQ(counters.seconds, c.seconds);
    // The sum is divided by the number of compressed files and not by all that were processed.
    // With none compressed the average is 0, where a division would give NaN.
    EXPECT_DOUBLE_EQ(counters.averageReduction(), c.average);
}

// The suffix makes the arithmetic 64 bits wide, so that 5 * gigabyte does not overflow.
constexpr std::uint64_t gigabyte = 1024ull * 1024 * 1024;

// In MixedRun six files are processed and two count as failed, those with the flag set. The other
// two that ran to the end give 75 - 10 = 65, an average of 32.5, and save 1500 - 100 = 1400 bytes
// in 2 + 1 = 3 seconds; the failed file's 4 seconds are left out. LargeFiles saves 4 and loses 2
// gigabytes, and the remaining 2147483648 bytes no longer fit in a signed 32-bit number.
INSTANTIATE_TEST_SUITE_P(
    Runs, RunCountersTest,
    testing::Values(
        CountersCase{"Nothing", {}, 0, 0, 0, 0, 0, 0, 0, 0},
        CountersCase{"OneCompressed",
                     {resultOf(FileState::Compressed, false, 1000, 250, 75, 2)},
                     0, 1, 0, 1, 75, 750, 2, 75},
        CountersCase{"NotReducedCountsAsCompressed",
                     {resultOf(FileState::NotReduced, false, 1000, 1100, -10, 1)},
                     0, 1, 0, 1, -10, -100, 1, -10},
        CountersCase{"SavedBytesGoNegative",
                     {resultOf(FileState::Compressed, false, 1000, 900, 10, 1),
                      resultOf(FileState::NotReduced, false, 1000, 1500, -50, 1)},
                     0, 2, 0, 2, -40, -400, 2, -20},
        CountersCase{"FailuresOnlyAverageZero",
                     {resultOf(FileState::Failed, true, 500, 0, 0, 0), resultOf(FileState::Failed, false, 800, 0, 0, 0),
                      resultOf(FileState::Cancelled, false, 700, 0, 0, 0)},
                     0, 3, 1, 0, 0, 0, 0, 0},
        CountersCase{"MixedRun",
                     {resultOf(FileState::Compressed, false, 2000, 500, 75, 2),
                      resultOf(FileState::Failed, true, 500, 0, 0, 4),
                      resultOf(FileState::NotReduced, false, 1000, 1100, -10, 1),
                      resultOf(FileState::Failed, false, 800, 0, 0, 0),
                      resultOf(FileState::Cancelled, false, 900, 0, 0, 0),
                      resultOf(FileState::Failed, true, 300, 0, 0, 0)},
                     0, 6, 2, 2, 65, 1400, 3, 32.5},
        CountersCase{"CancelledBeforeStartIsOnlyProcessed",
                     {resultOf(FileState::Compressed, false, 400, 100, 75, 1)},
                     2, 3, 0, 1, 75, 300, 1, 75},
        CountersCase{"LargeFiles",
                     {resultOf(FileState::Compressed, false, 5 * gigabyte, gigabyte, 80, 10),
                      resultOf(FileState::NotReduced, false, gigabyte, 3 * gigabyte, -200, 10)},
                     0, 2, 0, 2, -120, 2 * static_cast<std::int64_t>(gigabyte), 20, -60}),
    caseName<CountersCase>);

} // namespace
} // namespace trelvane
