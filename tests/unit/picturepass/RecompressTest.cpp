// Re-encoding a picture: the choice between JPEG and PNG, the PNG of the whole picture as the
// fallback, replacing only with strictly smaller data, the record and entry written for a
// replaced picture, entries that share a record, and the walk over the blip store.
#include "tests/unit/picturepass/PicturePassSupport.h"

#include "pictures/Codecs.h"
#include "streams/MD4Digest.h"
#include "streams/MemoryInputStream.h"
#include "streams/MemoryOutputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <stdexcept>

namespace trelvane::passtest {
namespace {

// The 4:3 shape matches the default slide and display, so width and height shrink by the same
// factor: 400 x 300 shown at 128 x 96 is a reduction of 3.125 both ways.
constexpr int width = 400;
constexpr int height = 300;
// Three bytes a pixel with no row padding, 360000 in all. The threshold cases divide this by ten,
// so the limit of 0.1 falls on a stored size of 36000 bytes.
constexpr std::uint32_t rawSize = width * height * 3;

// A shape an eighth of the slide wide and high: 128 x 96 pixels on a 1024 x 768 display.
Shape smallShape(std::uint32_t pib = 1) {
    // The left and top edges keep their defaults, so right and bottom act as the size: 720 of 5760
    // and 540 of 4320 master units. The pib counts entries from 1, so the default of 1 means entry
    // 0 of the store.
    Shape shape;
    shape.pib = pib;
    shape.right = 720;
    shape.bottom = 540;
    return shape;
}

// The samples are built on the first call and then shared by reference. The case tables hold
// pointers to these functions rather than the samples, so listing the cases costs nothing and does
// not depend on the order in which globals are initialised.
const Bytes& photo() {
    static const Bytes samples = photoSamples(width, height);
    return samples;
}
const Bytes& flat() {
    static const Bytes samples = flatSamples(width, height);
    return samples;
}
const Bytes& grey() {
    static const Bytes samples = greySamples(width, height);
    return samples;
}
// The palette of pngPalette applied to the grey samples.
const Bytes& paletteColours() {
    // Each grey value serves as a palette index and expands to three bytes: index 100 gives 100,
    // 155, 114. The formula has to stay in step with the palette that pngPalette writes, or the
    // palette cases compare against the wrong colours.
    static const Bytes samples = [] {
        Bytes out;
        for (std::uint8_t index : grey())
            out.insert(out.end(), {index, static_cast<std::uint8_t>(255 - index), static_cast<std::uint8_t>(index / 2 + 64)});
        return out;
    }();
    return samples;
}

// A flat picture as PNG padded with a private chunk to exactly `total` bytes.
Bytes flatPngOfSize(std::size_t total) {
    const Bytes png = pngRgb(width, height, flat());
    // A PNG chunk costs 12 bytes besides its data: four each for length, type and checksum.
    // Without this check the unsigned subtraction below would wrap to a huge chunk size when the
    // total is too small.
    if (total < png.size() + 12)
        throw std::logic_error("the flat picture does not fit in the size asked for");
    // The lower-case first letter of the type marks the chunk as ancillary, so a decoder that does
    // not know it skips it. The stored size grows while the pixels stay the same.
    return withChunk(png, "prVt", total - png.size() - 12);
}

// Uses the program's own encoder, unlike pngRgb, so that a source picture can have exactly the
// size that the pass will produce when it encodes the same pixels again.
Bytes encodedPng(const FastImage& image) {
    MemoryOutputStream out;
    encodePng(image, out);
    return out.take();
}

// The common case of one picture and one shape: the 400 x 300 source is shown at 128 x 96, so a
// replaced picture is expected at that size.
Deck smallPicture(test::Picture picture, std::vector<Property> properties = {}) {
    Deck deck;
    deck.pictures = {std::move(picture)};
    deck.shapes = {smallShape()};
    deck.shapes[0].properties = std::move(properties);
    return deck;
}

// A shape that shows the right half of the picture over the whole slide.
Deck rightHalfWithTransparentColour(test::Picture picture) {
    Deck deck;
    deck.pictures = {std::move(picture)};
    Shape shape;
    // The first argument cuts from the left: half of 400 pixels goes and 200 x 300 remain, which
    // is the area rightHalf describes. The shape keeps its default rectangle and pib.
    shape.properties = crop(0.5, 0, 0, 0);
    shape.properties.push_back(transparentColour());
    deck.shapes = {shape};
    return deck;
}

// ---- JPEG or PNG ----

struct Area {
    // Counted in pixels of the source from its top left corner, not of the new picture.
    int x, y, w, h;
};
constexpr Area whole{0, 0, width, height};
constexpr Area rightHalf{200, 0, 200, 300};

struct FormatCase {
    const char* name;
    Deck (*deck)();
    void (*change)(JobSettings&);
    std::uint16_t type; // of the new record
    int width, height;  // of the new picture
    const Bytes& (*colours)(); // what the source shows, red, green, blue
    Area shown;                // the part of the source the new picture holds
};

// Google Test finds this by argument-dependent lookup, so it has to stay in the namespace of
// FormatCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

void withoutJpeg(JobSettings& settings) { settings.useJpeg = false; }

std::vector<FormatCase> formatCases() {
    return {
        {"JpegStaysJpeg", [] { return smallPicture(picture(blipType::jpeg, jpegRgb(width, height, photo(), 95))); },
         nullptr, blipType::jpeg, 128, 96, photo, whole},
        {"JpegWithoutJpegBecomesPng",
         [] { return smallPicture(picture(blipType::jpeg, jpegRgb(width, height, photo(), 95))); }, withoutJpeg,
         blipType::png, 128, 96, photo, whole},
        {"JpegShownWithTransparentColourStaysJpegAndIsOnlyCropped",
         [] { return rightHalfWithTransparentColour(picture(blipType::jpeg, jpegRgb(width, height, photo(), 95))); },
         nullptr, blipType::jpeg, 200, 300, photo, rightHalf},
        {"OpaquePngBecomesJpeg", [] { return smallPicture(picture(blipType::png, pngRgb(width, height, photo()))); },
         nullptr, blipType::jpeg, 128, 96, photo, whole},
        {"PngWithoutJpegStaysPng", [] { return smallPicture(picture(blipType::png, pngRgb(width, height, photo()))); },
         withoutJpeg, blipType::png, 128, 96, photo, whole},
        {"PngWithAlphaStaysPng",
         [] { return smallPicture(picture(blipType::png, pngRgba(width, height, photo(), 200))); }, nullptr,
         blipType::png, 128, 96, photo, whole},
        {"PaletteWithAlphaStaysPng",
         [] { return smallPicture(picture(blipType::png, pngPalette(width, height, grey(), true))); }, nullptr,
         blipType::png, 128, 96, paletteColours, whole},
        {"PaletteWithoutAlphaBecomesJpeg",
         [] { return smallPicture(picture(blipType::png, pngPalette(width, height, grey(), false))); }, nullptr,
         blipType::jpeg, 128, 96, paletteColours, whole},
        {"PngWithColourKeyStaysPng",
         [] { return smallPicture(picture(blipType::png, pngRgbWithColourKey(width, height, photo()))); }, nullptr,
         blipType::png, 128, 96, photo, whole},
        {"PngShownWithTransparentColourStaysPngAndIsOnlyCropped",
         [] { return rightHalfWithTransparentColour(picture(blipType::png, pngRgb(width, height, photo()))); },
         nullptr, blipType::png, 200, 300, photo, rightHalf},
        // ratio = stored size / raw size, against the threshold of 0.1
        {"StoredRatioBelowTheThresholdStaysPng",
         [] { return smallPicture(picture(blipType::png, flatPngOfSize(rawSize / 10 - 1))); }, nullptr,
         blipType::png, 128, 96, flat, whole},
        {"StoredRatioAtTheThresholdBecomesJpeg",
         [] { return smallPicture(picture(blipType::png, flatPngOfSize(rawSize / 10))); }, nullptr, blipType::jpeg,
         128, 96, flat, whole},
        {"ThresholdComesFromTheSettings",
         [] { return smallPicture(picture(blipType::png, pngRgb(width, height, photo()))); },
         [](JobSettings& settings) { settings.jpegThreshold = 2.0; }, blipType::png, 128, 96, photo, whole},
        // A metafile's ratio is that of its bitmap as PNG, not of the stored metafile.
        {"MetafileOfAPhotographBecomesJpeg",
         [] {
             const Bytes wmf = fullFrameWmf(width, height, photo());
             FileBlipStoreEntry::Uid uid{};
             return smallPicture(test::metafilePicture(uid, wmf, static_cast<std::uint32_t>(wmf.size())));
         },
         nullptr, blipType::jpeg, 128, 96, photo, whole},
        {"MetafileOfFlatColoursBecomesPng",
         [] {
             const Bytes wmf = fullFrameWmf(width, height, flat());
             FileBlipStoreEntry::Uid uid{};
             return smallPicture(test::metafilePicture(uid, wmf, static_cast<std::uint32_t>(wmf.size())));
         },
         nullptr, blipType::png, 128, 96, flat, whole},
    };
}

class PassFormat : public testing::TestWithParam<FormatCase> {
protected:
    test::ScratchDir dir_;
};

TEST_P(PassFormat, ChoosesTheEncodingAndKeepsThePicture) {
    const FormatCase& c = GetParam();
    // The whole pass runs on the deck, and the checks below read only what it wrote: first the
    // entry, then the record the entry points to, then the decoded picture.
    PassOutput output = runPass(c.deck(), settingsWith(c.change), dir_);
    ASSERT_EQ(output.entries.size(), 1u);
    BlipView blip = output.blip(0);
    // Stops the test here when the type is wrong, because the decoder below is selected by it.
    ASSERT_EQ(blip.type, c.type);
    // The entry's first byte names the kind of picture in the store's own numbering, 5 for JPEG
    // and 6 for PNG, which is separate from the record type checked above.
    EXPECT_EQ(output.entries[0].body[0], c.type == blipType::jpeg ? 5 : 6);

    auto image = decodeBlipData(blip.type, blip.data);
    ASSERT_EQ(image->width, c.width);
    ASSERT_EQ(image->height, c.height);
    // The reference is made from the original samples, not from the decoded source: the shown area
    // is cut out first and then shrunk to the new size. For rightHalf the two sizes are equal, 200
    // x 300, so only the cut matters there.
    const Bytes shown = cropRgb(c.colours(), width, c.shown.x, c.shown.y, c.shown.w, c.shown.h);
    // An exact match is impossible after resampling and JPEG. For 8-bit samples 28 dB is a root
    // mean square error of about 10 levels, enough to tell a wrong area or swapped colours from
    // coding loss.
    EXPECT_GT(psnr(rgbOf(*image), shrinkRgb(shown, c.shown.w, c.shown.h, c.width, c.height)), 28.0);
}

INSTANTIATE_TEST_SUITE_P(Sources, PassFormat, testing::ValuesIn(formatCases()), caseName<FormatCase>);

// ---- the PNG of the whole picture as the fallback ----

TEST(PassFallback, WholePictureAsPngWinsOverALargerJpegAndLeavesTheCropAlone) {
    // Black and white noise: its JPEG is far larger than the stored PNG, which is padded so that
    // the PNG of the whole picture is still smaller than what is stored.
    const Bytes source = withChunk(pngOneBitNoise(width, height, 9), "prVt", 4000);
    Deck deck;
    deck.pictures = {picture(blipType::png, source)};
    Shape shape;
    shape.properties = crop(0.5, 0, 0, 0);
    deck.shapes = {shape};

    test::ScratchDir dir;
    PassOutput output = runPass(deck, JobSettings{}, dir);
    ASSERT_EQ(output.entries.size(), 1u);
    BlipView blip = output.blip(0);
    ASSERT_EQ(blip.type, blipType::png);
    EXPECT_LT(blip.data.size(), source.size());
    auto image = decodeBlipData(blip.type, blip.data);
    auto original = decodeBlipData(blipType::png, source);
    ASSERT_EQ(image->width, width);
    ASSERT_EQ(image->height, height);
    EXPECT_GT(psnr(rgbOf(*image), rgbOf(*original)), 99.0);
    ASSERT_EQ(output.shapes.size(), 1u);
    EXPECT_EQ(output.shapes[0], shapePropertiesOf(deck.content().at("PowerPoint Document"))[0]);
}

TEST(PassFallback, JpegSourceIsNeverReplacedByThePngOfTheWholePicture) {
    // Flat colours at quality 50: re-encoding at 95 gives more bytes than are stored, while the PNG
    // of the whole picture would give far fewer. A JPEG has no fallback, so it stays as it was.
    Deck deck;
    deck.pictures = {picture(blipType::jpeg, jpegRgb(width, height, flat(), 50))};

    test::ScratchDir dir;
    PassOutput output = runPass(deck, settingsWith([](JobSettings& s) { s.jpegQuality = 95; }), dir);
    ASSERT_EQ(output.entries.size(), 1u);
    EXPECT_EQ(test::recordAt(output.pictures, output.entries[0].offset()), inputRecord(deck, 0));
}

// ---- strictly smaller ----

TEST(PassSize, DataOfTheSameSizeIsNotReplaced) {
    // A picture no shape shows is neither cropped nor resampled: it comes back as the same PNG.
    const Bytes source = encodedPng(makeImage(ColourType::rgb, width, height, flat()));
    {
        FastImage decoded;
        MemoryInputStream in(source.data(), source.size());
        decodePng(in, decoded);
        ASSERT_EQ(encodedPng(decoded).size(), source.size()) << "the fixture is not stable under our PNG codec";
    }
    Deck deck;
    deck.pictures = {picture(blipType::png, source)};

    test::ScratchDir dir;
    PassOutput output = runPass(deck, JobSettings{}, dir);
    ASSERT_EQ(output.entries.size(), 1u);
    EXPECT_EQ(test::recordAt(output.pictures, output.entries[0].offset()), inputRecord(deck, 0));
}

TEST(PassSize, DataLargerByAnEmptyChunkIsReplaced) {
    const Bytes plain = encodedPng(makeImage(ColourType::rgb, width, height, flat()));
    Deck deck;
    deck.pictures = {picture(blipType::png, withChunk(plain, "prVt", 0))};

    test::ScratchDir dir;
    PassOutput output = runPass(deck, JobSettings{}, dir);
    ASSERT_EQ(output.entries.size(), 1u);
    BlipView blip = output.blip(0);
    EXPECT_EQ(blip.type, blipType::png);
    EXPECT_EQ(blip.data.size(), plain.size());
    auto image = decodeBlipData(blip.type, blip.data);
    EXPECT_GT(psnr(rgbOf(*image), flat()), 99.0);
}

// ---- the replaced record and its entry ----

struct ReplacementCase {
    const char* name;
    Deck (*deck)();
    void (*change)(JobSettings&);
    std::uint16_t type;
    std::uint16_t instance;
    std::uint8_t storeType;
    std::uint8_t tag; // as the source record has it
};

void PrintTo(const ReplacementCase& c, std::ostream* os) { *os << c.name; }

// A JPEG record with a second identifier (instance 0x46B) and tag 0x5A: the builder's tag byte
// becomes the first byte of the second identifier.
Deck jpegWithTwoIdentifiers() {
    // These 15 bytes and the builder's tag byte together make the 16 bytes of the second
    // identifier. The 0x5A that follows is then in the place of the tag, and the JPEG starts right
    // after it.
    Bytes data(15, 0x77);
    data.push_back(0x5A);
    const Bytes jpeg = jpegRgb(width, height, photo(), 95);
    data.insert(data.end(), jpeg.begin(), jpeg.end());
    Deck deck = smallPicture(picture(blipType::jpeg, data));
    deck.patch = [](Bytes& pictures, const std::vector<std::uint32_t>& offsets) {
        // The first two bytes of a record hold the version in the low 4 bits and the instance
        // above it, so 0x46B is written as 0x46B0. The length field stays right because no byte is
        // added or removed.
        test::ppt::putU16(pictures, offsets.at(0), 0x46B << 4);
    };
    return deck;
}

Deck pngWithTag() {
    Deck deck = smallPicture(picture(blipType::png, pngRgb(width, height, photo())));
    // In a record with one identifier the tag follows 8 header bytes and 16 identifier bytes,
    // hence offset 24.
    deck.patch = [](Bytes& pictures, const std::vector<std::uint32_t>& offsets) { pictures.at(offsets.at(0) + 24) = 0x33; };
    return deck;
}

class PassReplacement : public testing::TestWithParam<ReplacementCase> {
protected:
    test::ScratchDir dir_;
};

TEST_P(PassReplacement, WritesTheNewRecordAndDescribesItInTheEntry) {
    const ReplacementCase& c = GetParam();
    const Deck deck = c.deck();
    // Read from the input deck before the pass runs, to show later which fields of the entry are
    // carried over.
    const test::BlipStoreEntryView before = test::blipStoreEntries(deck.content().at("PowerPoint Document")).at(0);
    PassOutput output = runPass(deck, settingsWith(c.change), dir_);
    ASSERT_EQ(output.entries.size(), 1u);
    BlipView blip = output.blip(0);

    const auto m = static_cast<std::uint32_t>(blip.data.size());
    // Comparing the shifted value also requires the version bits to be zero.
    EXPECT_EQ(blip.versionInstance, c.instance << 4);
    EXPECT_EQ(blip.type, c.type);
    // The record length leaves out the 8-byte header: 16 bytes of identifier, one tag byte and the
    // data. A source with two identifiers gets only one in its new record, so 17 holds for both
    // cases.
    EXPECT_EQ(blip.length, m + 17);
    // The identifier is the digest of the picture data alone. Tag and header do not enter into it.
    EXPECT_EQ(blip.uid, MD4Digest::digestOf(blip.data.data(), blip.data.size()));
    EXPECT_EQ(blip.tag, c.tag);
    auto image = decodeBlipData(blip.type, blip.data); // the data starts right after the tag
    EXPECT_EQ(image->width, 128);

    const test::BlipStoreEntryView& entry = output.entries[0];
    // The kind is stored twice in the body and once more as the entry's instance. All three have
    // to change together when the format changes, or readers could take the picture for another
    // format.
    EXPECT_EQ(entry.body[0], c.storeType);
    EXPECT_EQ(entry.body[1], c.storeType);
    EXPECT_EQ(entry.instance, c.storeType);
    EXPECT_TRUE(std::equal(blip.uid.begin(), blip.uid.end(), entry.body.begin() + 2));
    // The entry counts the whole record, header included: 8 + 17 + m. The same number is expected
    // for the entire picture stream below, which shows that the old record is gone and nothing was
    // left in its place.
    EXPECT_EQ(entry.size(), m + 25);
    EXPECT_EQ(test::ppt::getU16(entry.body, 18), test::ppt::getU16(before.body, 18)); // the entry's tag
    EXPECT_EQ(test::ppt::getU32(entry.body, 24), test::ppt::getU32(before.body, 24)); // references
    EXPECT_EQ(output.pictures.size(), m + 25);
}

// The PNG case turns JPEG off because this opaque photograph would otherwise become a JPEG, as the
// format cases show.
INSTANTIATE_TEST_SUITE_P(
    Records, PassReplacement,
    testing::Values(ReplacementCase{"JpegWithTwoIdentifiers", jpegWithTwoIdentifiers, nullptr, blipType::jpeg, 0x46A,
                                    5, 0x5A},
                    ReplacementCase{"Png", pngWithTag, withoutJpeg, blipType::png, 0x6E0, 6, 0x33}),
    caseName<ReplacementCase>);

// ---- pictures no shape shows ----

struct UnshownCase {
    const char* name;
    void (*change)(JobSettings&);
};

void PrintTo(const UnshownCase& c, std::ostream* os) { *os << c.name; }

class PassUnshownPicture : public testing::TestWithParam<UnshownCase> {
protected:
    test::ScratchDir dir_;
};

TEST_P(PassUnshownPicture, IsReEncodedAtItsOwnSize) {
    Deck deck;
    // No shape is added, so there is no shown size to reduce the picture to and no crop to apply.
    // The photograph is still above the PNG threshold and becomes a JPEG of 400 x 300.
    deck.pictures = {picture(blipType::png, pngRgb(width, height, photo()))};
    PassOutput output = runPass(deck, settingsWith(GetParam().change), dir_);
    ASSERT_EQ(output.entries.size(), 1u);
    BlipView blip = output.blip(0);
    ASSERT_EQ(blip.type, blipType::jpeg);
    auto image = decodeBlipData(blip.type, blip.data);
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    // No shrinking of the reference is needed here, since the new picture has the size of the
    // samples.
    EXPECT_GT(psnr(rgbOf(*image), photo()), 28.0);
}

INSTANTIATE_TEST_SUITE_P(Settings, PassUnshownPicture,
                         testing::Values(UnshownCase{"Defaults", nullptr},
                                         UnshownCase{"WithoutCropping", [](JobSettings& s) { s.cropPictures = false; }},
                                         UnshownCase{"SmallDisplay",
                                                     [](JobSettings& s) {
                                                         s.displayWidth = 240;
                                                         s.displayHeight = 180;
                                                     }}),
                         caseName<UnshownCase>);

// ---- entries sharing one record ----

Deck sharedPicture(Bytes jpeg) {
    Deck deck;
    FileBlipStoreEntry::Uid uid;
    uid.fill(1);
    // The second entry brings no data of its own but points at the record of picture 0. The shapes
    // below use pib 1 and 2, so each reaches the same picture through a different entry.
    deck.pictures = {picture(blipType::jpeg, std::move(jpeg)), test::entrySharingRecord(blipType::jpeg, uid, 0)};
    deck.shapes = {smallShape(1), smallShape(2)};
    return deck;
}

TEST(PassSharedRecord, BothEntriesDescribeTheOneReplacement) {
    const Deck deck = sharedPicture(jpegRgb(width, height, photo(), 95));
    test::ScratchDir dir;
    PassOutput output = runPass(deck, JobSettings{}, dir);
    ASSERT_EQ(output.entries.size(), 2u);
    EXPECT_EQ(output.entries[0].instance, 5);
    EXPECT_EQ(output.entries[1].body, output.entries[0].body);
    EXPECT_EQ(output.entries[1].instance, output.entries[0].instance);
    BlipView blip = output.blip(1);
    EXPECT_EQ(output.pictures.size(), blip.whole.size());
    EXPECT_EQ(blip.uid, MD4Digest::digestOf(blip.data.data(), blip.data.size()));
}

TEST(PassSharedRecord, SecondEntryTakesTheReplacementWithoutAnotherRun) {
    OpenedDeck opened(sharedPicture(jpegRgb(width, height, photo(), 95)));
    ASSERT_EQ(opened.presentation().pictures().blips().size(), 1u);
    Blip& blip = opened.blip(0);
    ASSERT_EQ(blip.referencingShapes.size(), 2u);
    FileBlipStoreEntry& first = opened.entry(0);
    FileBlipStoreEntry& second = opened.entry(1);
    ASSERT_EQ(first.blip, &blip);
    ASSERT_EQ(second.blip, &blip);

    blip.optimise(first, PictureTarget{1024, 768, 5760, 4320, JobSettings{}});
    ASSERT_TRUE(blip.modified);
    const std::size_t crops = blip.cropList.size();
    const std::uint32_t dataSize = blip.dataSize;
    const Blip::Uid uid = blip.uid1;

    // A second run would crop the list again and resample for the other display.
    blip.optimise(second, PictureTarget{240, 180, 5760, 4320, JobSettings{}});
    EXPECT_EQ(blip.cropList.size(), crops);
    EXPECT_EQ(blip.dataSize, dataSize);
    EXPECT_EQ(blip.uid1, uid);
    EXPECT_EQ(second.body(), first.body());
    EXPECT_EQ(second.instance(), 5);
    EXPECT_EQ(second.size(), dataSize + 25);
    EXPECT_EQ(second.uid(), uid);
}

TEST(PassSharedRecord, SecondEntryOfAPictureLeftAloneStaysAsItWas) {
    OpenedDeck opened(sharedPicture(test::patternBytes(5000, 6)));
    Blip& blip = opened.blip(0);
    FileBlipStoreEntry& second = opened.entry(1);
    const auto before = second.body();

    blip.optimise(opened.entry(0), PictureTarget{1024, 768, 5760, 4320, JobSettings{}});
    blip.optimise(second, PictureTarget{1024, 768, 5760, 4320, JobSettings{}});
    EXPECT_FALSE(blip.modified);
    EXPECT_EQ(second.body(), before);
    EXPECT_EQ(second.instance(), 5);
}

// ---- the walk over the blip store ----

TEST(PassWalk, EntryWithoutPictureIsPassedOverAndTheOthersAreDone) {
    Deck deck;
    FileBlipStoreEntry::Uid uid;
    uid.fill(9);
    deck.pictures = {picture(blipType::png, pngRgb(width, height, photo()), 1), test::invalidEntry(uid, 0x40),
                     picture(blipType::jpeg, jpegRgb(width, height, photo(), 95), 2)};
    deck.shapes = {smallShape(1), smallShape(3)};
    const Bytes invalidBefore = test::blipStoreEntries(deck.content().at("PowerPoint Document"))[1].body;

    test::ScratchDir dir;
    PassOutput output = runPass(deck, JobSettings{}, dir);
    ASSERT_EQ(output.entries.size(), 3u);
    EXPECT_EQ(output.entries[1].body, invalidBefore);
    for (std::size_t i : {std::size_t{0}, std::size_t{2}}) {
        BlipView blip = output.blip(i);
        EXPECT_EQ(blip.type, blipType::jpeg) << "entry " << i;
        auto image = decodeBlipData(blip.type, blip.data);
        EXPECT_EQ(image->width, 128) << "entry " << i;
        EXPECT_EQ(image->height, 96) << "entry " << i;
    }
}

TEST(PassWalk, PicturesAreSizedForTheSlideFittedIntoTheDisplay) {
    // A 16:9 slide on a 1024 x 768 display is shown 1024 x 576.
    Deck deck;
    deck.slideWidth = 5760;
    deck.slideHeight = 3240;
    deck.pictures = {picture(blipType::jpeg, jpegRgb(1600, 900, photoSamples(1600, 900), 90))};
    Shape shape;
    shape.bottom = 3240;
    deck.shapes = {shape};

    test::ScratchDir dir;
    PassOutput output = runPass(deck, JobSettings{}, dir);
    ASSERT_EQ(output.entries.size(), 1u);
    BlipView blip = output.blip(0);
    ASSERT_EQ(blip.type, blipType::jpeg);
    auto image = decodeBlipData(blip.type, blip.data);
    EXPECT_EQ(image->width, 1024);
    EXPECT_EQ(image->height, 576);
}

} // namespace
} // namespace trelvane::passtest
