/*
 * Compresses written bytes through one deflate state into a fixed buffer, which goes to the
 * wrapped stream when it is full, on flush() and on finish(). Small writes may therefore send
 * nothing on at first. Once finish() has started, write() throws and flush() only forwards to the
 * wrapped stream.
 */
#include "streams/ZlibOutputStream.h"

#include "streams/Exception.h"

#include <algorithm>
#include <limits>
#include <string>

namespace trelvane {

namespace {

[[noreturn]] void throwZlib(int result, const z_stream& stream) {
    throw IOException(std::make_unique<ZlibErrorDetail>(result, stream.msg ? stream.msg : ""));
}

} // namespace

ZlibOutputStream::ZlibOutputStream(OutputStream& inner, int level) : OutputStreamDecorator(inner) {
    int result = deflateInit(&stream_, level);
    if (result != Z_OK)
        throwZlib(result, stream_);
    active_ = true;
    stream_.next_out = output_.data();
    stream_.avail_out = static_cast<uInt>(output_.size());
}

ZlibOutputStream::~ZlibOutputStream() {
    try {
        // Runs before the base destructor flushes the wrapped stream, which must still be alive.
        // Exceptions stop here because one leaving a destructor would end the program.
        finish();
    } catch (...) {
    }
    endDeflate();
}

void ZlibOutputStream::endDeflate() {
    if (active_)
        deflateEnd(&stream_);
    active_ = false;
}

void ZlibOutputStream::drainOutput() {
    std::size_t filled = output_.size() - stream_.avail_out;
    // The buffer is reset before the write, so bytes whose write throws are not sent again. With
    // avail_out at 8000, filled is 8192 - 8000 = 192.
    stream_.next_out = output_.data();
    stream_.avail_out = static_cast<uInt>(output_.size());
    if (filled > 0)
        inner().write(output_.data(), filled);
}

void ZlibOutputStream::writeByte(std::uint8_t value) {
    write(&value, 1);
}

void ZlibOutputStream::write(const void* buffer, std::size_t length) {
    if (finished_)
        throw IOException(textDetail("The zlib stream is already finished"));
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (length > 0) {
        // avail_in is 32 bits wide, so larger writes are fed in several pieces.
        auto chunk = static_cast<uInt>(std::min<std::size_t>(length, std::numeric_limits<uInt>::max()));
        stream_.next_in = const_cast<Bytef*>(bytes);
        stream_.avail_in = chunk;
        while (stream_.avail_in > 0) {
            if (stream_.avail_out == 0)
                drainOutput();
            int result = deflate(&stream_, Z_NO_FLUSH);
            if (result != Z_OK)
                throwZlib(result, stream_);
        }
        bytes += chunk;
        length -= chunk;
    }
}

void ZlibOutputStream::flush() {
    if (!finished_) {
        for (;;) {
            if (stream_.avail_out == 0)
                drainOutput();
            int result = deflate(&stream_, Z_SYNC_FLUSH);
            // Z_BUF_ERROR: nothing was pending since the previous flush.
            if (result != Z_OK && result != Z_BUF_ERROR)
                throwZlib(result, stream_);
            // Space left over means zlib has nothing more to give; a completely full buffer may
            // leave output pending, so deflate is called again.
            if (stream_.avail_out != 0)
                break;
        }
        drainOutput();
    }
    inner().flush();
}

void ZlibOutputStream::finish() {
    if (finished_)
        return;
    // Set before the work so that a failure is final: a later call, including the destructor's,
    // returns here instead of using a deflate state already released.
    finished_ = true;
    try {
        for (;;) {
            if (stream_.avail_out == 0)
                drainOutput();
            int result = deflate(&stream_, Z_FINISH);
            if (result == Z_STREAM_END)
                break;
            // Z_OK means the buffer filled before the end of the stream was written, so the loop
            // drains it and continues.
            if (result != Z_OK)
                throwZlib(result, stream_);
        }
        drainOutput();
    } catch (...) {
        endDeflate();
        throw;
    }
    endDeflate();
    inner().flush();
}

} // namespace trelvane
