// Registration writes one set of action files, a Thunar entry and EXEPath; unregistration takes
// exactly those away again. Everything happens in a scratch folder given as the places.
#include "shellext/Registration.h"
#include "settings/RegistryStore.h"
#include "shellext/Texts.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace trelvane::shellext {
namespace {

namespace fs = std::filesystem;
using test::caseName;
using test::PrintTo;
using test::ScratchDir;

// Nothing here creates these two files. Registration takes paths that do not exist unless
// rootOwnedPrograms is set.
const std::string program = "/opt/trelvane/bin/TrelvaneFC";
const std::string launcher = "/opt/trelvane/bin/trelvane-shell-launch";

// A file that cannot be opened reads as an empty string, so a count of occurrences in a missing
// file is 0.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the parent folders first and replaces any earlier content. The temporary stream closes at
// the end of the statement, so the bytes are in the file when this returns.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Moves on by one character after a match, so overlapping matches count too: aa occurs twice
    // in aaa.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Every folder and file below the root, with each file's mode and bytes.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    // A missing root gives the same empty map as an empty folder, so a test may take its snapshot
    // before the home folder exists.
    if (!fs::exists(root))
        return entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        // Asked first because the two other checks follow a link to its target.
        if (entry.is_symlink()) {
            entries[name] = "<link to " + fs::read_symlink(entry.path()).string() + ">";
        } else if (entry.is_directory()) {
            // A folder is recorded by its presence alone; a change to its permissions does not
            // show.
            entries[name] = "<folder>";
        } else {
            struct stat info {};
            ::stat(entry.path().c_str(), &info);
            // The mode is printed in decimal, so a file with 0644 holding abc is recorded as
            // 420:abc. Comparing two snapshots thus catches a changed permission as well as a
            // changed byte.
            entries[name] = std::to_string(info.st_mode & 0777) + ":" + readText(entry.path());
        }
    }
    return entries;
}

// A list with one action of the user's own. Tests look for its name, Open Terminal Here, to see
// that it survived.
const std::string userThunarList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<actions>\n"
    "<action>\n"
    "\t<icon>utilities-terminal</icon>\n"
    "\t<name>Open Terminal Here</name>\n"
    "\t<unique-id>1234-1</unique-id>\n"
    "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
    "\t<patterns>*</patterns>\n"
    "\t<directories/>\n"
    "</action>\n"
    "</actions>\n";

// Sets up per-user registration in a scratch folder. The manifest and both stores lie below
// home(), so a snapshot of that folder also shows anything left of them.
class Registration : public testing::Test {
protected:
    Registration() {
        places_.scope = RegistrationPlaces::Scope::user;
        places_.dataHome = scratch_.path() / "home" / "data";
        places_.configHome = scratch_.path() / "home" / "config";
        // Kept outside home(), so Thunar's default list does not appear in the snapshots.
        places_.configDirs = {scratch_.path() / "xdg"};
        places_.userStore = places_.configHome / "trelvane" / "registry.reg";
        places_.systemStore = home() / "etc" / "trelvane" / "registry.reg";
        places_.manifest = places_.dataHome / "trelvane" / "shellext-registration";
    }

    // The constructor does not create this folder, so a snapshot of it is empty until a test or
    // registration writes something.
    fs::path home() const { return scratch_.path() / "home"; }
    // Builds a new store for each question, so the answer does not come from an object that a test
    // wrote through earlier. Gives nullopt when the value is absent.
    std::optional<std::string> exePath(RegistryStore::Root root = RegistryStore::Root::currentUser) const {
        return RegistryStore(places_.userStore, places_.systemStore)
            .queryString(root, installerKey, exePathValue, 2048);
    }
    std::string thunarList() const { return readText(places_.thunarActions()); }

    ScratchDir scratch_;
    RegistrationPlaces places_;
};

// What was there before registering, for the cases of the round trip.
struct LayoutCase {
    std::string name;
    // Files written before registering, relative to the home folder.
    std::map<std::string, std::string> existing;
    // Thunar's default list in $XDG_CONFIG_DIRS, when there is one.
    std::optional<std::string> thunarDefaults;
    // Whether the user's Thunar list (if any) is one registration can add its entry to.
    bool thunarEntry = true;
};

// Registration already derives from testing::Test, so the parameter comes from the interface
// class; TestWithParam would bring in a second Test base.
class RegistrationRoundTrip : public Registration, public testing::WithParamInterface<LayoutCase> {};

// Compares snapshots at three points: before registering, after one and two registrations, and
// after one and two unregistrations. Between them it checks the content of the files written.
TEST_P(RegistrationRoundTrip, TwiceLeavesOneSetAndUnregisteringRestoresEverything) {
    for (const auto& [name, text] : GetParam().existing)
        writeText(home() / name, text);
    if (GetParam().thunarDefaults)
        writeText(scratch_.path() / "xdg" / "Thunar" / "uca.xml", *GetParam().thunarDefaults);
    // Taken after the case's own files are in place, so unregistering must bring back these and
    // nothing more.
    const auto before = snapshot(home());

    ASSERT_TRUE(registerExtension(places_, program, launcher).ok);
    const auto once = snapshot(home());
    // The second run meets the files of the first. It must not treat them as the user's, or the
    // later unregistration would restore them instead of removing them.
    ASSERT_TRUE(registerExtension(places_, program, launcher).ok);
    EXPECT_EQ(snapshot(home()), once);

    EXPECT_EQ(exePath(), program);
    for (const fs::path& file : {places_.dolphinServiceMenu(), places_.nemoAction(), places_.cajaAction()}) {
        const std::string text = readText(file);
        // The launcher's path needs no escapes, so quoting adds just the two double quotes around
        // it.
        EXPECT_EQ(occurrences(text, "Exec=\"" + launcher + "\" %F\n"), 1u) << file << "\n" << text;
        EXPECT_EQ(occurrences(text, "Compress with Trelvane..."), 1u) << file;
    }
    struct stat info {};
    // Stops on failure, because the mode checked next comes from this call.
    ASSERT_EQ(::stat(places_.dolphinServiceMenu().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u); // Dolphin runs a user's service menu only when executable
    const std::string thunar = thunarList();
    // The expected count is 0 for the list without an actions element, which registration leaves
    // as it is, and 1 for the other layouts.
    const std::size_t entries = GetParam().thunarEntry ? 1 : 0;
    EXPECT_EQ(occurrences(thunar, "<unique-id>trelvane-file-compressor-compress</unique-id>"), entries)
        << thunar;
    EXPECT_EQ(occurrences(thunar, "<command>&apos;" + launcher + "&apos; %F</command>"), entries) << thunar;
    // Applies when the user had a list beforehand. Defaults copied from the system's list have a
    // test of their own below.
    if (GetParam().thunarEntry && GetParam().existing.count("config/Thunar/uca.xml")) {
        EXPECT_EQ(occurrences(thunar, "Open Terminal Here"), 1u);
    }

    ASSERT_TRUE(unregisterExtension(places_).ok);
    // Folders count as well: with nothing there before, those that registration made must go,
    // while a shared folder that already existed must stay.
    EXPECT_EQ(snapshot(home()), before);
    EXPECT_EQ(exePath(), std::nullopt);
    // A second unregistration finds nothing to do.
    EXPECT_TRUE(unregisterExtension(places_).ok);
    EXPECT_EQ(snapshot(home()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RegistrationRoundTrip,
    testing::Values(LayoutCase{"nothing_there", {}, std::nullopt},
                    LayoutCase{"shared_folders_with_other_files",
                               {{"data/kio/servicemenus/other.desktop", "[Desktop Entry]\n"},
                                {"data/nemo/actions/other.nemo_action", "[Nemo Action]\n"},
                                {"data/file-manager/actions/other.desktop", "[Desktop Entry]\n"},
                                {"data/trelvane/notes", "kept"},
                                {"config/Thunar/uca.xml", userThunarList}},
                               std::nullopt},
                    LayoutCase{
                        "empty_shared_folders",
                        {{"data/kio/servicemenus/.keep", ""}, {"config/Thunar/accels.scm", "; keys\n"}},
                        std::nullopt},
                    LayoutCase{"thunar_defaults_only", {}, userThunarList},
                    LayoutCase{"thunar_list_without_actions_element",
                               {{"config/Thunar/uca.xml", "not an action list\n"}},
                               std::nullopt,
                               false}),
    caseName<LayoutCase>);

// Without a list of the user's own, registration starts the new one from the default list in
// $XDG_CONFIG_DIRS, so the default action must stand next to the entry.
TEST_F(Registration, ThunarDefaultsAreCopiedWithTheEntry) {
    writeText(scratch_.path() / "xdg" / "Thunar" / "uca.xml", userThunarList);
    ASSERT_TRUE(registerExtension(places_, program, launcher).ok);
    const std::string thunar = thunarList();
    EXPECT_EQ(occurrences(thunar, "Open Terminal Here"), 1u);
    EXPECT_EQ(occurrences(thunar, "trelvane-file-compressor-compress"), 1u);
}

// Being unable to add the Thunar entry does not fail the registration: the report stays ok and the
// list keeps its text.
TEST_F(Registration, AListThatIsNoActionListIsLeftAlone) {
    writeText(places_.thunarActions(), "not an action list\n");
    const auto report = registerExtension(places_, program, launcher);
    EXPECT_TRUE(report.ok);
    EXPECT_EQ(thunarList(), "not an action list\n");
}

TEST_F(Registration, TheUsersOwnChangesToTheListSurviveUnregistration) {
    writeText(places_.thunarActions(), userThunarList);
    ASSERT_TRUE(registerExtension(places_, program, launcher).ok);
    // The user adds an action after registering; it stays, the entry goes.
    std::string list = thunarList();
    // The searched text ends in a bracket, so it does not match the opening actions tag; the new
    // action lands inside the list, ahead of the first one.
    list.insert(list.find("<action>"), "<action><name>Mine</name><unique-id>9-1</unique-id></action>\n");
    writeText(places_.thunarActions(), list);
    // The list no longer equals what registration wrote, so putting the earlier bytes back would
    // lose the user's new action. Just the entry may be cut out.
    ASSERT_TRUE(unregisterExtension(places_).ok);
    list = thunarList();
    EXPECT_EQ(occurrences(list, "Mine"), 1u);
    EXPECT_EQ(occurrences(list, "Open Terminal Here"), 1u);
    EXPECT_EQ(occurrences(list, "trelvane"), 0u);
}

// The value that registration overwrites has to be remembered, so that unregistering can put it
// back.
TEST_F(Registration, AnEarlierProgramPathComesBack) {
    RegistryStore store(places_.userStore, places_.systemStore);
    ASSERT_TRUE(store.setString(installerKey, exePathValue, "/usr/bin/TrelvaneFC"));
    ASSERT_TRUE(registerExtension(places_, program, launcher).ok);
    EXPECT_EQ(exePath(), program);
    ASSERT_TRUE(unregisterExtension(places_).ok);
    EXPECT_EQ(exePath(), "/usr/bin/TrelvaneFC");
}

// Registration finds the very value it would write. It did not bring that value in, so
// unregistering must keep it.
TEST_F(Registration, AProgramPathAlreadyRecordedIsNotTakenAway) {
    RegistryStore store(places_.userStore, places_.systemStore);
    ASSERT_TRUE(store.setString(installerKey, exePathValue, program));
    ASSERT_TRUE(registerExtension(places_, program, launcher).ok);
    ASSERT_TRUE(unregisterExtension(places_).ok);
    EXPECT_EQ(exePath(), program);
}

// Unregistering may take the path away only while it is still the one registration wrote; here
// something else has replaced it.
TEST_F(Registration, AProgramPathChangedSinceIsLeft) {
    ASSERT_TRUE(registerExtension(places_, program, launcher).ok);
    RegistryStore store(places_.userStore, places_.systemStore);
    ASSERT_TRUE(store.setString(installerKey, exePathValue, "/elsewhere/TrelvaneFC"));
    ASSERT_TRUE(unregisterExtension(places_).ok);
    EXPECT_EQ(exePath(), "/elsewhere/TrelvaneFC");
}

TEST_F(Registration, AManifestNamingOtherFilesRemovesNothingElse) {
    // A second value in the user's store, which gives the store a reason to outlive the removal of
    // the program path.
    ASSERT_TRUE(
        RegistryStore(places_.userStore, places_.systemStore).setString("Software\\Other", "Keep", "yes"));
    ASSERT_TRUE(registerExtension(places_, program, launcher).ok);
    const fs::path victim = home() / "precious.txt";
    writeText(victim, "keep me");
    writeText(scratch_.path() / "outside" / "file", "keep me too");
    // Appends lines in the manifest's own form, a kind and a path separated by a tab. They name a
    // user's file, a folder outside the home folder and the store itself.
    std::ofstream(places_.manifest, std::ios::app)
        << "file\t" << victim.string() << "\n"
        << "folder\t" << (scratch_.path() / "outside").string() << "\n"
        << "file\t" << places_.userStore.string() << "\n";
    // The added lines do not make unregistering fail. They are passed over, while the Dolphin menu
    // that registration wrote is still removed.
    ASSERT_TRUE(unregisterExtension(places_).ok);
    EXPECT_EQ(readText(victim), "keep me");
    EXPECT_TRUE(fs::exists(scratch_.path() / "outside" / "file"));
    EXPECT_TRUE(fs::exists(places_.userStore));
    EXPECT_FALSE(fs::exists(places_.dolphinServiceMenu()));
}

struct RefusedPathCase {
    std::string name;
    std::string program;
    std::string launcher;
};

class RegistrationRefusal : public Registration, public testing::WithParamInterface<RefusedPathCase> {};

TEST_P(RegistrationRefusal, WritesNothing) {
    EXPECT_FALSE(registerExtension(places_, GetParam().program, GetParam().launcher).ok);
    // The paths must be checked before the first write, since even one new folder would show up
    // here.
    EXPECT_TRUE(snapshot(home()).empty());
    EXPECT_EQ(exePath(), std::nullopt);
}

// The manifest is made of tab-separated lines, which a tab or newline in a path would break up,
// and a percent sign starts a field code in an Exec line. Each case spoils one of the two paths
// and keeps the other valid.
INSTANTIATE_TEST_SUITE_P(Paths, RegistrationRefusal,
                         testing::Values(RefusedPathCase{"relative_program", "TrelvaneFC", launcher},
                                         RefusedPathCase{"relative_launcher", program,
                                                         "trelvane-shell-launch"},
                                         RefusedPathCase{"newline", "/a\nb/TrelvaneFC", launcher},
                                         RefusedPathCase{"tab", program, "/a\tb/launch"},
                                         RefusedPathCase{"percent", program, "/a%F/launch"}),
                         caseName<RefusedPathCase>);

// The manifest and the system store are both below home() here, so the empty snapshot proves that
// they and their folders are gone too.
TEST_F(Registration, SystemWideOnAFreshSystemLeavesNothingBehind) {
    places_.scope = RegistrationPlaces::Scope::system;
    ASSERT_TRUE(registerExtension(places_, program, launcher).ok);
    EXPECT_EQ(exePath(RegistryStore::Root::localMachine), program);
    ASSERT_TRUE(unregisterExtension(places_).ok);
    EXPECT_TRUE(snapshot(home()).empty()) << testing::PrintToString(snapshot(home()));
}

TEST_F(Registration, AStoreThatGotOtherValuesSinceStays) {
    ASSERT_TRUE(registerExtension(places_, program, launcher).ok);
    RegistryStore store(places_.userStore, places_.systemStore);
    // Registration created this store, but it now holds a setting of the program's own.
    // Unregistering must take out the path and leave the file with the other value.
    ASSERT_TRUE(store.setString("Software\\Brisomar Presentations, LLC\\Trelvane File Compressor\\2.0",
                                "Batch Directory", "/home/u/out"));
    ASSERT_TRUE(unregisterExtension(places_).ok);
    EXPECT_EQ(exePath(), std::nullopt);
    EXPECT_EQ(store.queryString(RegistryStore::Root::currentUser,
                                "Software\\Brisomar Presentations, LLC\\Trelvane File Compressor\\2.0",
                                "Batch Directory", 256),
              "/home/u/out");
}

TEST_F(Registration, SystemWideWritesTheSystemStoreAndNoThunarEntry) {
    places_.scope = RegistrationPlaces::Scope::system;
    // Moved out of home(), so the snapshots do not cover it and the last line checks for it
    // separately.
    places_.manifest = scratch_.path() / "var" / "trelvane" / "shellext-registration";
    // Begins with a comment line and holds another key; the snapshot comparison at the end demands
    // that the text come back byte for byte.
    const std::string earlier = "; installed\n\n[HKEY_LOCAL_MACHINE\\Software\\Other]\n\"Keep\"=\"yes\"\n";
    writeText(places_.systemStore, earlier);
    const auto before = snapshot(home());

    ASSERT_TRUE(registerExtension(places_, program, launcher).ok);
    ASSERT_TRUE(registerExtension(places_, program, launcher).ok);
    EXPECT_EQ(exePath(RegistryStore::Root::localMachine), program);
    EXPECT_EQ(RegistryStore(places_.userStore, places_.systemStore)
                  .queryString(RegistryStore::Root::localMachine, "Software\\Other", "Keep", 64),
              "yes");
    // Registering twice must replace the value, not add a second line for it.
    EXPECT_EQ(occurrences(readText(places_.systemStore), "EXEPath"), 1u);
    EXPECT_TRUE(fs::exists(places_.nemoAction()));
    EXPECT_FALSE(fs::exists(places_.thunarActions()));

    ASSERT_TRUE(unregisterExtension(places_).ok);
    EXPECT_EQ(snapshot(home()), before);
    EXPECT_EQ(exePath(RegistryStore::Root::localMachine), std::nullopt);
    EXPECT_EQ(occurrences(readText(places_.systemStore), "Keep"), 1u);
    EXPECT_FALSE(fs::exists(places_.manifest));
}

// One of the files registration writes, found with the places.
struct PlacedFile {
    std::string name;
    // A function, because the table is built before the fixture's scratch places exist; each test
    // passes in its own.
    std::function<fs::path(const RegistrationPlaces&)> path;
};

// The names are used further on: they start the case names, name the linked files, and thunar
// selects a different file content.
const PlacedFile placedFiles[] = {
    {"dolphin", [](const RegistrationPlaces& p) { return p.dolphinServiceMenu(); }},
    {"nemo", [](const RegistrationPlaces& p) { return p.nemoAction(); }},
    {"caja", [](const RegistrationPlaces& p) { return p.cajaAction(); }},
    {"thunar", [](const RegistrationPlaces& p) { return p.thunarActions(); }},
};

struct KeptFileCase {
    std::string name;
    PlacedFile file;
    // The file as the user kept it: its bytes (none: no file) and permissions.
    std::optional<std::string> content;
    // Applied only when there is content, as a file that does not exist has no permissions to
    // keep.
    mode_t mode = 0644;
    // Whether it is a symbolic link at the place, to a file in the user's own folder.
    bool linked = false;
    // Whether the link is removed between registering and unregistering.
    bool linkRemovedSince = false;
};

class RegistrationKeepsFiles : public Registration, public testing::WithParamInterface<KeptFileCase> {};

// A file the user had at one of registration's places, or a link to one, is written through and
// comes back as it was: the link stays a link, the bytes and permissions come back exactly.
TEST_P(RegistrationKeepsFiles, RegisterWritesThroughAndUnregisterPutsItBack) {
    const KeptFileCase& c = GetParam();
    const fs::path place = c.file.path(places_);
    // The file that really holds the bytes: for a linked Nemo case it is dotfiles/nemo in the home
    // folder, otherwise the place itself.
    const fs::path kept = c.linked ? home() / "dotfiles" / c.file.name : place;
    fs::create_directories(place.parent_path());
    // Created even when the file is not, so a link to a file that does not exist yet still leads
    // into an existing folder, where registration can create it.
    fs::create_directories(kept.parent_path());
    if (c.content) {
        writeText(kept, *c.content);
        fs::permissions(kept, static_cast<fs::perms>(c.mode));
    }
    // A relative link, worked out before the link exists: from data/nemo/actions to dotfiles/nemo
    // it would be ../../../dotfiles/nemo. Comparing this text later shows that the link itself was
    // kept as it was.
    const fs::path linkText = fs::relative(kept, place.parent_path());
    if (c.linked)
        fs::create_symlink(linkText, place);
    const auto before = snapshot(home());

    const auto registered = registerExtension(places_, program, launcher);
    ASSERT_TRUE(registered.ok) << testing::PrintToString(registered.lines);
    EXPECT_EQ(fs::is_symlink(place), c.linked);
    if (c.linked) {
        EXPECT_EQ(fs::read_symlink(place), linkText);
    }
    // Read from the kept file and not through the place, which shows that the write followed the
    // link. Replacing the link with a regular file would leave these bytes unchanged.
    const std::string written = readText(kept);
    EXPECT_EQ(occurrences(written, launcher), 1u) << written;
    ASSERT_TRUE(registerExtension(places_, program, launcher).ok);
    EXPECT_EQ(readText(kept), written);

    // With the link gone, its place no longer leads to the kept file. Unregistering still has to
    // restore that file and make the link again.
    if (c.linkRemovedSince)
        fs::remove(place);
    const auto unregistered = unregisterExtension(places_);
    ASSERT_TRUE(unregistered.ok) << testing::PrintToString(unregistered.lines);
    EXPECT_EQ(snapshot(home()), before);
    if (c.linked) {
        ASSERT_TRUE(fs::is_symlink(place));
        EXPECT_EQ(fs::read_symlink(place), linkText);
    }
}

// Makes four cases for each of the four places, sixteen in all: a plain file, a link to a file, a
// link to no file yet, and a link removed in between.
std::vector<KeptFileCase> keptFileCases() {
    std::vector<KeptFileCase> cases;
    for (const PlacedFile& file : placedFiles) {
        // Thunar needs a real action list here. Registration leaves other text alone, and the test
        // would then not find the launcher in the file.
        const std::string mine = file.name == "thunar" ? userThunarList : "# my own " + file.name + " menu\n";
        // The modes 0600 and 0640 differ from the usual 0644, so a file recreated with default
        // permissions would fail the comparison.
        cases.push_back({file.name + "_user_file", file, mine, 0600});
        cases.push_back({file.name + "_link_to_user_file", file, mine, 0640, true});
        cases.push_back({file.name + "_link_to_no_file_yet", file, std::nullopt, 0644, true});
        cases.push_back({file.name + "_link_removed_since", file, mine, 0644, true, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, RegistrationKeepsFiles, testing::ValuesIn(keptFileCases()),
                         caseName<KeptFileCase>);

// A user file registration replaced and the user then changed stays as the user left it.
TEST_F(Registration, AReplacedFileChangedSinceIsLeft) {
    writeText(places_.nemoAction(), "[Nemo Action]\nName=mine\n");
    ASSERT_TRUE(registerExtension(places_, program, launcher).ok);
    writeText(places_.nemoAction(), "[Nemo Action]\nName=changed again\n");
    // The bytes are not those registration wrote, so the earlier content must not be put back over
    // them. The manifest goes all the same.
    const auto report = unregisterExtension(places_);
    ASSERT_TRUE(report.ok);
    EXPECT_EQ(readText(places_.nemoAction()), "[Nemo Action]\nName=changed again\n");
    EXPECT_FALSE(fs::exists(places_.manifest));
}

// A per-user store that cannot be read whole is not written: registration stops with the reason
// and the store keeps every byte.
TEST_F(Registration, AStoreThatCannotBeReadWholeIsLeftAndNamed) {
    // Seven bytes longer than maxFileBytes: six for the first line and one for the final newline.
    // It consists of comments, so its size is what stands in the way.
    const std::string text = "; big\n" + std::string(RegistryStore::maxFileBytes, ';') + "\n";
    writeText(places_.userStore, text);
    const auto report = registerExtension(places_, program, launcher);
    EXPECT_FALSE(report.ok);
    // Stops on failure, because the last line of the report is read next.
    ASSERT_FALSE(report.lines.empty());
    EXPECT_NE(report.lines.back().find("not written"), std::string::npos) << report.lines.back();
    EXPECT_EQ(readText(places_.userStore), text);
    // Unregistering must work after a registration that stopped part-way, and must leave no action
    // file behind.
    ASSERT_TRUE(unregisterExtension(places_).ok);
    EXPECT_FALSE(fs::exists(places_.nemoAction()));
}

struct OwnershipCase {
    std::string name;
    // Changes the program's file, the launcher's or their folder after they were made root's, 0755.
    std::function<void(const fs::path& program, const fs::path& launcher)> change;
    bool accepted;
};

class RegistrationForEveryone : public Registration, public testing::WithParamInterface<OwnershipCase> {};

// Registered for every user, the program and launcher must be files only root can change.
TEST_P(RegistrationForEveryone, RefusesProgramsOthersCanChange) {
    // Giving files to other users takes root's rights, so for any other user the cases are
    // skipped, not failed.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give files to root and to other users";
    places_.scope = RegistrationPlaces::Scope::system;
    places_.rootOwnedPrograms = true;
    const fs::path bin = scratch_.path() / "opt" / "bin";
    fs::create_directories(bin);
    const fs::path ownProgram = bin / "TrelvaneFC";
    const fs::path ownLauncher = bin / "trelvane-shell-launch";
    for (const fs::path& file : {ownProgram, ownLauncher}) {
        writeText(file, "#!/bin/sh\n");
        fs::permissions(file, static_cast<fs::perms>(0755));
    }
    // Sets the folders' permissions outright, whatever the umask or the scratch folder's own mode.
    // The case's change is then the one thing that can lead to a refusal.
    for (const fs::path& folder : {scratch_.path(), scratch_.path() / "opt", bin})
        fs::permissions(folder, static_cast<fs::perms>(0755));
    // Comes after the common setup, which would otherwise undo a changed folder mode.
    GetParam().change(ownProgram, ownLauncher);

    const auto report = registerExtension(places_, ownProgram.string(), ownLauncher.string());
    EXPECT_EQ(report.ok, GetParam().accepted) << testing::PrintToString(report.lines);
    if (GetParam().accepted) {
        EXPECT_EQ(exePath(RegistryStore::Root::localMachine), ownProgram.string());
        ASSERT_TRUE(unregisterExtension(places_).ok);
    } else {
        // A refusal gives its reason in a single line and stops there. The assertion also guards
        // the index below.
        ASSERT_EQ(report.lines.size(), 1u);
        EXPECT_NE(report.lines[0].find("refused"), std::string::npos) << report.lines[0];
        EXPECT_TRUE(snapshot(home()).empty()) << testing::PrintToString(snapshot(home()));
        EXPECT_EQ(exePath(RegistryStore::Root::localMachine), std::nullopt);
    }
}

// Returns void because ASSERT_EQ needs that; a failure leaves this helper but not the test calling
// it. It follows links and sets the group to root's.
void chownTo(const fs::path& path, uid_t user) {
    ASSERT_EQ(::chown(path.c_str(), user, 0), 0) << path;
}

INSTANTIATE_TEST_SUITE_P(
    Files, RegistrationForEveryone,
    testing::Values(OwnershipCase{"root_owned", [](const fs::path&, const fs::path&) {}, true},
                    OwnershipCase{"program_of_another_user",
                                  [](const fs::path& p, const fs::path&) { chownTo(p, 1234); }, false},
                    OwnershipCase{"launcher_of_another_user",
                                  [](const fs::path&, const fs::path& l) { chownTo(l, 1234); }, false},
                    OwnershipCase{"program_writable_by_all",
                                  [](const fs::path& p, const fs::path&) {
                                      // Still owned by root, so the permissions have to be looked
                                      // at as well as the owner.
                                      fs::permissions(p, static_cast<fs::perms>(0777));
                                  },
                                  false},
                    OwnershipCase{"launcher_writable_by_its_group",
                                  [](const fs::path&, const fs::path& l) {
                                      // Write permission for the group alone is enough for a
                                      // refusal.
                                      fs::permissions(l, static_cast<fs::perms>(0775));
                                  },
                                  false},
                    OwnershipCase{"folder_writable_by_all",
                                  [](const fs::path& p, const fs::path&) {
                                      // Whoever can write to the folder can swap the program for
                                      // another file, even though the program itself belongs to
                                      // root.
                                      fs::permissions(p.parent_path(), static_cast<fs::perms>(0777));
                                  },
                                  false},
                    OwnershipCase{"folder_of_another_user",
                                  [](const fs::path& p, const fs::path&) {
                                      // Two levels up from the program is the opt folder, so the
                                      // check must go beyond the folder that directly holds the
                                      // file.
                                      chownTo(p.parent_path().parent_path(), 1234);
                                  },
                                  false},
                    OwnershipCase{"launcher_linked_to_a_file_of_another_user",
                                  [](const fs::path&, const fs::path& l) {
                                      // The launcher is moved to opt/theirs, given away there, and
                                      // replaced by a link that root makes. The link alone looks
                                      // acceptable, so the file it leads to has to be checked.
                                      const fs::path elsewhere = l.parent_path().parent_path() / "theirs";
                                      fs::rename(l, elsewhere);
                                      chownTo(elsewhere, 1234);
                                      fs::create_symlink(elsewhere, l);
                                  },
                                  false}),
    caseName<OwnershipCase>);

struct QuotingCase {
    std::string name;
    std::string argument;
    std::string expected;
};

class ExecQuoting : public testing::TestWithParam<QuotingCase> {};

TEST_P(ExecQuoting, FollowsTheDesktopEntryRules) {
    EXPECT_EQ(desktopExecQuoted(GetParam().argument), GetParam().expected);
}

// Two layers apply. A quote, dollar, backtick or backslash first gets a backslash for the quoted
// argument, then each backslash is doubled for the key file: a quote ends up behind two
// backslashes, and one backslash becomes four. A percent sign is doubled.
INSTANTIATE_TEST_SUITE_P(Arguments, ExecQuoting,
                         testing::Values(QuotingCase{"plain", "/usr/bin/x", "\"/usr/bin/x\""},
                                         QuotingCase{"space", "/opt/my apps/x", "\"/opt/my apps/x\""},
                                         QuotingCase{"quote", "/a\"b", "\"/a\\\\\"b\""},
                                         QuotingCase{"dollar_and_backtick", "/a$b`c", "\"/a\\\\$b\\\\`c\""},
                                         QuotingCase{"backslash", "/a\\b", "\"/a\\\\\\\\b\""},
                                         QuotingCase{"percent", "/a%b", "\"/a%%b\""}),
                         caseName<QuotingCase>);

TEST(ThunarList, TheEntryGoesBeforeTheClosingTagAndComesOutWhole) {
    const std::string list = "<actions>\n<action><unique-id>1</unique-id></action>\n</actions>\n";
    const std::string with = withThunarAction(list, launcher);
    // Stops on an empty result, for which the size minus 11 below would wrap around to a huge
    // number.
    ASSERT_FALSE(with.empty());
    // The closing tag and its newline take 11 characters. What stands before them must be
    // unchanged, so the entry can only have gone in between.
    EXPECT_EQ(with.substr(0, list.size() - 11), list.substr(0, list.size() - 11));
    EXPECT_EQ(with.substr(with.size() - 11), "</actions>\n");
    // Adding the entry again changes nothing, and removing it gives back the exact list from the
    // start.
    EXPECT_EQ(withThunarAction(with, launcher), with);
    EXPECT_EQ(withoutThunarAction(with), list);
    // An empty result means that the entry could not be added: neither a self-closed element nor
    // an empty text has a closing tag to put it before.
    EXPECT_EQ(withThunarAction("<actions/>", launcher), "");
    EXPECT_EQ(withThunarAction("", launcher), "");
}

} // namespace
} // namespace trelvane::shellext
