// The extension's logic without a file manager: selection, menu decision, command checks, the
// program's path, the list file and the start of the program (a stand-in script).
#include "shellext/CExtension.h"
#include "shellext/EntryGuard.h"
#include "shellext/ListFile.h"
#include "shellext/Texts.h"
#include "shellext/TrelvaneShell.h"
#include "streams/Exception.h"
#include "tests/shellext/StandInProgram.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcesses.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace trelvane::shellext {
namespace {

using test::caseName;
using test::PrintTo;
using test::ScratchDir;
using test::StandInProgram;

// One call of the callback that the extension is given for showing warnings.
struct Warning {
    std::string text;
    std::string caption;
};

// A scratch world: the stores, the temporary folder and the stand-in program all live in one
// folder, and the warnings shown are recorded.
class ExtensionWorld {
public:
    // The comma expression makes the tmp folder before the override is given its name. Both
    // registry files lie in the scratch folder, so neither the user's nor the machine's settings
    // decide a test.
    ExtensionWorld()
        : tmp_(scratch_.path() / "tmp"),
          tmpOverride_((std::filesystem::create_directories(tmp_), tmp_.string())),
          store_(scratch_.path() / "config" / "registry.reg", scratch_.path() / "system.reg"),
          program_(scratch_.path() / "program"),
          extension_(store_, [this](const std::string& text, const std::string& caption) {
              warnings_.push_back({text, caption});
          }) {}

    // A failed ASSERT in this helper returns from the helper alone; the test that called it goes
    // on and is reported as failed.
    void recordProgram(const std::string& path) {
        ASSERT_TRUE(store_.setString(installerKey, exePathValue, path));
    }
    // Writes the registry text by hand: the key in brackets, then the quoted name and value. The
    // path goes in as it is, so one with a double quote would end the value early. Each call
    // replaces the whole file.
    void recordSystemProgram(const std::string& path) {
        std::ofstream out(store_.systemFile(), std::ios::trunc);
        out << "[HKEY_LOCAL_MACHINE\\" << installerKey << "]\n\"" << exePathValue << "\"=\"" << path
            << "\"\n";
    }

    // Looks in tmp_ itself, also when a test has pointed the temporary folder elsewhere. The order
    // of the names is that of the directory and not sorted.
    std::vector<std::string> temporaryFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(tmp_))
            names.push_back(entry.path().filename().string());
        return names;
    }

    // The order of these members matters, as they are built from top to bottom and destroyed in
    // reverse. The paths below come from scratch_, the folder exists before the override names it,
    // and extension_ comes last because its callback writes into warnings_.
    ScratchDir scratch_;
    std::filesystem::path tmp_;
    test::TemporaryFolderOverride tmpOverride_;
    RegistryStore store_;
    StandInProgram program_;
    std::vector<Warning> warnings_;
    CExtension extension_;
};

// ---- the PowerPoint extension ----

struct ExtensionCase {
    std::string name;
    std::string path;
    bool expected;
};

class PowerPointExtension : public testing::TestWithParam<ExtensionCase> {};

TEST_P(PowerPointExtension, IsRecognised) {
    EXPECT_EQ(CExtension::hasPowerPointExtension(GetParam().path), GetParam().expected);
}

// The cases go around the edges of the match. ".ppt" with nothing before it is enough while "ppt"
// is not, case does not count, and the extension must end the path, so a trailing space, slash or
// ".bak" refuses it. Bytes outside ASCII before the dot do not matter, but the two bytes C5 A3 do
// not pass for a "t".
INSTANTIATE_TEST_SUITE_P(
    Paths, PowerPointExtension,
    testing::Values(ExtensionCase{"ppt", "/d/a.ppt", true}, ExtensionCase{"upper_ppt", "/d/A.PPT", true},
                    ExtensionCase{"mixed_pps", "/d/x.pPs", true}, ExtensionCase{"pot", "deck.pot", true},
                    ExtensionCase{"four_characters", ".ppt", true},
                    ExtensionCase{"three_characters", "ppt", false}, ExtensionCase{"empty", "", false},
                    ExtensionCase{"pptx", "/d/a.pptx", true}, ExtensionCase{"pptm", "/d/a.pptm", true},
                    ExtensionCase{"ppsx", "/d/a.ppsx", true}, ExtensionCase{"ppsm", "/d/a.ppsm", true},
                    ExtensionCase{"potx", "/d/a.potx", true}, ExtensionCase{"upper_potx", "/d/a.POTX", true},
                    ExtensionCase{"mixed_potm", "/d/a.pOtM", true},
                    ExtensionCase{"five_characters", ".pptx", true},
                    ExtensionCase{"four_characters_of_a_package", "pptx", false},
                    ExtensionCase{"docx", "/d/a.docx", false}, ExtensionCase{"xlsx", "/d/a.xlsx", false},
                    ExtensionCase{"longer_extension", "/d/a.pptxx", false},
                    ExtensionCase{"package_backup", "/d/a.pptx.bak", false},
                    ExtensionCase{"package_trailing_slash", "/d/a.pptx/", false},
                    ExtensionCase{"non_ascii_in_place_of_x", "/d/a.pptÃ", false},
                    ExtensionCase{"txt", "/d/notes.txt", false},
                    ExtensionCase{"trailing_space", "/d/a.ppt ", false},
                    ExtensionCase{"trailing_slash", "/d/a.ppt/", false},
                    ExtensionCase{"no_dot", "/d/appt", false},
                    ExtensionCase{"non_ascii_before", "/d/\xC3\xA9.ppt", true},
                    ExtensionCase{"non_ascii_in_place_of_t", "/d/a.pp\xC5\xA3", false}),
    caseName<ExtensionCase>);

// ---- the menu ----

struct MenuCase {
    std::string name;
    std::vector<std::string> selection;
    // Passed on to QueryContextMenu unchanged; it can hide the item whatever the selection holds.
    unsigned flags;
    bool offered;
};

class Menu : public testing::TestWithParam<MenuCase> {};

TEST_P(Menu, OffersTheItemForPowerPointSelections) {
    ExtensionWorld world;
    ASSERT_EQ(world.extension_.Initialize(GetParam().selection), sOk);
    // Two items stand there already and the insertion index is 1, so the new item must land
    // between Open and Rename. An item added at the end or at the front would fail the checks of
    // menu[1] and menu[2].
    std::vector<CExtension::MenuItem> menu = {{7, "Open"}, {8, "Rename"}};
    // 40 and 49 bound the command ids the extension may use; it takes the first, 40. The result
    // carries the number of items added, 1 or 0.
    const HResult result = world.extension_.QueryContextMenu(menu, 1, 40, 49, GetParam().flags);
    if (GetParam().offered) {
        EXPECT_EQ(result, successCode(1));
        ASSERT_EQ(menu.size(), 3u);
        EXPECT_EQ(menu[1].commandId, 40u);
        EXPECT_EQ(menu[1].text, "Compress with Trelvane...");
        EXPECT_EQ(menu[2].text, "Rename");
    } else {
        EXPECT_EQ(result, successCode(0));
        EXPECT_EQ(menu.size(), 2u);
    }
}

// One presentation anywhere in the selection is enough, even as the last of three files. For the
// flags, 0x11 hides the item and 0x10 does not, so the low bit decides and the flags must be
// tested as bits, not compared as a whole.
INSTANTIATE_TEST_SUITE_P(
    Selections, Menu,
    testing::Values(MenuCase{"ppt_with_text", {"/d/A.PPT", "/d/notes.txt"}, 0, true},
                    MenuCase{"template_alone", {"/d/deck.pot"}, 0, true},
                    MenuCase{"show_last_of_many", {"/d/a.txt", "/d/b.doc", "/d/c.pps"}, 0, true},
                    MenuCase{"only_pptx", {"/d/a.pptx", "/d/b.PPTX"}, 0, true},
                    MenuCase{"package_show_among_documents", {"/d/a.docx", "/d/b.xlsx", "/d/c.ppsm"}, 0, true},
                    MenuCase{"only_other_packages", {"/d/a.docx", "/d/b.xlsx"}, 0, false},
                    MenuCase{"default_only", {"/d/A.ppt"}, CExtension::cmfDefaultOnly, false},
                    MenuCase{"default_only_among_other_flags", {"/d/A.ppt"}, 0x11, false},
                    MenuCase{"other_flags", {"/d/A.ppt"}, 0x10, true}),
    caseName<MenuCase>);

// ---- Initialize ----

TEST(Initialize, KeepsTheOrderAndEveryFile) {
    // The text file stays in the selection too. Sorting out the presentations comes later, when
    // the menu is built and when the list is written.
    ExtensionWorld world;
    const std::vector<std::string> selection = {"/d/b.txt", "/d/a.ppt", "/d/c.PPS"};
    EXPECT_EQ(world.extension_.Initialize(selection), sOk);
    EXPECT_EQ(world.extension_.selectedFiles(), selection);
}

TEST(Initialize, NoFileKeepsTheEarlierSelection) {
    ExtensionWorld world;
    ASSERT_EQ(world.extension_.Initialize({"/d/a.ppt"}), sOk);
    // An empty selection is refused before the earlier one is touched, so /d/a.ppt is still
    // selected afterwards.
    EXPECT_EQ(world.extension_.Initialize({}), eInvalidArg);
    EXPECT_EQ(world.extension_.selectedFiles(), std::vector<std::string>{"/d/a.ppt"});
}

TEST(Initialize, AnEmptyPathEndsTheSelectionThere) {
    ExtensionWorld world;
    ASSERT_EQ(world.extension_.Initialize({"/d/old.ppt"}), sOk);
    // The result is the same as for no file at all, but here the earlier selection is already
    // gone: old.ppt is dropped, a.ppt is taken, and the empty path stops the reading before b.ppt.
    // A caller cannot tell from eInvalidArg alone which selection is now held.
    EXPECT_EQ(world.extension_.Initialize({"/d/a.ppt", "", "/d/b.ppt"}), eInvalidArg);
    EXPECT_EQ(world.extension_.selectedFiles(), std::vector<std::string>{"/d/a.ppt"});
}

// ---- InvokeCommand's refusals ----

struct RefusalCase {
    std::string name;
    CExtension::CommandInfo info;
};

class RefusedCommand : public testing::TestWithParam<RefusalCase> {};

// The recorded program can run and the selection holds a presentation, so the command itself is
// the one reason left to refuse. The refusal is silent: the caller gets eInvalidArg, and the user
// sees no warning.
TEST_P(RefusedCommand, StartsNothing) {
    ExtensionWorld world;
    world.recordProgram(world.program_.path());
    ASSERT_EQ(world.extension_.Initialize({"/d/a.ppt"}), sOk);
    EXPECT_EQ(world.extension_.InvokeCommand(GetParam().info), eInvalidArg);
    EXPECT_TRUE(world.warnings_.empty());
    EXPECT_TRUE(world.temporaryFiles().empty());
    EXPECT_FALSE(world.program_.ran());
}

// A verb given as text is refused even when it is empty, since an empty string is not the same as
// no verb. Offsets count from 0 and the extension adds one item, so 1 is already past the end.
INSTANTIATE_TEST_SUITE_P(Commands, RefusedCommand,
                         testing::Values(RefusalCase{"verb_text", {std::string("compress"), 0}},
                                         RefusalCase{"empty_verb_text", {std::string(), 0}},
                                         RefusalCase{"offset_one", {std::nullopt, 1}},
                                         RefusalCase{"offset_large", {std::nullopt, 65535}}),
                         caseName<RefusalCase>);

TEST(GetCommandString, IsNotImplemented) {
    ExtensionWorld world;
    EXPECT_EQ(world.extension_.GetCommandString(), eNotImpl);
}

// ---- the program's path ----

struct ProgramPathCase {
    std::string name;
    // With nullopt the value is not written to that store at all, which is different from an empty
    // path.
    std::optional<std::string> user;
    std::optional<std::string> system;
    std::string expected;
};

class ProgramPath : public testing::TestWithParam<ProgramPathCase> {};

TEST_P(ProgramPath, UserStoreFirstThenSystemStore) {
    ExtensionWorld world;
    if (GetParam().user)
        world.recordProgram(*GetParam().user);
    if (GetParam().system)
        world.recordSystemProgram(*GetParam().system);
    EXPECT_EQ(world.extension_.readProgramPath(), GetParam().expected);
}

// The leading slash and 1022 letters make 1023 characters, the longest path that is accepted. One
// more makes 1024, and such a value counts as not recorded: the lookup goes on to the system
// store, or ends with an empty path when that has none.
const std::string longest = "/" + std::string(1022, 'p');
const std::string tooLong = "/" + std::string(1023, 'p');

INSTANTIATE_TEST_SUITE_P(
    Stores, ProgramPath,
    testing::Values(
        ProgramPathCase{"both_user_wins", "/user/TrelvaneFC", "/system/TrelvaneFC", "/user/TrelvaneFC"},
        ProgramPathCase{"user_only", "/user/TrelvaneFC", std::nullopt, "/user/TrelvaneFC"},
        ProgramPathCase{"system_only", std::nullopt, "/system/TrelvaneFC", "/system/TrelvaneFC"},
        ProgramPathCase{"neither", std::nullopt, std::nullopt, ""},
        ProgramPathCase{"longest_that_fits", longest, std::nullopt, longest},
        ProgramPathCase{"too_long_falls_through", tooLong, "/system/TrelvaneFC", "/system/TrelvaneFC"},
        ProgramPathCase{"too_long_alone", tooLong, std::nullopt, ""}),
    caseName<ProgramPathCase>);

// ---- starting the program ----

struct LaunchCase {
    std::string name;
    std::vector<std::string> selection; // relative names are made absolute in the scratch folder
    std::vector<std::u16string> listed; // the same, relative
    std::vector<std::string> unlisted = {}; // presentations the warning names, relative
};

class Launch : public testing::TestWithParam<LaunchCase> {};

TEST_P(Launch, WritesTheListAndStartsTheProgramWithIt) {
    ExtensionWorld world;
    world.recordProgram(world.program_.path());
    // The folder and the files in it are not created. The launch works on the names alone and does
    // not need the presentations to exist.
    const std::string folder = (world.scratch_.path() / "files").string() + "/";
    std::vector<std::string> selection;
    for (const std::string& name : GetParam().selection)
        selection.push_back(folder + name);
    std::vector<std::u16string> listed;
    // The folder is widened byte by byte, which gives the right UTF-16 only for an ASCII path. The
    // names can hold other characters and so come as UTF-16 literals.
    for (const std::u16string& name : GetParam().listed)
        listed.push_back(std::u16string(folder.begin(), folder.end()) + name);
    ASSERT_EQ(world.extension_.Initialize(selection), sOk);

    EXPECT_EQ(world.extension_.InvokeCommand({}), sOk);
    // InvokeCommand returns while the program may still be running. Without this wait the checks
    // below could look at notes not yet written and at a list not yet deleted.
    world.program_.waitUntilFinished();

    std::vector<std::string> unlisted;
    for (const std::string& name : GetParam().unlisted)
        unlisted.push_back(folder + name);
    // A path that cannot be listed does not stop the launch: the one warning names what was left
    // out, and the checks after it hold in both cases.
    if (unlisted.empty()) {
        EXPECT_TRUE(world.warnings_.empty());
    } else {
        ASSERT_EQ(world.warnings_.size(), 1u);
        EXPECT_EQ(world.warnings_[0].text, CExtension::unlistedNamesText(unlisted));
        EXPECT_EQ(world.warnings_[0].caption, "Trelvane File Compressor");
    }
    const std::string arguments = world.program_.arguments();
    const std::string prefix = "2\n/files\n" + world.tmp_.string() + "/mws";
    EXPECT_EQ(arguments.substr(0, prefix.size()), prefix) << arguments;
    EXPECT_EQ(arguments.size(), prefix.size() + 7) << arguments; // six random characters and "\n"
    // The list names the user's files, so nobody else may read it. The reading side insists on the
    // same mode and refuses a list with another one.
    EXPECT_EQ(world.program_.listMode(), "600\n");
    EXPECT_EQ(world.program_.listBytes(), test::expectedListBytes(listed));
    // The program deleted the list; nothing else was left in the temporary folder.
    EXPECT_TRUE(world.temporaryFiles().empty());
    // The program was not waited for and left no zombie: this process has no child at all.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    // A child still running would have made waitpid return 0, and a zombie its process id. ECHILD
    // tells that the -1 means no child and not some other failure.
    EXPECT_EQ(errno, ECHILD);
}

// In only_unlistable_paths nothing is left to list, yet the program is started all the same, with
// an empty list. In unlistable_text_file the path with the line feed is no presentation, so no
// warning is due.
INSTANTIATE_TEST_SUITE_P(
    Selections, Launch,
    testing::Values(LaunchCase{"ppt_with_text", {"A.PPT", "notes.txt"}, {u"A.PPT"}},
                    LaunchCase{
                        "three_presentations", {"a.ppt", "b.pps", "c.pot"}, {u"a.ppt", u"b.pps", u"c.pot"}},
                    LaunchCase{"order_kept", {"z.ppt", "x.txt", "a.ppt"}, {u"z.ppt", u"a.ppt"}},
                    LaunchCase{"packages_among_documents",
                               {"a.pptx", "b.docx", "c.PPSM", "d.xlsx", "e.potx"},
                               {u"a.pptx", u"c.PPSM", u"e.potx"}},
                    LaunchCase{"spaces_and_quotes", {"my deck \"v2\".ppt"}, {u"my deck \"v2\".ppt"}},
                    LaunchCase{"latin1_name", {"Pr\xC3\xA4sentation.ppt"}, {u"Pr\u00E4sentation.ppt"}},
                    LaunchCase{"outside_the_basic_plane", {"\xF0\x9F\x93\x8A.ppt"}, {u"\U0001F4CA.ppt"}},
                    // The list cannot carry a line feed: such a path is left out, never split,
                    // and the user is told.
                    LaunchCase{"newline_in_a_path", {"a\nb.ppt", "c.ppt"}, {u"c.ppt"}, {"a\nb.ppt"}},
                    LaunchCase{"only_unlistable_paths", {"a\nb.ppt"}, {}, {"a\nb.ppt"}},
                    // A name that is no UTF-8 cannot be written as UTF-16 either.
                    LaunchCase{"invalid_utf8", {"bad\xFF.ppt", "good.ppt"}, {u"good.ppt"}, {"bad\xFF.ppt"}},
                    // Only presentations are listed, so only presentations are missed.
                    LaunchCase{"unlistable_text_file", {"a\nb.txt", "c.ppt"}, {u"c.ppt"}}),
    caseName<LaunchCase>);

struct FailureCase {
    std::string name;
    // What EXEPath holds: a name in the scratch folder, or (starting with "=") the text itself;
    // nullopt when nothing is recorded.
    std::optional<std::string> program;
    // The default is the folder the world has already made. A name that was not created leaves no
    // place for the list.
    std::string tmpdir = "tmp";
};

class LaunchFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(LaunchFailure, ShowsTheWarningAndLeavesNoListFile) {
    ExtensionWorld world;
    const auto& scratch = world.scratch_.path();
    // The next lines lay out programs that fail at different points: a folder, a file without the
    // execute bit, and an executable script whose interpreter does not exist. The last passes a
    // check of its permissions and fails only in exec, when the list has already been written.
    std::filesystem::create_directories(scratch / "folder");
    std::ofstream(scratch / "plain") << "#!/bin/sh\n";
    std::ofstream(scratch / "no-interpreter") << "#!/nonexistent/interpreter\n";
    std::filesystem::permissions(scratch / "no-interpreter", std::filesystem::perms::owner_all);
    // The rfind at position 0 asks whether the text starts with "=". So "=program/TrelvaneFC" is
    // recorded as the relative path program/TrelvaneFC, while "folder" becomes an absolute path in
    // the scratch folder.
    if (const auto& program = GetParam().program)
        world.recordProgram(program->rfind('=', 0) == 0 ? program->substr(1) : (scratch / *program).string());
    // Covers the world's own override for the rest of the test. As it is declared later, it is
    // destroyed first and the two are undone in reverse order.
    test::TemporaryFolderOverride tmp((scratch / GetParam().tmpdir).string());
    ASSERT_EQ(world.extension_.Initialize({"/d/a.ppt", "/d/b.txt"}), sOk);

    // The call succeeds although nothing was started: the user learns of the failure from the
    // warning, and the file manager gets no error to show as well.
    EXPECT_EQ(world.extension_.InvokeCommand({}), sOk);

    ASSERT_EQ(world.warnings_.size(), 1u);
    EXPECT_EQ(
        world.warnings_[0].text,
        "Unable to launch Trelvane File Compressor.\nPlease make sure Trelvane File Compressor is properly "
        "installed.");
    EXPECT_EQ(world.warnings_[0].caption, "Trelvane File Compressor");
    EXPECT_TRUE(world.temporaryFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Programs, LaunchFailure,
    testing::Values(FailureCase{"not_recorded", std::nullopt},
                    FailureCase{"naming_no_file", "missing/TrelvaneFC"},
                    FailureCase{"naming_a_folder", "folder"}, FailureCase{"not_executable", "plain"},
                    FailureCase{"relative_path", "=program/TrelvaneFC"},
                    // The file is executable, but exec fails: the list made for it is deleted.
                    FailureCase{"exec_fails", "no-interpreter"},
                    FailureCase{"no_temporary_folder", "program/TrelvaneFC", "missing-tmp"}),
    caseName<FailureCase>);

// The launcher of the other file managers, run as they run it: in the folder the user looks at,
// with the selected names, relative ones among them. The program gets absolute paths, and the
// name the list cannot carry is reported (on standard error without a display).
TEST(Launcher, PassesAbsolutePathsAndNamesWhatTheListCannotCarry) {
    ExtensionWorld world;
    const auto config = world.scratch_.path() / "xdg";
    // The launcher is a process of its own and finds its settings through XDG_CONFIG_HOME, so the
    // program must be recorded at trelvane/registry.reg below that folder. The world's store_
    // keeps its file elsewhere, and the launcher would not see it.
    RegistryStore userStore(config / "trelvane" / "registry.reg", world.scratch_.path() / "system.reg");
    ASSERT_TRUE(userStore.setString(installerKey, exePathValue, world.program_.path()));
    const auto files = world.scratch_.path() / "files";
    std::filesystem::create_directories(files / "sub");
    // A process that asks for its working folder gets the path with symbolic links resolved. The
    // expected paths must be built from the same form, or they would differ wherever the scratch
    // folder is reached through a link.
    const std::string folder = std::filesystem::canonical(files).string();
    const std::string errors = (world.scratch_.path() / "stderr").string();

    // The change of folder, the environment and the redirected standard error must not reach the
    // tests that follow, so they are made in a child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child leaves by _exit on every failure, so it does not return into the test
        // framework and run the remaining tests a second time. Status 90 means that the
        // preparation failed and 91 that the launcher could not be executed.
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || ::dup2(err, 2) < 0 || ::chdir(folder.c_str()) != 0)
            ::_exit(90);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        // One name of each kind: in the current folder, in a subfolder, with a line feed, already
        // absolute, and no presentation. The closing nullptr is what tells execv where the
        // arguments end.
        const char* arguments[] = {
            "trelvane-shell-launch", "a.ppt", "sub/b.pps", "c\nd.ppt", "/abs/e.ppt", "notes.txt", nullptr};
        ::execv(TRELVANE_SHELL_LAUNCH, const_cast<char* const*>(arguments));
        ::_exit(91);
    }
    int status = 0;
    // This reaps the launcher. The program it starts is not a child of this process, so its end
    // has to be awaited through waitUntilFinished.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    world.program_.waitUntilFinished();

    const std::u16string base(folder.begin(), folder.end());
    // Relative names are joined to the folder, the absolute one is passed as it is, and notes.txt
    // is dropped without a word because it is no presentation.
    EXPECT_EQ(world.program_.listBytes(),
              test::expectedListBytes({base + u"/a.ppt", base + u"/sub/b.pps", u"/abs/e.ppt"}));
    std::ifstream in(errors);
    const std::string reported{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_NE(reported.find("These presentations were not passed"), std::string::npos) << reported;
    // The line feed is reported as the four characters \x0A, so the name stays on one line. The
    // "\n" in front checks that the path begins a line of its own.
    EXPECT_NE(reported.find("\n" + folder + "/c\\x0Ad.ppt"), std::string::npos) << reported;
}

// ---- the list format alone ----

TEST(ListFile, HasNoByteOrderMarkAndEndsEveryPathWithALineFeed) {
    // Each character is a 16-bit unit with the low byte first. "/a" and its line feed are three
    // units or six bytes, so the two paths give twelve bytes and nothing stands before the first.
    EXPECT_EQ(listFileBytes({"/a", "/b"}),
              (std::vector<std::uint8_t>{'/', 0, 'a', 0, 0x0A, 0, '/', 0, 'b', 0, 0x0A, 0}));
    EXPECT_TRUE(listFileBytes({}).empty());
    // A line feed ends a path in this format, so a name containing one would be read back as two.
    EXPECT_FALSE(fitsListFile("/a\nb.ppt"));
    EXPECT_FALSE(fitsListFile("/a\xC0\xAF.ppt"));     // an overlong "/"
    EXPECT_FALSE(fitsListFile("/a\xED\xA0\x80.ppt")); // a surrogate
    // A carriage return does not end a line here, so it may stay in a name; the round trip below
    // reads it back unchanged.
    EXPECT_TRUE(fitsListFile("/a\r.ppt"));
}

TEST(ListFile, ShownPathsMarkWhatCannotBeShown) {
    // Valid UTF-8 is shown as it is. A control character is written as an escape, and a byte that
    // is no UTF-8 becomes the replacement character U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(shownPath("/d/Pr\xC3\xA4sentation.ppt"), "/d/Pr\xC3\xA4sentation.ppt");
    EXPECT_EQ(shownPath("/d/a\nb.ppt"), "/d/a\\x0Ab.ppt");
    EXPECT_EQ(shownPath("/d/bad\xFF.ppt"), "/d/bad\xEF\xBF\xBD.ppt");
    // Twelve paths are more than the warning names: ten are written out and the other two are
    // counted, which keeps the message box small enough for a large selection.
    const std::vector<std::string> many(12, "/d/a\nb.ppt");
    const std::string text = CExtension::unlistedNamesText(many);
    EXPECT_EQ(text.rfind("These presentations were not passed to Trelvane File Compressor", 0), 0u) << text;
    EXPECT_NE(text.find("\n/d/a\\x0Ab.ppt\n"), std::string::npos) << text;
    // The line feed and the twelve characters of "(and 2 more)" make the 13 taken from the end, so
    // nothing may follow the count.
    EXPECT_EQ(text.substr(text.size() - 13), "\n(and 2 more)") << text;
}

// The writer's bytes read back as the same paths.
TEST(ListFile, ParsesWhatItWrites) {
    const std::vector<std::string> paths = {"/a", "/d/my deck \"v2\".ppt", "/d/Pr\xC3\xA4sentation.ppt",
                                            "/d/\xF0\x9F\x93\x8A.ppt", "/d/a\r.ppt"};
    const auto bytes = listFileBytes(paths);
    const auto contents = parseListFile(bytes.data(), bytes.size());
    ASSERT_TRUE(contents.ok) << contents.problem;
    EXPECT_EQ(contents.paths, paths);
}

// An empty problem marks a list that must be read; with a text in it, the list must be refused for
// that reason.
struct ParseCase {
    std::string name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> paths; // when read
    std::string problem = {};       // a part of the reason when refused
};

class ListParse : public testing::TestWithParam<ParseCase> {};

TEST_P(ListParse, ReadsOnlyWholeUtf16Lines) {
    // For the empty list data() may be a null pointer, and the parser has to accept that together
    // with the size 0.
    const auto contents = parseListFile(GetParam().bytes.data(), GetParam().bytes.size());
    if (GetParam().problem.empty()) {
        ASSERT_TRUE(contents.ok) << contents.problem;
        EXPECT_EQ(contents.paths, GetParam().paths);
    } else {
        EXPECT_FALSE(contents.ok);
        // A list is taken whole or not at all. In last_line_cut the line /a is complete, yet it is
        // not handed over, because the reader cannot know what the rest should have been.
        EXPECT_TRUE(contents.paths.empty());
        EXPECT_NE(contents.problem.find(GetParam().problem), std::string::npos) << contents.problem;
    }
}

// The pair 3D D8 CA DC holds the units D83D and DCCA. Their offsets 3D and CA give 10000 + 3D *
// 400 + CA = 1F4CA in hexadecimal, which is F0 9F 93 8A in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ListParse,
    testing::Values(
        ParseCase{"empty", {}, {}},
        ParseCase{"empty_lines_skipped", {'\n', 0, 'a', 0, '\n', 0, '\n', 0}, {"a"}},
        ParseCase{"surrogate_pair", {0x3D, 0xD8, 0xCA, 0xDC, '\n', 0}, {"\xF0\x9F\x93\x8A"}},
        ParseCase{"odd_length", {'a', 0, '\n', 0, 'b'}, {}, "odd"},
        ParseCase{"lone_high_surrogate", {'a', 0, 0x3D, 0xD8, '\n', 0}, {}, "lone high surrogate"},
        ParseCase{"high_surrogate_at_the_end", {'a', 0, 0x3D, 0xD8}, {}, "lone high surrogate"},
        ParseCase{"lone_low_surrogate", {0xCA, 0xDC, '\n', 0}, {}, "lone low surrogate"},
        ParseCase{"nul_character", {'a', 0, 0, 0, 'b', 0, '\n', 0}, {}, "NUL"},
        // A list cut inside its last path would hand over half a name.
        ParseCase{"last_line_cut", {'/', 0, 'a', 0, '\n', 0, '/', 0, 'b', 0}, {}, "no line feed"}),
    caseName<ParseCase>);

// A list that cannot be written whole is not left behind: here the file size limit stops the
// write after a few bytes.
TEST(ListFile, AShortWriteLeavesNoList) {
    ScratchDir scratch;
    // The path has 207 characters; with its line feed that is 208 units or 416 bytes, far more
    // than the 16 bytes allowed below.
    const auto bytes = listFileBytes({"/d/" + std::string(200, 'a') + ".ppt"});
    struct sigaction ignore {
    }, previous{};
    // Writing past the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write reports the failure and the code under test can deal with it.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limit{}, before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    limit = before;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards.
    limit.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // The result is kept and checked after the limit is back, since the limit holds for the whole
    // process and would also cut what the test framework writes to a file.
    const std::string written = writeListFile(scratch.path().string(), bytes);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    // An empty path is how the writer reports failure, so a caller must check for it before
    // passing the name on.
    EXPECT_EQ(written, "");
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

// The same short write seen from the command: the user is told that the launch failed, and the
// program is not started with a part of the list.
TEST(LaunchFailure, AListThatCannotBeWrittenWholeShowsTheWarning) {
    ExtensionWorld world;
    world.recordProgram(world.program_.path());
    ASSERT_EQ(world.extension_.Initialize({"/d/" + std::string(200, 'a') + ".ppt"}), sOk);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limit{}, before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    limit = before;
    limit.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // Kept until the limit and the signal are restored, for the reason given in the test of the
    // writer.
    const HResult result = world.extension_.InvokeCommand({});
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(result, sOk);
    ASSERT_EQ(world.warnings_.size(), 1u);
    EXPECT_EQ(world.warnings_[0].text.rfind("Unable to launch Trelvane File Compressor.", 0), 0u);
    EXPECT_TRUE(world.temporaryFiles().empty());
    EXPECT_FALSE(world.program_.ran());
}

// ---- reading a list as the program does ----

// A temporary folder with a real list in it and the files a caller might name instead.
class ListReadWorld {
public:
    // The environment is left alone here, because the folder is handed to readListFile as an
    // argument. A test of the form without that argument sets the override itself.
    ListReadWorld() : tmp_(scratch_.path() / "tmp") { std::filesystem::create_directories(tmp_); }

    std::string folder() const { return tmp_.string(); }
    // Goes through the extension's own writer, so the name, mode and owner are the ones the reader
    // expects. The path is empty when the write failed.
    std::string realList(const std::vector<std::string>& paths) const {
        return writeListFile(folder(), listFileBytes(paths));
    }
    // A file with the bytes and the mode, made as the given name in the temporary folder.
    std::string file(const std::string& name, const std::vector<std::uint8_t>& bytes, mode_t mode) const {
        const std::string path = (tmp_ / name).string();
        // The mode is set after the bytes are written. That makes it independent of the umask, and
        // a mode such as 0200 is in force only once the content is there.
        test::writeFile(path, bytes);
        ::chmod(path.c_str(), mode);
        return path;
    }

    ScratchDir scratch_;
    std::filesystem::path tmp_;
};

std::vector<std::uint8_t> presentationBytes() {
    // A compound file's signature and header start, as a .ppt begins.
    std::vector<std::uint8_t> bytes = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // The length matters: 512 is even, and the first eight bytes read as the units CFD0, E011,
    // B1A1 and E11A, none of them a surrogate. So the parser gets as far as the zeros and refuses
    // the document for a NUL, not for something before it.
    bytes.resize(512, 0);
    bytes[0x1C] = 0xFE;
    bytes[0x1D] = 0xFF;
    return bytes;
}

// The file is made by a function because the scratch folder does not exist when the cases are
// registered; the function runs inside the test, with that test's world.
struct RefusedListCase {
    std::string name;
    // Makes the file the caller names and returns its path.
    std::function<std::string(ListReadWorld&)> make;
    std::string problem; // a part of the reason
};

class RefusedList : public testing::TestWithParam<RefusedListCase> {};

TEST_P(RefusedList, IsLeftAsItWasAndGivesNoPaths) {
    ListReadWorld world;
    const std::string path = GetParam().make(world);
    // What is there before: the file's bytes (a link's target's bytes), its mode and link state.
    struct stat before {};
    // lstat looks at the link itself and not at its target, so a link that was replaced or removed
    // would be noticed.
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    std::vector<std::uint8_t> bytes;
    // Folders and fifos are left out: a folder has no bytes to read, and reading the fifo would
    // wait for a writer that does not come.
    if (S_ISREG(before.st_mode) || S_ISLNK(before.st_mode))
        bytes = test::readFile(path);

    const auto contents = readListFile(path, world.folder(), static_cast<unsigned>(::getuid()));

    EXPECT_FALSE(contents.ok);
    EXPECT_TRUE(contents.paths.empty());
    EXPECT_NE(contents.problem.find(GetParam().problem), std::string::npos) << contents.problem;
    struct stat after {};
    // A reader that deletes lists must not delete what it refuses, as the path might name a
    // document of the user.
    ASSERT_EQ(::lstat(path.c_str(), &after), 0) << "the file was deleted";
    // The same inode shows that the file was not replaced by a copy, and the same mode that nobody
    // opened up its permissions in order to read it.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (S_ISREG(before.st_mode) || S_ISLNK(before.st_mode)) {
        EXPECT_EQ(test::readFile(path), bytes);
    }
}

// Names such as mwsDeck01 are "mws" and six letters or digits, the form of a real list, so these
// cases get past the check of the name and are refused for what they are about. "mws.abcde" has
// the right length too, and only its dot gives it away.
INSTANTIATE_TEST_SUITE_P(
    Files, RefusedList,
    testing::Values(
        RefusedListCase{"users_document",
                        [](ListReadWorld& w) { return w.file("deck.ppt", presentationBytes(), 0600); },
                        "name"},
        RefusedListCase{"document_with_a_lists_name",
                        [](ListReadWorld& w) { return w.file("mwsDeck01", presentationBytes(), 0600); },
                        "NUL"},
        // Root reads any mode, so an unreadable file is one whose mode the extension never makes.
        RefusedListCase{
            "unreadable_file",
            [](ListReadWorld& w) { return w.file("mwsAbc123", listFileBytes({"/d/a.ppt"}), 0200); }, "0600"},
        RefusedListCase{"symlink_to_a_real_list",
                        [](ListReadWorld& w) {
                            // The target is a list that would be accepted under its own name, so
                            // the link is the sole reason to refuse. Were it followed, a link
                            // could pass off a file from anywhere as a list in the temporary
                            // folder.
                            const std::string target = w.realList({"/d/a.ppt"});
                            const std::string link = w.folder() + "/mwsLink01";
                            std::filesystem::create_symlink(target, link);
                            return link;
                        },
                        "symbolic link"},
        RefusedListCase{"another_users_list",
                        [](ListReadWorld& w) {
                            const std::string list = w.realList({"/d/a.ppt"});
                            // The new owner is user 1, or 2 when the test itself runs as user 1,
                            // so it differs from the current one. The group -1 means unchanged.
                            // Giving a file away takes root rights. EXPECT is used because ASSERT
                            // cannot stand in a function that returns a value.
                            EXPECT_EQ(::chown(list.c_str(), ::getuid() == 1 ? 2 : 1, static_cast<gid_t>(-1)),
                                      0);
                            return list;
                        },
                        "another user"},
        RefusedListCase{
            "mode_0644",
            [](ListReadWorld& w) { return w.file("mwsAbc123", listFileBytes({"/d/a.ppt"}), 0644); }, "0600"},
        RefusedListCase{"odd_length",
                        [](ListReadWorld& w) {
                            // Three bytes are one unit and a half.
                            return w.file("mwsAbc123", {'a', 0, '\n'}, 0600);
                        },
                        "odd"},
        RefusedListCase{"lone_surrogate",
                        [](ListReadWorld& w) {
                            // The bytes 00 D8 are the high surrogate D800, and a line feed follows
                            // where its low half would have to be.
                            return w.file("mwsAbc123", {'a', 0, 0x00, 0xD8, '\n', 0}, 0600);
                        },
                        "surrogate"},
        RefusedListCase{
            "wrong_name",
            [](ListReadWorld& w) { return w.file("mwl1.tmp", listFileBytes({"/d/a.ppt"}), 0600); }, "name"},
        RefusedListCase{
            "name_with_a_dot",
            [](ListReadWorld& w) { return w.file("mws.abcde", listFileBytes({"/d/a.ppt"}), 0600); }, "name"},
        RefusedListCase{"outside_the_temporary_folder",
                        [](ListReadWorld& w) {
                            // A proper list in everything but its place.
                            const auto elsewhere = w.scratch_.path() / "elsewhere";
                            std::filesystem::create_directories(elsewhere);
                            return writeListFile(elsewhere.string(), listFileBytes({"/d/a.ppt"}));
                        },
                        "temporary folder"},
        RefusedListCase{"in_a_subfolder",
                        [](ListReadWorld& w) {
                            // Lying somewhere below the temporary folder is not enough; the list
                            // must be directly in it, where the extension puts its own.
                            std::filesystem::create_directories(w.tmp_ / "sub");
                            return writeListFile((w.tmp_ / "sub").string(), listFileBytes({"/d/a.ppt"}));
                        },
                        "temporary folder"},
        RefusedListCase{"second_name_of_a_file",
                        [](ListReadWorld& w) {
                            const std::string list = w.realList({"/d/a.ppt"});
                            // Both names now lead to the same file. Deleting the list by one name
                            // would leave its content reachable by the other.
                            std::filesystem::create_hard_link(list, w.tmp_ / "mwsOther1");
                            return list;
                        },
                        "more than one name"},
        RefusedListCase{"folder",
                        [](ListReadWorld& w) {
                            std::filesystem::create_directories(w.tmp_ / "mwsFold01");
                            return (w.tmp_ / "mwsFold01").string();
                        },
                        "not a regular file"},
        RefusedListCase{"fifo",
                        [](ListReadWorld& w) {
                            const std::string fifo = (w.tmp_ / "mwsFifo01").string();
                            // Opening a fifo for reading normally waits until somebody opens it
                            // for writing. Nobody does here, so a reader that opened it in the
                            // plain way would hang this test instead of failing it.
                            EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
                            return fifo;
                        },
                        "not a regular file"}),
    caseName<RefusedListCase>);

TEST(ReadListFile, MissingListSaysItCannotBeOpened) {
    ListReadWorld world;
    // The name has the form of a list's name and lies in the right folder, so those checks pass
    // and the attempt to open it is what fails.
    const auto contents =
        readListFile(world.folder() + "/mwsGone01", world.folder(), static_cast<unsigned>(::getuid()));
    EXPECT_FALSE(contents.ok);
    EXPECT_NE(contents.problem.find("cannot be opened"), std::string::npos) << contents.problem;
}

TEST(ReadListFile, ARealListGivesItsPathsAndIsDeleted) {
    ListReadWorld world;
    const std::vector<std::string> paths = {"/d/a.ppt", "/d/Pr\xC3\xA4sentation.pps"};
    const std::string list = world.realList(paths);
    // Without this check a failed write would show up further down as a reading problem.
    ASSERT_FALSE(list.empty());
    // Named as the program is given it, with a trailing slash on the folder as $TMPDIR may have.
    const auto contents = readListFile(list, world.folder() + "/", static_cast<unsigned>(::getuid()));
    ASSERT_TRUE(contents.ok) << contents.problem;
    EXPECT_EQ(contents.paths, paths);
    // The reader deletes a list it has accepted, so a list serves for one start of the program and
    // a second read of it would fail.
    EXPECT_FALSE(std::filesystem::exists(list));
}

TEST(ReadListFile, UsesTheTemporaryFolderAndTheRealUser) {
    ListReadWorld world;
    // Must come before both calls below: the writer is given temporaryFolder(), and the short form
    // of readListFile finds the folder for itself. The two have to agree, or the list would be
    // refused as lying outside.
    test::TemporaryFolderOverride tmp(world.folder());
    const std::string list = writeListFile(temporaryFolder(), listFileBytes({"/d/a.ppt"}));
    const auto contents = readListFile(list);
    ASSERT_TRUE(contents.ok) << contents.problem;
    EXPECT_EQ(contents.paths, std::vector<std::string>{"/d/a.ppt"});
    EXPECT_FALSE(std::filesystem::exists(list));
}

// ---- the entry points ----

TEST(EntryPoints, TheLockCountFollowsObjectsAndLocks) {
    // The count belongs to the process and not to an object, so the test relies on the others
    // having destroyed what they created. It goes 0, 2, 1, 0 with the two objects and then 1, 0
    // with the lock; unloading is allowed at 0 alone.
    EXPECT_EQ(trelvane_shell_can_unload_now(), sOk);
    TrelvaneShellExtension* first = trelvane_shell_create();
    TrelvaneShellExtension* second = trelvane_shell_create();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(trelvane_shell_can_unload_now(), sFalse);
    trelvane_shell_destroy(first);
    EXPECT_EQ(trelvane_shell_can_unload_now(), sFalse);
    trelvane_shell_destroy(second);
    EXPECT_EQ(trelvane_shell_can_unload_now(), sOk);
    trelvane_shell_lock_server(1);
    EXPECT_EQ(trelvane_shell_can_unload_now(), sFalse);
    trelvane_shell_lock_server(0);
    EXPECT_EQ(trelvane_shell_can_unload_now(), sOk);
}

TEST(EntryPoints, PassTheSelectionMenuAndCommandThrough) {
    TrelvaneShellExtension* extension = trelvane_shell_create();
    ASSERT_NE(extension, nullptr);
    const char* none[] = {nullptr};
    EXPECT_EQ(trelvane_shell_initialize(extension, none, 0), eInvalidArg);
    const char* selection[] = {"/d/a.docx", "/d/b.txt"};
    EXPECT_EQ(trelvane_shell_initialize(extension, selection, 2), sOk);
    const char* text = nullptr;
    // The result is the number of items, here 0, and text is left as it was. A caller should look
    // at the number before using the text.
    EXPECT_EQ(trelvane_shell_query_context_menu(extension, 0, &text), 0);
    EXPECT_EQ(text, nullptr);
    const char* presentations[] = {"/d/b.txt", "/d/A.Ppt"};
    // The same object takes a new selection, which replaces the one without presentations.
    EXPECT_EQ(trelvane_shell_initialize(extension, presentations, 2), sOk);
    // The flag 1 hides the item although the selection now qualifies, just as in the menu tests.
    EXPECT_EQ(trelvane_shell_query_context_menu(extension, 1, &text), 0);
    EXPECT_EQ(trelvane_shell_query_context_menu(extension, 0, &text), 1);
    EXPECT_STREQ(text, "Compress with Trelvane...");
    // The C functions pass the refusals on: a verb given as text is one, and without a verb the
    // offset 1 is another.
    EXPECT_EQ(trelvane_shell_invoke_command(extension, "compress", 0), eInvalidArg);
    EXPECT_EQ(trelvane_shell_invoke_command(extension, nullptr, 1), eInvalidArg);
    trelvane_shell_destroy(extension);
}

// Whatever an entry point's body throws stays on this side of the C frame, as a result code.
struct GuardCase {
    std::string name;
    std::function<HResult()> body;
    HResult expected;
};

class EntryGuard : public testing::TestWithParam<GuardCase> {};

TEST_P(EntryGuard, TurnsWhatTheBodyThrowsIntoAResult) {
    // Checked while compiling: the guard itself promises not to throw, whatever the body does. An
    // exception that got past its handlers would then end the process and not travel into a C
    // caller.
    static_assert(noexcept(guardedEntry(std::declval<std::function<HResult()>>())));
    EXPECT_EQ(guardedEntry(GetParam().body), GetParam().expected);
}

// Has no standard base class, so a handler for std::exception does not catch it.
struct NotStandard {
    int code;
};

// Running out of memory has a result of its own; the other exceptions end as eFail, and results
// that are returned, good or bad, pass unchanged. The lambdas that only throw name HResult as
// their type because it would otherwise be deduced as void.
INSTANTIATE_TEST_SUITE_P(
    EntryPoints, EntryGuard,
    testing::Values(
        GuardCase{"result_passes", [] { return successCode(1); }, successCode(1)},
        GuardCase{"failure_result_passes", [] { return eInvalidArg; }, eInvalidArg},
        GuardCase{"out_of_range", []() -> HResult { throw std::out_of_range("index"); }, eFail},
        GuardCase{"system_error", []() -> HResult { throw std::system_error(EIO, std::generic_category()); },
                  eFail},
        GuardCase{"system_exception", []() -> HResult { throw IOException(textDetail("disk")); }, eFail},
        GuardCase{"not_a_std_exception", []() -> HResult { throw NotStandard{3}; }, eFail},
        GuardCase{"bad_alloc", []() -> HResult { throw std::bad_alloc(); }, eOutOfMemory}),
    caseName<GuardCase>);

// A selection larger than any vector can hold: the standard library's length_error (which no
// narrower catch names) ends as a failure of the call, not of the file manager.
TEST(EntryPoints, AnImpossibleSelectionFailsTheCallOnly) {
    TrelvaneShellExtension* extension = trelvane_shell_create();
    ASSERT_NE(extension, nullptr);
    const char* paths[] = {"/d/a.ppt"};
    // The array holds a single pointer while the count claims SIZE_MAX. The size has to fail
    // before the paths are walked, or the call would read far past the array.
    EXPECT_EQ(trelvane_shell_initialize(extension, paths, SIZE_MAX), eFail);
    // The object still works.
    EXPECT_EQ(trelvane_shell_initialize(extension, paths, 1), sOk);
    const char* text = nullptr;
    // The item is offered again, so the failed call left nothing behind that hinders the next
    // selection.
    EXPECT_EQ(trelvane_shell_query_context_menu(extension, 0, &text), 1);
    trelvane_shell_destroy(extension);
}

} // namespace
} // namespace trelvane::shellext
