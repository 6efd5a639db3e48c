#pragma once

#include "streams/InputStream.h"

#include <array>
#include <string>
#include <zlib.h>

namespace trelvane {

// Decompresses a zlib stream (header, deflate data, checksum) read from the wrapped stream.
// After the end of the zlib stream every read returns 0. A failure throws IOException with a
// ZlibErrorDetail, and every later read throws the same failure again. When the wrapped stream ends
// before the zlib stream does, the bytes that could be decompressed are delivered and the next read
// throws Z_BUF_ERROR (at once, when not a single byte could be delivered). The wrapped stream is read
// ahead in blocks of 8192 bytes, so bytes after the end of the zlib stream may be consumed too.
// tell() counts decompressed bytes delivered; seek is forwarded to the wrapped stream unchanged.
// Neither copyable nor movable.
class ZlibInputStream : public InputStreamDecorator {
public:
    // Throws IOException (zlib detail) when the decompressor cannot be set up.
    explicit ZlibInputStream(InputStream& inner);
    ~ZlibInputStream() override;
    ZlibInputStream(const ZlibInputStream&) = delete;
    ZlibInputStream& operator=(const ZlibInputStream&) = delete;

    std::size_t read(void* buffer, std::size_t length) override;
    int readByte() override;
    std::uint64_t tell() override { return delivered_; }

private:
    [[noreturn]] void fail(int result, std::string message);

    z_stream stream_{};
    std::array<std::uint8_t, 8192> input_{};
    int lastResult_ = Z_OK;
    std::string lastMessage_;
    bool endOfInput_ = false;
    std::uint64_t delivered_ = 0;
};

} // namespace trelvane
