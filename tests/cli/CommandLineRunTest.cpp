#include "cli/CommandLine.h"

#include "batch/StringTable.h"
#include "cli/Report.h"
#include "engine/cfb/Format.h"
#include "settings/NamingOptions.h"
#include "settings/RegistryStore.h"
#include "tests/cli/CommandLineTestSupport.h"
#include "tests/support/CfbBuilder.h"
#include "tests/support/NamedCases.h"
#include "tests/support/PresentationBuilder.h"
#include "tests/support/TestFiles.h"
#include "tests/unit/document/PresentationTestSupport.h"
#include "tests/unit/embedded/EmbeddedFixtures.h"
#include "tests/unit/picturepass/PicturePassSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trelvane::cli {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::PresentationBuilder;

using test::caseName;
using test::PrintTo; // cases print as their names

// The small presentation with a workbook embedded and shown on its slide.
PresentationBuilder presentationWithWorkbook() {
    PresentationBuilder builder = test::smallPresentation();
    // The workbook goes in as a storage record under the Excel program name, so a run sees an
    // embedded document that is not a presentation; the flatten test counts whether it survives.
    embedtest::embed(builder, {{embedtest::Embed{1, 9, "Excel.Sheet.8", 0},
                                embedtest::storageRecord(embedtest::workbookFile())}});
    return builder;
}

// Every name below the folder, relative to it, hidden ones included, sorted.
std::vector<std::string> treeListing(const fs::path& folder) {
    std::vector<std::string> names;
    // With an error code the iterator does not throw. A folder that is missing gives an empty
    // list, and an error on the way ends the walk with the names found so far.
    std::error_code error;
    // Links to folders are listed under their own names but not entered, which is the iterator's
    // default, so a link loop cannot make the walk endless.
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        names.push_back(it->path().lexically_relative(folder).string());
    // The order in which a folder yields its entries is unspecified, so the names are sorted by
    // byte. Expected lists must be written in that order: "small (Trelvane).ppt" comes before
    // "small.ppt" because a space sorts before a dot, and "a" comes before "a/deck.ppt".
    std::sort(names.begin(), names.end());
    return names;
}

// The working folder changed for the life of the object.
class CurrentFolder {
public:
    // The old folder is read in the initializer, before the body changes it. The current folder
    // belongs to the whole process, so relative names given to a run resolve against the new one
    // while the object lives.
    explicit CurrentFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
    // A copy would go back to the previous folder a second time, at the end of its own life.
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    // Runs at the end of the enclosing block, also when a failed assertion returns early, so later
    // tests do not start in a scratch folder.
    ~CurrentFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

// An environment variable set for the life of the object and restored afterwards.
class EnvironmentOverride {
public:
    // The third argument of setenv makes the new value replace one that is already there.
    EnvironmentOverride(const char* name, const std::string& value) : name_(name) {
        // The old value is copied into a string before setenv runs, because the pointer from
        // getenv may no longer be valid once the variable is changed.
        if (const char* old = std::getenv(name))
            previous_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;
    ~EnvironmentOverride() {
        // A variable that was not set is removed again rather than set to an empty string, since a
        // program can tell the two apart.
        if (previous_)
            ::setenv(name_, previous_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; a string literal does.
    const char* name_;
    // Holds no value when the variable was not set, which differs from holding an empty string.
    std::optional<std::string> previous_;
};

// The interrupt flag raised for the life of the object.
class RaisedInterrupt {
public:
    // The flag goes up before the run starts, so the run finds it raised from its first look and
    // the result does not depend on timing.
    RaisedInterrupt() { interruptFlag() = true; }
    RaisedInterrupt(const RaisedInterrupt&) = delete;
    RaisedInterrupt& operator=(const RaisedInterrupt&) = delete;
    // Lowers the flag however the block is left; TearDown of the fixture fails the test if it is
    // still up.
    ~RaisedInterrupt() { interruptFlag() = false; }
};

// Base of the suites here. GoogleTest makes a new fixture object for each test, and for each case
// of a table, so dir_ starts fresh and files of one test cannot affect another.
class CommandLineRunTest : public testing::Test {
protected:
    // Starts from a lowered flag whatever ran before, as a raised one would make a run cancel its
    // files.
    void SetUp() override { interruptFlag() = false; }
    // Load is needed to read the flag as a plain value. The check names the test that left the
    // flag up instead of letting it go unnoticed, since the next SetUp would lower it.
    void TearDown() override { EXPECT_FALSE(interruptFlag().load()) << "the interrupt flag was left raised"; }

    // The name may hold subfolders, and tests also use it for files and folders that should not
    // exist yet.
    std::string path(const std::string& name) const { return dir_.file(name); }
    // Taken before and after a run, two equal listings show that no output, folder or temporary
    // file was added and that nothing went missing. It compares names only, so tests that care
    // about content read the bytes as well.
    std::vector<std::string> listing() const { return treeListing(dir_.path()); }

    test::ScratchDir dir_;
};

// ---- the output folder ----

struct OutputDirCase {
    // Goes to GoogleTest through caseName as the last part of the test's name, so it must be
    // unique within the table and made of letters, digits or underscores. The same holds for the
    // other case types.
    const char* name;
    std::string folder;    // inside the scratch folder
    std::string outputName; // the compressed file, inside the scratch folder
    // True when the test makes the folder before the run; false leaves its creation to the run.
    bool existing;
};

// Joins the scratch folder of the fixture with the current case, which the body reads through
// GetParam.
class OutputDirTest : public CommandLineRunTest, public testing::WithParamInterface<OutputDirCase> {};

TEST_P(OutputDirTest, WritesIntoTheFolderAndCreatesItWhenMissing) {
    const OutputDirCase& c = GetParam();
    test::smallPresentation().save(path("deck.ppt"));
    if (c.existing)
        fs::create_directories(path(c.folder));

    RunResult result = runWith({"--output-dir", path(c.folder), path("deck.ppt")});

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // Creating a missing folder is not reported, so the error stream stays empty in both kinds of
    // case.
    EXPECT_EQ(result.err, "");
    ASSERT_TRUE(fs::is_regular_file(path(c.outputName))) << path(c.outputName);
    // The end of the line must be the path exactly. For the folder "a/b/" this also shows that the
    // trailing slash is not doubled: the line ends in "a/b/deck (Trelvane).ppt".
    EXPECT_TRUE(endsWith(result.out, " -> " + path(c.outputName) + "\n")) << result.out;
    // The file went into the folder and not also beside the input, where it would go without the
    // option.
    EXPECT_FALSE(fs::exists(path("deck (Trelvane).ppt")));
}

// The first two cases differ only in whether the folder exists and expect the same result. The
// nested one needs three folders made in one run.
INSTANTIATE_TEST_SUITE_P(
    Folders, OutputDirTest,
    testing::Values(OutputDirCase{"Existing", "out", "out/deck (Trelvane).ppt", true},
                    OutputDirCase{"Missing", "out", "out/deck (Trelvane).ppt", false},
                    OutputDirCase{"MissingNested", "a/b/c", "a/b/c/deck (Trelvane).ppt", false},
                    OutputDirCase{"MissingWithTrailingSlash", "a/b/", "a/b/deck (Trelvane).ppt", false},
                    OutputDirCase{"MissingWithSpaces", "my talks/small ones", "my talks/small ones/deck (Trelvane).ppt",
                                  false}),
    caseName<OutputDirCase>);

struct BadFolderCase {
    const char* name;
    // Puts the obstacle into the scratch folder before the run; a plain function pointer is enough
    // because no case carries state.
    void (*prepare)(const test::ScratchDir& dir);
    std::string folder;
};

// One file called "out" serves both cases: "out" names the file itself, and "out/sub" needs it to
// be a folder. The system's reason is ENOTDIR in both.
void fileInTheWay(const test::ScratchDir& dir) {
    test::writeFile(dir.file("out"), {'x'});
}

class BadOutputDirTest : public CommandLineRunTest, public testing::WithParamInterface<BadFolderCase> {};

TEST_P(BadOutputDirTest, IsRefusedBeforeAnyFile) {
    test::smallPresentation().save(path("deck.ppt"));
    GetParam().prepare(dir_);
    // Taken after prepare, so the file in the way is part of the state that must not change.
    const std::vector<std::string> before = listing();

    RunResult result = runWith({"--output-dir", path(GetParam().folder), path("deck.ppt")});

    // Status 2 rather than 1: the folder is checked as part of the request, so the refusal belongs
    // to no single input and the standard output stays empty.
    EXPECT_EQ(result.status, 2);
    // The folder and the system's reason.
    EXPECT_EQ(result.err, "trelvane-compress: --output-dir " + path(GetParam().folder) + ": " + std::strerror(ENOTDIR) +
                              "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(listing(), before);
}

INSTANTIATE_TEST_SUITE_P(Folders, BadOutputDirTest,
                         testing::Values(BadFolderCase{"NamesAFile", fileInTheWay, "out"},
                                         BadFolderCase{"BelowAFile", fileInTheWay, "out/sub"}),
                         caseName<BadFolderCase>);

struct ConflictCase {
    // Names one spelling of the same conflict.
    const char* name;
    std::vector<std::string> arguments; // run from the scratch folder; "@" stands for its path
};

class SameNameConflictTest : public CommandLineRunTest, public testing::WithParamInterface<ConflictCase> {};

// With --same-name an output keeps the input's name, so an output folder equal to the input's
// folder would put the compressed file over the original. The run must refuse before writing.
TEST_P(SameNameConflictTest, RefusesToReplaceTheOriginals) {
    test::smallPresentation().save(path("deck.ppt"));
    // Exists so that "sub/.." can be resolved; nothing is put into it.
    fs::create_directory(path("sub"));
    const Bytes input = test::readFile(path("deck.ppt"));
    const std::vector<std::string> before = listing();
    std::vector<std::string> arguments;
    // Taken by value because the loop rewrites the argument while the case itself is constant.
    for (std::string argument : GetParam().arguments) {
        // Just the leading mark is replaced: "@/deck.ppt" becomes the scratch path followed by
        // "/deck.ppt", and a bare "@" becomes the scratch path, since the rest is empty.
        if (startsWith(argument, "@"))
            argument = dir_.path().string() + argument.substr(1);
        arguments.push_back(argument);
    }

    RunResult result;
    {
        // Relative arguments mean the scratch folder only inside this block. The checks below run
        // in the previous folder again.
        CurrentFolder here(dir_.path());
        result = runWith(arguments);
    }

    EXPECT_EQ(result.status, 2);
    // The full text is compared, so a refusal for some other reason with the same status would not
    // pass.
    EXPECT_EQ(result.err, "trelvane-compress: " + messageLine(message::folderConflict) + "\n");
    EXPECT_EQ(result.out, "");
    // The listing shows names alone, so the bytes are compared too: an overwritten original would
    // keep its name.
    EXPECT_EQ(test::readFile(path("deck.ppt")), input);
    EXPECT_EQ(listing(), before);
}

// Each case spells the output folder and the input's folder differently though they are the same
// place, so comparing the texts given would miss most of them. In the last case the input is a
// folder, and the files found in it would be written back into it.
INSTANTIATE_TEST_SUITE_P(
    Forms, SameNameConflictTest,
    testing::Values(ConflictCase{"Absolute", {"--output-dir", "@", "--same-name", "@/deck.ppt"}},
                    ConflictCase{"TrailingSlash", {"--output-dir", "@/", "--same-name", "@/deck.ppt"}},
                    ConflictCase{"DotFolder", {"--output-dir", ".", "--same-name", "@/deck.ppt"}},
                    ConflictCase{"RelativeInput", {"--output-dir", "@", "--same-name", "deck.ppt"}},
                    ConflictCase{"RelativeBoth", {"--output-dir", ".", "--same-name", "deck.ppt"}},
                    ConflictCase{"ThroughASubfolder", {"--output-dir", "sub/..", "--same-name", "deck.ppt"}},
                    ConflictCase{"DotSlashInput", {"--output-dir", "@", "--same-name", "./deck.ppt"}},
                    ConflictCase{"FolderInput", {"--output-dir", ".", "--same-name", "@"}}),
    caseName<ConflictCase>);

// The counterpart of the refusals above: the same options are accepted once the output folder is a
// different one, here one that the run has to create.
TEST_F(CommandLineRunTest, SameNameIntoAnotherFolderKeepsTheName) {
    test::smallPresentation().save(path("deck.ppt"));
    RunResult result = runWith({"--output-dir", path("out"), "--same-name", path("deck.ppt")});

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(fs::is_regular_file(path("out/deck.ppt")));
    EXPECT_TRUE(endsWith(result.out, " -> " + path("out/deck.ppt") + "\n")) << result.out;
}

// ---- names ----

struct NamingCase {
    const char* name;
    // An argument that is exactly "@out" stands for the output folder's path; others are passed on
    // as they are.
    std::vector<std::string> options;
    std::string outputName; // inside the scratch folder
};

class NamingTest : public CommandLineRunTest, public testing::WithParamInterface<NamingCase> {};

// Uses the deck that does get smaller, so the line starts with "compressed" and the name under
// test is that of a real result.
TEST_P(NamingTest, NamesTheCompressedFile) {
    test::presentationWithStaleSlide().save(path("deck.ppt"));
    std::vector<std::string> arguments = GetParam().options;
    // Compares the whole argument, so the text of a modifier is never altered by the replacement.
    for (std::string& argument : arguments)
        if (argument == "@out")
            argument = path("out");
    arguments.push_back(path("deck.ppt"));

    RunResult result = runWith(arguments);

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // 22 is the length of the expected start: 8 for "deck.ppt", 2 for the colon and space, 10 for
    // "compressed" and 2 for the comma and space.
    EXPECT_EQ(result.out.substr(0, 22), "deck.ppt: compressed, ") << result.out;
    EXPECT_TRUE(endsWith(result.out, " -> " + path(GetParam().outputName) + "\n")) << result.out;
    // The whole folder is compared, so a second file under the default name or a temporary file
    // left behind also fails the case.
    std::vector<std::string> expected{"deck.ppt", GetParam().outputName};
    // treeListing names folders as well as files, so an output inside "out" adds the entry "out"
    // itself.
    if (startsWith(GetParam().outputName, "out/"))
        expected.push_back("out");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(), expected);
}

// The modifier is used as typed, spaces included: " v2 " gives "deck v2 .ppt". Only the default
// text adapts to its side, from " (Trelvane)" after the name to "(Trelvane) " before it. With both
// --before and --after the later one decides, and --same-name makes the modifier irrelevant.
INSTANTIATE_TEST_SUITE_P(
    Options, NamingTest,
    testing::Values(NamingCase{"Default", {}, "deck (Trelvane).ppt"},
                    NamingCase{"Modifier", {"--modifier", "_small"}, "deck_small.ppt"},
                    NamingCase{"ModifierAfter", {"--after", "--modifier", "-v2"}, "deck-v2.ppt"},
                    NamingCase{"ModifierBefore", {"--modifier", "small_", "--before"}, "small_deck.ppt"},
                    NamingCase{"ModifierWithSpaces", {"--modifier", " v2 "}, "deck v2 .ppt"},
                    NamingCase{"ModifierInOutputDir", {"--output-dir", "@out", "--modifier", "_small"},
                               "out/deck_small.ppt"},
                    NamingCase{"ModifierBeforeInOutputDir", {"--before", "--modifier", "v2-", "--output-dir", "@out"},
                               "out/v2-deck.ppt"},
                    NamingCase{"SameNameIgnoresTheModifier",
                               {"--output-dir", "@out", "--modifier", "_small", "--same-name"}, "out/deck.ppt"},
                    NamingCase{"BeforeMovesTheDefaultSeparator", {"--before"}, "(Trelvane) deck.ppt"},
                    NamingCase{"BeforeThenAfterKeepsTheDefault", {"--before", "--after"}, "deck (Trelvane).ppt"}),
    caseName<NamingCase>);

// Joined to the output folder, this text would name a file one level above the scratch folder, so
// it must be refused before any path is built from it. The listing also shows that "out" was not
// created.
TEST_F(CommandLineRunTest, ModifierWithASlashIsRefused) {
    test::presentationWithStaleSlide().save(path("deck.ppt"));
    RunResult result = runWith({"--output-dir", path("out"), "--before", "--modifier", "/../../escaped-", path("deck.ppt")});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(startsWith(result.err, "trelvane-compress: the text added to names must not contain")) << result.err;
    EXPECT_EQ(listing(), std::vector<std::string>{"deck.ppt"});
}

// If the two spellings were taken as two files, the second would meet the output of the first and
// fail. Status 0 and no "failed" in the output show they were recognized as one.
TEST_F(CommandLineRunTest, OneFileNamedTwoWaysIsCompressedOnce) {
    test::presentationWithStaleSlide().save(path("deck.ppt"));
    // Needed for "sub/../deck.ppt" to resolve to the same file.
    fs::create_directory(path("sub"));
    RunResult result = runWith({"--output-dir", path("out"), path("deck.ppt"), path("sub/../deck.ppt")});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_TRUE(startsWith(result.out, "deck.ppt: compressed, ")) << result.out;
    EXPECT_EQ(result.out.find("failed"), std::string::npos) << result.out;
}

// ---- existing outputs ----

struct ExistingCase {
    const char* name;
    std::vector<std::string> options; // "@out" stands for the output folder
    std::string outputName;
    // Chooses between the two sets of checks: the earlier file gave way, or the input failed and
    // the earlier file kept its bytes.
    bool replaced;
};

class ExistingOutputTest : public CommandLineRunTest, public testing::WithParamInterface<ExistingCase> {};

TEST_P(ExistingOutputTest, IsReplacedOnlyWhenAllowed) {
    const ExistingCase& c = GetParam();
    test::presentationWithStaleSlide().save(path("deck.ppt"));
    fs::create_directory(path("out"));
    // Bytes that are no presentation, so a real output cannot equal them by chance.
    const Bytes earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    test::writeFile(path(c.outputName), earlier);
    std::vector<std::string> arguments = c.options;
    // Here the mark is a prefix and the rest is a path below the scratch folder: "@out/mine.ppt"
    // becomes the path of "out/mine.ppt".
    for (std::string& argument : arguments)
        if (startsWith(argument, "@"))
            argument = path(argument.substr(1));
    arguments.push_back(path("deck.ppt"));

    RunResult result = runWith(arguments);

    if (c.replaced) {
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_TRUE(startsWith(result.out, "deck.ppt: compressed, ")) << result.out;
        EXPECT_NE(test::readFile(path(c.outputName)), earlier);
    } else {
        // Status 1, since an output in the way fails that one file while the request itself was
        // valid.
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "deck.ppt: failed: " + messageLine(message::outputExists) + "\n");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(test::readFile(path(c.outputName)), earlier);
        // The check below expects an empty error stream, which does not hold in this branch.
        return;
    }
    EXPECT_EQ(result.err, "");
}

// Without --overwrite an existing file is kept when its name was derived by the run, in either
// folder. A file named with -o is replaced without the option, because the user chose that very
// name.
INSTANTIATE_TEST_SUITE_P(
    Options, ExistingOutputTest,
    testing::Values(ExistingCase{"BesideTheInput", {}, "deck (Trelvane).ppt", false},
                    ExistingCase{"BesideTheInputWithOverwrite", {"--overwrite"}, "deck (Trelvane).ppt", true},
                    ExistingCase{"InOutputDir", {"--output-dir", "@out"}, "out/deck (Trelvane).ppt", false},
                    ExistingCase{"InOutputDirWithOverwrite", {"--output-dir", "@out", "--overwrite"},
                                 "out/deck (Trelvane).ppt", true},
                    ExistingCase{"NamedFileIsTheUsersChoice", {"-o", "@out/mine.ppt"}, "out/mine.ppt", true}),
    caseName<ExistingCase>);

// ---- copies of files that did not get smaller ----

TEST_F(CommandLineRunTest, CopyUncompressedCopiesOnlyWhatDidNotGetSmaller) {
    // One input for each outcome: a deck that does not get smaller, one that does and a file that
    // is no presentation.
    test::smallPresentation().save(path("small.ppt"));
    test::presentationWithStaleSlide().save(path("stale.ppt"));
    test::writeFile(path("text.ppt"), {'n', 'o', 't', ' ', 'a', ' ', 'd', 'e', 'c', 'k'});

    RunResult result = runWith(
        {"--output-dir", path("out"), "--copy-uncompressed", path("small.ppt"), path("stale.ppt"), path("text.ppt")});

    // The failed text file decides the status of the whole run, though the other two were handled.
    EXPECT_EQ(result.status, 1) << result.out;
    std::vector<std::string> printed = lines(result.out);
    // Stops here when lines are missing, as the next checks index them. More may follow, since a
    // run over several files prints a summary.
    ASSERT_GE(printed.size(), 2u) << result.out;
    EXPECT_TRUE(startsWith(printed[0], "small.ppt: not reduced, ")) << printed[0];
    EXPECT_TRUE(startsWith(printed[1], "stale.ppt: compressed, ")) << printed[1];
    EXPECT_EQ(result.err, "text.ppt: failed: " + messageLine(message::notPowerPoint) + "\n");
    // The copy is made beside the compressed file and not instead of it: "small" has both, "stale"
    // has no copy because it shrank, and "text" has the copy alone because it produced no output.
    EXPECT_EQ(treeListing(path("out")), (std::vector<std::string>{"small (Trelvane).ppt", "small.ppt",
                                                                  "stale (Trelvane).ppt", "text.ppt"}));
    // The copies must be the originals byte for byte.
    EXPECT_EQ(test::readFile(path("out/small.ppt")), test::readFile(path("small.ppt")));
    EXPECT_EQ(test::readFile(path("out/text.ppt")), test::readFile(path("text.ppt")));
}

// With --same-name the compressed file and the copy would both be called "out/deck.ppt", so
// neither way of writing may replace the file already there.
TEST_F(CommandLineRunTest, CopyUncompressedKeepsAnExistingOutputOfTheSameName) {
    test::smallPresentation().save(path("deck.ppt"));
    fs::create_directory(path("out"));
    const Bytes earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    test::writeFile(path("out/deck.ppt"), earlier);

    RunResult result =
        runWith({"--output-dir", path("out"), "--same-name", "--copy-uncompressed", path("deck.ppt")});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "deck.ppt: failed: " + messageLine(message::outputExists) + "\n");
    EXPECT_EQ(test::readFile(path("out/deck.ppt")), earlier) << "replaced without --overwrite";
}

// Below --output-dir, each copy goes into its file's subfolder: copies of files of one name in
// different subfolders are all made, none replaces another.
TEST_F(CommandLineRunTest, CopyUncompressedWithRecursionKeepsTheSubfolders) {
    // Three files called deck.ppt at different depths; flattened into one output folder they would
    // compete for one name.
    fs::create_directories(path("talks/a"));
    fs::create_directories(path("talks/b"));
    test::smallPresentation().save(path("talks/deck.ppt"));
    test::smallPresentation().save(path("talks/a/deck.ppt"));
    test::writeFile(path("talks/b/deck.ppt"), {'n', 'o', 't', ' ', 'a', ' ', 'd', 'e', 'c', 'k'});

    RunResult result = runWith({"-r", "--output-dir", path("out"), "--copy-uncompressed", path("talks")});

    EXPECT_EQ(result.status, 1) << result.out << result.err; // b/deck.ppt is no presentation
    // "b" holds the copy alone, since its input is no presentation. The other two folders hold a
    // compressed file and a copy each.
    EXPECT_EQ(treeListing(path("out")),
              (std::vector<std::string>{"a", "a/deck (Trelvane).ppt", "a/deck.ppt", "b", "b/deck.ppt",
                                        "deck (Trelvane).ppt", "deck.ppt"}));
    // The same relative name is read on both sides, so a copy that landed in the wrong subfolder
    // would show up here, at least for the one in "b", whose content differs.
    for (const char* name : {"deck.ppt", "a/deck.ppt", "b/deck.ppt"})
        EXPECT_EQ(test::readFile(path("out/") + name), test::readFile(path("talks/") + name)) << name;
}

// A copy that cannot be made fails its file, with the reason, rather than passing for "not reduced".
TEST_F(CommandLineRunTest, CopyUncompressedThatCannotBeMadeFailsTheFile) {
    test::smallPresentation().save(path("deck.ppt"));
    // A folder cannot be replaced by a file, so the copy fails with EISDIR while the compressed
    // file, which has another name, can still be written.
    fs::create_directories(path("out/deck.ppt")); // a folder where the copy would go

    RunResult result = runWith({"--output-dir", path("out"), "--copy-uncompressed", path("deck.ppt")});

    EXPECT_EQ(result.status, 1) << result.out << result.err;
    // The message carries both the path of the copy and the system's reason.
    EXPECT_EQ(result.err, "deck.ppt: failed: The copy of the original that did not compress was not made. (" +
                              path("out/deck.ppt") + ": " + std::strerror(EISDIR) + ")\n");
    // The compressed file stays although the input counts as failed; what must not stay is a
    // partly made copy.
    EXPECT_EQ(treeListing(path("out")), (std::vector<std::string>{"deck (Trelvane).ppt", "deck.ppt"}))
        << "a temporary file was left";
    EXPECT_TRUE(fs::is_directory(path("out/deck.ppt")));
}

// ---- parts of the input left out of the output ----

// A presentation embedding the one above: its stream left out is named below the embedded
// presentation.
Bytes presentationEmbeddingBrokenStream(const test::ScratchDir& dir) {
    PresentationBuilder builder = embedtest::photoDeck(400, 300, 1);
    embedtest::embed(builder, {{embedtest::Embed{1, 9, "PowerPoint.Show.8", 0},
                                embedtest::storageRecord(test::presentationWithBrokenStream().bytes)}});
    return embedtest::fileBytes(builder, dir);
}

struct DroppedReportCase {
    const char* name;
    bool json;
    bool embedded;
    // Found in the standard output around the reason the stream is left out.
    std::string before;
    std::string after;
};

class DroppedReportTest : public CommandLineRunTest, public testing::WithParamInterface<DroppedReportCase> {};

TEST_P(DroppedReportTest, NamesTheStreamLeftOut) {
    if (GetParam().embedded) {
        test::ScratchDir scratch;
        test::writeFile(path("deck.ppt"), presentationEmbeddingBrokenStream(scratch));
    } else {
        test::writeFile(path("deck.ppt"), test::presentationWithBrokenStream().bytes);
    }
    const std::string expected =
        GetParam().before + test::presentationWithBrokenStream().reason + GetParam().after;
    std::vector<std::string> arguments{"-o", path("small.ppt"), path("deck.ppt")};
    if (GetParam().json)
        arguments.insert(arguments.begin(), "--json");

    RunResult result = runWith(arguments);

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
    EXPECT_TRUE(fs::is_regular_file(path("small.ppt")));
}

INSTANTIATE_TEST_SUITE_P(
    Reports, DroppedReportTest,
    testing::Values(DroppedReportCase{"Line", false, false, "; left out of the output: Thumbnail (", ")\n"},
                    DroppedReportCase{"Json", true, false,
                                      "\"dropped\": [{\"stream\": \"Thumbnail\", \"reason\": \"", "\"}]}"},
                    DroppedReportCase{
                        "EmbeddedInJson", true, true,
                        "\"dropped\": [{\"stream\": \"embedded presentation/Thumbnail\", \"reason\": \"",
                        "\"}]}"}),
    caseName<DroppedReportCase>);

// ---- times ----

struct TimeCase {
    const char* name;
    std::vector<std::string> options;
    bool preserved;
};

class PreserveTimeTest : public CommandLineRunTest, public testing::WithParamInterface<TimeCase> {};

// Far enough in the past that a file written during the test cannot carry it by accident.
constexpr std::int64_t oldTime = 981173106; // 2001-02-03

TEST_P(PreserveTimeTest, OutputGetsTheInputsTimeOnlyWhenAsked) {
    test::presentationWithStaleSlide().save(path("deck.ppt"));
    // The first entry is the access time and the second the modification time. The quarter of a
    // second (250000000 ns) in the second shows that the fraction is carried over, not just whole
    // seconds.
    struct timespec times[2] = {{static_cast<time_t>(oldTime), 0}, {static_cast<time_t>(oldTime), 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("deck.ppt").c_str(), times, 0), 0);
    std::vector<std::string> arguments = GetParam().options;
    arguments.push_back(path("deck.ppt"));

    RunResult result = runWith(arguments);

    ASSERT_EQ(result.status, 0) << result.out << result.err;
    // The word struct is needed because the function stat hides the type of the same name.
    struct stat output {};
    ASSERT_EQ(::stat(path("deck (Trelvane).ppt").c_str(), &output), 0);
    if (GetParam().preserved) {
        EXPECT_EQ(output.st_mtim.tv_sec, oldTime);
        EXPECT_EQ(output.st_mtim.tv_nsec, 250000000);
    } else {
        // A day of margin: an output that was not asked to keep the time carries the time of the
        // run, which is years later.
        EXPECT_GT(output.st_mtim.tv_sec, oldTime + 24 * 3600);
    }
}

INSTANTIATE_TEST_SUITE_P(Options, PreserveTimeTest,
                         testing::Values(TimeCase{"Asked", {"--preserve-time"}, true},
                                         TimeCase{"NotAsked", {}, false}),
                         caseName<TimeCase>);

// ---- in place ----

mode_t modeOf(const std::string& file) {
    // Zeroed first, so when stat fails the failure is reported and the mode returned is 0.
    struct stat status {};
    EXPECT_EQ(::stat(file.c_str(), &status), 0) << file;
    // Drops the file type and keeps the permission bits together with set-user-ID, set-group-ID
    // and sticky.
    return status.st_mode & 07777;
}

TEST_F(CommandLineRunTest, InPlaceReplacesASmallerResultAndKeepsThePermissions) {
    test::presentationWithStaleSlide().save(path("deck.ppt"));
    // A mode that new files do not usually get, so finding it on the result means it was carried
    // over from the original.
    ASSERT_EQ(::chmod(path("deck.ppt").c_str(), 0640), 0);
    const Bytes original = test::readFile(path("deck.ppt"));
    // The same input compressed to another file, for comparison.
    fs::create_directory(path("copy"));
    // The comparison run works on its own copy, made before the original is replaced, and writes
    // with -o. In place must give the same bytes as that ordinary run.
    test::writeFile(path("copy/deck.ppt"), original);
    ASSERT_EQ(runWith({"-o", path("copy/small.ppt"), path("copy/deck.ppt")}).status, 0);

    RunResult result = runWith({"--in-place", path("deck.ppt")});

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // Read again after the run: the path is the same but now names the new content.
    const Bytes replaced = test::readFile(path("deck.ppt"));
    EXPECT_LT(replaced.size(), original.size());
    EXPECT_EQ(replaced, test::readFile(path("copy/small.ppt")));
    // Both sizes are computed from the files on disk, so the line has to report what was really
    // replaced.
    EXPECT_TRUE(startsWith(result.out, "deck.ppt: compressed, " + sizeText(original.size()) + " -> " +
                                           sizeText(replaced.size()) + ", "))
        << result.out;
    EXPECT_TRUE(endsWith(result.out, "% (replaced)\n")) << result.out;
    EXPECT_EQ(modeOf(path("deck.ppt")), 0640u);
    // An in-place run needs a file to write to before it can replace the original, and nothing of
    // that kind may be left over.
    EXPECT_EQ(listing(), (std::vector<std::string>{"copy", "copy/deck.ppt", "copy/small.ppt", "deck.ppt"}))
        << "a temporary file was left";
}

TEST_F(CommandLineRunTest, InPlaceKeepsAnInputThatDoesNotGetSmaller) {
    test::smallPresentation().save(path("deck.ppt"));
    // Here the unusual mode shows that a kept file was not quietly rewritten with default
    // permissions.
    ASSERT_EQ(::chmod(path("deck.ppt").c_str(), 0604), 0);
    const Bytes original = test::readFile(path("deck.ppt"));

    RunResult result = runWith({"--in-place", path("deck.ppt")});

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(startsWith(result.out, "deck.ppt: not reduced, ")) << result.out;
    // "kept" instead of "replaced" is how the line tells that the result was discarded. This is a
    // success, with status 0.
    EXPECT_TRUE(endsWith(result.out, "% (kept)\n")) << result.out;
    EXPECT_EQ(test::readFile(path("deck.ppt")), original);
    EXPECT_EQ(modeOf(path("deck.ppt")), 0604u);
    EXPECT_EQ(listing(), std::vector<std::string>{"deck.ppt"}) << "a temporary file was left";
}

// The input is also the destination here, so a failure must leave both the bytes and the folder as
// they were.
TEST_F(CommandLineRunTest, InPlaceLeavesAFailedInputAsItWas) {
    const Bytes text{'n', 'o', 't', ' ', 'a', ' ', 'd', 'e', 'c', 'k'};
    test::writeFile(path("deck.ppt"), text);

    RunResult result = runWith({"--in-place", path("deck.ppt")});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "deck.ppt: failed: " + messageLine(message::notPowerPoint) + "\n");
    EXPECT_EQ(test::readFile(path("deck.ppt")), text);
    EXPECT_EQ(listing(), std::vector<std::string>{"deck.ppt"}) << "a temporary file was left";
}

TEST_F(CommandLineRunTest, InPlaceThroughALinkReplacesTheFileItNames) {
    fs::create_directory(path("real"));
    test::presentationWithStaleSlide().save(path("real/deck.ppt"));
    const Bytes original = test::readFile(path("real/deck.ppt"));
    // The run gets only the link's name, and the deck lies in another folder.
    fs::create_symlink(path("real/deck.ppt"), path("link.ppt"));

    RunResult result = runWith({"--in-place", path("link.ppt")});

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // Putting the new file at the link's own path would turn the link into a separate copy and
    // leave the real deck as it was.
    EXPECT_TRUE(fs::is_symlink(path("link.ppt"))) << "the link was replaced by a file";
    EXPECT_LT(test::readFile(path("real/deck.ppt")).size(), original.size());
    EXPECT_EQ(listing(), (std::vector<std::string>{"link.ppt", "real", "real/deck.ppt"}));
}

TEST_F(CommandLineRunTest, InPlaceKeepsTheTimesWhenAsked) {
    test::presentationWithStaleSlide().save(path("deck.ppt"));
    struct timespec times[2] = {{static_cast<time_t>(oldTime), 0}, {static_cast<time_t>(oldTime), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("deck.ppt").c_str(), times, 0), 0);
    // Taken now because the run replaces the file.
    const auto before = fs::file_size(path("deck.ppt"));

    RunResult result = runWith({"--in-place", "--preserve-time", path("deck.ppt")});

    ASSERT_EQ(result.status, 0) << result.out << result.err;
    // Without this check, an untouched input would pass the time check below simply by keeping its
    // old time.
    EXPECT_LT(fs::file_size(path("deck.ppt")), before);
    struct stat status {};
    ASSERT_EQ(::stat(path("deck.ppt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, oldTime);
}

// A file with other hard links is kept unless --break-hard-links: replacing it would leave the other
// names with the old file.
struct HardLinkCase {
    const char* name;
    std::vector<std::string> options;
    // Also selects the checks: 0 expects a replaced deck, anything else the message and an
    // unchanged file.
    int status;
};

class InPlaceHardLinkTest : public CommandLineRunTest, public testing::WithParamInterface<HardLinkCase> {};

TEST_P(InPlaceHardLinkTest, IsReplacedOnlyWhenAsked) {
    test::presentationWithStaleSlide().save(path("deck.ppt"));
    // Both names now lead to the same file, so writing into it through one name would change what
    // the other shows.
    fs::create_hard_link(path("deck.ppt"), path("other.ppt"));
    const Bytes original = test::readFile(path("deck.ppt"));
    std::vector<std::string> arguments = GetParam().options;
    arguments.push_back(path("deck.ppt"));

    RunResult result = runWith(arguments);

    EXPECT_EQ(result.status, GetParam().status) << result.out << result.err;
    // Holds in both cases. When the deck is replaced, only its own name gets the new file and
    // "other.ppt" keeps the original bytes.
    EXPECT_EQ(test::readFile(path("other.ppt")), original);
    if (GetParam().status == 0) {
        EXPECT_LT(test::readFile(path("deck.ppt")).size(), original.size());
    } else {
        // The count of 2 is made up of deck.ppt and other.ppt.
        EXPECT_EQ(result.err,
                  "deck.ppt: failed: The presentation has 2 hard links: replacing it would give this "
                  "name a new file and leave the other names with the old one, so it was kept "
                  "(--break-hard-links replaces it anyway). (" +
                      path("deck.ppt") + ")\n");
        EXPECT_EQ(test::readFile(path("deck.ppt")), original);
    }
    EXPECT_EQ(listing(), (std::vector<std::string>{"deck.ppt", "other.ppt"})) << "a temporary file was left";
}

INSTANTIATE_TEST_SUITE_P(Options, InPlaceHardLinkTest,
                         testing::Values(HardLinkCase{"Kept", {"--in-place"}, 1},
                                         HardLinkCase{
                                             "BrokenWhenAsked", {"--in-place", "--break-hard-links"}, 0}),
                         caseName<HardLinkCase>);

// The option says how an original may be replaced, which means nothing when the result goes to
// another file. It is refused instead of being ignored.
TEST_F(CommandLineRunTest, BreakHardLinksWithoutInPlaceIsAUsageError) {
    test::presentationWithStaleSlide().save(path("deck.ppt"));

    RunResult result = runWith({"--break-hard-links", path("deck.ppt")});

    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("--break-hard-links needs --in-place"), std::string::npos) << result.err;
    EXPECT_EQ(listing(), std::vector<std::string>{"deck.ppt"});
}

// The longest names a folder takes: the private file beside the input cannot simply add to the name.
TEST_F(CommandLineRunTest, InPlaceWorksOnALongName) {
    // 246 letters and the 4 of ".ppt" make 250 bytes. Common file systems allow 255, so a
    // temporary name that adds more than 5 bytes to this one could not be created.
    const std::string name = std::string(246, 'd') + ".ppt"; // 250 bytes
    test::presentationWithStaleSlide().save(path(name));
    const auto before = fs::file_size(path(name));

    RunResult result = runWith({"--in-place", path(name)});

    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_TRUE(endsWith(result.out, "% (replaced)\n")) << result.out;
    EXPECT_LT(fs::file_size(path(name)), before);
    // The long name is the only entry, so the file beside the input is gone after it has done its
    // work.
    EXPECT_EQ(listing(), std::vector<std::string>{name});
}

// ---- folders ----

class FolderInputTest : public CommandLineRunTest {
protected:
    // The base runs first to lower the interrupt flag. The tree has three decks at the top, one in
    // each of two nested subfolders, and a text file that must be passed over. "a.PPS" checks that
    // the extension is matched without regard to case.
    void SetUp() override {
        CommandLineRunTest::SetUp();
        fs::create_directories(path("talks/sub/deeper"));
        test::smallPresentation().save(path("talks/b.ppt"));
        test::smallPresentation().save(path("talks/a.PPS"));
        test::smallPresentation().save(path("talks/c.ppt"));
        test::writeFile(path("talks/notes.txt"), {'x'});
        test::smallPresentation().save(path("talks/sub/d.ppt"));
        test::smallPresentation().save(path("talks/sub/deeper/e.pps"));
    }
};

// Takes the part of a line before its first ": ", so "b.ppt: not reduced, ..." gives "b.ppt".
// Summary lines also contain ": " and are told apart by their first word, so a test file must not
// begin with one of those words.
std::vector<std::string> fileNamesOf(const std::string& out) {
    std::vector<std::string> names;
    for (const std::string& line : lines(out))
        if (line.find(": ") != std::string::npos && !startsWith(line, "Number") && !startsWith(line, "Total") &&
            !startsWith(line, "Average") && !startsWith(line, "Elapsed"))
            names.push_back(line.substr(0, line.find(": ")));
    return names;
}

TEST_F(FolderInputTest, WithoutRecursionOnlyTheFolderItself) {
    RunResult result = runWith({path("talks")});

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // Not plain alphabetical order: the .ppt files come before "a.PPS".
    EXPECT_EQ(fileNamesOf(result.out), (std::vector<std::string>{"b.ppt", "c.ppt", "a.PPS"}));
    // The extension keeps the case it had in the input.
    EXPECT_TRUE(fs::exists(path("talks/a (Trelvane).PPS")));
    EXPECT_TRUE(fs::exists(path("talks/b (Trelvane).ppt")));
    EXPECT_TRUE(fs::exists(path("talks/c (Trelvane).ppt")));
    // The listing of the subfolder is just what SetUp made, so nothing was compressed below the
    // folder given.
    EXPECT_EQ(treeListing(path("talks/sub")), (std::vector<std::string>{"d.ppt", "deeper", "deeper/e.pps"}));
    EXPECT_NE(result.out.find("Number of files processed: 3\n"), std::string::npos) << result.out;
}

TEST_F(FolderInputTest, RecursionTakesTheSubfolders) {
    RunResult result = runWith({"-r", path("talks")});

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // Each line names the file below the folder given.
    EXPECT_EQ(fileNamesOf(result.out),
              (std::vector<std::string>{"b.ppt", "c.ppt", "a.PPS", "sub/d.ppt", "sub/deeper/e.pps"}));
    EXPECT_TRUE(fs::exists(path("talks/sub/d (Trelvane).ppt")));
    EXPECT_TRUE(fs::exists(path("talks/sub/deeper/e (Trelvane).pps")));
    EXPECT_FALSE(fs::exists(path("talks/notes (Trelvane).txt")));
    // Five decks in the tree; the text file is not counted.
    EXPECT_NE(result.out.find("Number of files processed: 5\n"), std::string::npos) << result.out;
}

// The folder would yield c.ppt a second time. It keeps the place it got when named first, and the
// folder adds the two others.
TEST_F(FolderInputTest, FolderAndOneOfItsFilesAreCompressedOnce) {
    RunResult result = runWith({path("talks/c.ppt"), path("talks")});

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(fileNamesOf(result.out), (std::vector<std::string>{"c.ppt", "b.ppt", "a.PPS"}));
}

// Nothing to do is a success with status 0, but a note on the error stream says so, which keeps
// the standard output empty.
TEST_F(CommandLineRunTest, FolderWithoutPresentationsIsNotAnError) {
    fs::create_directory(path("empty"));
    test::writeFile(path("empty/notes.txt"), {'x'});

    RunResult result = runWith({path("empty")});

    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(startsWith(result.err, "trelvane-compress: no presentation found in the folders given\n"))
        << result.err;
    EXPECT_EQ(result.out, "");
}

// ---- habits of a command-line tool ----

struct HabitCase {
    const char* name;
    // Made in the scratch folder: "x.ppt" a deck that gets smaller, "name/" a folder, "name|" a FIFO,
    // "name@target" a symbolic link, "name#" a chain of folders too long to name, "name=text" a file.
    std::vector<std::string> files;
    std::vector<std::string> arguments; // run in the scratch folder
    std::string input;                  // standard input
    int status;
    std::vector<std::string> outLines;  // lines standard output must hold, each from its start
    std::string errHas;                 // text the error stream must hold ("" for an empty stream)
    // This and the members below have defaults, so a case can stop after errHas.
    std::vector<std::string> present{};
    std::vector<std::string> absent{};
    // When true, the run is told that its standard output is a terminal, without needing a real
    // one.
    bool outputIsTerminal = false;
};

class HabitTest : public CommandLineRunTest, public testing::WithParamInterface<HabitCase> {
protected:
    // Makes one entry of HabitCase::files. The marks are tested in this order, so text after "="
    // may contain the other marks freely. The entry must not be empty, since its last character is
    // read.
    void make(const std::string& entry) {
        const std::string::size_type equals = entry.find('=');
        const std::string::size_type at = entry.find('@');
        if (equals != std::string::npos) {
            const std::string text = entry.substr(equals + 1);
            // The bytes are taken from the string by its length, so no terminator or line end is
            // added to what the case gives.
            test::writeFile(path(entry.substr(0, equals)), std::vector<std::uint8_t>(text.begin(), text.end()));
        } else if (at != std::string::npos) {
            fs::create_directories(fs::path(path(entry.substr(0, at))).parent_path());
            // The target is stored as written and is read relative to the folder holding the link.
            // "top/loop@loop" therefore points to itself, and opening it fails with too many
            // levels of links.
            fs::create_symlink(entry.substr(at + 1), path(entry.substr(0, at)));
        } else if (entry.back() == '/') {
            fs::create_directories(path(entry));
        } else if (entry.back() == '|') {
            // A failed ASSERT in a helper returns from the helper alone: the test is marked failed
            // but goes on.
            ASSERT_EQ(::mkfifo(path(entry.substr(0, entry.size() - 1)).c_str(), 0644), 0);
        } else if (entry.back() == '#') {
            const fs::path chain = path(entry.substr(0, entry.size() - 1));
            fs::create_directories(chain.parent_path());
            // The helper takes the parent folder and the first name separately, so the entry is
            // split after its mark is removed.
            test::makeDeepFolders(chain.parent_path().string(), chain.filename().string());
        } else {
            fs::create_directories(fs::path(path(entry)).parent_path());
            // An entry without a mark is a deck that gets smaller, whatever its name or extension.
            test::presentationWithStaleSlide().save(path(entry));
        }
    }
};

// Calls run directly and not runWith, as the cases need to set what counts as a terminal and what
// standard input holds. Status and streams are checked before the files.
TEST_P(HabitTest, BehavesAsAUnixToolShould) {
    const HabitCase& c = GetParam();
    for (const std::string& entry : c.files)
        make(entry);
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in(c.input);
    Terminal terminal;
    terminal.outputIsTerminal = c.outputIsTerminal;
    int status = 0;
    {
        CurrentFolder here(dir_.path());
        status = run(c.arguments, out, err, terminal, &in);
    }

    EXPECT_EQ(status, c.status) << out.str() << err.str();
    const std::vector<std::string> outLines = lines(out.str());
    // Each expected line is looked for anywhere in the output and matched from its start, so
    // sizes, summary lines and the order do not matter here.
    for (const std::string& expected : c.outLines)
        EXPECT_TRUE(std::any_of(outLines.begin(), outLines.end(),
                                [&](const std::string& line) { return startsWith(line, expected); }))
            << "no line starting " << expected << " in\n" << out.str();
    // An empty text is a demand for silence on the error stream, not a check left out.
    if (c.errHas.empty())
        EXPECT_EQ(err.str(), "");
    else
        EXPECT_NE(err.str().find(c.errHas), std::string::npos) << err.str();
    for (const std::string& name : c.present)
        EXPECT_TRUE(fs::exists(path(name))) << name;
    for (const std::string& name : c.absent)
        EXPECT_FALSE(fs::exists(path(name))) << name;
}

// Longer than the 4095 bytes that the messages give as the limit for one name in a list.
const std::string longLine(5000, 'x');

// Lists holding NUL bytes are built with an explicit length, because a string made from a plain
// literal would end at the first NUL. In the two-name list, 13 counts 5 for "a.ppt", 1 for the NUL
// and 7 for the second name, so the last name has no NUL after it and must still be taken. The
// single-name list of 6 does include its NUL, which is what makes it wrong without --null. A fault
// in the list itself gives status 2 with nothing compressed; a missing file named in it gives 1.
INSTANTIATE_TEST_SUITE_P(
    Runs, HabitTest,
    testing::Values(
        // A presentation is not written to a terminal, and nothing is done.
        HabitCase{"CompressedDataNotWrittenToATerminal", {"a.ppt"}, {"-o", "-", "a.ppt"}, "", 2, {},
                  "compressed data not written to a terminal", {}, {}, true},
        HabitCase{"StandardInputNotWrittenToATerminal", {}, {"-o", "-", "-"}, "not read", 2, {},
                  "compressed data not written to a terminal", {}, {}, true},
        // A folder with nothing to do is no mistake; one that cannot be looked into is a failure.
        HabitCase{"EmptyFolder", {"empty/"}, {"-r", "empty"}, "", 0, {}, "no presentation found in the folders given"},
        HabitCase{"EmptyFolderQuiet", {"empty/"}, {"-q", "empty"}, "", 0, {}, ""},
        HabitCase{"LinkLoopInAFolder", {"top/x.ppt", "top/loop@loop"}, {"-r", "top"}, "", 1, {"x.ppt: compressed"},
                  "trelvane-compress: top/loop: Too many levels of symbolic links", {"top/x (Trelvane).ppt"}},
        HabitCase{"PathTooLongInAFolder", {"top/x.ppt", "top/deep#"}, {"-r", "top"}, "", 1, {"x.ppt: compressed"},
                  ": File name too long\n", {"top/x (Trelvane).ppt"}},
        HabitCase{"OnlyALinkLoop", {"top/loop@loop"}, {"-r", "top"}, "", 1, {},
                  "top/loop: Too many levels of symbolic links\ntrelvane-compress: no presentation found"},
        // Files of one name in two folders are told apart.
        HabitCase{"LinesShowThePathBelowTheFolder", {"top/a/x.ppt", "top/b/x.ppt"}, {"-r", "top"}, "", 0,
                  {"a/x.ppt: compressed", "b/x.ppt: compressed"}, "", {"top/a/x (Trelvane).ppt", "top/b/x (Trelvane).ppt"}},
        // A line break in a name never splits a line.
        HabitCase{"LineBreakInANameIsQuoted", {"a\nb.ppt"}, {"a\nb.ppt"}, "", 0,
                  {"'a'$'\\n''b.ppt': compressed, "}, "", {"a\nb (Trelvane).ppt"}},
        // A pipe or a device is not read as a file.
        HabitCase{"PipeAsInput", {"pipe.ppt|"}, {"pipe.ppt"}, "", 1, {},
                  "pipe.ppt: failed: not a regular file (use - to read standard input)", {}, {"pipe (Trelvane).ppt"}},
        HabitCase{"DeviceAsInput", {"a.ppt"}, {"a.ppt", "/dev/null"}, "", 1, {"a.ppt: compressed"},
                  "null: failed: not a regular file (use - to read standard input)", {"a (Trelvane).ppt"}},
        // A list of files, taken like files named on the line: hidden and marked names too.
        HabitCase{"FilesFromAList",
                  {"a.ppt", "sub/.hidden.ppt", "b (Trelvane).ppt", "list=a.ppt\nsub/.hidden.ppt\n\nb (Trelvane).ppt\n"},
                  {"--files-from", "list"}, "", 0, {"a.ppt: compressed", ".hidden.ppt: compressed"}, "",
                  {"a (Trelvane).ppt", "sub/.hidden (Trelvane).ppt", "b (Trelvane) (Trelvane).ppt"}},
        HabitCase{"FilesFromStandardInputWithNull", {"a.ppt", "b\nc.ppt"}, {"--null", "--files-from", "-"},
                  std::string("a.ppt\0b\nc.ppt\0", 13), 0, {"a.ppt: compressed", "'b'$'\\n''c.ppt': compressed"}, "",
                  {"a (Trelvane).ppt", "b\nc (Trelvane).ppt"}},
        HabitCase{"FilesFromBesideNamedFiles", {"a.ppt", "b.ppt", "list=b.ppt"}, {"a.ppt", "--files-from", "list"}, "", 0,
                  {"a.ppt: compressed", "b.ppt: compressed"}, "", {"a (Trelvane).ppt", "b (Trelvane).ppt"}},
        HabitCase{"FilesFromListWithAMissingFile", {"a.ppt", "list=missing.ppt\na.ppt"}, {"--files-from", "list"}, "", 1,
                  {"a.ppt: compressed"}, "missing.ppt: failed: ", {"a (Trelvane).ppt"}},
        HabitCase{"FilesFromDashIsAFileNamedSo", {"a.ppt"}, {"--files-from", "-"}, "-\n", 1, {}, "-: failed: ", {},
                  {"- (Trelvane)"}},
        HabitCase{"FilesFromLineTooLong", {"a.ppt", "list=a.ppt\n" + longLine + "\n"}, {"--files-from", "list"}, "", 2,
                  {}, "trelvane-compress: --files-from list: line 2 is longer than 4095 bytes\n", {},
                  {"a (Trelvane).ppt"}},
        HabitCase{"FilesFromNullListWithoutNull", {"a.ppt"}, {"--files-from", "-"}, std::string("a.ppt\0", 6), 2, {},
                  "--files-from -: line 1 holds a NUL byte (use --null for a list made by find -print0)", {},
                  {"a (Trelvane).ppt"}},
        HabitCase{"FilesFromNullNameTooLong", {"a.ppt"}, {"--null", "--files-from", "-"}, "a.ppt" + std::string(1, '\0') + longLine,
                  2, {}, "--files-from -: name 2 is longer than 4095 bytes", {}, {"a (Trelvane).ppt"}},
        HabitCase{"FilesFromMissingList", {"a.ppt"}, {"--files-from", "nolist"}, "", 2, {},
                  "--files-from nolist: No such file or directory", {}, {"a (Trelvane).ppt"}},
        HabitCase{"FilesFromAFolder", {"a.ppt", "folder/"}, {"--files-from", "folder"}, "", 2, {},
                  "--files-from folder: Is a directory", {}, {"a (Trelvane).ppt"}},
        HabitCase{"FilesFromEmptyList", {"list="}, {"--files-from", "list"}, "", 0, {}, "no file named in the list"}),
    caseName<HabitCase>);

// JSON text must be valid Unicode, while a file name on a Unix system may be arbitrary bytes. The
// raw bytes are therefore added in Base64 next to the readable name, so a program can still find
// the file.
TEST_F(CommandLineRunTest, JsonKeepsANameThatIsNotUtf8Recoverable) {
    // A lone 0xE9 followed by a dot is not valid UTF-8.
    const std::string name = "caf\xe9.ppt";
    test::presentationWithStaleSlide().save(path(name));
    RunResult result;
    {
        CurrentFolder here(dir_.path());
        // The name is given relative to the scratch folder, so the expected JSON holds no path
        // before it.
        result = runWith({"--json", name});
    }
    EXPECT_EQ(result.status, 0) << result.err;
    // The bad byte shows as the replacement character U+FFFD, which is EF BF BD in UTF-8, while
    // the Base64 fields keep the original byte for both input and output.
    EXPECT_NE(result.out.find("{\"input\": \"caf\xef\xbf\xbd.ppt\", \"inputBytes\": \"Y2Fm6S5wcHQ=\", "
                              "\"output\": \"caf\xef\xbf\xbd (Trelvane).ppt\", \"outputBytes\": \"" +
                              base64("caf\xe9 (Trelvane).ppt") + "\", "),
              std::string::npos)
        << result.out;
}

// ---- several files at once ----

TEST_F(CommandLineRunTest, SeveralJobsGiveTheSameLinesAndFilesAsOne) {
    // Deliberately not in alphabetical order, so results sorted by name would not pass for results
    // in input order.
    const std::vector<std::string> names{"e.ppt", "b.ppt", "d.ppt", "a.ppt", "c.ppt", "f.ppt"};
    // Both folders get the same six files: three decks that shrink, two small ones and one file
    // that is no presentation.
    for (const char* folder : {"one", "two"}) {
        fs::create_directory(path(folder));
        test::presentationWithStaleSlide(400).save(path(std::string(folder) + "/e.ppt"));
        test::smallPresentation().save(path(std::string(folder) + "/b.ppt"));
        test::presentationWithStaleSlide(50).save(path(std::string(folder) + "/d.ppt"));
        test::writeFile(path(std::string(folder) + "/a.ppt"), {'n', 'o', 'p', 'e'});
        test::presentationWithStaleSlide(900).save(path(std::string(folder) + "/c.ppt"));
        test::smallPresentation().save(path(std::string(folder) + "/f.ppt"));
    }
    auto runIn = [&](const std::string& folder, const char* jobs) {
        std::vector<std::string> arguments{"-j", jobs};
        for (const std::string& name : names)
            arguments.push_back(path(folder + "/" + name));
        RunResult result = runWith(arguments);
        // The same text for both folders; the elapsed time may differ.
        std::vector<std::string> printed;
        // Standard output comes first and the error stream after it, so the failure line is last
        // whenever it was printed.
        for (std::string line : lines(result.out + result.err)) {
            // Paths differ between the two folders, so each occurrence is replaced by one word
            // before comparing. The loop ends because the word put in does not contain the path.
            for (std::size_t at; (at = line.find(path(folder))) != std::string::npos;)
                line.replace(at, path(folder).size(), "FOLDER");
            if (!startsWith(line, "Elapsed time: "))
                printed.push_back(line);
        }
        // Each run includes a.ppt, which fails.
        EXPECT_EQ(result.status, 1) << result.out;
        return printed;
    };

    const std::vector<std::string> one = runIn("one", "1");
    const std::vector<std::string> two = runIn("two", "2");

    // 6 files and 4 summary lines make 10. The fifth summary line, the elapsed time, was left out
    // above.
    ASSERT_EQ(one.size(), names.size() + 4) << "one line per file and the summary";
    // Jobs may finish in another order, but what they print must not show it.
    EXPECT_EQ(two, one);
    std::string text;
    for (const std::string& line : two)
        text += line + "\n";
    // The results in the order of the inputs, then the failure (a.ppt) from the error stream.
    EXPECT_EQ(fileNamesOf(text), (std::vector<std::string>{"e.ppt", "b.ppt", "d.ppt", "c.ppt", "f.ppt", "a.ppt"}))
        << "lines in the order of the inputs";
    // Names first, then the bytes of each file, so more jobs may change neither which outputs are
    // made nor what is in them.
    EXPECT_EQ(treeListing(path("one")), treeListing(path("two")));
    for (const std::string& name : treeListing(path("one")))
        EXPECT_EQ(test::readFile(path("one/" + name)), test::readFile(path("two/" + name))) << name;
}

// Two inputs with one output: the first is compressed, the second fails naming the first, whatever
// the number of jobs; no output of a run replaces another.
TEST_F(CommandLineRunTest, InputsSharingAnOutputRunInOrder) {
    for (const char* jobs : {"1", "2"}) {
        // A new folder for each round; otherwise the second would find the output of the first and
        // fail for a different reason.
        test::ScratchDir scratch;
        fs::create_directories(scratch.path() / "a");
        fs::create_directories(scratch.path() / "b");
        test::presentationWithStaleSlide().save(scratch.file("a/deck.ppt"));
        test::smallPresentation().save(scratch.file("b/deck.ppt"));

        // Two folders and --same-name give both inputs the output "out/deck.ppt".
        RunResult result = runWith({"-j", jobs, "--output-dir", scratch.file("out"), "--same-name",
                                    scratch.file("a/deck.ppt"), scratch.file("b/deck.ppt")});

        EXPECT_EQ(result.status, 1) << jobs;
        std::vector<std::string> printed = lines(result.out);
        ASSERT_GE(printed.size(), 1u) << result.out;
        EXPECT_TRUE(startsWith(printed[0], "deck.ppt: compressed, ")) << jobs << ": " << printed[0];
        // The message names the input that already owns the output. That tells this clash within a
        // run apart from a file that was there before, which has a message of its own.
        EXPECT_EQ(result.err, "deck.ppt: failed: The compressed file " + scratch.file("out/deck.ppt") +
                                  " would replace the compressed file of " + scratch.file("a/deck.ppt") +
                                  " in this run; it was not made.\n")
            << jobs;
        EXPECT_LT(fs::file_size(scratch.file("out/deck.ppt")), fs::file_size(scratch.file("a/deck.ppt"))) << jobs;
    }
}

// ---- reporting ----

TEST_F(CommandLineRunTest, QuietPrintsNothing) {
    test::smallPresentation().save(path("a.ppt"));
    test::presentationWithStaleSlide().save(path("b.ppt"));

    // Three outcomes in one run, so that a line for any of them on the standard output would be
    // noticed.
    RunResult result = runWith({"--quiet", path("a.ppt"), path("b.ppt"), path("missing.ppt")});

    // Quiet silences the results, never the failures.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "missing.ppt: failed: " + messageLine(message::inputMissing) + "\n");
    // Quiet changes what is printed, not what is done: both outputs are still written.
    EXPECT_TRUE(fs::exists(path("a (Trelvane).ppt")));
    EXPECT_TRUE(fs::exists(path("b (Trelvane).ppt")));
}

TEST_F(CommandLineRunTest, JsonListsEveryFile) {
    test::smallPresentation().save(path("a.ppt"));
    // Quotes in the name must be escaped in the JSON; the expected text is built with jsonString
    // for that reason.
    test::presentationWithStaleSlide().save(path("b \"quoted\".ppt"));

    RunResult result = runWith({"--json", path("a.ppt"), path("b \"quoted\".ppt"), path("missing.ppt")});

    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "missing.ppt: failed: " + messageLine(message::inputMissing) + "\n");
    ASSERT_TRUE(startsWith(result.out, "{\n  \"files\": [\n")) << result.out;
    EXPECT_TRUE(endsWith(result.out, "}\n}\n")) << result.out;
    // The positions are kept, not just whether the text was found, so the order of the entries can
    // be compared below.
    std::size_t a = result.out.find("{\"input\": " + jsonString(path("a.ppt")) + ", \"output\": " +
                                    jsonString(path("a (Trelvane).ppt")) + ", \"outcome\": \"not reduced\"");
    std::size_t b = result.out.find("{\"input\": " + jsonString(path("b \"quoted\".ppt")) + ", \"output\": " +
                                    jsonString(path("b \"quoted\" (Trelvane).ppt")) + ", \"outcome\": \"compressed\"");
    // A file that failed has no output, shown as null and not as an empty text. It appears here as
    // well as on the error stream.
    std::size_t missing = result.out.find("{\"input\": " + jsonString(path("missing.ppt")) +
                                          ", \"output\": null, \"outcome\": \"failed\", \"message\": 102");
    ASSERT_NE(a, std::string::npos) << result.out;
    ASSERT_NE(b, std::string::npos) << result.out;
    ASSERT_NE(missing, std::string::npos) << result.out;
    EXPECT_LT(a, b);
    EXPECT_LT(b, missing);
    // The parts add up: 1 failed, 1 compressed and 1 not reduced make the 3 processed.
    EXPECT_NE(result.out.find("\"summary\": {\"processed\": 3, \"failed\": 1, \"compressed\": 1, \"notReduced\": 1, "),
              std::string::npos)
        << result.out;
    EXPECT_EQ(result.out.find("Number of files"), std::string::npos) << "no summary lines";
}

// For a single file the summary would only repeat its line, so exactly one line is printed.
TEST_F(CommandLineRunTest, OneFileHasNoSummary) {
    test::smallPresentation().save(path("a.ppt"));
    RunResult result = runWith({path("a.ppt")});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(lines(result.out).size(), 1u) << result.out;
}

// ---- saved settings ----

class SavedSettingsTest : public CommandLineRunTest {
protected:
    // Points the settings folder at an empty scratch folder, so these tests neither read nor
    // change the settings of the user running them.
    void SetUp() override {
        CommandLineRunTest::SetUp();
        config_.emplace("XDG_CONFIG_HOME", config.path().string());
    }
    // The variable is put back before the base makes its check, while the folder it pointed to
    // still exists.
    void TearDown() override {
        config_.reset();
        CommandLineRunTest::TearDown();
    }

    // The three naming values are, in order, the text added, whether it goes after the name and
    // whether the output keeps the input's time, as the tests below show. Assertions here end this
    // helper alone, not the calling test.
    void save(const NamingOptions& naming, int flattenMode) {
        RegistryStore store;
        // Comes before the save on purpose: if the store pointed anywhere but the scratch folder,
        // nothing would be written.
        ASSERT_EQ(store.userFile(), config.path() / "trelvane" / "registry.reg");
        ASSERT_TRUE(saveNamingOptions(store, naming, flattenMode));
    }

    // How many embedded objects the output of the run keeps.
    std::size_t embeddedObjectsAfter(const std::vector<std::string>& options) {
        // Takes a copy so the fixed arguments can follow the options under test. Calls in one test
        // share out.ppt and replace it each time, so the count is that of the latest run.
        std::vector<std::string> arguments = options;
        arguments.insert(arguments.end(), {"-o", path("out.ppt"), "--overwrite", path("deck.ppt")});
        RunResult result = runWith(arguments);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        return embedtest::readPresentationFile(path("out.ppt")).embeds.size();
    }

    // Separate from dir_, so the settings file does not show up among the decks and outputs.
    test::ScratchDir config;
    // Optional because the variable can be set only once SetUp runs, and so that TearDown can end
    // it early. It is declared after the folder and so would also be destroyed before it.
    std::optional<EnvironmentOverride> config_;
};

TEST_F(SavedSettingsTest, StoredModifierNamesTheOutput) {
    save(NamingOptions{"_small", true, false}, JobSettings::flattenNever);
    test::smallPresentation().save(path("deck.ppt"));

    RunResult result = runWith({"--saved-settings", path("deck.ppt")});

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(fs::exists(path("deck_small.ppt")));
    EXPECT_FALSE(fs::exists(path("deck (Trelvane).ppt")));
}

TEST_F(SavedSettingsTest, StoredModifierBeforeTheName) {
    save(NamingOptions{"small_", false, false}, JobSettings::flattenNever);
    test::smallPresentation().save(path("deck.ppt"));

    RunResult result = runWith({"--saved-settings", path("deck.ppt")});

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(fs::exists(path("small_deck.ppt")));
}

TEST_F(SavedSettingsTest, OptionsGivenStillApply) {
    save(NamingOptions{"_small", true, false}, JobSettings::flattenNever);
    test::smallPresentation().save(path("deck.ppt"));

    RunResult result = runWith({"--saved-settings", "--modifier", "_mine", path("deck.ppt")});

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(fs::exists(path("deck_mine.ppt")));
    EXPECT_FALSE(fs::exists(path("deck_small.ppt")));
}

TEST_F(SavedSettingsTest, WithoutTheOptionStoredValuesAreIgnored) {
    save(NamingOptions{"_small", true, false}, JobSettings::flattenAlways);
    test::smallPresentation().save(path("deck.ppt"));

    RunResult result = runWith({path("deck.ppt")});

    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_TRUE(fs::exists(path("deck (Trelvane).ppt")));
    EXPECT_FALSE(fs::exists(path("deck_small.ppt")));
}

TEST_F(SavedSettingsTest, StoredTimePreservation) {
    save(NamingOptions{" (Trelvane)", true, true}, JobSettings::flattenNever);
    test::presentationWithStaleSlide().save(path("deck.ppt"));
    struct timespec times[2] = {{static_cast<time_t>(oldTime), 0}, {static_cast<time_t>(oldTime), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("deck.ppt").c_str(), times, 0), 0);

    RunResult result = runWith({"--saved-settings", path("deck.ppt")});

    ASSERT_EQ(result.status, 0) << result.out << result.err;
    struct stat output {};
    ASSERT_EQ(::stat(path("deck (Trelvane).ppt").c_str(), &output), 0);
    EXPECT_EQ(output.st_mtim.tv_sec, oldTime);
}

TEST_F(SavedSettingsTest, StoredFlattenModeDecidesWhetherOtherDocumentsStay) {
    presentationWithWorkbook().save(path("deck.ppt"));
    ASSERT_EQ(embeddedObjectsAfter({}), 1u) << "the fixture embeds one workbook";
    ASSERT_EQ(embeddedObjectsAfter({"--flatten", "always"}), 0u);

    save(NamingOptions{}, JobSettings::flattenAlways);
    EXPECT_EQ(embeddedObjectsAfter({"--saved-settings"}), 0u);
    EXPECT_EQ(embeddedObjectsAfter({"--saved-settings", "--flatten", "never"}), 1u) << "the option wins";

    save(NamingOptions{}, JobSettings::flattenNever);
    EXPECT_EQ(embeddedObjectsAfter({"--saved-settings"}), 1u);

    // "Ask me" cannot be answered on a command line: the documents stay.
    save(NamingOptions{}, JobSettings::flattenAsk);
    EXPECT_EQ(embeddedObjectsAfter({"--saved-settings"}), 1u);
}

// ---- interrupted ----

TEST_F(CommandLineRunTest, InterruptedBeforeTheRunCancelsEveryFile) {
    test::presentationWithStaleSlide().save(path("a.ppt"));
    test::smallPresentation().save(path("b.ppt"));
    // Taken before the flag goes up, with both decks in place, to show afterwards that nothing was
    // written.
    const std::vector<std::string> before = listing();

    RunResult result;
    {
        // Lives for the run alone, so the checks below and TearDown see the flag lowered.
        RaisedInterrupt interrupt;
        result = runWith({"-j", "2", path("a.ppt"), path("b.ppt")});
    }

    // The shell convention for a program ended by Ctrl-C: 128 plus 2, the number of SIGINT.
    EXPECT_EQ(result.status, 130);
    std::vector<std::string> printed = lines(result.out);
    // Three lines are indexed next: one for each file, in input order, and the notice.
    ASSERT_GE(printed.size(), 3u) << result.out;
    EXPECT_EQ(printed[0], "a.ppt: cancelled: " + messageLine(message::cancelled));
    EXPECT_EQ(printed[1], "b.ppt: cancelled: " + messageLine(message::cancelled));
    EXPECT_EQ(printed[2], "Interrupted: files not started were left as they are.");
    EXPECT_NE(result.out.find("Number of files processed: 2\n"), std::string::npos) << result.out;
    // A cancelled file counts as processed but not as failed, and its line is on the standard
    // output instead of the error stream.
    EXPECT_NE(result.out.find("Number of files that failed to compress: 0\n"), std::string::npos) << result.out;
    EXPECT_EQ(listing(), before) << "something was written";
}

// A single file normally prints just its own line. When interrupted, the notice must follow it
// even so, and the in-place run must leave no temporary file.
TEST_F(CommandLineRunTest, InterruptedSingleFileStillShowsTheSummary) {
    test::smallPresentation().save(path("a.ppt"));

    RunResult result;
    {
        RaisedInterrupt interrupt;
        result = runWith({"--in-place", path("a.ppt")});
    }

    EXPECT_EQ(result.status, 130);
    EXPECT_TRUE(startsWith(result.out, "a.ppt: cancelled: " + messageLine(message::cancelled) + "\n" +
                                           "Interrupted: files not started were left as they are.\n"))
        << result.out;
    EXPECT_EQ(listing(), std::vector<std::string>{"a.ppt"}) << "a temporary file was left";
}

// Ctrl-C while the folders are searched ends the search; the run is interrupted, not a usage error.
TEST_F(CommandLineRunTest, InterruptedWhileLookingThroughAFolder) {
    fs::create_directory(path("talks"));
    test::smallPresentation().save(path("talks/a.ppt"));

    RunResult result;
    {
        RaisedInterrupt interrupt;
        // The search for decks is stopped too, and an interrupted search must not be reported as a
        // folder without presentations, which would give status 0.
        result = runWith({path("talks")});
    }

    EXPECT_EQ(result.status, 130) << result.out << result.err;
    EXPECT_EQ(treeListing(path("talks")), std::vector<std::string>{"a.ppt"});
}


// ---- the pictures of one presentation on several threads ----

// Six photographs, each shown small: the pass reduces and re-encodes every one.
passtest::Deck sixPhotographs() {
    passtest::Deck deck;
    for (std::uint32_t i = 0; i < 6; ++i) {
        // Widths run from 360 to 560 in steps of 40 and the samples use a different number each
        // time, so no two pictures are alike.
        const int width = 360 + 40 * static_cast<int>(i);
        deck.pictures.push_back(passtest::picture(
            blipType::jpeg, passtest::jpegRgb(width, 270, passtest::photoSamples(width, 270, i + 1), 92),
            static_cast<std::uint8_t>(i + 1)));
        passtest::Shape shape;
        // Pictures are numbered from 1, so shape i shows the picture just added.
        shape.pib = i + 1;
        // Shapes stand side by side, 880 wide with a gap of 20. The last one ends at 900 * 5 + 880
        // = 5380, well within 16 bits.
        shape.left = static_cast<std::int16_t>(900 * i);
        shape.right = static_cast<std::int16_t>(900 * i + 880);
        shape.bottom = 660;
        deck.shapes.push_back(shape);
    }
    return deck;
}

// One run is held to a single picture thread and the other uses the default, so the number of
// threads must not affect the file. Asking for JSON in the second run must not affect it either.
TEST_F(CommandLineRunTest, PictureThreadsGiveTheSameBytesAndTheJsonCountsTheReplacedPictures) {
    sixPhotographs().content().save(path("deck.ppt"));
    const RunResult one = runWith({"--picture-threads", "1", "-o", path("one.ppt"), path("deck.ppt")});
    const RunResult many = runWith({"--json", "-o", path("many.ppt"), path("deck.ppt")});
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(many.status, 0) << many.err;
    // Compared inside EXPECT_TRUE, so a mismatch does not print two whole files.
    EXPECT_TRUE(test::readFile(path("one.ppt")) == test::readFile(path("many.ppt")));
    // 6 is the number of photographs in the deck, each placed once.
    EXPECT_NE(many.out.find("\"pictures\": {\"replaced\": 6, "), std::string::npos) << many.out;
}

} // namespace
} // namespace trelvane::cli
