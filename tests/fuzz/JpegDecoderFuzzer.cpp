// libFuzzer target for the JPEG decoder: decode the bytes and, when that succeeds, write the image
// back as PNG (a CMYK image is refused there) and as JPEG.
#include "tests/fuzz/DecoderFuzzing.h"

#include <cstddef>
#include <cstdint>

namespace {

// Inputs that may claim more pixels than this are skipped. The decoder allocates the whole image
// (and libjpeg its coefficient buffers for a progressive file) before reading the image data, so
// a few header bytes could otherwise ask for far more than the fuzzer's memory limit (the
// decoder's own bound, FastImage::maxPixels, is covered by the unit tests), and large images
// would make every run slow.
constexpr std::uint64_t maxFuzzPixels = 1u << 20;

// Looks at every frame header marker anywhere in the input (entropy-coded data cannot hold one),
// so whichever of them libjpeg takes, its size was checked.
bool claimsTooManyPixels(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i + 9 <= size; ++i) {
        if (data[i] != 0xFF)
            continue;
        const std::uint8_t code = data[i + 1];
        const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
        if (!frame)
            continue;
        const std::uint64_t height = (std::uint64_t{data[i + 5]} << 8) | data[i + 6];
        const std::uint64_t width = (std::uint64_t{data[i + 7]} << 8) | data[i + 8];
        if (width * height > maxFuzzPixels)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (claimsTooManyPixels(data, size))
        return 0;
    trelvane::FastImage image;
    if (!trelvane::fuzzing::decodeInto(data, size, trelvane::decodeJpeg, image))
        return 0;
    trelvane::fuzzing::writeBack(image, trelvane::fuzzing::JpegWriteBack::opaqueImagesOnly);
    return 0;
}
