// Cropping a picture to what its shapes show and resampling it for the display: the geometry on a
// blip of an opened presentation, and the crop values written back to the shapes end to end.
#include "tests/unit/picturepass/PicturePassSupport.h"

#include "engine/Pictures.h"
#include "pictures/RasterImage.h"
#include "streams/Exception.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <ostream>

namespace trelvane::passtest {
namespace {

// Checks the cropping and resampling of a picture twice: directly on one blip of an opened deck,
// and through a full pass whose output is read back. The table cases open a deck whose shapes all
// show picture 0, call cropAndResample() on generated pixels, and compare the image and the blip's
// crop list with the expected values. The end-to-end cases store an encoded picture, run the pass
// in a scratch directory and decode what it wrote. Where pixels are compared, the expected ones
// are cut or shrunk from the source samples by separate helpers.
struct Area {
    int x, y, w, h;
};

// A crop fraction as the shape stores it (16.16, rounded to the nearest).
double stored(double fraction) { return static_cast<std::int32_t>(fixed(fraction)) / 65536.0; }

// Only right and bottom are set; left and top keep the defaults of Shape, so the two arguments act
// as width and height in master units. On the 5760-unit slide shown 1024 pixels wide, 1440 units
// come to 1440 * 1024 / 5760 = 256 pixels.
Shape anchored(std::int16_t right, std::int16_t bottom, std::vector<Property> properties = {}) {
    Shape shape;
    shape.right = right;
    shape.bottom = bottom;
    shape.properties = std::move(properties);
    return shape;
}
// Over the whole 4:3 slide: 1024 x 768 pixels on the default display.
Shape full(std::vector<Property> properties = {}) { return anchored(5760, 4320, std::move(properties)); }
// A quarter of the slide wide and high: 256 x 192 pixels.
Shape quarter(std::vector<Property> properties = {}) { return anchored(1440, 1080, std::move(properties)); }

std::vector<Property> with(std::vector<Property> properties, Property more) {
    properties.push_back(more);
    return properties;
}

using Fractions = std::array<double, 4>; // left, top, right, bottom

// The defaults describe an 800 x 600 picture on a 4:3 slide. Designated initializers must follow
// the order of declaration, so moving a field breaks the cases. outWidth and outHeight have no
// usable default, and entries needs one element per shape.
struct GeometryCase {
    const char* name;
    int width = 800;
    int height = 600;
    std::vector<Shape> shapes = {};
    std::int32_t slideWidth = 5760;
    std::int32_t slideHeight = 4320;
    void (*change)(JobSettings&) = nullptr;
    bool transparentColour = false;
    std::optional<Area> kept = std::nullopt; // the part of the picture cropped to; none: not cropped
    int outWidth = 0;
    int outHeight = 0;
    std::vector<Fractions> entries = {}; // each shape's crop afterwards, relative to the new picture
};

void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.name; }

// With cropping off, the hidden part stays in the picture and needs pixels too: half the width
// shown at 256 pixels asks for 256 / 0.5 = 512 across the whole picture.
void noCropping(JobSettings& settings) { settings.cropPictures = false; }
void noResizing(JobSettings& settings) { settings.resizePictures = false; }

// Opens a presentation whose one picture the shapes show (its data is never read here).
OpenedDeck openWithShapes(const std::vector<Shape>& shapes, std::int32_t slideWidth, std::int32_t slideHeight) {
    Deck deck;
    deck.slideWidth = slideWidth;
    deck.slideHeight = slideHeight;
    deck.pictures = {picture(blipType::png, test::patternBytes(100, 1))};
    deck.shapes = shapes;
    return OpenedDeck(deck);
}

// The kept area is the bounding box of what the shapes show, and each crop is then restated
// relative to it. Side by side, the shapes show columns 0 to 200 and 400 to 600 of 800, so 600 are
// kept; the first now cuts (600 - 200) / 600 = 2/3 from its right, the second 400 / 600 = 2/3 from
// its left. A negative crop is a frame: edges at -200 and 400 are clamped to 0 and 400, and the
// left crop becomes -200 / 400 = -0.5.
std::vector<GeometryCase> geometryCases() {
    const double third = 1.0 / 3, twoThirds = 2.0 / 3;
    // Needed sizes are truncated, but crop edges are rounded. Crops of 640 and 1408 in 16.16 on
    // 256 pixels are 2.5 and 5.5; the edges 2.5 and 250.5 round to 3 and 251, which leaves 248. A
    // crop of 1 from the right leaves nothing to show, so that entry has no say in the kept area,
    // yet it is still restated: relative to columns 400 to 800, its two edges at 0 give -400 / 400
    // = -1 and (800 - 0) / 400 = 2.
    return {
        // resampling
        {.name = "NoShapeNeitherCropsNorResamples", .outWidth = 800, .outHeight = 600},
        {.name = "NoShapeWithoutCroppingIsNotResampled", .change = noCropping, .outWidth = 800, .outHeight = 600},
        {.name = "ShownLargerThanItsPixelsKeepsItsSize", .shapes = {full()}, .outWidth = 800, .outHeight = 600,
         .entries = {{0, 0, 0, 0}}},
        {.name = "ShownSmallerIsResampled", .shapes = {quarter()}, .outWidth = 256, .outHeight = 192,
         .entries = {{0, 0, 0, 0}}},
        {.name = "NeededSizeIsTruncated", .shapes = {anchored(5119, 3839)}, .slideWidth = 10240,
         .slideHeight = 7680, .outWidth = 511, .outHeight = 383, .entries = {{0, 0, 0, 0}}},
        {.name = "FillingTheSlideAtTheDisplaySizeKeepsIt", .width = 1024, .height = 768, .shapes = {full()},
         .outWidth = 1024, .outHeight = 768, .entries = {{0, 0, 0, 0}}},
        {.name = "LargestNeedWins", .shapes = {quarter(), anchored(2880, 2160)}, .outWidth = 512, .outHeight = 384,
         .entries = {{0, 0, 0, 0}, {0, 0, 0, 0}}},
        {.name = "TurnedShapeNeedsItsSidesExchanged",
         .shapes = {anchored(1440, 2160, {{shapeProperty::rotation, 90u << 16}})}, .outWidth = 384,
         .outHeight = 256, .entries = {{0, 0, 0, 0}}},
        {.name = "WideSlide", .width = 2000, .height = 1125, .shapes = {anchored(5760, 3240)}, .slideHeight = 3240,
         .outWidth = 1024, .outHeight = 576, .entries = {{0, 0, 0, 0}}},
        // cropping
        {.name = "CropFromLeft", .shapes = {full(crop(0.25, 0, 0, 0))}, .kept = Area{200, 0, 600, 600},
         .outWidth = 600, .outHeight = 600, .entries = {{0, 0, 0, 0}}},
        {.name = "CropFromTop", .shapes = {full(crop(0, 0.25, 0, 0))}, .kept = Area{0, 150, 800, 450},
         .outWidth = 800, .outHeight = 450, .entries = {{0, 0, 0, 0}}},
        {.name = "CropFromRight", .shapes = {full(crop(0, 0, 0.25, 0))}, .kept = Area{0, 0, 600, 600},
         .outWidth = 600, .outHeight = 600, .entries = {{0, 0, 0, 0}}},
        {.name = "CropFromBottom", .shapes = {full(crop(0, 0, 0, 0.25))}, .kept = Area{0, 0, 800, 450},
         .outWidth = 800, .outHeight = 450, .entries = {{0, 0, 0, 0}}},
        {.name = "TwoShapesSideBySideKeepTheirBoundingBox",
         .shapes = {full(crop(0, 0, 0.75, 0)), full(crop(0.5, 0, 0.25, 0))}, .kept = Area{0, 0, 600, 600},
         .outWidth = 600, .outHeight = 600, .entries = {{0, 0, twoThirds, 0}, {twoThirds, 0, 0, 0}}},
        {.name = "TwoShapesOneAboveTheOther",
         .shapes = {full(crop(0, 0.5, 0, 0)), full(crop(0, 0.25, 0, 0.5))}, .kept = Area{0, 150, 800, 450},
         .outWidth = 800, .outHeight = 450, .entries = {{0, third, 0, 0}, {0, 0, 0, twoThirds}}},
        {.name = "FrameIsClampedToThePicture", .shapes = {full(crop(-0.25, 0, 0.5, 0))},
         .kept = Area{0, 0, 400, 600}, .outWidth = 400, .outHeight = 600, .entries = {{-0.5, 0, 0, 0}}},
        {.name = "FrameAllRoundKeepsThePicture", .shapes = {full(crop(-0.1, -0.1, -0.1, -0.1))}, .outWidth = 800,
         .outHeight = 600, .entries = {{stored(-0.1), stored(-0.1), stored(-0.1), stored(-0.1)}}},
        {.name = "ShapeWithoutCropShowsItAll", .shapes = {full(), full(crop(0.5, 0, 0, 0))}, .outWidth = 800,
         .outHeight = 600, .entries = {{0, 0, 0, 0}, {0.5, 0, 0, 0}}},
        {.name = "InvalidEntryIsLeftOutOfTheUnion", .shapes = {full(crop(0.5, 0, 0, 0)), full(crop(0, 0, 1, 0))},
         .kept = Area{400, 0, 400, 600}, .outWidth = 400, .outHeight = 600,
         .entries = {{0, 0, 0, 0}, {-1, 0, 2, 0}}},
        {.name = "OnlyInvalidEntriesNeitherCropNorResample", .shapes = {quarter(crop(0, 0, 1, 0))},
         .outWidth = 800, .outHeight = 600, .entries = {{0, 0, 1, 0}}},
        {.name = "HalfPixelsRoundAwayFromZero", .width = 256, .height = 8,
         .shapes = {full({{shapeProperty::cropFromLeft, 640}, {shapeProperty::cropFromRight, 1408}})},
         .kept = Area{3, 0, 248, 8}, .outWidth = 248, .outHeight = 8, .entries = {{0, 0, 0, 0}}},
        {.name = "CroppedThenResampledForTheShownPart", .shapes = {quarter(crop(0.5, 0, 0, 0))},
         .kept = Area{400, 0, 400, 600}, .outWidth = 256, .outHeight = 192, .entries = {{0, 0, 0, 0}}},
        // settings and transparent colours
        {.name = "WithoutCroppingTheVisiblePartSetsTheNeed", .shapes = {quarter(crop(0.5, 0, 0, 0))},
         .change = noCropping, .outWidth = 512, .outHeight = 192, .entries = {{0.5, 0, 0, 0}}},
        {.name = "WithoutCroppingInvalidEntriesAreNotResampledFor", .shapes = {quarter(crop(0, 0, 1, 0))},
         .change = noCropping, .outWidth = 800, .outHeight = 600, .entries = {{0, 0, 1, 0}}},
        {.name = "WithoutResizingOnlyCrops", .shapes = {quarter(crop(0.5, 0, 0, 0))}, .change = noResizing,
         .kept = Area{400, 0, 400, 600}, .outWidth = 400, .outHeight = 600, .entries = {{0, 0, 0, 0}}},
        {.name = "TransparentColourOnlyCrops",
         .shapes = {quarter(with(crop(0.5, 0, 0, 0), transparentColour()))}, .transparentColour = true,
         .kept = Area{400, 0, 400, 600}, .outWidth = 400, .outHeight = 600, .entries = {{0, 0, 0, 0}}},
    };
}

class PassGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(PassGeometry, CropsAndResamplesForTheShapes) {
    const GeometryCase& c = GetParam();
    OpenedDeck opened = openWithShapes(c.shapes, c.slideWidth, c.slideHeight);
    Blip& blip = opened.blip(0);
    ASSERT_EQ(blip.referencingShapes.size(), c.shapes.size());
    const JobSettings settings = settingsWith(c.change);
    // The target takes the slide's size in pixels, not the display's. A 5760 x 3240 slide on a
    // 1024 x 768 display fits at 1024 x 576, so heights scale by 576 / 3240.
    const DisplayFit fit =
        fitSlideIntoDisplay(settings.displayWidth, settings.displayHeight, c.slideWidth, c.slideHeight);
    const Bytes rgb = photoSamples(c.width, c.height);
    RasterImage image(makeImage(ColourType::rgb, c.width, c.height, rgb));

    blip.cropAndResample(image, PictureTarget{fit.width, fit.height, c.slideWidth, c.slideHeight, settings},
                         c.transparentColour);

    ASSERT_EQ(image.width(), c.outWidth);
    ASSERT_EQ(image.height(), c.outHeight);
    const Area kept = c.kept.value_or(Area{0, 0, c.width, c.height});
    const Bytes shown = cropRgb(rgb, c.width, kept.x, kept.y, kept.w, kept.h);
    // When the output has the size of the kept area, the pixels must match almost exactly, hence
    // 99 dB. Otherwise they are compared with a separately shrunk copy, whose filter need not give
    // the same values, so 30 dB is enough.
    if (kept.w == c.outWidth && kept.h == c.outHeight)
        EXPECT_GT(psnr(rgbOf(image.image()), shown), 99.0);
    else
        EXPECT_GT(psnr(rgbOf(image.image()), shrinkRgb(shown, kept.w, kept.h, c.outWidth, c.outHeight)), 30.0);

    ASSERT_EQ(blip.cropList.size(), c.entries.size());
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        const CropData& entry = blip.cropList[i];
        // The tolerance is far below 1 / 65536, about 0.000015, so the list has to hold unrounded
        // fractions: 2/3 would miss it if already cut to 16.16. The input is rounded, though,
        // which is why the case with -0.1 expects -6554 / 65536 from stored().
        EXPECT_NEAR(entry.left(), c.entries[i][0], 1e-9) << "shape " << i;
        EXPECT_NEAR(entry.top(), c.entries[i][1], 1e-9) << "shape " << i;
        EXPECT_NEAR(entry.right(), c.entries[i][2], 1e-9) << "shape " << i;
        EXPECT_NEAR(entry.bottom(), c.entries[i][3], 1e-9) << "shape " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PassGeometry, testing::ValuesIn(geometryCases()), caseName<GeometryCase>);

// The left edge lies at 0.6 * 80 = 48 and the right edge at 0.4 * 80 = 32, a width of -16. Such an
// entry is not passed over like the one with a crop of 1 from the right; the call throws.
TEST(PassGeometryFailures, OverlappingLeftAndRightCropsCannotBeCut) {
    OpenedDeck opened = openWithShapes({full(crop(0.6, 0, 0.6, 0))}, 5760, 4320);
    RasterImage image(makeImage(ColourType::rgb, 80, 60, photoSamples(80, 60)));
    EXPECT_THROW(
        opened.blip(0).cropAndResample(image, PictureTarget{1024, 768, 5760, 4320, JobSettings{}}, false),
        RasterImageException);
}

TEST(PassGeometryFailures, HalfPixelAtTheLeftOfACropReachingTheRightEdgeStaysInside) {
    // A quarter cut from the left of a 6-pixel-wide picture starts at 1.5: pixels 2 to 5 are kept.
    OpenedDeck opened = openWithShapes({full(crop(0.25, 0, 0, 0))}, 5760, 4320);
    const Bytes rgb = photoSamples(6, 4);
    RasterImage image(makeImage(ColourType::rgb, 6, 4, rgb));
    ASSERT_NO_THROW(
        opened.blip(0).cropAndResample(image, PictureTarget{1024, 768, 5760, 4320, JobSettings{}}, false));
    // Both edges are rounded and the width is their difference: 6 - 2 = 4. Rounding the width of
    // 4.5 by itself would give 5, and 2 + 5 reaches past the sixth pixel.
    EXPECT_EQ(image.width(), 4);
    EXPECT_EQ(image.height(), 4);
    EXPECT_GT(psnr(rgbOf(image.image()), cropRgb(rgb, 6, 2, 0, 4, 4)), 99.0);
}

// ---- the transparent colour ----

struct TransparentCase {
    const char* name;
    std::vector<Shape> shapes;
    bool expected;
};

void PrintTo(const TransparentCase& c, std::ostream* os) { *os << c.name; }

class PassTransparentColourShape : public testing::TestWithParam<TransparentCase> {};

// The property counts by its presence on at least one shape, not by its value, so a colour of 0
// gives true as well.
TEST_P(PassTransparentColourShape, IsAnyShapeWithTheProperty) {
    OpenedDeck opened = openWithShapes(GetParam().shapes, 5760, 4320);
    EXPECT_EQ(opened.blip(0).hasTransparentColourShape(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PassTransparentColourShape,
    testing::Values(TransparentCase{"NoShape", {}, false}, TransparentCase{"PlainShape", {full()}, false},
                    TransparentCase{"CroppedShape", {full(crop(0.5, 0, 0, 0))}, false},
                    TransparentCase{"ShapeWithTransparentColour", {full({transparentColour()})}, true},
                    TransparentCase{"BlackIsAColourToo", {full({transparentColour(0)})}, true},
                    TransparentCase{"SecondShapeOfTwo", {full(), quarter({transparentColour()})}, true}),
    caseName<TransparentCase>);

// ---- end to end: crop values written back ----

using CropProperties = std::array<std::int32_t, 4>; // left, top, right, bottom as stored

struct WriteBackCase {
    const char* name;
    std::vector<Shape> shapes;
    std::optional<Area> kept; // none: the picture stays as it was
    // One element per shape, in 16.16 units: 43690 stands for 2/3 and -32768 for -0.5. It is empty
    // when nothing is cropped, since the test then returns before reading it.
    std::vector<CropProperties> written;
};

void PrintTo(const WriteBackCase& c, std::ostream* os) { *os << c.name; }

class PassCropWriteBack : public testing::TestWithParam<WriteBackCase> {
protected:
    test::ScratchDir dir_;
};

// Quarters and halves of 400 x 300 are whole pixels (100, 200, 75, 150), so the rounding of edges
// plays no part in the cases that use them.
constexpr int photoWidth = 400;
constexpr int photoHeight = 300;

const Bytes& photo() {
    static const Bytes samples = photoSamples(photoWidth, photoHeight);
    return samples;
}

TEST_P(PassCropWriteBack, CropsThePictureAndRewritesTheShapes) {
    const WriteBackCase& c = GetParam();
    Deck deck;
    deck.pictures = {picture(blipType::png, pngRgb(photoWidth, photoHeight, photo()))};
    deck.shapes = c.shapes;
    // Lossless and at the cropped size, so that the pixels can be compared.
    PassOutput output = runPass(deck, settingsWith([](JobSettings& s) {
                                    s.useJpeg = false;
                                    s.resizePictures = false;
                                }),
                                dir_);
    ASSERT_EQ(output.entries.size(), 1u);
    ASSERT_EQ(output.shapes.size(), c.shapes.size());

    // When the cut cannot be made, the picture record must match byte for byte and the shapes must
    // keep the crops they came with. Changing one without the other would make the slide show a
    // different part.
    if (!c.kept) {
        EXPECT_EQ(test::recordAt(output.pictures, output.entries[0].offset()), inputRecord(deck, 0));
        EXPECT_EQ(output.shapes, shapePropertiesOf(deck.content().at("PowerPoint Document")));
        return;
    }
    BlipView blip = output.blip(0);
    ASSERT_EQ(blip.type, blipType::png);
    auto image = decodeBlipData(blip.type, blip.data);
    ASSERT_EQ(image->width, c.kept->w);
    ASSERT_EQ(image->height, c.kept->h);
    EXPECT_GT(psnr(rgbOf(*image), cropRgb(photo(), photoWidth, c.kept->x, c.kept->y, c.kept->w, c.kept->h)), 99.0);

    const std::uint16_t ids[4] = {shapeProperty::cropFromLeft, shapeProperty::cropFromTop,
                                  shapeProperty::cropFromRight, shapeProperty::cropFromBottom};
    for (std::size_t i = 0; i < c.written.size(); ++i)
        for (std::size_t side = 0; side < 4; ++side) {
            const ShapeProperties& shape = output.shapes[i];
            auto found = shape.find(ids[side]);
            // A crop of 0 has to be present too, and the iterator is dereferenced next, so a
            // missing property ends the test here.
            ASSERT_NE(found, shape.end()) << "shape " << i << " property " << ids[side];
            // The cast reads the stored value as signed, which negative crops need. One unit of
            // slack admits either rounding of 2/3 * 65536 = 43690.67.
            EXPECT_LE(std::abs(static_cast<std::int32_t>(found->second) - c.written[i][side]), 1)
                << "shape " << i << " property " << ids[side];
        }
}

// The frame case, worked through: the edges lie at -0.25 * 400 = -100 and 0.5 * 400 = 200, the
// picture keeps columns 0 to 200, and the left crop becomes -100 / 200 = -0.5, stored as -32768.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PassCropWriteBack,
    testing::Values(
        WriteBackCase{"OneSide", {full(crop(0.25, 0, 0, 0))}, Area{100, 0, 300, 300}, {{0, 0, 0, 0}}},
        WriteBackCase{"TwoShapesShowingDifferentParts",
                      {full(crop(0, 0, 0.75, 0)), full(crop(0.5, 0, 0.25, 0))},
                      Area{0, 0, 300, 300},
                      {{0, 0, 43690, 0}, {43690, 0, 0, 0}}},
        WriteBackCase{"Frame", {full(crop(-0.25, 0, 0.5, 0))}, Area{0, 0, 200, 300}, {{-32768, 0, 0, 0}}},
        WriteBackCase{"TopAndBottom", {full(crop(0, 0.25, 0, 0.25))}, Area{0, 75, 400, 150}, {{0, 0, 0, 0}}},
        WriteBackCase{"OverlappingLeftAndRight", {full(crop(0.6, 0, 0.6, 0))}, std::nullopt, {}}),
    caseName<WriteBackCase>);

TEST(PassCropEndToEnd, QuarterCutFromAPictureOfEvenHalfWidthIsCropped) {
    // A quarter of 402 pixels is 100.5: pixels 101 to 401 are kept.
    const Bytes rgb = photoSamples(402, 300);
    Deck deck;
    deck.pictures = {picture(blipType::png, pngRgb(402, 300, rgb))};
    deck.shapes = {full(crop(0.25, 0, 0, 0))};
    test::ScratchDir dir;
    PassOutput output = runPass(deck, settingsWith([](JobSettings& s) {
                                    s.useJpeg = false;
                                    s.resizePictures = false;
                                }),
                                dir);
    ASSERT_EQ(output.entries.size(), 1u);
    BlipView blip = output.blip(0);
    ASSERT_EQ(blip.type, blipType::png);
    auto image = decodeBlipData(blip.type, blip.data);
    // The right edge is still 402, so the width is 402 - 101 = 301; rounding 301.5 upwards instead
    // would reach one column too far.
    ASSERT_EQ(image->width, 301);
    ASSERT_EQ(image->height, 300);
    EXPECT_GT(psnr(rgbOf(*image), cropRgb(rgb, 402, 101, 0, 301, 300)), 99.0);
}

TEST(PassResampleEndToEnd, PictureShownAt511Point9PixelsBecomes511Wide) {
    Deck deck;
    // Ten master units make one pixel here, 10240 / 1024, so the shape's 5119 x 3839 units come to
    // 511.9 x 383.9 pixels. Rounding to the nearest would give 512 x 384 and fail the checks
    // below.
    deck.slideWidth = 10240;
    deck.slideHeight = 7680;
    deck.pictures = {picture(blipType::jpeg, jpegRgb(800, 600, photoSamples(800, 600), 95))};
    deck.shapes = {anchored(5119, 3839)};

    test::ScratchDir dir;
    PassOutput output = runPass(deck, JobSettings{}, dir);
    ASSERT_EQ(output.entries.size(), 1u);
    BlipView blip = output.blip(0);
    ASSERT_EQ(blip.type, blipType::jpeg);
    auto image = decodeBlipData(blip.type, blip.data);
    EXPECT_EQ(image->width, 511);
    EXPECT_EQ(image->height, 383);
}

} // namespace
} // namespace trelvane::passtest
