#pragma once
// Fuzz targets that go through the file system write each input to a file of their own, named
// after the process so that parallel fuzzers keep apart, in TMPDIR (a memory file system makes the
// runs much faster). Kept in a function-local static, the file is removed when the fuzzer exits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace trelvane::fuzzing {

class ScratchFile {
public:
    explicit ScratchFile(const std::string& name)
        : path_(folder() + "/trelvane-fuzz-" + std::to_string(::getpid()) + "-" + name) {}
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }

    // Replaces the file's contents with the bytes; false when they could not all be written.
    bool write(const std::uint8_t* data, std::size_t size) const {
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f)
            return false;
        const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
        return std::fclose(f) == 0 && written;
    }

private:
    static std::string folder() {
        const char* folder = std::getenv("TMPDIR");
        return folder && *folder ? folder : "/tmp";
    }

    std::string path_;
};

} // namespace trelvane::fuzzing
