#pragma once

#include "streams/InputStream.h"

namespace trelvane {

// Lets at most a given number of bytes through from the wrapped stream, then reports the end.
// Seeking is forwarded and leaves the allowance unchanged.
class LimitedInputStream : public InputStreamDecorator {
public:
    LimitedInputStream(InputStream& inner, std::uint64_t limit);

    std::size_t read(void* buffer, std::size_t length) override;
    int readByte() override;
    std::uint64_t skip(std::uint64_t count) override;

    // Bytes still allowed through.
    std::uint64_t remaining() const { return allowed_; }

private:
    std::uint64_t allowed_;
};

} // namespace trelvane
