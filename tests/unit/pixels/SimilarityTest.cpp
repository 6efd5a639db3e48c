/*
 * Checks the similarity measure at three levels: the windowed score of two byte planes, the luma
 * plane a picture is shown as, and the score of two whole pictures. structuralSimilarity is held
 * against referenceSimilarity, a slow direct computation, and against values worked out by hand.
 * shownLuma is held against expectedLuma at the picture's own size, against pixelops::resizeArea
 * at other sizes, and against ShownLumaRows fed row by row. The remaining tests fix the behaviour
 * at the ends of the scale: exactly 1.0 for identical input, bounds for visible and barely visible
 * damage, and PixelError texts for unusable arguments. The noise is seeded, so the measured values
 * repeat from run to run.
 */
#include "pictures/Similarity.h"
#include "pictures/PixelOps.h"
#include "tests/unit/pixels/PixelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using pixeltest::Bytes;
using pixeltest::makeImage;
using pixeltest::noise;
using pixeltest::pixelErrorOf;

// Widens before multiplying, so the product is not formed in int. Also used as a row offset:
// area(width, y) is the index of the first pixel of row y in a plane without padding.
std::size_t area(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// Callers add signed changes to byte values, which can leave 0 to 255; a bare cast would wrap 256
// to 0 and turn a small change into a large one.
std::uint8_t clampByte(int value) {
    return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

// Random pixels of the colour type; palette images get a palette of 256 random opaque entries.
FastImage randomImage(ColourType type, int width, int height, std::uint32_t seed) {
    const Bytes tight =
        noise(area(width, height) * static_cast<std::size_t>(FastImage::bytesPerPixel(type)), seed);
    FastImage image = makeImage(type, width, height, tight);
    if (type == ColourType::palette) {
        // 256 entries cover whatever value an index byte can take, so no random index falls
        // outside the palette. The seed is shifted to keep the colours independent of the indices.
        const Bytes colours = noise(256 * 3, seed + 1000);
        for (std::size_t i = 0; i < 256; ++i)
            image.palette.push_back({colours[3 * i], colours[3 * i + 1], colours[3 * i + 2], 255});
    }
    return image;
}

// The SSIM of the documented window rule, computed directly: every window's means, population
// variances and covariance summed over its pixels in double.
double referenceSimilarity(const Bytes& a, const Bytes& b, int width, int height) {
    // Window starts lie four apart, and one more window flush with the far edge is added when the
    // steps do not reach it. For extent 11 and window 8 the loop gives 0 only, since 4 + 8 = 12 is
    // too far, and 0 + 8 < 11 adds 3. For extent 16 it gives 0, 4, 8 and nothing is added.
    const auto startsOf = [](int extent, int window) {
        std::vector<int> starts;
        for (int start = 0; start + window <= extent; start += 4)
            starts.push_back(start);
        // The window is never larger than the extent, so the loop has stored at least start 0 and
        // back() is valid.
        if (starts.back() + window < extent)
            starts.push_back(extent - window);
        return starts;
    };
    // A picture narrower or lower than eight pixels gets a window cut to its size, so a 5 x 40
    // plane uses windows of 5 x 8.
    const int windowWidth = std::min(8, width);
    const int windowHeight = std::min(8, height);
    // 2.55 squared is 6.5025 and 7.65 squared is 58.5225. These constants keep the quotient
    // defined when the means or the variances are zero, as in black or flat windows.
    const double c1 = (0.01 * 255) * (0.01 * 255);
    const double c2 = (0.03 * 255) * (0.03 * 255);
    const double n = windowWidth * windowHeight;
    double total = 0;
    int windows = 0;
    for (int top : startsOf(height, windowHeight)) {
        for (int left : startsOf(width, windowWidth)) {
            // Turns a position inside the current window into one in the whole plane.
            const auto at = [&](const Bytes& plane, int x, int y) {
                return static_cast<double>(plane[area(width, top + y) + static_cast<std::size_t>(left + x)]);
            };
            double meanA = 0, meanB = 0;
            for (int y = 0; y < windowHeight; ++y)
                for (int x = 0; x < windowWidth; ++x) {
                    meanA += at(a, x, y);
                    meanB += at(b, x, y);
                }
            // The means must be final before the second pass, which sums the deviations from them.
            meanA /= n;
            meanB /= n;
            double varianceA = 0, varianceB = 0, covariance = 0;
            for (int y = 0; y < windowHeight; ++y)
                for (int x = 0; x < windowWidth; ++x) {
                    const double da = at(a, x, y) - meanA;
                    const double db = at(b, x, y) - meanB;
                    varianceA += da * da;
                    varianceB += db * db;
                    covariance += da * db;
                }
            // Divided by the pixel count and not by one less: these are population variances. A
            // window of a single pixel therefore has variance 0 and no division by zero.
            varianceA /= n;
            varianceB /= n;
            covariance /= n;
            // For equal planes the covariance equals both variances and the two means agree, so
            // numerator and denominator are the same and the window scores 1.
            total += (2 * meanA * meanB + c1) * (2 * covariance + c2) /
                     ((meanA * meanA + meanB * meanB + c1) * (varianceA + varianceB + c2));
            ++windows;
        }
    }
    // A plain mean over the windows: one flush with an edge weighs as much as the others, although
    // it overlaps its neighbour by more.
    return total / windows;
}

// The documented luma of one composited pixel.
std::uint8_t expectedLuma(int red, int green, int blue, int alpha) {
    // Blends the value over white; adding 127 before the division by 255 rounds to nearest. Alpha
    // 255 returns the value itself and alpha 0 returns 255.
    const auto over = [alpha](int value) { return (value * alpha + 255 * (255 - alpha) + 127) / 255; };
    // The weights are in thousandths and add up to 1000, and 500 rounds to nearest. For 10, 200,
    // 90 the sum is 2990 + 117400 + 10260 = 130650, which gives 131.
    return static_cast<std::uint8_t>((299 * over(red) + 587 * over(green) + 114 * over(blue) + 500) / 1000);
}

// ---- identical pictures ----

struct IdentityCase {
    const char* name;
    ColourType type;
    int width, height; // the picture
    // The size both pictures are brought to before they are compared; it need not keep the
    // proportions of the picture.
    int compareWidth, compareHeight;
};

std::ostream& operator<<(std::ostream& out, const IdentityCase& c) {
    return out << c.name;
}

class IdenticalPictures : public testing::TestWithParam<IdentityCase> {};

TEST_P(IdenticalPictures, AreExactlyOneAtAnyCompareSize) {
    const IdentityCase& c = GetParam();
    const FastImage image = randomImage(c.type, c.width, c.height, 7);
    const FastImage copy(image);
    // Compared for equality and not within a tolerance: equal input has to give 1.0 to the last
    // bit. It is checked for two separate objects and for one object passed twice.
    EXPECT_EQ(shownSimilarity(image, copy, c.compareWidth, c.compareHeight), 1.0);
    EXPECT_EQ(shownSimilarity(image, image, c.compareWidth, c.compareHeight), 1.0);
}

// The rows cover the stored pixel types and the ways to reach a compare size: unchanged, reduced,
// enlarged, and reduced one way while enlarged the other. The last two end at planes smaller than
// a full window.
INSTANTIATE_TEST_SUITE_P(
    Cases, IdenticalPictures,
    testing::Values(IdentityCase{"greyOwnSize", ColourType::grey, 37, 29, 37, 29},
                    IdentityCase{"rgbReduced", ColourType::rgb, 120, 90, 41, 30},
                    IdentityCase{"rgbEnlarged", ColourType::rgb, 20, 15, 64, 47},
                    IdentityCase{"rgbaReduced", ColourType::rgba, 64, 64, 13, 9},
                    IdentityCase{"greyAlphaOwnSize", ColourType::greyAlpha, 16, 16, 16, 16},
                    IdentityCase{"paletteStretched", ColourType::palette, 50, 10, 10, 50},
                    IdentityCase{"cmykReduced", ColourType::cmyk, 33, 33, 8, 8},
                    IdentityCase{"toOnePixel", ColourType::rgb, 9, 9, 1, 1},
                    IdentityCase{"thinRow", ColourType::grey, 300, 1, 100, 1}),
    [](const testing::TestParamInfo<IdentityCase>& param) { return param.param.name; });

TEST(IdenticalPlanes, AreExactlyOne) {
    // The sizes lie below the window of 8, exactly on it, and above it both with an added flush
    // window (11, 13) and without one (64).
    for (int width : {1, 7, 8, 11, 64}) {
        for (int height : {1, 5, 8, 13}) {
            const Bytes plane = noise(area(width, height), static_cast<std::uint32_t>(width * 100 + height));
            EXPECT_EQ(structuralSimilarity(plane, plane, width, height), 1.0) << width << " x " << height;
        }
    }
}

// ---- agreement with a direct computation ----

struct PlaneCase {
    const char* name;
    int width, height;
};

std::ostream& operator<<(std::ostream& out, const PlaneCase& c) {
    return out << c.name;
}

class AgainstDirectSums : public testing::TestWithParam<PlaneCase> {};

TEST_P(AgainstDirectSums, IndependentNoiseAgrees) {
    const PlaneCase& c = GetParam();
    const Bytes a = noise(area(c.width, c.height), 11);
    const Bytes b = noise(area(c.width, c.height), 12);
    const double expected = referenceSimilarity(a, b, c.width, c.height);
    // The tolerance allows for sums formed in a different order or precision; the two computations
    // need not agree to the last bit.
    EXPECT_NEAR(structuralSimilarity(a, b, c.width, c.height), expected, 1e-9);
    // A check of the reference itself. The smallest plane has just two pixels, where chance
    // decides how alike they are, so new seeds could break this line without a fault in the
    // measure.
    EXPECT_LT(expected, 0.5); // unrelated noise is far from alike
}

TEST_P(AgainstDirectSums, SlightlyChangedPlaneAgrees) {
    const PlaneCase& c = GetParam();
    const Bytes a = noise(area(c.width, c.height), 21);
    // A change byte modulo 21, less 10, lies between -10 and 10; clamping shortens the step near
    // black and white.
    const Bytes change = noise(a.size(), 22);
    Bytes b(a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        b[i] = clampByte(a[i] + change[i] % 21 - 10);
    const double expected = referenceSimilarity(a, b, c.width, c.height);
    EXPECT_NEAR(structuralSimilarity(a, b, c.width, c.height), expected, 1e-9);
    // The measure has to be symmetric, so swapping the planes must give the same score.
    EXPECT_NEAR(structuralSimilarity(b, a, c.width, c.height), expected, 1e-9);
}

TEST_P(AgainstDirectSums, SmoothPlanesAgree) {
    const PlaneCase& c = GetParam();
    Bytes a(area(c.width, c.height)), b(a.size());
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const std::size_t i = area(c.width, y) + static_cast<std::size_t>(x);
            // One plane rises along both axes while the other mostly falls, so windows with
            // negative covariance occur. On the largest plane both run into the clamp (3 * 129 + 2
            // * 96 = 579), which adds completely flat windows.
            a[i] = clampByte(3 * x + 2 * y);
            b[i] = clampByte(200 - x - 4 * y + (x * y) % 7);
        }
    EXPECT_NEAR(structuralSimilarity(a, b, c.width, c.height), referenceSimilarity(a, b, c.width, c.height),
                1e-9);
}

// 7 x 5 is smaller than the window both ways, 8 x 8 is exactly one window, and 64 x 48 is covered
// by the steps alone. 9 x 17 needs flush windows both ways: starts 0, 1 across and 0, 4, 8, 9
// down.
INSTANTIATE_TEST_SUITE_P(Sizes, AgainstDirectSums,
                         testing::Values(PlaneCase{"s7x5", 7, 5}, PlaneCase{"s8x8", 8, 8},
                                         PlaneCase{"s9x17", 9, 17}, PlaneCase{"s64x48", 64, 48},
                                         PlaneCase{"s2x1", 2, 1}, PlaneCase{"s5x40", 5, 40},
                                         PlaneCase{"s40x3", 40, 3}, PlaneCase{"s11x8", 11, 8},
                                         PlaneCase{"s13x13", 13, 13}, PlaneCase{"s130x97", 130, 97}),
                         [](const testing::TestParamInfo<PlaneCase>& param) { return param.param.name; });

TEST(HandComputedSimilarity, FlatWindowsCompareTheirMeansOnly) {
    // One 8 x 8 window, means 100 and 110, no variance: (2 * 100 * 110 + C1) / (100^2 + 110^2 + C1).
    const Bytes a(64, 100), b(64, 110);
    const double c1 = 6.5025;
    // With no variance the second factor is C2 / C2 = 1, which leaves the means: 22006.5025 /
    // 22106.5025, about 0.9955.
    EXPECT_NEAR(structuralSimilarity(a, b, 8, 8), (22000 + c1) / (22100 + c1), 1e-12);
}

TEST(HandComputedSimilarity, OppositePairsCompareTheirCovariance) {
    // Means 127.5 each, variances 127.5^2 each, covariance -127.5^2.
    const Bytes a{0, 255}, b{255, 0};
    const double c2 = 58.5225;
    const double spread = 2 * 127.5 * 127.5;
    EXPECT_NEAR(structuralSimilarity(a, b, 2, 1), (-spread + c2) / (spread + c2), 1e-12);
}

TEST(WindowPlacement, ColumnsAndRowsPastTheLastStepAreMeasured) {
    // 11 x 11: the step-4 windows start at 0 only; the windows flush with the edges (start 3) are
    // the only ones to cover column 10 and row 10.
    const Bytes a = noise(11 * 11, 31);
    Bytes column = a, row = a;
    for (std::size_t y = 0; y < 11; ++y)
        column[y * 11 + 10] = static_cast<std::uint8_t>(255 - column[y * 11 + 10]);
    for (std::size_t x = 0; x < 11; ++x)
        row[10 * 11 + x] = static_cast<std::uint8_t>(255 - row[10 * 11 + x]);
    EXPECT_LT(structuralSimilarity(a, column, 11, 11), 0.99);
    EXPECT_LT(structuralSimilarity(a, row, 11, 11), 0.99);
}

// ---- compositing over white and luma ----

struct PixelCase {
    const char* name;
    // A plain function pointer, which a lambda without captures converts to, so the picture is
    // built when the test runs and not when the table is set up.
    FastImage (*make)();
    std::uint8_t luma;
};

std::ostream& operator<<(std::ostream& out, const PixelCase& c) {
    return out << c.name;
}

FastImage onePixel(ColourType type, const Bytes& bytes) {
    return makeImage(type, 1, 1, bytes);
}

// The index is not checked against the entries; one case passes an index beyond them on purpose.
FastImage paletteOf(const std::vector<PaletteEntry>& entries, bool hasAlpha, std::uint8_t index) {
    FastImage image = makeImage(ColourType::palette, 1, 1, {index});
    image.palette = entries;
    image.paletteHasAlpha = hasAlpha;
    return image;
}

// RGB pictures compare the first three bytes of the key, grey pictures the fourth.
FastImage keyed(ColourType type, const Bytes& bytes, std::array<std::uint8_t, 4> key) {
    FastImage image = onePixel(type, bytes);
    image.hasColourKey = true;
    image.colourKey = key;
    return image;
}

class ShownPixel : public testing::TestWithParam<PixelCase> {};

TEST_P(ShownPixel, HasTheCompositedLuma) {
    const PixelCase& c = GetParam();
    const FastImage image = c.make();
    EXPECT_EQ(shownLuma(image, 1, 1), Bytes{c.luma});
    // Enlarging averages equal values, so rounding in the resize must not shift them by even one
    // level.
    EXPECT_EQ(shownLuma(image, 3, 2), Bytes(6, c.luma)); // enlarged, a flat picture stays flat
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownPixel,
    testing::Values(
        PixelCase{"rgbRed",
                  [] {
                      // 299 * 255 = 76245, which rounds to 76. Green gives 149.685 and blue 29.07
                      // in the same way.
                      return onePixel(ColourType::rgb, {255, 0, 0});
                  },
                  76},
        PixelCase{"rgbGreen",
                  [] {
                      return onePixel(ColourType::rgb, {0, 255, 0});
                  },
                  150},
        PixelCase{"rgbBlue",
                  [] {
                      return onePixel(ColourType::rgb, {0, 0, 255});
                  },
                  29},
        PixelCase{"rgbWhite",
                  [] {
                      return onePixel(ColourType::rgb, {255, 255, 255});
                  },
                  255},
        PixelCase{"rgbMixed",
                  [] {
                      return onePixel(ColourType::rgb, {10, 200, 90});
                  },
                  131}, // 130.65
        PixelCase{"grey", [] { return onePixel(ColourType::grey, {200}); }, 200},
        PixelCase{"rgbaOpaqueRed",
                  [] {
                      return onePixel(ColourType::rgba, {255, 0, 0, 255});
                  },
                  76},
        PixelCase{"rgbaTransparent",
                  [] {
                      return onePixel(ColourType::rgba, {0, 0, 0, 0});
                  },
                  255},
        // (255 * 127 + 127) / 255 = 127.5 truncated; (255 * 128 + 127) / 255 = 128.5 truncated
        PixelCase{"rgbaBlackAlpha128",
                  [] {
                      return onePixel(ColourType::rgba, {0, 0, 0, 128});
                  },
                  127},
        PixelCase{"rgbaBlackAlpha127",
                  [] {
                      return onePixel(ColourType::rgba, {0, 0, 0, 127});
                  },
                  128},
        // red (255 * 64 + 255 * 191 + 127) / 255 = 255, green and blue 191: 0.299 * 255 + 0.701 * 191
        PixelCase{"rgbaQuarterRed",
                  [] {
                      return onePixel(ColourType::rgba, {255, 0, 0, 64});
                  },
                  210},
        PixelCase{"greyAlphaOpaque",
                  [] {
                      // Grey with alpha is stored as four bytes a pixel, the grey value three
                      // times and then alpha, just like RGBA.
                      return onePixel(ColourType::greyAlpha, {90, 90, 90, 255});
                  },
                  90},
        PixelCase{"greyAlphaHalf",
                  [] {
                      return onePixel(ColourType::greyAlpha, {0, 0, 0, 128});
                  },
                  127},
        PixelCase{"greyAlphaTransparent",
                  [] {
                      return onePixel(ColourType::greyAlpha, {17, 17, 17, 0});
                  },
                  255},
        PixelCase{"paletteOpaque",
                  [] {
                      return paletteOf({{0, 0, 0, 255}, {255, 0, 0, 255}}, false, 1);
                  },
                  76},
        PixelCase{"paletteTransparentEntry",
                  [] {
                      return paletteOf({{0, 0, 0, 255}, {0, 0, 0, 0}}, true, 1);
                  },
                  255},
        PixelCase{"paletteHalfEntry",
                  [] {
                      // The same blend as black with alpha 128 in an RGBA picture, so the result
                      // is 127 here too.
                      return paletteOf({{0, 0, 0, 128}}, true, 0);
                  },
                  127},
        PixelCase{"paletteAlphaUnused",
                  [] {
                      // The entry's alpha is 0, but the palette is not marked as having alpha, so
                      // it is ignored: black stays 0 and does not become white.
                      return paletteOf({{0, 0, 0, 0}}, false, 0);
                  },
                  0},
        PixelCase{"paletteIndexBeyond",
                  [] {
                      // Index 5 with a single white entry: an index outside the palette counts as
                      // black, so the result can't come from the entry that exists.
                      return paletteOf({{255, 255, 255, 255}}, false, 5);
                  },
                  0},
        PixelCase{"rgbKeyMatches",
                  [] {
                      return keyed(ColourType::rgb, {10, 20, 30}, {10, 20, 30, 0});
                  },
                  255},
        PixelCase{"rgbKeyDiffersInBlue",
                  [] {
                      return keyed(ColourType::rgb, {10, 20, 30}, {10, 20, 31, 0});
                  },
                  18}, // 18.15
        PixelCase{"greyKeyMatches",
                  [] {
                      // The first three key bytes differ from the pixel and only the fourth equals
                      // 40, so the match proves which byte is compared.
                      return keyed(ColourType::grey, {40}, {0, 0, 0, 40});
                  },
                  255},
        PixelCase{"greyKeyUsesGreyByte",
                  [] {
                      // The reverse of the case before: the first three bytes equal the pixel and
                      // the fourth does not, so the pixel stays visible.
                      return keyed(ColourType::grey, {40}, {40, 40, 40, 41});
                  },
                  40},
        PixelCase{"rgbaKeyUnused",
                  [] {
                      // The pixel's colour equals the key, but RGBA takes its transparency from
                      // the alpha channel alone, so opaque black stays black.
                      return keyed(ColourType::rgba, {0, 0, 0, 255}, {0, 0, 0, 0});
                  },
                  0},
        PixelCase{"cmykNoInk",
                  [] {
                      return onePixel(ColourType::cmyk, {0, 0, 0, 0});
                  },
                  255},
        PixelCase{"cmykBlack",
                  [] {
                      return onePixel(ColourType::cmyk, {0, 0, 0, 255});
                  },
                  0},
        // cyan leaves green and blue: 0.587 * 255 + 0.114 * 255 = 178.755
        PixelCase{"cmykCyan",
                  [] {
                      return onePixel(ColourType::cmyk, {255, 0, 0, 0});
                  },
                  179},
        // (255 * 127 + 127) / 255 = 127 in every channel
        PixelCase{"cmykHalfBlack",
                  [] {
                      return onePixel(ColourType::cmyk, {0, 0, 0, 128});
                  },
                  127}),
    [](const testing::TestParamInfo<PixelCase>& param) { return param.param.name; });

TEST(TransparentPicture, EqualsAWhitePicture) {
    // Only the alpha bytes are cleared, at offsets 3, 7, 11 and so on. The colours stay random, so
    // a colour leaking through zero alpha would spoil the white.
    Bytes rgba = noise(40 * 30 * 4, 41);
    for (std::size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 0;
    const FastImage transparent = makeImage(ColourType::rgba, 40, 30, rgba);
    const FastImage white = makeImage(ColourType::rgb, 40, 30, Bytes(40 * 30 * 3, 255));
    EXPECT_EQ(shownLuma(transparent, 40, 30), Bytes(40 * 30, 255));
    EXPECT_EQ(shownLuma(transparent, 17, 11), Bytes(17 * 11, 255));
    EXPECT_EQ(shownSimilarity(transparent, white, 40, 30), 1.0);
    EXPECT_EQ(shownSimilarity(transparent, white, 23, 19), 1.0);
}

TEST(KeyedPicture, MatchesTheSamePictureWithTheKeyMadeTransparent) {
    Bytes rgb = noise(20 * 10 * 3, 51);
    // Nine bytes are three RGB pixels, so the key sits at pixels 0, 3, 6 and so on, counted across
    // row ends.
    for (std::size_t i = 0; i < rgb.size(); i += 9) { // every third pixel is the key
        rgb[i] = 1;
        rgb[i + 1] = 2;
        rgb[i + 2] = 3;
    }
    FastImage keyedImage = makeImage(ColourType::rgb, 20, 10, rgb);
    keyedImage.hasColourKey = true;
    keyedImage.colourKey = {1, 2, 3, 0};
    // The key is converted in a second picture because `keyedImage` must keep its key for the
    // comparisons below.
    FastImage withAlpha(keyedImage);
    withAlpha.keyToAlpha();
    ASSERT_EQ(withAlpha.colourType, ColourType::rgba);
    const Bytes luma = shownLuma(keyedImage, 20, 10);
    EXPECT_EQ(luma, shownLuma(withAlpha, 20, 10));
    // Of 200 pixels, 0, 3, ... 198 carry the key, which makes 67. The exact count also needs no
    // other pixel to come out at 255, which rests on the seed.
    EXPECT_EQ(std::count(luma.begin(), luma.end(), 255), 67);
    // A reduction mixes key pixels with their neighbours, so the key has to be applied before
    // averaging; afterwards the exact key colour would be blurred away.
    EXPECT_EQ(shownLuma(keyedImage, 7, 3), shownLuma(withAlpha, 7, 3));
}

// Every pixel of a random picture of each colour type, at its own size, against the documented
// compositing and luma; the pictures' rows are padded, so row addressing is checked too.
class OwnSizeLuma : public testing::TestWithParam<ColourType> {};

TEST_P(OwnSizeLuma, IsEveryPixelsCompositedLuma) {
    const ColourType type = GetParam();
    const int width = 45, height = 7;
    FastImage image = randomImage(type, width, height, 61);
    // randomImage makes its palette entries opaque, so random alphas are put in here to bring the
    // blending into play for palette pictures.
    if (type == ColourType::palette) {
        image.paletteHasAlpha = true;
        const Bytes alphas = noise(256, 62);
        for (std::size_t i = 0; i < image.palette.size(); ++i)
            image.palette[i].alpha = alphas[i];
    }
    const Bytes luma = shownLuma(image, width, height);
    ASSERT_EQ(luma.size(), area(width, height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const auto yy = static_cast<std::size_t>(y);
            const auto xx = static_cast<std::size_t>(x);
            std::uint8_t expected = 0;
            switch (type) {
            case ColourType::grey:
                // Taken over directly: the weights add up to 1000, so equal channels give (1000 *
                // v + 500) / 1000 = v.
                expected = image.pixels.row(yy)[xx];
                break;
            case ColourType::rgb: {
                const std::uint8_t* p = image.pixels.row(yy) + 3 * xx;
                expected = expectedLuma(p[0], p[1], p[2], 255);
                break;
            }
            case ColourType::greyAlpha:
            case ColourType::rgba: {
                const std::uint8_t* p = image.pixels.row(yy) + 4 * xx;
                expected = expectedLuma(p[0], p[1], p[2], p[3]);
                break;
            }
            case ColourType::cmyk: {
                const std::uint8_t* p = image.pixels.row(yy) + 4 * xx;
                // Each ink takes away light, and black scales what is left. With ink 0 and black
                // 128 this is (255 * 127 + 127) / 255 = 127.
                const auto ink = [k = p[3]](int v) { return ((255 - v) * (255 - k) + 127) / 255; };
                expected = expectedLuma(ink(p[0]), ink(p[1]), ink(p[2]), 255);
                break;
            }
            case ColourType::palette: {
                // Indices are stored without row padding, so they are addressed by the width,
                // while the other types go through pixels.row().
                const PaletteEntry& entry = image.palette[image.indices[area(width, y) + xx]];
                expected = expectedLuma(entry.red, entry.green, entry.blue, entry.alpha);
                break;
            }
            }
            // Stops at the first wrong pixel, so one systematic error does not report all 315 of
            // them.
            ASSERT_EQ(luma[area(width, y) + xx], expected) << "pixel " << x << ", " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, OwnSizeLuma,
                         testing::Values(ColourType::grey, ColourType::rgb, ColourType::greyAlpha,
                                         ColourType::rgba, ColourType::cmyk, ColourType::palette));

// At another size, the plane is the area-averaging resize of the own-size plane.
struct ResizeCase {
    const char* name;
    ColourType type;
    int width, height, targetWidth, targetHeight;
};

std::ostream& operator<<(std::ostream& out, const ResizeCase& c) {
    return out << c.name;
}

class ResizedLuma : public testing::TestWithParam<ResizeCase> {};

TEST_P(ResizedLuma, IsTheAreaAverageOfTheOwnSizePlane) {
    const ResizeCase& c = GetParam();
    const FastImage image = randomImage(c.type, c.width, c.height, 71);
    // The luma is taken first and resized afterwards. Averaging the colours first would round at
    // another point and could differ by a level, which the exact comparison would not accept.
    const Bytes own = shownLuma(image, c.width, c.height);
    Bytes expected(area(c.targetWidth, c.targetHeight));
    // Both planes are tightly packed, so their strides are simply their widths.
    pixelops::resizeArea({own.data(), static_cast<std::size_t>(c.width)}, c.width, c.height,
                         {expected.data(), static_cast<std::size_t>(c.targetWidth)}, c.targetWidth,
                         c.targetHeight, 1);
    EXPECT_EQ(shownLuma(image, c.targetWidth, c.targetHeight), expected);
}

// The uneven sizes make target pixels cover fractions of source pixels. The palette row is
// enlarged across (30 to 45) and reduced down (80 to 20) in one call.
INSTANTIATE_TEST_SUITE_P(Cases, ResizedLuma,
                         testing::Values(ResizeCase{"rgbHalved", ColourType::rgb, 96, 64, 48, 32},
                                         ResizeCase{"rgbUneven", ColourType::rgb, 97, 61, 40, 29},
                                         ResizeCase{"rgbaEnlarged", ColourType::rgba, 13, 9, 40, 31},
                                         ResizeCase{"paletteMixed", ColourType::palette, 30, 80, 45, 20},
                                         ResizeCase{"greyToOneRow", ColourType::grey, 50, 50, 20, 1},
                                         ResizeCase{"cmykReduced", ColourType::cmyk, 64, 64, 7, 5}),
                         [](const testing::TestParamInfo<ResizeCase>& param) { return param.param.name; });

// Fed a row at a time, a grey or RGB picture gives shownLuma's plane at its own size, reduced and
// enlarged; rows out of turn change nothing, and a plane is not given before its rows are in.
class LumaFedByRows : public testing::TestWithParam<ResizeCase> {};

TEST_P(LumaFedByRows, IsShownLumaByteForByte) {
    const ResizeCase& c = GetParam();
    const FastImage image = randomImage(c.type, c.width, c.height, 73);
    // The table holds only RGB and grey pictures, so whatever is not RGB has one byte a pixel.
    const int components = c.type == ColourType::rgb ? 3 : 1;
    ShownLumaRows rows(c.width, c.height, components, c.targetWidth, c.targetHeight);
    const auto rowOf = [&image](int y) {
        // The stride is used because the rows are padded; stepping by width times components would
        // drift from the second row on.
        return image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.stride);
    };
    for (int y = 0; y < c.height; ++y) {
        // One row is still missing, so take() has to throw. It must also leave the collected rows
        // intact, because the loop goes on and the final plane is compared in full.
        if (y == c.height - 1) {
            EXPECT_EQ(pixelErrorOf([&] { rows.take(); }), "Similarity of an empty picture");
        }
        rows.addRow(static_cast<std::size_t>(y), rowOf(y));
        // Row 0's bytes are passed under the current number, so accepting them after the first row
        // would mix wrong pixels into the plane.
        rows.addRow(static_cast<std::size_t>(y), rowOf(0)); // given twice: ignored
        // After row y the next one due is y + 1, so y + 2 is one too early. The condition keeps
        // the number within the picture, which limits this to rows out of turn.
        if (y + 2 < c.height)
            rows.addRow(static_cast<std::size_t>(y + 2), rowOf(0)); // ahead of its turn: ignored
    }
    EXPECT_TRUE(rows.complete());
    EXPECT_EQ(rows.take(), shownLuma(image, c.targetWidth, c.targetHeight));
}

INSTANTIATE_TEST_SUITE_P(Cases, LumaFedByRows,
                         testing::Values(ResizeCase{"rgbOwnSize", ColourType::rgb, 37, 23, 37, 23},
                                         ResizeCase{"rgbUneven", ColourType::rgb, 97, 61, 40, 29},
                                         ResizeCase{"rgbEnlarged", ColourType::rgb, 13, 9, 40, 31},
                                         ResizeCase{"greyOwnSize", ColourType::grey, 20, 30, 20, 30},
                                         ResizeCase{"greyToOneRow", ColourType::grey, 50, 50, 20, 1}),
                         [](const testing::TestParamInfo<ResizeCase>& param) { return param.param.name; });

TEST(LumaFedByRows, RefusesWhatShownLumaRefuses) {
    // A source that can't be used, here by four components or a zero width, is reported as an
    // empty picture; a bad target size is reported as out of memory.
    EXPECT_EQ(pixelErrorOf([] { ShownLumaRows(8, 8, 4, 8, 8); }), "Similarity of an empty picture");
    EXPECT_EQ(pixelErrorOf([] { ShownLumaRows(0, 8, 3, 8, 8); }), "Similarity of an empty picture");
    EXPECT_EQ(pixelErrorOf([] { ShownLumaRows(8, 8, 3, 0, 8); }), "Out of memory");
    // 65536 * 65536 is 2^32, which is 0 when kept in 32 bits, so the limit must be checked in a
    // wider type.
    EXPECT_EQ(pixelErrorOf([] { ShownLumaRows(8, 8, 3, 1 << 16, 1 << 16); }), "Out of memory");
}

// ---- how degradation is measured ----

// A colour picture with detail at several scales: waves plus fine noise.
FastImage texturedPicture(int width, int height) {
    const Bytes grain = noise(area(width, height) * 3, 81);
    Bytes rgb(grain.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The waves stay within 90 of the base value, which is 120, 140 or 160 by channel; the
            // grain adds -16 to 15. The top can reach 265, hence the clamp.
            const double wave = 60 * std::sin(x / 7.0) * std::cos(y / 5.0) + 30 * std::sin((x + y) / 3.0);
            for (std::size_t channel = 0; channel < 3; ++channel) {
                const std::size_t i = (area(width, y) + static_cast<std::size_t>(x)) * 3 + channel;
                rgb[i] =
                    clampByte(static_cast<int>(std::lround(120 + 20 * static_cast<double>(channel) + wave)) +
                              grain[i] / 8 - 16);
            }
        }
    return makeImage(ColourType::rgb, width, height, rgb);
}

TEST(Degradation, EightByEightBlockAveragingIsClearlyVisible) {
    const int width = 256, height = 192;
    const FastImage original = texturedPicture(width, height);
    // The blocks are averaged in place. They do not overlap, so a block's sum still reads original
    // pixels, and both sides are multiples of 8, so no partial block is left at the edges.
    FastImage blocky(original);
    for (int by = 0; by < height; by += 8)
        for (int bx = 0; bx < width; bx += 8)
            for (std::size_t channel = 0; channel < 3; ++channel) {
                int sum = 0;
                for (int y = by; y < by + 8; ++y)
                    for (int x = bx; x < bx + 8; ++x)
                        sum += blocky.pixels.row(
                            static_cast<std::size_t>(y))[static_cast<std::size_t>(x) * 3 + channel];
                // Writing starts only after the block's 64 values are summed. Adding 32 before
                // dividing by 64 rounds the mean to nearest.
                for (int y = by; y < by + 8; ++y)
                    for (int x = bx; x < bx + 8; ++x)
                        blocky.pixels.row(
                            static_cast<std::size_t>(y))[static_cast<std::size_t>(x) * 3 + channel] =
                            static_cast<std::uint8_t>((sum + 32) / 64);
            }
    // Averaging keeps the mean of a block but removes its detail, so the loss shows in the
    // variance and covariance parts of the score.
    EXPECT_LT(shownSimilarity(original, blocky, width, height), 0.97);
}

TEST(Degradation, OneLevelOfNoiseIsNot) {
    const int width = 256, height = 192;
    const FastImage original = texturedPicture(width, height);
    FastImage noisy(original);
    // Modulo 3 less 1 makes the change -1, 0 or 1 for each channel value.
    const Bytes change = noise(area(width, height) * 3, 91);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        std::uint8_t* row = noisy.pixels.row(y);
        for (std::size_t i = 0; i < static_cast<std::size_t>(width) * 3; ++i)
            row[i] = clampByte(row[i] + change[y * static_cast<std::size_t>(width) * 3 + i] % 3 - 1);
    }
    const double similarity = shownSimilarity(original, noisy, width, height);
    EXPECT_GT(similarity, 0.99);
    // Such a small change must still be told apart from identity, which is the only input here
    // expected to reach 1.0.
    EXPECT_LT(similarity, 1.0);
}

// ---- refused arguments ----

struct PlaneSizeCase {
    const char* name;
    // The lengths of the two planes, given apart from width and height so that a case can make
    // them disagree.
    std::size_t sizeA, sizeB;
    int width, height;
    const char* error;
};

std::ostream& operator<<(std::ostream& out, const PlaneSizeCase& c) {
    return out << c.name;
}

class RefusedPlanes : public testing::TestWithParam<PlaneSizeCase> {};

TEST_P(RefusedPlanes, Throw) {
    const PlaneSizeCase& c = GetParam();
    // The contents are constant because the refusal depends on the sizes alone.
    const Bytes a(c.sizeA, 1), b(c.sizeB, 1);
    EXPECT_EQ(pixelErrorOf([&] { structuralSimilarity(a, b, c.width, c.height); }), c.error);
}

// The size is judged before the plane lengths: 65536 x 4097 with planes of 4 bytes reports out of
// memory, not a mismatch. In the negative case -2 * -5 = 10 equals both lengths, so a test of the
// product alone would let it through. Two planes of equal length are still refused when that
// length is not width times height, as with 30 bytes for 5 x 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedPlanes,
    testing::Values(PlaneSizeCase{"zeroWidth", 0, 0, 0, 5, "Out of memory"},
                    PlaneSizeCase{"zeroHeight", 0, 0, 5, 0, "Out of memory"},
                    PlaneSizeCase{"negativeWidth", 10, 10, -2, -5, "Out of memory"},
                    PlaneSizeCase{"aboveMaxPixels", 4, 4, 65536, 4097, "Out of memory"},
                    PlaneSizeCase{"hugeBoth", 4, 4, INT_MAX, INT_MAX, "Out of memory"},
                    PlaneSizeCase{"firstShort", 19, 20, 5, 4, "Similarity of pictures of different sizes"},
                    PlaneSizeCase{"secondLong", 20, 21, 5, 4, "Similarity of pictures of different sizes"},
                    PlaneSizeCase{"bothOtherSize", 30, 30, 5, 4, "Similarity of pictures of different sizes"},
                    PlaneSizeCase{"bothEmpty", 0, 0, 1, 1, "Similarity of pictures of different sizes"}),
    [](const testing::TestParamInfo<PlaneSizeCase>& param) { return param.param.name; });

struct TargetCase {
    const char* name;
    int width, height;
};

std::ostream& operator<<(std::ostream& out, const TargetCase& c) {
    return out << c.name;
}

class RefusedTargetSize : public testing::TestWithParam<TargetCase> {};

// The picture is valid, so only the target size can be at fault. Both entry points have to give
// the same text.
TEST_P(RefusedTargetSize, IsOutOfMemory) {
    const TargetCase& c = GetParam();
    const FastImage image = randomImage(ColourType::rgb, 4, 4, 1);
    EXPECT_EQ(pixelErrorOf([&] { shownLuma(image, c.width, c.height); }), "Out of memory");
    EXPECT_EQ(pixelErrorOf([&] { shownSimilarity(image, image, c.width, c.height); }), "Out of memory");
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedTargetSize,
                         testing::Values(TargetCase{"zeroWidth", 0, 4}, TargetCase{"zeroHeight", 4, 0},
                                         TargetCase{"negative", -1, -1},
                                         TargetCase{"aboveMaxPixels", 65536, 4097},
                                         TargetCase{"hugeBoth", INT_MAX, INT_MAX}),
                         [](const testing::TestParamInfo<TargetCase>& param) { return param.param.name; });

struct EmptyCase {
    const char* name;
    FastImage (*make)();
};

std::ostream& operator<<(std::ostream& out, const EmptyCase& c) {
    return out << c.name;
}

class EmptyPicture : public testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyPicture, IsRefused) {
    const FastImage empty = GetParam().make();
    // A usable partner picture lets the unusable one be tried in first and in second place;
    // checking only one of the two arguments would fail here.
    const FastImage fine = randomImage(ColourType::rgb, 4, 4, 1);
    const char* text = "Similarity of an empty picture";
    EXPECT_EQ(pixelErrorOf([&] { shownLuma(empty, 4, 4); }), text);
    EXPECT_EQ(pixelErrorOf([&] { shownSimilarity(empty, fine, 4, 4); }), text);
    EXPECT_EQ(pixelErrorOf([&] { shownSimilarity(fine, empty, 4, 4); }), text);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmptyPicture,
                         testing::Values(EmptyCase{"default", [] { return FastImage(); }},
                                         EmptyCase{"sizeWithoutPixels",
                                                   [] {
                                                       FastImage image;
                                                       image.colourType = ColourType::rgb;
                                                       image.width = 4;
                                                       image.height = 4;
                                                       // The stride is ample for four RGB pixels, which
                                                       // need 12 bytes, so the missing pixel bytes are the
                                                       // only thing wrong.
                                                       image.stride = 64;
                                                       return image;
                                                   }},
                                         EmptyCase{"paletteWithoutIndices",
                                                   [] {
                                                       FastImage image =
                                                           randomImage(ColourType::palette, 4, 4, 2);
                                                       image.indices.clear();
                                                       return image;
                                                   }},
                                         EmptyCase{"paletteWithTooFewIndices",
                                                   [] {
                                                       FastImage image =
                                                           randomImage(ColourType::palette, 4, 4, 2);
                                                       // 4 x 4 needs 16 indices. One short is enough to be
                                                       // refused, or the last pixel would be read past the
                                                       // end.
                                                       image.indices.resize(15);
                                                       return image;
                                                   }},
                                         EmptyCase{"strideShorterThanARow",
                                                   [] {
                                                       FastImage image =
                                                           randomImage(ColourType::rgba, 20, 4, 3);
                                                       // 20 RGBA pixels take 80 bytes, so this stride is
                                                       // one byte too short.
                                                       image.stride = 79;
                                                       return image;
                                                   }},
                                         EmptyCase{"noSuchColourType",
                                                   [] {
                                                       FastImage image =
                                                           randomImage(ColourType::grey, 4, 4, 4);
                                                       // The size, stride and pixels still describe a valid
                                                       // grey picture, so the refusal rests on the type
                                                       // value alone.
                                                       image.colourType = static_cast<ColourType>(1);
                                                       return image;
                                                   }}),
                         [](const testing::TestParamInfo<EmptyCase>& param) { return param.param.name; });

} // namespace
} // namespace trelvane
