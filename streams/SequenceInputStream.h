#pragma once

#include "streams/InputStream.h"

namespace trelvane {

// Reads one stream to its end, then another. Neither is owned. Cannot seek.
class SequenceInputStream : public InputStream {
public:
    SequenceInputStream(InputStream& first, InputStream& second);

    std::size_t read(void* buffer, std::size_t length) override;
    int readByte() override;
    std::uint64_t skip(std::uint64_t count) override;
    // The first stream's position, plus the second stream's once reading has moved on to it.
    std::uint64_t tell() override;

private:
    InputStream* first_;
    InputStream* second_;
    InputStream* current_;
};

} // namespace trelvane
