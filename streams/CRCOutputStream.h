#pragma once

#include "streams/OutputStream.h"

namespace trelvane {

// Passes bytes on to the wrapped stream and keeps the CRC-32 (the zlib polynomial) of all of them.
class CRCOutputStream : public OutputStreamDecorator {
public:
    explicit CRCOutputStream(OutputStream& inner);

    void writeByte(std::uint8_t value) override;
    // The bytes count towards the checksum even when the wrapped stream then fails to take them.
    void write(const void* buffer, std::size_t length) override;

    std::uint32_t crc() const { return crc_; }

private:
    std::uint32_t crc_;
};

} // namespace trelvane
