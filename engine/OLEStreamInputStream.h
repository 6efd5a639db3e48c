#pragma once

#include "engine/OLEStream.h"
#include "streams/InputStream.h"
#include "streams/OutputStream.h"

namespace trelvane {

// The read side of a compound-file stream as an InputStream.
class OLEStreamInputStream : public InputStream {
public:
    explicit OLEStreamInputStream(OLEStream& stream) : stream_(&stream) {}

    std::size_t read(void* buffer, std::size_t length) override { return stream_->read(buffer, length); }
    int readByte() override;
    void seek(std::int64_t offset, SeekOrigin origin) override { stream_->seek(offset, origin); }
    std::uint64_t tell() override { return stream_->tell(); }

private:
    OLEStream* stream_;
};

// The write side of a compound-file stream as an OutputStream.
class OLEStreamOutputStream : public OutputStream {
public:
    explicit OLEStreamOutputStream(OLEStream& stream) : stream_(&stream) {}

    void writeByte(std::uint8_t value) override { stream_->write(&value, 1); }
    void write(const void* buffer, std::size_t length) override { stream_->write(buffer, length); }

private:
    OLEStream* stream_;
};

} // namespace trelvane
