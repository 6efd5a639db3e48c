#pragma once
// What the picture decoder targets share: a decode under the system's own exceptions and the
// encoding of what came out, so that both encoders also see every image the decoders produce.
#include "pictures/Codecs.h"
#include "pictures/FastImage.h"
#include "streams/Exception.h"
#include "streams/MemoryInputStream.h"
#include "streams/MemoryOutputStream.h"

#include <cstddef>
#include <cstdint>

namespace trelvane::fuzzing {

// Decodes the bytes with decode(InputStream&, FastImage&). False when the decoder refused them
// with one of its own errors; anything else escapes and is a finding.
template <typename Decode>
bool decodeInto(const std::uint8_t* data, std::size_t size, Decode decode, FastImage& image) {
    try {
        MemoryInputStream in(data, size);
        decode(in, image);
        return true;
    } catch (const PixelError&) {
    } catch (const Exception&) {
    }
    return false;
}

enum class JpegWriteBack { opaqueImagesOnly, everyImage };

// Encodes the image as PNG and as JPEG; the encoders may refuse it with their own errors.
inline void writeBack(const FastImage& image, JpegWriteBack jpeg) {
    try {
        MemoryOutputStream out;
        encodePng(image, out);
    } catch (const PixelError&) {
    } catch (const Exception&) {
    }
    if (jpeg == JpegWriteBack::opaqueImagesOnly && image.hasTransparency())
        return;
    try {
        MemoryOutputStream out;
        encodeJpeg(image, out);
    } catch (const PixelError&) {
    } catch (const Exception&) {
    }
}

} // namespace trelvane::fuzzing
