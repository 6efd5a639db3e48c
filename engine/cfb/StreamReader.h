#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trelvane::cfb {

class CompoundFileReader;

// Reads one stream of a compound file through its checked sector chain. Reads past the end of
// the stream are short, as for a file; contiguous sectors are read with one system call. Small
// reads are served from a read-ahead block: parsing a presentation reads thousands of 8-byte
// record headers, each of which was a system call.
class StreamReader {
public:
    // name: the stream's, for the defects found reading it.
    StreamReader(std::shared_ptr<const CompoundFileReader> file, std::vector<std::uint32_t> chain, bool mini,
                 std::uint64_t size, std::string name);

    // Data that lies beyond the end of a cut file throws result::docfileCorrupt and leaves the
    // position at the first missing byte; a failing read of the file throws result::readFault.
    std::size_t read(void* buffer, std::size_t length);
    // Any position is allowed; reads beyond the end return nothing.
    void seek(std::uint64_t position) { position_ = position; }
    std::uint64_t tell() const { return position_; }
    std::uint64_t size() const { return size_; }

private:
    static constexpr std::size_t readAhead = std::size_t{32} * 1024;

    std::uint64_t fileOffset(std::uint64_t position) const;
    std::size_t readFromFile(std::uint8_t* out, std::size_t length);
    bool fillReadAhead();

    std::shared_ptr<const CompoundFileReader> file_;
    std::vector<std::uint32_t> chain_;
    bool mini_;
    std::uint32_t unitSize_;
    std::uint64_t size_;
    std::string name_;
    std::uint64_t position_ = 0;
    std::vector<std::uint8_t> ahead_; // stream bytes from aheadStart_ on
    std::uint64_t aheadStart_ = 0;
};

} // namespace trelvane::cfb
