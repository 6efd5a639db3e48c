#include "cli/CommandLine.h"

#include "engine/StringTable.h"
#include "tests/support/PresentationBuilder.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace trelvane::cli {
namespace {

namespace fs = std::filesystem;
using test::PresentationBuilder;

template <typename Case> std::string caseName(const testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

// Cases print as their names.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// A message as the command line prints it: on one line.
std::string messageLine(int id) {
    std::string text = stringText(id);
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return text;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}
bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

PresentationBuilder smallPresentation() {
    PresentationBuilder builder;
    builder.pictures = {test::bitmapPicture(blipType::png, {}, test::patternBytes(300, 1))};
    builder.slides = {test::Slide{{{1, 0, 0, 1000, 1000, {}}}}};
    return builder;
}

// A presentation whose older edit holds a large slide that a later edit replaced: the output,
// which keeps only the latest version, is much smaller.
PresentationBuilder presentationWithStaleSlide() {
    PresentationBuilder builder = smallPresentation();
    test::Slide large;
    for (int i = 0; i < 400; ++i)
        large.shapes.push_back({1, static_cast<std::int16_t>(i), 0, 100, 100, {}});
    builder.slides = {large};
    builder.laterEdits = {
        test::Edit{{{1, builder.documentRecord()},
                    {2, PresentationBuilder::slideRecord(test::Slide{{{1, 0, 0, 500, 500, {}}}})}}}};
    return builder;
}

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

RunResult runWith(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    RunResult result;
    result.status = run(arguments, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// ---- usage ----

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
};

class CommandLineUsageTest : public testing::TestWithParam<UsageCase> {};

TEST_P(CommandLineUsageTest, ExitsWithTheStatusAndPrintsTheUsage) {
    RunResult result = runWith(GetParam().arguments);
    EXPECT_EQ(result.status, GetParam().status);
    // Help goes to the output; a usage error to the error stream, and nothing is compressed.
    const std::string& usage = GetParam().status == 0 ? result.out : result.err;
    const std::string& other = GetParam().status == 0 ? result.err : result.out;
    EXPECT_NE(usage.find("usage: trelvane-compress"), std::string::npos) << usage;
    EXPECT_EQ(other, "");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineUsageTest,
    testing::Values(UsageCase{"Help", {"--help"}, 0}, UsageCase{"ShortHelp", {"-h"}, 0},
                    UsageCase{"HelpAfterAnInput", {"deck.ppt", "--help"}, 0}, UsageCase{"NoInput", {}, 2},
                    UsageCase{"OnlyEndOfOptions", {"--"}, 2},
                    UsageCase{"UnknownOption", {"-x", "deck.ppt"}, 2},
                    UsageCase{"UnknownLongOption", {"--fast", "deck.ppt"}, 2},
                    UsageCase{"OutputWithoutName", {"deck.ppt", "-o"}, 2},
                    UsageCase{"OutputWithTwoInputs", {"-o", "small.ppt", "a.ppt", "b.ppt"}, 2}),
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
    std::string path(const std::string& name) const { return dir_.file(name); }

    test::ScratchDir dir_;
};

TEST_F(CommandLineFilesTest, WritesBesideTheInputAndReportsNotReduced) {
    smallPresentation().save(path("deck.ppt"));
    RunResult result = runWith({path("deck.ppt")});

    ASSERT_EQ(result.status, 0) << result.out;
    const std::string output = path("deck (Trelvane).ppt");
    ASSERT_TRUE(fs::exists(output));
    const auto before = fs::file_size(path("deck.ppt"));
    const auto after = fs::file_size(output);
    ASSERT_GE(after, before); // nothing in this file can be made smaller
    ASSERT_EQ(lines(result.out).size(), 1u) << result.out;
    EXPECT_TRUE(startsWith(result.out,
                           "deck.ppt: not reduced, " + sizeText(before) + " -> " + sizeText(after) + ", "))
        << result.out;
    EXPECT_TRUE(endsWith(result.out, "% -> " + output + "\n")) << result.out;
    EXPECT_EQ(result.err, "");
}

TEST_F(CommandLineFilesTest, SmallerOutputIsReportedCompressed) {
    presentationWithStaleSlide().save(path("deck.ppt"));
    RunResult result = runWith({"-o", path("small.ppt"), path("deck.ppt")});

    ASSERT_EQ(result.status, 0) << result.out;
    const auto before = fs::file_size(path("deck.ppt"));
    const auto after = fs::file_size(path("small.ppt"));
    ASSERT_LT(after, before);
    EXPECT_TRUE(
        startsWith(result.out, "deck.ppt: compressed, " + sizeText(before) + " -> " + sizeText(after) + ", "))
        << result.out;
    EXPECT_TRUE(endsWith(result.out, "% -> " + path("small.ppt") + "\n")) << result.out;
    EXPECT_FALSE(fs::exists(path("deck (Trelvane).ppt")));
}

TEST_F(CommandLineFilesTest, OneLinePerFileInOrder) {
    smallPresentation().save(path("first.ppt"));
    presentationWithStaleSlide().save(path("second.ppt"));
    RunResult result = runWith({path("first.ppt"), "--", path("second.ppt")});

    EXPECT_EQ(result.status, 0);
    std::vector<std::string> printed = lines(result.out);
    ASSERT_EQ(printed.size(), 2u) << result.out;
    EXPECT_TRUE(startsWith(printed[0], "first.ppt: not reduced, ")) << printed[0];
    EXPECT_TRUE(startsWith(printed[1], "second.ppt: compressed, ")) << printed[1];
    EXPECT_TRUE(fs::exists(path("first (Trelvane).ppt")));
    EXPECT_TRUE(fs::exists(path("second (Trelvane).ppt")));
}

TEST_F(CommandLineFilesTest, AFailureAmongGoodFilesExitsWithOne) {
    smallPresentation().save(path("good.ppt"));
    RunResult result = runWith({path("missing.ppt"), path("good.ppt")});

    EXPECT_EQ(result.status, 1);
    std::vector<std::string> printed = lines(result.out);
    ASSERT_EQ(printed.size(), 2u) << result.out;
    EXPECT_EQ(printed[0], "missing.ppt: failed: " + messageLine(102));
    EXPECT_TRUE(startsWith(printed[1], "good.ppt: not reduced, ")) << printed[1];
}

// ---- refused inputs ----

struct RefusalCase {
    const char* name;
    void (*prepare)(const test::ScratchDir& dir); // makes the files the arguments name
    std::vector<std::string> arguments;           // names inside the scratch folder, options as they are
    std::string line;                             // the printed line
};

void nothing(const test::ScratchDir&) {}
void presentation(const test::ScratchDir& dir) {
    smallPresentation().save(dir.file("deck.ppt"));
}
void folder(const test::ScratchDir& dir) {
    fs::create_directory(dir.file("talks"));
}
void otherToken(const test::ScratchDir& dir) {
    PresentationBuilder builder = smallPresentation();
    builder.headerToken = 0x11223344;
    builder.save(dir.file("deck.ppt"));
}

class CommandLineRefusalTest : public testing::TestWithParam<RefusalCase> {
protected:
    test::ScratchDir dir_;
};

TEST_P(CommandLineRefusalTest, PrintsTheMessageOnTheFileLineAndExitsWithOne) {
    GetParam().prepare(dir_);
    std::vector<std::string> arguments;
    for (const std::string& argument : GetParam().arguments)
        arguments.push_back(startsWith(argument, "-") ? argument : dir_.file(argument));
    RunResult result = runWith(arguments);

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, GetParam().line + "\n");
    EXPECT_EQ(result.err, "");
    EXPECT_FALSE(fs::exists(dir_.file("deck (Trelvane).ppt")));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, CommandLineRefusalTest,
    testing::Values(RefusalCase{"Missing", nothing, {"deck.ppt"}, "deck.ppt: failed: " + messageLine(102)},
                    RefusalCase{"OutputIsTheInput",
                                presentation,
                                {"-o", "deck.ppt", "deck.ppt"},
                                "deck.ppt: failed: " + messageLine(103)},
                    RefusalCase{"Folder", folder, {"talks"}, "talks: failed: " + messageLine(105)},
                    RefusalCase{"NotAPresentationToken",
                                otherToken,
                                {"deck.ppt"},
                                "deck.ppt: failed: " + messageLine(179)}),
    caseName<RefusalCase>);

TEST_F(CommandLineFilesTest, CompoundFileWithoutPresentationStreamsIsNotAPresentation) {
    test::CompoundContent content;
    content.streams = {{"WordDocument", test::patternBytes(600, 2)}};
    content.save(path("deck.ppt"));
    RunResult result = runWith({path("deck.ppt")});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "deck.ppt: failed: " + messageLine(179) + "\n");
}

} // namespace
} // namespace trelvane::cli
