// Taking the bitmap out of a Windows metafile: which metafiles give one, the part of it that the
// picture shows, and the bitmaps that are refused.
#include "pictures/FastImage.h"
#include "pictures/Metafile.h"
#include "pictures/RasterImage.h"
#include "pictures/WMFReader.h"
#include "streams/MemoryInputStream.h"
#include "tests/support/NamedCases.h"
#include "tests/unit/metafile/WmfFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using namespace test::wmf;

using test::caseName;
using test::PrintTo; // cases print as their names

// The colour of a decoded pixel, whatever layout the decoder chose for it.
std::optional<Rgb> pixelAt(const FastImage& image, int x, int y) {
    // Palette images pass at any bit depth, because their indices are read as one byte per pixel.
    // Other layouts are read only at 8 bits per channel, and an empty result never equals an
    // expected colour, so an unsupported layout fails the comparison.
    if (image.colourType != ColourType::palette && image.bitDepth != 8)
        return std::nullopt;
    const auto column = static_cast<std::size_t>(x);
    const auto line = static_cast<std::size_t>(y);
    switch (image.colourType) {
    case ColourType::palette: {
        // Both lookups use at(), so an index buffer or palette that is too short throws and fails
        // the test instead of reading stray memory. The stride, not the width, separates the
        // lines.
        const std::uint8_t index = image.indices.at(line * static_cast<std::size_t>(image.stride) + column);
        const PaletteEntry& entry = image.palette.at(index);
        return Rgb{entry.red, entry.green, entry.blue};
    }
    case ColourType::rgb:
    case ColourType::rgba: {
        // The step is 3 bytes for rgb and 4 for rgba. The alpha byte is skipped, so these tests
        // say nothing about transparency.
        const std::uint8_t* p = image.pixels.row(line) + column * (image.colourType == ColourType::rgb ? 3 : 4);
        return Rgb{p[0], p[1], p[2]};
    }
    default:
        return std::nullopt;
    }
}

// The stream and the metafile are local and gone when the caller looks at the image, so the
// returned image must not depend on either of them.
std::unique_ptr<RasterImage> extract(const Bytes& bytes) {
    MemoryInputStream in(bytes.data(), bytes.size());
    Metafile picture(in, bytes.size());
    return picture.reader().extractBitmap();
}

// The part of a coordinate DIB expected back.
struct Cut {
    // Measured in bitmap pixels, not in the window units used for destinations.
    int x, y, width, height;
};

// Checks that the image is the given part of a coordinate DIB: its size, and the colours at its
// corners and centre.
void expectCut(const RasterImage& image, const Cut& cut) {
    // A failed ASSERT leaves only this function, which is why it returns void. Stopping on a wrong
    // size keeps the loops below from reading outside the image.
    ASSERT_EQ(image.width(), cut.width);
    ASSERT_EQ(image.height(), cut.height);
    // For a width of 1000 the columns are 0, 500 and 999. In very small images some positions
    // coincide, which merely repeats a check.
    const int xs[] = {0, cut.width / 2, cut.width - 1};
    const int ys[] = {0, cut.height / 2, cut.height - 1};
    // Image positions are shifted by the origin of the cut: with Cut{100, 0, 1000, 4}, image
    // column 999 must show the colour of DIB column 1099.
    for (int x : xs)
        for (int y : ys)
            EXPECT_EQ(pixelAt(image.image(), x, y), coordinateColour(cut.x + x, cut.y + y)) << "at " << x << ", " << y;
}

// ---- which part of which bitmap ----

struct ExtractCase {
    // Becomes part of the test name through caseName, so it has to be unique within the suite and
    // made of characters that GoogleTest accepts.
    std::string name;
    Bytes wmf;
    std::optional<Cut> cut; // none: no bitmap is returned
};

class ExtractBitmap : public testing::TestWithParam<ExtractCase> {};

// A case without a cut demands a null result and must return early, since there is neither an
// image nor a cut to dereference. The other cases check for null before using the image.
TEST_P(ExtractBitmap, ReturnsThePartTheFrameShows) {
    std::unique_ptr<RasterImage> image = extract(GetParam().wmf);
    if (!GetParam().cut) {
        EXPECT_EQ(image, nullptr);
        return;
    }
    ASSERT_NE(image, nullptr);
    expectCut(*image, *GetParam().cut);
}

// Appends the end record, so callers list only the records that matter. A case that needs the
// second argument of metafile() calls that function directly.
Bytes picture(const std::vector<Bytes>& records) {
    std::vector<Bytes> all = records;
    all.push_back(eof());
    return metafile(all);
}

// A coordinate DIB of the given size drawn over (dx, dy, dw, dh).
Bytes bitmap(int width, int height, Area destination, std::uint32_t rasterOperation = srcCopy) {
    // The source rectangle is the full DIB, so cases that need a source offset or a partial source
    // call stretchDib themselves.
    return stretchDib(rasterOperation, {0, 0, width, height}, destination, coordinateDib(width, height));
}

// The same size as the 1000 x 750 window extent that most cases set, so a bitmap drawn here fills
// the window exactly.
const Area frame = {0, 0, 1000, 750};

// A DIB header followed by the given number of pixel bytes (a pattern, not zeros).
Bytes dibWith(const DibHeader& header, std::size_t dataBytes) {
    // The data size is independent of the header, so a case can supply fewer bytes than its header
    // calls for. Palette entries or colour masks also have to be counted in: the 1-bit case passes
    // 8 + 4, for two 4-byte entries and one 4-byte row.
    Bytes out = dibHeader(header);
    for (std::size_t i = 0; i < dataBytes; ++i)
        out.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    return out;
}

// Cuts come from mapping the window edges into the bitmap. A 1200-pixel bitmap drawn from -100 to
// 1100 loses 100 columns on the left and keeps 1000. Rounding each edge fits the expected values:
// 10 pixels over 100 units from -5 in a window of 90 give edges 0.5 and 9.5, so 1 and 10, width 9.
// In SourceOffsetIsNotAddedWithAWindow, 20 pixels over 1200 units give 1.67 and 18.33, so 2 and
// 18, width 16, and the source x of 3 is not added.
std::vector<ExtractCase> extractCases() {
    // Cases with a cut come first, then those that must give null. The gap cases miss the window
    // by as little as one unit, so no tolerance is allowed.
    // PixelsBeyondTheDataWithinTheDeclaredSize needs 1,000,000 rows of 4 bytes: less than the
    // 0x01000000 passed to metafile(), but far more than the bytes present, so checking against
    // the declared size alone would let it through.
    return {
        {"BitmapOverTheWholeWindow", picture({setWindowExt(1000, 750), bitmap(40, 30, frame)}), Cut{0, 0, 40, 30}},
        {"WiderBitmapIsCutToTheWindow",
         picture({setWindowExt(1000, 750), bitmap(1200, 4, {-100, 0, 1200, 750})}), Cut{100, 0, 1000, 4}},
        {"TallerBitmapIsCutToTheWindow",
         picture({setWindowExt(1000, 750), bitmap(8, 12, {0, -75, 1000, 900})}), Cut{0, 1, 8, 10}},
        {"HalfPixelsRoundAwayFromZero",
         picture({setWindowExt(90, 10), bitmap(10, 2, {-5, 0, 100, 10})}), Cut{1, 0, 9, 2}},
        {"SourceOffsetIsNotAddedWithAWindow",
         picture({setWindowExt(1000, 750),
                  stretchDib(srcCopy, {3, 2, 20, 10}, {-100, 0, 1200, 750}, coordinateDib(24, 12))}),
         Cut{2, 0, 16, 10}},
        {"FlippedWindowAndDestination", picture({setWindowExt(1000, -750), bitmap(6, 5, {0, 0, 1000, -750})}),
         Cut{0, 0, 6, 5}},
        {"StateOfTheBitmapsTimeDecides",
         picture({saveDC(), setWindowExt(1000, 750), bitmap(1200, 4, {-100, 0, 1200, 750}), restoreDC()}),
         Cut{100, 0, 1000, 4}},
        {"WithoutWindowExtentTheSourceIsTheCut",
         picture({stretchDib(srcCopy, {2, 1, 3, 2}, {0, 0, 10, 10}, coordinateDib(8, 6))}), Cut{2, 1, 3, 2}},
        {"WithoutWindowExtentTheDestinationDoesNotMatter",
         picture({stretchDib(srcCopy, {0, 0, 8, 6}, {50, 50, 1, 1}, coordinateDib(8, 6))}), Cut{0, 0, 8, 6}},
        {"ViewportExtentStopsBeforeTheText",
         picture({setWindowExt(1000, 750), bitmap(40, 30, frame), setViewportExt(100, 100), textOut()}),
         Cut{0, 0, 40, 30}},
        {"ZeroOriginsAreFollowed",
         picture({setWindowOrg(0, 0), setViewportOrg(0, 0), setWindowExt(1000, 750), bitmap(40, 30, frame)}),
         Cut{0, 0, 40, 30}},
        {"LaterBitmapIsTaken",
         picture({setWindowExt(1000, 750), bitmap(2, 2, frame), textOut(), bitmap(40, 30, frame)}), Cut{0, 0, 40, 30}},
        {"TopDownBitmap",
         picture({setWindowExt(1000, 750),
                   stretchDib(srcCopy, {0, 0, 9, 7}, frame, coordinateDib(9, 7, true))}),
         Cut{0, 0, 9, 7}},
        {"ThirtyTwoBitBitmap",
         picture({setWindowExt(1000, 750),
                   stretchDib(srcCopy, {0, 0, 9, 7}, frame, coordinateDib(9, 7, false, 32))}),
         Cut{0, 0, 9, 7}},
        {"ImageSizeGiven",
         picture({setWindowExt(1000, 750),
                   stretchDib(srcCopy, {0, 0, 9, 7}, frame, coordinateDib(9, 7, false, 24, true))}),
         Cut{0, 0, 9, 7}},

        {"NoBitmap", picture({setWindowExt(1000, 750), rectangle()}), std::nullopt},
        {"DestinationLeavesAGapLeft", picture({setWindowExt(1000, 750), bitmap(40, 30, {10, 0, 990, 750})}),
         std::nullopt},
        {"DestinationLeavesAGapAbove", picture({setWindowExt(1000, 750), bitmap(40, 30, {0, 1, 1000, 749})}),
         std::nullopt},
        {"DestinationEndsBeforeTheRight", picture({setWindowExt(1000, 750), bitmap(40, 30, {0, 0, 999, 750})}),
         std::nullopt},
        {"DestinationEndsBeforeTheBottom", picture({setWindowExt(1000, 750), bitmap(40, 30, {0, 0, 1000, 749})}),
         std::nullopt},
        {"ZeroWidthDestination", picture({setWindowExt(0, 750), bitmap(40, 30, {0, 0, 0, 750})}), std::nullopt},
        {"CoveredByText", picture({setWindowExt(1000, 750), bitmap(40, 30, frame), textOut()}), std::nullopt},
        {"RasterOperationIsNotACopy", picture({setWindowExt(1000, 750), bitmap(40, 30, frame, srcAnd)}),
         std::nullopt},
        {"LastBitmapIsNotACopy",
         picture({setWindowExt(1000, 750), bitmap(40, 30, frame), bitmap(40, 30, frame, srcAnd)}), std::nullopt},
        {"WindowOriginBeforeTheBitmap", picture({setWindowOrg(10, 10), setWindowExt(1000, 750), bitmap(40, 30, frame)}),
         std::nullopt},
        {"RectangleBeforeTheWindowExtent", picture({rectangle(), setWindowExt(1000, 750), bitmap(40, 30, frame)}),
         std::nullopt},
        {"PixelsBeyondTheDataWithinTheDeclaredSize",
         metafile({setWindowExt(1000, 750),
                   stretchDib(srcCopy, {0, 0, 8, 1000000}, frame,
                              dibWith({.width = 8, .height = 1000000, .bitCount = 1, .imageSize = 4}, 8 + 4)),
                   setViewportExt(1, 1)},
                  0x01000000),
         std::nullopt},
        {"SourceOutsideTheBitmap", picture({stretchDib(srcCopy, {4, 0, 8, 6}, frame, coordinateDib(8, 6))}),
         std::nullopt},
        {"NegativeSourceWidth", picture({stretchDib(srcCopy, {8, 0, -8, 6}, frame, coordinateDib(8, 6))}),
         std::nullopt},
    };
}

INSTANTIATE_TEST_SUITE_P(Metafiles, ExtractBitmap, testing::ValuesIn(extractCases()), caseName<ExtractCase>);

// Positions inside the metafile must count from where it starts, not from the beginning of the
// stream. The reader is built directly on the stream here, without a Metafile around it.
TEST(ExtractBitmapStart, BitmapIsFoundWhenTheMetafileStartsWithinTheStream) {
    const Bytes wmf = picture({setWindowExt(1000, 750), bitmap(1200, 4, {-100, 0, 1200, 750})});
    Bytes stored(37, 0x55);
    stored.insert(stored.end(), wmf.begin(), wmf.end());
    MemoryInputStream in(stored.data(), stored.size());
    // The seek has to come before the reader is constructed, because the stream position is the
    // only thing that tells the reader where the metafile begins.
    in.seek(37, SeekOrigin::Begin);
    WMFReader reader(in);
    std::unique_ptr<RasterImage> image = reader.extractBitmap();
    ASSERT_NE(image, nullptr);
    expectCut(*image, {100, 0, 1000, 4});
}

TEST(ExtractBitmapStart, EachCallDecodesAnew) {
    const Bytes wmf = picture({setWindowExt(1000, 750), bitmap(40, 30, frame)});
    MemoryInputStream in(wmf.data(), wmf.size());
    Metafile metafile(in, wmf.size());
    std::unique_ptr<RasterImage> first = metafile.reader().extractBitmap();
    // Uses the same reader again, so a stream position or other state left behind by the first
    // call must not affect this one.
    std::unique_ptr<RasterImage> second = metafile.reader().extractBitmap();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both images are still alive, so different addresses prove that they are separate objects.
    EXPECT_NE(first.get(), second.get());
    expectCut(*second, {0, 0, 40, 30});
}

// ---- palette bitmaps ----

struct PaletteCase {
    const char* name;
    std::uint16_t bitCount;
    std::uint32_t coloursUsed; // 0: the full palette for the bit count
};

class ExtractPaletteBitmap : public testing::TestWithParam<PaletteCase> {};

// Valid for indices 0 to 3 only: index 3 gives 160, 110, 20, while index 4 would make blue -40,
// which does not fit a colour byte.
Rgb paletteColour(int index) {
    return {10 + 50 * index, 20 + 30 * index, 200 - 60 * index};
}

// Never exceeds 2, so the palettes with three colours cover every pixel. Neighbours in a row or
// column always differ, which exposes an image shifted by one pixel.
int paletteIndex(int x, int y, std::uint16_t bitCount) {
    return (x + y) % (bitCount == 1 ? 2 : 3);
}

// A DIB with a palette whose pixel (x, y) has colour paletteColour(paletteIndex(x, y)).
Bytes paletteDib(int width, int height, std::uint16_t bitCount, std::uint32_t coloursUsed) {
    Bytes out = dibHeader({.width = width, .height = height, .bitCount = bitCount, .coloursUsed = coloursUsed});
    // One-bit DIBs get two entries whatever coloursUsed says. Otherwise a nonzero coloursUsed sets
    // the count, and zero means the full palette: 16 entries for 4 bits, 256 for 8.
    const std::uint32_t entries = bitCount == 1 ? 2 : coloursUsed != 0 ? coloursUsed : 1u << bitCount;
    for (std::uint32_t i = 0; i < entries; ++i) {
        // Colours repeat every four entries to stay within the range of paletteColour. Each entry
        // is stored as blue, green, red and a zero byte.
        const Rgb colour = paletteColour(static_cast<int>(i % 4));
        out.insert(out.end(), {static_cast<std::uint8_t>(colour.blue), static_cast<std::uint8_t>(colour.green),
                               static_cast<std::uint8_t>(colour.red), 0});
    }
    // Rows are padded to a multiple of 4 bytes. A width of 11 takes 4 bytes at 1 bit, 8 at 4 bits
    // and 12 at 8 bits.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
    for (int stored = 0; stored < height; ++stored) {
        // A positive height means the bottom row is stored first, so with three rows the first one
        // written is y = 2.
        const int y = height - 1 - stored;
        Bytes row(rowBytes, 0);
        for (int x = 0; x < width; ++x) {
            const auto bit = static_cast<std::size_t>(x) * bitCount;
            // The leftmost pixel takes the highest bits of its byte. At 4 bits, x = 0 shifts by 4
            // and x = 1 by 0; at 1 bit, x = 10 lands in byte 1 with a shift of 5.
            const int shift = 8 - bitCount - static_cast<int>(bit % 8);
            // Pixels sharing a byte are combined with OR, which relies on the row starting out as
            // zeros.
            row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | paletteIndex(x, y, bitCount) << shift);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// The width of 11 fills no whole number of bytes at 1 or 4 bits, so partly used bytes and row
// padding are covered too. Every pixel is compared, not just corners and centre.
TEST_P(ExtractPaletteBitmap, ColoursComeFromThePalette) {
    const PaletteCase& c = GetParam();
    const Bytes wmf = picture({setWindowExt(1000, 750),
                               stretchDib(srcCopy, {0, 0, 11, 3}, frame, paletteDib(11, 3, c.bitCount, c.coloursUsed))});
    std::unique_ptr<RasterImage> image = extract(wmf);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width(), 11);
    ASSERT_EQ(image->height(), 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 11; ++x)
            EXPECT_EQ(pixelAt(image->image(), x, y), paletteColour(paletteIndex(x, y, c.bitCount)))
                << "at " << x << ", " << y;
}

// The short palettes check where the pixels begin: with three colours they follow 12 bytes of
// palette, and a reader that skipped a full one would take the wrong bytes. The two 1-bit cases
// differ only in the header field.
INSTANTIATE_TEST_SUITE_P(BitCounts, ExtractPaletteBitmap,
                         testing::Values(PaletteCase{"OneBit", 1, 0}, PaletteCase{"OneBitColoursUsedIgnored", 1, 2},
                                         PaletteCase{"FourBitFullPalette", 4, 0}, PaletteCase{"FourBitThreeColours", 4, 3},
                                         PaletteCase{"EightBitFullPalette", 8, 0},
                                         PaletteCase{"EightBitThreeColours", 8, 3}),
                         caseName<PaletteCase>);

// ---- refused bitmaps ----

struct RefusedCase {
    const char* name;
    Bytes dib;
};

class ExtractRefusedBitmap : public testing::TestWithParam<RefusedCase> {};

// The window, destination and raster operation are ones that give an image in the cases above, so
// the null result has to come from the DIB.
TEST_P(ExtractRefusedBitmap, GivesNoImage) {
    const Bytes wmf = picture({setWindowExt(1000, 750), stretchDib(srcCopy, {0, 0, 4, 2}, frame, GetParam().dib)});
    EXPECT_EQ(extract(wmf), nullptr);
}

// A 4 x 2 8-bit DIB compressed with RLE8: two runs and the end of the bitmap.
Bytes rle8Dib() {
    // Four pixels of index 1, end of line, four pixels of index 2, end of bitmap. These 8 bytes
    // are also exactly the size of an uncompressed 4 x 2 8-bit bitmap, so a reader that ignored
    // the compression field would not run short of data.
    const Bytes runs = {4, 1, 0, 0, 4, 2, 0, 1};
    Bytes out = dibHeader({.width = 4, .height = 2, .bitCount = 8, .compression = 1,
                           .imageSize = static_cast<std::uint32_t>(runs.size()), .coloursUsed = 3});
    // Three entries, matching coloursUsed, so that the runs start where the header says they do.
    for (int i = 0; i < 3; ++i)
        out.insert(out.end(), {static_cast<std::uint8_t>(i * 80), 0, 0, 0});
    out.insert(out.end(), runs.begin(), runs.end());
    return out;
}

// A 4 x 2 4-bit DIB compressed with RLE4: two runs and the end of the bitmap.
Bytes rle4Dib() {
    // Each run alternates the two halves of its byte: 0x12 gives 1, 2, 1, 2. As with RLE8, the 8
    // bytes equal the uncompressed size, here two rows of 4 bytes.
    const Bytes runs = {4, 0x12, 0, 0, 4, 0x21, 0, 1};
    Bytes out = dibHeader({.width = 4, .height = 2, .bitCount = 4, .compression = 2,
                           .imageSize = static_cast<std::uint32_t>(runs.size()), .coloursUsed = 3});
    for (int i = 0; i < 3; ++i)
        out.insert(out.end(), {static_cast<std::uint8_t>(i * 80), 0, 0, 0});
    out.insert(out.end(), runs.begin(), runs.end());
    return out;
}

// Overwrites the size field at the start of the header, lowest byte first, and leaves everything
// else as it was. The DIB is taken by value, so the caller's copy is unchanged; it must hold at
// least 4 bytes.
Bytes withHeaderSize(Bytes dib, std::uint32_t headerSize) {
    for (std::size_t i = 0; i < 4; ++i)
        dib[i] = static_cast<std::uint8_t>(headerSize >> (8 * i));
    return dib;
}

// The first 20 bytes of a header, at the end of the metafile but for the end record.
Bytes headerCutShort() {
    Bytes header = dibHeader({.width = 4, .height = 2});
    // Twenty bytes reach to the end of the compression field, so the image size and all later
    // fields are missing, as are the pixels.
    header.resize(20);
    return header;
}

// Unsupported formats carry their full pixel data, so they are not refused for lack of bytes: 16
// bits at 4 x 2 is two rows of 8. Other values provoke overflow. A header size of 0xFFFFFFF0 wraps
// in 32 bits once 16 is added, 0x40000000 palette entries of 4 bytes come to 2^32, which wraps to
// 0, and INT32_MIN has no positive counterpart in 32 bits. A 1000 x 1000 bitmap needs 128,000
// bytes even at 1 bit per pixel, against the 3000 supplied.
INSTANTIATE_TEST_SUITE_P(
    Headers, ExtractRefusedBitmap,
    testing::Values(
        RefusedCase{"SixteenBit", dibWith({.width = 4, .height = 2, .bitCount = 16}, 16)},
        RefusedCase{"SixteenBitWithImageSize", dibWith({.width = 4, .height = 2, .bitCount = 16, .imageSize = 16}, 16)},
        RefusedCase{"SixteenBitBitfields",
                    dibWith({.width = 4, .height = 2, .bitCount = 16, .compression = 3, .imageSize = 16}, 12 + 16)},
        RefusedCase{"ThirtyTwoBitRle", dibWith({.width = 4, .height = 2, .bitCount = 32, .compression = 1}, 32)},
        RefusedCase{"Rle8", rle8Dib()}, RefusedCase{"Rle4", rle4Dib()},
        RefusedCase{"CoreHeader", withHeaderSize(coordinateDib(4, 2), 12)},
        RefusedCase{"HeaderSizeZero", withHeaderSize(coordinateDib(4, 2), 0)},
        RefusedCase{"HeaderSizeBeyondTheMetafile", withHeaderSize(coordinateDib(4, 2), 0xFFFFFFF0)},
        RefusedCase{"ZeroWidth", dibWith({.width = 0, .height = 2}, 24)},
        RefusedCase{"NegativeWidth", dibWith({.width = -4, .height = 2}, 24)},
        RefusedCase{"ZeroHeight", dibWith({.width = 4, .height = 0}, 24)},
        RefusedCase{"BitCountZero", dibWith({.width = 4, .height = 2, .bitCount = 0, .imageSize = 24}, 24)},
        RefusedCase{"BitCountTwo", dibWith({.width = 4, .height = 2, .bitCount = 2, .imageSize = 24}, 24)},
        RefusedCase{"BitCountAbove32", dibWith({.width = 4, .height = 2, .bitCount = 48, .imageSize = 48}, 48)},
        RefusedCase{"PixelsBeyondTheMetafile", dibWith({.width = 1000, .height = 1000}, 3000)},
        RefusedCase{"ImageSizeBelowThePixelsBeyondTheMetafile",
                    dibWith({.width = 1000, .height = 1000, .imageSize = 3000}, 3000)},
        RefusedCase{"LowestHeightBeyondTheMetafile", dibWith({.width = 1, .height = INT32_MIN}, 24)},
        RefusedCase{"ImageSizeBeyondTheMetafile", dibWith({.width = 4, .height = 2, .imageSize = 0x10000000}, 24)},
        RefusedCase{"PaletteBeyondTheMetafile",
                    dibWith({.width = 4, .height = 2, .bitCount = 8, .coloursUsed = 0x40000000}, 8)},
        RefusedCase{"HeaderCutShort", headerCutShort()}),
    caseName<RefusedCase>);

} // namespace
} // namespace trelvane
