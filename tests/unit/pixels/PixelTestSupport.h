#pragma once

#include "pictures/FastImage.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trelvane::pixeltest {

using Bytes = std::vector<std::uint8_t>;

// An image of the given type filled from `tight`: rows of width x bytes-per-pixel bytes (indices
// for palette images), top row first.
FastImage makeImage(ColourType type, int width, int height, const Bytes& tight, int bitDepth = 8);

// The image's pixels (or indices) without row padding, top row first.
Bytes tightPixels(const FastImage& image);

// Deterministic pseudo-random bytes.
Bytes noise(std::size_t size, std::uint32_t seed);

// The text of the PixelError the work throws, or "(no error)".
std::string pixelErrorOf(const std::function<void()>& work);

// A device-independent bitmap behind a 14-byte file header.
struct BmpFixture {
    std::array<std::uint8_t, 2> signature{'B', 'M'};
    std::uint32_t headerSize = 40; // 12 writes a core header; above 40 the extra bytes are zeros
    std::int32_t width = 1;
    std::int32_t height = 1; // negative: rows stored top first
    std::uint16_t planes = 1;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::optional<std::uint32_t> imageSize;           // default: padded row bytes x |height|
    std::uint32_t coloursUsed = 0;                    // the field as written
    std::vector<std::array<std::uint8_t, 3>> palette; // red, green, blue
    // Pixels top row first: one index per byte for 1, 4 and 8 bits, red, green, blue for 24 and 32
    // bits. Packed, ordered and padded as the header says; other depths get rows of zeros.
    Bytes pixels;
    std::optional<Bytes> storedPixels;       // written as they are instead of `pixels`
    std::uint32_t gap = 0;                   // bytes between the palette and the pixels
    std::optional<std::uint32_t> dataOffset; // default: where the pixels start
};

Bytes buildBmp(const BmpFixture& fixture);

// A PNG file: the signature, then each chunk with its length and CRC.
struct PngChunk {
    std::string type;
    Bytes data;
};
Bytes buildPng(const std::vector<PngChunk>& chunks);
PngChunk pngHeader(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth, std::uint8_t colourType);
// The rows (each already led by its filter byte) compressed into one image data chunk.
PngChunk pngData(const Bytes& filteredRows);
PngChunk pngEnd();

} // namespace trelvane::pixeltest
