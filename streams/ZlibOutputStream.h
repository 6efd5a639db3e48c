#pragma once

#include "streams/OutputStream.h"

#include <array>
#include <zlib.h>

namespace trelvane {

// Compresses everything written into one zlib stream (header, deflate data, checksum) on the
// wrapped stream. finish() completes the zlib stream; the destructor does so too when finish() was
// not called, but cannot report a failure. Failures throw IOException with a ZlibErrorDetail, or
// whatever the wrapped stream throws. Neither copyable nor movable.
class ZlibOutputStream : public OutputStreamDecorator {
public:
    // level: 0 to 9, or -1 for zlib's default. Throws IOException (zlib detail) for any other level or
    // when the compressor cannot be set up.
    explicit ZlibOutputStream(OutputStream& inner, int level = -1);
    ~ZlibOutputStream() override;
    ZlibOutputStream(const ZlibOutputStream&) = delete;
    ZlibOutputStream& operator=(const ZlibOutputStream&) = delete;

    // Writes everything compressed so far to the wrapped stream, ending on a byte boundary so that a
    // reader can decompress all bytes written until now, then flushes the wrapped stream.
    void flush() override;
    void writeByte(std::uint8_t value) override;
    // Throws IOException ("The zlib stream is already finished") after finish().
    void write(const void* buffer, std::size_t length) override;

    // Completes the zlib stream and flushes the wrapped stream. Further calls do nothing, also after a
    // failure: a stream that failed to finish cannot be completed.
    void finish();

private:
    // Writes the filled part of the output buffer to the wrapped stream and empties it.
    void drainOutput();
    void endDeflate();

    z_stream stream_{};
    std::array<std::uint8_t, 8192> output_{};
    bool active_ = false;
    bool finished_ = false;
};

} // namespace trelvane
