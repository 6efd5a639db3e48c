/*
 * Tests files that are written under a temporary name and then either renamed over a target, kept
 * or removed, along with the helpers for hidden names, symbolic links and program lookup. The main
 * path goes from a name pattern to an open file, through writing, sealing with a mode and closing,
 * to the rename, after which the object holds no path. Calls report failure as errno values, which
 * the tests compare directly. Tests that touch the disk work in a scratch folder of their own, so
 * a folder listing can prove that no temporary name remains.
 */
#include "streams/AtomicFile.h"
#include "streams/ProgramPath.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcesses.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace trelvane {
namespace {

namespace fs = std::filesystem;
using test::caseName;
using test::EnvironmentOverride;
using test::folderListing;
using test::PrintTo;
using test::ScratchDir;

// A file that cannot be opened also gives an empty string, so a comparison with non-empty text
// covers existence as well.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces earlier content. The stream is a temporary, so the bytes are flushed and the file
// closed before the next statement runs.
void put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Keeps the permission, set-id and sticky bits and drops the file type. If stat fails, the test is
// marked failed and the zeroed struct gives 0.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(AtomicFile, ReplacesTheTargetWithTheWrittenBytesAndMode) {
    ScratchDir dir;
    const std::string target = dir.file("deck.ppt");
    put(target, "old content");
    // The temporary has to be in the target's folder because a rename works only within one file
    // system.
    AtomicFile file = AtomicFile::createUnique(hiddenNameBeside(target));
    ASSERT_TRUE(file.isOpen()) << file.error();
    const std::string temporary = file.path();
    EXPECT_EQ(fs::path(temporary).parent_path(), dir.path());
    EXPECT_EQ(fs::path(temporary).filename().string().rfind(".deck.ppt.", 0), 0u) << temporary;
    EXPECT_EQ(modeOf(temporary), 0600u); // whatever the umask, until it is sealed
    EXPECT_EQ(file.write("new content"), 0);
    EXPECT_EQ(file.seal(0640), 0);
    EXPECT_EQ(file.close(), 0);
    EXPECT_EQ(file.renameOver(target), 0);
    // The temporary name no longer exists after the rename, so the object must not hold on to it.
    EXPECT_EQ(file.path(), "");
    EXPECT_EQ(contents(target), "new content");
    EXPECT_EQ(modeOf(target), 0640u);
    EXPECT_EQ(folderListing(dir.path().string()), std::vector<std::string>{"deck.ppt"});
}

// However the file ends without being renamed or kept, nothing of it is left, and the target is
// untouched.
struct LeftOverCase {
    const char* name;
    // Runs after the bytes were written; the file goes out of scope afterwards.
    void (*finish)(AtomicFile& file, const std::string& target);
};

// Each entry is one way to end the file's life. The lambdas capture nothing, which lets them
// convert to the plain function pointer in the struct.
const LeftOverCase leftOverCases[] = {
    {"destroyedOpen", [](AtomicFile&, const std::string&) {}},
    {"destroyedClosed", [](AtomicFile& file, const std::string&) { EXPECT_EQ(file.close(), 0); }},
    {"descriptorHandedOver",
     [](AtomicFile& file, const std::string&) { EXPECT_EQ(::close(file.releaseDescriptor()), 0); }},
    {"discarded", [](AtomicFile& file, const std::string&) { file.discard(); }},
    {"renameRefused",
     [](AtomicFile& file, const std::string& target) {
         // A folder that holds a file cannot be replaced by a file.
         fs::create_directory(target + ".folder");
         put(target + ".folder/inside", "x");
         // The refusal comes back as an errno value, and the temporary is still there for the
         // destructor to remove.
         EXPECT_EQ(file.renameOver(target + ".folder"), EISDIR);
     }},
    {"movedFrom",
     [](AtomicFile& file, const std::string&) {
         // The new owner dies at the end of this lambda, so the removal happens here, before the
         // moved-from object is destroyed.
         AtomicFile other = std::move(file);
         EXPECT_FALSE(file.isOpen());
     }},
};

class AtomicFileLeftOver : public testing::TestWithParam<LeftOverCase> {};

TEST_P(AtomicFileLeftOver, NothingIsLeftAndTheTargetStays) {
    ScratchDir dir;
    const std::string target = dir.file("settings.reg");
    put(target, "kept");
    {
        AtomicFile file = AtomicFile::createUnique(hiddenNameBeside(target));
        ASSERT_TRUE(file.isOpen());
        EXPECT_EQ(file.write("lost"), 0);
        // Runs inside the block so that the destructor has finished before the folder is examined.
        GetParam().finish(file, target);
    }
    EXPECT_EQ(contents(target), "kept");
    // Looks for the hidden prefix instead of an exact listing, because the refused rename leaves
    // its own folder beside the target.
    for (const std::string& name : folderListing(dir.path().string()))
        EXPECT_EQ(name.find(".settings.reg."), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, AtomicFileLeftOver, testing::ValuesIn(leftOverCases), caseName<LeftOverCase>);

TEST(AtomicFile, KeptFileStaysUnderItsOwnName) {
    ScratchDir dir;
    std::string kept;
    {
        AtomicFile file = AtomicFile::createUnique(dir.file("mwsXXXXXX"));
        ASSERT_TRUE(file.isOpen());
        EXPECT_EQ(file.write("list"), 0);
        EXPECT_EQ(file.close(), 0);
        // Takes the name out of the object's care: the destructor at the end of this block must
        // leave the file in place.
        kept = file.keep();
    }
    EXPECT_EQ(fs::path(kept).parent_path(), dir.path());
    EXPECT_EQ(contents(kept), "list");
    // The file was never sealed, so it still has the private mode it was created with.
    EXPECT_EQ(modeOf(kept), 0600u);
}

TEST(AtomicFile, CreationFailuresGiveTheSystemsReason) {
    ScratchDir dir;
    EXPECT_EQ(AtomicFile::createUnique(dir.file("missing/.x.XXXXXX")).error(), ENOENT);
    // A name without the XXXXXX part leaves nothing to make unique and is refused.
    EXPECT_EQ(AtomicFile::createUnique(dir.file("no-pattern")).error(), EINVAL);
    EXPECT_EQ(AtomicFile::createAt(dir.file("missing/x.tmp")).error(), ENOENT);
    EXPECT_FALSE(AtomicFile::createAt(dir.file("missing/x.tmp")).isOpen());
}

TEST(AtomicFile, FixedNameIsEmptiedAndReplacesTheTarget) {
    ScratchDir dir;
    const std::string temporary = dir.file("store.reg.tmp.1");
    // Longer than the five bytes written below, so a file that was not emptied would show the old
    // tail after "short".
    put(temporary, "a longer leftover of an earlier run");
    AtomicFile file = AtomicFile::createAt(temporary);
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.write("short"), 0);
    EXPECT_EQ(file.seal(0600), 0);
    // Renamed without closing first, since the descriptor is needed for the comparison below.
    EXPECT_EQ(file.renameOver(dir.file("store.reg")), 0);
    // The descriptor still reads the file that is now the target.
    struct stat opened {};
    struct stat named {};
    ASSERT_EQ(::fstat(file.fd(), &opened), 0);
    ASSERT_EQ(::stat(dir.file("store.reg").c_str(), &named), 0);
    // A rename keeps the inode, so equal numbers show that the target is the written file itself
    // and not a copy.
    EXPECT_EQ(opened.st_ino, named.st_ino);
    EXPECT_EQ(contents(dir.file("store.reg")), "short");
    EXPECT_FALSE(fs::exists(temporary));
}

TEST(WriteAll, ReportsTheFailingWrite) {
    EXPECT_EQ(writeAll(-1, "x"), EBADF);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    // Empty input succeeds and puts nothing in the pipe, so the read below gets only "abc".
    EXPECT_EQ(writeAll(pipeEnds[1], ""), 0);
    EXPECT_EQ(writeAll(pipeEnds[1], "abc"), 0);
    // The fourth byte stays zero and ends the string for the comparison.
    char got[4] = {};
    EXPECT_EQ(::read(pipeEnds[0], got, 3), 3);
    EXPECT_STREQ(got, "abc");
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

struct HiddenNameCase {
    const char* name;
    std::string target;
    std::string pattern;
};

// The limit is made up of a leading dot, 247 bytes of name and the seven bytes of ".XXXXXX", 255
// in total. Names of 255 and 247 bytes therefore give the same pattern. A target without a folder
// gets "./" in front.
const HiddenNameCase hiddenNameCases[] = {
    {"inAFolder", "/data/deck.ppt", "/data/.deck.ppt.XXXXXX"},
    {"withoutAFolder", "deck.ppt", "./.deck.ppt.XXXXXX"},
    {"relativeFolder", "out/a b.zip", "out/.a b.zip.XXXXXX"},
    // The hidden name keeps within 255 bytes: the target's name is cut to 247.
    {"longestName", "/d/" + std::string(255, 'n'), "/d/." + std::string(247, 'n') + ".XXXXXX"},
    {"nameThatFits", "/d/" + std::string(247, 'n'), "/d/." + std::string(247, 'n') + ".XXXXXX"},
};

class HiddenName : public testing::TestWithParam<HiddenNameCase> {};

TEST_P(HiddenName, SitsBesideTheTarget) {
    EXPECT_EQ(hiddenNameBeside(GetParam().target), GetParam().pattern);
}

INSTANTIATE_TEST_SUITE_P(Cases, HiddenName, testing::ValuesIn(hiddenNameCases), caseName<HiddenNameCase>);

TEST(LinkTarget, FollowsChainsAndRefusesLoops) {
    ScratchDir dir;
    put(dir.file("real.reg"), "x");
    fs::create_directory(dir.path() / "sub");
    // A relative link is resolved from the folder that holds it, so this one leads from "sub" back
    // up to real.reg.
    fs::create_symlink("../real.reg", dir.path() / "sub" / "one");
    fs::create_symlink("sub/one", dir.path() / "two");
    fs::create_symlink(dir.path() / "two", dir.path() / "three");
    // The chain runs from three to two, then to sub/one and real.reg. Both sides are normalised
    // because following the relative link may leave "sub/.." in the path.
    EXPECT_EQ(fs::weakly_canonical(*linkTarget(dir.file("three"))),
              fs::weakly_canonical(dir.file("real.reg")));
    EXPECT_EQ(linkTarget(dir.file("real.reg")), fs::path(dir.file("real.reg")));
    // A missing file and a link to one give the place a file would be written.
    EXPECT_EQ(linkTarget(dir.file("absent")), fs::path(dir.file("absent")));
    fs::create_symlink("gone.reg", dir.path() / "dangling");
    EXPECT_EQ(linkTarget(dir.file("dangling")), dir.path() / "gone.reg");
    fs::create_symlink("loop-b", dir.path() / "loop-a");
    fs::create_symlink("loop-a", dir.path() / "loop-b");
    // Two links that point at each other have no end, which is reported as no value.
    EXPECT_EQ(linkTarget(dir.file("loop-a")), std::nullopt);
}

TEST(ProgramPath, FirstExecutableFileInAnAbsoluteFolder) {
    ScratchDir dir;
    for (const char* folder : {"plain", "exec", "later", "folder"})
        fs::create_directory(dir.path() / folder);
    // Created without execute bits, so the search has to pass over it even though the name
    // matches.
    put(dir.file("plain/tool"), "not executable");
    put(dir.file("exec/tool"), "#!/bin/sh\n");
    put(dir.file("later/tool"), "#!/bin/sh\n");
    fs::permissions(dir.file("exec/tool"), fs::perms::owner_all);
    fs::permissions(dir.file("later/tool"), fs::perms::owner_all);
    fs::create_directory(dir.path() / "folder" / "tool"); // a folder is no program
    EXPECT_TRUE(isExecutableFile(dir.file("exec/tool")));
    EXPECT_FALSE(isExecutableFile(dir.file("plain/tool")));
    EXPECT_FALSE(isExecutableFile(dir.file("folder/tool")));
    EXPECT_FALSE(isExecutableFile(""));

    const std::string root = dir.path().string();
    {
        // The leading colon makes an empty entry, followed by a relative one, a folder named tool
        // and a file that is not executable. The first valid match is in exec, ahead of the
        // equally valid one in later.
        EnvironmentOverride path("PATH", ":relative:" + root + "/folder:" + root + "/plain:" + root + "/exec:" + root +
                          "/later");
        EXPECT_EQ(findProgramOnPath("tool"), root + "/exec/tool");
        EXPECT_EQ(findProgramOnPath("missing"), "");
    }
    {
        // A relative entry would depend on the working folder: skipped even when it holds one.
        EnvironmentOverride path("PATH", "exec");
        // The working folder belongs to the whole process, so it is put back for the tests that
        // follow.
        const fs::path before = fs::current_path();
        fs::current_path(dir.path());
        EXPECT_EQ(findProgramOnPath("tool"), "");
        fs::current_path(before);
    }
}

} // namespace
} // namespace trelvane
