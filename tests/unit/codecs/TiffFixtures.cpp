/*
 * Builds TIFF files in memory for tests from a description of layout and samples. tiffFixture
 * fills a TiffFixture with a computed pattern, a test may then change its fields, and
 * encodeTiffFixture writes the pages to a scratch file with libtiff and returns the file's bytes.
 * On the way, writePage puts the rows in stored order, writeStored sets the tags and walks the
 * tiles or strips, and packed cuts out the bytes of one tile or strip. The samples vector must
 * keep width * height * samplesPerPixel entries, because the writing code indexes it without a
 * check.
 */
#include "tests/unit/codecs/TiffFixtures.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace trelvane::test {

// The samples are made for the default width and height and for the samplesPerPixel passed in. A
// test that changes one of these afterwards has to refill samples to match.
TiffFixture tiffFixture(std::uint16_t photometric, std::uint16_t samplesPerPixel, std::uint16_t bitsPerSample,
                        std::uint16_t compression) {
    TiffFixture fixture;
    fixture.photometric = photometric;
    fixture.samplesPerPixel = samplesPerPixel;
    fixture.bitsPerSample = bitsPerSample;
    fixture.compression = compression;
    fixture.samples.reserve(std::size_t{fixture.width} * fixture.height * samplesPerPixel);
    for (std::uint32_t y = 0; y < fixture.height; ++y)
        for (std::uint32_t x = 0; x < fixture.width; ++x)
            for (std::uint32_t c = 0; c < samplesPerPixel; ++c) {
                // The factors 3, 5 and 7 make neighbouring columns, rows and channels differ, so a
                // swapped or shifted sample shows. For x = 8, y = 6, c = 2 the sum is 68, times 11
                // is 748, and modulo 256 leaves 236.
                const auto value = static_cast<std::uint16_t>((3 * x + 5 * y + 7 * c) * 11 % 256);
                // Multiplying by 257 repeats the byte in both halves, so the full range is used:
                // 255 becomes 65535 and 236 becomes 60652.
                fixture.samples.push_back(bitsPerSample == 16 ? static_cast<std::uint16_t>(value * 257)
                                                              : value);
            }
    return fixture;
}

namespace {

// The samples of rows [top, top + rows) and columns [left, left + columns) packed as stored, zeros
// past the picture's edges.
std::vector<std::uint8_t> packed(const TiffFixture& f, std::uint32_t left, std::uint32_t top,
                                 std::uint32_t columns, std::uint32_t rows) {
    // A depth other than 16 takes one whole byte per sample here; nothing is packed into bits.
    const std::size_t sampleBytes = f.bitsPerSample == 16 ? 2 : 1;
    // The buffer has the full size of the tile or strip and starts as zeros, so the loops can stop
    // at the picture's edge and leave the padding as it is. A 16 by 16 tile of the default 9 by 7
    // RGB picture is 768 bytes, of which 189 are samples.
    std::vector<std::uint8_t> out(std::size_t{columns} * rows * f.samplesPerPixel * sampleBytes, 0);
    for (std::uint32_t y = 0; y < rows && top + y < f.height; ++y)
        for (std::uint32_t x = 0; x < columns && left + x < f.width; ++x)
            for (std::uint32_t c = 0; c < f.samplesPerPixel; ++c) {
                // The source index steps by the picture's width and the target index by the
                // block's columns. With a 16-wide tile at the origin, x = 1, y = 1, c = 2 reads
                // sample (9 + 1) * 3 + 2 = 32 and writes byte (16 + 1) * 3 + 2 = 53.
                const std::uint16_t value =
                    f.samples[((std::size_t{top} + y) * f.width + left + x) * f.samplesPerPixel + c];
                const std::size_t at = ((std::size_t{y} * columns + x) * f.samplesPerPixel + c) * sampleBytes;
                if (sampleBytes == 2)
                    std::memcpy(&out[at], &value, 2); // native order, as libtiff takes it
                else
                    out[at] = static_cast<std::uint8_t>(value);
            }
    return out;
}

// Declared ahead because writePage calls it and stands before its definition.
void writeStored(TIFF* tiff, const TiffFixture& f);

void writePage(TIFF* tiff, const TiffFixture& f) {
    if (f.orientation != ORIENTATION_BOTLEFT) {
        writeStored(tiff, f);
        return;
    }
    // The flip works on a copy, so the caller's samples stay top first and can still be compared
    // with the decoded picture.
    TiffFixture stored = f;
    const std::size_t row = std::size_t{f.width} * f.samplesPerPixel;
    // Stored row y comes from picture row height - 1 - y: with 7 rows, stored row 0 is picture row
    // 6, which starts at sample 6 * 27 = 162 for 9 RGB pixels.
    for (std::uint32_t y = 0; y < f.height; ++y)
        std::copy_n(f.samples.begin() + static_cast<std::ptrdiff_t>((f.height - 1 - y) * row), row,
                    stored.samples.begin() + static_cast<std::ptrdiff_t>(y * row));
    writeStored(tiff, stored);
}

// The fixture's samples as stored, rows in the order given.
void writeStored(TIFF* tiff, const TiffFixture& f) {
    // The tags are set anew for each page, since libtiff starts an empty directory after
    // TIFFWriteDirectory. They have to be in place before the first tile or strip is written. The
    // sample count and depth come before the extra sample and the colour map, which libtiff checks
    // or measures against them.
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, f.orientation);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, f.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, f.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, f.samplesPerPixel);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, f.bitsPerSample);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, f.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, f.compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (f.photometric == PHOTOMETRIC_SEPARATED)
        TIFFSetField(tiff, TIFFTAG_INKSET, INKSET_CMYK);
    if (f.extraSample != 0xFFFF) {
        const std::uint16_t extra[] = {f.extraSample};
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (!f.colourMap.empty()) {
        // One vector holds the three runs one after the other. With 8 bits it has 768 entries, so
        // n is 256, green starts at 256 and blue at 512.
        const std::size_t n = f.colourMap.size() / 3;
        TIFFSetField(tiff, TIFFTAG_COLORMAP, f.colourMap.data(), f.colourMap.data() + n,
                     f.colourMap.data() + 2 * n);
    }
    if (f.tileSize > 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, f.tileSize);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, f.tileSize);
        // Tiles at the right and bottom edges are passed at full size too, as TIFF tiles all have
        // the same dimensions; packed fills the part outside the picture with zeros.
        for (std::uint32_t y = 0; y < f.height; y += f.tileSize)
            for (std::uint32_t x = 0; x < f.width; x += f.tileSize) {
                std::vector<std::uint8_t> tile = packed(f, x, y, f.tileSize, f.tileSize);
                ASSERT_GE(TIFFWriteTile(tiff, tile.data(), x, y, 0, 0), 0);
            }
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, f.rowsPerStrip);
        for (std::uint32_t y = 0; y < f.height; y += f.rowsPerStrip) {
            // The last strip may be shorter: 7 rows at 2 per strip give strips of 2, 2, 2 and 1
            // rows. rowsPerStrip must not be 0, as it is both the loop's step and the divisor for
            // the strip number.
            const std::uint32_t rows = std::min(f.rowsPerStrip, f.height - y);
            std::vector<std::uint8_t> strip = packed(f, 0, y, f.width, rows);
            ASSERT_GE(TIFFWriteEncodedStrip(tiff, y / f.rowsPerStrip, strip.data(),
                                            static_cast<tmsize_t>(strip.size())),
                      0);
        }
    }
    // Ends the page, so that the next call begins another one. The ASSERT macros need a function
    // returning void, and a failure leaves only writeStored; encodeTiffFixture still goes on to
    // close the file.
    ASSERT_EQ(TIFFWriteDirectory(tiff), 1);
}

} // namespace

std::vector<std::uint8_t> encodeTiffFixture(const TiffFixture& fixture) {
    const ScratchDir dir;
    const std::string path = dir.file("fixture.tif");
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    // EXPECT with an explicit return stands in for ASSERT, which cannot be used in a function that
    // returns a value.
    EXPECT_NE(tiff, nullptr);
    if (tiff == nullptr)
        return {};
    for (int page = 0; page < fixture.pages; ++page)
        writePage(tiff, fixture);
    // Closing writes out what libtiff still holds, so it must come before the file is read. The
    // scratch folder is a local of this function and so outlives the read.
    TIFFClose(tiff);
    return readFile(path);
}

} // namespace trelvane::test
