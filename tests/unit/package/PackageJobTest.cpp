// Presentation packages through the job: the probes that tell a package (and an encrypted one) by
// content, the job's outcomes, progress, stop, permissions, locks and working-file outputs, the
// result's media parts and changed signature, the embedded-presentation compressor, and the
// batch's checks and texts around them.
#include "engine/PackageJob.h"

#include "batch/BatchFile.h"
#include "batch/StringTable.h"
#include "engine/Blip.h"
#include "engine/api/CompressionJob.h"
#include "engine/api/FileProbe.h"
#include "engine/api/JobSettings.h"
#include "engine/api/MessageIds.h"
#include "engine/api/ThreadBudget.h"
#include "ooxml/Package.h"
#include "streams/TempFile.h"
#include "streams/Umask.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcesses.h"
#include "tests/unit/document/PresentationTestSupport.h"
#include "tests/unit/package/PackageFixtures.h"
#include "tests/unit/picturepass/PicturePassSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace trelvane {
namespace {

namespace fs = std::filesystem;
using test::caseName;
using test::PrintTo;

// Reads the part through the program's own package reader. The content types item is no part, so
// findPart is not asked for it, and part names start with a slash where archive names do not. A
// part that is not there gives "(missing)", which then shows in the failed comparison.
std::string entryText(const std::string& path, const std::string& name) {
    const ooxml::Package package(path);
    const ooxml::Package::Entry* entry =
        name == ooxml::Package::contentTypesItem ? &package.contentTypes() : package.findPart("/" + name);
    return entry ? package.read(*entry, 64 << 20) : std::string("(missing)");
}

// A file that is not there gives the largest value instead of an exception, so an EXPECT_LT on a
// file that should have been written fails.
std::uint64_t sizeOf(const std::string& path) {
    std::error_code error;
    return fs::file_size(path, error);
}

test::Bytes photoJpeg(int width, int height) {
    return passtest::jpegRgb(width, height, passtest::photoSamples(width, height), 92);
}

// A 97-2003 presentation showing a 1600 x 1200 photograph on a quarter of its slide.
test::PresentationBuilder pptWithBigPhoto() {
    test::PresentationBuilder builder;
    builder.pictures = {test::bitmapPicture(blipType::jpeg, test::uidOf(1), photoJpeg(1600, 1200))};
    builder.slides = {test::Slide{{{1, 0, 0, 1440, 1080, {}}}}};
    return builder;
}

// ---- the probes ----

struct ProbeCase {
    std::string name;
    std::function<void(const std::string& path)> make;
    bool package;
    bool encrypted;
};

// Only the content type of /ppt/presentation.xml changes. The rest remains a presentation, so that
// the probe's answer depends on the type alone.
std::vector<test::ZipEntry> withMainType(const std::string& type) {
    test::PhotoPackage spec;
    spec.mainType = type;
    return test::photoPackage(spec);
}

// The names become part of the test names, where gtest takes letters, digits and underscores and
// no duplicates.
std::vector<ProbeCase> probeCases() {
    const std::string ms = "application/vnd.ms-powerpoint.";
    const std::string pml = "application/vnd.openxmlformats-officedocument.presentationml.";
    std::vector<ProbeCase> cases;
    // The last three types are refused although the parts inside are a presentation's: a slide's
    // type on the main part is not enough. The odd letter case passes, as content types are
    // compared without regard to case. The lambda copies its type, because it runs long after this
    // table is gone.
    for (const auto& [name, type, package] : std::vector<std::tuple<std::string, std::string, bool>>{
             {"Presentation", pml + "presentation.main+xml", true},
             {"SlideShow", pml + "slideshow.main+xml", true},
             {"Template", pml + "template.main+xml", true},
             {"MacroPresentation", ms + "presentation.macroEnabled.main+xml", true},
             {"MacroSlideShow", ms + "slideshow.macroEnabled.main+xml", true},
             {"MacroTemplate", ms + "template.macroEnabled.main+xml", true},
             {"TypeInOtherLetterCase", ms + "Presentation.MacroEnabled.Main+XML", true},
             {"WordDocument", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml", false},
             {"Workbook", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml", false},
             {"SlidePartButNoMainPart", pml + "slide+xml", false}})
        cases.push_back(
            {name, [type = type](const std::string& p) { test::writeZip(p, withMainType(type)); }, package, false});
    cases.push_back(
        {"TheMinimalPackage", [](const std::string& p) { test::writeZip(p, test::minimalPackage()); }, true, false});
    // The Override names a part the archive does not hold.
    cases.push_back({"MainTypeOfAMissingPart",
                     [](const std::string& p) {
                         std::vector<test::ZipEntry> entries = test::photoPackage();
                         std::erase_if(entries, [](const test::ZipEntry& e) { return e.name == "ppt/presentation.xml"; });
                         test::writeZip(p, entries);
                     },
                     false, false});
    cases.push_back({"ZipWithoutContentTypes",
                     [](const std::string& p) {
                         std::vector<test::ZipEntry> entries = test::photoPackage();
                         entries.erase(entries.begin());
                         test::writeZip(p, entries);
                     },
                     false, false});
    cases.push_back({"ContentTypesNotXml",
                     [](const std::string& p) {
                         // The item is there but breaks off inside its first tag, so the probe has
                         // to answer false instead of throwing.
                         test::writeZip(p, test::withEntry(test::photoPackage(), {"[Content_Types].xml", "<Types"}));
                     },
                     false, false});
    cases.push_back({"ZipSignatureAndText",
                     [](const std::string& p) {
                         // The first four bytes are those of a local header, with no directory or
                         // end record to follow. The signature alone must not be enough.
                         const std::string text = "PK\x03\x04 and nothing of an archive";
                         test::writeFile(p, test::Bytes(text.begin(), text.end()));
                     },
                     false, false});
    // The archive is fine, but something comes before it: a package starts with its first entry.
    cases.push_back({"ArchiveAfterOtherBytes",
                     [](const std::string& p) {
                         const std::string zip = "MZ" + test::zipArchive(test::photoPackage());
                         test::writeFile(p, test::Bytes(zip.begin(), zip.end()));
                     },
                     false, false});
    cases.push_back({"Empty", [](const std::string& p) { test::writeFile(p, {}); }, false, false});
    cases.push_back(
        {"Presentation97", [](const std::string& p) { test::smallPresentation().content().save(p); }, false, false});
    cases.push_back({"EncryptedPackage", [](const std::string& p) { test::encryptedPackage().save(p); }, false, true});
    cases.push_back({"EncryptionInfoOnly",
                     [](const std::string& p) {
                         test::CompoundContent content = test::encryptedPackage();
                         // Drops EncryptedPackage, which encryptedPackage puts last. One of the
                         // two streams is not enough.
                         content.streams.pop_back();
                         content.save(p);
                     },
                     false, false});
    // An encrypted 97-2003 presentation is a presentation, whatever other streams it has.
    cases.push_back({"PresentationWithEncryptedPackageStreams",
                     [](const std::string& p) {
                         test::CompoundContent content = test::smallPresentation().content();
                         for (const test::NamedStream& stream : test::encryptedPackage().streams)
                             content.streams.push_back(stream);
                         content.save(p);
                     },
                     false, false});
    // Opening a pipe for reading waits for a writer, and none comes here. A probe that opened it
    // in the plain way would hang the test, so it has to see what kind of file it is first.
    cases.push_back({"Pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false, false});
    cases.push_back({"Folder", [](const std::string& p) { fs::create_directory(p); }, false, false});
    return cases;
}

class PackageProbeTest : public testing::TestWithParam<ProbeCase> {};

TEST_P(PackageProbeTest, TellsByContent) {
    test::ScratchDir dir;
    // The name says nothing: the content decides.
    const std::string path = dir.file("file.ppt");
    GetParam().make(path);
    EXPECT_EQ(isPresentationPackage(path), GetParam().package);
    EXPECT_EQ(isEncryptedPackage(path), GetParam().encrypted);
}

// gtest asks for the cases before the tests run, but their files are made inside the test, in its
// own scratch folder.
INSTANTIATE_TEST_SUITE_P(Files, PackageProbeTest, testing::ValuesIn(probeCases()), caseName<ProbeCase>);

TEST(PackageProbe, MissingFileIsNeither) {
    EXPECT_FALSE(isPresentationPackage("/nonexistent/deck.pptx"));
    EXPECT_FALSE(isEncryptedPackage("/nonexistent/deck.pptx"));
}

// ---- the job ----

class PackageJobTest : public testing::Test {
protected:
    // Sends the temporary files to a folder of this test's own, so that TearDown can tell what the
    // job left behind.
    void SetUp() override { temporaryFolder_.emplace(tmp_.path().string()); }
    // Runs after the tests of the derived fixtures too: no temporary file may be left, the input
    // must be as it was, and the places taken from the process-wide thread budget must be given
    // back. A fixture that holds a temporary file of its own has to remove it before calling this.
    void TearDown() override {
        temporaryFolder_.reset();
        EXPECT_EQ(test::folderListing(tmp_.path().string()), std::vector<std::string>{}) << "temporary files left";
        // Empty when the test did not go through writeInput, as with the encrypted files; the
        // comparison is then left out.
        if (!inputBytes_.empty()) {
            EXPECT_EQ(test::readFile(input()), inputBytes_) << "the input changed";
        }
        EXPECT_EQ(ThreadBudget::process().inUse(), 0) << "places of the thread budget kept";
    }

    std::string input() const { return dir_.file("deck.pptx"); }
    // In a folder apart from the input, so that outputFolder lists only what the job, or the test
    // itself, put there. The name has a space in it.
    std::string output() const { return outDir_.file("deck small.pptx"); }
    std::vector<std::string> outputFolder() const { return test::folderListing(outDir_.path().string()); }

    void writeInput(const std::vector<test::ZipEntry>& entries) {
        test::writeZip(input(), entries);
        inputBytes_ = test::readFile(input());
    }
    JobResult run(const JobOptions& options = {}) {
        return runCompressionJob(input(), output(), JobSettings{}, host_, options);
    }

    test::ScratchDir dir_;
    test::ScratchDir outDir_;
    test::ScratchDir tmp_;
    std::optional<test::TemporaryFolderOverride> temporaryFolder_;
    test::Bytes inputBytes_;
    // Takes down the job's counts and questions; through its fields a test also sets the answers
    // to questions and the moment of a stop.
    test::RecordingHost host_;
};

TEST_F(PackageJobTest, PhotoShownSmallIsReducedAndTheResultListsIt) {
    writeInput(test::photoPackage());
    const std::string photo = entryText(input(), "ppt/media/image1.jpeg");

    const JobResult result = run();

    ASSERT_EQ(result.outcome, JobOutcome::Compressed) << result.report;
    EXPECT_EQ(result.messageId, 0);
    EXPECT_EQ(result.report, "");
    EXPECT_EQ(outputFolder(), std::vector<std::string>{"deck small.pptx"});
    const std::string written = entryText(output(), "ppt/media/image1.jpeg");
    // From 1600 x 1200 to 256 x 192 is one pixel in 39, so a quarter of the bytes is a loose bound
    // that does not hang on the encoder's exact output.
    EXPECT_LT(written.size(), photo.size() / 4);
    EXPECT_EQ(result.pictures.replaced, 1u);
    EXPECT_EQ(result.pictures.bytesBefore, photo.size());
    EXPECT_EQ(result.pictures.bytesAfter, written.size());
    ASSERT_EQ(result.media.size(), 1u);
    // The part name is given twice and is the same: the smaller JPEG goes back under its old name.
    EXPECT_EQ(result.media[0], (PackagePicture{"/ppt/media/image1.jpeg", "/ppt/media/image1.jpeg", 1, true, "",
                                               photo.size(), written.size()}));
    EXPECT_FALSE(result.signatureInvalidated);
    EXPECT_TRUE(result.dropped.empty());
    // One picture counted and done, its bytes those of the image parts.
    EXPECT_EQ(host_.pictures, 1u);
    EXPECT_EQ(host_.bytes, photo.size());
    EXPECT_EQ(host_.done, 1u);
    EXPECT_TRUE(host_.questions.empty());
}

// An image part no slide uses (the package's thumbnail) adds no bytes that no picture then does.
TEST_F(PackageJobTest, ProgressCountsTheBytesOfThePicturesThePassLooksAt) {
    const std::vector<test::ZipEntry> photo = test::photoPackage();
    const auto picture = std::find_if(photo.begin(), photo.end(),
                                      [](const test::ZipEntry& e) { return e.name == "ppt/media/image1.jpeg"; });
    ASSERT_NE(picture, photo.end());
    // The thumbnail has the photograph's own bytes, so counting it by mistake would double the
    // total.
    writeInput(test::withEntry(photo, {"docProps/thumbnail.jpeg", picture->data}));

    ASSERT_EQ(run().outcome, JobOutcome::Compressed);

    EXPECT_EQ(host_.pictures, 1u);
    EXPECT_EQ(host_.bytes, entryText(input(), "ppt/media/image1.jpeg").size());
    EXPECT_EQ(host_.doneBytes, host_.bytes);
}

TEST_F(PackageJobTest, PictureThatCannotShrinkStaysWithItsReason) {
    test::PhotoPackage spec;
    // 64 pixels on 2.5 in are about 26 an inch, well under the 256 pixels the pass leaves a large
    // photograph there, and at quality 20 there is little to win by encoding again.
    spec.width = 64;
    spec.height = 48;
    spec.quality = 20;
    writeInput(test::photoPackage(spec));

    const JobResult result = run();

    // Keeping a picture is no failure: the job ends as Compressed, and the reason is told with the
    // picture.
    ASSERT_EQ(result.outcome, JobOutcome::Compressed) << result.report;
    EXPECT_EQ(result.pictures.replaced, 0u);
    ASSERT_EQ(result.media.size(), 1u);
    EXPECT_FALSE(result.media[0].replaced);
    EXPECT_NE(result.media[0].reason, "");
    EXPECT_EQ(result.media[0].bytesBefore, result.media[0].bytesAfter);
}

TEST_F(PackageJobTest, CancelAtThePictureLeavesNothingAndKeepsAnExistingOutput) {
    writeInput(test::photoPackage());
    const test::Bytes previous = test::patternBytes(300, 9);
    test::writeFile(output(), previous);
    // The package has one picture, so the stop comes while the pass is at work and the output is
    // not yet in place.
    host_.cancelAfter = 1;

    const JobResult result = run();

    EXPECT_EQ(result.outcome, JobOutcome::Cancelled);
    // The old output must be untouched: the job may replace it only when the new file is complete.
    EXPECT_EQ(test::readFile(output()), previous);
    EXPECT_EQ(outputFolder(), std::vector<std::string>{"deck small.pptx"}) << "a partial file beside it";
}

struct DamageCase {
    std::string name;
    std::function<std::vector<test::ZipEntry>()> make;
    std::string inDescription; // a part of the description
};

// Adds the parameter through WithParamInterface, as TestWithParam would bring in testing::Test a
// second time beside the fixture.
class PackageJobDamageTest : public PackageJobTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(PackageJobDamageTest, FailsWithTheReportAndWritesNothing) {
    writeInput(GetParam().make());

    const JobResult result = run();

    EXPECT_EQ(result.outcome, JobOutcome::Failed);
    // There is no numbered message here, so the cause is in the description, and the report is the
    // two paths followed by it. The line ends are CR LF.
    EXPECT_EQ(result.messageId, 0);
    EXPECT_NE(result.description.find(GetParam().inDescription), std::string::npos) << result.description;
    EXPECT_EQ(result.report, "Input file:  " + input() + "\r\nOutput file: " + output() + "\r\n" + result.description);
    EXPECT_EQ(outputFolder(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Packages, PackageJobDamageTest,
    testing::Values(
        DamageCase{"NoPackageRelationships",
                   [] {
                       std::vector<test::ZipEntry> entries = test::photoPackage();
                       // The presentation and its content type are still there; only the way from
                       // the package to it is gone, which is what the job follows.
                       std::erase_if(entries, [](const test::ZipEntry& e) { return e.name == "_rels/.rels"; });
                       return entries;
                   },
                   "no presentation part"},
        DamageCase{"PresentationNotXml",
                   [] {
                       return test::withEntry(test::photoPackage(), {"ppt/presentation.xml", "<p:presentation><a"});
                   },
                   "Damaged or unsupported presentation package"},
        DamageCase{"PackageRelationshipsNotXml",
                   [] { return test::withEntry(test::photoPackage(), {"_rels/.rels", "<Relationships"}); },
                   "Damaged or unsupported presentation package"}),
    caseName<DamageCase>);

TEST_F(PackageJobTest, OutputGetsThePermissionsAsked) {
    writeInput(test::photoPackage());
    JobOptions options;
    options.outputPermissions = 0640;

    const JobResult result = run(options);

    ASSERT_EQ(result.outcome, JobOutcome::Compressed) << result.report;
    struct stat status {};
    ASSERT_EQ(::stat(output().c_str(), &status), 0);
    // The mask drops the file type from st_mode. The umask still applies to the permissions asked:
    // with 022 the file gets 0640, with 077 it gets 0600.
    EXPECT_EQ(status.st_mode & 07777, 0640u & ~processUmask());
}

TEST_F(PackageJobTest, LockedInputAsksAndGivesUp) {
    writeInput(test::photoPackage());
    test::LockHolder lock(input());
    // One answer to try again and then none: the job asks, tries once more, asks a second time and
    // gives up. Hence the two equal questions below.
    host_.retryAnswers = {true};

    const JobResult result = run();

    EXPECT_EQ(result.outcome, JobOutcome::InputLocked);
    EXPECT_EQ(result.messageId, message::inputLocked);
    EXPECT_EQ(host_.questions, (std::vector<int>{message::inputLocked, message::inputLocked}));
    EXPECT_EQ(outputFolder(), std::vector<std::string>{});
}

TEST_F(PackageJobTest, LockedOutputAsksAndGivesUp) {
    writeInput(test::photoPackage());
    const test::Bytes previous = test::patternBytes(100, 10);
    test::writeFile(output(), previous);
    test::LockHolder lock(output());
    host_.retryAnswers = {true};

    const JobResult result = run();

    EXPECT_EQ(result.outcome, JobOutcome::OutputLocked);
    EXPECT_EQ(result.messageId, message::outputLocked);
    EXPECT_EQ(host_.questions, (std::vector<int>{message::outputLocked, message::outputLocked}));
    EXPECT_EQ(test::readFile(output()), previous);
}

TEST_F(PackageJobTest, LockedOutputReleasedBeforeTheRetryIsReplaced) {
    writeInput(test::photoPackage());
    test::writeFile(output(), test::patternBytes(100, 10));
    // Held by pointer, so that the callback can release it in the middle of the run.
    auto lock = std::make_unique<test::LockHolder>(output());
    host_.retryAnswers = {true};
    // The lock goes when the question is asked, so the retry that follows finds the output free. A
    // job that did not try again would end as OutputLocked.
    host_.onQuestion = [&lock](int) { lock.reset(); };

    const JobResult result = run();

    EXPECT_EQ(result.outcome, JobOutcome::Compressed) << result.report;
    EXPECT_TRUE(isPresentationPackage(output()));
}

// A working file (an open descriptor's path) is written in place, as the command line's standard
// output and embedded presentations are.
TEST_F(PackageJobTest, WorkingFileOutputIsWrittenInPlace) {
    writeInput(test::photoPackage());
    std::optional<TempFile> working;
    working.emplace("working.");

    const JobResult result = runCompressionJob(input(), working->path(), JobSettings{}, host_);

    ASSERT_EQ(result.outcome, JobOutcome::Compressed) << result.report;
    EXPECT_TRUE(isPresentationPackage(working->path()));
    EXPECT_LT(sizeOf(working->path()), inputBytes_.size());
    working.reset();
}

TEST_F(PackageJobTest, EncryptedPackageIsEncrypted) {
    test::encryptedPackage().save(input());

    const JobResult result = run();

    EXPECT_EQ(result.outcome, JobOutcome::Encrypted);
    EXPECT_EQ(result.messageId, message::encrypted);
    EXPECT_EQ(outputFolder(), std::vector<std::string>{});
}

struct SignatureCase {
    std::string name;
    bool signedPackage;
    int width; // of the photograph: small ones stay as they are
    bool invalidated;
};

class PackageJobSignatureTest : public PackageJobTest, public testing::WithParamInterface<SignatureCase> {};

// Signatures, macros and custom XML are copied as they are; only a signed package whose parts
// changed says that its signature no longer holds.
TEST_P(PackageJobSignatureTest, PartsAreCopiedAndTheResultTellsOfTheSignature) {
    test::PhotoPackage spec;
    spec.signedPackage = GetParam().signedPackage;
    spec.macrosAndCustomXml = true;
    spec.width = GetParam().width;
    // Keeps the 4:3 shape of the frame on the slide: 1600 gives 1200 and 64 gives 48.
    spec.height = GetParam().width * 3 / 4;
    // The low quality goes with the small picture, so that it cannot shrink and the package's
    // parts stay unchanged.
    spec.quality = GetParam().width < 100 ? 20 : 92;
    writeInput(test::photoPackage(spec));

    const JobResult result = run();

    ASSERT_EQ(result.outcome, JobOutcome::Compressed) << result.report;
    EXPECT_EQ(result.signatureInvalidated, GetParam().invalidated);
    // The signature parts exist only in a signed package and are passed over otherwise. The
    // package relationships, the macros and the custom XML are compared in all cases.
    for (const std::string& part : test::partsCopiedAsTheyAre())
        if (GetParam().signedPackage || part.rfind("_xmlsignatures/", 0) != 0) {
            EXPECT_EQ(entryText(output(), part), entryText(input(), part)) << part;
        }
}

// The flag needs both conditions: a signature, and a part that changed. The other two cases take
// away one of them each.
INSTANTIATE_TEST_SUITE_P(Packages, PackageJobSignatureTest,
                         testing::Values(SignatureCase{"SignedAndChanged", true, 1600, true},
                                         SignatureCase{"SignedAndUnchanged", true, 64, false},
                                         SignatureCase{"UnsignedAndChanged", false, 1600, false}),
                         caseName<SignatureCase>);

// ---- embedded presentations ----

class EmbeddedPresentationTest : public PackageJobTest {
protected:
    // True comes with a smaller presentation in the working file; false means that the embedded
    // one is to stay as it was.
    bool compress(const std::string& from, int depth = 1) {
        return compressEmbeddedPresentation(state_, from, working_->path(), depth);
    }
    void SetUp() override {
        // The base comes first: it redirects the temporary folder in which working_ is then made.
        PackageJobTest::SetUp();
        working_.emplace("embedded.");
    }
    void TearDown() override {
        // The other way round here, or the base would report working_ as a temporary file left
        // behind.
        working_.reset();
        PackageJobTest::TearDown();
    }

    JobSettings settings_;
    // Shared by the calls a test makes: the counts, the signature flag and the stop stay in it
    // from one to the next. It is built from settings_ and host_, which therefore have to be
    // declared earlier.
    PackageJobState state_{settings_, host_, nullptr, {}, {}, false, false};
    std::optional<TempFile> working_;
};

TEST_F(EmbeddedPresentationTest, PresentationOf97IsCompressedThroughItsJob) {
    const std::string ppt = dir_.file("embedded.ppt");
    pptWithBigPhoto().content().save(ppt);

    EXPECT_TRUE(compress(ppt));
    EXPECT_LT(sizeOf(working_->path()), sizeOf(ppt));
    // The format is kept: a 97-2003 presentation does not turn into a package.
    EXPECT_TRUE(isPowerPointFile(working_->path()));
    EXPECT_EQ(state_.pictures.replaced, 1u);
    EXPECT_EQ(host_.pictures, 1u);
    EXPECT_FALSE(state_.cancelled);
}

TEST_F(EmbeddedPresentationTest, PackageIsCompressedThroughThePass) {
    const std::string pptx = dir_.file("embedded.pptx");
    test::PhotoPackage spec;
    spec.signedPackage = true;
    test::writePhotoPackage(pptx, spec);

    EXPECT_TRUE(compress(pptx));
    EXPECT_LT(sizeOf(working_->path()), sizeOf(pptx));
    EXPECT_TRUE(isPresentationPackage(working_->path()));
    EXPECT_EQ(state_.pictures.replaced, 1u);
    // The flag goes to the shared state, so that the outer job can learn of a signature broken
    // inside.
    EXPECT_TRUE(state_.signatureInvalidated);
}

// The package pass hands over embedded presentations as working files: read through their paths.
TEST_F(EmbeddedPresentationTest, PackageInAWorkingFileIsRead) {
    const std::string pptx = dir_.file("embedded.pptx");
    test::writePhotoPackage(pptx);
    std::optional<TempFile> input;
    input.emplace("input.");
    test::writeFile(input->path(), test::readFile(pptx));

    EXPECT_TRUE(compress(input->path()));
    EXPECT_TRUE(isPresentationPackage(working_->path()));
    EXPECT_EQ(state_.pictures.replaced, 1u);
    input.reset();
}

struct LeftCase {
    std::string name;
    std::function<void(const std::string& path)> make;
    int depth;
};

class EmbeddedPresentationLeftTest : public EmbeddedPresentationTest,
                                     public testing::WithParamInterface<LeftCase> {};

TEST_P(EmbeddedPresentationLeftTest, StaysAsItWas) {
    const std::string path = dir_.file("embedded");
    GetParam().make(path);

    // False is no error: nothing is counted as replaced, and no stop is recorded.
    EXPECT_FALSE(compress(path, GetParam().depth));
    EXPECT_EQ(state_.pictures.replaced, 0u);
    EXPECT_FALSE(state_.cancelled);
}

// PackageTooDeep is a package that is compressed at depth 1, so only its depth holds it back, one
// more than maxPackageNesting. PictureTooSmallToShrink is sound but gains nothing: here that gives
// false, while a job on such a package of its own ends as Compressed.
INSTANTIATE_TEST_SUITE_P(
    Files, EmbeddedPresentationLeftTest,
    testing::Values(
        LeftCase{"Text",
                 [](const std::string& p) {
                     const std::string text = "not a presentation";
                     test::writeFile(p, test::Bytes(text.begin(), text.end()));
                 },
                 1},
        LeftCase{"Encrypted", [](const std::string& p) { test::encryptedPackage().save(p); }, 1},
        LeftCase{"DamagedPackage",
                 [](const std::string& p) {
                     // Only the slide is broken; the content types and the main part are as they
                     // should be, so the file still looks like a presentation from outside.
                     test::writeZip(p, test::withEntry(test::photoPackage(), {"ppt/slides/slide1.xml", "<p:sld"}));
                 },
                 1},
        LeftCase{"PackageTooDeep", [](const std::string& p) { test::writePhotoPackage(p); }, maxPackageNesting + 1},
        LeftCase{"PictureTooSmallToShrink",
                 [](const std::string& p) {
                     test::PhotoPackage spec;
                     spec.width = 32;
                     spec.height = 24;
                     spec.quality = 20;
                     test::writePhotoPackage(p, spec);
                 },
                 1}),
    caseName<LeftCase>);

TEST_F(EmbeddedPresentationTest, StopAskedInsideTheEmbeddedPresentationIsKept) {
    const std::string ppt = dir_.file("embedded.ppt");
    pptWithBigPhoto().content().save(ppt);
    host_.cancelAfter = 1;

    EXPECT_FALSE(compress(ppt));
    // Tells the stop from a presentation that was merely left, as compress answers false to both.
    // It stays set, so the second call below answers false too.
    EXPECT_TRUE(state_.cancelled);
    EXPECT_FALSE(compress(ppt)) << "nothing more after a stop";
}

// ---- the batch around a package ----

class PackageBatchTest : public PackageJobTest {
protected:
    // Goes through the batch's layer above the job, with the same fixture, so that TearDown checks
    // these runs as well.
    FileResult compressRequest() {
        FileRequest request;
        request.input = input();
        request.output = output();
        return compressFile(request, JobSettings{}, host_);
    }
};

TEST_F(PackageBatchTest, PackageUnderAnyNameIsCompressed) {
    // Pending means let through to the job. The .ppt name and the missing extension show that a
    // package is told by its content.
    for (const char* name : {"deck.pptx", "deck.potm", "deck.ppt", "deck"}) {
        const std::string path = dir_.file(name);
        test::writePhotoPackage(path);
        EXPECT_EQ(checkPresentationKind(path).state, FileState::Pending) << name;
    }
    writeInput(test::photoPackage());

    const FileResult result = compressRequest();

    EXPECT_EQ(result.state, FileState::Compressed) << result.description;
    EXPECT_EQ(result.media.size(), 1u);
    EXPECT_EQ(result.pictures.replaced, 1u);
    EXPECT_EQ(result.report, "");
    EXPECT_EQ(detailsText(result), "");
}

TEST_F(PackageBatchTest, SignedPackageThatChangedSaysSoInItsReportAndDetails) {
    test::PhotoPackage spec;
    spec.signedPackage = true;
    writeInput(test::photoPackage(spec));

    const FileResult result = compressRequest();

    ASSERT_EQ(result.state, FileState::Compressed) << result.description;
    EXPECT_TRUE(result.signatureInvalidated);
    // Checked first, because making a std::string of a null pointer is undefined.
    ASSERT_NE(stringText(570), nullptr);
    EXPECT_EQ(detailsText(result), std::string(stringText(570)) + "\r\n");
    // With a notice the report names both files, and the notice follows as a line of its own; for
    // the unsigned package above it was empty.
    EXPECT_EQ(result.report,
              "Input file:  " + input() + "\r\nOutput file: " + output() + "\r\n" + stringText(570) + "\r\n");
}

struct KindCase {
    std::string name;
    // Counts here, unlike in the probes: the extension chooses between the messages.
    std::string fileName;
    std::function<void(const std::string& path)> make;
    int messageId; // 0: let through to the job
};

class PackageKindTest : public testing::TestWithParam<KindCase> {};

// 192 only for names of the other programs' newer documents; an encrypted package goes to the job,
// which answers it with 164 as it does an encrypted .ppt.
TEST_P(PackageKindTest, ChecksTheKind) {
    test::ScratchDir dir;
    const std::string path = dir.file(GetParam().fileName);
    GetParam().make(path);
    const FileResult result = checkPresentationKind(path);
    if (GetParam().messageId == 0) {
        EXPECT_EQ(result.state, FileState::Pending);
    } else {
        EXPECT_EQ(result.state, FileState::Failed);
        EXPECT_EQ(result.messageId, GetParam().messageId);
    }
}

// Starts like a ZIP archive and has nothing more of one, so only the name can tell what it was
// meant to be. Shared by several cases below.
const auto zipText = [](const std::string& p) {
    const std::string text = "PK\x03\x04 a zip archive, as the newer formats are";
    test::writeFile(p, test::Bytes(text.begin(), text.end()));
};
const auto encrypted = [](const std::string& p) { test::encryptedPackage().save(p); };

// Read the cases against each other. The same encrypted bytes go to the job as .pptx or without an
// extension and are refused as .docx or .xlsx; the same damaged archive is notPowerPoint under a
// presentation's name and office2007 as .docx. A readable Word package under a .pptx name is
// notPowerPoint too.
INSTANTIATE_TEST_SUITE_P(
    Files, PackageKindTest,
    testing::Values(KindCase{"EncryptedPptx", "deck.pptx", encrypted, 0},
                    KindCase{"EncryptedWithoutExtension", "deck", encrypted, 0},
                    KindCase{"EncryptedDocx", "letter.docx", encrypted, message::office2007},
                    KindCase{"EncryptedXlsx", "figures.xlsx", encrypted, message::office2007},
                    KindCase{"DamagedPptx", "deck.pptx", zipText, message::notPowerPoint},
                    KindCase{"DamagedPpsm", "deck.ppsm", zipText, message::notPowerPoint},
                    KindCase{"Docx", "letter.docx", zipText, message::office2007},
                    KindCase{"WordPackageNamedPptx", "letter.pptx",
                             [](const std::string& p) {
                                 test::writeZip(p, withMainType("application/vnd.openxmlformats-officedocument."
                                                                "wordprocessingml.document.main+xml"));
                             },
                             message::notPowerPoint}),
    caseName<KindCase>);

TEST_F(PackageBatchTest, EncryptedPackageFailsWithTheEncryptedMessage) {
    test::encryptedPackage().save(input());

    const FileResult result = compressRequest();

    // The job's own outcome Encrypted becomes Failed in the batch, counted among the failures, and
    // the message's text serves as the description.
    EXPECT_EQ(result.state, FileState::Failed);
    EXPECT_TRUE(result.countedAsFailed);
    EXPECT_EQ(result.messageId, message::encrypted);
    EXPECT_EQ(result.description, stringText(message::encrypted));
    EXPECT_FALSE(fs::exists(output()));
}

} // namespace
} // namespace trelvane
