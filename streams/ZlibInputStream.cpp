#include "streams/ZlibInputStream.h"

#include "streams/Exception.h"

#include <algorithm>
#include <limits>

namespace trelvane {

namespace {

std::string zlibMessage(const z_stream& stream) {
    return stream.msg ? stream.msg : "";
}

} // namespace

ZlibInputStream::ZlibInputStream(InputStream& inner) : InputStreamDecorator(inner) {
    int result = inflateInit(&stream_);
    if (result != Z_OK)
        throw IOException(std::make_unique<ZlibErrorDetail>(result, zlibMessage(stream_)));
}

ZlibInputStream::~ZlibInputStream() {
    inflateEnd(&stream_);
}

void ZlibInputStream::fail(int result, std::string message) {
    lastResult_ = result;
    lastMessage_ = std::move(message);
    throw IOException(std::make_unique<ZlibErrorDetail>(lastResult_, lastMessage_));
}

std::size_t ZlibInputStream::read(void* buffer, std::size_t length) {
    if (lastResult_ == Z_STREAM_END)
        return 0;
    if (lastResult_ != Z_OK)
        throw IOException(std::make_unique<ZlibErrorDetail>(lastResult_, lastMessage_));
    if (length == 0)
        return 0;

    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t produced = 0;
    while (produced < length) {
        if (stream_.avail_in == 0 && !endOfInput_) {
            std::size_t count = inner().read(input_.data(), input_.size());
            if (count == 0) {
                endOfInput_ = true;
                // Whatever was produced so far goes out first; the next read asks zlib to carry on
                // without input, which delivers any output zlib still holds or fails.
                if (produced > 0)
                    break;
            }
            stream_.next_in = input_.data();
            stream_.avail_in = static_cast<uInt>(count);
        }

        // avail_out is 32 bits wide, so larger requests are served in several calls.
        auto chunk =
            static_cast<uInt>(std::min<std::size_t>(length - produced, std::numeric_limits<uInt>::max()));
        uInt inputBefore = stream_.avail_in;
        stream_.next_out = out + produced;
        stream_.avail_out = chunk;
        int result = inflate(&stream_, Z_NO_FLUSH);
        std::size_t made = chunk - stream_.avail_out;
        produced += made;
        delivered_ += made;

        // zlib reports a call without progress as Z_BUF_ERROR; should it ever say Z_OK instead, the
        // loop would spin forever.
        if (result == Z_OK && made == 0 && stream_.avail_in == inputBefore)
            result = Z_BUF_ERROR;
        if (result == Z_OK)
            continue;
        if (result == Z_STREAM_END) {
            lastResult_ = Z_STREAM_END;
            break;
        }
        // Out of input before the end of the zlib stream: deliver what this call produced, and
        // let the next read report the failure.
        if (result == Z_BUF_ERROR && produced > 0)
            break;
        fail(result, zlibMessage(stream_));
    }
    return produced;
}

int ZlibInputStream::readByte() {
    std::uint8_t value = 0;
    return read(&value, 1) == 1 ? value : -1;
}

} // namespace trelvane
