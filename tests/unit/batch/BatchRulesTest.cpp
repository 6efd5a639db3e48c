/*
 * Checks the rules that decide where a batch puts its outputs and which files a folder scan picks
 * up. Most rules are checked by tables: a case struct is the test parameter, one TEST_P passes its
 * fields to the function under test, and the struct's last field or fields hold the expected
 * answer. The naming, joining, conflict and extension tests handle path strings and create none of
 * the folders they name, such as /talks or /out. The createFolderTree and scan tests need a real
 * file system, so they build files, folders and links in a ScratchDir of their own and compare
 * full paths.
 */
#include "batch/BatchRules.h"
#include "batch/BatchFile.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

namespace trelvane {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// GoogleTest accepts only ASCII letters, digits and underscores in a parameter's name and wants
// each name once per instantiation, so the case names are written without spaces or dots. Works
// for any case struct whose name member converts to std::string, ProblemCase's const char*
// included.
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

using Paths = std::vector<std::string>;

// --- batchOutputName --------------------------------------------------------------------------

struct OutputCase {
    std::string name;
    std::string input;
    bool sameFolder;
    // Has no effect while sameFolder is true: SameFolderIgnoresKeepName sets /out here and still
    // expects an output in /talks.
    std::string singleFolder;
    // Counts only together with a single folder, where it drops the modifier: Q3.ppt stays Q3.ppt.
    // With sameFolder the modifier is added anyway, otherwise the output would be the input
    // itself.
    bool keepOriginalName;
    // Inserted exactly as written, so it carries its own space: " (Trelvane)" behind the name,
    // "(Trelvane) " in front of it.
    std::string modifier;
    // True puts the modifier between the name and its extension, false puts it before the name.
    bool after;
    std::string expected;
};

class BatchOutputNameTest : public ::testing::TestWithParam<OutputCase> {};

TEST_P(BatchOutputNameTest, PlacesAndNamesTheOutput) {
    const OutputCase& c = GetParam();
    // Options not set here keep their defaults, so a case depends on just the five fields copied
    // below.
    BatchOptions batch;
    batch.sameFolder = c.sameFolder;
    batch.singleFolder = c.singleFolder;
    batch.keepOriginalName = c.keepOriginalName;
    NamingOptions naming;
    naming.modifier = c.modifier;
    naming.modifierAfter = c.after;
    EXPECT_EQ(batchOutputName(c.input, batch, naming), c.expected);
}

// The folder, the bare name and the extension are handled apart. For /talks/Q3.ppt with /out and "
// (Trelvane)" after the name, the folder becomes /out, the name Q3 gains the modifier and .ppt is
// put back, giving /out/Q3 (Trelvane).ppt. An input without a slash has no folder, so with
// sameFolder its output has none either.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchOutputNameTest,
    ::testing::Values(
        OutputCase{"SameFolderAfter", "/talks/Q3.ppt", true, "", false, " (Trelvane)", true,
                   "/talks/Q3 (Trelvane).ppt"},
        OutputCase{"SameFolderBefore", "/talks/Q3.ppt", true, "", false, "(Trelvane) ", false,
                   "/talks/(Trelvane) Q3.ppt"},
        OutputCase{"SameFolderIgnoresKeepName", "/talks/Q3.ppt", true, "/out", true, " (Trelvane)", true,
                   "/talks/Q3 (Trelvane).ppt"},
        OutputCase{"SingleFolderAfter", "/talks/Q3.ppt", false, "/out", false, " (Trelvane)", true,
                   "/out/Q3 (Trelvane).ppt"},
        OutputCase{"SingleFolderBefore", "/talks/Q3.ppt", false, "/out", false, "(Trelvane) ", false,
                   "/out/(Trelvane) Q3.ppt"},
        OutputCase{"SingleFolderWithTrailingSlash", "/talks/Q3.ppt", false, "/out/", false, " (Trelvane)", true,
                   "/out/Q3 (Trelvane).ppt"},
        OutputCase{"SingleFolderKeepsName", "/talks/Q3.ppt", false, "/out", true, " (Trelvane)", true,
                   "/out/Q3.ppt"},
        OutputCase{"InputWithoutSlashSingleFolder", "Q3.ppt", false, "/out", false, " (Trelvane)", true,
                   "/out/Q3 (Trelvane).ppt"},
        OutputCase{"InputWithoutSlashKeepsName", "Q3.ppt", false, "/out", true, " (Trelvane)", true, "/out/Q3.ppt"},
        OutputCase{"InputWithoutSlashSameFolder", "Q3.ppt", true, "", false, " (Trelvane)", true,
                   "Q3 (Trelvane).ppt"},
        // A dot in a folder name is not the file's extension.
        OutputCase{"NameWithoutDotInDottedFolder", "/talks/notes", false, "/out.d", false, " (Trelvane)", true,
                   "/out.d/notes (Trelvane)"}),
    caseName<OutputCase>);

// Every kind of presentation package keeps its own extension under every naming rule.
std::vector<OutputCase> packageOutputCases() {
    std::vector<OutputCase> cases;
    // Seven extensions times five rules give 35 cases. The extension is part of each case name
    // because the names must differ; pptx and PPTX do so by letter case, and the upper-case one
    // also shows that the extension is copied as it was spelled.
    for (const char* kind : {"pptx", "pptm", "ppsx", "ppsm", "potx", "potm", "PPTX"}) {
        const std::string extension = kind;
        const std::string input = "/talks/Q3." + extension;
        cases.push_back({"SameFolderAfter_" + extension, input, true, "", false, " (Trelvane)", true,
                         "/talks/Q3 (Trelvane)." + extension});
        cases.push_back({"SameFolderBefore_" + extension, input, true, "", false, "(Trelvane) ", false,
                         "/talks/(Trelvane) Q3." + extension});
        cases.push_back({"SingleFolderAfter_" + extension, input, false, "/out", false, " (Trelvane)", true,
                         "/out/Q3 (Trelvane)." + extension});
        // No separator is added between modifier and name: "-small" before Q3 gives -smallQ3.
        cases.push_back({"SingleFolderBefore_" + extension, input, false, "/out", false, "-small", false,
                         "/out/-smallQ3." + extension});
        cases.push_back({"SingleFolderKeepsName_" + extension, input, false, "/out", true, " (Trelvane)", true,
                         "/out/Q3." + extension});
    }
    return cases;
}

// Runs the same test body a second time; the prefix Packages keeps these tests apart from those
// under Cases.
INSTANTIATE_TEST_SUITE_P(Packages, BatchOutputNameTest, ::testing::ValuesIn(packageOutputCases()),
                         caseName<OutputCase>);

// --- joinPath ---------------------------------------------------------------------------------

struct JoinCase {
    std::string name;
    std::string folder;
    std::string file;
    std::string expected;
};

class JoinPathTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinPathTest, ExactlyOneSlash) { EXPECT_EQ(joinPath(GetParam().folder, GetParam().file), GetParam().expected); }

// One slash is expected whether the folder, the name, both or neither brings one. The root folder
// is the delicate case: its only character is the slash, so "/" with "/a.ppt" must give /a.ppt,
// neither //a.ppt nor a.ppt.
INSTANTIATE_TEST_SUITE_P(Cases, JoinPathTest,
                         ::testing::Values(JoinCase{"NeitherSlash", "/out", "a.ppt", "/out/a.ppt"},
                                           JoinCase{"FolderSlash", "/out/", "a.ppt", "/out/a.ppt"},
                                           JoinCase{"NameSlash", "/out", "/a.ppt", "/out/a.ppt"},
                                           JoinCase{"BothSlashes", "/out/", "/a.ppt", "/out/a.ppt"},
                                           JoinCase{"RootFolder", "/", "a.ppt", "/a.ppt"},
                                           JoinCase{"RootFolderAndSlashedName", "/", "/a.ppt", "/a.ppt"},
                                           JoinCase{"RelativeFolder", "out", "a.ppt", "out/a.ppt"}),
                         caseName<JoinCase>);

// --- createFolderTree -------------------------------------------------------------------------

struct TreeCase {
    std::string name;
    Paths folders; // made before the call, relative to the scratch folder
    // Written after the folders, to stand where createFolderTree would need a folder.
    Paths files;
    std::string target;
    // The expected return value, true only if the call made the target. A folder that was already
    // there gives false, just as a failure does.
    bool created;
    bool folderAfterwards; // whether target is a folder after the call
};

class CreateFolderTreeTest : public ::testing::TestWithParam<TreeCase> {};

TEST_P(CreateFolderTreeTest, CreatesMissingFolders) {
    const TreeCase& c = GetParam();
    ScratchDir dir;
    for (const std::string& folder : c.folders)
        fs::create_directories(dir.path() / folder);
    for (const std::string& file : c.files)
        test::writeFile(dir.file(file), {1, 2, 3});
    // Joined as plain text, so that the trailing or doubled slashes of a case reach the function
    // unchanged.
    const std::string target = dir.path().string() + "/" + c.target;
    EXPECT_EQ(createFolderTree(target), c.created);
    // Checked apart from the return value because false has two meanings: for ExistingFolder the
    // folder is there, for FileInTheWay it is not.
    EXPECT_EQ(fs::is_directory(target), c.folderAfterwards);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CreateFolderTreeTest,
    ::testing::Values(TreeCase{"OneNewFolder", {}, {}, "new", true, true},
                      TreeCase{"NestedNewFolders", {}, {}, "new/deeper/deepest", true, true},
                      TreeCase{"BelowAnExistingFolder", {"x"}, {}, "x/new/deeper", true, true},
                      TreeCase{"TrailingSlash", {}, {}, "new/deeper/", true, true},
                      TreeCase{"DoubledSlash", {}, {}, "new//deeper", true, true},
                      TreeCase{"ExistingFolder", {"x/y"}, {}, "x/y", false, true},
                      TreeCase{"FileInTheWay", {}, {"f"}, "f", false, false},
                      TreeCase{"FileAsParent", {}, {"f"}, "f/new", false, false},
                      TreeCase{"FileAsGrandparent", {}, {"f"}, "f/new/deeper", false, false}),
    caseName<TreeCase>);

// An empty path names nothing to create, and the root exists already, so it gives false like any
// existing folder. Three slashes are another spelling of the root.
TEST(CreateFolderTreeLimits, RootAndEmptyPathFail) {
    EXPECT_FALSE(createFolderTree(""));
    EXPECT_FALSE(createFolderTree("/"));
    EXPECT_FALSE(createFolderTree("///"));
}

// --- folderConflict ---------------------------------------------------------------------------

struct ConflictCase {
    std::string name;
    bool keepOriginalName;
    bool sameFolder;
    std::string singleFolder;
    Paths inputs;
    // True if the single folder is the folder of at least one input while original names are kept,
    // since that input's output would then land on the input itself.
    bool conflict;
};

class FolderConflictTest : public ::testing::TestWithParam<ConflictCase> {};

TEST_P(FolderConflictTest, DetectsOutputsReplacingInputs) {
    const ConflictCase& c = GetParam();
    BatchOptions batch;
    batch.keepOriginalName = c.keepOriginalName;
    batch.sameFolder = c.sameFolder;
    batch.singleFolder = c.singleFolder;
    EXPECT_EQ(folderConflict(batch, c.inputs), c.conflict);
}

// The inputs lie in different folders, and the folder most cases ask about, /a, belongs to the
// second one. A check that looked at the first input alone would miss the conflict.
const Paths twoInputs = {"/b/x.ppt", "/a/y.ppt"};

// With names kept, /a/y.ppt written into /a is /a/y.ppt again, hence a conflict. Folders are
// compared after tidying: /a//, /a/x/.. and /a are one folder, and "." is the folder of the bare
// name Q3.ppt. The comparison is exact otherwise, so /A, the parent "/" and the subfolder /a/b do
// not match /a. "/" does conflict with /y.ppt, which lies directly in it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderConflictTest,
    ::testing::Values(ConflictCase{"KeepNameIntoFolderOfAnInput", true, false, "/a", twoInputs, true},
                      ConflictCase{"KeepNameUnticked", false, false, "/a", twoInputs, false},
                      ConflictCase{"SameFolderChosen", true, true, "/a", twoInputs, false},
                      ConflictCase{"TrailingSlash", true, false, "/a/", twoInputs, true},
                      ConflictCase{"SeveralTrailingSlashes", true, false, "/a//", twoInputs, true},
                      ConflictCase{"DifferentLetterCase", true, false, "/A", twoInputs, false},
                      ConflictCase{"OtherFolder", true, false, "/c", twoInputs, false},
                      ConflictCase{"ParentOfInputFolder", true, false, "/", twoInputs, false},
                      ConflictCase{"SubfolderOfInputFolder", true, false, "/a/b", twoInputs, false},
                      ConflictCase{"InputInRootFolder", true, false, "/", {"/y.ppt"}, true},
                      ConflictCase{"NoInputs", true, false, "/a", {}, false},
                      ConflictCase{"RelativeInputInCurrentFolder", true, false, ".", {"Q3.ppt"}, true},
                      ConflictCase{"RelativeFolderOfRelativeInput", true, false, "talks", {"./talks/Q3.ppt"}, true},
                      ConflictCase{"DotSegmentsResolved", true, false, "/a/x/..", twoInputs, true}),
    caseName<ConflictCase>);

// --- extensions -------------------------------------------------------------------------------

struct ExtensionCase {
    std::string name;
    std::string path;
    // The expected answer of whichever function the suite tests; both extension suites share this
    // struct, and the same path can have different answers in them.
    bool matches;
};

class Office2007ExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(Office2007ExtensionTest, FindsTheExtensionAnywhere) {
    EXPECT_EQ(hasOffice2007Extension(GetParam().path), GetParam().matches);
}

// The search covers the whole path, not just its end: /c.docx/b.ppt matches through its folder's
// name. The presentation package .pptx does not count, in either letter case, while .docx and
// .xlsx do.
INSTANTIATE_TEST_SUITE_P(Cases, Office2007ExtensionTest,
                         ::testing::Values(ExtensionCase{"PptxIsAPresentation", "/a/b.pptx", false},
                                           ExtensionCase{"Docx", "/a/b.docx", true},
                                           ExtensionCase{"Xlsx", "/a/b.xlsx", true},
                                           ExtensionCase{"InTheMiddle", "/a/b.docx.ppt", true},
                                           ExtensionCase{"InAFolderName", "/c.docx/b.ppt", true},
                                           ExtensionCase{"UpperCase", "/a/b.PPTX", false},
                                           ExtensionCase{"Ppt", "/a/b.ppt", false},
                                           ExtensionCase{"Xls", "/a/b.xls", false},
                                           ExtensionCase{"Empty", "", false}),
                         caseName<ExtensionCase>);

class PresentationExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(PresentationExtensionTest, EndsInPptOrPps) {
    EXPECT_EQ(hasPresentationExtension(GetParam().path), GetParam().matches);
}

// Only the end of the path counts, and letter case does not. The dot is required, so "ppt" fails
// and ".ppt" alone passes; /a/b.pptx fails because its last four characters are "pptx", and a
// trailing slash hides the extension.
INSTANTIATE_TEST_SUITE_P(Cases, PresentationExtensionTest,
                         ::testing::Values(ExtensionCase{"Ppt", "/a/b.ppt", true},
                                           ExtensionCase{"PptUpper", "/a/B.PPT", true},
                                           ExtensionCase{"PpsMixed", "/a/b.pPs", true},
                                           ExtensionCase{"OnlyExtension", ".ppt", true},
                                           ExtensionCase{"Pptx", "/a/b.pptx", false},
                                           ExtensionCase{"Pot", "/a/b.pot", false},
                                           ExtensionCase{"NoDot", "ppt", false},
                                           ExtensionCase{"TrailingSlash", "/a/b.ppt/", false},
                                           ExtensionCase{"Empty", "", false}),
                         caseName<ExtensionCase>);

// --- folder scanning --------------------------------------------------------------------------

class FolderScanTest : public ::testing::Test {
protected:
    // Spells a path the way the scans are expected to return it, the root, one slash and the rest,
    // so that results can be compared as exact strings.
    std::string path(const std::string& relative) const { return root + "/" + relative; }
    void folder(const std::string& relative) const { fs::create_directories(path(relative)); }
    // Two bytes do not make a presentation, but the scans are expected to list a file by its name
    // and kind without judging its contents.
    void file(const std::string& relative) const { test::writeFile(path(relative), {0xD0, 0xCF}); }
    // The target goes into the link as given. A relative one would be resolved from the link's own
    // folder, so the tests pass targets built from a scratch folder's path.
    void link(const std::string& relative, const std::string& target) const {
        fs::create_directory_symlink(target, path(relative));
    }

    // Must stay declared before root: members are initialised in order of declaration, and root
    // reads its path from dir.
    ScratchDir dir;
    const std::string root = dir.path().string();
};

// B sorts before a by character code, so finding B.PPS last shows that .ppt files are listed as a
// group ahead of .pps files. The folder d.ppt is left out although its name fits.
TEST_F(FolderScanTest, ScanFolderListsPptThenPps) {
    file("a.ppt");
    file("B.PPS");
    file("c.txt");
    folder("d.ppt");
    EXPECT_EQ(scanFolder(root), (Paths{path("a.ppt"), path("B.PPS")}));
}

// Created in mixed order, so the sorted result cannot come from the order of creation. x.pptx and
// y.ppsx are absent from the result: scanFolder lists .ppt and .pps only.
TEST_F(FolderScanTest, ScanFolderSortsByNameWithinEachPattern) {
    for (const char* name : {"z.ppt", "b.pps", "A.ppt", "b.PPT", "a.pps", "x.pptx", "y.ppsx"})
        file(name);
    EXPECT_EQ(scanFolder(root), (Paths{path("A.ppt"), path("b.PPT"), path("z.ppt"), path("a.pps"), path("b.pps")}));
}

TEST_F(FolderScanTest, ScanFolderWithTrailingSlashJoinsWithOneSlash) {
    file("a.ppt");
    EXPECT_EQ(scanFolder(root + "/"), (Paths{path("a.ppt")}));
}

TEST_F(FolderScanTest, ScanFolderFollowsLinksToFilesButNotDanglingOnes) {
    file("real.ppt");
    fs::create_symlink(path("real.ppt"), path("linked.ppt"));
    fs::create_symlink(path("missing.ppt"), path("dangling.ppt"));
    EXPECT_EQ(scanFolder(root), (Paths{path("linked.ppt"), path("real.ppt")}));
}

// A folder that is missing and an empty path both give an empty list, not an exception.
TEST_F(FolderScanTest, MissingFolderGivesNothing) {
    EXPECT_TRUE(scanFolder(path("missing")).empty());
    EXPECT_TRUE(collectSubfolders(path("missing")).empty());
    EXPECT_TRUE(findPresentations(path("missing"), true).empty());
    EXPECT_TRUE(scanFolder("").empty());
    EXPECT_TRUE(collectSubfolders("").empty());
}

TEST_F(FolderScanTest, FileInsteadOfFolderGivesNothing) {
    file("a.ppt");
    EXPECT_TRUE(scanFolder(path("a.ppt")).empty());
    EXPECT_TRUE(collectSubfolders(path("a.ppt")).empty());
}

// Siblings are sorted by character code, which puts B before a, and each folder is followed at
// once by everything below it: a, a/a1, a/a2, a/a2/a3, and only then b. The starting folder itself
// and plain files are not listed.
TEST_F(FolderScanTest, CollectSubfoldersDepthFirstParentsFirst) {
    folder("b/b2");
    folder("a/a2/a3");
    folder("a/a1");
    folder("B");
    file("a/file.txt");
    file("c.ppt");
    EXPECT_EQ(collectSubfolders(root),
              (Paths{path("B"), path("a"), path("a/a1"), path("a/a2"), path("a/a2/a3"), path("b"), path("b/b2")}));
}

// Both links lead to folders the walk has already entered, the root and sub, so neither is listed
// or followed again. The root has to count as visited although it is not in the result; otherwise
// sub/loop would appear as a new folder.
TEST_F(FolderScanTest, LinkLoopEndsAndListsEachFolderOnce) {
    folder("sub/inner");
    link("sub/loop", root);
    link("sub/inner/back", path("sub"));
    EXPECT_EQ(collectSubfolders(root), (Paths{path("sub"), path("sub/inner")}));
}

TEST_F(FolderScanTest, LinkToAFolderElsewhereIsFollowed) {
    ScratchDir other;
    fs::create_directories(other.path() / "deep");
    link("linked", other.path().string());
    // Folders behind a link are named through the link, so the paths stay below the scanned root
    // even though the folders are elsewhere.
    EXPECT_EQ(collectSubfolders(root), (Paths{path("linked"), path("linked/deep")}));
}

TEST_F(FolderScanTest, CollectSubfoldersStopsAt256Levels) {
    std::string relative = "d";
    // Starts with one level and adds 257, which makes 258: two more than the walk is expected to
    // list.
    for (int level = 1; level < 258; ++level)
        relative += "/d";
    folder(relative);
    const Paths folders = collectSubfolders(root);
    // An assertion that stops the test, because front() and back() below need a list that is not
    // empty.
    ASSERT_EQ(folders.size(), 256u);
    EXPECT_EQ(folders.front(), path("d"));
    // A path of n levels of "d" has n letters and n - 1 slashes, 2n - 1 characters; for 256 levels
    // that is 511.
    EXPECT_EQ(folders.back(), path(relative.substr(0, 256 * 2 - 1)));
}

TEST_F(FolderScanTest, FindPresentationsWithAndWithoutSubfolders) {
    file("x.ppt");
    file("x.pps");
    folder("sub/deeper");
    folder("other");
    file("sub/y.ppt");
    file("sub/deeper/z.pps");
    file("other/w.PPT");
    file("other/notes.txt");
    EXPECT_EQ(findPresentations(root, false), (Paths{path("x.ppt"), path("x.pps")}));
    // The root's files come first, then those of each subfolder in the order of collectSubfolders:
    // other, sub, sub/deeper. The rule of .ppt before .pps holds within one folder only, so
    // other/w.PPT comes after x.pps.
    EXPECT_EQ(findPresentations(root, true), (Paths{path("x.ppt"), path("x.pps"), path("other/w.PPT"),
                                                    path("sub/y.ppt"), path("sub/deeper/z.pps")}));
}

// Following sub/loop would find x.ppt again as sub/loop/x.ppt.
TEST_F(FolderScanTest, FindPresentationsThroughALoopHasNoDuplicates) {
    file("x.ppt");
    folder("sub");
    file("sub/y.ppt");
    link("sub/loop", root);
    EXPECT_EQ(findPresentations(root, true), (Paths{path("x.ppt"), path("sub/y.ppt")}));
}

TEST_F(FolderScanTest, CancelledBeforehandGivesNothing) {
    file("x.ppt");
    folder("sub");
    file("sub/y.ppt");
    // The scans take a pointer to a const flag, so they can read it but not change it. Set before
    // the call, it must suppress even the files directly in the root.
    const std::atomic<bool> cancelled{true};
    EXPECT_TRUE(scanFolder(root, &cancelled).empty());
    EXPECT_TRUE(collectSubfolders(root, &cancelled).empty());
    EXPECT_TRUE(findPresentations(root, true, &cancelled).empty());
    EXPECT_TRUE(findPresentations(root, false, &cancelled).empty());

    // A flag that stays false must give the full result, which shows that the empty lists above
    // come from its value and not from passing one.
    const std::atomic<bool> running{false};
    EXPECT_EQ(findPresentations(root, true, &running), (Paths{path("x.ppt"), path("sub/y.ppt")}));
}

// --- what a scan could not look into ---------------------------------------------------------

struct ProblemCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links; // name -> target, in the scanned folder
    bool deep;              // a chain of folders too long to name, "deep/..."
    std::string scanned;    // "": the whole tree with findPresentations; else scanFolder of this
    std::vector<std::pair<std::string, int>> problems; // path below the root (its start, for "deep"), errno
    Paths found;            // below the root
};

// FolderScanTest is already a Test, so the parameter comes from WithParamInterface; TestWithParam
// would bring in a second Test base.
class ScanProblemTest : public FolderScanTest, public ::testing::WithParamInterface<ProblemCase> {};

TEST_P(ScanProblemTest, NamesWhatCouldNotBeLookedIntoAndWhy) {
    const ProblemCase& c = GetParam();
    file("x.ppt");
    // The targets are used as written and resolve from the scanned folder, which is how "loop"
    // pointing to "loop" becomes a link to itself.
    for (const auto& [name, target] : c.links)
        fs::create_symlink(target, path(name));
    if (c.deep)
        test::makeDeepFolders(root, "deep");

    std::vector<ScanProblem> problems;
    // The nullptr stands for no cancel flag; the list behind it receives the problems.
    const Paths found =
        c.scanned.empty() ? findPresentations(root, true, nullptr, &problems) : scanFolder(path(c.scanned), nullptr, &problems);

    Paths expectedFound;
    for (const std::string& name : c.found)
        expectedFound.push_back(path(name));
    EXPECT_EQ(found, expectedFound);
    // Stops the test on a mismatch, since the loop below uses one index for both lists.
    ASSERT_EQ(problems.size(), c.problems.size());
    for (std::size_t i = 0; i < problems.size(); ++i) {
        // rfind with position 0 can match only at the start, so this tests for a prefix. The
        // "deep/" case needs that: how far down the chain the scan gets is not laid down.
        EXPECT_EQ(problems[i].path.rfind(path(c.problems[i].first), 0), 0u) << problems[i].path;
        EXPECT_EQ(problems[i].error, c.problems[i].second) << std::strerror(problems[i].error);
    }
    if (c.deep) {
        ASSERT_FALSE(problems.empty());
        // Shows that the path reported really is beyond what the system accepts in one call.
        EXPECT_GT(problems.front().path.size(), std::size_t{PATH_MAX});
    }
    // The same scan without a sink still works, quietly.
    EXPECT_EQ(c.scanned.empty() ? findPresentations(root, true) : scanFolder(path(c.scanned)), found);
}

// ENOENT is treated by where it occurs: a link in the tree whose target is missing is passed over
// silently, but a missing folder that was itself to be scanned is reported. A link to itself is
// reported with ELOOP, whether or not its name looks like a presentation's. In the whole-tree
// cases x.ppt is still found, so a problem does not end the scan.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanProblemTest,
    ::testing::Values(ProblemCase{"NothingWrong", {}, false, "", {}, {"x.ppt"}},
                      ProblemCase{"LinkToItself", {{"loop", "loop"}}, false, "", {{"loop", ELOOP}}, {"x.ppt"}},
                      ProblemCase{"PresentationLinkToItself", {{"y.ppt", "y.ppt"}}, false, "", {{"y.ppt", ELOOP}},
                                  {"x.ppt"}},
                      ProblemCase{"DanglingLinkIsNoProblem", {{"gone", "missing"}, {"gone.ppt", "missing.ppt"}}, false,
                                  "", {}, {"x.ppt"}},
                      ProblemCase{"PathTooLong", {}, true, "", {{"deep/", ENAMETOOLONG}}, {"x.ppt"}},
                      ProblemCase{"FolderThatVanished", {}, false, "vanished", {{"vanished", ENOENT}}, {}},
                      ProblemCase{"NotAFolder", {}, false, "x.ppt", {{"x.ppt", ENOTDIR}}, {}}),
    caseName<ProblemCase>);

} // namespace
} // namespace trelvane
