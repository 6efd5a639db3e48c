/*
 * Exercises RasterImage through its public calls: the argument checks of crop and resample, the
 * sharing of one picture between copies, decoding from a stream and writing to one. Pictures come
 * either straight from makeImage or from PNG and BMP files built in memory, which decoded() feeds
 * through a stream. Sharing is observed by comparing the addresses that image() returns, and
 * contents by comparing tightPixels before and after a change. Refusals are compared as text
 * through rasterErrorOf. The parameterised suites draw their rows from tables of case structs,
 * whose name field becomes part of the test name.
 */
#include "pictures/RasterImage.h"
#include "streams/Exception.h"
#include "streams/MemoryInputStream.h"
#include "streams/MemoryOutputStream.h"
#include "tests/support/TestFiles.h"
#include "tests/unit/pixels/PixelTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using pixeltest::buildPng;
using pixeltest::Bytes;
using pixeltest::makeImage;
using pixeltest::noise;
using pixeltest::PngChunk;
using pixeltest::pngData;
using pixeltest::pngEnd;
using pixeltest::pngHeader;
using pixeltest::tightPixels;

// The detail text of the RasterImageException thrown by `work`, or a note that none was thrown.
std::string rasterErrorOf(const std::function<void()>& work) {
    // Only RasterImageException is turned into text. Any other exception leaves this function and
    // fails the calling test, so a wrong exception type cannot pass as a text mismatch.
    try {
        work();
    } catch (const RasterImageException& error) {
        // The detail may be null, so it is tested before describe() is called. The two fallback
        // texts differ, which lets a failed comparison tell a missing detail from a missing
        // exception.
        return error.detail() ? error.detail()->describe() : "(no detail)";
    }
    return "(no error)";
}

// Three bytes a pixel, so a 4 x 3 picture draws 36 bytes of noise. The same size and seed give the
// same picture; tests that need two distinct pictures pass different seeds.
RasterImage rgbImage(int width, int height, std::uint32_t seed = 1) {
    return RasterImage(
        makeImage(ColourType::rgb, width, height, noise(static_cast<std::size_t>(3 * width * height), seed)));
}

RasterImage decoded(const Bytes& file, FormatCode format) {
    // The stream lives only for this call, so the returned image must not depend on it once the
    // constructor is done.
    MemoryInputStream in(file.data(), file.size());
    return RasterImage(in, format);
}

// A 2 x 1 grey PNG with the given chunks between the image data and the end, and after the end.
Bytes greyPng(const std::vector<PngChunk>& beforeEnd, const std::vector<PngChunk>& afterEnd = {}) {
    // Bit depth 8 and colour type 0 make one grey byte a pixel. The leading 0 in the data is the
    // row's filter byte (no filter), so the pixels are 10 and 20.
    std::vector<PngChunk> chunks{pngHeader(2, 1, 8, 0), pngData({0, 10, 20})};
    chunks.insert(chunks.end(), beforeEnd.begin(), beforeEnd.end());
    chunks.push_back(pngEnd());
    chunks.insert(chunks.end(), afterEnd.begin(), afterEnd.end());
    return buildPng(chunks);
}

// ---- checks before a change ----

struct CheckCase {
    // Becomes the test name, so it must be unique within its table and hold only letters, digits
    // and underscores.
    const char* name;
    std::function<void(RasterImage&)> change; // on a 4 x 3 image
    const char* text;
};

// GoogleTest prints the parameter with this operator when a test fails; without it the report
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const CheckCase& c) {
    return out << c.name;
}

class RefusedChange : public testing::TestWithParam<CheckCase> {};

TEST_P(RefusedChange, ThrowsItsTextAndLeavesTheImageShared) {
    const CheckCase& c = GetParam();
    // The change is tried on `copy` while `original` still shares its picture, so separating the
    // two before the arguments are checked would show up as two different addresses at the end.
    RasterImage original = rgbImage(4, 3);
    RasterImage copy = original;
    const Bytes before = tightPixels(original.image());
    EXPECT_EQ(rasterErrorOf([&] { c.change(copy); }), c.text);
    EXPECT_EQ(copy.width(), 4);
    EXPECT_EQ(copy.height(), 3);
    EXPECT_EQ(tightPixels(copy.image()), before);
    EXPECT_EQ(&copy.image(), &original.image()); // the checks run before the copy is separated
}

// The bounds are hit from both sides: 1 + 4 = 5 is one past the width of 4, while x = -1 with
// width 2 ends at 1, inside the picture, so only a check of the sign catches it. In the
// overflowing case x + width does not fit in an int, so the check must not rely on that sum. A
// width or height of zero or less has its own text, distinct from the out-of-bounds one.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedChange,
    testing::Values(CheckCase{"cropWidth0", [](RasterImage& i) { i.crop(0, 0, 0, 3); },
                              "Crop attempted with width or height <= 0"},
                    CheckCase{"cropHeight0", [](RasterImage& i) { i.crop(0, 0, 4, 0); },
                              "Crop attempted with width or height <= 0"},
                    CheckCase{"cropNegativeWidth", [](RasterImage& i) { i.crop(0, 0, -1, 3); },
                              "Crop attempted with width or height <= 0"},
                    CheckCase{"cropOnePastTheRight", [](RasterImage& i) { i.crop(1, 0, 4, 3); },
                              "Out-of-bounds crop attempted"},
                    CheckCase{"cropOnePastTheBottom", [](RasterImage& i) { i.crop(0, 1, 4, 3); },
                              "Out-of-bounds crop attempted"},
                    CheckCase{"cropNegativeX", [](RasterImage& i) { i.crop(-1, 0, 2, 2); },
                              "Out-of-bounds crop attempted"},
                    CheckCase{"cropNegativeY", [](RasterImage& i) { i.crop(0, -1, 2, 2); },
                              "Out-of-bounds crop attempted"},
                    CheckCase{"cropOverflowingSum",
                              [](RasterImage& i) { i.crop(INT32_MAX, 0, INT32_MAX, 1); },
                              "Out-of-bounds crop attempted"},
                    CheckCase{"resampleWidth0", [](RasterImage& i) { i.resample(0, 5); },
                              "Resample attempted with width or height <= 0"},
                    CheckCase{"resampleHeight0", [](RasterImage& i) { i.resample(5, 0); },
                              "Resample attempted with width or height <= 0"},
                    CheckCase{"resampleNegative", [](RasterImage& i) { i.resample(-2, 2); },
                              "Resample attempted with width or height <= 0"}),
    [](const testing::TestParamInfo<CheckCase>& param) { return param.param.name; });

// ---- crop and resample ----

TEST(Crop, OfTheWholeImageCopiesIt) {
    RasterImage image = rgbImage(4, 3);
    const Bytes before = tightPixels(image.image());
    image.crop(0, 0, 4, 3);
    EXPECT_EQ(image.width(), 4);
    EXPECT_EQ(image.height(), 3);
    EXPECT_EQ(tightPixels(image.image()), before);
}

TEST(Crop, ToTheLastColumnAndRowIsInBounds) {
    // 3 + 1 = 4 and 2 + 1 = 3 touch the right and bottom edges exactly, the largest sums that are
    // still allowed.
    RasterImage image = rgbImage(4, 3);
    const Bytes before = tightPixels(image.image());
    image.crop(3, 2, 1, 1);
    // Rows are stored top first with three bytes a pixel, so the bottom right pixel is the last
    // three bytes.
    EXPECT_EQ(tightPixels(image.image()), Bytes(before.end() - 3, before.end()));
}

TEST(Resample, ToOneByOneAveragesEverything) {
    RasterImage image(makeImage(ColourType::grey, 2, 2, {0, 10, 20, 31}));
    image.resample(1, 1);
    EXPECT_EQ(image.width(), 1);
    EXPECT_EQ(image.height(), 1);
    EXPECT_EQ(tightPixels(image.image()), Bytes{15}); // 61 / 4 = 15.25
}

struct PaletteCase {
    const char* name;
    // Decides whether the alpha values in the palette count. The test's second entry has alpha 7
    // in both cases, and it must appear in the output only when this is set.
    bool paletteHasAlpha;
    ColourType expectedType;
    Bytes expectedPixels;
};

std::ostream& operator<<(std::ostream& out, const PaletteCase& c) {
    return out << c.name;
}

class ResampleOfPalette : public testing::TestWithParam<PaletteCase> {};

TEST_P(ResampleOfPalette, ExpandsEvenAtTheSameSize) {
    const PaletteCase& c = GetParam();
    // The indices are 1, 0, so the second palette entry comes out first. The source has 4 bits a
    // pixel, which lets the later check for a bit depth of 8 prove that the indices were expanded.
    FastImage source = makeImage(ColourType::palette, 2, 1, {1, 0}, 4);
    source.palette = {{10, 20, 30, 255}, {40, 50, 60, 7}};
    source.paletteHasAlpha = c.paletteHasAlpha;
    RasterImage image(source);
    // The size stays 2 x 1, so a shortcut that returned early for an unchanged size would leave a
    // palette picture behind and fail here.
    image.resample(2, 1);
    EXPECT_EQ(image.image().colourType, c.expectedType);
    EXPECT_EQ(image.image().bitDepth, 8);
    EXPECT_EQ(tightPixels(image.image()), c.expectedPixels);
    EXPECT_EQ(image.hasTransparency(), c.paletteHasAlpha);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResampleOfPalette,
    testing::Values(PaletteCase{"opaque", false, ColourType::rgb, {40, 50, 60, 10, 20, 30}},
                    PaletteCase{"withAlpha", true, ColourType::rgba, {40, 50, 60, 7, 10, 20, 30, 255}}),
    [](const testing::TestParamInfo<PaletteCase>& param) { return param.param.name; });

TEST(ResampleOfPalette, FromAPalettePngWithTransparencyGivesRgba) {
    // Colour type 3 is a palette picture. The tRNS chunk gives an alpha for entry 0 only; entries
    // past its end are opaque, so index 0 becomes 1, 2, 3 with alpha 0 and index 1 becomes 4, 5, 6
    // with alpha 255.
    const Bytes file = buildPng({pngHeader(3, 1, 8, 3), PngChunk{"PLTE", {1, 2, 3, 4, 5, 6}},
                                 PngChunk{"tRNS", {0}}, pngData({0, 0, 1, 0}), pngEnd()});
    RasterImage image = decoded(file, FormatCode::png);
    ASSERT_EQ(image.image().colourType, ColourType::palette);
    image.resample(3, 1);
    EXPECT_EQ(image.image().colourType, ColourType::rgba);
    EXPECT_EQ(tightPixels(image.image()), (Bytes{1, 2, 3, 0, 4, 5, 6, 255, 1, 2, 3, 0}));
}

TEST(ResampleOfColourKey, GivesRgbaTransparentExactlyAtTheKey) {
    // Pixels: the key, the key with blue one higher, the key again, and a far colour.
    FastImage source = makeImage(ColourType::rgb, 2, 2, {9, 8, 7, 9, 8, 8, 9, 8, 7, 0, 0, 0});
    source.hasColourKey = true;
    source.colourKey = {9, 8, 7, 0};
    RasterImage image(source);
    image.resample(2, 2);
    // The transparency has moved into the alpha channel, so the key must be gone: the result would
    // otherwise describe its transparency twice.
    EXPECT_EQ(image.image().colourType, ColourType::rgba);
    EXPECT_FALSE(image.image().hasColourKey);
    EXPECT_EQ(tightPixels(image.image()), (Bytes{9, 8, 7, 0, 9, 8, 8, 255, 9, 8, 7, 0, 0, 0, 0, 255}));
}

TEST(ResampleOfColourKey, FromAnRgbPngWithTransparentColour) {
    // For colour type 2 the tRNS chunk holds three 16-bit values, high byte first, so 0, 1, 0, 2,
    // 0, 3 is the key 1, 2, 3. The first pixel matches it; the second differs by one in blue and
    // stays opaque.
    const Bytes file = buildPng({pngHeader(2, 1, 8, 2), PngChunk{"tRNS", {0, 1, 0, 2, 0, 3}},
                                 pngData({0, 1, 2, 3, 1, 2, 4}), pngEnd()});
    RasterImage image = decoded(file, FormatCode::png);
    ASSERT_TRUE(image.image().hasColourKey);
    EXPECT_TRUE(image.hasTransparency());
    image.resample(2, 1);
    EXPECT_EQ(tightPixels(image.image()), (Bytes{1, 2, 3, 0, 1, 2, 4, 255}));
}

// ---- copy-on-write ----

TEST(CopyOnWrite, CopiesShareUntilChanged) {
    RasterImage original = rgbImage(4, 3);
    RasterImage copy = original;
    EXPECT_EQ(&copy.image(), &original.image());
    // The first change separates the copy. The pixels are carried over unchanged, the new quality
    // lands in the copy only, and the original keeps the 85 it was built with.
    copy.setJpegQuality(40);
    EXPECT_NE(&copy.image(), &original.image());
    EXPECT_EQ(copy.image().jpegQuality, 40);
    EXPECT_EQ(original.image().jpegQuality, 85);
    EXPECT_EQ(tightPixels(copy.image()), tightPixels(original.image()));
}

struct ChangeCase {
    const char* name;
    std::function<void(RasterImage&)> change;
    // The size expected of the changed picture, not of the untouched one.
    int width, height;
};

std::ostream& operator<<(std::ostream& out, const ChangeCase& c) {
    return out << c.name;
}

class ChangeOnACopy : public testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeOnACopy, LeavesTheOriginalAlone) {
    const ChangeCase& c = GetParam();
    RasterImage original = rgbImage(4, 3);
    const Bytes before = tightPixels(original.image());
    RasterImage copy = original;
    c.change(copy);
    EXPECT_EQ(copy.width(), c.width);
    EXPECT_EQ(copy.height(), c.height);
    EXPECT_EQ(original.width(), 4);
    EXPECT_EQ(original.height(), 3);
    EXPECT_EQ(original.image().jpegQuality, 85);
    EXPECT_EQ(tightPixels(original.image()), before);

    // And the other way round: changing the original leaves an untouched copy as it was.
    RasterImage second = original;
    // `copy` was separated by its own change above, so `second` is the one that shares with
    // `original` here and would show a change made in place.
    c.change(original);
    EXPECT_EQ(second.width(), 4);
    EXPECT_EQ(tightPixels(second.image()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeOnACopy,
    testing::Values(ChangeCase{"setJpegQuality", [](RasterImage& i) { i.setJpegQuality(10); }, 4, 3},
                    ChangeCase{"crop", [](RasterImage& i) { i.crop(1, 1, 2, 2); }, 2, 2},
                    ChangeCase{"resample", [](RasterImage& i) { i.resample(2, 1); }, 2, 1}),
    [](const testing::TestParamInfo<ChangeCase>& param) { return param.param.name; });

TEST(CopyOnWrite, AssignmentSharesAndReleasesTheOldBody) {
    RasterImage first = rgbImage(4, 3, 1);
    RasterImage second = rgbImage(2, 2, 2);
    second = first;
    EXPECT_EQ(&second.image(), &first.image());
    // Assigning an image to itself must leave it sharing with `first`. The crop that follows still
    // has to separate the two, giving width 1 for `first` and 4 for `second`.
    RasterImage& same = second;
    second = same;
    EXPECT_EQ(second.width(), 4);
    first.crop(0, 0, 1, 1);
    EXPECT_EQ(second.width(), 4);
    EXPECT_EQ(first.width(), 1);
}

// While the picture is shared, the copy reports the flag too. Separation carries over the picture
// but not the flag, and the original goes on reporting it.
TEST(CopyOnWrite, ASeparatedCopyDoesNotKeepTheMsOGFlag) {
    RasterImage original = decoded(greyPng({PngChunk{"msOG", {1, 2}}}), FormatCode::png);
    RasterImage copy = original;
    EXPECT_TRUE(copy.hasMsOGChunk());
    copy.setJpegQuality(50);
    EXPECT_FALSE(copy.hasMsOGChunk());
    EXPECT_TRUE(original.hasMsOGChunk());
}

// ---- decoding: the msOG chunk, empty images, failures ----

struct MsOGCase {
    const char* name;
    Bytes file;
    bool expected;
};

std::ostream& operator<<(std::ostream& out, const MsOGCase& c) {
    return out << c.name;
}

class MsOGScan : public testing::TestWithParam<MsOGCase> {};

TEST_P(MsOGScan, FindsTheChunkOnlyBeforeTheEnd) {
    const MsOGCase& c = GetParam();
    RasterImage image = decoded(c.file, FormatCode::png);
    EXPECT_EQ(image.hasMsOGChunk(), c.expected);
    // The picture itself has to decode whatever extra chunks surround it, including one placed
    // after the end chunk.
    EXPECT_EQ(image.width(), 2);
}

// The presence of the chunk counts, not its length, so an empty one is found. The type is compared
// with regard to case, and the search does not go past the end chunk.
INSTANTIATE_TEST_SUITE_P(
    Files, MsOGScan,
    testing::Values(MsOGCase{"none", greyPng({}), false},
                    MsOGCase{"beforeEnd",
                             greyPng({PngChunk{"tEXt", {'a', 0, 'b'}}, PngChunk{"msOG", {1, 2, 3}}}), true},
                    MsOGCase{"emptyBeforeEnd", greyPng({PngChunk{"msOG", {}}}), true},
                    MsOGCase{"afterEnd", greyPng({}, {PngChunk{"msOG", {1, 2, 3}}}), false},
                    MsOGCase{"otherCase", greyPng({PngChunk{"msog", {1}}}), false}),
    [](const testing::TestParamInfo<MsOGCase>& param) { return param.param.name; });

TEST(MsOGScan, IsOnlyMadeForPng) {
    // A BMP whose pixels spell "IHDR" and "msOG" is still just a BMP.
    pixeltest::BmpFixture fixture;
    fixture.width = 4;
    fixture.height = 1;
    fixture.bitCount = 8;
    // One palette entry only, so the letters used as pixels are indices far beyond it; the decoder
    // still has to accept the file.
    fixture.palette = {{0, 0, 0}};
    fixture.coloursUsed = 1;
    fixture.pixels = {'m', 's', 'O', 'G'};
    RasterImage image = decoded(pixeltest::buildBmp(fixture), FormatCode::bmp);
    EXPECT_FALSE(image.hasMsOGChunk());
    // One index byte for each of the 4 x 1 pixels.
    EXPECT_EQ(image.rawSize(), 4u);
}

TEST(MsOGScan, APngEndingBeforeItsEndChunkFailsWithEndOfStream) {
    Bytes file = greyPng({PngChunk{"tEXt", {'a', 0, 'b'}}});
    // An empty chunk takes 12 bytes: four for the length, four for the type and four for the CRC.
    file.resize(file.size() - 12); // the end chunk is gone
    EXPECT_THROW(decoded(file, FormatCode::png), UnexpectedEOFException);
    // Shorter than the eight-byte PNG signature, so the stream ends before the signature can even
    // be compared.
    const Bytes shortFile{137, 80, 78};
    EXPECT_THROW(decoded(shortFile, FormatCode::png), UnexpectedEOFException);
}

TEST(Decoding, ANonPngGivenAsPngIsRefusedByTheDecoder) {
    // Ten bytes are enough to compare a whole PNG signature, so this is refused for its content
    // and not for an early end of the stream.
    const Bytes file{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0};
    EXPECT_EQ(rasterErrorOf([&] { decoded(file, FormatCode::png); }), "Not a PNG file");
}

TEST(Decoding, ADamagedTiffIsRefusedByTheDecoder) {
    // The header is well formed: little-endian, 42, first directory at offset 8. The directory
    // then announces 1 + 2 * 256 = 513 entries with a single byte left to read.
    const Bytes file{'I', 'I', 42, 0, 8, 0, 0, 0, 1, 2, 3};
    EXPECT_NE(rasterErrorOf([&] { decoded(file, FormatCode::tiff); }).find("TIFF read error"),
              std::string::npos);
}

// Delivers some bytes, then fails.
class FailingInputStream : public InputStream {
public:
    // The first 20 calls return a byte and the 21st throws. A BMP needs more than that for its
    // headers, so decoding cannot finish before the failure.
    int readByte() override {
        if (delivered_++ < 20)
            return 'B';
        throw IOException(textDetail("device gone"));
    }
    std::uint64_t tell() override { return delivered_; }

private:
    std::uint64_t delivered_ = 0;
};

TEST(Decoding, StreamErrorsPassUnchanged) {
    FailingInputStream in;
    try {
        RasterImage image(in, FormatCode::bmp);
        ADD_FAILURE() << "no error";
    } catch (const RasterImageException&) {
        ADD_FAILURE() << "became a raster image exception";
    } catch (const IOException& error) {
        ASSERT_NE(error.detail(), nullptr);
        EXPECT_EQ(error.detail()->describe(), "device gone");
    }
}

TEST(Decoding, TheTemporaryCopyIsGoneAfterConstruction) {
    test::ScratchDir folder;
    const char* previous = std::getenv("TMPDIR");
    // The value is copied into a string because setenv may invalidate the pointer that getenv
    // returned. An empty optional records that the variable was not set at all.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    ::setenv("TMPDIR", folder.path().c_str(), 1);
    {
        RasterImage image = decoded(greyPng({}), FormatCode::png);
        EXPECT_EQ(image.width(), 2);
    }
    // A constructor that throws has to remove its temporary copy as well, so this runs while
    // TMPDIR still points at the scratch folder.
    EXPECT_THROW(decoded(Bytes{1, 2, 3}, FormatCode::bmp), RasterImageException);
    // The environment belongs to the whole process, so it is put back before the final check; a
    // variable that was unset is removed, not set to an empty text.
    if (saved)
        ::setenv("TMPDIR", saved->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// ---- writing ----

TEST(Write, PngRoundTripKeepsThePixels) {
    RasterImage image = rgbImage(3, 2, 5);
    MemoryOutputStream out;
    image.write(out, FormatCode::png);
    RasterImage back = decoded(out.data(), FormatCode::png);
    EXPECT_EQ(back.image().colourType, ColourType::rgb);
    // PNG is lossless, so the bytes must match exactly.
    EXPECT_EQ(tightPixels(back.image()), tightPixels(image.image()));
}

TEST(Write, CodecTextsBecomeRasterImageExceptions) {
    // The pixel carries alpha 4, and JPEG has no channel to hold it.
    RasterImage image(makeImage(ColourType::rgba, 1, 1, {1, 2, 3, 4}));
    MemoryOutputStream out;
    EXPECT_EQ(rasterErrorOf([&] { image.write(out, FormatCode::jpeg); }),
              "Can't write JPEGs with transparency information");
}

TEST(Write, CmykAsPngPassesItsOwnException) {
    RasterImage image(makeImage(ColourType::cmyk, 1, 1, {1, 2, 3, 4}));
    MemoryOutputStream out;
    // The specific type is named, so the test fails if the exception is turned into a plain
    // RasterImageException on its way out.
    EXPECT_THROW(image.write(out, FormatCode::png), CMYKJpegNotSupportedException);
}

TEST(Write, OtherCodesWriteNothing) {
    RasterImage image = rgbImage(2, 2);
    MemoryOutputStream out;
    // Neither call throws, so the empty output is the only sign a caller gets that nothing was
    // written.
    image.write(out, FormatCode::bmp);
    image.write(out, FormatCode::tiff);
    EXPECT_TRUE(out.data().empty());
}

} // namespace
} // namespace trelvane
