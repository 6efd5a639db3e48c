// libFuzzer target for the BMP decoder: decode the bytes and, when that succeeds, check the image
// it promises and, when it is small, write it back as PNG and as JPEG.
#include "tests/fuzz/DecoderFuzzing.h"

#include <cstddef>
#include <cstdint>

namespace {

// Inputs whose header claims more pixels than this are skipped. The decoder allocates the whole
// image before reading its rows (rows the file does not have read as zeros), so a few header bytes
// could otherwise ask for far more than the fuzzer's memory limit (the decoder's own bound,
// FastImage::maxPixels, is covered by the unit tests), and large images would make every run slow.
constexpr std::uint64_t maxFuzzPixels = 1u << 20;
// Rows a file does not have read as zeros, so most decoded images are mostly made up; only small
// ones are encoded again, which keeps the runs on the decoder.
constexpr std::uint64_t maxWriteBackPixels = 1u << 16;

std::uint32_t little32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint64_t magnitude(std::int64_t value) {
    return static_cast<std::uint64_t>(value < 0 ? -value : value);
}

// The information header follows the 14-byte file header: its size, then the width and height as
// 16-bit values in the small core header and as signed 32-bit values in every larger one.
bool claimsTooManyPixels(const std::uint8_t* data, std::size_t size) {
    if (size < 26)
        return false;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    if (little32(data + 14) == 12) {
        width = std::uint64_t{data[18]} | (std::uint64_t{data[19]} << 8);
        height = std::uint64_t{data[20]} | (std::uint64_t{data[21]} << 8);
    } else {
        width = magnitude(static_cast<std::int32_t>(little32(data + 18)));
        height = magnitude(static_cast<std::int32_t>(little32(data + 22)));
    }
    return width * height > maxFuzzPixels;
}

void checkImage(const trelvane::FastImage& image) {
    if (image.width < 1 || image.height < 1)
        __builtin_trap(); // a decoded image always has pixels
    if (image.colourType == trelvane::ColourType::palette) {
        if (image.palette.empty() || image.palette.size() > 256 ||
            image.indices.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
            __builtin_trap();
        // Every index must name a palette entry or be safe to expand: the expansion is what the
        // picture pass does with a palette image.
        trelvane::FastImage copy(image);
        copy.expandPalette();
    } else if (image.colourType != trelvane::ColourType::rgb || image.pixels.empty()) {
        __builtin_trap(); // colour images come out as 8-bit RGB
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (claimsTooManyPixels(data, size))
        return 0;
    trelvane::FastImage image;
    if (!trelvane::fuzzing::decodeInto(data, size, trelvane::decodeBmp, image))
        return 0;
    checkImage(image);
    if (static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(image.height) <= maxWriteBackPixels)
        trelvane::fuzzing::writeBack(image, trelvane::fuzzing::JpegWriteBack::everyImage);
    return 0;
}
