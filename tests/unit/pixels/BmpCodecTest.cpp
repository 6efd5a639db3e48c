#include "pictures/Codecs.h"
#include "pictures/RasterImage.h"
#include "streams/Exception.h"
#include "streams/MemoryInputStream.h"
#include "tests/unit/pixels/PixelTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using pixeltest::BmpFixture;
using pixeltest::buildBmp;
using pixeltest::Bytes;
using pixeltest::noise;
using pixeltest::tightPixels;

using Palette = std::vector<std::array<std::uint8_t, 3>>;

// The same seed gives the same colours each time, so a failure can be repeated. Entry 2 takes
// bytes 6, 7 and 8 of the noise as red, green and blue.
Palette paletteOf(std::size_t size, std::uint32_t seed) {
    Bytes bytes = noise(3 * size, seed);
    Palette result(size);
    for (std::size_t i = 0; i < size; ++i)
        result[i] = {bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]};
    return result;
}

// Indices below `limit`, or RGB bytes when limit is 256.
Bytes samples(std::size_t count, unsigned limit, std::uint32_t seed) {
    // The remainder keeps each index inside the palette: with 16 entries a byte of 200 becomes 8.
    // A limit of 256 leaves the bytes unchanged, and the limit must not be zero.
    Bytes bytes = noise(count, seed);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(byte % limit);
    return bytes;
}

// Pixels are listed as one index a byte, top row first, whatever the bit count; packing them is
// left to buildBmp. A negative height means rows stored from the top, so only its absolute value
// counts towards the number of pixels.
BmpFixture paletteBmp(std::uint16_t bitCount, int width, int height, std::size_t entries) {
    BmpFixture fixture;
    fixture.bitCount = bitCount;
    fixture.width = width;
    fixture.height = height;
    fixture.palette = paletteOf(entries, bitCount);
    fixture.pixels =
        samples(static_cast<std::size_t>(width * std::abs(height)), static_cast<unsigned>(entries), 9);
    return fixture;
}

// Three bytes a pixel even for 32 bits: the fourth stored byte is not part of the expected
// picture, so a 2 x 2 picture has 12 bytes here.
BmpFixture colourBmp(std::uint16_t bitCount, int width, int height) {
    BmpFixture fixture;
    fixture.bitCount = bitCount;
    fixture.width = width;
    fixture.height = height;
    fixture.pixels = samples(static_cast<std::size_t>(3 * width * std::abs(height)), 256, 11);
    return fixture;
}

struct BmpCase {
    std::string name;
    BmpFixture fixture;
    std::size_t cut = 0;         // bytes taken off the end of the file
    std::string error;           // empty when the file is accepted
    std::optional<Bytes> pixels; // expected pixels or indices when not those of the fixture
};

// Lets Google Test name the case in a failure message instead of printing the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const BmpCase& c) {
    return out << c.name;
}

BmpCase accepted(std::string name, BmpFixture fixture) {
    return {std::move(name), std::move(fixture), 0, "", {}};
}

// The default is the decoder's own message. Cases that pass its checks and fail on their size name
// another text, so the test can tell which stage refused.
BmpCase refused(std::string name, BmpFixture fixture, std::string error = "Not a BMP file") {
    return {std::move(name), std::move(fixture), 0, std::move(error), {}};
}

// Works on a copy, after the helper has already made palette and pixels. These are not adapted to
// the changed field, which is how a case gets a header that contradicts its content.
template <typename Change> BmpFixture changed(BmpFixture fixture, Change change) {
    change(fixture);
    return fixture;
}

std::vector<BmpCase> cases() {
    std::vector<BmpCase> list;
    // Accepted formats.
    list.push_back(accepted("oneBit", paletteBmp(1, 10, 3, 2)));
    list.push_back(accepted("fourBit", paletteBmp(4, 5, 2, 16)));
    list.push_back(accepted("eightBit", paletteBmp(8, 3, 3, 256)));
    // Indices stay below 5, and the header's count makes the palette five entries long instead of
    // the 256 that 8 bits allow.
    list.push_back(accepted("eightBitFewColours",
                            changed(paletteBmp(8, 3, 3, 5), [](BmpFixture& s) { s.coloursUsed = 5; })));
    list.push_back(accepted("fourBitNegativeHeight", paletteBmp(4, 3, -3, 16)));
    list.push_back(accepted("twentyFourBit", colourBmp(24, 3, 2)));
    list.push_back(accepted("twentyFourBitNegativeHeight", colourBmp(24, 3, -2)));
    list.push_back(accepted("thirtyTwoBit", colourBmp(32, 2, 2)));
    // The 12-byte header has no field for the number of colours, and its palette entries take
    // three bytes instead of four, so the palette has to be complete.
    list.push_back(
        accepted("coreHeader", changed(paletteBmp(8, 3, 2, 256), [](BmpFixture& s) { s.headerSize = 12; })));
    list.push_back(accepted("coreHeaderOneBit",
                            changed(paletteBmp(1, 9, 2, 2), [](BmpFixture& s) { s.headerSize = 12; })));
    list.push_back(
        accepted("version5Header", changed(colourBmp(24, 3, 2), [](BmpFixture& s) { s.headerSize = 124; })));
    list.push_back(
        accepted("pixelsAfterAGap", changed(colourBmp(24, 2, 2), [](BmpFixture& s) { s.gap = 7; })));
    // Offset 10 lies inside the 14-byte file header and cannot be where pixels start. The file is
    // still expected to decode to the right pixels.
    list.push_back(accepted("offsetInsideTheHeaders",
                            changed(colourBmp(24, 2, 2), [](BmpFixture& s) { s.dataOffset = 10; })));
    {
        // The stored rows are the bottom one first: the missing last stored row is the top row.
        BmpCase truncated = accepted("truncatedPixels", paletteBmp(8, 4, 2, 256));
        // Four 8-bit pixels fill a row without padding, so the cut removes exactly one row. The
        // file is accepted and the missing indices are expected as 0.
        truncated.cut = 4;
        Bytes expected = truncated.fixture.pixels;
        std::fill(expected.begin(), expected.begin() + 4, 0);
        truncated.pixels = expected;
        list.push_back(truncated);
    }

    // Refused formats and damaged headers.
    list.push_back(
        refused("runLength8", changed(paletteBmp(8, 2, 2, 256), [](BmpFixture& s) { s.compression = 1; })));
    list.push_back(
        refused("runLength4", changed(paletteBmp(4, 2, 2, 16), [](BmpFixture& s) { s.compression = 2; })));
    list.push_back(
        refused("sixteenBit", changed(colourBmp(24, 2, 2), [](BmpFixture& s) { s.bitCount = 16; })));
    list.push_back(refused("sixteenBitMasks", changed(colourBmp(24, 2, 2), [](BmpFixture& s) {
                               s.bitCount = 16;
                               s.compression = 3;
                           })));
    list.push_back(
        refused("thirtyTwoBitMasks", changed(colourBmp(32, 2, 2), [](BmpFixture& s) { s.compression = 3; })));
    list.push_back(refused("twoBit", changed(paletteBmp(1, 2, 2, 4), [](BmpFixture& s) { s.bitCount = 2; })));
    list.push_back(refused("badSignature", changed(colourBmp(24, 2, 2), [](BmpFixture& s) {
                               s.signature = {'B', 'A'};
                           })));
    // At four bytes an entry this count does not fit in 32 bits. The next case is the nearest one
    // over the limit, since 8-bit indices reach 256 colours.
    list.push_back(refused("coloursUsedFourBillion", changed(paletteBmp(8, 2, 2, 2), [](BmpFixture& s) {
                               s.coloursUsed = 0xFFFFFFFF;
                           })));
    list.push_back(refused("coloursUsed257",
                           changed(paletteBmp(8, 2, 2, 2), [](BmpFixture& s) { s.coloursUsed = 257; })));
    // In 32 bits, 0x40000000 entries of four bytes come to exactly 0, which would look like no
    // palette at all. The case uses a 24-bit picture, where a palette is not needed for the
    // pixels.
    list.push_back(refused("colourImageWithHugePalette",
                           changed(colourBmp(24, 2, 2), [](BmpFixture& s) { s.coloursUsed = 0x40000000; })));
    list.push_back(
        refused("header64", changed(colourBmp(24, 2, 2), [](BmpFixture& s) { s.headerSize = 64; })));
    list.push_back(
        refused("header20", changed(colourBmp(24, 2, 2), [](BmpFixture& s) { s.headerSize = 20; })));
    // Three pixels take 9 bytes, padded to 12, so two rows need 24 and the 7 given here
    // contradicts the dimensions.
    list.push_back(refused("version4ImageSizeWrong", changed(colourBmp(24, 3, 2), [](BmpFixture& s) {
                               s.headerSize = 108;
                               s.imageSize = 7;
                           })));
    list.push_back(refused("version4WithPaletteSize", changed(colourBmp(24, 3, 2), [](BmpFixture& s) {
                               s.headerSize = 108;
                               s.coloursUsed = 1;
                               s.palette = paletteOf(1, 3);
                           })));
    list.push_back(refused("version4TwoPlanes", changed(colourBmp(24, 3, 2), [](BmpFixture& s) {
                               s.headerSize = 108;
                               s.planes = 2;
                           })));
    list.push_back(refused("zeroWidth", changed(colourBmp(24, 1, 1), [](BmpFixture& s) { s.width = 0; })));
    list.push_back(refused("zeroHeight", changed(colourBmp(24, 1, 1), [](BmpFixture& s) { s.height = 0; })));
    {
        BmpCase truncated = refused("truncatedHeader", colourBmp(24, 2, 2));
        truncated.cut = 16 + 20; // the two padded rows of 8 bytes and the last 20 header bytes
        list.push_back(truncated);
    }
    {
        // Unlike missing pixels, a missing part of the palette is not filled in: only 56 of the
        // 256 entries are left, and the file is refused.
        BmpCase truncated = refused("truncatedPalette", paletteBmp(8, 2, 2, 256));
        truncated.cut = 8 + 4 * 200; // the two rows of 4 bytes and 200 palette entries
        list.push_back(truncated);
    }
    // Sizes beyond the pixel store are refused by it, before anything is allocated.
    list.push_back(refused("tooManyPixels",
                           changed(colourBmp(24, 1, 1),
                                   [](BmpFixture& s) {
                                       // 70000 x 70000 is 4900000000, more than 32 bits hold; cut
                                       // to 32 bits it would be 605032704 and look like a smaller
                                       // picture.
                                       s.width = 70000;
                                       s.height = 70000;
                                       // Supplies an empty pixel block in place of packed rows, so
                                       // the fixture does not have to hold a picture of that size.
                                       s.storedPixels = Bytes{};
                                       s.imageSize = 0;
                                   }),
                           "Out of memory"));
    list.push_back(refused("lowestHeight",
                           changed(colourBmp(24, 1, 1),
                                   [](BmpFixture& s) {
                                       // The lowest 32-bit value has no positive counterpart in
                                       // its type, so turning the height round for a top-down
                                       // picture cannot be done in 32 bits.
                                       s.height = INT32_MIN;
                                       s.storedPixels = Bytes{};
                                       s.imageSize = 0;
                                   }),
                           "Out of memory"));
    return list;
}

class BmpVariant : public testing::TestWithParam<BmpCase> {};

TEST_P(BmpVariant, DecodesOrIsRefused) {
    const BmpCase& c = GetParam();
    Bytes file = buildBmp(c.fixture);
    // A cut longer than the file would wrap the unsigned size in the next line.
    ASSERT_LE(c.cut, file.size());
    file.resize(file.size() - c.cut);
    MemoryInputStream in(file.data(), file.size());
    FastImage image;
    // Only PixelError counts as a refusal; an exception of another type leaves the test and fails
    // it. The image is not examined afterwards.
    if (!c.error.empty()) {
        try {
            decodeBmp(in, image);
            ADD_FAILURE() << "accepted";
        } catch (const PixelError& error) {
            EXPECT_EQ(std::string(error.what()), c.error);
        }
        return;
    }
    decodeBmp(in, image);
    const BmpFixture& fixture = c.fixture;
    EXPECT_EQ(image.width, fixture.width);
    // The sign only tells the order of the stored rows, so the decoded height is positive either
    // way, and the pixels below are expected with the top row first in both.
    EXPECT_EQ(image.height, std::abs(fixture.height));
    EXPECT_EQ(tightPixels(image), c.pixels.value_or(fixture.pixels));
    if (fixture.bitCount <= 8) {
        EXPECT_EQ(image.colourType, ColourType::palette);
        EXPECT_EQ(image.bitDepth, fixture.bitCount);
        // One byte an index after decoding, even for 1 and 4 bits, while bitDepth still reports
        // the depth of the file.
        EXPECT_EQ(image.stride, fixture.width);
        EXPECT_FALSE(image.paletteHasAlpha);
        ASSERT_EQ(image.palette.size(), fixture.palette.size());
        for (std::size_t i = 0; i < fixture.palette.size(); ++i) {
            const PaletteEntry& entry = image.palette[i];
            // The extra parentheses keep the commas inside the braces from being taken as
            // separators of macro arguments.
            EXPECT_EQ((std::array<std::uint8_t, 3>{entry.red, entry.green, entry.blue}), fixture.palette[i])
                << i;
            // BMP palettes carry no opacity here, so each entry has to come out fully opaque.
            EXPECT_EQ(entry.alpha, 255);
        }
    } else {
        EXPECT_EQ(image.colourType, ColourType::rgb);
        EXPECT_EQ(image.bitDepth, 8);
        EXPECT_TRUE(image.palette.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Files, BmpVariant, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<BmpCase>& param) { return param.param.name; });

TEST(BmpLayout, OneBitRowsAreMostSignificantBitFirstAndFourBitRowsHighNibbleFirst) {
    // Stored by hand: one row each, padded to 4 bytes.
    BmpFixture oneBit;
    oneBit.bitCount = 1;
    oneBit.width = 10;
    oneBit.palette = paletteOf(2, 1);
    // The first byte gives 1, 0, 1, 1, 0, 0, 0, 0 and the top two bits of the second give 0, 1.
    // The six bits left over and the two zero bytes are padding and must not show up as pixels.
    oneBit.storedPixels = Bytes{0b10110000, 0b01000000, 0, 0};
    Bytes file = buildBmp(oneBit);
    MemoryInputStream in(file.data(), file.size());
    FastImage image;
    decodeBmp(in, image);
    EXPECT_EQ(image.indices, (Bytes{1, 0, 1, 1, 0, 0, 0, 0, 0, 1}));

    BmpFixture fourBit;
    fourBit.bitCount = 4;
    fourBit.width = 3;
    fourBit.palette = paletteOf(16, 1);
    // 0x3C splits into 3 and 12, and 0x70 gives 7; its low half lies beyond the width of 3.
    fourBit.storedPixels = Bytes{0x3C, 0x70, 0, 0};
    file = buildBmp(fourBit);
    MemoryInputStream in4(file.data(), file.size());
    FastImage image4;
    decodeBmp(in4, image4);
    EXPECT_EQ(image4.indices, (Bytes{3, 12, 7}));
}

TEST(BmpLayout, ColourRowsAreBlueGreenRedAndBottomUp) {
    BmpFixture fixture;
    fixture.bitCount = 24;
    fixture.width = 1;
    fixture.height = 2;
    // Each row has three colour bytes and one of padding. The top row 4, 5, 6 is blue, green, red
    // and so comes out first as 6, 5, 4, followed by 3, 2, 1.
    fixture.storedPixels = Bytes{1, 2, 3, 0, 4, 5, 6, 0}; // bottom row, then top row
    Bytes file = buildBmp(fixture);
    MemoryInputStream in(file.data(), file.size());
    FastImage image;
    decodeBmp(in, image);
    EXPECT_EQ(tightPixels(image), (Bytes{6, 5, 4, 3, 2, 1}));
}

TEST(BmpThroughRasterImage, RefusalBecomesRasterImageException) {
    Bytes file = buildBmp(changed(colourBmp(24, 2, 2), [](BmpFixture& s) { s.bitCount = 16; }));
    MemoryInputStream in(file.data(), file.size());
    try {
        RasterImage image(in, FormatCode::bmp);
        ADD_FAILURE() << "accepted";
    } catch (const RasterImageException& error) {
        // The decoder's message travels as a separate detail object, so its presence is checked
        // before it is read.
        ASSERT_NE(error.detail(), nullptr);
        EXPECT_EQ(error.detail()->describe(), "Not a BMP file");
    }
}

TEST(BmpThroughRasterImage, ReadsExactlyTheGivenLength) {
    BmpFixture fixture = colourBmp(24, 2, 3);
    Bytes file = buildBmp(fixture);
    const std::size_t length = file.size();
    // Four bytes that belong to whatever follows the picture in the stream. The length given to
    // the constructor has to keep them unread, and the position afterwards shows that it did.
    file.insert(file.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    MemoryInputStream in(file.data(), file.size());
    RasterImage image(in, length, FormatCode::bmp);
    EXPECT_EQ(in.tell(), length);
    EXPECT_EQ(image.width(), 2);
    EXPECT_EQ(image.height(), 3);
    EXPECT_EQ(tightPixels(image.image()), fixture.pixels);
    EXPECT_FALSE(image.hasTransparency());
}

TEST(BmpSize, IsReadFromTheHeadersOrNotGiven) {
    const Bytes file = buildBmp(colourBmp(24, 5, -3));
    MemoryInputStream in(file.data(), file.size());
    int width = 0;
    int height = 0;
    ASSERT_TRUE(readBmpSize(in, width, height));
    EXPECT_EQ(width, 5);
    EXPECT_EQ(height, 3);
    const Bytes notBmp{'P', 'K', 3, 4};
    MemoryInputStream other(notBmp.data(), notBmp.size());
    EXPECT_FALSE(readBmpSize(other, width, height));
}

} // namespace
} // namespace trelvane
