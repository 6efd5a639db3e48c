#pragma once

#include "streams/MD4Digest.h"
#include "streams/OutputStream.h"

namespace trelvane {

// Passes bytes on to the wrapped stream and feeds them to an MD4 digest; neither is owned.
class MD4OutputStream : public OutputStreamDecorator {
public:
    MD4OutputStream(OutputStream& inner, MD4Digest& digest)
        : OutputStreamDecorator(inner), digest_(&digest) {}

    void writeByte(std::uint8_t value) override;
    void write(const void* buffer, std::size_t length) override;

private:
    MD4Digest* digest_;
};

} // namespace trelvane
