// JPEG pictures decoded at a reduced scale: chosen for a picture reduced 4 times and not for one
// reduced 1.5 times or reduced to a small picture, never for CMYK or when full-size decoding is
// asked for, and looking like the full-size path's result (structural similarity of at least 0.99;
// the same bytes when decoded at full size), cropped or not.
#include "tests/unit/picturepass/PicturePassSupport.h"

#include "streams/TempFileInputStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <ostream>
#include <string>

namespace trelvane::passtest {
namespace {

// Mean structural similarity of two equally sized pictures' luma, over 8 x 8 windows with the usual
// constants for 8-bit samples (1.0: identical).
double structuralSimilarity(const FastImage& a, const FastImage& b) {
    if (a.width != b.width || a.height != b.height)
        return 0;
    const Bytes ra = rgbOf(a);
    const Bytes rb = rgbOf(b);
    auto luma = [](const Bytes& rgb, std::size_t i) {
        return 0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2];
    };
    const double c1 = (0.01 * 255) * (0.01 * 255);
    const double c2 = (0.03 * 255) * (0.03 * 255);
    double sum = 0;
    int windows = 0;
    for (int wy = 0; wy + 8 <= a.height; wy += 8)
        for (int wx = 0; wx + 8 <= a.width; wx += 8) {
            double mx = 0, my = 0, xx = 0, yy = 0, xy = 0;
            for (int y = wy; y < wy + 8; ++y)
                for (int x = wx; x < wx + 8; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x);
                    const double p = luma(ra, i);
                    const double q = luma(rb, i);
                    mx += p;
                    my += q;
                    xx += p * p;
                    yy += q * q;
                    xy += p * q;
                }
            mx /= 64;
            my /= 64;
            const double vx = xx / 64 - mx * mx;
            const double vy = yy / 64 - my * my;
            const double cov = xy / 64 - mx * my;
            sum += ((2 * mx * my + c1) * (2 * cov + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2));
            ++windows;
        }
    return windows ? sum / windows : 0;
}

struct ReductionCase {
    std::string name;
    int width;          // of the JPEG
    int height;
    std::int16_t shown; // shape width and height in master units (5760 x 4320 slide, 1024 x 768 display)
    std::int16_t shownHeight;
    std::vector<Property> crop;
    bool reduced;       // the reduced-scale decode is expected
};

std::ostream& operator<<(std::ostream& out, const ReductionCase& c) { return out << c.name; }

Deck deckOf(const ReductionCase& c, const Bytes& jpeg) {
    Deck deck;
    deck.pictures = {picture(blipType::jpeg, jpeg)};
    Shape shape;
    shape.right = c.shown;
    shape.bottom = c.shownHeight;
    shape.properties = c.crop;
    deck.shapes = {shape};
    return deck;
}

// The picture the pass stores for the deck, and whether it decoded at a reduced scale.
struct Outcome {
    bool reduced = false;
    bool replaced = false;
    std::unique_ptr<FastImage> image;
    Bytes data; // as stored
};

Outcome prepareAndFinish(const Deck& deck, const JobSettings& settings) {
    OpenedDeck opened(deck);
    Blip& blip = opened.blip(0);
    PreparedPicture prepared = blip.prepare(PictureTarget{1024, 768, 5760, 4320, settings}, nullptr);
    Outcome outcome;
    outcome.reduced = prepared.picture.reducedDecode;
    outcome.replaced = prepared.picture.replace;
    blip.finish(prepared, opened.entry(0));
    if (blip.modified) {
        TempFileInputStream in(blip.useWholePicture ? *blip.wholePictureFile : *blip.resultFile);
        Bytes data(blip.dataSize);
        in.read(data.data(), data.size());
        outcome.image = decodeBlipData(blip.header.type, data);
        outcome.data = std::move(data);
    }
    return outcome;
}

class ReducedDecode : public testing::TestWithParam<ReductionCase> {};

TEST_P(ReducedDecode, IsChosenByTheReductionAndLooksLikeTheFullSizePath) {
    const ReductionCase& c = GetParam();
    const Bytes jpeg = jpegRgb(c.width, c.height, photoSamples(c.width, c.height, 7), 92);
    const Deck deck = deckOf(c, jpeg);
    const Outcome reduced = prepareAndFinish(deck, JobSettings{});
    const Outcome full = prepareAndFinish(deck, settingsWith([](JobSettings& s) { s.reducedJpegDecode = false; }));
    EXPECT_EQ(reduced.reduced, c.reduced);
    EXPECT_FALSE(full.reduced);
    ASSERT_TRUE(reduced.image && full.image) << "both paths replace the picture";
    EXPECT_EQ(reduced.image->width, full.image->width);
    EXPECT_EQ(reduced.image->height, full.image->height);
    const double similarity = structuralSimilarity(*reduced.image, *full.image);
    std::cout << c.name << ": structural similarity to the full-size path " << similarity << "\n";
    EXPECT_GE(similarity, 0.99);
    // At full size and reduced less than twice, the row-by-row decode interpolates the colour
    // planes as the whole-picture path does: its pixels, hence its bytes.
    if (!c.reduced && (c.width < 2 * reduced.image->width || c.height < 2 * reduced.image->height)) {
        EXPECT_TRUE(reduced.data == full.data);
    }
}

// A 1.5x reduction leaves no scale below full size with enough margin (it is decoded row by row
// at full size); 4x takes one, unless the target is small (160 x 120 here).
INSTANTIATE_TEST_SUITE_P(
    Pictures, ReducedDecode,
    testing::Values(ReductionCase{"reducedFourTimes", 1600, 1200, 2250, 1688, {}, true},
                    ReductionCase{"reducedOneAndAHalfTimes", 900, 675, 5760, 4320, {}, false},
                    ReductionCase{"reducedFourTimesCropped", 2400, 1600, 2000, 1300, crop(0.13, 0.07, 0.21, 0.11), true},
                    ReductionCase{"reducedEightTimesOddSize", 3201, 2133, 2160, 1440, {}, true},
                    ReductionCase{"reducedFourTimesToASmallPicture", 640, 480, 900, 675, {}, false}),
    caseName<ReductionCase>);

TEST(ReducedDecodeRefused, CmykAndFullSizeDecodeKeepTheFullSizePath) {
    ReductionCase c{"cmyk", 1600, 1200, 2250, 1688, {}, false};
    const Outcome cmyk = prepareAndFinish(deckOf(c, jpegCmyk(1600, 1200, 92)), JobSettings{});
    EXPECT_FALSE(cmyk.reduced);
    EXPECT_TRUE(cmyk.replaced);
    const Bytes jpeg = jpegRgb(1600, 1200, photoSamples(1600, 1200, 7), 92);
    const Outcome asked = prepareAndFinish(deckOf(c, jpeg), settingsWith([](JobSettings& s) { s.reducedJpegDecode = false; }));
    EXPECT_FALSE(asked.reduced);
    EXPECT_TRUE(asked.replaced);
}

} // namespace
} // namespace trelvane::passtest
