// libFuzzer target for the TIFF decoder: read the size from the headers, decode the bytes and, when
// that succeeds, check the image against that size and, when it is small, write it back as PNG and
// as JPEG.
#include "tests/fuzz/DecoderFuzzing.h"

#include <cstddef>
#include <cstdint>

namespace {

// Only small images are encoded again, which keeps the runs on the decoder.
constexpr std::uint64_t maxWriteBackPixels = 1u << 16;

void checkImage(const trelvane::FastImage& image) {
    if (image.width < 1 || image.height < 1 || image.pixels.empty() || image.bitDepth != 8)
        __builtin_trap(); // a decoded image always has 8-bit pixels
    const trelvane::ColourType type = image.colourType;
    if (type != trelvane::ColourType::grey && type != trelvane::ColourType::rgb &&
        type != trelvane::ColourType::rgba)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    int width = 0;
    int height = 0;
    bool sized = false;
    try {
        trelvane::MemoryInputStream in(data, size);
        sized = trelvane::readTiffSize(in, width, height);
    } catch (const trelvane::Exception&) {
    }
    trelvane::FastImage image;
    if (!trelvane::fuzzing::decodeInto(data, size, trelvane::decodeTiff, image))
        return 0;
    checkImage(image);
    if (!sized || width != image.width || height != image.height)
        __builtin_trap(); // a picture that decodes has the size its headers give
    if (static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) <=
        maxWriteBackPixels)
        trelvane::fuzzing::writeBack(image, trelvane::fuzzing::JpegWriteBack::everyImage);
    return 0;
}
