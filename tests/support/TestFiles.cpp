/*
 * Gives tests scratch folders, whole-file reads and writes, repeatable bytes and overlong folder
 * chains on the real file system. ScratchDir, readFile and writeFile throw std::runtime_error on
 * failure, while makeDeepFolders uses fatal gtest assertions, which return from that function
 * alone and let its caller run on.
 */
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace trelvane::test {

ScratchDir::ScratchDir() {
    // mkdtemp replaces the six X characters in place, so path_ can be taken from the buffer only
    // after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "trelvane-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    // Seed 0 starts from 12345 instead of zero, a state the xorshift steps below would never
    // leave.
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

void makeDeepFolders(const std::string& root, const std::string& first) {
    const std::string level(200, 'd');
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // With a root of 20 characters, a first name of 5 and a PATH_MAX of 4096, length runs 20, 26,
    // 227 and so on, and passes 4296 at 4448, after 23 folders.
    for (std::size_t length = std::filesystem::absolute(root).string().size(), i = 0;
         length <= PATH_MAX + level.size(); ++i) {
        const std::string name = i == 0 ? first : level;
        ASSERT_EQ(::mkdirat(fd, name.c_str(), 0777), 0) << std::strerror(errno);
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        length += name.size() + 1;
    }
    ::close(fd);
}

std::vector<std::string> folderListing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace trelvane::test
