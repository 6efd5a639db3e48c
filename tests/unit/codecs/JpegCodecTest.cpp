// decodeJpeg and encodeJpeg against JPEG files made and read back with libjpeg directly.
#include "pictures/Codecs.h"
#include "pictures/PixelOps.h"
#include "streams/Exception.h"
#include "streams/MemoryInputStream.h"
#include "streams/MemoryOutputStream.h"
#include "streams/TempFile.h"
#include "tests/support/TestFiles.h"
#include "tests/unit/codecs/CodecFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane::test {
namespace {

// Checks JPEG decoding, encoding, part transcoding and header reading against files built and read
// back by libjpeg itself. Many groups are tables of named cases: a case holds a function that
// builds its input, the parameterised test runs that input through the codec, and the result is
// compared with the fixture's samples, an exact error text or a separately computed reference.
// Lossy round trips pass when their signal-to-noise ratio is above 30 dB, while the streamed paths
// must match their references byte for byte. Tests that measure pixel storage reset a per-thread
// record of the largest buffer just before the call they measure.
constexpr double minimumPsnr = 30.0;

// This and the similar wrappers below take a fixture by value, change one setting and hand it
// back, so cases can nest them without affecting each other. Setting the file space overrides
// libjpeg's own choice, which for RGB input is YCbCr.
JpegFixture withFileSpace(JpegFixture fixture, J_COLOR_SPACE space) {
    fixture.fileSpace = space;
    return fixture;
}

JpegFixture progressive(JpegFixture fixture) {
    fixture.progressive = true;
    return fixture;
}

JpegFixture withMarkers(JpegFixture fixture, std::vector<Bytes> markers) {
    fixture.app2Markers = std::move(markers);
    return fixture;
}

// Both default sides are multiples of 16, so under 4:2:0 sampling the picture divides into whole
// 16 x 16 units and needs no padding at its edges.
Bytes rgbJpeg(std::uint32_t width = 64, std::uint32_t height = 64) {
    return encodeJpegFixture(jpegFixture(3, JCS_RGB, width, height));
}

// Where the entropy-coded data of the first scan starts.
std::size_t imageDataStart(const Bytes& jpeg) {
    const std::vector<JpegMarker> markers = jpegMarkers(jpeg);
    EXPECT_FALSE(markers.empty());
    // jpegMarkers stops at the first SOS, so the last entry has to be that marker; another code
    // would make the position below meaningless.
    EXPECT_EQ(markers.back().code, 0xDA);
    // Steps over the two marker bytes, the two length bytes (which the marker's data leaves out)
    // and the data itself. An SOS at offset 600 with 10 data bytes gives 600 + 4 + 10 = 614.
    return markers.back().offset + 4 + markers.back().data.size();
}

// Noise, so that the compressed size depends on the quality.
std::unique_ptr<FastImage> noisyRgbImage(std::uint32_t size) {
    // Only the layout of the patterned fixture is kept; its samples are replaced one for one, 64 x
    // 64 x 3 = 12288 of them for size 64. PNG is lossless, so the decoded image holds exactly the
    // noise values and no JPEG loss has crept in before the test starts.
    PngFixture fixture = pngFixture(PNG_COLOR_TYPE_RGB, 8, size, size);
    const Bytes noise = patternBytes(fixture.samples.size(), 7);
    fixture.samples.assign(noise.begin(), noise.end());
    return decodePngBytes(encodePngFixture(fixture));
}

// ---- Decoding ----

struct JpegDecodeCase {
    const char* name;
    // A function rather than a finished fixture, so the samples are built when the test runs and
    // not while the cases are being registered.
    std::function<JpegFixture()> fixture;
    ColourType type;
};

// GoogleTest finds this overload by argument-dependent lookup when it prints a parameter; without
// it a failure would show the struct as raw bytes. The other case structs below have one for the
// same reason.
void PrintTo(const JpegDecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class JpegDecode : public testing::TestWithParam<JpegDecodeCase> {};

// The fixture's input space is the same as the space the image should come out in, so the samples
// can be compared directly even when the file stores YCbCr or YCCK in between.
TEST_P(JpegDecode, GivesTheColourTypeAndCloseSamples) {
    const JpegFixture fixture = GetParam().fixture();
    auto image = decodeJpegBytes(encodeJpegFixture(fixture));
    EXPECT_EQ(image->width, static_cast<int>(fixture.width));
    EXPECT_EQ(image->height, static_cast<int>(fixture.height));
    EXPECT_EQ(image->colourType, GetParam().type);
    EXPECT_EQ(image->bitDepth, 8);
    EXPECT_TRUE(image->iccProfile.empty());
    // packedPixels drops the row padding, which the fixture's samples don't have; comparing with
    // padding would shift each row after the first.
    EXPECT_GT(psnr(packedPixels(*image), fixture.samples), minimumPsnr);
}

// The stored form and the resulting type are varied separately: YCbCr and RGB files must both give
// rgb, CMYK and YCCK files both cmyk. The 17 x 9 case fills two 16 x 16 units across and one down,
// so 32 x 16 pixels are coded and the padding must not reach the image.
INSTANTIATE_TEST_SUITE_P(
    Codecs, JpegDecode,
    testing::Values(JpegDecodeCase{"Grey", [] { return jpegFixture(1, JCS_GRAYSCALE); }, ColourType::grey},
                    JpegDecodeCase{"YCbCr", [] { return jpegFixture(3, JCS_RGB); }, ColourType::rgb},
                    JpegDecodeCase{"StoredAsRgb", [] { return withFileSpace(jpegFixture(3, JCS_RGB), JCS_RGB); },
                                   ColourType::rgb},
                    JpegDecodeCase{"Cmyk", [] { return jpegFixture(4, JCS_CMYK); }, ColourType::cmyk},
                    JpegDecodeCase{"Ycck", [] { return withFileSpace(jpegFixture(4, JCS_CMYK), JCS_YCCK); },
                                   ColourType::cmyk},
                    JpegDecodeCase{"ProgressiveYCbCr", [] { return progressive(jpegFixture(3, JCS_RGB)); },
                                   ColourType::rgb},
                    JpegDecodeCase{"ProgressiveGrey", [] { return progressive(jpegFixture(1, JCS_GRAYSCALE)); },
                                   ColourType::grey},
                    JpegDecodeCase{"OddSize", [] { return jpegFixture(3, JCS_RGB, 17, 9); }, ColourType::rgb}),
    CaseName());

struct TruncationCase {
    const char* name;
    std::function<std::size_t(const Bytes&)> keep; // how many bytes of the file remain
    // Chooses between two opposite checks: true demands pixels equal to the whole file's, false
    // demands that they differ, which shows that the cut really removed picture data.
    bool allImageData; // so that the pixels equal those of the whole file
};

void PrintTo(const TruncationCase& c, std::ostream* os) {
    *os << c.name;
}

class JpegTruncated : public testing::TestWithParam<TruncationCase> {};

// A shortened file must still give an image of the full size and type. What the lost data would
// have held shows only in the pixels, which is why they are compared separately.
TEST_P(JpegTruncated, DecodesWithoutAnError) {
    const Bytes whole = rgbJpeg();
    Bytes bytes = whole;
    bytes.resize(GetParam().keep(bytes));
    auto image = decodeJpegBytes(bytes);
    EXPECT_EQ(image->width, 64);
    EXPECT_EQ(image->height, 64);
    EXPECT_EQ(image->colourType, ColourType::rgb);
    const Bytes pixels = packedPixels(*image);
    // The reference is a decode of the complete file, not the fixture's samples: JPEG is lossy, so
    // only two decodes of the same coded data can be expected to match exactly.
    const Bytes wholePixels = packedPixels(*decodeJpegBytes(whole));
    if (GetParam().allImageData) {
        EXPECT_EQ(pixels, wholePixels);
    } else {
        EXPECT_NE(pixels, wholePixels);
    }
}

// The first case keeps everything up to the scan data and none of the data. The second cuts
// halfway between that point and the end: with data from 600 in a file of 1000 bytes it keeps (600
// + 1000) / 2 = 800. The third drops just the two bytes of the end marker, so no coded data is
// lost.
INSTANTIATE_TEST_SUITE_P(
    Codecs, JpegTruncated,
    testing::Values(TruncationCase{"RightAfterTheHeader", [](const Bytes& b) { return imageDataStart(b); }, false},
                    TruncationCase{"InTheImageData",
                                   [](const Bytes& b) { return (imageDataStart(b) + b.size()) / 2; }, false},
                    TruncationCase{"EndMarkerMissing", [](const Bytes& b) { return b.size() - 2; }, true}),
    CaseName());

struct JpegFailureCase {
    const char* name;
    std::function<Bytes()> bytes;
    // Compared with the whole text of the exception, so a changed wording fails the test as much
    // as a changed exception type.
    const char* message;
};

void PrintTo(const JpegFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class JpegDecodeFailure : public testing::TestWithParam<JpegFailureCase> {};

TEST_P(JpegDecodeFailure, ThrowsTheTextAndLeavesTheImageEmpty) {
    const Bytes bytes = GetParam().bytes();
    // The image is made here and passed in, because decodeJpegBytes hands one over only on success
    // and this test has to look at it after the exception.
    FastImage image;
    MemoryInputStream in(bytes.data(), bytes.size());
    try {
        decodeJpeg(in, image);
        // FAIL records the failure and returns from the test, so the checks after the try block
        // run only when a PixelError was caught. An exception of another type leaves the test and
        // is reported by GoogleTest.
        FAIL() << "decoded without an error";
    } catch (const PixelError& error) {
        EXPECT_EQ(std::string(error.what()), GetParam().message);
    }
    // A failed decode must not leave a half-filled image behind: size, pixels and profile are all
    // checked, since the header may have been read well before the error came up.
    EXPECT_EQ(image.width, 0);
    EXPECT_EQ(image.height, 0);
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_TRUE(image.iccProfile.empty());
}

// A valid file whose frame header claims another size.
Bytes withClaimedSize(std::uint16_t width, std::uint16_t height) {
    Bytes bytes = rgbJpeg(16, 16);
    for (const JpegMarker& marker : jpegMarkers(bytes)) {
        // 0xC0 is the baseline frame header, the kind rgbJpeg writes; a progressive file uses 0xC2
        // and would pass through unchanged.
        if (marker.code != 0xC0)
            continue;
        const std::size_t at = marker.offset + 5; // after 0xFF, code, length and precision
        // JPEG stores the height before the width, each with its high byte first: 65000 is 0xFDE8
        // and becomes 0xFD, 0xE8.
        bytes[at] = static_cast<std::uint8_t>(height >> 8);
        bytes[at + 1] = static_cast<std::uint8_t>(height);
        bytes[at + 2] = static_cast<std::uint8_t>(width >> 8);
        bytes[at + 3] = static_cast<std::uint8_t>(width);
    }
    return bytes;
}

// Damaged or foreign input shares one text, while the oversized picture must give another. 65000
// lies under libjpeg's own limit of 65500 per side, so libjpeg accepts the header, and it is the
// product of 4,225,000,000 pixels that has to be turned down.
INSTANTIATE_TEST_SUITE_P(
    Codecs, JpegDecodeFailure,
    testing::Values(
        JpegFailureCase{"EmptyStream", [] { return Bytes{}; }, "JPEG read error"},
        JpegFailureCase{"StartMarkerOnly", [] { return Bytes{0xFF, 0xD8}; }, "JPEG read error"},
        JpegFailureCase{"Text",
                        [] {
                            const std::string text = "plainly not a picture";
                            return Bytes(text.begin(), text.end());
                        },
                        "JPEG read error"},
        JpegFailureCase{"Png", [] { return encodePngFixture(pngFixture(PNG_COLOR_TYPE_RGB, 8)); }, "JPEG read error"},
        JpegFailureCase{"CutBeforeTheScan",
                        [] {
                            Bytes bytes = rgbJpeg();
                            // The last marker listed is the SOS, so cutting at its offset keeps
                            // the complete headers and leaves no scan at all. Unlike the
                            // truncation cases above, which keep the scan header, this must be an
                            // error.
                            bytes.resize(jpegMarkers(bytes).back().offset);
                            return bytes;
                        },
                        "JPEG read error"},
        // Neither grey, RGB nor CMYK: refused rather than given a colour type that does not fit.
        JpegFailureCase{"TwoComponents", [] { return encodeJpegFixture(jpegFixture(2, JCS_UNKNOWN)); },
                        "JPEG read error"},
        JpegFailureCase{"MorePixelsThanTheImageBound", [] { return withClaimedSize(65000, 65000); }, "Out of memory"}),
    CaseName());

// A small progressive file with its last scan repeated: each copy is one more scan to decode.
Bytes withRepeatedScans(int copies) {
    const Bytes bytes = encodeJpegFixture(progressive(jpegFixture(1, JCS_GRAYSCALE, 16, 16)));
    std::size_t lastScan = 0;
    // Runs to the end so that the last match wins. Inside coded data a 0xFF byte is followed by a
    // stuffed zero or a restart code, so the pair 0xFF 0xDA found there is a real scan header.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA)
            lastScan = i;
    // The copy holds the scan header and its data but no tables. It can be decoded again because
    // Huffman tables defined earlier in a JPEG stay in force until they are replaced.
    const Bytes scan(bytes.begin() + static_cast<std::ptrdiff_t>(lastScan), bytes.end() - 2);
    Bytes out(bytes.begin(), bytes.end() - 2);
    for (int i = 0; i < copies; ++i)
        out.insert(out.end(), scan.begin(), scan.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

struct ScanLimitCase {
    const char* name;
    // Comes on top of the scans the progressive file already has, so the total is a little higher
    // than this number.
    int extraScans;
    bool decodes;
};

void PrintTo(const ScanLimitCase& c, std::ostream* os) {
    *os << c.name;
}

class JpegScanLimit : public testing::TestWithParam<ScanLimitCase> {};

// The cases lie on both sides of the limit without touching it: 900 extra scans must decode and
// 1100 must not. A change of the limit within that gap would go unnoticed here.
TEST_P(JpegScanLimit, RefusesFilesWithMoreThanAThousandScans) {
    const Bytes bytes = withRepeatedScans(GetParam().extraScans);
    if (GetParam().decodes) {
        EXPECT_EQ(decodeJpegBytes(bytes)->width, 16);
        // Keeps the successful cases away from the try block below, where decoding without an
        // error counts as a failure.
        return;
    }
    try {
        decodeJpegBytes(bytes);
        FAIL() << "decoded without an error";
    } catch (const PixelError& error) {
        EXPECT_EQ(std::string(error.what()), "JPEG read error");
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, JpegScanLimit,
                         testing::Values(ScanLimitCase{"FiftyExtraScans", 50, true},
                                         ScanLimitCase{"NineHundredExtraScans", 900, true},
                                         ScanLimitCase{"ElevenHundredExtraScans", 1100, false}),
                         CaseName());

TEST(JpegStreamFailure, ReadExceptionPassesThroughUnchanged) {
    const Bytes bytes = rgbJpeg();
    // The stream keeps a reference to the bytes, so they must outlive it. Half the file is past
    // the headers for a picture of this size, so the exception arises while picture data is being
    // read.
    FailingInputStream in(bytes, bytes.size() / 2);
    FastImage image;
    // The stream's own exception type has to arrive at the caller. Turned into a PixelError it
    // would look like a damaged picture instead of a failed read.
    EXPECT_THROW(decodeJpeg(in, image), IOException);
    EXPECT_TRUE(image.pixels.empty());
}

// ---- ICC profile ----

Bytes profileBytes(std::size_t size) {
    return patternBytes(size, 3);
}

// Pieces of one profile get different seeds and mostly different lengths, so joining them in the
// wrong order or taking one twice changes the result.
Bytes piece(std::size_t size, std::uint32_t seed) {
    return patternBytes(size, seed);
}

struct IccReadCase {
    const char* name;
    std::function<std::vector<Bytes>()> markers;
    // Empty where the markers contradict each other: the picture must then still decode, just
    // without a profile.
    Bytes expected;
};

void PrintTo(const IccReadCase& c, std::ostream* os) {
    *os << c.name;
}

class JpegIccRead : public testing::TestWithParam<IccReadCase> {};

// The test runs the decode without expecting an exception even for broken marker sets, so a bad
// profile may cost the profile but never the picture.
TEST_P(JpegIccRead, JoinsConsistentPiecesOnly) {
    auto image = decodeJpegBytes(encodeJpegFixture(withMarkers(jpegFixture(3, JCS_RGB), GetParam().markers())));
    EXPECT_EQ(image->iccProfile, GetParam().expected);
}

// For 70000 bytes there are two markers, so the file then carries sequence number 2 before number
// 1 and the decoder has to sort by number and not by position.
std::vector<Bytes> reversed(std::vector<Bytes> markers) {
    std::reverse(markers.begin(), markers.end());
    return markers;
}

Bytes joined(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Beyond the well-formed sets, each case breaks one rule of the numbering: all markers state the
// same count, the numbers run from 1 to that count, and none is missing or repeated. Breaking one
// rule drops the whole profile; no part of it is kept.
INSTANTIATE_TEST_SUITE_P(
    Codecs, JpegIccRead,
    testing::Values(
        IccReadCase{"OneMarker", [] { return iccMarkers(profileBytes(500)); }, profileBytes(500)},
        IccReadCase{"TwoMarkers", [] { return iccMarkers(profileBytes(70000)); }, profileBytes(70000)},
        IccReadCase{"MarkersOutOfOrder", [] { return reversed(iccMarkers(profileBytes(70000))); }, profileBytes(70000)},
        IccReadCase{"OtherApp2MarkerIgnored",
                    [] {
                        std::vector<Bytes> markers = iccMarkers(profileBytes(300));
                        // The foreign marker comes first and doesn't begin with the ICC
                        // identifier. It must neither end the search for a profile nor count as
                        // one of its pieces.
                        markers.insert(markers.begin(), Bytes(40, 'x'));
                        return markers;
                    },
                    profileBytes(300)},
        IccReadCase{"PiecesOutOfOrderWithinCount",
                    [] { return std::vector<Bytes>{iccMarker(2, 2, piece(9, 2)), iccMarker(1, 2, piece(5, 1))}; },
                    joined(piece(5, 1), piece(9, 2))},
        IccReadCase{"CountsDisagree",
                    [] { return std::vector<Bytes>{iccMarker(1, 2, piece(5, 1)), iccMarker(2, 3, piece(5, 2))}; },
                    Bytes{}},
        IccReadCase{"SequenceNumberRepeated",
                    [] { return std::vector<Bytes>{iccMarker(1, 2, piece(5, 1)), iccMarker(1, 2, piece(5, 2))}; },
                    Bytes{}},
        IccReadCase{"PieceMissing",
                    [] { return std::vector<Bytes>{iccMarker(1, 3, piece(5, 1)), iccMarker(3, 3, piece(5, 3))}; },
                    Bytes{}},
        IccReadCase{"SequenceNumberZero", [] { return std::vector<Bytes>{iccMarker(0, 1, piece(5, 1))}; }, Bytes{}},
        IccReadCase{"SequenceNumberAboveCount", [] { return std::vector<Bytes>{iccMarker(2, 1, piece(5, 1))}; },
                    Bytes{}},
        IccReadCase{"NoProfileBytes", [] { return std::vector<Bytes>{iccMarker(1, 1, Bytes{})}; }, Bytes{}}),
    CaseName());

struct IccWriteCase {
    const char* name;
    std::size_t profileSize;
    // Expected profile bytes in each marker, in file order. A marker segment holds at most 65535
    // bytes including its 2 length bytes, and the identifier, number and count take 14, which
    // leaves 65519; 70000 therefore splits into 65519 and 4481.
    std::vector<std::size_t> pieces;
};

void PrintTo(const IccWriteCase& c, std::ostream* os) {
    *os << c.name;
}

class JpegIccWrite : public testing::TestWithParam<IccWriteCase> {};

TEST_P(JpegIccWrite, CutsTheProfileIntoNumberedApp2Markers) {
    const IccWriteCase& c = GetParam();
    const Bytes profile = profileBytes(c.profileSize);
    auto image = decodeJpegBytes(encodeJpegFixture(withMarkers(jpegFixture(3, JCS_RGB), iccMarkers(profile))));
    // Stops the test unless the image really carries the profile; otherwise the checks on the
    // written markers would say nothing about writing.
    ASSERT_EQ(image->iccProfile, profile);

    const Bytes written = encodeJpegBytes(*image);
    // Twelve bytes with the closing zero. The sequence number follows at index 12, the count at 13
    // and the profile from 14 on.
    const Bytes identifier = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    std::vector<std::size_t> pieces;
    Bytes rejoined;
    for (const JpegMarker& marker : jpegMarkers(written)) {
        if (marker.code != 0xE2)
            continue;
        // Has to stop the test when it fails, because the lines below index bytes 12 and 13 and
        // form an iterator at 14.
        ASSERT_GE(marker.data.size(), 14u);
        EXPECT_TRUE(std::equal(identifier.begin(), identifier.end(), marker.data.begin()));
        // Numbering starts at 1, and the piece is added to the list only after this check: with no
        // pieces collected yet the first marker must say 1.
        EXPECT_EQ(marker.data[12], pieces.size() + 1) << "sequence number";
        EXPECT_EQ(marker.data[13], c.pieces.size()) << "marker count";
        pieces.push_back(marker.data.size() - 14);
        rejoined.insert(rejoined.end(), marker.data.begin() + 14, marker.data.end());
    }
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_EQ(rejoined, profile);
    // Closes the circle with the codec's own reader, after the marker layout has been checked byte
    // by byte independently of it.
    EXPECT_EQ(decodeJpegBytes(written)->iccProfile, profile);
}

INSTANTIATE_TEST_SUITE_P(Codecs, JpegIccWrite,
                         testing::Values(IccWriteCase{"NoProfile", 0, {}}, IccWriteCase{"Small", 100, {100}},
                                         IccWriteCase{"ExactlyOneMarker", 65519, {65519}},
                                         IccWriteCase{"OneByteMoreThanAMarker", 65520, {65519, 1}},
                                         IccWriteCase{"SeventyThousandBytes", 70000, {65519, 4481}}),
                         CaseName());

// ---- Writing ----

struct JpegWriteCase {
    const char* name;
    std::function<std::unique_ptr<FastImage>()> source;
    int components;
    J_COLOR_SPACE fileSpace;
};

void PrintTo(const JpegWriteCase& c, std::ostream* os) {
    *os << c.name;
}

// The image's pixels as grey, RGB or CMYK samples (a palette expanded).
Bytes colourSamples(const FastImage& image) {
    if (image.colourType != ColourType::palette)
        return packedPixels(image);
    Bytes out;
    for (std::uint8_t index : packedPixels(image)) {
        // at throws when an index lies beyond the palette, so a bad index ends the test instead of
        // reading foreign memory.
        const PaletteEntry& entry = image.palette.at(index);
        out.insert(out.end(), {entry.red, entry.green, entry.blue});
    }
    return out;
}

// A palette PNG whose colours follow the indices smoothly.
std::unique_ptr<FastImage> smoothPaletteImage() {
    PngFixture fixture = pngFixture(PNG_COLOR_TYPE_PALETTE, 8, 32, 24);
    // Entry 100 becomes (100, 50, 155). Neighbouring indices thus get neighbouring colours; with
    // scattered palette colours the expanded picture would have hard jumps, which JPEG reproduces
    // too poorly for the 30 dB bound. The palette has at most 256 entries, so 255 - i can't go
    // below zero.
    for (std::size_t i = 0; i < fixture.palette.size(); ++i)
        fixture.palette[i] = png_color{static_cast<png_byte>(i), static_cast<png_byte>(i / 2), static_cast<png_byte>(255 - i)};
    return decodePngBytes(encodePngFixture(fixture));
}

class JpegWrite : public testing::TestWithParam<JpegWriteCase> {};

TEST_P(JpegWrite, WritesTheComponentsOfTheColourType) {
    auto image = GetParam().source();
    // A high quality keeps the coding loss small, so a low ratio points to wrong channels or a
    // wrong conversion rather than to compression.
    image->jpegQuality = 95;
    const JpegContents contents = readJpegFixture(encodeJpegBytes(*image));
    EXPECT_EQ(contents.width, static_cast<std::uint32_t>(image->width));
    EXPECT_EQ(contents.height, static_cast<std::uint32_t>(image->height));
    EXPECT_EQ(contents.components, GetParam().components);
    EXPECT_EQ(contents.fileSpace, GetParam().fileSpace);
    EXPECT_GT(psnr(contents.samples, colourSamples(*image)), minimumPsnr);
}

// The file space is checked as well as the number of components, because RGB must be stored as
// YCbCr while CMYK must stay CMYK and not become YCCK, which also has four components.
INSTANTIATE_TEST_SUITE_P(
    Codecs, JpegWrite,
    testing::Values(
        JpegWriteCase{"GreyJpeg", [] { return decodeJpegBytes(encodeJpegFixture(jpegFixture(1, JCS_GRAYSCALE))); }, 1,
                      JCS_GRAYSCALE},
        JpegWriteCase{"RgbJpeg", [] { return decodeJpegBytes(encodeJpegFixture(jpegFixture(3, JCS_RGB))); }, 3,
                      JCS_YCbCr},
        JpegWriteCase{"CmykJpegStaysCmyk", [] { return decodeJpegBytes(encodeJpegFixture(jpegFixture(4, JCS_CMYK))); },
                      4, JCS_CMYK},
        JpegWriteCase{"RgbPng", [] { return decodePngBytes(encodePngFixture(pngFixture(PNG_COLOR_TYPE_RGB, 8, 32, 24))); },
                      3, JCS_YCbCr},
        JpegWriteCase{"GreyPng", [] { return decodePngBytes(encodePngFixture(pngFixture(PNG_COLOR_TYPE_GRAY, 8, 32, 24))); },
                      1, JCS_GRAYSCALE},
        JpegWriteCase{"Grey4Png", [] { return decodePngBytes(encodePngFixture(pngFixture(PNG_COLOR_TYPE_GRAY, 4, 32, 24))); },
                      1, JCS_GRAYSCALE},
        JpegWriteCase{"PalettePngExpandedToRgb", smoothPaletteImage, 3, JCS_YCbCr}),
    CaseName());

// Needs its own exception type rather than a general PixelError check; the assertion before it
// makes sure that the image really reached the encoder as CMYK.
TEST(CmykJpeg, WritingAsPngThrowsCmykNotSupported) {
    auto image = decodeJpegBytes(encodeJpegFixture(jpegFixture(4, JCS_CMYK)));
    ASSERT_EQ(image->colourType, ColourType::cmyk);
    EXPECT_THROW(encodePngBytes(*image), CMYKJpegNotSupportedException);
}

struct QualityCase {
    const char* name;
    int lower;
    int higher;
};

void PrintTo(const QualityCase& c, std::ostream* os) {
    *os << c.name;
}

class JpegQuality : public testing::TestWithParam<QualityCase> {};

// The same image is encoded twice with only its quality changed, so the sizes differ for no other
// reason. The comparison is strict: an encoder that ignored jpegQuality would give equal sizes and
// fail.
TEST_P(JpegQuality, HigherQualityGivesALargerFile) {
    auto image = noisyRgbImage(64);
    image->jpegQuality = GetParam().lower;
    const std::size_t lower = encodeJpegBytes(*image).size();
    image->jpegQuality = GetParam().higher;
    const std::size_t higher = encodeJpegBytes(*image).size();
    EXPECT_LT(lower, higher);
}

INSTANTIATE_TEST_SUITE_P(Codecs, JpegQuality,
                         testing::Values(QualityCase{"Q20BelowQ50", 20, 50}, QualityCase{"Q50BelowQ85", 50, 85},
                                         QualityCase{"Q85BelowQ100", 85, 100}),
                         CaseName());

struct TransparencyCase {
    const char* name;
    std::function<PngFixture()> fixture;
};

void PrintTo(const TransparencyCase& c, std::ostream* os) {
    *os << c.name;
}

class JpegTransparency : public testing::TestWithParam<TransparencyCase> {};

// The encoder must refuse rather than drop the transparency silently. It is judged by what the PNG
// decoder put into the image, so the three ways a PNG stores transparency are covered: an alpha
// channel, palette alpha and a colour key.
TEST_P(JpegTransparency, IsRefused) {
    auto image = decodePngBytes(encodePngFixture(GetParam().fixture()));
    try {
        encodeJpegBytes(*image);
        FAIL() << "encoded without an error";
    } catch (const PixelError& error) {
        EXPECT_EQ(std::string(error.what()), "Can't write JPEGs with transparency information");
    }
}

// A PNG colour key uses the grey value for grey images and the other three for RGB, so callers
// pass zeros for the part that doesn't apply. Values are at the file's own depth: in the 2-bit
// case the range is 0 to 3 and the key is 1.
PngFixture keyed(PngFixture fixture, std::uint16_t grey, std::uint16_t red, std::uint16_t green, std::uint16_t blue) {
    png_color_16 key{};
    key.gray = grey;
    key.red = red;
    key.green = green;
    key.blue = blue;
    fixture.colourKey = key;
    return fixture;
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, JpegTransparency,
    testing::Values(TransparencyCase{"Rgba", [] { return pngFixture(PNG_COLOR_TYPE_RGB_ALPHA, 8); }},
                    TransparencyCase{"GreyAlpha", [] { return pngFixture(PNG_COLOR_TYPE_GRAY_ALPHA, 8); }},
                    TransparencyCase{"PaletteWithAlpha",
                                     [] {
                                         PngFixture fixture = pngFixture(PNG_COLOR_TYPE_PALETTE, 4);
                                         // Two alpha values for a palette of 16: the first entry
                                         // is opaque, the second fully transparent, and by the PNG
                                         // rules the entries without a value are opaque. One
                                         // transparent entry is enough for the refusal.
                                         fixture.paletteAlpha = {255, 0};
                                         return fixture;
                                     }},
                    TransparencyCase{"GreyColourKey", [] { return keyed(pngFixture(PNG_COLOR_TYPE_GRAY, 8), 5, 0, 0, 0); }},
                    TransparencyCase{"RgbColourKey", [] { return keyed(pngFixture(PNG_COLOR_TYPE_RGB, 8), 0, 1, 2, 3); }},
                    TransparencyCase{"LowDepthGreyColourKey",
                                     [] { return keyed(pngFixture(PNG_COLOR_TYPE_GRAY, 2), 1, 0, 0, 0); }}),
    CaseName());

struct JpegWriteFailureCase {
    const char* name;
    // Output bytes the stream takes before it throws: 0 fails the first write that carries data,
    // 4096 the write that would pass that total. The largest possible value lets all writes
    // through, so that only the flush can fail.
    std::size_t allowed;
    bool failFlush;
    std::uint32_t size; // of the square noise image
};

void PrintTo(const JpegWriteFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class JpegWriteFailure : public testing::TestWithParam<JpegWriteFailureCase> {};

// The stream throws an IOException, but callers must see a PixelError with the write text, whether
// the failure comes from a write in the middle, the last one or the flush.
TEST_P(JpegWriteFailure, BecomesJpegWriteError) {
    auto image = noisyRgbImage(GetParam().size);
    FailingOutputStream out(GetParam().allowed, GetParam().failFlush);
    try {
        encodeJpeg(*image, out);
        FAIL() << "encoded without an error";
    } catch (const PixelError& error) {
        EXPECT_EQ(std::string(error.what()), "JPEG write error");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, JpegWriteFailure,
    testing::Values(JpegWriteFailureCase{"FinalWrite", 0, false, 8},
                    JpegWriteFailureCase{"FirstFullBuffer", 0, false, 256},
                    JpegWriteFailureCase{"LaterFullBuffer", 4096, false, 256},
                    JpegWriteFailureCase{"Flush", std::numeric_limits<std::size_t>::max(), true, 8}),
    CaseName());

// A working file whose folder fills up: the encoders pass the folder's failure on (the job then
// fails the whole file) instead of turning it into a codec error that only keeps one picture.
class FullFolderStream : public OutputStream {
public:
    explicit FullFolderStream(std::size_t allowed) : allowed_(allowed) {}
    void writeByte(std::uint8_t value) override { write(&value, 1); }
    void write(const void*, std::size_t length) override {
        // The check comes before the count, so a write that ends exactly at the limit is accepted
        // and one that would pass it takes nothing.
        if (written_ + length > allowed_)
            throw TemporaryFolderException(textDetail("/tmp: No space left on device"));
        written_ += length;
    }
    void flush() override {}

private:
    std::size_t allowed_;
    std::size_t written_ = 0;
};

// Counterpart of the test above: an IOException is turned into a codec error, a
// TemporaryFolderException must keep its type in both encoders.
TEST(CodecWriteFailure, FullTemporaryFolderPassesThroughBothEncoders) {
    const auto image = noisyRgbImage(256);
    const std::vector<std::pair<const char*, std::function<void(OutputStream&)>>> encoders = {
        {"jpeg", [&](OutputStream& out) { encodeJpeg(*image, out); }},
        {"png", [&](OutputStream& out) { encodePng(*image, out); }},
    };
    for (const auto& [name, encode] : encoders) {
        // A limit of 0 fails at the start and 5000 in the middle of the output. The picture must
        // be big and noisy enough for both files to exceed 5000 bytes, or no exception would come.
        for (std::size_t allowed : {std::size_t{0}, std::size_t{5000}}) {
            SCOPED_TRACE(std::string(name) + " after " + std::to_string(allowed) + " bytes");
            FullFolderStream out(allowed);
            EXPECT_THROW(encode(out), TemporaryFolderException);
        }
    }
}

// ---- Streamed decoding of a part, reduced ----
//
// decodeJpegReduced skips rows and columns and reduces each row as it comes; the reference decodes
// the whole picture at the same scale with libjpeg's defaults and reduces the part afterwards.
// The pixels must be the same, whatever the sampling, scan structure or part.

struct WholeDecode {
    int width = 0;
    int height = 0;
    int components = 0;
    // Rows follow each other without padding, width x components bytes each; referenceReduction
    // passes that product on as the row distance.
    Bytes pixels;
};

struct ScaledDecodeErrors {
    // Must stay the first member: libjpeg hands back only a pointer to this part, and the casts
    // below turn it into a pointer to the whole struct.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires that its error_exit never returns, and the default one ends the program. The
// jump goes back to the setjmp in decodeWholeAtScale, which then sees 1 instead of 0.
[[noreturn]] void scaledDecodeFailed(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ScaledDecodeErrors*>(cinfo->err)->jump, 1);
}

// Locals are plain (setjmp).
bool decodeWholeAtScale(j_decompress_ptr cinfo, const Bytes* jpeg, unsigned int eighths, bool plainUpsampling,
                        WholeDecode* out) {
    // Set before the first libjpeg call, since creating the decompressor can already fail. The
    // objects that need cleaning up belong to the caller, because a longjmp runs no destructors.
    if (setjmp(reinterpret_cast<ScaledDecodeErrors*>(cinfo->err)->jump))
        return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, jpeg->data(), static_cast<unsigned long>(jpeg->size()));
    jpeg_read_header(cinfo, TRUE);
    // These settings must stand between reading the header, which fills them with defaults, and
    // starting the decompression, which fixes the output size from them.
    cinfo->out_color_space = cinfo->jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    // libjpeg rounds the scaled size up: 203 x 157 at 4/8 gives 102 x 79, and at 1/8 it gives 26 x
    // 20.
    cinfo->scale_num = eighths;
    cinfo->scale_denom = 8;
    // Fancy upsampling interpolates the reduced colour planes; switched off, each colour sample is
    // simply repeated. The two give different pixels, so a byte-exact comparison must choose the
    // same one as the codec.
    cinfo->do_fancy_upsampling = plainUpsampling ? FALSE : TRUE;
    jpeg_start_decompress(cinfo);
    out->width = static_cast<int>(cinfo->output_width);
    out->height = static_cast<int>(cinfo->output_height);
    out->components = cinfo->output_components;
    const std::size_t rowBytes = static_cast<std::size_t>(out->width) * static_cast<std::size_t>(out->components);
    out->pixels.resize(rowBytes * static_cast<std::size_t>(out->height));
    while (cinfo->output_scanline < cinfo->output_height) {
        // output_scanline advances with each row read, so the target address has to be worked out
        // anew on each pass.
        JSAMPROW row = out->pixels.data() + cinfo->output_scanline * rowBytes;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

WholeDecode wholeAtScale(const Bytes& jpeg, unsigned int eighths, bool plainUpsampling) {
    jpeg_decompress_struct cinfo{};
    ScaledDecodeErrors errors{};
    // jpeg_std_error fills in the whole error manager, so the own error_exit is set after it. The
    // pointer must be in place before decodeWholeAtScale, which reads it for its setjmp.
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = scaledDecodeFailed;
    WholeDecode whole;
    EXPECT_TRUE(decodeWholeAtScale(&cinfo, &jpeg, eighths, plainUpsampling, &whole));
    // Runs after success and failure alike, as the failed decode returns here normally instead of
    // jumping past it.
    jpeg_destroy_decompress(&cinfo);
    return whole;
}

// The plan's part of the whole scaled picture, reduced to the plan's target size.
Bytes referenceReduction(const WholeDecode& whole, const JpegReduction& plan) {
    const auto scale = static_cast<std::uint64_t>(plan.scaleEighths);
    pixelops::Region region;
    // Edges are given in eighths of a scaled pixel, so they stay whole numbers even where they cut
    // through one. A part starting at column 37 at scale 4/8 starts at 37 x 4 = 148 eighths, which
    // is 18.5 scaled pixels; rounding that to a whole pixel would shift the reference.
    region.unit = 8;
    region.x0 = static_cast<std::uint64_t>(plan.left) * scale;
    region.x1 = static_cast<std::uint64_t>(plan.left + plan.width) * scale;
    region.y0 = static_cast<std::uint64_t>(plan.top) * scale;
    region.y1 = static_cast<std::uint64_t>(plan.top + plan.height) * scale;
    const std::size_t rowBytes = static_cast<std::size_t>(plan.targetWidth) * static_cast<std::size_t>(whole.components);
    Bytes reduced(rowBytes * static_cast<std::size_t>(plan.targetHeight));
    pixelops::resizeAreaRegion(
        {whole.pixels.data(), static_cast<std::size_t>(whole.width) * static_cast<std::size_t>(whole.components)},
        whole.width, whole.height, region, {reduced.data(), rowBytes}, plan.targetWidth, plan.targetHeight,
        whole.components);
    return reduced;
}

// Texture on smooth ramps: fine detail makes any difference in the colour planes' smoothing show.
JpegFixture texturedFixture(int components, std::uint32_t width, std::uint32_t height) {
    JpegFixture fixture = jpegFixture(components, components == 1 ? JCS_GRAYSCALE : JCS_RGB, width, height);
    const Bytes noise = patternBytes(fixture.samples.size(), 11);
    // Halving the ramp and quartering the noise keeps the sum inside a byte: at most 250 / 2 + 255
    // / 4 = 125 + 63 = 188.
    for (std::size_t i = 0; i < fixture.samples.size(); ++i)
        fixture.samples[i] = static_cast<std::uint8_t>(fixture.samples[i] / 2 + noise[i] / 4);
    return fixture;
}

// Sets the factors of the first component, which decide how far the colour planes are reduced: 2,
// 1 halves them across only, 1, 2 down only, and 1, 1 not at all.
JpegFixture sampled(JpegFixture fixture, int horizontal, int vertical) {
    fixture.lumaSampling[0] = horizontal;
    fixture.lumaSampling[1] = vertical;
    return fixture;
}

JpegFixture withRestarts(JpegFixture fixture, int rows) {
    fixture.restartRows = rows;
    return fixture;
}

struct StreamedFixture {
    const char* name;
    std::function<JpegFixture()> fixture;
};

void PrintTo(const StreamedFixture& c, std::ostream* os) {
    *os << c.name;
}

class JpegStreamedReduction : public testing::TestWithParam<StreamedFixture> {};

TEST_P(JpegStreamedReduction, GivesThePixelsOfTheWholeDecodeReduced) {
    const JpegFixture fixture = GetParam().fixture();
    const Bytes jpeg = encodeJpegFixture(fixture);
    const int w = static_cast<int>(fixture.width);
    const int h = static_cast<int>(fixture.height);
    struct Part {
        int left, top, width, height, targetWidth, targetHeight;
    };
    // The whole picture, an inner part, the bottom-right corner, a one-iMCU strip, a part starting
    // and ending inside iMCUs, and a reduction to a single pixel.
    const std::vector<Part> parts = {{0, 0, w, h, w * 2 / 3, h * 2 / 3},
                                     {37, 21, w / 2, h / 2, w / 4 + 1, h / 5 + 1},
                                     {w / 3, h / 2, w - w / 3, h - h / 2, w / 5, h / 7},
                                     {17, 0, 9, h, 4, h / 3},
                                     {15, 31, w - 47, h - 64, (w - 47) * 3 / 4, (h - 64) / 2},
                                     {5, 7, 40, 30, 1, 1}};
    // Each scale has its own pair of references, made once and shared by all parts, because they
    // depend on the scale but not on the part.
    for (int eighths : {8, 4, 2, 1}) {
        // A target at most half the decoded part across and down repeats the colour samples.
        const WholeDecode interpolated = wholeAtScale(jpeg, static_cast<unsigned int>(eighths), false);
        const WholeDecode repeated = wholeAtScale(jpeg, static_cast<unsigned int>(eighths), true);
        for (const Part& part : parts) {
            // The decoded part is width x eighths / 8 pixels wide, so "at least twice the target"
            // becomes width x eighths >= 16 x target without a division. For a 203 x 157 picture
            // the third part is 136 x 79 going to 40 x 22: at 8/8, 1088 >= 640 and 632 >= 352
            // choose the repeated colours; at 4/8, 544 < 640 chooses the interpolated ones. Both
            // directions must qualify.
            const bool halved = part.width * eighths >= 16 * part.targetWidth &&
                                part.height * eighths >= 16 * part.targetHeight;
            const WholeDecode& whole = halved ? repeated : interpolated;
            JpegReduction plan;
            plan.scaleEighths = eighths;
            plan.left = part.left;
            plan.top = part.top;
            plan.width = part.width;
            plan.height = part.height;
            plan.targetWidth = part.targetWidth;
            plan.targetHeight = part.targetHeight;
            SCOPED_TRACE(testing::Message() << "scale " << eighths << "/8, part " << part.left << "," << part.top
                                            << " " << part.width << "x" << part.height << " -> " << part.targetWidth
                                            << "x" << part.targetHeight);
            MemoryInputStream in(jpeg.data(), jpeg.size());
            FastImage image;
            ASSERT_TRUE(decodeJpegReduced(in, plan, image));
            ASSERT_EQ(image.width, part.targetWidth);
            ASSERT_EQ(image.height, part.targetHeight);
            // Compared inside EXPECT_TRUE so that a mismatch doesn't print two whole pixel
            // buffers; the trace above already names the scale and the part.
            EXPECT_TRUE(packedPixels(image) == referenceReduction(whole, plan));
            // Standing in for the whole decode, the colour planes are interpolated whatever the
            // reduction.
            plan.asWholeDecode = true;
            MemoryInputStream again(jpeg.data(), jpeg.size());
            FastImage interpolatedImage;
            ASSERT_TRUE(decodeJpegReduced(again, plan, interpolatedImage));
            EXPECT_TRUE(packedPixels(interpolatedImage) == referenceReduction(interpolated, plan));
        }
    }
}

// The sizes are no multiples of 8 or 16 in most cases, so the last blocks are only partly filled.
// The cases differ in colour sampling, scan structure and restart markers, since skipping rows and
// columns has to deal with each of these differently.
INSTANTIATE_TEST_SUITE_P(
    Codecs, JpegStreamedReduction,
    testing::Values(StreamedFixture{"colour420", [] { return texturedFixture(3, 203, 157); }},
                    StreamedFixture{"colour422", [] { return sampled(texturedFixture(3, 203, 157), 2, 1); }},
                    StreamedFixture{"colour444", [] { return sampled(texturedFixture(3, 203, 157), 1, 1); }},
                    StreamedFixture{"colour420Tall", [] { return sampled(texturedFixture(3, 160, 211), 1, 2); }},
                    StreamedFixture{"grey", [] { return texturedFixture(1, 203, 157); }},
                    StreamedFixture{"progressive", [] { return progressive(texturedFixture(3, 203, 157)); }},
                    StreamedFixture{"restartMarkers", [] { return withRestarts(texturedFixture(3, 203, 157), 1); }}),
    [](const testing::TestParamInfo<StreamedFixture>& param) { return std::string(param.param.name); });

// transcodeJpegPart hands each decoded row of a part kept at its size to the encoder: the bytes of
// the whole-picture decode, cut to the part and encoded at the same quality, and no pixel store.
// Rows asked for besides are the cut's rows.
class JpegTranscodedPart : public testing::TestWithParam<StreamedFixture> {};

// Keeps the rows transcodeJpegPart gives, in the order given.
class RecordedRows final : public JpegPartRows {
public:
    // The width must be that of the part, because row receives only a pointer and works out how
    // many samples to copy from it.
    explicit RecordedRows(int width) : width_(static_cast<std::size_t>(width)) {}
    // Has to come before the first row: the component count sets the length of each copied row,
    // and while it is 0 nothing would be stored.
    void begin(int components) override { components_ = components; }
    // The samples are copied at once, so the test doesn't depend on how long the pointer stays
    // valid. Row numbers count from the top of the part, not of the picture.
    void row(std::size_t y, const std::uint8_t* samples) noexcept override {
        order_.push_back(y);
        pixels_.insert(pixels_.end(), samples, samples + width_ * static_cast<std::size_t>(components_));
    }
    int components_ = 0;
    std::vector<std::size_t> order_;
    Bytes pixels_;

private:
    std::size_t width_;
};

TEST_P(JpegTranscodedPart, GivesTheBytesOfTheWholeDecodeCutAndEncoded) {
    const Bytes jpeg = encodeJpegFixture(GetParam().fixture());
    // Decoded once and cut anew for each part, so all parts are measured against the same pixels.
    const std::unique_ptr<FastImage> whole = decodeJpegBytes(jpeg);
    const int w = whole->width;
    const int h = whole->height;
    struct Part {
        int left, top, width, height;
    };
    // The whole picture, an inner part, the bottom-right corner, a strip inside one iMCU column,
    // a part starting and ending inside iMCUs, one pixel.
    const std::vector<Part> parts = {
        {0, 0, w, h},  {37, 21, w / 2, h / 2},   {w / 3, h / 2, w - w / 3, h - h / 2},
        {17, 0, 9, h}, {15, 31, w - 47, h - 64}, {w - 1, h - 1, 1, 1}};
    for (const int quality : {85, 40}) {
        for (const Part& part : parts) {
            SCOPED_TRACE(testing::Message() << "quality " << quality << ", part " << part.left << ","
                                            << part.top << " " << part.width << "x" << part.height);
            const FastImage cut =
                FastImage::croppedCopy(*whole, part.left, part.top, part.width, part.height);
            MemoryOutputStream expected;
            encodeJpeg(cut, expected, quality);
            PartReduction plan;
            plan.left = part.left;
            plan.top = part.top;
            plan.width = part.width;
            plan.height = part.height;
            MemoryInputStream in(jpeg.data(), jpeg.size());
            MemoryOutputStream out;
            // Stands after the cut and the reference encoding, whose buffers would otherwise be
            // counted. The recorded rows live in ordinary vectors and don't enter this record.
            AlignedBuffer::resetLargestOnThisThread();
            RecordedRows rows(part.width);
            ASSERT_TRUE(transcodeJpegPart(in, plan, out, quality, &rows));
            // Zero means that not even a small image was allocated: rows go from decoder to
            // encoder without an image in between.
            EXPECT_EQ(AlignedBuffer::largestOnThisThread(), 0U);
            EXPECT_TRUE(out.take() == expected.take());
            EXPECT_EQ(rows.components_, cut.bytesPerPixel());
            // Stops the test on a wrong number of rows before the loop relies on the order list.
            ASSERT_EQ(rows.order_.size(), static_cast<std::size_t>(part.height));
            for (std::size_t y = 0; y < rows.order_.size(); ++y)
                ASSERT_EQ(rows.order_[y], y);
            Bytes cutRows;
            const auto rowBytes =
                static_cast<std::size_t>(part.width) * static_cast<std::size_t>(cut.bytesPerPixel());
            for (int y = 0; y < part.height; ++y) {
                // Goes by the stride, as rows of the cut may be padded; only the rowBytes that
                // carry pixels are copied.
                const std::uint8_t* row =
                    cut.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(cut.stride);
                cutRows.insert(cutRows.end(), row, row + rowBytes);
            }
            EXPECT_TRUE(rows.pixels_ == cutRows);
        }
    }
    // A part outside the picture, and a CMYK picture, are refused.
    PartReduction outside;
    // Columns w - 4 to w: one more than the picture has, the smallest step over the right edge.
    // The refusal is a false result and not an exception.
    outside.left = w - 4;
    outside.width = 5;
    outside.height = 1;
    MemoryInputStream in(jpeg.data(), jpeg.size());
    MemoryOutputStream out;
    EXPECT_FALSE(transcodeJpegPart(in, outside, out, 85));
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, JpegTranscodedPart,
    testing::Values(StreamedFixture{"colour420", [] { return texturedFixture(3, 203, 157); }},
                    StreamedFixture{"colour444", [] { return sampled(texturedFixture(3, 203, 157), 1, 1); }},
                    StreamedFixture{"grey", [] { return texturedFixture(1, 203, 157); }},
                    StreamedFixture{"progressive", [] { return progressive(texturedFixture(3, 203, 157)); }},
                    StreamedFixture{"iccProfile",
                                    [] {
                                        // The comparison covers the whole output, so the markers
                                        // written for the profile have to agree with those of the
                                        // encoded cut as well as the picture data.
                                        return withMarkers(texturedFixture(3, 203, 157),
                                                           iccMarkers(profileBytes(3000)));
                                    }},
                    StreamedFixture{"restartMarkers",
                                    [] { return withRestarts(texturedFixture(3, 203, 157), 1); }}),
    [](const testing::TestParamInfo<StreamedFixture>& param) { return std::string(param.param.name); });

// A plain test beside the parameterised suite of the same name. GoogleTest registers the latter
// under the prefix Codecs/, so the two don't mix, and a filter has to name both.
TEST(JpegTranscodedPart, RefusesCmyk) {
    const Bytes jpeg = encodeJpegFixture(jpegFixture(4, JCS_CMYK));
    PartReduction plan;
    // A single pixel, so the part itself gives no ground for refusal and the result depends on the
    // colour space.
    plan.width = 1;
    plan.height = 1;
    MemoryInputStream in(jpeg.data(), jpeg.size());
    MemoryOutputStream out;
    EXPECT_FALSE(transcodeJpegPart(in, plan, out, 85));
}

// A full-size streamed decode standing in for the whole decode keeps its colour profile too.
TEST(JpegStreamedReduction, StandingInForTheWholeDecodeKeepsTheColourProfile) {
    const Bytes jpeg =
        encodeJpegFixture(withMarkers(texturedFixture(3, 203, 157), iccMarkers(profileBytes(3000))));
    JpegReduction plan;
    plan.width = 203;
    plan.height = 157;
    plan.targetWidth = 90;
    plan.targetHeight = 70;
    // The target is less than half the picture each way (90 of 203, 70 of 157), where a plain
    // reduction would repeat the colours; here the decode must act as the whole one would, profile
    // included.
    plan.asWholeDecode = true;
    MemoryInputStream in(jpeg.data(), jpeg.size());
    FastImage image;
    ASSERT_TRUE(decodeJpegReduced(in, plan, image));
    EXPECT_EQ(image.iccProfile, profileBytes(3000));
    EXPECT_EQ(image.iccProfile, decodeJpegBytes(jpeg)->iccProfile);
}

// The streamed decode holds one scaled row and the result: no buffer of the pixel store comes near
// the whole picture's size, which the whole-picture decode does allocate.
TEST(JpegStreamedReduction, NeverAllocatesTheWholePicture) {
    const Bytes jpeg = encodeJpegFixture(texturedFixture(3, 640, 480));
    // At 8/8 the scaled picture is as large as the file's, at 1/8 it is 80 x 60, still above the
    // target of 64 x 48. The same bound on memory has to hold at both ends.
    for (int eighths : {8, 1}) {
        SCOPED_TRACE(testing::Message() << "scale " << eighths << "/8");
        JpegReduction plan;
        plan.scaleEighths = eighths;
        plan.width = 640;
        plan.height = 480;
        plan.targetWidth = 64;
        plan.targetHeight = 48;
        MemoryInputStream in(jpeg.data(), jpeg.size());
        FastImage image;
        AlignedBuffer::resetLargestOnThisThread();
        ASSERT_TRUE(decodeJpegReduced(in, plan, image));
        // An exact value: the largest buffer must be the result itself, 48 rows of its stride. A
        // scaled picture held in the pixel store on the way would exceed it.
        EXPECT_EQ(AlignedBuffer::largestOnThisThread(), static_cast<std::size_t>(image.stride) * 48);
    }
    AlignedBuffer::resetLargestOnThisThread();
    const auto whole = decodeJpegBytes(jpeg);
    // Shows that the record does notice a whole picture, 921600 bytes here; without this the check
    // above could pass because nothing was recorded. Padding of the rows may add to it.
    EXPECT_GE(AlignedBuffer::largestOnThisThread(), std::size_t{640} * 480 * 3);
}

// ---- Luma at a size ----
//
// decodeJpegLuma brings the luma to the size asked for as it decodes: the same bytes as the luma at
// the file's own size brought there afterwards by pixelops::resizeArea.

class JpegLumaAtSize : public testing::TestWithParam<StreamedFixture> {};

TEST_P(JpegLumaAtSize, IsTheFullLumaResized) {
    const JpegFixture fixture = GetParam().fixture();
    const Bytes jpeg = encodeJpegFixture(fixture);
    const int w = static_cast<int>(fixture.width);
    const int h = static_cast<int>(fixture.height);
    Bytes full;
    {
        MemoryInputStream in(jpeg.data(), jpeg.size());
        // Asking for the file's own size gives the plane the other sizes are derived from. It has
        // one byte per pixel and no row padding, so the width serves as the row distance below.
        ASSERT_TRUE(decodeJpegLuma(in, full, w, h));
        ASSERT_EQ(full.size(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    }
    struct Size {
        int width, height;
    };
    // For 203 x 157 these are 67 x 39, 202 x 157, 406 x 164 and 1 x 1: smaller both ways, one
    // column less with the height kept, larger both ways, and everything averaged into one pixel.
    for (const Size size : {Size{w / 3, h / 4}, Size{w - 1, h}, Size{w * 2, h + 7}, Size{1, 1}}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
        Bytes expected(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
        pixelops::resizeArea({full.data(), static_cast<std::size_t>(w)}, w, h,
                             {expected.data(), static_cast<std::size_t>(size.width)}, size.width, size.height,
                             1);
        MemoryInputStream in(jpeg.data(), jpeg.size());
        Bytes plane;
        ASSERT_TRUE(decodeJpegLuma(in, plane, size.width, size.height));
        EXPECT_TRUE(plane == expected);
    }
    MemoryInputStream in(jpeg.data(), jpeg.size());
    Bytes plane;
    // An empty target is refused with false, not with an exception.
    EXPECT_FALSE(decodeJpegLuma(in, plane, 0, h));
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, JpegLumaAtSize,
    testing::Values(StreamedFixture{"colour420", [] { return texturedFixture(3, 203, 157); }},
                    StreamedFixture{"grey", [] { return texturedFixture(1, 203, 157); }},
                    StreamedFixture{"progressive", [] { return progressive(texturedFixture(3, 203, 157)); }}),
    [](const testing::TestParamInfo<StreamedFixture>& param) { return std::string(param.param.name); });

// A file of several scans is decoded from libjpeg's coefficients of the whole picture, which the
// header reading reports; a file of one scan needs none.
TEST(JpegHeader, ReportsTheCoefficientsOfAFileOfSeveralScans) {
    struct Case {
        const char* name;
        JpegFixture fixture;
        // A block has 64 coefficients of 2 bytes, hence 128. Partly filled blocks count in full:
        // 203 / 8 rounds up to 26 and 157 / 8 to 20, and the halved colour planes of 102 x 79 give
        // 13 x 10. Together that is (520 + 260) x 128 = 99840 bytes, or 520 x 128 = 66560 for
        // grey.
        std::uint64_t coefficientBytes;
    };
    // 203 x 157 in 4:2:0: 26 x 20 luma blocks and 13 x 10 of each colour plane, 128 bytes each.
    const std::vector<Case> cases = {
        {"baseline", texturedFixture(3, 203, 157), 0},
        {"progressive", progressive(texturedFixture(3, 203, 157)), (26 * 20 + 2 * 13 * 10) * 128},
        {"progressiveGrey", progressive(texturedFixture(1, 203, 157)), 26 * 20 * 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = encodeJpegFixture(c.fixture);
        MemoryInputStream in(jpeg.data(), jpeg.size());
        JpegHeaderInfo info;
        ASSERT_TRUE(readJpegHeader(in, info));
        EXPECT_EQ(info.coefficientBytes, c.coefficientBytes);
    }
}

} // namespace
} // namespace trelvane::test
