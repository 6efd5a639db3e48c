#include "streams/TempFile.h"
#include "streams/Exception.h"
#include "streams/TempFileInputStream.h"
#include "streams/TempFileOutputStream.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace trelvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using test::caseName;
using test::patternBytes;
using test::PrintTo;
using test::readFile;
using test::ScratchDir;
using test::writeFile;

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

// Whether two paths open one file.
bool sameInode(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

struct FolderCase {
    const char* name;
    std::optional<std::string> tmpdir; // "@" stands for the scratch folder; nullopt: TMPDIR unset
    std::string folder;                // the folder expected, "@" as above
};

class TempFileFolder : public TempFileTest, public testing::WithParamInterface<FolderCase> {
protected:
    std::string expand(const std::string& text) const {
        std::string result = text;
        if (result.compare(0, 1, "@") == 0)
            result.replace(0, 1, scratch.path().string());
        return result;
    }
};

// The file is made in the folder (on its file system) and has no name there: nothing of it can
// be left behind, whatever ends the process.
TEST_P(TempFileFolder, IsAnEmptyPrivateFileWithoutANameInTheFolder) {
    std::optional<TmpdirOverride> setting;
    if (GetParam().tmpdir)
        setting.emplace(expand(*GetParam().tmpdir).c_str());
    else
        setting.emplace(nullptr);
    const std::string folder = expand(GetParam().folder);
    std::string path;
    std::uint64_t inode = 0;
    {
        TempFile file;
        path = file.path();
        EXPECT_EQ(file.folder(), folder);
        EXPECT_FALSE(file.named());
        EXPECT_EQ(path.rfind("/proc/self/fd/", 0), 0u) << path;
        struct stat status {};
        struct stat folderStatus {};
        ASSERT_EQ(::stat(path.c_str(), &status), 0);
        ASSERT_EQ(::stat(folder.c_str(), &folderStatus), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_nlink, 0u) << "the file has a name";
        EXPECT_EQ(status.st_dev, folderStatus.st_dev) << "made on another file system than the folder's";
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        EXPECT_EQ(status.st_size, 0);
        EXPECT_EQ(file.size(), 0u);
        inode = status.st_ino;
        TempFileOutputStream out(file);
        out.write("data", 4);
        EXPECT_TRUE(fs::is_empty(scratch.path()));
    }
    // The descriptor is closed with its owner: the path no longer opens the file.
    struct stat after {};
    EXPECT_TRUE(::stat(path.c_str(), &after) != 0 || after.st_ino != inode);
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Tmpdir, TempFileFolder,
    testing::Values(FolderCase{"Set", "@", "@"}, FolderCase{"TrailingSlash", "@/", "@"},
                    FolderCase{"Unset", std::nullopt, "/tmp"}, FolderCase{"Empty", "", "/tmp"}),
    caseName<FolderCase>);

TEST_F(TempFileTest, TwoFilesAreDifferentFiles) {
    TempFile a;
    TempFile b;
    EXPECT_NE(a.path(), b.path());
    EXPECT_FALSE(sameInode(a.path(), b.path()));
}

struct UnusableCase {
    const char* name;
    const char* below; // TMPDIR below the scratch folder, which holds a regular file "plain"
    const char* reason;
};

class TempFileUnusableFolder : public TempFileTest, public testing::WithParamInterface<UnusableCase> {};

// Folders that fail even for root: the failure names the folder and the system's reason.
TEST_P(TempFileUnusableFolder, ThrowsTemporaryFolderNamingTheFolder) {
    writeFile(scratch.file("plain"), Bytes{1});
    const std::string folder = scratch.file(GetParam().below);
    TmpdirOverride unusable(folder.c_str());
    try {
        TempFile file;
        ADD_FAILURE() << "no exception";
    } catch (const TemporaryFolderException& e) {
        EXPECT_EQ(describeException(e),
                  "The temporary folder cannot be used [" + folder + ": " + GetParam().reason + "]");
    }
    EXPECT_EQ(fs::directory_iterator(scratch.path())->path().filename(), "plain");
}

INSTANTIATE_TEST_SUITE_P(Folders, TempFileUnusableFolder,
                         testing::Values(UnusableCase{"Missing", "missing", "No such file or directory"},
                                         UnusableCase{"RegularFile", "plain", "Not a directory"},
                                         UnusableCase{"BelowARegularFile", "plain/sub", "Not a directory"}),
                         caseName<UnusableCase>);

TEST_F(TempFileTest, NothingIsLeftWhenAnExceptionPassesThrough) {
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
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// A file written past what the file system takes (here the process's file size limit, as a full
// disk would) is the temporary folder's failure, whether it shows in a write or in a flush.
TEST_F(TempFileTest, WriteThatTheFileSystemRefusesThrowsTemporaryFolder) {
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string described;
    {
        TempFile file;
        TempFileOutputStream out(file);
        const Bytes data = patternBytes(300000);
        try {
            out.write(data.data(), data.size());
            out.flush();
        } catch (const TemporaryFolderException& e) {
            described = describeException(e);
        }
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_EQ(described, "The temporary folder cannot be used [" + scratch.path().string() + ": File too large]");
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// Where such files would take more than half of the descriptors the process may open, the
// next ones keep a name, so that the job goes on; the names go with their owners.
TEST_F(TempFileTest, FilesBeyondHalfTheDescriptorLimitKeepANameAndLoseIt) {
    // In a child process: the lowered limit cannot be raised again without privileges.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit limit {64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            ::_exit(10);
        int code = 0;
        {
            std::vector<std::unique_ptr<TempFile>> files;
            for (int i = 0; i < 40; ++i)
                files.push_back(std::make_unique<TempFile>());
            std::size_t named = 0;
            for (const auto& file : files)
                named += file->named() ? 1 : 0;
            if (files.front()->named() || !files.back()->named())
                code = 11;
            else if (named != static_cast<std::size_t>(std::distance(fs::directory_iterator(scratch.path()),
                                                                      fs::directory_iterator())))
                code = 12;
            TempFileOutputStream out(*files.back());
            out.write("abc", 3);
            if (code == 0 && files.back()->size() != 3)
                code = 13;
        }
        if (code == 0 && !fs::is_empty(scratch.path()))
            code = 14;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: limit not set, 11: none or all named, 12: names not in the folder, "
                                         "13: named file not written, 14: names left behind";
}

// Each reader opens the file anew: two readers do not share a position.
TEST_F(TempFileTest, ReadersHaveTheirOwnPositions) {
    TempFile file;
    const Bytes data = patternBytes(1000, 9);
    {
        TempFileOutputStream out(file);
        out.write(data.data(), data.size());
    }
    TempFileInputStream first(file);
    TempFileInputStream second(file);
    Bytes buffer(100);
    ASSERT_EQ(first.read(buffer.data(), 100), 100u);
    EXPECT_EQ(second.readByte(), data[0]);
    EXPECT_EQ(first.readByte(), data[100]);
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
