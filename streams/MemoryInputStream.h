#pragma once

#include "streams/InputStream.h"

namespace trelvane {

// Reads a block of memory it does not own; the block must outlive the stream.
class MemoryInputStream : public InputStream {
public:
    MemoryInputStream(const void* block, std::size_t size);

    std::size_t read(void* buffer, std::size_t length) override;
    int readByte() override;
    // Any position from 0 to the size inclusive; otherwise throws IOException
    // ("Error setting the seek pointer") and leaves the position unchanged.
    void seek(std::int64_t offset, SeekOrigin origin) override;
    std::uint64_t tell() override { return position_; }

private:
    const std::uint8_t* block_;
    std::size_t size_;
    std::size_t position_ = 0;
};

} // namespace trelvane
