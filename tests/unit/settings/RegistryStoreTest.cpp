/*
 * Checks a settings store kept as a text file in registry export syntax: its lookups, its buffer
 * limits, and what a write does to the bytes already there. Most tests put a file in place or
 * write through the store, then look twice, once through queries and once at the file's exact
 * text. The fixtures build on one another: a scratch folder with a store, then the same with the
 * store's folder already made, then parameterized suites that take their starting file from a
 * table. Since one store object often serves several files in turn, many tests also depend on it
 * noticing that its file was replaced. The last tests cover symbolic links, concurrent processes
 * and the default paths.
 */
#include "settings/RegistryStore.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using Root = RegistryStore::Root;
using test::caseName;
using test::PrintTo;
using test::ScratchDir;

// Holds no root name, because the store takes the root as a separate argument; in the file the key
// appears with HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE in front. Several tests ask for it in other
// letter case.
const std::string kKey = "Software\\Test\\Key";

// A new file each time, as the store's own writers make one: a store that read the old file
// notices the new one by its inode even when size and time stamp happen to match.
void writeText(const std::string& path, const std::string& text) {
    // Opening with trunc alone would keep the inode of an existing file. If the path is a symbolic
    // link, the link itself is removed and not its target.
    std::filesystem::remove(path);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that is missing or cannot be opened gives an empty string, so comparing with a text that
// is not empty also proves that the file exists.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text followed by comment-free filler lines up to exactly `size` bytes.
std::string padded(std::string text, std::size_t size) {
    // A round adds at most 100 bytes, semicolons and a line break, so 250 missing bytes become
    // lines of 100, 100 and 50. A single missing byte becomes a bare line break. Text that already
    // has the size or more comes back unchanged.
    while (text.size() < size)
        text += std::string(std::min<std::size_t>(size - text.size(), 100) - 1, ';') + "\n";
    return text;
}

class RegistryStoreTest : public ::testing::Test {
protected:
    // Must stay ahead of the store, whose initializer takes its paths from it.
    ScratchDir dir;
    // The user file lies two folders deep and neither folder exists yet, so a first write through
    // this fixture also has to create them.
    RegistryStore store{dir.path() / "config" / "trelvane" / "registry.reg", dir.path() / "system.reg"};
};

// The same, with the store's folder made beforehand so that tests can put files there.
class RegistryStoreFileTest : public RegistryStoreTest {
protected:
    // Runs after the base class has built the store, so its path can be used here.
    RegistryStoreFileTest() { std::filesystem::create_directories(store.userFile().parent_path()); }
};

// With neither file present, lookups give false or no value, and deleting reports that there was
// nothing to delete.
TEST_F(RegistryStoreTest, MissingFilesGiveNothing) {
    EXPECT_FALSE(store.keyExists(Root::currentUser, kKey));
    EXPECT_FALSE(store.keyExists(Root::localMachine, kKey));
    EXPECT_FALSE(store.queryInteger(Root::currentUser, kKey, "a"));
    EXPECT_FALSE(store.queryString(Root::currentUser, kKey, "a", 127));
    EXPECT_FALSE(store.deleteValue(kKey, "a"));
}

TEST_F(RegistryStoreTest, CreateKeyMakesFolderAndKey) {
    ASSERT_TRUE(store.createKey(kKey));
    EXPECT_TRUE(store.keyExists(Root::currentUser, kKey));
    // Key names match without regard to letter case.
    EXPECT_TRUE(store.keyExists(Root::currentUser, "software\\TEST\\key"));
    // A parent counts as existing through the key below it, although only the full key was
    // created. A trailing backslash makes no difference, but a name must match up to a separator:
    // "Software\\Tes" is only the start of one.
    EXPECT_TRUE(store.keyExists(Root::currentUser, "Software\\Test"));
    EXPECT_TRUE(store.keyExists(Root::currentUser, "Software\\Test\\"));
    EXPECT_FALSE(store.keyExists(Root::currentUser, "Software\\Tes"));
    EXPECT_FALSE(store.keyExists(Root::currentUser, "Software\\Test\\Key\\Sub"));
    EXPECT_FALSE(store.keyExists(Root::currentUser, ""));
    EXPECT_FALSE(store.keyExists(Root::localMachine, kKey));
}

TEST_F(RegistryStoreTest, IntegerQueriesFollowTheFourByteBuffer) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> binary;
        std::optional<std::uint32_t> expected;
    };
    // Bytes are taken lowest first, so 34 12 reads as 0x1234, and missing high bytes count as
    // zero. An empty value gives 0 and not "no value"; five bytes do not fit into four and give
    // none.
    const Case cases[] = {
        {"one byte", {1}, 1u},
        {"zero byte", {0}, 0u},
        {"two bytes", {0x34, 0x12}, 0x1234u},
        {"four bytes", {1, 0, 0, 0}, 1u},
        {"five bytes", {1, 0, 0, 0, 0}, std::nullopt},
        {"empty", {}, 0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store.setBinary(kKey, c.name, c.binary));
        EXPECT_EQ(store.queryInteger(Root::currentUser, kKey, c.name), c.expected);
    }
    // The top bit is set here, so a detour through a signed number would show.
    ASSERT_TRUE(store.setInteger(kKey, "dword", 0xDEADBEEF));
    EXPECT_EQ(store.queryInteger(Root::currentUser, kKey, "dword"), 0xDEADBEEFu);
    ASSERT_TRUE(store.setBoolean(kKey, "flag", true));
    EXPECT_EQ(store.queryInteger(Root::currentUser, kKey, "flag"), 1u);
    // As UTF-16 the 18 characters and the NUL take 38 bytes, far more than the four of an integer
    // query.
    ASSERT_TRUE(store.setString(kKey, "long text", "Normal compression"));
    EXPECT_FALSE(store.queryInteger(Root::currentUser, kKey, "long text"));
}

TEST_F(RegistryStoreTest, StringQueriesNeedRoomForTheTerminator) {
    struct Case {
        const char* text;
        std::size_t buffer;
        bool fits;
    };
    // The stored bytes are 2 per UTF-16 unit; the buffer must also hold a 2-byte NUL.
    const Case cases[] = {
        {"", 2, true},
        {"", 1, false},
        {"abc", 8, true},
        {"abc", 7, false},
        {"\xC3\xA9t\xC3\xA9", 8, true},       // three units
        {"\xF0\x9F\x98\x80", 6, true},        // one surrogate pair
        {"\xF0\x9F\x98\x80", 5, false},
        {"back\\slash \"quoted\"", 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.buffer));
        ASSERT_TRUE(store.setString(kKey, "text", c.text));
        auto got = store.queryString(Root::currentUser, kKey, "text", c.buffer);
        EXPECT_EQ(got.has_value(), c.fits);
        // The check above lets the test go on after a failure, so the value is looked at only if
        // there is one.
        if (c.fits && got) {
            EXPECT_EQ(*got, c.text);
        }
    }
}

// 62 characters take 126 bytes with the terminator and fit into 127; 63 take 128 and do not. The
// limit belongs to the query alone, as both strings are stored without complaint.
TEST_F(RegistryStoreTest, StringLimitAt127BytesIs62Characters) {
    const std::string fits(62, 'a');
    const std::string tooLong(63, 'a');
    ASSERT_TRUE(store.setString(kKey, "fits", fits));
    ASSERT_TRUE(store.setString(kKey, "too long", tooLong));
    EXPECT_EQ(store.queryString(Root::currentUser, kKey, "fits", 127), fits);
    EXPECT_FALSE(store.queryString(Root::currentUser, kKey, "too long", 127));
    // A value occupies one line of the file, so text with a line break is refused.
    EXPECT_FALSE(store.setString(kKey, "line break", "a\nb"));
}

TEST_F(RegistryStoreTest, ValuesOverwriteAndDelete) {
    ASSERT_TRUE(store.setInteger(kKey, "Value", 5));
    // The name differs from the stored one only in case, so this replaces the integer and its type
    // instead of adding a second value.
    ASSERT_TRUE(store.setString(kKey, "value", "text"));
    EXPECT_EQ(store.queryString(Root::currentUser, kKey, "VALUE", 127), "text");
    EXPECT_TRUE(store.deleteValue(kKey, "value"));
    EXPECT_FALSE(store.queryString(Root::currentUser, kKey, "value", 127));
    EXPECT_FALSE(store.deleteValue(kKey, "value"));
    // Deleting the last value leaves the key behind; removing the key takes a call of its own.
    EXPECT_TRUE(store.keyExists(Root::currentUser, kKey));
}

TEST_F(RegistryStoreTest, OnlyAnEmptyKeyIsDeleted) {
    const std::string below = std::string(kKey) + "\\Below";
    ASSERT_TRUE(store.setInteger(kKey, "Value", 5));
    ASSERT_TRUE(store.setInteger(below, "Other", 6));
    EXPECT_FALSE(store.deleteEmptyKey(kKey)); // still holds a value
    EXPECT_TRUE(store.deleteValue(kKey, "Value"));
    // A key below does not count as content, so this key can go while Below still holds a value.
    EXPECT_TRUE(store.deleteEmptyKey(kKey));
    EXPECT_FALSE(store.deleteEmptyKey(kKey)); // gone
    EXPECT_EQ(store.queryInteger(Root::currentUser, below, "Other"), 6u); // a key of its own
    EXPECT_TRUE(store.deleteValue(below, "Other"));
    EXPECT_TRUE(store.deleteEmptyKey(below));
    // Asked only after Below is gone too, because a key counts as existing while one below it
    // does.
    EXPECT_FALSE(store.keyExists(Root::currentUser, kKey));
}

TEST_F(RegistryStoreTest, FileIsReadableExportSyntax) {
    ASSERT_TRUE(store.setBoolean(kKey, "Enable JPEG", true));
    ASSERT_TRUE(store.setInteger(kKey, "JPEG quality", 6));
    ASSERT_TRUE(store.setString(kKey, "Modifier", "a\\b \"c\""));
    // The searches that follow include the closing line break, so extra characters at the end of a
    // line would fail them. A boolean is written as one hex byte, an integer as eight hex digits,
    // and backslashes and quotes get a backslash in front.
    const std::string text = readText(store.userFile().string());
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Test\\Key]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Enable JPEG\"=hex:01\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"JPEG quality\"=dword:00000006\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Modifier\"=\"a\\\\b \\\"c\\\"\"\n"), std::string::npos) << text;
}

TEST_F(RegistryStoreTest, SystemFileIsReadForLocalMachineOnly) {
    // The second section stands under the other root on purpose: a current-user section in the
    // system file must not turn up as a local-machine key.
    writeText(dir.file("system.reg"), "[HKEY_LOCAL_MACHINE\\Software\\Test\\Key]\n\"n\"=dword:00000007\n"
                                      "[HKEY_CURRENT_USER\\Software\\Other]\n\"m\"=dword:00000001\n");
    EXPECT_EQ(store.queryInteger(Root::localMachine, kKey, "n"), 7u);
    EXPECT_FALSE(store.queryInteger(Root::currentUser, kKey, "n"));
    EXPECT_FALSE(store.keyExists(Root::localMachine, "Software\\Other"));
}

// An installer's store writes the system file instead, under HKEY_LOCAL_MACHINE, readable by all.
TEST_F(RegistryStoreTest, SystemFileIsWrittenWhenItIsTheWritableOne) {
    // None of the folders below the scratch folder exist, so the installer's write has to make
    // them.
    const std::filesystem::path systemFile = dir.path() / "etc" / "trelvane" / "registry.reg";
    // The third argument selects which of the two files is written, and with it the root name of
    // new key lines. The paths keep their usual order.
    RegistryStore installer(store.userFile(), systemFile, Root::localMachine);
    ASSERT_TRUE(installer.setString(kKey, "EXEPath", "/opt/TrelvaneFC")) << installer.lastError();
    // Comparing the whole file also fixes what a new one starts with: a comment line and a blank
    // line before the first key.
    EXPECT_EQ(readText(systemFile.string()),
              "; trelvane settings\n\n[HKEY_LOCAL_MACHINE\\Software\\Test\\Key]\n\"EXEPath\"=\"/opt/TrelvaneFC\"\n");
    EXPECT_FALSE(std::filesystem::exists(store.userFile()));
    const RegistryStore reader(store.userFile(), systemFile);
    EXPECT_EQ(reader.queryString(Root::localMachine, kKey, "EXEPath", 256), "/opt/TrelvaneFC");
    EXPECT_FALSE(reader.queryString(Root::currentUser, kKey, "EXEPath", 256));
    // Owner may write, everyone may read: programs run by other users need these values.
    EXPECT_EQ(std::filesystem::status(systemFile).permissions(), static_cast<std::filesystem::perms>(0644));

    // Removing the value and its key gives back the comment line alone.
    ASSERT_TRUE(installer.deleteValue(kKey, "exepath"));
    ASSERT_TRUE(installer.deleteEmptyKey(kKey));
    EXPECT_EQ(readText(systemFile.string()), "; trelvane settings\n");
    // The reader was made before the removal and has already read the value, so it must notice the
    // changed file.
    EXPECT_FALSE(reader.keyExists(Root::localMachine, kKey));
}

TEST_F(RegistryStoreFileTest, ParserToleratesGarbage) {
    const std::string key = "[HKEY_CURRENT_USER\\Software\\Test\\Key]\n";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::uint32_t> good;
    };
    // A bad line costs only itself: later values of the same key are still read. Nine hex digits
    // are refused rather than cut to eight. A key line that cannot be used, because its bracket is
    // missing, its root is another or it is too long, ends the key before it, so the value below
    // it belongs to no key. The over-long value line, in contrast, leaves the current key in
    // force. A file of exactly maxFileBytes is read; one byte more and nothing of it is.
    const Case cases[] = {
        {"plain", key + "\"good\"=dword:00000002\n", 2u},
        {"crlf and spaces", "  " + key.substr(0, key.size() - 1) + "  \r\n  \"good\"=dword:2\r\n", 2u},
        {"unknown lines", "Some header\n" + key + "junk\n@=\"default\"\n\"x\"=hex(7):00\n\"good\"=dword:3\n", 3u},
        {"bad hex", key + "\"bad\"=hex:0g,zz\n\"good\"=hex:04\n", 4u},
        {"bad dword", key + "\"good\"=dword:123456789\n", std::nullopt},
        {"unterminated quote", key + "\"good=dword:1\n", std::nullopt},
        {"value before any key", "\"good\"=dword:1\n" + key, std::nullopt},
        {"key without bracket", "[HKEY_CURRENT_USER\\Software\\Test\\Key\n\"good\"=dword:1\n", std::nullopt},
        {"other root", "[HKEY_CLASSES_ROOT\\Software\\Test\\Key]\n\"good\"=dword:1\n", std::nullopt},
        {"binary zeros", key + std::string("\"good\"=dword:5\n\0\0\0\xff\xfe", 21), 5u},
        {"over-long value line", key + "\"x\"=\"" + std::string(RegistryStore::maxLineBytes, 'x') +
                                     "\"\n\"good\"=dword:1\n", 1u},
        {"over-long key line", key + "[" + std::string(RegistryStore::maxLineBytes, 'x') + "]\n\"good\"=dword:1\n",
         std::nullopt},
        {"last line without newline", key + "\"good\"=dword:9", 9u},
        // Files are read up to a size limit; a larger one is not a settings file.
        {"file at the size limit", padded(key + "\"good\"=dword:6\n", RegistryStore::maxFileBytes), 6u},
        {"file one byte over the limit", padded(key + "\"good\"=dword:6\n", RegistryStore::maxFileBytes + 1),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same store object reads one file after another here, so a stale copy would show up
        // as the previous case's number.
        writeText(store.userFile().string(), c.text);
        EXPECT_EQ(store.queryInteger(Root::currentUser, kKey, "good"), c.good);
    }
}

// Random bytes, alone and after a valid key, never hide a later valid key and never stop writes.
TEST_F(RegistryStoreFileTest, RandomBytesAreSurvived) {
    const std::string key = "[HKEY_CURRENT_USER\\Software\\Test\\Key]\n";
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        auto bytes = test::patternBytes(4096 * seed, seed);
        std::string noise(bytes.begin(), bytes.end());
        // The line break after the noise puts the second key line at the start of a line, whatever
        // byte the noise ends with. 2a in hex is 42.
        writeText(store.userFile().string(), key + noise + "\n" + key + "\"good\"=dword:0000002a\n");
        EXPECT_EQ(store.queryInteger(Root::currentUser, kKey, "good"), 42u);
        // The write has to carry the noise along: the value that was there before is queried once
        // more after it.
        ASSERT_TRUE(store.setInteger(kKey, "after", seed));
        EXPECT_EQ(store.queryInteger(Root::currentUser, kKey, "after"), seed);
        EXPECT_EQ(store.queryInteger(Root::currentUser, kKey, "good"), 42u);
    }
}

// One starting file and the exact text expected after a single write. deleteRestores is false
// where deleting cannot undo the write: an old value was replaced, a key line was added, or a last
// line got the line break it lacked.
struct KeptLinesCase {
    std::string name;
    std::string before;
    // The file after writing "Written"=dword:7 to kKey.
    std::string after;
    // Whether deleting the value again gives back the file as it was before.
    bool deleteRestores = true;
};

// Without a line break, so that a case can add either "\n" or "\r\n".
const std::string keyLine = "[HKEY_CURRENT_USER\\Software\\Test\\Key]";
const std::string writtenLine = "\"Written\"=dword:00000007";

// The base is already a test class, so only the parameter interface is mixed in; TestWithParam
// would bring a second test base.
class RegistryStoreKeptLines : public RegistryStoreFileTest,
                               public testing::WithParamInterface<KeptLinesCase> {};

// A write changes the lines of the value it writes and nothing else.
TEST_P(RegistryStoreKeptLines, WriteChangesOnlyItsOwnLine) {
    const std::string file = store.userFile().string();
    writeText(file, GetParam().before);
    ASSERT_TRUE(store.setInteger(kKey, "Written", 7)) << store.lastError();
    EXPECT_EQ(readText(file), GetParam().after);
    // Looked up in lower case, as one case already has the name in capitals and keeps that
    // spelling.
    EXPECT_EQ(store.queryInteger(Root::currentUser, kKey, "written"), 7u);
    // Another object, reading the file afresh, finds the same.
    EXPECT_EQ(RegistryStore(store).queryInteger(Root::currentUser, kKey, "Written"), 7u);
    if (GetParam().deleteRestores) {
        ASSERT_TRUE(store.deleteValue(kKey, "Written"));
        EXPECT_EQ(readText(file), GetParam().before);
    }
}

// A new line goes below the last line of the key's section that is neither blank nor a comment, so
// trailing comments stay at the end. Where a key is written twice, the second section gets it. The
// line takes over the file's CRLF endings. Replacing in place changes only the data and keeps the
// tab, the capitals and the trailing spaces. A missing last line break is supplied first, and a
// new key gets a blank line above it.
INSTANTIATE_TEST_SUITE_P(
    Files, RegistryStoreKeptLines,
    testing::Values(
        KeptLinesCase{"comments_and_blank_lines",
                      "; my settings\n\n" + keyLine + "\n; about a\n\"a\"=dword:00000001\n\n; the end\n",
                      "; my settings\n\n" + keyLine + "\n; about a\n\"a\"=dword:00000001\n" + writtenLine +
                          "\n\n; the end\n"},
        KeptLinesCase{"unknown_types",
                      keyLine + "\n\"e\"=hex(2):25,00,00,00\n\"m\"=hex(7):61,00,00,00,00,00\n"
                                "\"q\"=qword:0000000000000001\n",
                      keyLine +
                          "\n\"e\"=hex(2):25,00,00,00\n\"m\"=hex(7):61,00,00,00,00,00\n"
                          "\"q\"=qword:0000000000000001\n" +
                          writtenLine + "\n"},
        KeptLinesCase{"odd_lines_and_other_roots",
                      "Windows Registry Editor Version 5.00\ngarbage\n[HKEY_CLASSES_ROOT\\X]\n\"x\"=\"1\"\n" +
                          keyLine + "\n@=\"default\"\n\"bad\"=dword:xyz\n  \"a\" = 1\n[unclosed\n",
                      "Windows Registry Editor Version 5.00\ngarbage\n[HKEY_CLASSES_ROOT\\X]\n\"x\"=\"1\"\n" +
                          keyLine + "\n@=\"default\"\n\"bad\"=dword:xyz\n  \"a\" = 1\n" + writtenLine +
                          "\n[unclosed\n"},
        KeptLinesCase{"crlf", keyLine + "\r\n\"a\"=dword:1\r\n\r\n[HKEY_CURRENT_USER\\B]\r\n",
                      keyLine + "\r\n\"a\"=dword:1\r\n" + writtenLine + "\r\n\r\n[HKEY_CURRENT_USER\\B]\r\n"},
        KeptLinesCase{"replaced_in_place", keyLine + "\r\n\t\"WRITTEN\"=dword:1  \r\n; after\r\n",
                      keyLine + "\r\n\t\"WRITTEN\"=dword:00000007  \r\n; after\r\n", false},
        KeptLinesCase{"key_added_after_a_last_line_without_break", "; only a comment",
                      "; only a comment\n\n" + keyLine + "\n" + writtenLine + "\n", false},
        KeptLinesCase{"value_added_after_a_last_line_without_break", keyLine + "\n\"a\"=hex:01",
                      keyLine + "\n\"a\"=hex:01\n" + writtenLine + "\n", false},
        KeptLinesCase{"over_long_line_and_binary_bytes",
                      keyLine + "\n\"long\"=\"" + std::string(RegistryStore::maxLineBytes, 'x') + "\"\n" +
                          std::string("\0\xff\xfe\n", 4),
                      keyLine + "\n\"long\"=\"" + std::string(RegistryStore::maxLineBytes, 'x') + "\"\n" +
                          std::string("\0\xff\xfe\n", 4) + writtenLine + "\n"},
        KeptLinesCase{"key_written_twice", keyLine + "\n\"a\"=dword:1\n\n" + keyLine + "\n\n; last\n",
                      keyLine + "\n\"a\"=dword:1\n\n" + keyLine + "\n" + writtenLine + "\n\n; last\n"}),
    caseName<KeptLinesCase>);

// A value set twice in the file is deleted with both lines, so the earlier one does not come back.
TEST_F(RegistryStoreFileTest, DeletingRemovesEveryLineOfTheValue) {
    // The two spellings of the name are one value, and the later line decides, hence 2. If only
    // that line were deleted, the earlier 1 would take effect again.
    writeText(store.userFile().string(),
              keyLine + "\n\"a\"=dword:1\n; between\n\"A\"=dword:2\n\"b\"=dword:3\n");
    EXPECT_EQ(store.queryInteger(Root::currentUser, kKey, "a"), 2u);
    ASSERT_TRUE(store.deleteValue(kKey, "a"));
    EXPECT_EQ(readText(store.userFile().string()), keyLine + "\n; between\n\"b\"=dword:3\n");
    EXPECT_FALSE(store.queryInteger(Root::currentUser, kKey, "a"));
}

// A key holding only values of a type the store does not read still holds values.
TEST_F(RegistryStoreFileTest, AKeyWithUnknownValuesIsNotEmpty) {
    const std::string text = "; c\n\n" + keyLine + "\n\"m\"=hex(7):00,00\n";
    writeText(store.userFile().string(), text);
    EXPECT_FALSE(store.deleteEmptyKey(kKey));
    // The refusal must leave the bytes as they were, not rewrite the file.
    EXPECT_EQ(readText(store.userFile().string()), text);
}

struct UnreadableCase {
    std::string name;
    // Puts something at the path that cannot be read whole.
    std::function<void(const std::filesystem::path&)> make;
};

class RegistryStoreUnreadable : public RegistryStoreFileTest,
                                public testing::WithParamInterface<UnreadableCase> {};

// A store that could not be read whole is never written: nothing is changed or made next to it.
TEST_P(RegistryStoreUnreadable, WritesAreRefusedAndNothingChanges) {
    const std::filesystem::path file = store.userFile();
    GetParam().make(file);
    // Maps the folder's file names to their contents, sorted, so the order of reading the folder
    // does not matter. Links are tested first because is_regular_file follows them: the link into
    // /proc would then be read, and that text may differ from one listing to the next.
    const auto listing = [&] {
        std::map<std::string, std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
            entries[entry.path().filename().string()] =
                entry.is_symlink()        ? "link:" + std::filesystem::read_symlink(entry.path()).string()
                : entry.is_regular_file() ? readText(entry.path().string())
                                          : "<other>";
        return entries;
    };
    const auto before = listing();
    EXPECT_FALSE(store.setInteger(kKey, "Written", 7));
    // The message has to name the file and say that nothing was written, since the caller sees
    // only false.
    EXPECT_NE(store.lastError().find(file.string()), std::string::npos) << store.lastError();
    EXPECT_NE(store.lastError().find("not written"), std::string::npos) << store.lastError();
    EXPECT_FALSE(store.createKey(kKey));
    EXPECT_FALSE(store.deleteValue(kKey, "good"));
    EXPECT_FALSE(store.deleteEmptyKey(kKey));
    // Besides a changed store file, this catches a temporary, lock or set-aside file left in the
    // folder.
    EXPECT_EQ(listing(), before);
    EXPECT_FALSE(store.queryInteger(Root::currentUser, kKey, "Written"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, RegistryStoreUnreadable,
    testing::Values(UnreadableCase{"larger_than_the_limit",
                                   [](const std::filesystem::path& file) {
                                       writeText(file.string(), padded(keyLine + "\n\"good\"=dword:6\n",
                                                                       RegistryStore::maxFileBytes + 1));
                                   }},
                    UnreadableCase{
                        "a_folder",
                        [](const std::filesystem::path& file) { std::filesystem::create_directory(file); }},
                    UnreadableCase{"a_link_loop",
                                   [](const std::filesystem::path& file) {
                                       // The link points to itself, so opening it fails although a
                                       // directory entry is there.
                                       std::filesystem::create_symlink(file, file);
                                   }},
                    // A file whose size says nothing of what it holds: read as cut (or grown) on the way.
                    UnreadableCase{"size_unlike_its_bytes",
                                   [](const std::filesystem::path& file) {
                                       // Files in /proc report a size of 0 and still deliver
                                       // bytes, so size and content disagree.
                                       std::filesystem::create_symlink("/proc/self/status", file);
                                   }}),
    caseName<UnreadableCase>);

// unparsable says whether the store must treat the text as something other than a settings file
// and set it aside, or keep it and add to it.
struct UnparsableCase {
    std::string name;
    std::string text;
    bool unparsable;
};

// UTF-16LE with a byte-order mark, as another registry editor exports.
std::string utf16(const std::string& text) {
    // Puts a zero byte after each character, which is right only for ASCII text, as the cases use.
    // Key lines are then no longer found as plain bytes.
    std::string out = "\xff\xfe";
    for (char c : text) {
        out += c;
        out += '\0';
    }
    return out;
}

// Every line of `part` is in `whole`, in the same order.
bool keepsLines(const std::string& whole, const std::string& part) {
    // The position only moves forward, so a line found earlier in the file than the one before it
    // does not count. Lines are searched as plain text, which leaves room for a line inserted
    // between them.
    std::size_t at = 0;
    std::size_t begin = 0;
    while (begin < part.size()) {
        // The last line may have no line break; find then gives npos and the end of the text is
        // taken instead.
        const std::size_t end = std::min(part.find('\n', begin), part.size());
        at = whole.find(part.substr(begin, end - begin), at);
        if (at == std::string::npos)
            return false;
        begin = end + 1;
    }
    return true;
}

class RegistryStoreUnparsable : public RegistryStoreFileTest,
                                public testing::WithParamInterface<UnparsableCase> {};

// A file with no key line is read as empty and kept as "<file>.bad" by the first write, which
// starts afresh; a file with a key line keeps every line, whatever else it holds.
TEST_P(RegistryStoreUnparsable, FirstWriteKeepsAnUnparsableFileAside) {
    const std::string file = store.userFile().string();
    const std::string bad = file + ".bad";
    const std::string& text = GetParam().text;
    const bool unparsable = GetParam().unparsable;
    writeText(file, text);
    // Asked before the first write, so the store has to read the file for this answer. The same
    // question after the write must give false, because the new file parses.
    EXPECT_EQ(store.userFileUnparsable(), unparsable);
    if (unparsable) {
        EXPECT_FALSE(store.queryInteger(Root::currentUser, kKey, "good"));
    }

    ASSERT_TRUE(store.setInteger(kKey, "Written", 7)) << store.lastError();
    EXPECT_EQ(store.queryInteger(Root::currentUser, kKey, "Written"), 7u);
    EXPECT_FALSE(store.userFileUnparsable());
    if (unparsable) {
        EXPECT_EQ(readText(bad), text);
        EXPECT_EQ(readText(file), "; trelvane settings\n\n" + keyLine + "\n" + writtenLine + "\n");
        // The write has already moved the file, so this call only reports where the copy went.
        // With a file that parses there is nothing to report.
        EXPECT_EQ(store.setAsideUnparsableFile(), std::filesystem::path(bad));
    } else {
        EXPECT_FALSE(std::filesystem::exists(bad));
        // The cases differ in where the new line lands, so only the survival and order of the old
        // lines are compared.
        EXPECT_TRUE(keepsLines(readText(file), text)) << readText(file);
        EXPECT_EQ(store.setAsideUnparsableFile(), std::nullopt);
    }
    // Reported once.
    EXPECT_EQ(store.setAsideUnparsableFile(), std::nullopt);
}

// Having no keys is not enough to be set aside: an empty file, comments or the export header alone
// are kept. A line that begins like a key line is enough to keep a file, even without its bracket
// or under another root. Values without any key line are not. The UTF-16 export holds a proper
// key, but not in bytes the store recognizes. The binary string states its length because of the
// zeros in it.
INSTANTIATE_TEST_SUITE_P(
    Files, RegistryStoreUnparsable,
    testing::Values(
        UnparsableCase{"ini_file", "[General]\nlanguage=de\nlevel=3\n", true},
        UnparsableCase{"json", "{\"level\": 3}\n", true},
        UnparsableCase{"utf16_export",
                       utf16("Windows Registry Editor Version 5.00\r\n\r\n" + keyLine + "\r\n\"good\"=dword:00000001\r\n"),
                       true},
        UnparsableCase{"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\x01\0", 20), true},
        UnparsableCase{"values_without_a_key", "\"good\"=dword:00000001\n", true},
        UnparsableCase{"empty", "", false},
        UnparsableCase{"comments_only", "; nothing yet\n\n", false},
        UnparsableCase{"export_header_only", "Windows Registry Editor Version 5.00\r\n\r\n", false},
        UnparsableCase{"a_few_unknown_lines", "junk\n" + keyLine + "\n\"good\"=dword:1\nmore junk\n", false},
        UnparsableCase{"key_line_without_bracket", "[HKEY_CURRENT_USER\\Software\\Test\\Key\n\"good\"=dword:1\n",
                       false},
        UnparsableCase{"other_root_only", "[HKEY_LOCAL_MACHINE\\Software\\Test]\n\"x\"=dword:1\n", false}),
    caseName<UnparsableCase>);

// Set aside on request: the file goes (a start then runs on defaults and is told once), and a
// file that parses is left alone with nothing made beside it.
TEST_F(RegistryStoreFileTest, SetAsideOnRequestReportsTheCopyOnce) {
    const std::string file = store.userFile().string();
    writeText(file, "<settings><level>3</level></settings>\n");
    // Here the move happens without any write, so no new file takes the old one's place.
    EXPECT_EQ(store.setAsideUnparsableFile(), std::filesystem::path(file + ".bad"));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(readText(file + ".bad"), "<settings><level>3</level></settings>\n");
    EXPECT_EQ(store.setAsideUnparsableFile(), std::nullopt);
    // Another store of the same file finds nothing to set aside.
    RegistryStore later(store.userFile(), store.systemFile());
    EXPECT_EQ(later.setAsideUnparsableFile(), std::nullopt);

    writeText(file, keyLine + "\n\"good\"=dword:1\n");
    std::filesystem::remove(file + ".bad");
    // Clears what earlier calls may have left, so that the listing below shows only what the next
    // call makes. Removing a file that is not there does no harm.
    std::filesystem::remove(file + ".lock");
    EXPECT_EQ(later.setAsideUnparsableFile(), std::nullopt);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(store.userFile().parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"registry.reg"});
}

// Through a link, the file the link leads to is kept beside itself and the link stays.
TEST_F(RegistryStoreFileTest, AnUnparsableLinkedStoreIsKeptBesideItsTarget) {
    // Lies outside the store's own folder, so a copy made beside the link instead of the target
    // would be missed by the check below.
    const std::filesystem::path target = dir.path() / "dotfiles" / "registry.reg";
    std::filesystem::create_directories(target.parent_path());
    writeText(target.string(), "garbage\n");
    // A relative link is resolved from the folder that holds it: two steps up from config/trelvane
    // is the scratch folder.
    std::filesystem::create_symlink("../../dotfiles/registry.reg", store.userFile());
    ASSERT_TRUE(store.setInteger(kKey, "Written", 7)) << store.lastError();
    EXPECT_TRUE(std::filesystem::is_symlink(store.userFile()));
    EXPECT_EQ(readText(target.string() + ".bad"), "garbage\n");
    EXPECT_EQ(readText(target.string()), "; trelvane settings\n\n" + keyLine + "\n" + writtenLine + "\n");
    // The reported path is that of the real file, where the copy can be found, and not one beside
    // the link.
    EXPECT_EQ(store.setAsideUnparsableFile(), std::filesystem::path(target.string() + ".bad"));
}

// Key names in base 36, short enough for 150,000 keys to fit the size limit.
std::string shortName(std::size_t index) {
    // Four base-36 digits, lowest first, follow the letter: 37 is 1 * 36 + 1 and gives "k1100".
    // They stay distinct up to 36^4 = 1,679,616, well above the 150,000 used here.
    std::string name = "k";
    for (int digit = 0; digit < 4; ++digit, index /= 36)
        name += "0123456789abcdefghijklmnopqrstuvwxyz"[index % 36];
    return name;
}

// Only the first keysWithValues keys get values; the others are bare key lines.
struct LargeStoreCase {
    std::string name;
    std::size_t keys;
    std::size_t valuesPerKey;
    std::size_t keysWithValues;
};

class RegistryStoreLarge : public RegistryStoreFileTest,
                           public testing::WithParamInterface<LargeStoreCase> {};

// A store near the size limit is read once and looked up by index: every key and value queried, and
// one written, in a fraction of a second. Reading the file for each query, or searching the keys
// or values one by one, takes far longer than the suite's time limit for these.
TEST_P(RegistryStoreLarge, EveryKeyAndValueIsFoundAndOneWriteKeepsTheRest) {
    const LargeStoreCase& c = GetParam();
    std::string text;
    for (std::size_t k = 0; k < c.keys; ++k) {
        text += "[HKEY_CURRENT_USER\\" + shortName(k) + "]\n";
        if (k < c.keysWithValues)
            for (std::size_t v = 0; v < c.valuesPerKey; ++v)
                text += "\"" + shortName(v) + "\"=dword:" + std::to_string(v % 10) + "\n";
    }
    // Leaves room for the line written later, 25 bytes with its break, so that the file is still
    // within the limit when it is read again.
    ASSERT_LE(text.size() + 64, RegistryStore::maxFileBytes);
    writeText(store.userFile().string(), text);

    // Counts misses instead of checking inside the loops, so a broken lookup gives one failed
    // check and not hundreds of thousands. A value that is not found compares unequal to the
    // number and counts as a miss.
    const auto checkAll = [&] {
        std::size_t missing = 0;
        for (std::size_t k = 0; k < c.keys; ++k) {
            missing += store.keyExists(Root::currentUser, shortName(k)) ? 0 : 1;
            if (k < c.keysWithValues)
                for (std::size_t v = 0; v < c.valuesPerKey; ++v)
                    missing +=
                        store.queryInteger(Root::currentUser, shortName(k), shortName(v)) == v % 10 ? 0 : 1;
        }
        return missing;
    };
    EXPECT_EQ(checkAll(), 0u);
    // The start of all these names but no key itself, so a lookup by prefix would be caught.
    EXPECT_FALSE(store.keyExists(Root::currentUser, "k"));
    EXPECT_FALSE(store.queryInteger(Root::currentUser, shortName(0), "absent"));

    ASSERT_TRUE(store.setInteger(shortName(0), "Written", 7)) << store.lastError();
    const std::string after = readText(store.userFile().string());
    const std::string firstKey = "[HKEY_CURRENT_USER\\" + shortName(0) + "]\n";
    // The new line belongs behind the first key's last value, which is where the next bracket
    // stands, or at the end of the text if there is only one key. With many keys the first has one
    // value, so the place is 26 + 16 = 42. The search starts at 1 to pass over the first key's own
    // bracket.
    const std::size_t inserted =
        firstKey.size() + (c.keysWithValues ? std::min(text.find('[', 1), text.size()) - firstKey.size() : 0);
    EXPECT_EQ(after, text.substr(0, inserted) + writtenLine + "\n" + text.substr(inserted));
    // Repeated after the write, because inserting a line shifts what follows it and the lookups
    // must still match.
    EXPECT_EQ(checkAll(), 0u);
    EXPECT_EQ(store.queryInteger(Root::currentUser, shortName(0), "Written"), 7u);
}

// One size has many keys, the other many values in a single key, so that both kinds of lookup are
// put under load.
INSTANTIATE_TEST_SUITE_P(Sizes, RegistryStoreLarge,
                         testing::Values(LargeStoreCase{"many_keys", 150000, 1, 15000},
                                         LargeStoreCase{"many_values_in_one_key", 1, 150000, 1}),
                         caseName<LargeStoreCase>);

// A store object notices a file another writer replaced, even one of the same size.
TEST_F(RegistryStoreTest, AnotherWritersChangeIsSeen) {
    RegistryStore other(store);
    ASSERT_TRUE(store.setInteger(kKey, "n", 1));
    // Makes the other object read the file once, so that it has something outdated to hold on to
    // in the loop.
    EXPECT_EQ(other.queryInteger(Root::currentUser, kKey, "n"), 1u);
    // The values 2 to 11 all fill eight hex digits, so the file keeps its length, and writes this
    // close together may share a time stamp.
    for (std::uint32_t value = 2; value < 12; ++value) {
        ASSERT_TRUE(store.setInteger(kKey, "n", value));
        EXPECT_EQ(other.queryInteger(Root::currentUser, kKey, "n"), value);
    }
}

// A store kept behind a symbolic link stays one: the write goes to the link's target.
TEST_F(RegistryStoreFileTest, ALinkedStoreIsWrittenThrough) {
    const std::filesystem::path target = dir.path() / "dotfiles" / "registry.reg";
    std::filesystem::create_directories(target.parent_path());
    writeText(target.string(), keyLine + "\n\"a\"=dword:1\n");
    std::filesystem::create_symlink("../../dotfiles/registry.reg", store.userFile());
    ASSERT_TRUE(store.setInteger(kKey, "Written", 7)) << store.lastError();
    // Replacing the link by a regular file would give the same query results, so it is checked on
    // its own.
    EXPECT_TRUE(std::filesystem::is_symlink(store.userFile()));
    EXPECT_EQ(readText(target.string()), keyLine + "\n\"a\"=dword:1\n" + writtenLine + "\n");
}

// Two processes write distinct values at the same time while this one reads: no update is lost
// and the file always parses with the value written before they started.
// "w<writer>-<index>", built by appending: GCC 12's -O3 reports a false -Wrestrict for
// "w" + std::to_string(...).
std::string writerValueName(int writer, int index) {
    std::string name = "w";
    name += std::to_string(writer);
    name += '-';
    name += std::to_string(index);
    return name;
}

TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothing) {
    constexpr int perWriter = 40;
    // Written before the fork, so the file exists from the start and the reading loop has a value
    // that must be there at any moment.
    ASSERT_TRUE(store.setInteger(kKey, "anchor", 77));
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        // Each child works on its own copy of the store object, so the file is the only thing the
        // processes share.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            // The call comes before "&& ok", so the remaining values are written even after one
            // has failed.
            for (int i = 0; i < perWriter; ++i)
                ok = store.setInteger(kKey, writerValueName(w, i), static_cast<std::uint32_t>(i)) && ok;
            // Leaves without running destructors or the rest of the test, which belong to the
            // parent; the exit code is the child's only report.
            _exit(ok ? 0 : 1);
        }
        writers[w] = pid;
    }
    // Collected in a flag and checked after the children have been waited for, so that a bad read
    // does not end the test while they are still writing. The query stands first in the expression
    // and is made in each round.
    bool anchorAlwaysRead = true;
    for (int i = 0; i < 200; ++i)
        anchorAlwaysRead = store.queryInteger(Root::currentUser, kKey, "anchor") == 77u && anchorAlwaysRead;
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // The exit code means something only if the child ended by itself, so that is tested
        // first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(anchorAlwaysRead);
    // 2 * 40 = 80 values have to be there. A writer that had started from an outdated copy of the
    // file would have dropped some of the other's.
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < perWriter; ++i)
            EXPECT_EQ(store.queryInteger(Root::currentUser, kKey, writerValueName(w, i)), static_cast<std::uint32_t>(i));
    // Names with ".tmp." would be temporary files left over from a write.
    for (const auto& entry : std::filesystem::directory_iterator(store.userFile().parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST(RegistryStoreDefaults, UserFileFollowsConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Kept as a copy, because changing the variable may invalidate the pointer from getenv.
    std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("XDG_CONFIG_HOME", "/scratch/config", 1);
    EXPECT_EQ(RegistryStore::defaultUserFile(), std::filesystem::path("/scratch/config/trelvane/registry.reg"));
    // A relative path is not used: the store falls back to .config in the home folder. Only parts
    // of that path are compared, as the home folder differs between machines.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(RegistryStore::defaultUserFile().filename(), "registry.reg");
    EXPECT_NE(RegistryStore::defaultUserFile().string().find("/.config/trelvane/"), std::string::npos);
    // Both outcomes need handling, since the variable is set at this point whether or not it was
    // before.
    if (old)
        setenv("XDG_CONFIG_HOME", old->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(RegistryStore::defaultSystemFile(), std::filesystem::path("/etc/trelvane/registry.reg"));
}

} // namespace
} // namespace trelvane
