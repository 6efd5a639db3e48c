#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace trelvane::test {

// A fresh folder under the temporary folder, removed with everything in it when destroyed.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

std::vector<std::uint8_t> readFile(const std::string& path);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

// The names in a folder, hidden ones included, sorted.
std::vector<std::string> folderListing(const std::string& folder);

// Makes a chain of folders below root/first whose full path is longer than PATH_MAX, one level at
// a time through folder descriptors (a path that long cannot be named whole). Fails the current
// test when a folder cannot be made.
void makeDeepFolders(const std::string& root, const std::string& first);

// Deterministic pseudo-random bytes, so that fixtures are computed rather than stored.
std::vector<std::uint8_t> patternBytes(std::size_t size, std::uint32_t seed = 1);

} // namespace trelvane::test
