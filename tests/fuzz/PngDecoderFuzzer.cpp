// libFuzzer target for the PNG decoder: decode the bytes and, when that succeeds, write the image
// back as PNG and, when it has no transparency, as JPEG.
#include "tests/fuzz/DecoderFuzzing.h"

#include <cstddef>
#include <cstdint>

namespace {

// Inputs whose header claims more pixels than this are skipped. The decoder allocates the whole
// image before reading its data, so a few header bytes could otherwise ask for far more than the
// fuzzer's memory limit (the decoder's own bound, FastImage::maxPixels, is covered by the unit
// tests), and large images would make every run slow.
constexpr std::uint64_t maxFuzzPixels = 1u << 20;

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The header chunk, which libpng insists on as the first, holds width and height at 16 and 20.
bool claimsTooManyPixels(const std::uint8_t* data, std::size_t size) {
    return size >= 24 && std::uint64_t{bigEndian32(data + 16)} * bigEndian32(data + 20) > maxFuzzPixels;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (claimsTooManyPixels(data, size))
        return 0;
    trelvane::FastImage image;
    if (!trelvane::fuzzing::decodeInto(data, size, trelvane::decodePng, image))
        return 0;
    trelvane::fuzzing::writeBack(image, trelvane::fuzzing::JpegWriteBack::opaqueImagesOnly);
    return 0;
}
