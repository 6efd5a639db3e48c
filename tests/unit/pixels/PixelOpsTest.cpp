/*
 * Tests the pixel routines that work on raw rows given as a pointer and a stride: copies, masks,
 * palette lookup and area-averaging resize. Guarded places small images among guard bytes, so a
 * test can check the result and also that nothing around it was written. Resize results are
 * compared with values worked out by hand and with referenceResize, a slow exact calculation. The
 * parameterised resize cases each run three ways: against the reference, with a black source amid
 * white guard bytes, and with the source placed against memory pages that crash on access.
 */
#include "pictures/PixelOps.h"
#include "tests/unit/pixels/PixelTestSupport.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace trelvane {
namespace {

using pixeltest::Bytes;
using pixeltest::noise;

// A block of width x height pixels inside a larger buffer: `margin` guard bytes before the first
// row and after the last, and `padding` guard bytes at the end of every row.
struct Guarded {
    // For a 4 x 3 RGB block with padding 5, rowBytes is 12, stride is 17 and the buffer has 64 + 3
    // * 17 + 64 = 179 bytes. The whole buffer starts out as guard bytes, including the block
    // itself until fill or a routine writes it.
    Guarded(int width, int height, int channels, std::uint8_t guardValue, std::size_t padding = 13,
            std::size_t marginBytes = 64)
        : rowBytes(static_cast<std::size_t>(width * channels)), stride(rowBytes + padding),
          rows(static_cast<std::size_t>(height)), margin(marginBytes), guard(guardValue),
          buffer(margin + stride * rows + margin, guard) {}

    // Works in bytes, so the channel count must be the one the block was built with.
    std::uint8_t* pixel(std::size_t x, std::size_t y, std::size_t channels) {
        return buffer.data() + margin + y * stride + x * channels;
    }
    // The view points into the buffer and owns nothing, so it must not outlive this object.
    pixelops::Rows rowsOf() { return {buffer.data() + margin, stride}; }
    pixelops::ConstRows constRows() const { return {buffer.data() + margin, stride}; }

    // Needs at least rowBytes * rows bytes without padding. Only the block is written, so the
    // guards stay valid.
    void fill(const Bytes& tight) {
        for (std::size_t y = 0; y < rows; ++y)
            std::copy_n(tight.begin() + static_cast<std::ptrdiff_t>(y * rowBytes), rowBytes,
                        buffer.begin() + static_cast<std::ptrdiff_t>(margin + y * stride));
    }
    // The inverse of fill: drops the padding so that expected values can be written as plain
    // lists.
    Bytes tight() const {
        Bytes result;
        for (std::size_t y = 0; y < rows; ++y) {
            auto start = buffer.begin() + static_cast<std::ptrdiff_t>(margin + y * stride);
            result.insert(result.end(), start, start + static_cast<std::ptrdiff_t>(rowBytes));
        }
        return result;
    }
    // True when every byte outside the block still holds the guard value.
    bool guardsIntact() const {
        for (std::size_t i = 0; i < buffer.size(); ++i) {
            // The margin is subtracted first, so the remainder is the byte's position within its
            // row, and positions from rowBytes on are padding. With rowBytes 12 and stride 17,
            // offset 30 after the margin gives 30 % 17 = 13, a guard byte. The first two
            // conditions run before the subtraction counts, which matters because the indices are
            // unsigned.
            bool inside = i >= margin && i < margin + stride * rows && (i - margin) % stride < rowBytes;
            // A stray write shows only if it changes the byte, so choose a guard value that the
            // routine under test would not write there.
            if (!inside && buffer[i] != guard)
                return false;
        }
        return true;
    }

    // Members are initialised in this order, not in that of the constructor's list: stride needs
    // rowBytes, and buffer needs all the others, so buffer must stay last.
    std::size_t rowBytes, stride, rows, margin;
    std::uint8_t guard;
    Bytes buffer;
};

// The source is read straight from `source`, a heap block of exactly its size, so that the
// sanitizer build reports any read past it; the target sits inside guard bytes.
Bytes resized(const Bytes& source, int sw, int sh, int tw, int th, int channels) {
    Guarded to(tw, th, channels, 0xA5);
    // The source stride is exactly one row of pixels, so the last row ends where the heap block
    // ends.
    pixelops::resizeArea({source.data(), static_cast<std::size_t>(sw * channels)}, sw, sh, to.rowsOf(), tw,
                         th, channels);
    // A failed expectation does not stop the function, so the caller still compares the returned
    // pixels.
    EXPECT_TRUE(to.guardsIntact()) << "resize wrote outside its target";
    return to.tight();
}

// The exact area average computed the long way: every source pixel against every target pixel,
// with overlaps measured in units of 1/target of a source pixel, rounded to nearest, halves up.
Bytes referenceResize(const Bytes& source, int sw, int sh, int tw, int th, int channels) {
    // Both axes are scaled to a common length of s * t, where a source pixel is t units wide and a
    // target pixel s units. For 3 to 2, source pixel 1 covers units 2 to 4 and target 0 covers 0
    // to 3, so they share 1 unit, while source pixel 0 lies wholly inside and counts 2.
    auto overlap = [](std::uint64_t s, std::uint64_t t, std::uint64_t sourcePixel,
                      std::uint64_t targetPixel) {
        std::uint64_t low = std::max(sourcePixel * t, targetPixel * s);
        std::uint64_t high = std::min((sourcePixel + 1) * t, (targetPixel + 1) * s);
        // The values are unsigned, so pixels that do not meet must be caught before the
        // subtraction, which would otherwise wrap to a huge weight.
        return high > low ? high - low : 0;
    };
    const auto c = static_cast<std::size_t>(channels);
    Bytes result(static_cast<std::size_t>(tw * th) * c);
    // The weights of one target pixel always add up to this, because a target pixel is sw units
    // wide and sh units high on the common scale.
    const std::uint64_t denominator = static_cast<std::uint64_t>(sw) * static_cast<std::uint64_t>(sh);
    for (int ty = 0; ty < th; ++ty)
        for (int tx = 0; tx < tw; ++tx)
            for (std::size_t k = 0; k < c; ++k) {
                std::uint64_t numerator = 0;
                for (int sy = 0; sy < sh; ++sy)
                    for (int sx = 0; sx < sw; ++sx) {
                        std::uint64_t weight =
                            overlap(static_cast<std::uint64_t>(sw), static_cast<std::uint64_t>(tw),
                                    static_cast<std::uint64_t>(sx), static_cast<std::uint64_t>(tx)) *
                            overlap(static_cast<std::uint64_t>(sh), static_cast<std::uint64_t>(th),
                                    static_cast<std::uint64_t>(sy), static_cast<std::uint64_t>(ty));
                        numerator += weight * source[(static_cast<std::size_t>(sy * sw + sx)) * c + k];
                    }
                // Adding half the denominator before dividing rounds to nearest without floating
                // point; doubling both sides keeps that half whole for odd denominators. For 30,
                // 90, 200 reduced to two pixels, the second numerator is 90 + 2 * 200 = 490 over
                // 3, and (980 + 3) / 6 gives 163.
                result[(static_cast<std::size_t>(ty * tw + tx)) * c + k] =
                    static_cast<std::uint8_t>((2 * numerator + denominator) / (2 * denominator));
            }
    return result;
}

// ---- Copies, masks and channel routines ----

class RegionCopy : public testing::TestWithParam<int> {};

// Source and target have different strides, 34 and 17 bytes for three channels, so the routine
// must step each side by its own.
TEST_P(RegionCopy, CopiesTheBlockAndNothingElse) {
    const int channels = GetParam();
    Guarded from(7, 5, channels, 0x11);
    const Bytes pixels = noise(from.rowBytes * from.rows, 3);
    from.fill(pixels);
    // A 4 x 3 block starting at (2, 1).
    Guarded to(4, 3, channels, 0xC3, 5);
    const auto c = static_cast<std::size_t>(channels);
    pixelops::copyRegion({from.pixel(2, 1, c), from.stride}, to.rowsOf(), 4, 3, channels);

    Bytes expected;
    // Rows 1 to 3 and columns 2 to 5 of the source, counted in bytes across each row.
    for (std::size_t y = 1; y < 4; ++y)
        for (std::size_t x = 2 * c; x < 6 * c; ++x)
            expected.push_back(pixels[y * from.rowBytes + x]);
    EXPECT_EQ(to.tight(), expected);
    EXPECT_TRUE(to.guardsIntact());
}

INSTANTIATE_TEST_SUITE_P(Channels, RegionCopy, testing::Values(1, 3, 4));

// The target's alpha is set to 200 beforehand, so a routine that wrote a fourth byte, even 255 for
// opaque, would fail.
TEST(ChannelCopies, RgbGoesIntoTheColourBytesAndAlphaIsKept) {
    Guarded rgb(2, 2, 3, 0);
    rgb.fill({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    Guarded rgba(2, 2, 4, 0x5A);
    rgba.fill(Bytes(16, 200));
    pixelops::copyRgbIntoRgba(rgb.constRows(), rgba.rowsOf(), 2, 2);
    EXPECT_EQ(rgba.tight(), (Bytes{1, 2, 3, 200, 4, 5, 6, 200, 7, 8, 9, 200, 10, 11, 12, 200}));
    EXPECT_TRUE(rgba.guardsIntact());
}

TEST(ChannelCopies, GreyGoesIntoAllThreeColourBytes) {
    Guarded grey(3, 1, 1, 0);
    grey.fill({0, 128, 255});
    Guarded rgba(3, 1, 4, 0x5A);
    rgba.fill(Bytes(12, 9));
    pixelops::copyGreyIntoRgba(grey.constRows(), rgba.rowsOf(), 3, 1);
    EXPECT_EQ(rgba.tight(), (Bytes{0, 0, 0, 9, 128, 128, 128, 9, 255, 255, 255, 9}));
    EXPECT_TRUE(rgba.guardsIntact());
}

// The colour bytes are noise taken before the call, so a changed colour byte shows up in the
// comparison with the saved copy.
TEST(ChannelCopies, PlaneGoesIntoAlphaOnly) {
    Guarded plane(2, 2, 1, 0);
    plane.fill({10, 20, 30, 40});
    Guarded rgba(2, 2, 4, 0x5A);
    rgba.fill(noise(16, 8));
    Bytes before = rgba.tight();
    pixelops::copyPlaneIntoAlpha(plane.constRows(), rgba.rowsOf(), 2, 2);
    Bytes expected = before;
    // Alpha is the last of each pixel's four bytes, and the plane values are 10, 20, 30 and 40 in
    // pixel order.
    for (std::size_t i = 0; i < 4; ++i)
        expected[4 * i + 3] = static_cast<std::uint8_t>(10 * (i + 1));
    EXPECT_EQ(rgba.tight(), expected);
    EXPECT_TRUE(rgba.guardsIntact());
}

// The exchange happens in place, and the middle byte of each pixel must stay.
TEST(ChannelCopies, SwapRedBlueExchangesTheOuterBytes) {
    Guarded image(2, 2, 3, 0x77);
    image.fill({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    pixelops::swapRedBlue(image.rowsOf(), 2, 2);
    EXPECT_EQ(image.tight(), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));
    EXPECT_TRUE(image.guardsIntact());
}

struct CompareCase {
    const char* name;
    int channels;
    Bytes pixels; // 4 pixels
    // One pixel's worth of bytes, so its length must equal channels.
    Bytes value;
    // One byte per pixel: 255 for a match, 0 otherwise.
    Bytes mask;
};

std::ostream& operator<<(std::ostream& out, const CompareCase& c) {
    return out << c.name;
}

class CompareEqual : public testing::TestWithParam<CompareCase> {};

TEST_P(CompareEqual, MarksExactMatchesWith255) {
    const CompareCase& c = GetParam();
    Guarded source(2, 2, c.channels, 0);
    source.fill(c.pixels);
    Guarded mask(2, 2, 1, 0x3C);
    pixelops::compareEqual(source.constRows(), c.channels, c.value.data(), mask.rowsOf(), 2, 2);
    EXPECT_EQ(mask.tight(), c.mask);
    EXPECT_TRUE(mask.guardsIntact());
}

// In the rgb case the second pixel differs only in its last channel and the third only in its
// first, so comparing a part of the pixel is not enough. In rgbNone two channels out of three
// match, which must still give 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompareEqual,
    testing::Values(CompareCase{"grey", 1, {7, 8, 7, 0}, {7}, {255, 0, 255, 0}},
                    CompareCase{"rgb", 3, {1, 2, 3, 1, 2, 4, 0, 2, 3, 1, 2, 3}, {1, 2, 3}, {255, 0, 0, 255}},
                    CompareCase{"rgbNone", 3, Bytes(12, 5), {5, 5, 6}, {0, 0, 0, 0}}),
    [](const testing::TestParamInfo<CompareCase>& param) { return param.param.name; });

// Each byte v becomes 255 - v, so 127 and 128 trade places.
TEST(Invert, ComplementsEveryByteInPlace) {
    Guarded plane(3, 2, 1, 0x42);
    plane.fill({0, 1, 127, 128, 254, 255});
    pixelops::invert(plane.rowsOf(), 3, 2);
    EXPECT_EQ(plane.tight(), (Bytes{255, 254, 128, 127, 1, 0}));
    EXPECT_TRUE(plane.guardsIntact());
}

TEST(LookupPalette, MapsEveryIndexThroughTheTable) {
    // Unset entries are zero. Entries 0 and 255 are filled to test both ends of the index range,
    // which a signed byte index would miss.
    pixelops::PaletteTable table{};
    table[0] = {1, 2, 3, 4};
    table[1] = {5, 6, 7, 8};
    table[255] = {9, 10, 11, 12};
    Guarded indices(3, 1, 1, 0);
    indices.fill({1, 255, 0});
    Guarded rgb(3, 1, 3, 0x99);
    // With three target channels the fourth byte of each entry is left out; the call with four
    // below copies it.
    pixelops::lookupPalette(indices.constRows(), table, 3, rgb.rowsOf(), 3, 1);
    EXPECT_EQ(rgb.tight(), (Bytes{5, 6, 7, 9, 10, 11, 1, 2, 3}));
    EXPECT_TRUE(rgb.guardsIntact());
    Guarded rgba(3, 1, 4, 0x99);
    pixelops::lookupPalette(indices.constRows(), table, 4, rgba.rowsOf(), 3, 1);
    EXPECT_EQ(rgba.tight(), (Bytes{5, 6, 7, 8, 9, 10, 11, 12, 1, 2, 3, 4}));
    EXPECT_TRUE(rgba.guardsIntact());
}

// ---- Area-averaging resize: values worked out by hand ----

class CheckerboardHalving : public testing::TestWithParam<int> {};

TEST_P(CheckerboardHalving, GivesTheRoundedUpMidpointEverywhere) {
    const int channels = GetParam();
    const auto c = static_cast<std::size_t>(channels);
    Bytes board;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            board.insert(board.end(), c, (x + y) % 2 == 0 ? 0 : 255);
    // Every 2 x 2 block holds two 0 and two 255: 127.5, rounded half up.
    EXPECT_EQ(resized(board, 4, 4, 2, 2, channels), Bytes(4 * c, 128));
}

INSTANTIATE_TEST_SUITE_P(Channels, CheckerboardHalving, testing::Values(1, 2, 3, 4));

TEST(AreaAverage, ThirdOfAHorizontalGradient) {
    // Steps of 255 / 8: groups of three average to 96 / 3, 383 / 3 and 669 / 3.
    const Bytes row{0, 32, 64, 96, 128, 159, 191, 223, 255};
    Bytes twoRows = row;
    twoRows.insert(twoRows.end(), row.begin(), row.end());
    // The height stays at 2, so only the horizontal reduction takes part; the 3-row call below
    // reduces both axes at once and must give the same values, since its rows are equal.
    EXPECT_EQ(resized(twoRows, 9, 2, 3, 2, 1), (Bytes{32, 128, 223, 32, 128, 223}));
    Bytes threeRows = twoRows;
    threeRows.insert(threeRows.end(), row.begin(), row.end());
    EXPECT_EQ(resized(threeRows, 9, 3, 3, 1, 1), (Bytes{32, 128, 223}));
}

TEST(AreaAverage, ThirdOfAVerticalGradient) {
    const Bytes column{0, 32, 64, 96, 128, 159, 191, 223, 255};
    EXPECT_EQ(resized(column, 1, 9, 1, 3, 1), (Bytes{32, 128, 223}));
}

TEST(AreaAverage, ThreeToTwoUsesHalfWeightsForTheMiddlePixel) {
    // (30 + 90 / 2) / 1.5 = 50 and (90 / 2 + 200) / 1.5 = 163.33.
    EXPECT_EQ(resized({30, 90, 200}, 3, 1, 2, 1, 1), (Bytes{50, 163}));
    // The same values stacked in a column must give the same result, which checks the vertical
    // weights on their own.
    EXPECT_EQ(resized({30, 90, 200}, 1, 3, 1, 2, 1), (Bytes{50, 163}));
}

TEST(AreaAverage, ThreeByThreeToTwoByTwo) {
    // Axis weights (2, 1, 0) / 3 and (0, 1, 2) / 3; each output is a sum over 9ths:
    // (2 (2*10 + 50) + (2*200 + 0)) / 9 = 60, (2 (50 + 2*90) + (0 + 2*100)) / 9 = 73.33,
    // ((2*200 + 0) + 2 (2*30 + 255)) / 9 = 114.44, ((0 + 2*100) + 2 (255 + 2*60)) / 9 = 105.56.
    const Bytes source{10, 50, 90, 200, 0, 100, 30, 255, 60};
    EXPECT_EQ(resized(source, 3, 3, 2, 2, 1), (Bytes{60, 73, 114, 106}));
}

// The colour channels include halves: (10 + 21) / 2 = 15.5 must become 16. Alpha is not used to
// weight the colours, or the transparent first pixel would not count fully.
TEST(AreaAverage, ChannelsAreAveragedSeparately) {
    // Two RGBA pixels into one: alpha is averaged like the colours.
    EXPECT_EQ(resized({255, 0, 10, 0, 0, 255, 21, 255}, 2, 1, 1, 1, 4), (Bytes{128, 128, 16, 128}));
}

TEST(AreaAverage, OneByOneIsTheAverageOfTheWholeImage) {
    const Bytes source = noise(5 * 7 * 3, 21);
    std::uint64_t sums[3] = {};
    for (std::size_t i = 0; i < source.size(); ++i)
        sums[i % 3] += source[i];
    Bytes expected;
    // Rounds sum / 35 to nearest, as there are 35 pixels: a sum of 52 gives 139 / 70 = 1 and a sum
    // of 53 gives 141 / 70 = 2.
    for (std::uint64_t sum : sums)
        expected.push_back(static_cast<std::uint8_t>((2 * sum + 35) / 70));
    EXPECT_EQ(resized(source, 5, 7, 1, 1, 3), expected);
}

// At equal sizes every target pixel covers exactly one source pixel, so averaging must not alter a
// single byte.
TEST(AreaAverage, SameSizeIsAnExactCopy) {
    const Bytes source = noise(6 * 4 * 4, 5);
    EXPECT_EQ(resized(source, 6, 4, 6, 4, 4), source);
}

// The straddling pixel takes half of each source: (10 + 201) / 2 = 105.5, rounded up to 106.
TEST(AreaAverage, EnlargementRepeatsPixelsAndBlendsStraddlingOnes) {
    // 2 -> 5: targets 0, 1 lie in source 0, target 2 straddles both halves, 3 and 4 lie in source 1.
    EXPECT_EQ(resized({10, 201}, 2, 1, 5, 1, 1), (Bytes{10, 10, 106, 201, 201}));
}

TEST(AreaAverage, SumsBeyond32BitsStayExact) {
    // 2^24 + 1 source pixels into 3: the weights add up to more than 32-bit sums can carry.
    const int width = (1 << 24) + 1;
    // 16777217 is 3 * 5592405 + 2, so the inner target edges cut through source pixels and partial
    // weights are tested along with the long sums.
    const Bytes source = noise(static_cast<std::size_t>(width), 13);
    EXPECT_EQ(resized(source, width, 1, 3, 1, 1), referenceResize(source, width, 1, 3, 1, 1));
}

// ---- Area-averaging resize: against the long way, with guards around the source ----

struct ResizeCase {
    int sw, sh, tw, th, channels;
};

// This suite has no name generator, so its tests are numbered and this text is what identifies a
// failing case.
std::ostream& operator<<(std::ostream& out, const ResizeCase& c) {
    return out << c.sw << "x" << c.sh << " -> " << c.tw << "x" << c.th << " (" << c.channels << " channels)";
}

class ResizeAgainstReference : public testing::TestWithParam<ResizeCase> {};

TEST_P(ResizeAgainstReference, MatchesTheExactAverage) {
    const ResizeCase& c = GetParam();
    const Bytes source = noise(static_cast<std::size_t>(c.sw * c.sh * c.channels), 77);
    EXPECT_EQ(resized(source, c.sw, c.sh, c.tw, c.th, c.channels),
              referenceResize(source, c.sw, c.sh, c.tw, c.th, c.channels));
}

TEST_P(ResizeAgainstReference, NeverReadsOutsideTheSource) {
    // A black source inside guard bytes of 255: any read outside it would lighten some output.
    const ResizeCase& c = GetParam();
    // The padding is 3 bytes and the margin is three source rows, so reading a few rows too far
    // still lands in white bytes of this buffer.
    Guarded from(c.sw, c.sh, c.channels, 255, 3, 3 * static_cast<std::size_t>(c.sw * c.channels));
    from.fill(Bytes(from.rowBytes * from.rows, 0));
    Guarded to(c.tw, c.th, c.channels, 0xA5);
    pixelops::resizeArea(from.constRows(), c.sw, c.sh, to.rowsOf(), c.tw, c.th, c.channels);
    EXPECT_EQ(to.tight(), Bytes(to.rowBytes * to.rows, 0));
    EXPECT_TRUE(to.guardsIntact());
    EXPECT_TRUE(from.guardsIntact());
}

// A block of memory between two pages that may not be touched: placed flush against the page after
// it (or the page before it), so that reading one byte beyond the block (or before it) crashes.
class FencedBlock {
public:
    // Rounds the size up to whole pages and adds one page on each side. With 4096-byte pages, a
    // block of 35 bytes gets one usable page and starts at offset 4061 in it when flush to the
    // end, or at 0 otherwise.
    FencedBlock(std::size_t size, bool flushToEnd) {
        page_ = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        usable_ = (size + page_ - 1) / page_ * page_;
        void* mapped =
            ::mmap(nullptr, usable_ + 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        base_ = static_cast<std::uint8_t*>(mapped);
        if (::mprotect(base_, page_, PROT_NONE) != 0 ||
            ::mprotect(base_ + page_ + usable_, page_, PROT_NONE) != 0)
            throw std::runtime_error("mprotect failed");
        // Only the chosen side is tight against a fence. Unless the size is a multiple of the page
        // size, the other side has slack, where a stray read would go unnoticed.
        data = flushToEnd ? base_ + page_ + usable_ - size : base_ + page_;
    }
    // Must cover the same length as the mmap call, fences included.
    ~FencedBlock() { ::munmap(base_, usable_ + 2 * page_); }
    // A copy would unmap the same pages a second time.
    FencedBlock(const FencedBlock&) = delete;
    FencedBlock& operator=(const FencedBlock&) = delete;

    std::uint8_t* data;

private:
    std::uint8_t* base_;
    std::size_t page_, usable_;
};

TEST_P(ResizeAgainstReference, StaysWithinItsSourceBlock) {
    const ResizeCase& c = GetParam();
    const Bytes source = noise(static_cast<std::size_t>(c.sw * c.sh * c.channels), 31);
    const Bytes expected = referenceResize(source, c.sw, c.sh, c.tw, c.th, c.channels);
    // One pass catches reads past the end, the other reads before the start. Such a read ends the
    // whole test program instead of failing an expectation.
    for (bool flushToEnd : {true, false}) {
        FencedBlock block(source.size(), flushToEnd);
        std::copy(source.begin(), source.end(), block.data);
        Guarded to(c.tw, c.th, c.channels, 0xA5);
        pixelops::resizeArea({block.data, static_cast<std::size_t>(c.sw * c.channels)}, c.sw, c.sh,
                             to.rowsOf(), c.tw, c.th, c.channels);
        EXPECT_EQ(to.tight(), expected);
    }
}

// Each case runs through all three tests above. The sizes cover single rows and columns, one axis
// left unchanged (6 x 4 to 6 x 1), a reduction by a single column (100 to 99), an enlargement (2 x
// 3 to 5 x 7) and equal sizes.
INSTANTIATE_TEST_SUITE_P(Sizes, ResizeAgainstReference,
                         testing::Values(ResizeCase{7, 5, 3, 2, 1}, ResizeCase{10, 10, 3, 3, 3},
                                         ResizeCase{5, 9, 2, 4, 4}, ResizeCase{13, 1, 5, 1, 3},
                                         ResizeCase{1, 13, 1, 4, 1}, ResizeCase{6, 4, 6, 1, 4},
                                         ResizeCase{8, 8, 1, 1, 2}, ResizeCase{64, 48, 17, 13, 3},
                                         ResizeCase{100, 3, 99, 2, 4}, ResizeCase{2, 3, 5, 7, 1},
                                         ResizeCase{4, 4, 4, 4, 3}, ResizeCase{400, 2, 128, 1, 3}));

} // namespace
} // namespace trelvane
