#pragma once

#include "streams/InputStream.h"

namespace trelvane {

// Turns the end of the wrapped stream into an error: every read, readByte and skip either delivers
// everything asked for or throws UnexpectedEOFException.
class NoEOFInputStream : public InputStreamDecorator {
public:
    explicit NoEOFInputStream(InputStream& inner) : InputStreamDecorator(inner) {}

    std::size_t read(void* buffer, std::size_t length) override;
    int readByte() override;
    std::uint64_t skip(std::uint64_t count) override;
};

} // namespace trelvane
