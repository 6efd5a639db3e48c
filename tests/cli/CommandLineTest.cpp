/*
 * Exercises the command line through runWith and checks its exit status, what it prints on each
 * stream and the files it leaves behind. Status 0 goes with help or success, 1 with a file that
 * could not be compressed and 2 with arguments that are refused. Tests that need files build a
 * deck into a scratch folder, run the command on its path and then look at the folder. The
 * settings and quality tests go further: they open the written deck, take out its picture and
 * decode it, so their expectations rest on real pixels and not on the report. Default output names
 * and size texts are tested by direct calls.
 */
#include "cli/CommandLine.h"

#include "tests/cli/CommandLineTestSupport.h"
#include "engine/ShapePropertyTable.h"
#include "batch/StringTable.h"
#include "pictures/Codecs.h"
#include "pictures/FastImage.h"
#include "streams/MemoryInputStream.h"
#include "streams/MemoryOutputStream.h"
#include "tests/support/NamedCases.h"
#include "tests/support/PresentationBuilder.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace trelvane::cli {
namespace {

namespace fs = std::filesystem;
using test::PresentationBuilder;

using test::caseName;
using test::PrintTo; // cases print as their names

// ---- usage ----

struct UsageCase {
    // Becomes part of the generated test name through caseName, so it must be unique within its
    // list and hold only letters, digits and underscores, as GoogleTest requires.
    const char* name;
    std::vector<std::string> arguments;
    int status;
};

class CommandLineUsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(CommandLineUsageTest, ExitsWithTheStatusAndPrintsTheUsage) {
    RunResult result = runWith(GetParam().arguments);
    EXPECT_EQ(result.status, GetParam().status);
    // Help goes to the output; a usage error is one line and a pointer to the help on the error
    // stream, and nothing is compressed.
    const std::string& usage = GetParam().status == 0 ? result.out : result.err;
    // The stream that must stay silent. Picking both streams by the expected status lets one test
    // body serve the help rows and the error rows.
    const std::string& other = GetParam().status == 0 ? result.err : result.out;
    if (GetParam().status == 0) {
        EXPECT_NE(usage.find("usage: trelvane-compress"), std::string::npos) << usage;
    } else {
        // Two lines in total, together with the fixed last line below, leave exactly one line for
        // the message itself.
        EXPECT_EQ(lines(usage).size(), 2u) << usage;
        EXPECT_TRUE(startsWith(usage, "trelvane-compress: ")) << usage;
        EXPECT_TRUE(endsWith(usage, "\nTry 'trelvane-compress --help' for more information.\n")) << usage;
        // The cast matters where char is signed: a byte of 0x80 or more would be negative, compare
        // below 0x20 and be counted as a control character. Newlines are exempt because the two
        // lines need them.
        EXPECT_EQ(std::count_if(usage.begin(), usage.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x20 && c != '\n'; }),
                  0)
            << "a control character in " << usage;
    }
    EXPECT_EQ(other, "");
}

// No row creates deck.ppt. If bad arguments were accepted by mistake, the run would go on to a
// missing input and end with 1, as the Missing refusal row shows, so expecting 2 tells the two
// failures apart. HelpAfterAnInput likewise shows that help wins over an input already given.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineUsageTest,
    testing::Values(UsageCase{"Help", {"--help"}, 0}, UsageCase{"ShortHelp", {"-h"}, 0},
                    UsageCase{"HelpAfterAnInput", {"deck.ppt", "--help"}, 0}, UsageCase{"NoInput", {}, 2},
                    UsageCase{"OnlyEndOfOptions", {"--"}, 2},
                    UsageCase{"UnknownOption", {"-x", "deck.ppt"}, 2},
                    UsageCase{"UnknownLongOption", {"--fast", "deck.ppt"}, 2},
                    UsageCase{"OutputWithoutName", {"deck.ppt", "-o"}, 2},
                    UsageCase{"OutputWithTwoInputs", {"-o", "small.ppt", "a.ppt", "b.ppt"}, 2},
                    UsageCase{"FlagWithAValue", {"--json=1", "deck.ppt"}, 2},
                    UsageCase{"AmbiguousPrefix", {"--o", "out", "deck.ppt"}, 2},
                    UsageCase{"NullWithoutAList", {"--null", "deck.ppt"}, 2}),
    caseName<UsageCase>);

// ---- output names and sizes ----

struct NameCase {
    const char* name;
    std::string input;
    std::string output;
};

class DefaultOutputPathTest : public testing::TestWithParam<NameCase> {};

TEST_P(DefaultOutputPathTest, AddsTheMarkBeforeTheExtension) {
    EXPECT_EQ(defaultOutputPath(GetParam().input), GetParam().output);
}

// Only the last dot of the file name starts the extension: for "/a.b/deck.v2.ppt" the mark goes
// after "deck.v2", and the dot in the folder name plays no part. Without an extension the mark
// goes at the end.
INSTANTIATE_TEST_SUITE_P(
    Paths, DefaultOutputPathTest,
    testing::Values(NameCase{"InFolder", "/talks/deck.ppt", "/talks/deck (Trelvane).ppt"},
                    NameCase{"Bare", "deck.pps", "deck (Trelvane).pps"},
                    NameCase{"NoExtension", "/talks/deck", "/talks/deck (Trelvane)"},
                    NameCase{"DotsElsewhere", "/a.b/deck.v2.ppt", "/a.b/deck.v2 (Trelvane).ppt"}),
    caseName<NameCase>);

struct SizeCase {
    const char* name;
    unsigned long long bytes;
    const char* text;
};

class SizeTextTest : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeTextTest, UsesTheLargestUnitReached) {
    EXPECT_EQ(sizeText(GetParam().bytes), GetParam().text);
}

// The unit is chosen from the exact byte count before the number is rounded. 1048575 bytes are one
// short of a megabyte, so the unit stays KB, and 1048575 / 1024 = 1023.999 rounds to "1024.0 KB".
// One byte more gives "1.0 MB".
INSTANTIATE_TEST_SUITE_P(Sizes, SizeTextTest,
                         testing::Values(SizeCase{"Zero", 0, "0.0 bytes"},
                                         SizeCase{"HalfKilobyte", 512, "512.0 bytes"},
                                         SizeCase{"JustBelowKilobyte", 1023, "1023.0 bytes"},
                                         SizeCase{"Kilobyte", 1024, "1.0 KB"},
                                         SizeCase{"JustBelowMegabyte", 1048575, "1024.0 KB"},
                                         SizeCase{"Megabyte", 1048576, "1.0 MB"}),
                         caseName<SizeCase>);

// ---- compressing files ----

class CommandLineFilesTest : public testing::Test {
protected:
    // Full path of a name in the scratch folder. Inputs go to the command this way, while its
    // report lines begin with the bare file name.
    std::string path(const std::string& name) const { return dir_.file(name); }

    // GoogleTest builds a new fixture object for each test, so tests do not share this folder and
    // can all use the name deck.ppt.
    test::ScratchDir dir_;
};

// With a single input the report is one line and no summary follows. A result that is not smaller
// still counts as success: the output is written and the status is 0.
TEST_F(CommandLineFilesTest, WritesBesideTheInputAndReportsNotReduced) {
    test::smallPresentation().save(path("deck.ppt"));
    RunResult result = runWith({path("deck.ppt")});

    ASSERT_EQ(result.status, 0) << result.out;
    const std::string output = path("deck (Trelvane).ppt");
    ASSERT_TRUE(fs::exists(output));
    const auto before = fs::file_size(path("deck.ppt"));
    const auto after = fs::file_size(output);
    ASSERT_GE(after, before); // nothing in this file can be made smaller
    ASSERT_EQ(lines(result.out).size(), 1u) << result.out;
    // The sizes are formatted from the files on disk, so the test holds if the built deck changes
    // size. The percentage between this prefix and the ending checked below is left open.
    EXPECT_TRUE(startsWith(result.out,
                           "deck.ppt: not reduced, " + sizeText(before) + " -> " + sizeText(after) + ", "))
        << result.out;
    EXPECT_TRUE(endsWith(result.out, "% -> " + output + "\n")) << result.out;
    EXPECT_EQ(result.err, "");
}

// The counterpart of the previous test, with a deck that does shrink. An output named with -o
// replaces the default name, so no marked file may appear beside the input.
TEST_F(CommandLineFilesTest, SmallerOutputIsReportedCompressed) {
    test::presentationWithStaleSlide().save(path("deck.ppt"));
    RunResult result = runWith({"-o", path("small.ppt"), path("deck.ppt")});

    ASSERT_EQ(result.status, 0) << result.out;
    const auto before = fs::file_size(path("deck.ppt"));
    const auto after = fs::file_size(path("small.ppt"));
    // A precondition for the word "compressed" below. If the deck stopped shrinking, the test
    // would stop here and not at a puzzling text mismatch.
    ASSERT_LT(after, before);
    EXPECT_TRUE(
        startsWith(result.out, "deck.ppt: compressed, " + sizeText(before) + " -> " + sizeText(after) + ", "))
        << result.out;
    EXPECT_TRUE(endsWith(result.out, "% -> " + path("small.ppt") + "\n")) << result.out;
    EXPECT_FALSE(fs::exists(path("deck (Trelvane).ppt")));
}

// The "--" between the inputs ends the options and must not be taken for a file itself. Seven
// lines are two file lines and five summary lines; the count is asserted first because the checks
// below index into the list.
TEST_F(CommandLineFilesTest, OneLinePerFileInOrderThenTheSummary) {
    test::smallPresentation().save(path("first.ppt"));
    test::presentationWithStaleSlide().save(path("second.ppt"));
    RunResult result = runWith({path("first.ppt"), "--", path("second.ppt")});

    EXPECT_EQ(result.status, 0);
    std::vector<std::string> printed = lines(result.out);
    ASSERT_EQ(printed.size(), 7u) << result.out;
    EXPECT_EQ(printed[2], "Number of files processed: 2");
    EXPECT_EQ(printed[3], "Number of files that failed to compress: 0");
    EXPECT_TRUE(startsWith(printed[4], "Total reduction: ")) << printed[4];
    EXPECT_TRUE(startsWith(printed[5], "Average reduction: ")) << printed[5];
    EXPECT_TRUE(startsWith(printed[6], "Elapsed time: 00:0")) << printed[6];
    EXPECT_TRUE(startsWith(printed[0], "first.ppt: not reduced, ")) << printed[0];
    EXPECT_TRUE(startsWith(printed[1], "second.ppt: compressed, ")) << printed[1];
    EXPECT_TRUE(fs::exists(path("first (Trelvane).ppt")));
    EXPECT_TRUE(fs::exists(path("second (Trelvane).ppt")));
}

// The bad file comes first to show that the run carries on after it. Its line goes to the error
// stream, so the output has one file line and five summary lines, six in all, while the processed
// count still includes both files.
TEST_F(CommandLineFilesTest, AFailureAmongGoodFilesExitsWithOne) {
    test::smallPresentation().save(path("good.ppt"));
    RunResult result = runWith({path("missing.ppt"), path("good.ppt")});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "missing.ppt: failed: " + messageLine(102) + "\n");
    std::vector<std::string> printed = lines(result.out);
    ASSERT_EQ(printed.size(), 6u) << result.out;
    EXPECT_EQ(printed[1], "Number of files processed: 2");
    EXPECT_EQ(printed[2], "Number of files that failed to compress: 1") << "every failure counts";
    EXPECT_TRUE(startsWith(printed[0], "good.ppt: not reduced, ")) << printed[0];
}

// ---- refused inputs ----

struct RefusalCase {
    const char* name;
    void (*prepare)(const test::ScratchDir& dir); // makes the files the arguments name
    std::vector<std::string> arguments;           // names inside the scratch folder, options as they are
    std::string line;                             // the printed line
};

// The preparations below share one signature so that a case can hold them as a plain function
// pointer. This one leaves the folder empty, which is what makes the input missing.
void nothing(const test::ScratchDir&) {}
void presentation(const test::ScratchDir& dir) {
    test::smallPresentation().save(dir.file("deck.ppt"));
}
void presentationAndFolder(const test::ScratchDir& dir) {
    presentation(dir);
    fs::create_directory(dir.file("talks"));
}
// Differs from the ordinary small deck only in its header token, so a refusal can be put down to
// the token alone.
void otherToken(const test::ScratchDir& dir) {
    PresentationBuilder builder = test::smallPresentation();
    builder.headerToken = 0x11223344;
    builder.save(dir.file("deck.ppt"));
}

class CommandLineRefusalTest : public testing::TestWithParam<RefusalCase> {
protected:
    test::ScratchDir dir_;
};

// Turns a case into real arguments: anything starting with "-" passes unchanged and the rest
// becomes a path in the scratch folder, including the name after -o. File names in a case must
// therefore not begin with a dash.
TEST_P(CommandLineRefusalTest, PrintsTheMessageOnTheFileLineAndExitsWithOne) {
    GetParam().prepare(dir_);
    std::vector<std::string> arguments;
    for (const std::string& argument : GetParam().arguments)
        arguments.push_back(startsWith(argument, "-") ? argument : dir_.file(argument));
    RunResult result = runWith(arguments);

    // A failure goes to the error stream; "@" in the line stands for the scratch folder.
    std::string line = GetParam().line;
    // The folder is not known when the cases are listed, so it is filled in here. Only the first
    // "@" is replaced, which means a case can mention the folder once.
    if (std::size_t at = line.find('@'); at != std::string::npos)
        line.replace(at, 1, dir_.path().string());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, line + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(fs::exists(dir_.file("deck (Trelvane).ppt")));
}

// The expected texts come from messageLine and strerror, not from copied wording, so the rows pin
// which message is chosen. For an output that is a folder the line also carries the path and the
// system's own reason for EISDIR.
INSTANTIATE_TEST_SUITE_P(
    Inputs, CommandLineRefusalTest,
    testing::Values(RefusalCase{"Missing", nothing, {"deck.ppt"}, "deck.ppt: failed: " + messageLine(102)},
                    RefusalCase{"OutputIsTheInput",
                                presentation,
                                {"-o", "deck.ppt", "deck.ppt"},
                                "deck.ppt: failed: " + messageLine(103)},
                    RefusalCase{"OutputIsAFolder",
                                presentationAndFolder,
                                {"-o", "talks", "deck.ppt"},
                                "deck.ppt: failed: " + messageLine(167) + " (@/talks: " + std::strerror(EISDIR) + ")"},
                    RefusalCase{"NotAPresentationToken",
                                otherToken,
                                {"deck.ppt"},
                                "deck.ppt: failed: " + messageLine(179)}),
    caseName<RefusalCase>);

// A compound file with an unrelated stream gets the same message, 179, as a deck with the wrong
// token: being a readable container is not enough to count as a presentation.
TEST_F(CommandLineFilesTest, CompoundFileWithoutPresentationStreamsIsNotAPresentation) {
    test::CompoundContent content;
    content.streams = {{"WordDocument", test::patternBytes(600, 2)}};
    content.save(path("deck.ppt"));
    RunResult result = runWith({path("deck.ppt")});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "deck.ppt: failed: " + messageLine(179) + "\n");
    EXPECT_EQ(result.out, "");
}

// ---- compression settings ----

// A photograph-like picture: ramps and waves with a little noise, as JPEG of the given quality.
test::Bytes photoJpeg(int width, int height, int quality) {
    FastImage image;
    image.bitDepth = 8;
    image.allocate(ColourType::rgb, width, height);
    image.jpegQuality = quality;
    // One noise byte per pixel, indexed row by row as y * width + x below. The pattern takes fixed
    // arguments, so repeated runs encode the same picture.
    const test::Bytes noise = test::patternBytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 7);
    auto byte = [](double value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)); };
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = image.pixels.row(static_cast<std::size_t>(y));
        for (int x = 0; x < width; ++x) {
            // Maps a byte of 0 to 255 onto about -4 to +4, for example 128 / 32 - 4 = 0. The same
            // grain is added to all three channels of a pixel.
            const double grain = noise[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                       static_cast<std::size_t>(x)] / 32.0 - 4.0;
            // The constants keep the channels inside a byte: red runs from 40 - 20 - 4 = 16 to
            // just under 40 + 150 + 20 + 4 = 214, and green and blue lie within that range. The
            // clamp therefore does not flatten any area of the picture.
            row[3 * x] = byte(40 + 150.0 * x / width + 20 * std::sin(y / 9.0) + grain);
            row[3 * x + 1] = byte(60 + 120.0 * y / height + 20 * std::sin(x / 13.0) + grain);
            row[3 * x + 2] = byte(128 + 60 * std::sin((x + y) / 21.0) + grain);
        }
    }
    MemoryOutputStream out;
    encodeJpeg(image, out);
    return out.take();
}

// Width and height are 4:3 like the slide and the displays in the cases, so both directions scale
// by the same factor and the expected sizes come out whole.
constexpr int bigWidth = 1600;
constexpr int bigHeight = 1200;

// Encoded once, on first use, and then shared, because encoding 1600 x 1200 pixels for each case
// would be slow. The reference stays valid until the program ends; the settings test also uses its
// size as the upper limit for the result.
const test::Bytes& bigJpeg() {
    static const test::Bytes jpeg = photoJpeg(bigWidth, bigHeight, 95);
    return jpeg;
}

// One big JPEG shown on a quarter of the width and height of a 4:3 slide: 256 x 192 pixels on a
// 1024 x 768 display.
PresentationBuilder bigPictureShownSmall() {
    PresentationBuilder builder;
    builder.pictures = {test::bitmapPicture(blipType::jpeg, {}, bigJpeg())};
    // The shape measures 1440 x 1080 units, a quarter of the 5760 x 4320 that the cropped deck
    // below uses to cover the slide.
    builder.slides = {test::Slide{{{1, 0, 0, 1440, 1080, {}}}}};
    return builder;
}

// The same picture over the whole slide, its shape showing the right half only.
PresentationBuilder bigPictureCroppedInHalf() {
    using namespace test::ppt;
    PresentationBuilder builder;
    builder.pictures = {test::bitmapPicture(blipType::jpeg, {}, bigJpeg())};
    // The crop is a 16.16 fixed-point fraction, so 0x8000 is 0.5 and hides the left half. The
    // 0x4000 bit marks the pib value as a picture reference, counted from 1, not a plain number.
    const test::Bytes properties = join({u16(shapeProperty::cropFromLeft), u32(0x8000),
                                         u16(0x4000 | shapeProperty::pib), u32(1)});
    // The property record stores its number of properties in the upper bits of its first field,
    // hence 2 << 4 for the crop and the picture reference. Adding a property means raising that 2
    // as well. The anchor spans the whole slide.
    const test::Bytes shape =
        container(0xF004, {record(0x0B42, 0xF00A, join({u32(1025), u32(0x00000A00)})),
                           record(static_cast<std::uint16_t>((2 << 4) | 3), recordType::shapeProperties, properties),
                           record(0, recordType::clientAnchor, join({u16(0), u16(0), u16(5760), u16(4320)}))});
    const test::Bytes slide =
        container(0x03EE, {container(0x040C, {container(0xF002, {container(0xF003, {shape})})})});
    // The slide goes in as raw record bytes and builder.slides stays empty.
    builder.extraObjects = {{2, slide}};
    return builder;
}

// The first picture of a compressed file.
struct WrittenPicture {
    // The zeros remain when the file holds no picture entry, so a lost picture shows up as failed
    // expectations.
    std::uint16_t recordType = 0;
    std::uint8_t storeType = 0;
    int width = 0;
    int height = 0;
    // Length of the encoded image alone, without the record header, identifier and tag.
    std::size_t dataSize = 0;
};

// Follows the file's own links: the first store entry in the document stream gives an offset, and
// the picture record is read at that offset in the Pictures stream. Only the first entry is looked
// at, which suits decks built with a single picture.
WrittenPicture writtenPicture(const std::string& path) {
    test::CompoundContent content = test::CompoundContent::read(path);
    std::vector<test::BlipStoreEntryView> entries = test::blipStoreEntries(content.at("PowerPoint Document"));
    WrittenPicture picture;
    if (entries.empty())
        return picture;
    const test::Bytes record = test::recordAt(content.at("Pictures"), entries[0].offset());
    picture.recordType = test::ppt::getU16(record, 2);
    picture.storeType = entries[0].body[0];
    // 25 is the 8-byte record header, a 16-byte identifier and a 1-byte tag. A record with a
    // second identifier would need 16 more.
    const test::Bytes data(record.begin() + 25, record.end()); // one identifier and the tag
    picture.dataSize = data.size();
    FastImage image;
    MemoryInputStream in(data.data(), data.size());
    // Width and height come from decoding the data, so a record whose type does not match its
    // content is caught too. Anything other than PNG is tried as JPEG.
    if (picture.recordType == blipType::png)
        decodePng(in, image);
    else
        decodeJpeg(in, image);
    picture.width = image.width;
    picture.height = image.height;
    return picture;
}

struct SettingsCase {
    const char* name;
    // A function and not a finished deck, so the large picture is made when a test runs and not
    // while the cases are being listed.
    PresentationBuilder (*deck)();
    std::vector<std::string> options;
    std::uint16_t recordType;
    int width;
    int height;
};

class CommandLineSettingsTest : public testing::TestWithParam<SettingsCase> {
protected:
    test::ScratchDir dir_;
};

TEST_P(CommandLineSettingsTest, PictureIsWrittenAsTheOptionsSay) {
    const SettingsCase& c = GetParam();
    c.deck().save(dir_.file("deck.ppt"));
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"-o", dir_.file("small.ppt"), dir_.file("deck.ppt")});
    RunResult result = runWith(arguments);
    ASSERT_EQ(result.status, 0) << result.out << result.err;

    WrittenPicture picture = writtenPicture(dir_.file("small.ppt"));
    EXPECT_EQ(picture.recordType, c.recordType);
    // The store entry keeps its own type code, 6 for PNG and 5 for JPEG, apart from the record
    // type. Both must change together when the picture changes format.
    EXPECT_EQ(picture.storeType, c.recordType == blipType::png ? 6 : 5);
    EXPECT_EQ(picture.width, c.width);
    EXPECT_EQ(picture.height, c.height);
    // Holds for the full-size rows as well: the source is JPEG at quality 95, so even with
    // --no-resize the picture has to be encoded again into fewer bytes.
    EXPECT_LT(picture.dataSize, bigJpeg().size());
}

// The small shape covers a quarter of the slide each way, so expected sizes are the display
// divided by four: 2048 x 1536 gives 512 x 384 and 240 x 180 gives 60 x 45. The extra level's 200
// x 150 matches an 800 x 600 display. The crop rows add --no-resize so that only cropping can
// change the size: half of 1600 is 800, at full height.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineSettingsTest,
    testing::Values(
        SettingsCase{"Defaults", bigPictureShownSmall, {}, blipType::jpeg, 256, 192},
        SettingsCase{"NoResize", bigPictureShownSmall, {"--no-resize"}, blipType::jpeg, bigWidth, bigHeight},
        SettingsCase{"NoJpeg", bigPictureShownSmall, {"--no-jpeg"}, blipType::png, 256, 192},
        SettingsCase{"SmallDisplay", bigPictureShownSmall, {"--display", "240x180"}, blipType::jpeg, 60, 45},
        SettingsCase{"LargeDisplay", bigPictureShownSmall, {"--display", "1024x768"}, blipType::jpeg, 256, 192},
        SettingsCase{"DisplayWithCapitalX", bigPictureShownSmall, {"--display", "2048X1536"}, blipType::jpeg, 512,
                     384},
        SettingsCase{"LevelNormal", bigPictureShownSmall, {"--level", "normal"}, blipType::jpeg, 256, 192},
        SettingsCase{"LevelExtra", bigPictureShownSmall, {"--level", "extra"}, blipType::jpeg, 200, 150},
        SettingsCase{"LevelHighDoesNotResize", bigPictureShownSmall, {"--level", "high"}, blipType::jpeg, bigWidth,
                     bigHeight},
        SettingsCase{"LevelMobile", bigPictureShownSmall, {"--level", "mobile"}, blipType::jpeg, 60, 45},
        SettingsCase{"CroppedShapeCutsThePicture", bigPictureCroppedInHalf, {"--no-resize"}, blipType::jpeg,
                     bigWidth / 2, bigHeight},
        SettingsCase{"NoCropKeepsThePicture", bigPictureCroppedInHalf, {"--no-crop", "--no-resize"}, blipType::jpeg,
                     bigWidth, bigHeight}),
    caseName<SettingsCase>);

class CommandLineQualityTest : public testing::Test {
protected:
    // Compresses the fixture's deck with the given options and returns the written picture. The
    // status check is an EXPECT because GoogleTest's ASSERT macros cannot be used in a function
    // that returns a value.
    WrittenPicture compress(const std::vector<std::string>& options) {
        // A new name for each run, small1.ppt, small2.ppt and so on, so a run that writes nothing
        // cannot be mistaken for an earlier one that did.
        const std::string output = dir_.file("small" + std::to_string(++runs_) + ".ppt");
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"-o", output, dir_.file("deck.ppt")});
        RunResult result = runWith(arguments);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        return writtenPicture(output);
    }
    void SetUp() override { bigPictureShownSmall().save(dir_.file("deck.ppt")); }

    test::ScratchDir dir_;
    int runs_ = 0;
};

// Uses both ends of the accepted range, 1 and 9, and the middle. Format and dimensions are checked
// first so that the difference in bytes can come only from the quality.
TEST_F(CommandLineQualityTest, HigherJpegQualityWritesMoreBytes) {
    WrittenPicture lowest = compress({"--jpeg-quality", "1"});
    WrittenPicture middle = compress({"--jpeg-quality", "5"});
    WrittenPicture highest = compress({"--jpeg-quality", "9"});
    for (const WrittenPicture* picture : {&lowest, &middle, &highest}) {
        EXPECT_EQ(picture->recordType, blipType::jpeg);
        EXPECT_EQ(picture->width, 256);
        EXPECT_EQ(picture->height, 192);
    }
    EXPECT_LT(lowest.dataSize, middle.dataSize);
    EXPECT_LT(middle.dataSize, highest.dataSize);
}

// Here the dimensions do differ, 60 against 256 pixels wide, and the byte count has to follow
// them.
TEST_F(CommandLineQualityTest, SmallerDisplayWritesFewerBytes) {
    WrittenPicture small = compress({"--display", "240x180"});
    WrittenPicture large = compress({"--display", "1024x768"});
    EXPECT_LT(small.width, large.width);
    EXPECT_LT(small.dataSize, large.dataSize);
}

struct BadValueCase {
    const char* name;
    std::vector<std::string> options; // after the input
};

class CommandLineBadValueTest : public testing::TestWithParam<BadValueCase> {
protected:
    test::ScratchDir dir_;
};

TEST_P(CommandLineBadValueTest, IsAUsageErrorAndNothingIsWritten) {
    test::smallPresentation().save(dir_.file("deck.ppt"));
    // The input comes first so that an option without its value is the last argument. The other
    // way round, the deck's path would be taken as the value.
    std::vector<std::string> arguments{dir_.file("deck.ppt")};
    arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
    RunResult result = runWith(arguments);

    EXPECT_EQ(result.status, 2);
    // One line saying what is wrong and where to look, not the whole help.
    EXPECT_EQ(lines(result.err).size(), 2u) << result.err;
    EXPECT_TRUE(endsWith(result.err, "\nTry 'trelvane-compress --help' for more information.\n")) << result.err;
    EXPECT_EQ(result.out, "");
    // The deck is real and could be compressed, so a missing output shows that the bad value
    // stopped the run before any file was written.
    EXPECT_FALSE(fs::exists(dir_.file("deck (Trelvane).ppt")));
}

// The quality rows sit just outside the range, 0 and 10 around 1 to 9. Display needs two positive
// numbers with nothing after them; its separator may be x or X, as the settings cases show, but
// level names must be in lower case.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineBadValueTest,
    testing::Values(BadValueCase{"JpegQualityZero", {"--jpeg-quality", "0"}},
                    BadValueCase{"JpegQualityTen", {"--jpeg-quality", "10"}},
                    BadValueCase{"JpegQualityLetter", {"--jpeg-quality", "x"}},
                    BadValueCase{"JpegQualityMissing", {"--jpeg-quality"}},
                    BadValueCase{"DisplayZeroWidth", {"--display", "0x5"}},
                    BadValueCase{"DisplayZeroHeight", {"--display", "5x0"}},
                    BadValueCase{"DisplayOneNumber", {"--display", "10"}},
                    BadValueCase{"DisplayWithoutHeight", {"--display", "10x"}},
                    BadValueCase{"DisplayWithoutWidth", {"--display", "x10"}},
                    BadValueCase{"DisplayTrailingText", {"--display", "10x10x"}},
                    BadValueCase{"DisplayOtherSeparator", {"--display", "10*10"}},
                    BadValueCase{"DisplayNegative", {"--display", "-4x3"}},
                    BadValueCase{"DisplayMissing", {"--display"}},
                    BadValueCase{"LevelUnknown", {"--level", "huge"}},
                    BadValueCase{"FlattenUnknown", {"--flatten", "sometimes"}},
                    BadValueCase{"FlattenMissing", {"--flatten"}},
                    BadValueCase{"LevelCapitalised", {"--level", "Normal"}},
                    BadValueCase{"LevelMissing", {"--level"}}),
    caseName<BadValueCase>);

} // namespace
} // namespace trelvane::cli
