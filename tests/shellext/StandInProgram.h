#pragma once

// A stand-in for TrelvaneFC: a shell script that records how it was started (its arguments, the
// list file's bytes and mode) and then deletes the list file as the program does after reading it.
// It tells the test it has finished by writing to a FIFO, so that waiting needs no clock.

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace trelvane::test {

class StandInProgram {
public:
    explicit StandInProgram(const std::filesystem::path& folder) : folder_(folder) {
        std::filesystem::create_directories(folder_);
        if (::mkfifo(file("finished").c_str(), 0600) != 0)
            throw std::runtime_error("mkfifo failed");
        std::ofstream script(path(), std::ios::trunc);
        script << "#!/bin/sh\n"
               << "trap 'echo finished > \"" << file("finished") << "\"' EXIT\n"
               << "printf '%s\\n' \"$#\" \"$@\" > \"" << file("arguments") << "\"\n"
               << "stat -c %a \"$2\" > \"" << file("mode") << "\"\n"
               << "cat \"$2\" > \"" << file("list") << "\"\n"
               << "rm -f \"$2\"\n";
        script.close();
        std::filesystem::permissions(path(), std::filesystem::perms::owner_all);
    }

    std::string path() const { return file("TrelvaneFC"); }

    // Blocks until the script has run to its end.
    void waitUntilFinished() const {
        const int fd = ::open(file("finished").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        char buffer[64];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        ::close(fd);
    }

    // The arguments after the program's name, one a line as the script wrote them ("$#" first).
    std::string arguments() const { return readText(file("arguments")); }
    std::string listMode() const { return readText(file("mode")); }
    std::vector<std::uint8_t> listBytes() const { return readFile(file("list")); }
    bool ran() const { return std::filesystem::exists(file("arguments")); }

private:
    std::string file(const std::string& name) const { return (folder_ / name).string(); }
    static std::string readText(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path folder_;
};

// The list file's bytes for the paths: UTF-16LE of each (ASCII and Latin-1 only, as the tests
// name them), each followed by 0A 00.
inline std::vector<std::uint8_t> expectedListBytes(const std::vector<std::u16string>& paths) {
    std::vector<std::uint8_t> bytes;
    for (const std::u16string& path : paths) {
        for (char16_t unit : path) {
            bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        bytes.push_back(0x0A);
        bytes.push_back(0x00);
    }
    return bytes;
}

} // namespace trelvane::test
