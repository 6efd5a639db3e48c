#include "pictures/FastImage.h"
#include "streams/MemoryInputStream.h"
#include "streams/MemoryOutputStream.h"
#include "tests/unit/pixels/PixelTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace trelvane {
namespace {

using pixeltest::Bytes;
using pixeltest::makeImage;
using pixeltest::noise;
using pixeltest::pixelErrorOf;
using pixeltest::tightPixels;

// ---- allocate ----

struct AllocationCase {
    // Doubles as the suffix of the generated test name, so it must be unique within the suite and
    // hold only letters, digits or underscores, as GoogleTest requires.
    const char* name;
    ColourType type;
    int width, height;
};

// GoogleTest picks this up to print the parameter when a case fails; without it the struct would
// appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const AllocationCase& c) {
    return out << c.name;
}

class RefusedAllocation : public testing::TestWithParam<AllocationCase> {};

// Checks that a refused allocation changes nothing: size, type and bytes must be those from before
// the call, so allocate has to reject its arguments before it touches the old buffers.
TEST_P(RefusedAllocation, ThrowsOutOfMemoryAndKeepsTheImage) {
    const AllocationCase& c = GetParam();
    FastImage image = makeImage(ColourType::rgb, 2, 1, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(pixelErrorOf([&] { image.allocate(c.type, c.width, c.height); }), "Out of memory");
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 1);
    EXPECT_EQ(image.colourType, ColourType::rgb);
    EXPECT_EQ(tightPixels(image), (Bytes{1, 2, 3, 4, 5, 6}));
}

// Bad sizes, sizes above the limit and a colour type that has no enumerator all share one message.
// 65536 x 4097 is 268500992 and still fits a 32-bit int, whereas INT_MAX x INT_MAX does not, so
// the limit check must not multiply in int. The palette rows repeat two of the checks because
// palette images use a different store.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedAllocation,
    testing::Values(AllocationCase{"zeroWidth", ColourType::grey, 0, 5},
                    AllocationCase{"zeroHeight", ColourType::rgba, 5, 0},
                    AllocationCase{"negativeWidth", ColourType::rgb, -3, 5},
                    AllocationCase{"paletteZeroHeight", ColourType::palette, 4, 0},
                    // 65536 x 4097 is just above maxPixels
                    AllocationCase{"aboveMaxPixels", ColourType::grey, 65536, 4097},
                    AllocationCase{"paletteAboveMaxPixels", ColourType::palette, 65536, 4097},
                    AllocationCase{"hugeBoth", ColourType::cmyk, INT_MAX, INT_MAX},
                    AllocationCase{"noSuchColourType", static_cast<ColourType>(1), 4, 4}),
    [](const testing::TestParamInfo<AllocationCase>& param) { return param.param.name; });

class Allocation : public testing::TestWithParam<ColourType> {};

// The width of 37 forces padding in the pixel forms: an RGB row needs 37 * 3 = 111 bytes, so the
// next stride divisible by 64 is 128. The zero check goes through tightPixels and thus covers the
// pixels but not the padding.
TEST_P(Allocation, GivesZeroedAlignedRowsAndSetsTheShape) {
    const ColourType type = GetParam();
    FastImage image;
    image.allocate(type, 37, 3);
    EXPECT_EQ(image.width, 37);
    EXPECT_EQ(image.height, 3);
    EXPECT_EQ(image.colourType, type);
    EXPECT_EQ(tightPixels(image),
              Bytes(static_cast<std::size_t>(37 * 3 * FastImage::bytesPerPixel(type)), 0));
    // Palette images keep one index byte per pixel in rows without padding, so the stride equals
    // the width and the pixel buffer stays empty.
    if (type == ColourType::palette) {
        EXPECT_EQ(image.stride, 37);
        EXPECT_TRUE(image.pixels.empty());
    } else {
        EXPECT_GE(image.stride, 37 * image.bytesPerPixel());
        // Both conditions are needed for every row to start on a 64-byte boundary: an aligned
        // first row and a stride that is a multiple of 64.
        EXPECT_EQ(image.stride % 64, 0);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(image.pixels.data()) % 64, 0u);
        // The stride is held twice, in the image and in its pixel buffer, and the two must agree.
        EXPECT_EQ(image.pixels.stride(), static_cast<std::size_t>(image.stride));
        EXPECT_TRUE(image.indices.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Types, Allocation,
                         testing::Values(ColourType::grey, ColourType::rgb, ColourType::palette,
                                         ColourType::greyAlpha, ColourType::rgba, ColourType::cmyk));

// Reusing a palette image for pixels must release the index store, or the image would hold two
// sets of data at once.
TEST(Allocation, OfPixelsFreesTheIndices) {
    FastImage image = makeImage(ColourType::palette, 2, 2, {0, 1, 1, 0}, 1);
    image.allocate(ColourType::rgb, 2, 2);
    EXPECT_TRUE(image.indices.empty());
    EXPECT_FALSE(image.pixels.empty());
}

// ---- queries ----

struct RawSizeCase {
    const char* name;
    ColourType type;
    // Bits per channel, not per pixel: the RGB case has depth 8 and takes three bytes per pixel.
    int bitDepth, width, height;
    std::uint64_t expected;
};

std::ostream& operator<<(std::ostream& out, const RawSizeCase& c) {
    return out << c.name;
}

class RawSize : public testing::TestWithParam<RawSizeCase> {};

// Each row is rounded up to whole bytes before it is multiplied by the height. Ten 1-bit pixels in
// three rows give 2 * 3 = 6 bytes; rounding the 30 bits as a whole would give 4.
TEST_P(RawSize, IsRowBytesAtTheBitDepthTimesHeight) {
    const RawSizeCase& c = GetParam();
    FastImage image; // only the fields count, no pixels are needed
    image.colourType = c.type;
    image.bitDepth = c.bitDepth;
    image.width = c.width;
    image.height = c.height;
    EXPECT_EQ(image.rawSize(), c.expected);
}

// greyAlpha counts two channels here, 3 * 2 * 2 = 12, although the KeyToAlpha test below shows
// such an image holding four bytes per pixel in memory. The beyond32Bits case is 65536 * 65536 * 4
// = 2^34, so the product has to be formed in 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawSize,
    testing::Values(RawSizeCase{"grey1Bit", ColourType::grey, 1, 10, 3, 6}, // (10 + 7) / 8 = 2 per row
                    RawSizeCase{"grey2Bit", ColourType::grey, 2, 5, 4, 8},  // (10 + 7) / 8 = 2
                    RawSizeCase{"grey8Bit", ColourType::grey, 8, 10, 3, 30},
                    RawSizeCase{"rgb", ColourType::rgb, 8, 5, 2, 30},
                    RawSizeCase{"palette4Bit", ColourType::palette, 4, 3, 5, 10}, // (12 + 7) / 8 = 2
                    RawSizeCase{"palette8Bit", ColourType::palette, 8, 3, 5, 15},
                    RawSizeCase{"greyAlphaCountsTwoChannels", ColourType::greyAlpha, 8, 3, 2, 12},
                    RawSizeCase{"rgba", ColourType::rgba, 8, 3, 2, 24},
                    RawSizeCase{"cmyk", ColourType::cmyk, 8, 3, 2, 24},
                    RawSizeCase{"beyond32Bits", ColourType::rgba, 8, 65536, 65536, 17179869184ull},
                    RawSizeCase{"empty", ColourType::grey, 0, 0, 0, 0}),
    [](const testing::TestParamInfo<RawSizeCase>& param) { return param.param.name; });

struct TransparencyCase {
    const char* name;
    ColourType type;
    bool paletteHasAlpha, hasColourKey, expected;
};

std::ostream& operator<<(std::ostream& out, const TransparencyCase& c) {
    return out << c.name;
}

class Transparency : public testing::TestWithParam<TransparencyCase> {};

// Any one source is enough. Each true row of the table switches on a single source, so a failing
// row points at the one that is not honoured.
TEST_P(Transparency, ComesFromAlphaTypesPaletteAlphaOrAKey) {
    const TransparencyCase& c = GetParam();
    FastImage image;
    image.colourType = c.type;
    image.paletteHasAlpha = c.paletteHasAlpha;
    image.hasColourKey = c.hasColourKey;
    EXPECT_EQ(image.hasTransparency(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Transparency,
    testing::Values(TransparencyCase{"grey", ColourType::grey, false, false, false},
                    TransparencyCase{"rgb", ColourType::rgb, false, false, false},
                    TransparencyCase{"cmyk", ColourType::cmyk, false, false, false},
                    TransparencyCase{"palette", ColourType::palette, false, false, false},
                    TransparencyCase{"greyAlpha", ColourType::greyAlpha, false, false, true},
                    TransparencyCase{"rgba", ColourType::rgba, false, false, true},
                    TransparencyCase{"paletteAlpha", ColourType::palette, true, false, true},
                    TransparencyCase{"rgbKey", ColourType::rgb, false, true, true},
                    TransparencyCase{"greyKey", ColourType::grey, false, true, true}),
    [](const testing::TestParamInfo<TransparencyCase>& param) { return param.param.name; });

// ---- deep copy ----

TEST(DeepCopy, CopiesEveryFieldAndSharesNoPixels) {
    FastImage original = makeImage(ColourType::rgb, 3, 2, noise(18, 4));
    // Differs from the 85 that the TIFF test below finds on an image nothing was decoded into, so
    // a copy that skipped this field would show.
    original.jpegQuality = 60;
    original.hasColourKey = true;
    original.colourKey = {1, 2, 3, 4};
    original.iccProfile = {9, 8, 7};
    FastImage copy(original);
    EXPECT_EQ(copy.width, 3);
    EXPECT_EQ(copy.height, 2);
    EXPECT_EQ(copy.bitDepth, 8);
    EXPECT_EQ(copy.colourType, ColourType::rgb);
    EXPECT_EQ(copy.jpegQuality, 60);
    EXPECT_TRUE(copy.hasColourKey);
    EXPECT_EQ(copy.colourKey, original.colourKey);
    EXPECT_EQ(copy.iccProfile, original.iccProfile);
    EXPECT_EQ(tightPixels(copy), tightPixels(original));
    EXPECT_NE(copy.pixels.data(), original.pixels.data());
    // XOR with 0xFF flips every bit, so the byte is certain to change whatever noise put there. If
    // the two images shared storage, the original would change as well and the comparison below
    // would still find them equal.
    copy.pixels.row(1)[0] ^= 0xFF;
    EXPECT_NE(tightPixels(copy), tightPixels(original));
}

// Palette images keep their data in the index store, so the copy has to carry the indices, the
// table and the alpha flag as well.
TEST(DeepCopy, CopiesPaletteImages) {
    FastImage original = makeImage(ColourType::palette, 3, 1, {2, 0, 1}, 2);
    original.palette = {{1, 2, 3, 255}, {4, 5, 6, 0}, {7, 8, 9, 128}};
    original.paletteHasAlpha = true;
    FastImage copy(original);
    EXPECT_EQ(copy.indices, original.indices);
    EXPECT_EQ(copy.stride, 3);
    EXPECT_EQ(copy.bitDepth, 2);
    EXPECT_TRUE(copy.paletteHasAlpha);
    ASSERT_EQ(copy.palette.size(), 3u);
    EXPECT_EQ(copy.palette[2].blue, 9);
    EXPECT_EQ(copy.palette[1].alpha, 0);
}

// ---- crop ----

TEST(Crop, TakesTheRegionOfAPixelImage) {
    // 4 x 3 RGB, pixel (x, y) = (x, y, 7).
    Bytes pixels;
    // Every pixel carries its own coordinates, so the expected bytes show directly where each one
    // came from: the crop at (1, 1) must begin with 1, 1, 7.
    for (std::uint8_t y = 0; y < 3; ++y)
        for (std::uint8_t x = 0; x < 4; ++x)
            pixels.insert(pixels.end(), {x, y, 7});
    FastImage image = makeImage(ColourType::rgb, 4, 3, pixels);
    image.iccProfile = {1};
    // The arguments are left, top, width and height. This takes columns 1 to 2 of rows 1 to 2.
    image.crop(1, 1, 2, 2);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(tightPixels(image), (Bytes{1, 1, 7, 2, 1, 7, 1, 2, 7, 2, 2, 7}));
    EXPECT_EQ(image.iccProfile, Bytes{1});
}

// Cropping must not expand the palette. The index rows are packed again, so the stride drops from
// 3 to 2, and the table keeps all nine entries because the indices are not renumbered.
TEST(Crop, KeepsAPaletteImageInIndexForm) {
    FastImage image = makeImage(ColourType::palette, 3, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 4);
    image.palette.resize(9);
    image.crop(1, 0, 2, 3);
    EXPECT_EQ(image.colourType, ColourType::palette);
    EXPECT_EQ(image.bitDepth, 4);
    EXPECT_EQ(image.stride, 2);
    EXPECT_EQ(image.indices, (Bytes{1, 2, 4, 5, 7, 8}));
    EXPECT_EQ(image.palette.size(), 9u);
}

// ---- palette expansion, colour key, resize ----

TEST(ExpandPalette, GivesRgbOrRgbaAndBlackForMissingEntries) {
    // Index bytes are stored one per pixel whatever the bit depth, which is how 200 can occur in a
    // 1-bit image. With only two palette entries it lies past the end of the table and must come
    // out as 0, 0, 0 instead of reading beyond it.
    FastImage opaque = makeImage(ColourType::palette, 3, 1, {1, 0, 200}, 1);
    opaque.palette = {{10, 20, 30, 255}, {40, 50, 60, 255}};
    opaque.expandPalette();
    EXPECT_EQ(opaque.colourType, ColourType::rgb);
    EXPECT_EQ(opaque.bitDepth, 8);
    EXPECT_TRUE(opaque.palette.empty());
    EXPECT_TRUE(opaque.indices.empty());
    EXPECT_EQ(tightPixels(opaque), (Bytes{40, 50, 60, 10, 20, 30, 0, 0, 0}));

    // With palette alpha set, the expansion keeps the fourth byte of each entry. The flag is
    // cleared afterwards, and the image still counts as transparent through its RGBA type.
    FastImage translucent = makeImage(ColourType::palette, 2, 1, {1, 0}, 8);
    translucent.palette = {{10, 20, 30, 0}, {40, 50, 60, 128}};
    translucent.paletteHasAlpha = true;
    translucent.expandPalette();
    EXPECT_EQ(translucent.colourType, ColourType::rgba);
    EXPECT_FALSE(translucent.paletteHasAlpha);
    EXPECT_TRUE(translucent.hasTransparency());
    EXPECT_EQ(tightPixels(translucent), (Bytes{40, 50, 60, 128, 10, 20, 30, 0}));
}

// A pixel matches only if all three channels equal the key: 1, 2, 4 differs in one and gets alpha
// 255. Matching pixels keep their colour and get alpha 0, and the key flag is dropped because the
// alpha channel now carries that information.
TEST(KeyToAlpha, MakesTheKeyTransparentInRgb) {
    FastImage image = makeImage(ColourType::rgb, 3, 1, {1, 2, 3, 1, 2, 4, 1, 2, 3});
    image.hasColourKey = true;
    image.colourKey = {1, 2, 3, 0};
    image.keyToAlpha();
    EXPECT_EQ(image.colourType, ColourType::rgba);
    EXPECT_FALSE(image.hasColourKey);
    EXPECT_EQ(tightPixels(image), (Bytes{1, 2, 3, 0, 1, 2, 4, 255, 1, 2, 3, 0}));
}

TEST(KeyToAlpha, MakesTheKeyTransparentInGrey) {
    FastImage image = makeImage(ColourType::grey, 3, 1, {5, 6, 7});
    image.hasColourKey = true;
    // For grey images the key sits in the fourth element; the first three are used for RGB.
    image.colourKey = {0, 0, 0, 6};
    image.keyToAlpha();
    EXPECT_EQ(image.colourType, ColourType::greyAlpha);
    EXPECT_EQ(tightPixels(image), (Bytes{5, 5, 5, 255, 6, 6, 6, 0, 7, 7, 7, 255}));
}

// Samples of a 1-bit image are held as 0 or 255, and averaging creates values between them, so the
// depth has to become 8.
TEST(Resize, GivesBitDepth8ToALowDepthGreyImage) {
    FastImage image = makeImage(ColourType::grey, 2, 2, {0, 255, 255, 255}, 1);
    image.resize(1, 1);
    EXPECT_EQ(image.bitDepth, 8);
    EXPECT_EQ(tightPixels(image), Bytes{191}); // 765 / 4 = 191.25
}

// Resizing has nothing to read from here and must give zeros. Six expected bytes for 3 x 2 pixels
// mean one byte per pixel.
TEST(Resize, OfAnImageWithoutPixelsGivesAZeroedImage) {
    FastImage image;
    image.resize(3, 2);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    EXPECT_EQ(tightPixels(image), Bytes(6, 0));
}

// The second crop argument set starts inside the 2 x 2 image but reaches column 3, so the far edge
// is checked as well as the start. An empty region has its own message.
TEST(Resize, RefusesSizesBelowOne) {
    FastImage image = makeImage(ColourType::grey, 2, 2, {1, 2, 3, 4});
    EXPECT_EQ(pixelErrorOf([&] { image.resize(0, 1); }), "Resample attempted with width or height <= 0");
    EXPECT_EQ(pixelErrorOf([&] { image.crop(0, 0, 3, 1); }), "Out-of-bounds crop attempted");
    EXPECT_EQ(pixelErrorOf([&] { image.crop(0, 0, 1, 0); }), "Crop attempted with width or height <= 0");
}

// ---- codec dispatch ----

TEST(CodecDispatch, TiffGoesToTheTiffDecoderWhichRefusesADamagedFile) {
    const Bytes damaged{'I', 'I', 42, 0, 8, 0, 0, 0};
    MemoryInputStream in(damaged.data(), damaged.size());
    EXPECT_THROW(FastImage(in, FormatCode::tiff), PixelError);
}

class WriteWithoutEncoder : public testing::TestWithParam<FormatCode> {};

// For these format codes write returns normally and leaves the stream empty, so the lack of an
// exception does not mean that a file was produced.
TEST_P(WriteWithoutEncoder, WritesNothing) {
    FastImage image = makeImage(ColourType::rgb, 1, 1, {1, 2, 3});
    MemoryOutputStream out;
    image.write(out, GetParam());
    EXPECT_TRUE(out.data().empty());
}

INSTANTIATE_TEST_SUITE_P(Codes, WriteWithoutEncoder, testing::Values(FormatCode::tiff, FormatCode::bmp));

} // namespace
} // namespace trelvane
