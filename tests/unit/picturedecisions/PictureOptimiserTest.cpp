// The decisions about one picture through the optimiser's own API: computed pictures read through a
// source, uses given directly, and the new data read back with libpng and libjpeg.
#include "pictures/PictureOptimiser.h"

#include "engine/api/JobSettings.h"
#include "streams/MemoryInputStream.h"
#include "streams/TempFileInputStream.h"
#include "tests/support/NamedCases.h"
#include "tests/unit/codecs/CodecFixtures.h"
#include "tests/unit/picturedecisions/PictureUses.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace trelvane {
namespace {

using test::Bytes;
using test::caseName;
using test::PrintTo;

using decisiontest::display;
using decisiontest::halfSlide;
using decisiontest::quarterSlide;
using decisiontest::use;
using decisiontest::wholeSlide;

// width x height x 3 samples of a photograph-like picture: ramps and waves under a little noise, so
// that PNG keeps much of its size, JPEG takes little, and a shifted or misplaced part shows.
Bytes photo(int width, int height) {
    // Samples are laid out row by row with the three channels of a pixel side by side, the order
    // that reference() indexes. The generator starts from the same seed on each call, so one width
    // and height give the same samples each time.
    Bytes rgb;
    rgb.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    std::uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                // The product wraps modulo 2^32. The value below takes the top four bits, 0 to 15,
                // and subtracts 8, which gives noise from -8 to 7.
                state = state * 1664525u + 1013904223u;
                // Phase and wavelength (23, 30 or 37) depend on the channel, so swapped channels
                // show in a comparison as well as shifted pixels do.
                const double wave = 40 * std::sin((x + 2 * c * y) / (23.0 + 7 * c)) + 30 * std::cos(y / 31.0);
                const double value =
                    30 + 150.0 * x / width + 40.0 * y / height + wave + static_cast<double>(state >> 28) - 8;
                // The terms bound the sum between -48 and 297, which is more than a byte holds.
                // Converting a double outside the range to uint8_t is undefined, so it is clamped
                // first.
                rgb.push_back(static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0)));
            }
    return rgb;
}

Bytes photoPng(int width, int height) {
    test::PngFixture fixture;
    fixture.width = static_cast<std::uint32_t>(width);
    fixture.height = static_cast<std::uint32_t>(height);
    fixture.colourType = PNG_COLOR_TYPE_RGB;
    const Bytes rgb = photo(width, height);
    fixture.samples.assign(rgb.begin(), rgb.end());
    return test::encodePngFixture(fixture);
}

// The quality sets how much there is left to gain: the cases take 92 for a source that shrinks
// when encoded again and 15 for one that does not.
Bytes photoJpeg(int width, int height, int quality) {
    test::JpegFixture fixture;
    fixture.width = static_cast<std::uint32_t>(width);
    fixture.height = static_cast<std::uint32_t>(height);
    fixture.samples = photo(width, height);
    fixture.quality = quality;
    return test::encodeJpegFixture(fixture);
}

// rgb holds width x height x 3 samples without padding between rows; reference() relies on this
// for its index.
struct Decoded {
    int width = 0;
    int height = 0;
    Bytes rgb;
};

// Read with libpng or libjpeg directly, not through the codecs under test.
Decoded decode(PictureFormat format, const Bytes& bytes) {
    // Whatever is not png is read as JPEG, so a caller holding another format has to map it first,
    // as the test below does for its source.
    Decoded decoded;
    if (format == PictureFormat::png) {
        const test::PngContents png = test::readPngFixture(bytes);
        decoded.width = static_cast<int>(png.width);
        decoded.height = static_cast<int>(png.height);
        decoded.rgb.assign(png.samples.begin(), png.samples.end());
    } else {
        const test::JpegContents jpeg = test::readJpegFixture(bytes);
        decoded.width = static_cast<int>(jpeg.width);
        decoded.height = static_cast<int>(jpeg.height);
        decoded.rgb = jpeg.samples;
    }
    return decoded;
}

// The part x, y, w x h of a picture, each factor x factor block averaged into one pixel.
Bytes reference(const Decoded& picture, int x, int y, int w, int h, int factor) {
    // The part must lie inside the picture, as the index is not checked. Rows and columns at the
    // bottom and right that do not fill a whole block are dropped by the integer division.
    Bytes out;
    for (int row = 0; row < h / factor; ++row)
        for (int column = 0; column < w / factor; ++column)
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx) {
                        // In a picture 512 wide, the part at x = 256, y = 0 starts at sample (0 x
                        // 512 + 256) x 3 = 768.
                        const std::size_t at = (static_cast<std::size_t>(y + row * factor + dy) *
                                                    static_cast<std::size_t>(picture.width) +
                                                static_cast<std::size_t>(x + column * factor + dx)) *
                                                   3 +
                                               static_cast<std::size_t>(c);
                        sum += picture.rgb[at];
                    }
                // Half the divisor is added to round to the nearest value: with factor 2 a sum of
                // 10 gives (10 + 2) / 4 = 3. With factor 1 that half is 0 and the samples pass
                // through unchanged, which the lossless comparison needs.
                out.push_back(static_cast<std::uint8_t>((sum + factor * factor / 2) / (factor * factor)));
            }
    return out;
}

// Encoded data held in memory and handed out as a stream, as a container's record or part is.
class BytesSource : public PictureSource {
public:
    BytesSource(PictureFormat format, Bytes bytes) : format_(format), bytes_(std::move(bytes)) {}
    PictureFormat format() const override { return format_; }
    std::uint64_t storedSize() const override { return bytes_.size(); }
    // The stream is local to this call, so the callback has to finish with it before it returns.
    // Another call makes a new stream over the same bytes.
    void read(const std::function<void(InputStream&)>& use) override {
        ++reads;
        MemoryInputStream in(bytes_.data(), bytes_.size());
        use(in);
    }
    const Bytes& bytes() const { return bytes_; }
    // Counts the calls of read(), so that the test can tell whether the data was fetched more than
    // once.
    int reads = 0;

private:
    PictureFormat format_;
    Bytes bytes_;
};

// The new picture is expected to measure width / factor by height / factor pixels; factor 1 stands
// for a plain crop.
struct Kept {
    int left, top, width, height; // of the source picture
    int factor;                   // reduced by this much across and down
};

// The defaults describe a picture replaced by a JPEG, so a case names what differs, in the order
// of these fields as designated initialisers require. The source is a function so that pictures
// are encoded when a test runs, not while the list is built for registration.
struct OptimiseCase {
    const char* name;
    std::function<BytesSource()> source;
    std::vector<PictureUse> uses = {};
    // Applied to fresh settings before optimising; null leaves the defaults.
    void (*change)(JobSettings&) = nullptr;
    bool replace = true;
    PictureFormat format = PictureFormat::jpeg;
    Kept kept{0, 0, 0, 0, 1}; // compared with the new picture when replaced
    // One expected crop per use, in the order of the uses. It is checked for pictures left
    // unchanged too.
    std::vector<PictureCrop> crops = {};
    bool reducedDecode = false;
    bool judged = false;
    double psnr = 33; // at least, for a lossy or reduced result (a pixel's shift costs 4 to 9 dB)
};

void noJpeg(JobSettings& settings) {
    settings.useJpeg = false;
}
// The value set here is also the floor the test holds the reported similarity to.
void keepLook(JobSettings& settings) {
    settings.keepLook = JobSettings::defaultKeepLook;
}

// 512 x 384 is twice the 256 x 192 pixels a quarter slide takes on the test display, so that use
// leads to a factor of exactly 2.
BytesSource pngPhoto() {
    return {PictureFormat::png, photoPng(512, 384)};
}

// A crop gives the fractions cut from left, top, right and bottom, restated for the new picture.
// In UnionCropOfTwoUses the uses show 0 to 0.25 and 0.5 to 0.75 of the width, so 0 to 0.75 is
// kept, 384 of 512 pixels, and the first use now loses 0.5 / 0.75 at the right. In
// NegativeCropIsClampedToThePicture the use shows -0.25 to 0.5, so 256 pixels are kept and the
// left crop becomes -0.25 / 0.5 = -0.5, which preserves the empty margin.
std::vector<OptimiseCase> optimiseCases() {
    const double twoThirds = 2.0 / 3;
    // DeviceIndependentBitmapIsLeftAlone holds readable PNG data under the format dib, so the
    // format decides there and not a failed decoding. LargeJpegIsDecodedAtAReducedScale needs 256
    // of 2048 pixels across, hence its factor of 8.
    return {
        {.name = "NoUsesReencodesTheWholePicture", .source = pngPhoto, .kept = {0, 0, 512, 384, 1}},
        {.name = "OneUseShownSmallerHalvesIt",
         .source = pngPhoto,
         .uses = {quarterSlide()},
         .kept = {0, 0, 512, 384, 2},
         .crops = {{}}},
        {.name = "LargestUseDecidesTheSize",
         .source = [] { return BytesSource(PictureFormat::jpeg, photoJpeg(1024, 768, 92)); },
         .uses = {quarterSlide(), halfSlide(), quarterSlide()},
         .kept = {0, 0, 1024, 768, 2},
         .crops = {{}, {}, {}}},
        {.name = "UnionCropOfTwoUses",
         .source = pngPhoto,
         .uses = {wholeSlide({0, 0, 0.75, 0}), wholeSlide({0.5, 0, 0.25, 0})},
         .change = noJpeg,
         .format = PictureFormat::png,
         .kept = {0, 0, 384, 384, 1},
         .crops = {{0, 0, twoThirds, 0}, {twoThirds, 0, 0, 0}}},
        {.name = "NegativeCropIsClampedToThePicture",
         .source = pngPhoto,
         .uses = {wholeSlide({-0.25, 0, 0.5, 0})},
         .change = noJpeg,
         .format = PictureFormat::png,
         .kept = {0, 0, 256, 384, 1},
         .crops = {{-0.5, 0, 0, 0}}},
        {.name = "TransparentColourUseCroppedKeepsPng",
         .source = pngPhoto,
         .uses = {use(1440, 1080, {0.5, 0, 0, 0}, true)},
         .format = PictureFormat::png,
         .kept = {256, 0, 256, 384, 1},
         .crops = {{}}},
        {.name = "WithoutJpegAPngStaysPng",
         .source = pngPhoto,
         .uses = {quarterSlide()},
         .change = noJpeg,
         .format = PictureFormat::png,
         .kept = {0, 0, 512, 384, 2},
         .crops = {{}}},
        {.name = "NotMadeSmallerIsLeftUnchanged",
         .source = [] { return BytesSource(PictureFormat::jpeg, photoJpeg(64, 48, 15)); },
         .uses = {wholeSlide({-0.1, -0.1, -0.1, -0.1})},
         .replace = false,
         .crops = {{-0.1, -0.1, -0.1, -0.1}}},
        {.name = "UndecodableIsLeftUnchanged",
         .source = [] { return BytesSource(PictureFormat::png, test::Bytes(4000, 0x5A)); },
         .uses = {quarterSlide()},
         .replace = false,
         .crops = {{}}},
        {.name = "DeviceIndependentBitmapIsLeftAlone",
         .source = [] { return BytesSource(PictureFormat::dib, photoPng(512, 384)); },
         .uses = {quarterSlide()},
         .replace = false,
         .crops = {{}}},
        {.name = "LargeJpegIsDecodedAtAReducedScale",
         .source = [] { return BytesSource(PictureFormat::jpeg, photoJpeg(2048, 1536, 92)); },
         .uses = {quarterSlide()},
         .kept = {0, 0, 2048, 1536, 8},
         .crops = {{}},
         .reducedDecode = true,
         .psnr = 27},
        {.name = "LookGuardJudgesTheJpeg",
         .source = pngPhoto,
         .uses = {quarterSlide()},
         .change = keepLook,
         .kept = {0, 0, 512, 384, 2},
         .crops = {{}},
         .judged = true},
    };
}

// Each case runs as a test of its own, so a failed ASSERT ends that case and the others still run.
class PictureOptimiserCases : public testing::TestWithParam<OptimiseCase> {};

TEST_P(PictureOptimiserCases, DecidesAsTheUsesAndSettingsSay) {
    const OptimiseCase& c = GetParam();
    JobSettings settings;
    if (c.change)
        c.change(settings);
    BytesSource source = c.source();
    // The optimiser is a temporary that is gone after this statement, while the source stays for
    // its read count and its bytes.
    const OptimisedPicture result = PictureOptimiser(display, settings).optimise(source, c.uses);

    ASSERT_EQ(result.replace, c.replace);
    EXPECT_EQ(result.reducedDecode, c.reducedDecode);
    EXPECT_EQ(result.look.judged, c.judged);
    // The loop indexes both lists, so a wrong count has to end the case here.
    ASSERT_EQ(result.crops.size(), c.crops.size());
    for (std::size_t i = 0; i < c.crops.size(); ++i) {
        // Crops come out of divisions such as 0.5 / 0.75, so they are compared with a tolerance.
        EXPECT_NEAR(result.crops[i].left, c.crops[i].left, 1e-9) << "use " << i;
        EXPECT_NEAR(result.crops[i].top, c.crops[i].top, 1e-9) << "use " << i;
        EXPECT_NEAR(result.crops[i].right, c.crops[i].right, 1e-9) << "use " << i;
        EXPECT_NEAR(result.crops[i].bottom, c.crops[i].bottom, 1e-9) << "use " << i;
    }
    if (!c.replace) {
        EXPECT_FALSE(result.data);
        // No read at all is accepted too, as a picture can be turned down by its format before its
        // data is needed.
        EXPECT_LE(source.reads, 1);
        return;
    }
    EXPECT_EQ(source.reads, 1) << "the data is read once";
    EXPECT_EQ(result.format, c.format);
    EXPECT_FALSE(result.wholePicture);
    ASSERT_TRUE(result.data);
    ASSERT_EQ(result.data->size(), result.size);
    EXPECT_LT(result.size, source.storedSize());
    // Sized from result.size, which the check above tied to the length of the file; the single
    // read has to deliver all of it.
    Bytes data(result.size);
    TempFileInputStream in(*result.data);
    ASSERT_EQ(in.read(data.data(), data.size()), data.size());

    const Decoded picture = decode(result.format, data);
    ASSERT_EQ(picture.width, c.kept.width / c.kept.factor);
    ASSERT_EQ(picture.height, c.kept.height / c.kept.factor);
    // Made from the decoded source, so a JPEG source is compared with what it really shows, its
    // losses included, and not with the samples it was encoded from.
    const Bytes expected =
        reference(decode(source.format() == PictureFormat::jpeg ? PictureFormat::jpeg : PictureFormat::png,
                         source.bytes()),
                  c.kept.left, c.kept.top, c.kept.width, c.kept.height, c.kept.factor);
    // A reduced PNG is held to the PSNR as well, since resampling need not weight or round as the
    // plain block average in reference() does.
    if (result.format == PictureFormat::png && c.kept.factor == 1)
        EXPECT_EQ(picture.rgb, expected) << "cropped without loss";
    else
        EXPECT_GT(test::psnr(picture.rgb, expected), c.psnr);
    if (c.judged) {
        EXPECT_GE(result.look.similarity, settings.keepLook);
    }
    // The shown size is the largest use's need on the display, or none without uses.
    if (c.uses.empty()) {
        EXPECT_EQ(result.shownWidth, 0);
    } else {
        // The need can exceed the pixels kept: in UnionCropOfTwoUses a quarter of the width fills
        // 1024 pixels, so the kept three quarters need 3072 while 384 are there.
        EXPECT_GE(result.shownWidth, picture.width);
    }
}

INSTANTIATE_TEST_SUITE_P(Pictures, PictureOptimiserCases, testing::ValuesIn(optimiseCases()),
                         caseName<OptimiseCase>);

} // namespace
} // namespace trelvane
