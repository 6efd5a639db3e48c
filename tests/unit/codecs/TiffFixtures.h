#pragma once

// TIFF files for the tests, written with libtiff itself so that the decoder is checked against
// the library's writer rather than against its own idea of the format.

#include <tiffio.h>

#include <cstdint>
#include <vector>

namespace trelvane::test {

// A TIFF to write: samples are one value per sample (0..255 or 0..65535 by the depth), rows top
// first, the samples of a pixel together.
struct TiffFixture {
    std::uint32_t width = 9;
    std::uint32_t height = 7;
    std::uint16_t samplesPerPixel = 3;
    std::uint16_t bitsPerSample = 8;
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t compression = COMPRESSION_NONE;
    std::uint16_t extraSample = 0xFFFF; // EXTRASAMPLE_* of the last sample; 0xFFFF: no extra sample
    std::uint32_t rowsPerStrip = 2;
    std::uint32_t tileSize = 0;             // square tiles of this side (a multiple of 16); 0: strips
    std::vector<std::uint16_t> colourMap{}; // palette: red, green, blue runs of 2^bits each
    std::vector<std::uint16_t> samples{};
    int pages = 1; // further pages repeat the first
    // ORIENTATION_BOTLEFT: the rows are stored bottom first (samples still give the picture top
    // first, as it is to be decoded).
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
};

// A fixture of the given layout with patterned samples (value (3x + 5y + 7c) * 11 at 8 bits,
// times 257 at 16 bits).
TiffFixture tiffFixture(std::uint16_t photometric, std::uint16_t samplesPerPixel, std::uint16_t bitsPerSample,
                        std::uint16_t compression = COMPRESSION_NONE);

std::vector<std::uint8_t> encodeTiffFixture(const TiffFixture& fixture);

} // namespace trelvane::test
