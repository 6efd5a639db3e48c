// decodePng and encodePng against PNG files made and read back with libpng directly.
#include "pictures/Codecs.h"
#include "streams/Exception.h"
#include "streams/MemoryInputStream.h"
#include "tests/unit/codecs/CodecFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane::test {
namespace {

// Expands a 1, 2 or 4 bit sample to the full 0 to 255 range by the ratio of the two maxima. The
// division is exact because 1, 3 and 15 divide 255: at 2 bits, sample 1 gives 1 * 255 / 3 = 85,
// and at 4 bits, sample 9 gives 153.
std::uint8_t scaled(std::uint16_t value, int bitDepth) {
    return static_cast<std::uint8_t>(value * 255 / ((1 << bitDepth) - 1));
}

// Cuts a 16-bit sample down to its upper byte without rounding, so 0x12FF becomes 0x12. The
// expected values for 16-bit files rest on this truncation.
std::uint8_t high(std::uint16_t value) {
    return static_cast<std::uint8_t>(value >> 8);
}

// The braces zero red, green and blue. PngRoundTrip compares those fields too for a grey key, so
// they must not hold leftovers.
png_color_16 greyKey(std::uint16_t grey) {
    png_color_16 key{};
    key.gray = grey;
    return key;
}

// The grey field stays zero here, and PngRoundTrip compares it along with the three colours.
png_color_16 rgbKey(std::uint16_t red, std::uint16_t green, std::uint16_t blue) {
    png_color_16 key{};
    key.red = red;
    key.green = green;
    key.blue = blue;
    return key;
}

// Takes the fixture by value and returns the changed copy, so a case can wrap it straight around
// pngFixture in one expression. withPaletteAlpha and interlaced work the same way.
PngFixture withKey(PngFixture fixture, png_color_16 key) {
    fixture.colourKey = key;
    return fixture;
}

// The list may be shorter than the palette. Entries past its end count as opaque, which is how
// expectedEntry reads it.
PngFixture withPaletteAlpha(PngFixture fixture, std::vector<png_byte> alpha) {
    fixture.paletteAlpha = std::move(alpha);
    return fixture;
}

PngFixture interlaced(PngFixture fixture) {
    fixture.interlaced = true;
    return fixture;
}

// Joins a palette colour with its alpha, taking 255 where the alpha list has run out. With alphas
// {0, 128, 255, 7}, entry 3 gets 7 and entry 4 gets 255. The index must lie inside the palette, as
// only the alpha lookup is bounds-checked.
PaletteEntry expectedEntry(const PngFixture& fixture, std::size_t i) {
    const png_color& colour = fixture.palette[i];
    const png_byte alpha = i < fixture.paletteAlpha.size() ? fixture.paletteAlpha[i] : 255;
    return PaletteEntry{colour.red, colour.green, colour.blue, alpha};
}

// Used inside EXPECT_TRUE, so a mismatch is reported through the entry index streamed after it and
// not through the colour values.
bool operator==(const PaletteEntry& a, const PaletteEntry& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// ---- Decoding ----

struct PngDecodeCase {
    const char* name;
    // A function and not a ready fixture, so the picture is built when the test runs and not while
    // the suite is being registered.
    std::function<PngFixture()> fixture;
    // The type the decoder must report, which can differ from the file's own: grey below 8 bits
    // with a colour key is expected as greyAlpha.
    ColourType type;
    // The depth the decoder must report. 16-bit files report 8, while a 2-bit grey file with a key
    // still reports 2 although its pixels are held as whole bytes.
    int bitDepth;
    // The bytes the samples of one source pixel decode to.
    std::function<Bytes(const std::uint16_t* samples)> pixel;
    // True when the file carries a transparency list for its palette.
    bool paletteHasAlpha = false;
    // Red, green and blue sit in the first three bytes and grey in the fourth, so a grey key of 13
    // is {0, 0, 0, 13}. Without a value the decoded image must report that it has no key.
    std::optional<std::array<std::uint8_t, 4>> colourKey = std::nullopt;
};

// GoogleTest finds this overload through the parameter's namespace and prints the case name in its
// messages. Without it a failing case would be shown as a dump of the struct's raw bytes.
void PrintTo(const PngDecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class PngDecode : public testing::TestWithParam<PngDecodeCase> {};

// Builds the file, decodes it and checks first the header fields, then the palette where there is
// one, then the pixels. The expected pixels are worked out from the fixture's source samples and
// never from the decoder's output.
TEST_P(PngDecode, GivesTheDocumentedLayoutAndPixels) {
    const PngDecodeCase& c = GetParam();
    const PngFixture fixture = c.fixture();
    auto image = decodePngBytes(encodePngFixture(fixture));

    EXPECT_EQ(image->width, static_cast<int>(fixture.width));
    EXPECT_EQ(image->height, static_cast<int>(fixture.height));
    EXPECT_EQ(image->colourType, c.type);
    EXPECT_EQ(image->bitDepth, c.bitDepth);
    EXPECT_EQ(image->paletteHasAlpha, c.paletteHasAlpha);
    EXPECT_EQ(image->hasColourKey, c.colourKey.has_value());
    if (c.colourKey) {
        EXPECT_EQ(image->colourKey, *c.colourKey);
    }
    // Palette pictures keep one index byte per pixel, so the stride equals the width even at 1
    // bit, and the colour pixel store stays empty.
    if (c.type == ColourType::palette) {
        EXPECT_EQ(image->stride, image->width);
        EXPECT_TRUE(image->pixels.empty());
        // An ASSERT and not an EXPECT, because the loop below indexes both palettes by the same
        // count and must not run when the sizes differ.
        ASSERT_EQ(image->palette.size(), fixture.palette.size());
        for (std::size_t i = 0; i < fixture.palette.size(); ++i)
            EXPECT_TRUE(image->palette[i] == expectedEntry(fixture, i)) << "palette entry " << i;
    }

    // Source samples are interleaved, so this count is the step from one pixel to the next. In an
    // RGB file pixel 2 starts at sample 6.
    const std::size_t channels = static_cast<std::size_t>(pngChannels(fixture.colourType));
    Bytes expected;
    // Widening to size_t before multiplying makes the product a size_t too. Rows follow each other
    // with no gap in the expected bytes, which is the form packedPixels must return.
    for (std::size_t i = 0; i < std::size_t{fixture.width} * fixture.height; ++i) {
        const Bytes pixel = c.pixel(&fixture.samples[i * channels]);
        expected.insert(expected.end(), pixel.begin(), pixel.end());
    }
    EXPECT_EQ(packedPixels(*image), expected);
}

// Returns a function that carries the depth by value, so it stays usable after the case table has
// been built. greyOf(2) turns sample 2 into 170.
const auto greyOf = [](int bitDepth) {
    return [bitDepth](const std::uint16_t* s) { return Bytes{scaled(s[0], bitDepth)}; };
};
// An index is a position in the palette and not a brightness, so it is not scaled: index 1 in a
// 1-bit file stays 1 and does not become 255.
const auto indexOf = [](const std::uint16_t* s) { return Bytes{static_cast<std::uint8_t>(s[0])}; };
// Copies the samples and narrows them to bytes, which loses nothing only while they are below 256.
// That holds for 8-bit fixtures; 16-bit ones go through high16.
const auto same8 = [](int channels) {
    return [channels](const std::uint16_t* s) { return Bytes(s, s + channels); };
};
// The 16-bit counterpart of same8: it takes the upper byte of each channel in file order.
const auto high16 = [](int channels) {
    return [channels](const std::uint16_t* s) {
        Bytes out;
        for (int c = 0; c < channels; ++c)
            out.push_back(high(s[c]));
        return out;
    };
};
// Grey with a key as grey plus alpha, held as red = green = blue = grey.
const auto greyKeyToAlpha = [](int bitDepth, std::uint16_t key) {
    // The key is compared with the raw sample, before scaling, because it is given at the file's
    // own depth. At 4 bits with key 9, sample 9 gives {153, 153, 153, 0} and sample 10 gives {170,
    // 170, 170, 255}.
    return [bitDepth, key](const std::uint16_t* s) {
        const std::uint8_t g = scaled(s[0], bitDepth);
        return Bytes{g, g, g, static_cast<std::uint8_t>(s[0] == key ? 0 : 255)};
    };
};

// The first fifteen cases are the fifteen pairs of colour type and bit depth that PNG allows. The
// rest add a transparency list, a colour key or interlacing. A key on 8-bit grey or RGB leaves the
// pixels alone and is reported separately, while on grey of 1, 2 or 4 bits it turns into an alpha
// channel.
INSTANTIATE_TEST_SUITE_P(
    Codecs, PngDecode,
    testing::Values(
        PngDecodeCase{"Grey1", [] { return pngFixture(PNG_COLOR_TYPE_GRAY, 1); }, ColourType::grey, 1, greyOf(1)},
        PngDecodeCase{"Grey2", [] { return pngFixture(PNG_COLOR_TYPE_GRAY, 2); }, ColourType::grey, 2, greyOf(2)},
        PngDecodeCase{"Grey4", [] { return pngFixture(PNG_COLOR_TYPE_GRAY, 4); }, ColourType::grey, 4, greyOf(4)},
        PngDecodeCase{"Grey8", [] { return pngFixture(PNG_COLOR_TYPE_GRAY, 8); }, ColourType::grey, 8, same8(1)},
        PngDecodeCase{"Grey16", [] { return pngFixture(PNG_COLOR_TYPE_GRAY, 16); }, ColourType::grey, 8, high16(1)},
        PngDecodeCase{"Rgb8", [] { return pngFixture(PNG_COLOR_TYPE_RGB, 8); }, ColourType::rgb, 8, same8(3)},
        PngDecodeCase{"Rgb16DecodesAs8BitRgb", [] { return pngFixture(PNG_COLOR_TYPE_RGB, 16); }, ColourType::rgb, 8,
                      high16(3)},
        PngDecodeCase{"Rgba8", [] { return pngFixture(PNG_COLOR_TYPE_RGB_ALPHA, 8); }, ColourType::rgba, 8, same8(4)},
        PngDecodeCase{"Rgba16", [] { return pngFixture(PNG_COLOR_TYPE_RGB_ALPHA, 16); }, ColourType::rgba, 8,
                      high16(4)},
        PngDecodeCase{"GreyAlpha8HeldAsFourBytes", [] { return pngFixture(PNG_COLOR_TYPE_GRAY_ALPHA, 8); },
                      ColourType::greyAlpha, 8,
                      [](const std::uint16_t* s) {
                          // Grey is repeated into the three colour bytes and alpha follows as the
                          // fourth, the same layout that greyKeyToAlpha expects for keyed grey.
                          const auto g = static_cast<std::uint8_t>(s[0]);
                          return Bytes{g, g, g, static_cast<std::uint8_t>(s[1])};
                      }},
        PngDecodeCase{"GreyAlpha16", [] { return pngFixture(PNG_COLOR_TYPE_GRAY_ALPHA, 16); }, ColourType::greyAlpha,
                      8, [](const std::uint16_t* s) { return Bytes{high(s[0]), high(s[0]), high(s[0]), high(s[1])}; }},
        PngDecodeCase{"Palette1", [] { return pngFixture(PNG_COLOR_TYPE_PALETTE, 1); }, ColourType::palette, 1,
                      indexOf},
        PngDecodeCase{"Palette2", [] { return pngFixture(PNG_COLOR_TYPE_PALETTE, 2); }, ColourType::palette, 2,
                      indexOf},
        PngDecodeCase{"Palette4", [] { return pngFixture(PNG_COLOR_TYPE_PALETTE, 4); }, ColourType::palette, 4,
                      indexOf},
        PngDecodeCase{"Palette8", [] { return pngFixture(PNG_COLOR_TYPE_PALETTE, 8, 40, 9); }, ColourType::palette,
                      8, indexOf},
        PngDecodeCase{"PaletteWithTransparencyChunk",
                      [] { return withPaletteAlpha(pngFixture(PNG_COLOR_TYPE_PALETTE, 4), {0, 128, 255, 7}); },
                      ColourType::palette, 4, indexOf, true},
        PngDecodeCase{"Grey8WithColourKey", [] { return withKey(pngFixture(PNG_COLOR_TYPE_GRAY, 8), greyKey(13)); },
                      ColourType::grey, 8, same8(1), false, std::array<std::uint8_t, 4>{0, 0, 0, 13}},
        PngDecodeCase{"Rgb8WithColourKey",
                      [] { return withKey(pngFixture(PNG_COLOR_TYPE_RGB, 8), rgbKey(10, 17, 24)); }, ColourType::rgb,
                      8, same8(3), false, std::array<std::uint8_t, 4>{10, 17, 24, 0}},
        PngDecodeCase{"Grey1WithColourKeyBecomesGreyAlpha",
                      [] { return withKey(pngFixture(PNG_COLOR_TYPE_GRAY, 1), greyKey(0)); }, ColourType::greyAlpha,
                      1, greyKeyToAlpha(1, 0)},
        PngDecodeCase{"Grey2WithColourKeyBecomesGreyAlpha",
                      [] { return withKey(pngFixture(PNG_COLOR_TYPE_GRAY, 2), greyKey(1)); }, ColourType::greyAlpha,
                      2, greyKeyToAlpha(2, 1)},
        PngDecodeCase{"Grey4WithColourKeyBecomesGreyAlpha",
                      [] { return withKey(pngFixture(PNG_COLOR_TYPE_GRAY, 4), greyKey(9)); }, ColourType::greyAlpha,
                      4, greyKeyToAlpha(4, 9)},
        PngDecodeCase{"InterlacedRgb8", [] { return interlaced(pngFixture(PNG_COLOR_TYPE_RGB, 8, 19, 11)); },
                      ColourType::rgb, 8, same8(3)}),
    CaseName());

// ---- Refusals ----

Bytes validRgbPng() {
    // The well-formed starting point for the cases that cut or alter a file. Those that need a
    // small part use its first 16 of 64 rows, which leaves image data after the part.
    return encodePngFixture(pngFixture(PNG_COLOR_TYPE_RGB, 8, 64, 64));
}

// A valid 1 x 1 RGBA PNG whose header claims another size.
Bytes withClaimedSize(std::uint32_t width, std::uint32_t height) {
    // A picture of one pixel keeps the file tiny, since only the size claimed in the header
    // matters to the cases that use it.
    auto chunks = pngChunks(encodePngFixture(pngFixture(PNG_COLOR_TYPE_RGB_ALPHA, 8, 1, 1)));
    // The header chunk comes first in a PNG file, and its data opens with the width and the
    // height.
    Bytes& header = chunks.at(0).data;
    for (int i = 0; i < 4; ++i) {
        // Both sizes are four bytes, most significant first. For 20000, which is 0x4E20, the
        // shifts by 24, 16, 8 and 0 store 00 00 4E 20.
        header[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(width >> (24 - 8 * i));
        header[static_cast<std::size_t>(4 + i)] = static_cast<std::uint8_t>(height >> (24 - 8 * i));
    }
    // The file is put together again from its chunks because the altered header needs a matching
    // checksum. With a stale one the 20000 x 20000 case would end in "PNG read error" and never
    // reach the size check it is about.
    return pngFromChunks(chunks);
}

struct PngFailureCase {
    const char* name;
    std::function<Bytes()> bytes;
    // Compared as a whole string, so a change to the wording in the decoder has to be made here as
    // well.
    const char* message;
};

void PrintTo(const PngFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class PngDecodeFailure : public testing::TestWithParam<PngFailureCase> {};

// Both halves matter: the decoder must throw PixelError with the exact text, and the image handed
// to it must come back with no size, pixels, indices or palette. A caller therefore never sees a
// half-filled picture.
TEST_P(PngDecodeFailure, ThrowsTheTextAndLeavesTheImageEmpty) {
    const Bytes bytes = GetParam().bytes();
    FastImage image;
    MemoryInputStream in(bytes.data(), bytes.size());
    try {
        decodePng(in, image);
        // Reached only when decodePng returns normally. An exception of another type is not caught
        // below and fails the test too.
        FAIL() << "decoded without an error";
    } catch (const PixelError& error) {
        // Wrapping the text in std::string compares characters; two plain char pointers would be
        // compared by address.
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_TRUE(image.indices.empty());
    EXPECT_TRUE(image.palette.empty());
}

// The cases fall into four groups by message: a bad signature, a 16-bit file with a colour key, a
// file libpng stops at, and a picture over the size bound. The two claimed sizes differ on purpose
// of outcome: 20000 is within libpng's default width limit of one million and so meets the later
// bound, while 2000000 is refused by libpng itself.
INSTANTIATE_TEST_SUITE_P(
    Codecs, PngDecodeFailure,
    testing::Values(
        PngFailureCase{"Empty", [] { return Bytes{}; }, "Not a PNG file"},
        PngFailureCase{"ShorterThanTheSignature",
                       [] {
                           Bytes bytes = validRgbPng();
                           // The PNG signature is eight bytes long, so seven is the longest input
                           // that still cannot hold it.
                           bytes.resize(7);
                           return bytes;
                       },
                       "Not a PNG file"},
        PngFailureCase{"AlteredSignature",
                       [] {
                           Bytes bytes = validRgbPng();
                           // Byte 1 of the signature is the letter P, so this leaves the length
                           // and the other bytes correct.
                           bytes[1] = 'Q';
                           return bytes;
                       },
                       "Not a PNG file"},
        PngFailureCase{"Jpeg", [] { return encodeJpegFixture(jpegFixture(3, JCS_RGB)); }, "Not a PNG file"},
        PngFailureCase{"Rgb16WithColourKey",
                       [] { return encodePngFixture(withKey(pngFixture(PNG_COLOR_TYPE_RGB, 16), rgbKey(1, 2, 3))); },
                       "Can't handle 16-bit PNG with simple transparency"},
        PngFailureCase{"Grey16WithColourKey",
                       [] { return encodePngFixture(withKey(pngFixture(PNG_COLOR_TYPE_GRAY, 16), greyKey(300))); },
                       "Can't handle 16-bit PNG with simple transparency"},
        PngFailureCase{"CutInTheImageData",
                       [] {
                           Bytes bytes = validRgbPng();
                           // The stream simply ends here, which must give a PixelError. Compare
                           // PngStreamFailure, where the stream throws at a similar place and its
                           // own exception must come through.
                           bytes.resize(bytes.size() / 2);
                           return bytes;
                       },
                       "PNG read error"},
        PngFailureCase{"EndChunkMissing",
                       [] {
                           Bytes bytes = validRgbPng();
                           // The end chunk has no data and takes 12 bytes: four for the length,
                           // four for the type and four for the checksum. The image data is
                           // complete, yet the file must still be refused.
                           bytes.resize(bytes.size() - 12);
                           return bytes;
                       },
                       "PNG read error"},
        PngFailureCase{"DamagedHeaderChecksum",
                       [] {
                           Bytes bytes = validRgbPng();
                           // The offset is 8 signature bytes, 4 of length, 4 of type and 13 of
                           // header data, which makes 29. Flipping a bit changes the byte whatever
                           // its value, where assigning a constant might not.
                           bytes[29] ^= 0x01; // first byte of the header chunk's checksum
                           return bytes;
                       },
                       "PNG read error"},
        PngFailureCase{"InvalidBitDepth",
                       [] {
                           auto chunks = pngChunks(validRgbPng());
                           // Width and height fill bytes 0 to 7 of the header data, so byte 8 is
                           // the bit depth. PNG allows 1, 2, 4, 8 and 16, not 3.
                           chunks.at(0).data[8] = 3;
                           return pngFromChunks(chunks);
                       },
                       "PNG read error"},
        // libpng 1.6 itself stops at image data that comes before any palette.
        PngFailureCase{"PaletteChunkMissing",
                       [] {
                           auto chunks = pngChunks(encodePngFixture(pngFixture(PNG_COLOR_TYPE_PALETTE, 8)));
                           // Removes the palette and leaves the other chunks in their order, so
                           // the header still announces palette colour.
                           std::erase_if(chunks, [](const PngChunk& chunk) { return chunk.type == "PLTE"; });
                           return pngFromChunks(chunks);
                       },
                       "PNG read error"},
        PngFailureCase{"MorePixelsThanTheImageBound", [] { return withClaimedSize(20000, 20000); }, "Out of memory"},
        PngFailureCase{"WidthAboveTheLibraryLimit", [] { return withClaimedSize(2000000, 1); }, "PNG read error"}),
    CaseName());

// An exception from the stream must leave decodePng as an IOException and not be turned into a
// PixelError, so that callers can tell a failing source from a damaged picture.
TEST(PngStreamFailure, ReadExceptionPassesThroughUnchanged) {
    const Bytes bytes = validRgbPng();
    FailingInputStream in(bytes, bytes.size() / 2);
    FastImage image;
    EXPECT_THROW(decodePng(in, image), IOException);
    EXPECT_TRUE(image.pixels.empty());
}

// ---- Writing ----

struct PngRoundTripCase {
    const char* name;
    std::function<PngFixture()> fixture;
    // Depth and colour type here are those of the written file as libpng reports them, not those
    // of the decoded image.
    int fileBitDepth;
    int fileColourType;
    bool sameSamples; // the written samples equal the source's
    // Without a value the written file must hold no colour key at all.
    std::optional<png_color_16> fileKey = std::nullopt;
};

void PrintTo(const PngRoundTripCase& c, std::ostream* os) {
    *os << c.name;
}

class PngRoundTrip : public testing::TestWithParam<PngRoundTripCase> {};

// Runs decode, encode and decode again. The written file is also read with libpng directly, since
// a mistake made alike in the encoder and the decoder would cancel out if only the two decoded
// images were compared.
TEST_P(PngRoundTrip, WritesWhatWasReadLosslessly) {
    const PngRoundTripCase& c = GetParam();
    const PngFixture fixture = c.fixture();
    auto first = decodePngBytes(encodePngFixture(fixture));
    const Bytes written = encodePngBytes(*first);

    const PngContents contents = readPngFixture(written);
    EXPECT_EQ(contents.width, fixture.width);
    EXPECT_EQ(contents.height, fixture.height);
    EXPECT_EQ(contents.bitDepth, c.fileBitDepth);
    EXPECT_EQ(contents.colourType, c.fileColourType);
    // Skipped where the written samples cannot match the source: 16-bit files are written at 8
    // bits, and keyed 2-bit grey is written as grey plus alpha.
    if (c.sameSamples) {
        EXPECT_EQ(contents.samples, fixture.samples);
    }
    EXPECT_EQ(contents.hasColourKey, c.fileKey.has_value());
    // The expectation above does not stop the test, so this also asks whether a key was read;
    // otherwise a missing key would add four more misleading failures.
    if (c.fileKey && contents.hasColourKey) {
        EXPECT_EQ(contents.colourKey.red, c.fileKey->red);
        EXPECT_EQ(contents.colourKey.green, c.fileKey->green);
        EXPECT_EQ(contents.colourKey.blue, c.fileKey->blue);
        EXPECT_EQ(contents.colourKey.gray, c.fileKey->gray);
    }

    // The second decode is held against the first and not against the fixture, so lost low bytes
    // of 16-bit sources do not count here. Bit depth is not compared: keyed 2-bit grey is first
    // reported as 2 and, being written at 8 bits, comes back as 8.
    auto second = decodePngBytes(written);
    EXPECT_EQ(second->colourType, first->colourType);
    EXPECT_EQ(second->width, first->width);
    EXPECT_EQ(second->height, first->height);
    EXPECT_EQ(second->paletteHasAlpha, first->paletteHasAlpha);
    EXPECT_EQ(second->hasColourKey, first->hasColourKey);
    if (first->hasColourKey) {
        EXPECT_EQ(second->colourKey, first->colourKey);
    }
    // Stops the test on a difference, because the loop reads the second palette using the first
    // one's size.
    ASSERT_EQ(second->palette.size(), first->palette.size());
    for (std::size_t i = 0; i < first->palette.size(); ++i)
        EXPECT_TRUE(second->palette[i] == first->palette[i]) << "palette entry " << i;
    EXPECT_EQ(packedPixels(*second), packedPixels(*first));
}

// The 13-pixel width of the 1-bit case leaves rows that end inside a byte: 13 bits take two bytes
// with three bits unused. The interlaced case expects the samples back in plain row order.
INSTANTIATE_TEST_SUITE_P(
    Codecs, PngRoundTrip,
    testing::Values(
        PngRoundTripCase{"Grey1StaysOneBit", [] { return pngFixture(PNG_COLOR_TYPE_GRAY, 1, 13, 6); }, 1,
                         PNG_COLOR_TYPE_GRAY, true},
        PngRoundTripCase{"Grey2", [] { return pngFixture(PNG_COLOR_TYPE_GRAY, 2); }, 2, PNG_COLOR_TYPE_GRAY, true},
        PngRoundTripCase{"Grey4", [] { return pngFixture(PNG_COLOR_TYPE_GRAY, 4); }, 4, PNG_COLOR_TYPE_GRAY, true},
        PngRoundTripCase{"Grey8", [] { return pngFixture(PNG_COLOR_TYPE_GRAY, 8); }, 8, PNG_COLOR_TYPE_GRAY, true},
        PngRoundTripCase{"Grey16WrittenAs8", [] { return pngFixture(PNG_COLOR_TYPE_GRAY, 16); }, 8,
                         PNG_COLOR_TYPE_GRAY, false},
        PngRoundTripCase{"Rgb8", [] { return pngFixture(PNG_COLOR_TYPE_RGB, 8); }, 8, PNG_COLOR_TYPE_RGB, true},
        PngRoundTripCase{"Rgb16WrittenAs8", [] { return pngFixture(PNG_COLOR_TYPE_RGB, 16); }, 8, PNG_COLOR_TYPE_RGB,
                         false},
        PngRoundTripCase{"Rgba8", [] { return pngFixture(PNG_COLOR_TYPE_RGB_ALPHA, 8); }, 8,
                         PNG_COLOR_TYPE_RGB_ALPHA, true},
        PngRoundTripCase{"GreyAlpha8WrittenAsTwoChannels", [] { return pngFixture(PNG_COLOR_TYPE_GRAY_ALPHA, 8); }, 8,
                         PNG_COLOR_TYPE_GRAY_ALPHA, true},
        PngRoundTripCase{"Palette1", [] { return pngFixture(PNG_COLOR_TYPE_PALETTE, 1); }, 1, PNG_COLOR_TYPE_PALETTE,
                         true},
        PngRoundTripCase{"Palette4", [] { return pngFixture(PNG_COLOR_TYPE_PALETTE, 4); }, 4, PNG_COLOR_TYPE_PALETTE,
                         true},
        PngRoundTripCase{"Palette8WithAlpha",
                         [] { return withPaletteAlpha(pngFixture(PNG_COLOR_TYPE_PALETTE, 8, 40, 9), {9, 255, 0}); },
                         8, PNG_COLOR_TYPE_PALETTE, true},
        PngRoundTripCase{"Grey8WithColourKey", [] { return withKey(pngFixture(PNG_COLOR_TYPE_GRAY, 8), greyKey(13)); },
                         8, PNG_COLOR_TYPE_GRAY, true, greyKey(13)},
        PngRoundTripCase{"Rgb8WithColourKey",
                         [] { return withKey(pngFixture(PNG_COLOR_TYPE_RGB, 8), rgbKey(10, 17, 24)); }, 8,
                         PNG_COLOR_TYPE_RGB, true, rgbKey(10, 17, 24)},
        // Held as 8-bit grey plus alpha whatever the source depth, so written at 8 bits.
        PngRoundTripCase{"Grey2WithColourKeyWrittenAsGreyAlpha",
                         [] { return withKey(pngFixture(PNG_COLOR_TYPE_GRAY, 2), greyKey(1)); }, 8,
                         PNG_COLOR_TYPE_GRAY_ALPHA, false},
        PngRoundTripCase{"InterlacedWrittenPlain", [] { return interlaced(pngFixture(PNG_COLOR_TYPE_RGB, 8, 19, 11)); },
                         8, PNG_COLOR_TYPE_RGB, true}),
    CaseName());

struct PaletteAlphaCase {
    const char* name;
    std::vector<png_byte> sourceAlpha;
    // The list expected in the written file, empty when none of the entries needs one.
    std::vector<png_byte> writtenAlpha;
};

void PrintTo(const PaletteAlphaCase& c, std::ostream* os) {
    *os << c.name;
}

class PngPaletteAlpha : public testing::TestWithParam<PaletteAlphaCase> {};

// Alphas are matched to palette entries by position, so only opaque ones at the end can be
// dropped. From {255, 0, 128, 255, 255} the last non-opaque entry is index 2, so three values are
// written, the leading 255 included.
TEST_P(PngPaletteAlpha, ListsEntriesUpToTheLastNonOpaqueOne) {
    auto image = decodePngBytes(encodePngFixture(withPaletteAlpha(pngFixture(PNG_COLOR_TYPE_PALETTE, 4), GetParam().sourceAlpha)));
    // The flag follows the presence of the list and not its values: it is expected even in the
    // case where the listed alphas are all 255 and nothing is written back.
    ASSERT_TRUE(image->paletteHasAlpha);
    const PngContents contents = readPngFixture(encodePngBytes(*image));
    EXPECT_EQ(contents.paletteAlpha, GetParam().writtenAlpha);
    // Shortening the alpha list must not shorten the palette, which has 2 to the power of 4
    // entries.
    EXPECT_EQ(contents.palette.size(), 16u);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, PngPaletteAlpha,
    testing::Values(PaletteAlphaCase{"TrailingOpaqueEntriesLeftOut", {255, 0, 128, 255, 255}, {255, 0, 128}},
                    PaletteAlphaCase{"FirstEntryOnly", {0}, {0}},
                    PaletteAlphaCase{"AllListedEntriesOpaque", {255, 255, 255}, {}},
                    PaletteAlphaCase{"LastEntryTransparent",
                                     {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 3},
                                     {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 3}}),
    CaseName());

struct WriteFailureCase {
    const char* name;
    // How many bytes the stream accepts, given the length of the whole file.
    std::function<std::size_t(std::size_t)> allowed;
};

void PrintTo(const WriteFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class PngWriteFailure : public testing::TestWithParam<WriteFailureCase> {};

TEST_P(PngWriteFailure, BecomesPngWriteError) {
    auto image = decodePngBytes(validRgbPng());
    // The image is encoded once just to learn the full length, then again into a stream that takes
    // fewer bytes. This relies on both runs producing the same length.
    FailingOutputStream out(GetParam().allowed(encodePngBytes(*image).size()), false);
    try {
        encodePng(*image, out);
        FAIL() << "encoded without an error";
    } catch (const PixelError& error) {
        // Whatever the point of failure, the caller gets one PixelError text.
        EXPECT_EQ(std::string(error.what()), "PNG write error");
    }
}

// Nothing accepted, half accepted, and one byte short of the end. The last case lands in the
// closing chunk, so a failure after the image data has been written must be reported as well.
INSTANTIATE_TEST_SUITE_P(Codecs, PngWriteFailure,
                         testing::Values(WriteFailureCase{"FirstWrite", [](std::size_t) { return std::size_t{0}; }},
                                         WriteFailureCase{"MiddleWrite", [](std::size_t total) { return total / 2; }},
                                         WriteFailureCase{"LastWrite", [](std::size_t total) { return total - 1; }}),
                         CaseName());

// ---- Streamed decoding of a part, reduced ----
//
// decodePngReduced must give what the whole-picture path makes of the same file: decodePng, the part
// cut out (FastImage::croppedCopy) and, unless only cropped, resampled (FastImage::resizedCopy), with
// their colour type and depth, whatever the file's own colour type and depth.

FastImage wholePathPart(const FastImage& whole, const PartReduction& part) {
    // Cutting before resampling means that pixels outside the part cannot bleed into its edges.
    // The streamed decoder has to treat the edges the same way to match.
    FastImage cropped = FastImage::croppedCopy(whole, part.left, part.top, part.width, part.height);
    // The explicit move is needed because a local named inside a conditional expression is not
    // moved from automatically.
    return part.resample ? FastImage::resizedCopy(cropped, part.targetWidth, part.targetHeight)
                         : std::move(cropped);
}

// The target size is given even when resample is false; wholePathPart then ignores it and returns
// the cut-out part at its own size.
PartReduction partOf(int left, int top, int width, int height, int targetWidth, int targetHeight,
                     bool resample) {
    PartReduction part;
    part.left = left;
    part.top = top;
    part.width = width;
    part.height = height;
    part.targetWidth = targetWidth;
    part.targetHeight = targetHeight;
    part.resample = resample;
    return part;
}

struct PngStreamedCase {
    const char* name;
    std::function<PngFixture()> fixture;
};

void PrintTo(const PngStreamedCase& c, std::ostream* os) {
    *os << c.name;
}

class PngStreamedReduction : public testing::TestWithParam<PngStreamedCase> {};

// Decodes the file whole once, then checks each part from the streamed decoder against the same
// part cut and resampled from that picture, in both layout and pixels.
TEST_P(PngStreamedReduction, GivesThePartOfTheWholeDecode) {
    const PngFixture fixture = GetParam().fixture();
    const Bytes png = encodePngFixture(fixture);
    const auto whole = decodePngBytes(png);
    const int w = static_cast<int>(fixture.width);
    const int h = static_cast<int>(fixture.height);
    // The whole picture reduced, an inner part, the bottom-right corner, a one-column strip, a part
    // kept at its size (cut out only), a resample to the part's own size, a single pixel.
    const std::vector<PartReduction> parts = {partOf(0, 0, w, h, w * 2 / 3, h * 2 / 3, true),
                                              partOf(7, 5, w / 2, h / 2, w / 4 + 1, h / 5 + 1, true),
                                              partOf(w / 3, h / 2, w - w / 3, h - h / 2, w / 5, h / 7, true),
                                              partOf(17, 0, 1, h, 1, h / 3, true),
                                              partOf(3, 4, w - 9, h - 6, w - 9, h - 6, false),
                                              partOf(3, 4, w - 9, h - 6, w - 9, h - 6, true),
                                              partOf(5, 7, 20, 15, 1, 1, true)};
    // For the 61 x 47 fixtures the first part shrinks to 40 x 31. The corner part starts at 20,23
    // and is 41 x 24, so it ends exactly on the last column and row.
    for (const PartReduction& part : parts) {
        // The parts share one loop, so this trace is what tells a failure message which of them
        // was being decoded.
        SCOPED_TRACE(testing::Message() << "part " << part.left << "," << part.top << " " << part.width << "x"
                                        << part.height << " -> " << part.targetWidth << "x"
                                        << part.targetHeight << (part.resample ? "" : " (cut out only)"));
        const FastImage expected = wholePathPart(*whole, part);
        // Decoding consumes the stream, so every part needs a fresh one over the same bytes.
        MemoryInputStream in(png.data(), png.size());
        FastImage image;
        std::uint64_t wholeRawSize = 0;
        ASSERT_TRUE(decodePngReduced(in, part, image, wholeRawSize));
        // This is the raw size of the whole picture, even though only the part is held.
        EXPECT_EQ(wholeRawSize, whole->rawSize());
        EXPECT_EQ(image.width, expected.width);
        EXPECT_EQ(image.height, expected.height);
        EXPECT_EQ(image.colourType, expected.colourType);
        EXPECT_EQ(image.bitDepth, expected.bitDepth);
        EXPECT_EQ(image.hasTransparency(), expected.hasTransparency());
        // Comparing inside EXPECT_TRUE keeps a failure from printing both pixel buffers.
        EXPECT_TRUE(packedPixels(image) == packedPixels(expected));
    }
}

// The colour types the streamed decoder takes on. Palette, keyed grey and interlaced files are
// expected to be declined in PngStreamedRefusals.
INSTANTIATE_TEST_SUITE_P(
    Codecs, PngStreamedReduction,
    testing::Values(
        PngStreamedCase{"Grey8", [] { return pngFixture(PNG_COLOR_TYPE_GRAY, 8, 61, 47); }},
        PngStreamedCase{"Grey1", [] { return pngFixture(PNG_COLOR_TYPE_GRAY, 1, 61, 47); }},
        PngStreamedCase{"Grey4", [] { return pngFixture(PNG_COLOR_TYPE_GRAY, 4, 61, 47); }},
        PngStreamedCase{"Grey16", [] { return pngFixture(PNG_COLOR_TYPE_GRAY, 16, 61, 47); }},
        PngStreamedCase{"GreyAlpha8", [] { return pngFixture(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 61, 47); }},
        PngStreamedCase{"Rgb8", [] { return pngFixture(PNG_COLOR_TYPE_RGB, 8, 61, 47); }},
        PngStreamedCase{"Rgb16", [] { return pngFixture(PNG_COLOR_TYPE_RGB, 16, 61, 47); }},
        PngStreamedCase{"Rgba8", [] { return pngFixture(PNG_COLOR_TYPE_RGB_ALPHA, 8, 61, 47); }},
        PngStreamedCase{"Rgba16", [] { return pngFixture(PNG_COLOR_TYPE_RGB_ALPHA, 16, 61, 47); }}),
    CaseName());

// What the streamed decode leaves to the whole-picture path (false, the image untouched), and the
// damaged files both refuse.
struct PngStreamedRefusal {
    const char* name;
    std::function<Bytes()> bytes;
    bool wholeDecodeFails; // the whole-picture decode throws for the file too
};

void PrintTo(const PngStreamedRefusal& c, std::ostream* os) {
    *os << c.name;
}

class PngStreamedRefusals : public testing::TestWithParam<PngStreamedRefusal> {};

// Declining is a false return and not an exception, even for damaged files. The whole-picture
// decode of the same bytes then shows whether the caller's fallback succeeds or throws.
TEST_P(PngStreamedRefusals, LeaveTheImageAlone) {
    const Bytes bytes = GetParam().bytes();
    MemoryInputStream in(bytes.data(), bytes.size());
    FastImage image;
    std::uint64_t wholeRawSize = 0;
    EXPECT_FALSE(decodePngReduced(in, partOf(0, 0, 16, 16, 4, 4, true), image, wholeRawSize));
    EXPECT_EQ(image.width, 0);
    EXPECT_TRUE(image.pixels.empty());
    // The first stream may have been partly read, so the second decode starts from a new one.
    MemoryInputStream again(bytes.data(), bytes.size());
    FastImage whole;
    if (GetParam().wholeDecodeFails)
        EXPECT_THROW(decodePng(again, whole), PixelError);
    else
        EXPECT_NO_THROW(decodePng(again, whole));
}

// The requested part is 16 x 16 from the top-left corner. The picture that is 15 pixels wide
// therefore misses it by a single column, while the 32 x 32 ones contain it.
INSTANTIATE_TEST_SUITE_P(
    Codecs, PngStreamedRefusals,
    testing::Values(
        PngStreamedRefusal{
            "Palette", [] { return encodePngFixture(pngFixture(PNG_COLOR_TYPE_PALETTE, 8, 32, 32)); }, false},
        PngStreamedRefusal{
            "GreyColourKey",
            [] { return encodePngFixture(withKey(pngFixture(PNG_COLOR_TYPE_GRAY, 8, 32, 32), greyKey(9))); },
            false},
        PngStreamedRefusal{
            "Interlaced",
            [] { return encodePngFixture(interlaced(pngFixture(PNG_COLOR_TYPE_RGB, 8, 32, 32))); }, false},
        PngStreamedRefusal{"PartOutsideThePicture",
                           [] { return encodePngFixture(pngFixture(PNG_COLOR_TYPE_RGB, 8, 15, 32)); }, false},
        PngStreamedRefusal{"NotAPng", [] { return encodeJpegFixture(jpegFixture(3, JCS_RGB)); }, true},
        PngStreamedRefusal{"CutInTheImageData",
                           [] {
                               Bytes bytes = validRgbPng();
                               // The part covers only the first quarter of the rows, yet the
                               // answer must be false, so having those rows is not enough to
                               // report success.
                               bytes.resize(bytes.size() / 2);
                               return bytes;
                           },
                           true},
        PngStreamedRefusal{"EndChunkMissing",
                           [] {
                               Bytes bytes = validRgbPng();
                               // Here the image data is complete and only the end chunk is gone.
                               // The streamed decoder must therefore read to the end of the file
                               // before it hands over a result.
                               bytes.resize(bytes.size() - 12);
                               return bytes;
                           },
                           true},
        PngStreamedRefusal{"MorePixelsThanTheImageBound", [] { return withClaimedSize(20000, 20000); },
                           true}),
    CaseName());

// The streamed decode holds one row and the result: no buffer of the pixel store comes near the
// whole picture's size, which the whole-picture decode does allocate.
TEST(PngStreamedReduction, NeverAllocatesTheWholePicture) {
    const Bytes png = encodePngFixture(pngFixture(PNG_COLOR_TYPE_RGB, 8, 640, 480));
    // The size of the pixels alone: 640 * 480 * 3 = 921,600 bytes.
    const std::size_t wholeBytes = std::size_t{640} * 480 * 3;
    MemoryInputStream in(png.data(), png.size());
    FastImage image;
    std::uint64_t wholeRawSize = 0;
    // The record is kept per thread, so it is cleared right before the decode; earlier
    // allocations, such as those of other tests, would otherwise count.
    AlignedBuffer::resetLargestOnThisThread();
    ASSERT_TRUE(decodePngReduced(in, partOf(0, 0, 640, 480, 64, 48, true), image, wholeRawSize));
    // The largest buffer must be exactly the 48 rows of the result. Anything bigger, such as a
    // store for the whole picture, breaks the equality.
    EXPECT_EQ(AlignedBuffer::largestOnThisThread(), static_cast<std::size_t>(image.stride) * 48);
    AlignedBuffer::resetLargestOnThisThread();
    const auto whole = decodePngBytes(png);
    // Shows that the record does notice a whole-picture buffer, without which the check above
    // would prove little. It asks for at least the pixel bytes because rows may be padded.
    EXPECT_GE(AlignedBuffer::largestOnThisThread(), wholeBytes);
}

// Unequal width and height reveal a swap of the two, and starting both at zero shows that the
// values come from the call. A JPEG must give false and not an exception.
TEST(PngSize, IsReadFromTheHeader) {
    const Bytes png = encodePngFixture(pngFixture(PNG_COLOR_TYPE_RGB, 8, 37, 23));
    int width = 0;
    int height = 0;
    MemoryInputStream in(png.data(), png.size());
    ASSERT_TRUE(readPngSize(in, width, height));
    EXPECT_EQ(width, 37);
    EXPECT_EQ(height, 23);
    const Bytes jpeg = encodeJpegFixture(jpegFixture(3, JCS_RGB));
    MemoryInputStream notPng(jpeg.data(), jpeg.size());
    EXPECT_FALSE(readPngSize(notPng, width, height));
}

} // namespace
} // namespace trelvane::test
