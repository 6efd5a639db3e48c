// The TIFF decoder over files written by libtiff: layouts (strips, tiles), compression schemes,
// depths, palette, grey, alpha, and the files it refuses (several pages, CMYK, damaged), which
// never print anything.
#include "pictures/Codecs.h"
#include "pictures/RasterImage.h"
#include "streams/Exception.h"
#include "streams/MemoryInputStream.h"
#include "tests/unit/codecs/CodecFixtures.h"
#include "tests/unit/codecs/TiffFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using test::Bytes;
using test::TiffFixture;
using test::tiffFixture;

// A row is filled in by position, so the order of the members matters to the table below. The
// defaults describe an accepted file that decodes to rgb, which lets such a row stop after name
// and fixture.
struct TiffCase {
    std::string name;
    TiffFixture fixture;
    ColourType colourType = ColourType::rgb; // of the decoded image
    std::string error = "";                  // a part of the refusal; empty when the file is accepted
    std::function<void(Bytes&)> damage = {}; // done to the written file
};

// GoogleTest prints a parameter through this operator when a case fails; without it the report
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const TiffCase& c) {
    return out << c.name;
}

// The 8-bit red, green, blue and alpha the fixture's pixel stands for.
std::array<int, 4> pixelOf(const TiffFixture& f, std::size_t index) {
    // Samples are interleaved, so pixel 2 of a three-sample picture starts at samples[6].
    const std::uint16_t* s = &f.samples[index * f.samplesPerPixel];
    // 257 maps the 8-bit range onto the 16-bit one exactly: 65535 / 257 = 255 and 128 * 257 =
    // 32896 gives 128 again. Values in between are cut down, not rounded.
    const auto eight = [&f](std::uint16_t value) { return f.bitsPerSample == 16 ? value / 257 : int{value}; };
    // A fourth sample counts as alpha only when the fixture marks it so with one of these two
    // kinds; otherwise the pixel is opaque.
    const bool alpha = f.extraSample == EXTRASAMPLE_ASSOCALPHA || f.extraSample == EXTRASAMPLE_UNASSALPHA;
    const int a = alpha ? eight(s[f.samplesPerPixel - 1]) : 255;
    int r = 0, g = 0, b = 0;
    switch (f.photometric) {
    case PHOTOMETRIC_MINISBLACK:
        r = g = b = eight(s[0]);
        break;
    case PHOTOMETRIC_MINISWHITE:
        // Here 0 is white and the highest sample black, so the value is turned round: a stored 0
        // is expected as 255.
        r = g = b = 255 - eight(s[0]);
        break;
    case PHOTOMETRIC_PALETTE: {
        // The colour map is three planes in a row, all reds, then all greens, then all blues. With
        // 768 entries n is 256, and index 5 reads entries 5, 261 and 517.
        const std::size_t n = f.colourMap.size() / 3;
        r = f.colourMap[s[0]] / 257;
        g = f.colourMap[n + s[0]] / 257;
        b = f.colourMap[2 * n + s[0]] / 257;
        break;
    }
    default:
        r = eight(s[0]), g = eight(s[1]), b = eight(s[2]);
    }
    // Divides the colour by its alpha, rounding to nearest. A colour of 100 under alpha 160 is
    // stored as 62 and comes back as (62 * 255 + 80) / 160 = 99, so the expectation follows the
    // stored value and not the colour before it. Alpha 0 is left out because it would divide by
    // zero.
    if (f.extraSample == EXTRASAMPLE_ASSOCALPHA && a > 0) { // stored premultiplied
        r = std::min(255, (r * 255 + a / 2) / a);
        g = std::min(255, (g * 255 + a / 2) / a);
        b = std::min(255, (b * 255 + a / 2) / a);
    }
    return {r, g, b, a};
}

// Builds a four-sample picture whose alpha runs through opaque, fully transparent and partly
// transparent pixels, so that one file reaches each alpha branch of the decoding test.
TiffFixture withAlpha(std::uint16_t extraSample) {
    TiffFixture f = tiffFixture(PHOTOMETRIC_RGB, 4, 8, COMPRESSION_DEFLATE);
    f.extraSample = extraSample;
    for (std::size_t i = 0; i < f.samples.size(); i += 4) {
        // i goes up by 4, and 4 leaves 1 when divided by 3, so the remainder runs 0, 1, 2 from
        // pixel to pixel: the alphas are 255, 0, 160, 255 and so on.
        const auto alpha = static_cast<std::uint16_t>(i % 3 == 0 ? 255 : i % 3 == 1 ? 0 : 160);
        f.samples[i + 3] = alpha;
        if (extraSample == EXTRASAMPLE_ASSOCALPHA)
            for (std::size_t c = 0; c < 3; ++c)
                f.samples[i + c] = static_cast<std::uint16_t>(f.samples[i + c] * alpha / 255);
    }
    return f;
}

// The three planes follow different formulas, so a decoder that mixes them up gives a wrong
// colour: index 40 is red 215, green 280 % 256 = 24 and blue 520 % 256 = 8. The entries are
// 16-bit, hence the factor 257, which pixelOf divides out again.
TiffFixture palette() {
    TiffFixture f = tiffFixture(PHOTOMETRIC_PALETTE, 1, 8, COMPRESSION_LZW);
    f.colourMap.resize(3 * 256);
    for (std::size_t i = 0; i < 256; ++i) {
        f.colourMap[i] = static_cast<std::uint16_t>((255 - i) * 257);
        f.colourMap[256 + i] = static_cast<std::uint16_t>((i * 7 % 256) * 257);
        f.colourMap[512 + i] = static_cast<std::uint16_t>((i * 13 % 256) * 257);
    }
    return f;
}

// The fixture is taken by value, so the edit works on a copy and the shared rgb fixture in
// tiffCases stays as it was for the other rows.
template <typename Change> TiffFixture changed(TiffFixture f, Change change) {
    change(f);
    return f;
}

// The names are also keys: TheSizeOfAFileTheDecoderRefusesIsNotGiven looks up three rows by name,
// so renaming one of those means changing its list too.
std::vector<TiffCase> tiffCases() {
    const TiffFixture rgb = tiffFixture(PHOTOMETRIC_RGB, 3, 8);
    // The damaged rows fail at different points. One overwrites 32 bytes of strip data and leaves
    // the directory whole, one cuts the file to 40 bytes so that the directory is gone, one leaves
    // 6 bytes where the TIFF header needs 8, and one spoils the byte-order mark at the start.
    return {
        {"RgbStripsUncompressed", rgb},
        {"RgbStripsLzw", tiffFixture(PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW)},
        {"RgbStripsDeflate", tiffFixture(PHOTOMETRIC_RGB, 3, 8, COMPRESSION_ADOBE_DEFLATE)},
        {"RgbStripsPackBits", tiffFixture(PHOTOMETRIC_RGB, 3, 8, COMPRESSION_PACKBITS)},
        {"RgbOneStrip", changed(rgb, [](TiffFixture& f) { f.rowsPerStrip = f.height; })},
        // Stored bottom first in several strips: each band the decoder asks for is the matching
        // rows from the bottom.
        {"BottomUpStrips", changed(rgb, [](TiffFixture& f) { f.orientation = ORIENTATION_BOTLEFT; })},
        {"BottomUpTiles", changed(tiffFixture(PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW), [](TiffFixture& f) {
             // Neither side is a multiple of 16: 40 is 16 + 16 + 8 and 37 is 16 + 16 + 5. The last
             // tile row is therefore partly filled, and rows counted from the bottom do not line
             // up with tile rows counted from the top.
             f.width = 40;
             f.height = 37;
             f.tileSize = 16;
             f.orientation = ORIENTATION_BOTLEFT;
             // The samples must be made anew for the changed size, row by row with the channels
             // interleaved: 40 * 37 * 3 = 4440 of them. The pattern depends on x, y and c, so x =
             // 1, y = 2, c = 1 gives 20 * 11 = 220.
             f.samples.clear();
             for (std::uint32_t y = 0; y < f.height; ++y)
                 for (std::uint32_t x = 0; x < f.width; ++x)
                     for (std::uint32_t c = 0; c < 3; ++c)
                         f.samples.push_back(static_cast<std::uint16_t>((3 * x + 5 * y + 7 * c) * 11 % 256));
         })},
        {"RgbTilesPastTheEdges", changed(tiffFixture(PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW),
                                         [](TiffFixture& f) {
                                             // A tile is wider than the whole picture, so 7 of its
                                             // 16 columns lie past the right edge and must not
                                             // reach the image.
                                             f.tileSize = 16;
                                             f.width = 9;
                                         })},
        {"Rgb16Bit", tiffFixture(PHOTOMETRIC_RGB, 3, 16, COMPRESSION_ADOBE_DEFLATE)},
        {"Grey8Bit", tiffFixture(PHOTOMETRIC_MINISBLACK, 1, 8), ColourType::grey},
        {"Grey16BitTilesAreRefused",
         changed(tiffFixture(PHOTOMETRIC_MINISBLACK, 1, 16, COMPRESSION_LZW),
                 [](TiffFixture& f) { f.tileSize = 16; }),
         ColourType::grey, "16-bit grey TIFF in tiles"},
        {"Grey16BitStrips", tiffFixture(PHOTOMETRIC_MINISBLACK, 1, 16, COMPRESSION_LZW), ColourType::grey},

        {"GreyWhiteIsZero", tiffFixture(PHOTOMETRIC_MINISWHITE, 1, 8), ColourType::grey},
        {"Palette", palette()},
        {"UnassociatedAlpha", withAlpha(EXTRASAMPLE_UNASSALPHA), ColourType::rgba},
        {"AssociatedAlpha", withAlpha(EXTRASAMPLE_ASSOCALPHA), ColourType::rgba},
        {"CmykIsRefused", tiffFixture(PHOTOMETRIC_SEPARATED, 4, 8), ColourType::rgb, "CMYK TIFF"},
        {"SeveralPagesAreRefused", changed(rgb, [](TiffFixture& f) { f.pages = 2; }), ColourType::rgb,
         "TIFF of several pages"},
        // libtiff writes the strips first, from byte 8, and the directory after them.
        {"DamagedLzwStripIsRefused",
         changed(tiffFixture(PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW),
                 [](TiffFixture& f) { f.rowsPerStrip = f.height; }),
         ColourType::rgb, "TIFF read error",
         [](Bytes& file) { std::fill(file.begin() + 8, file.begin() + 40, 0xFF); }},
        {"MissingDirectoryIsRefused", rgb, ColourType::rgb, "TIFF read error",
         [](Bytes& file) { file.resize(40); }},
        {"TooShortForAHeaderIsRefused", rgb, ColourType::rgb, "Not a TIFF file",
         [](Bytes& file) { file.resize(6); }},
        {"NotATiffIsRefused", rgb, ColourType::rgb, "TIFF read error", [](Bytes& file) { file[0] = 'X'; }},
    };
}

Bytes fileOf(const TiffCase& c) {
    Bytes file = test::encodeTiffFixture(c.fixture);
    // Calling an empty std::function throws, so undamaged rows have to skip this step.
    if (c.damage)
        c.damage(file);
    return file;
}

class TiffDecoding : public testing::TestWithParam<TiffCase> {};

TEST_P(TiffDecoding, DecodesTheFirstPageOrRefusesQuietly) {
    const TiffCase& c = GetParam();
    const Bytes file = fileOf(c);
    MemoryInputStream in(file.data(), file.size());
    FastImage image;
    // Standard error is captured around the decoding alone and handed back after the catch, so
    // silence is checked for accepted and refused files alike. Only PixelError counts as a
    // refusal; another exception leaves the test body and fails the case.
    testing::internal::CaptureStderr();
    std::string error;
    try {
        decodeTiff(in, image);
    } catch (const PixelError& e) {
        error = e.what();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The size is read from a stream of its own that starts at byte 0, since decodeTiff has
    // already moved the first one.
    MemoryInputStream header(file.data(), file.size());
    int width = 0;
    int height = 0;
    const bool sized = readTiffSize(header, width, height);
    // If the decoder wrongly accepts the file, error is still empty, the search finds nothing and
    // the check fails. The image is not looked at after a refusal.
    if (!c.error.empty()) {
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        return;
    }
    ASSERT_EQ(error, "");
    EXPECT_TRUE(sized);
    EXPECT_EQ(width, static_cast<int>(c.fixture.width));
    EXPECT_EQ(height, static_cast<int>(c.fixture.height));
    // These two stop the test on a mismatch because the loop below indexes the pixels by the
    // fixture's size.
    ASSERT_EQ(image.width, static_cast<int>(c.fixture.width));
    ASSERT_EQ(image.height, static_cast<int>(c.fixture.height));
    EXPECT_EQ(image.colourType, c.colourType);
    // Holds for the 16-bit rows as well: they are expected as 8-bit images, with pixelOf scaling
    // its samples to match.
    EXPECT_EQ(image.bitDepth, 8);
    const Bytes pixels = test::packedPixels(image);
    const int channels = FastImage::bytesPerPixel(c.colourType);
    for (std::size_t i = 0; i < std::size_t{c.fixture.width} * c.fixture.height; ++i) {
        const std::array<int, 4> want = pixelOf(c.fixture, i);
        const std::uint8_t* got = &pixels[i * static_cast<std::size_t>(channels)];
        // For grey pixelOf sets red, green and blue alike, so comparing the first is enough.
        if (channels == 1) {
            ASSERT_EQ(got[0], want[0]) << "pixel " << i;
            continue;
        }
        const int alpha = channels == 4 ? got[3] : 255;
        ASSERT_EQ(alpha, want[3]) << "pixel " << i;
        if (alpha == 0)
            continue; // no colour is left under full transparency
        // Premultiplied by the library and divided back: within a step of 255 / alpha.
        const int tolerance = alpha == 255 ? 0 : 255 / alpha + 1;
        for (int k = 0; k < 3; ++k)
            ASSERT_LE(std::abs(got[k] - want[static_cast<std::size_t>(k)]), tolerance)
                << "pixel " << i << " sample " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TiffDecoding, testing::ValuesIn(tiffCases()), test::CaseName());

// A stream that cannot seek: the decoder reads it through a working copy.
class ForwardOnly : public InputStream {
public:
    explicit ForwardOnly(const Bytes& bytes) : inner_(bytes.data(), bytes.size()) {}
    std::size_t read(void* buffer, std::size_t length) override { return inner_.read(buffer, length); }
    int readByte() override { return inner_.readByte(); }
    std::uint64_t tell() override { return inner_.tell(); }

private:
    // Held as a member and not inherited from, so that only the three calls above reach the memory
    // stream.
    MemoryInputStream inner_;
};

TEST(TiffStreams, TheSizeOfAFileTheDecoderRefusesIsNotGiven) {
    for (const char* name : {"CmykIsRefused", "SeveralPagesAreRefused", "TooShortForAHeaderIsRefused"}) {
        const std::vector<TiffCase> cases = tiffCases();
        const auto found =
            std::find_if(cases.begin(), cases.end(), [name](const TiffCase& c) { return c.name == name; });
        // Stops before the end iterator is dereferenced if a row has been renamed.
        ASSERT_NE(found, cases.end());
        const Bytes file = fileOf(*found);
        MemoryInputStream in(file.data(), file.size());
        int width = 0;
        int height = 0;
        EXPECT_FALSE(readTiffSize(in, width, height)) << name;
    }
}

TEST(TiffStreams, AStreamThatCannotSeekIsReadThroughACopy) {
    const TiffFixture fixture = tiffFixture(PHOTOMETRIC_RGB, 3, 8, COMPRESSION_LZW);
    const Bytes file = test::encodeTiffFixture(fixture);
    ForwardOnly in(file);
    FastImage image;
    decodeTiff(in, image);
    EXPECT_EQ(image.width, static_cast<int>(fixture.width));
    // Byte 3 is the red of the second pixel, as each pixel takes three bytes.
    EXPECT_EQ(test::packedPixels(image)[3], pixelOf(fixture, 1)[0]);
}

// A failure of the stream has to reach the caller as IOException, so that it can be told from a
// picture the decoder refuses.
TEST(TiffStreams, TheStreamsOwnFailurePasses) {
    const Bytes file = test::encodeTiffFixture(tiffFixture(PHOTOMETRIC_RGB, 3, 8));
    test::FailingInputStream in(file, file.size() / 2);
    FastImage image;
    EXPECT_THROW(decodeTiff(in, image), IOException);
}

TEST(TiffStreams, RasterImageDecodesATiffAndReportsARefusal) {
    const Bytes file = test::encodeTiffFixture(withAlpha(EXTRASAMPLE_UNASSALPHA));
    MemoryInputStream in(file.data(), file.size());
    const RasterImage image(in, FormatCode::tiff);
    EXPECT_TRUE(image.hasTransparency());
    // Six bytes are fewer than the TIFF header, the same cut as in TooShortForAHeaderIsRefused.
    // Through RasterImage the refusal must arrive as RasterImageException.
    const Bytes damaged(file.begin(), file.begin() + 6);
    MemoryInputStream cut(damaged.data(), damaged.size());
    EXPECT_THROW(RasterImage(cut, FormatCode::tiff), RasterImageException);
}

} // namespace
} // namespace trelvane
