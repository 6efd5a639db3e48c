#pragma once

#include "streams/OutputStream.h"

#include <vector>

namespace trelvane {

// Collects written bytes in a vector it owns.
class MemoryOutputStream : public OutputStream {
public:
    void writeByte(std::uint8_t value) override { bytes_.push_back(value); }
    void write(const void* buffer, std::size_t length) override;

    const std::vector<std::uint8_t>& data() const { return bytes_; }
    void reserve(std::size_t bytes) { bytes_.reserve(bytes); }
    // Hands the bytes over and leaves the stream empty.
    std::vector<std::uint8_t> take();

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace trelvane
