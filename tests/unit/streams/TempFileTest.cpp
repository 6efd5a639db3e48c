#include "streams/TempFile.h"
#include "streams/Exception.h"
#include "streams/TempFileInputStream.h"
#include "streams/TempFileOutputStream.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace trelvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::patternBytes;
using test::readFile;
using test::ScratchDir;

// Sets or clears TMPDIR for the lifetime of the object and puts the old value back afterwards.
class TmpdirOverride {
public:
    explicit TmpdirOverride(const char* value) {
        if (const char* old = std::getenv("TMPDIR"))
            saved_ = old;
        if (value)
            setenv("TMPDIR", value, 1);
        else
            unsetenv("TMPDIR");
    }
    ~TmpdirOverride() {
        if (saved_)
            setenv("TMPDIR", saved_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    TmpdirOverride(const TmpdirOverride&) = delete;
    TmpdirOverride& operator=(const TmpdirOverride&) = delete;

private:
    std::optional<std::string> saved_;
};

// A scratch folder that TMPDIR points at during the test.
class TempFileTest : public testing::Test {
protected:
    ScratchDir scratch;
    TmpdirOverride tmpdir{scratch.path().c_str()};
};

struct NameCase {
    const char* name;
    std::optional<std::string> prefix;
};

// Test names show the case name rather than the bytes of the case.
void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.name;
}

class TempFileName : public TempFileTest, public testing::WithParamInterface<NameCase> {};

TEST_P(TempFileName, IsAnEmptyPrivateFileInTheTemporaryFolder) {
    std::optional<TempFile> file;
    if (GetParam().prefix)
        file.emplace(*GetParam().prefix);
    else
        file.emplace();
    const std::string expectedPrefix = GetParam().prefix.value_or("mwl");

    fs::path path = file->path();
    EXPECT_EQ(path.parent_path(), scratch.path());
    std::string name = path.filename().string();
    EXPECT_EQ(name.substr(0, expectedPrefix.size()), expectedPrefix);
    EXPECT_EQ(name.size(), expectedPrefix.size() + 6);
    ASSERT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(file->size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Prefixes, TempFileName,
                         testing::Values(NameCase{"Default", std::nullopt}, NameCase{"Mws", "mws"}),
                         [](const testing::TestParamInfo<NameCase>& tp) {
                             return std::string(tp.param.name);
                         });

TEST_F(TempFileTest, TwoFilesHaveDifferentNames) {
    TempFile a;
    TempFile b;
    EXPECT_NE(a.path(), b.path());
}

TEST_F(TempFileTest, TrailingSlashInTmpdirIsIgnored) {
    TmpdirOverride slash((scratch.path().string() + "/").c_str());
    TempFile file;
    EXPECT_EQ(fs::path(file.path()).parent_path(), scratch.path());
}

struct FallbackCase {
    const char* name;
    const char* tmpdir;
};

// Test names show the case name rather than the bytes of the case.
void PrintTo(const FallbackCase& c, std::ostream* out) {
    *out << c.name;
}

class TempFileFallback : public testing::TestWithParam<FallbackCase> {};

TEST_P(TempFileFallback, UsesTmpWhenTmpdirIsUnsetOrEmpty) {
    TmpdirOverride tmpdir(GetParam().tmpdir);
    std::string path;
    {
        TempFile file;
        path = file.path();
        EXPECT_EQ(fs::path(path).parent_path(), fs::path("/tmp"));
        EXPECT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
}

INSTANTIATE_TEST_SUITE_P(Values, TempFileFallback,
                         testing::Values(FallbackCase{"Unset", nullptr}, FallbackCase{"Empty", ""}),
                         [](const testing::TestParamInfo<FallbackCase>& tp) {
                             return std::string(tp.param.name);
                         });

TEST_F(TempFileTest, MissingTemporaryFolderThrowsFileCreate) {
    TmpdirOverride missing(scratch.file("missing").c_str());
    try {
        TempFile file;
        ADD_FAILURE() << "no exception";
    } catch (const FileCreateException& e) {
        EXPECT_EQ(describeException(e), "File creation failed [errno(2) - No such file or directory]");
    }
}

TEST_F(TempFileTest, RemovedWithItsOwner) {
    std::string path;
    {
        TempFile file;
        TempFileOutputStream out(file);
        out.write("data", 4);
        path = file.path();
        ASSERT_TRUE(fs::exists(path));
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST_F(TempFileTest, RemovedWhenAnExceptionPassesThrough) {
    std::string path;
    try {
        TempFile file;
        path = file.path();
        TempFileOutputStream out(file);
        out.write("data", 4);
        throw std::runtime_error("leaving the scope");
    } catch (const std::runtime_error&) {
    }
    ASSERT_FALSE(path.empty());
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST_F(TempFileTest, SizeCountsEverythingWrittenByAnOpenWriter) {
    TempFile file;
    TempFileOutputStream out(file);
    Bytes data = patternBytes(10000);
    out.write(data.data(), data.size());
    out.writeByte(7);
    EXPECT_EQ(file.size(), 10001u);

    // The writer carries on after the size was taken, appending.
    out.write(data.data(), 500);
    EXPECT_EQ(file.size(), 10501u);

    Bytes expected = data;
    expected.push_back(7);
    expected.insert(expected.end(), data.begin(), data.begin() + 500);
    EXPECT_EQ(readFile(file.path()), expected);
}

TEST_F(TempFileTest, SizeWithWritersOnTwoFilesAndAfterOneIsGone) {
    TempFile file;
    TempFile other;
    TempFileOutputStream first(file);
    first.write("abc", 3);
    {
        TempFileOutputStream second(other);
        second.write("defg", 4);
        EXPECT_EQ(other.size(), 4u);
    }
    EXPECT_EQ(other.size(), 4u);
    EXPECT_EQ(file.size(), 3u);
}

TEST_F(TempFileTest, SizeOfARemovedFileThrowsFileNotFound) {
    TempFile file;
    fs::remove(file.path());
    try {
        file.size();
        ADD_FAILURE() << "no exception";
    } catch (const FileNotFoundException& e) {
        ASSERT_NE(e.detail(), nullptr);
        EXPECT_EQ(e.detail()->code(), ENOENT);
    }
}

TEST_F(TempFileTest, WriterTruncatesAndReaderReadsBack) {
    TempFile file;
    Bytes data = patternBytes(20000, 5);
    {
        TempFileOutputStream out(file);
        out.write(data.data(), data.size());
    }
    {
        TempFileOutputStream out(file);
        out.write(data.data(), 300);
        out.flush();
        EXPECT_EQ(fs::file_size(file.path()), 300u);
    }
    TempFileInputStream in(file);
    Bytes buffer(1000);
    EXPECT_EQ(in.read(buffer.data(), 100), 100u);
    EXPECT_EQ(in.readByte(), data[100]);
    EXPECT_EQ(in.tell(), 101u);
    EXPECT_EQ(in.skip(99), 99u);
    EXPECT_EQ(in.read(buffer.data(), 1000), 100u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 100), Bytes(data.begin() + 200, data.begin() + 300));
    EXPECT_EQ(in.readByte(), -1);
    in.seek(-1, SeekOrigin::End);
    EXPECT_EQ(in.readByte(), data[299]);
}

TEST_F(TempFileTest, ReaderSeesWhatSizePushedOut) {
    TempFile file;
    TempFileOutputStream out(file);
    out.write("hello", 5);
    ASSERT_EQ(file.size(), 5u);
    TempFileInputStream in(file);
    Bytes buffer(10);
    ASSERT_EQ(in.read(buffer.data(), 10), 5u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 5), (Bytes{'h', 'e', 'l', 'l', 'o'}));
}

} // namespace
} // namespace trelvane
