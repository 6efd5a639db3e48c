// libFuzzer target for the PNG decoder: decode the bytes and, when that succeeds, write the image
// back as PNG and, when it has no transparency, as JPEG. Chunk checksums are put right before
// decoding, so that mutations reach the chunk parsers rather than stopping at the CRC check.
#include "tests/fuzz/DecoderFuzzing.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include <zlib.h>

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

// The bytes with the CRC of every complete chunk after the signature recomputed.
std::vector<std::uint8_t> withChunkCrcsFixed(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> fixed(data, data + size);
    std::size_t pos = 8;
    while (pos + 12 <= size) {
        const std::uint32_t length = bigEndian32(data + pos);
        if (length > size - pos - 12)
            break;
        const uLong crc = crc32(crc32(0, nullptr, 0), data + pos + 4, static_cast<uInt>(length + 4));
        for (int i = 0; i < 4; ++i)
            fixed[pos + 8 + length + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        pos += 12 + std::size_t{length};
    }
    return fixed;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (claimsTooManyPixels(data, size))
        return 0;
    trelvane::FastImage image;
    const std::vector<std::uint8_t> fixed = withChunkCrcsFixed(data, size);
    if (!trelvane::fuzzing::decodeInto(fixed.data(), fixed.size(), trelvane::decodePng, image))
        return 0;
    trelvane::fuzzing::writeBack(image, trelvane::fuzzing::JpegWriteBack::opaqueImagesOnly);
    return 0;
}
