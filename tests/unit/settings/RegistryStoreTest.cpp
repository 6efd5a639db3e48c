#include "settings/RegistryStore.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using Root = RegistryStore::Root;
using test::ScratchDir;

const std::string kKey = "Software\\Test\\Key";

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The text followed by comment-free filler lines up to exactly `size` bytes.
std::string padded(std::string text, std::size_t size) {
    while (text.size() < size)
        text += std::string(std::min<std::size_t>(size - text.size(), 100) - 1, ';') + "\n";
    return text;
}

class RegistryStoreTest : public ::testing::Test {
protected:
    ScratchDir dir;
    RegistryStore store{dir.path() / "config" / "trelvane" / "registry.reg", dir.path() / "system.reg"};
};

// The same, with the store's folder made beforehand so that tests can put files there.
class RegistryStoreFileTest : public RegistryStoreTest {
protected:
    RegistryStoreFileTest() { std::filesystem::create_directories(store.userFile().parent_path()); }
};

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
    EXPECT_TRUE(store.keyExists(Root::currentUser, "software\\TEST\\key"));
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
    ASSERT_TRUE(store.setInteger(kKey, "dword", 0xDEADBEEF));
    EXPECT_EQ(store.queryInteger(Root::currentUser, kKey, "dword"), 0xDEADBEEFu);
    ASSERT_TRUE(store.setBoolean(kKey, "flag", true));
    EXPECT_EQ(store.queryInteger(Root::currentUser, kKey, "flag"), 1u);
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
        if (c.fits && got) {
            EXPECT_EQ(*got, c.text);
        }
    }
}

TEST_F(RegistryStoreTest, StringLimitAt127BytesIs62Characters) {
    const std::string fits(62, 'a');
    const std::string tooLong(63, 'a');
    ASSERT_TRUE(store.setString(kKey, "fits", fits));
    ASSERT_TRUE(store.setString(kKey, "too long", tooLong));
    EXPECT_EQ(store.queryString(Root::currentUser, kKey, "fits", 127), fits);
    EXPECT_FALSE(store.queryString(Root::currentUser, kKey, "too long", 127));
    EXPECT_FALSE(store.setString(kKey, "line break", "a\nb"));
}

TEST_F(RegistryStoreTest, ValuesOverwriteAndDelete) {
    ASSERT_TRUE(store.setInteger(kKey, "Value", 5));
    ASSERT_TRUE(store.setString(kKey, "value", "text"));
    EXPECT_EQ(store.queryString(Root::currentUser, kKey, "VALUE", 127), "text");
    EXPECT_TRUE(store.deleteValue(kKey, "value"));
    EXPECT_FALSE(store.queryString(Root::currentUser, kKey, "value", 127));
    EXPECT_FALSE(store.deleteValue(kKey, "value"));
    EXPECT_TRUE(store.keyExists(Root::currentUser, kKey));
}

TEST_F(RegistryStoreTest, OnlyAnEmptyKeyIsDeleted) {
    const std::string below = std::string(kKey) + "\\Below";
    ASSERT_TRUE(store.setInteger(kKey, "Value", 5));
    ASSERT_TRUE(store.setInteger(below, "Other", 6));
    EXPECT_FALSE(store.deleteEmptyKey(kKey)); // still holds a value
    EXPECT_TRUE(store.deleteValue(kKey, "Value"));
    EXPECT_TRUE(store.deleteEmptyKey(kKey));
    EXPECT_FALSE(store.deleteEmptyKey(kKey)); // gone
    EXPECT_EQ(store.queryInteger(Root::currentUser, below, "Other"), 6u); // a key of its own
    EXPECT_TRUE(store.deleteValue(below, "Other"));
    EXPECT_TRUE(store.deleteEmptyKey(below));
    EXPECT_FALSE(store.keyExists(Root::currentUser, kKey));
}

TEST_F(RegistryStoreTest, FileIsReadableExportSyntax) {
    ASSERT_TRUE(store.setBoolean(kKey, "Enable JPEG", true));
    ASSERT_TRUE(store.setInteger(kKey, "JPEG quality", 6));
    ASSERT_TRUE(store.setString(kKey, "Modifier", "a\\b \"c\""));
    const std::string text = readText(store.userFile().string());
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Test\\Key]\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Enable JPEG\"=hex:01\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"JPEG quality\"=dword:00000006\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Modifier\"=\"a\\\\b \\\"c\\\"\"\n"), std::string::npos) << text;
}

TEST_F(RegistryStoreTest, SystemFileIsReadForLocalMachineOnly) {
    writeText(dir.file("system.reg"), "[HKEY_LOCAL_MACHINE\\Software\\Test\\Key]\n\"n\"=dword:00000007\n"
                                      "[HKEY_CURRENT_USER\\Software\\Other]\n\"m\"=dword:00000001\n");
    EXPECT_EQ(store.queryInteger(Root::localMachine, kKey, "n"), 7u);
    EXPECT_FALSE(store.queryInteger(Root::currentUser, kKey, "n"));
    EXPECT_FALSE(store.keyExists(Root::localMachine, "Software\\Other"));
}

TEST_F(RegistryStoreFileTest, ParserToleratesGarbage) {
    const std::string key = "[HKEY_CURRENT_USER\\Software\\Test\\Key]\n";
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::uint32_t> good;
    };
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
        writeText(store.userFile().string(), key + noise + "\n" + key + "\"good\"=dword:0000002a\n");
        EXPECT_EQ(store.queryInteger(Root::currentUser, kKey, "good"), 42u);
        ASSERT_TRUE(store.setInteger(kKey, "after", seed));
        EXPECT_EQ(store.queryInteger(Root::currentUser, kKey, "after"), seed);
        EXPECT_EQ(store.queryInteger(Root::currentUser, kKey, "good"), 42u);
    }
}

TEST_F(RegistryStoreFileTest, WritingKeepsOtherKeysAndDropsGarbage) {
    writeText(store.userFile().string(), "garbage\n[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"\n");
    EXPECT_FALSE(store.keyExists(Root::currentUser, kKey));
    ASSERT_TRUE(store.setInteger(kKey, "y", 2));
    EXPECT_EQ(store.queryString(Root::currentUser, "A", "x", 127), "1");
    EXPECT_EQ(store.queryInteger(Root::currentUser, kKey, "y"), 2u);
    EXPECT_EQ(readText(store.userFile().string()).find("garbage"), std::string::npos);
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
    ASSERT_TRUE(store.setInteger(kKey, "anchor", 77));
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int i = 0; i < perWriter; ++i)
                ok = store.setInteger(kKey, writerValueName(w, i), static_cast<std::uint32_t>(i)) && ok;
            _exit(ok ? 0 : 1);
        }
        writers[w] = pid;
    }
    bool anchorAlwaysRead = true;
    for (int i = 0; i < 200; ++i)
        anchorAlwaysRead = store.queryInteger(Root::currentUser, kKey, "anchor") == 77u && anchorAlwaysRead;
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_TRUE(anchorAlwaysRead);
    for (int w = 0; w < 2; ++w)
        for (int i = 0; i < perWriter; ++i)
            EXPECT_EQ(store.queryInteger(Root::currentUser, kKey, writerValueName(w, i)), static_cast<std::uint32_t>(i));
    for (const auto& entry : std::filesystem::directory_iterator(store.userFile().parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST(RegistryStoreDefaults, UserFileFollowsConfigHome) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("XDG_CONFIG_HOME", "/scratch/config", 1);
    EXPECT_EQ(RegistryStore::defaultUserFile(), std::filesystem::path("/scratch/config/trelvane/registry.reg"));
    setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(RegistryStore::defaultUserFile().filename(), "registry.reg");
    EXPECT_NE(RegistryStore::defaultUserFile().string().find("/.config/trelvane/"), std::string::npos);
    if (old)
        setenv("XDG_CONFIG_HOME", old->c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(RegistryStore::defaultSystemFile(), std::filesystem::path("/etc/trelvane/registry.reg"));
}

} // namespace
} // namespace trelvane
