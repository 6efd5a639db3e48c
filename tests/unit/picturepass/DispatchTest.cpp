// Which pictures the pass takes on: the record types handed to the raster and metafile paths, the
// ones left alone, pictures that cannot be read, and PNG files marked with an "msOG" chunk.
#include "tests/unit/picturepass/PicturePassSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>

namespace trelvane::passtest {
namespace {

// Runs the whole pass over decks holding one picture each and checks whether the picture was
// replaced or left byte for byte as it was. The deck builders wrap a photo or broken data in a
// record, and where a record type or header field needs another value they set a patch that edits
// the picture stream. PassDispatch compares the outcome with the record type its case expects.
// PassMarkedPng runs each case without and with the chunk, so that the chunk is shown to be the
// reason for leaving the picture alone.
constexpr int width = 400;
constexpr int height = 300;

// A shape an eighth of the slide wide and high: 128 x 96 pixels on a 1024 x 768 display.
Shape smallShape() {
    Shape shape;
    shape.right = 720;
    shape.bottom = 540;
    return shape;
}

const Bytes& photo() {
    static const Bytes samples = photoSamples(width, height);
    return samples;
}

// The 400 x 300 photo is shown at 128 x 96 pixels, so a picture the pass takes on has far more
// pixels than needed and gets replaced; one that comes out unchanged was turned down.
Deck oneSmallPicture(test::Picture picture) {
    Deck deck;
    deck.pictures = {std::move(picture)};
    deck.shapes = {smallShape()};
    return deck;
}

Deck retyped(test::Picture picture, std::uint16_t type) {
    Deck deck = oneSmallPicture(std::move(picture));
    // The type is overwritten in the picture stream itself, so the data under it does not change.
    // The lambda copies type because it runs after this function has returned.
    deck.patch = [type](Bytes& pictures, const std::vector<std::uint32_t>& offsets) {
        retype(pictures, offsets.at(0), type);
    };
    return deck;
}

// Declares the size of the given bytes as the uncompressed size, which is right just for data that
// is not deflated; deflatedWmfBitmap() has to correct it afterwards.
test::Picture metafile(const Bytes& wmf) {
    FileBlipStoreEntry::Uid uid;
    uid.fill(1);
    return test::metafilePicture(uid, wmf, static_cast<std::uint32_t>(wmf.size()));
}

// Field offsets in a metafile record, from the start of its header.
constexpr std::uint32_t uncompressedSizeField = 24;
constexpr std::uint32_t compressionField = 56;

Deck pngPhoto() { return oneSmallPicture(picture(blipType::png, pngRgb(width, height, photo()))); }
Deck jpegPhoto() { return oneSmallPicture(picture(blipType::jpeg, jpegRgb(width, height, photo(), 95))); }
// The record says CMYK but the data is RGB. Together with the next deck it shows that the colours
// in the data decide, not the record type.
Deck cmykRecordHoldingRgbJpeg() {
    return retyped(picture(blipType::jpeg, jpegRgb(width, height, photo(), 95)), blipType::cmykJpeg);
}
Deck cmykRecordHoldingCmykJpeg() {
    return retyped(picture(blipType::jpeg, jpegCmyk(width, height, 95)), blipType::cmykJpeg);
}
// The same data is replaced under its own type, so leaving it alone here is down to the record
// type. The DIB, EMF and PICT decks work the same way.
Deck tiffRecord() { return retyped(picture(blipType::png, pngRgb(width, height, photo())), blipType::tiff); }
Deck dibRecord() { return oneSmallPicture(picture(blipType::dib, pngRgb(width, height, photo()))); }
Deck emfRecord() { return retyped(metafile(fullFrameWmf(width, height, photo())), blipType::emf); }
Deck pictRecord() { return retyped(metafile(fullFrameWmf(width, height, photo())), blipType::pict); }
Deck wmfBitmap() { return oneSmallPicture(metafile(fullFrameWmf(width, height, photo()))); }
Deck deflatedWmfBitmap() {
    const Bytes wmf = fullFrameWmf(width, height, photo());
    Deck deck = oneSmallPicture(metafile(deflated(wmf)));
    const auto size = static_cast<std::uint32_t>(wmf.size());
    deck.patch = [size](Bytes& pictures, const std::vector<std::uint32_t>& offsets) {
        // metafile() was given the deflated bytes and so declared their size; this puts in the
        // size from before the compression.
        test::ppt::putU32(pictures, offsets.at(0) + uncompressedSizeField, size);
        pictures.at(offsets.at(0) + compressionField) = 0; // deflate
    };
    return deck;
}
Deck wmfBitmapWithText() { return oneSmallPicture(metafile(wmfWithText(width, height, photo()))); }
// Differs from wmfBitmap() in one header field, so the size of 0 is what makes the pass leave the
// picture.
Deck wmfWithoutUncompressedSize() {
    Deck deck = wmfBitmap();
    deck.patch = [](Bytes& pictures, const std::vector<std::uint32_t>& offsets) {
        test::ppt::putU32(pictures, offsets.at(0) + uncompressedSizeField, 0);
    };
    return deck;
}
Deck pngGarbage() { return oneSmallPicture(picture(blipType::png, test::patternBytes(20000, 3))); }
Deck jpegGarbage() { return oneSmallPicture(picture(blipType::jpeg, test::patternBytes(20000, 4))); }
Deck truncatedPng() {
    Bytes png = pngRgb(width, height, photo());
    png.resize(png.size() / 2);
    return oneSmallPicture(picture(blipType::png, png));
}

struct DispatchCase {
    const char* name;
    // A function, not a finished deck, so that the pictures are encoded when the case runs and not
    // while the tests are being registered.
    Deck (*deck)();
    std::optional<std::uint16_t> result; // the record type written; none: the picture stays as it was
};

void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

class PassDispatch : public testing::TestWithParam<DispatchCase> {
protected:
    test::ScratchDir dir_;
};

TEST_P(PassDispatch, ReplacesOnlyWhatItCanRead) {
    const Deck deck = GetParam().deck();
    PassOutput output = runPass(deck, JobSettings{}, dir_);
    ASSERT_EQ(output.entries.size(), 1u);

    // Leaving a picture alone covers its record in the picture stream and its store entry in the
    // document, so both are compared with the input.
    if (!GetParam().result) {
        EXPECT_EQ(test::recordAt(output.pictures, output.entries[0].offset()), inputRecord(deck, 0));
        EXPECT_EQ(output.entries[0].body, test::blipStoreEntries(deck.content().at("PowerPoint Document"))[0].body);
        return;
    }
    BlipView blip = output.blip(0);
    EXPECT_EQ(blip.type, *GetParam().result);
    auto image = decodeBlipData(blip.type, blip.data);
    // The shape is 720 x 540 units: 720 * 1024 / 5760 = 128 and 540 * 768 / 4320 = 96.
    EXPECT_EQ(image->width, 128);
    EXPECT_EQ(image->height, 96);
}

INSTANTIATE_TEST_SUITE_P(
    RecordTypes, PassDispatch,
    testing::Values(DispatchCase{"Png", pngPhoto, blipType::jpeg}, DispatchCase{"Jpeg", jpegPhoto, blipType::jpeg},
                    DispatchCase{"CmykJpegRecordHoldingRgb", cmykRecordHoldingRgbJpeg, blipType::jpeg},
                    DispatchCase{"CmykJpegRecordHoldingCmyk", cmykRecordHoldingCmykJpeg, std::nullopt},
                    DispatchCase{"Tiff", tiffRecord, std::nullopt}, DispatchCase{"Dib", dibRecord, std::nullopt},
                    DispatchCase{"Emf", emfRecord, std::nullopt}, DispatchCase{"Pict", pictRecord, std::nullopt},
                    DispatchCase{"WmfOfOneBitmap", wmfBitmap, blipType::jpeg},
                    DispatchCase{"DeflatedWmfOfOneBitmap", deflatedWmfBitmap, blipType::jpeg},
                    DispatchCase{"WmfWithTextOverTheBitmap", wmfBitmapWithText, std::nullopt},
                    DispatchCase{"WmfWithoutUncompressedSize", wmfWithoutUncompressedSize, std::nullopt},
                    DispatchCase{"PngThatDoesNotDecode", pngGarbage, std::nullopt},
                    DispatchCase{"JpegThatDoesNotDecode", jpegGarbage, std::nullopt},
                    DispatchCase{"TruncatedPng", truncatedPng, std::nullopt}),
    caseName<DispatchCase>);

// ---- PNG files with an "msOG" chunk ----

struct MarkedCase {
    const char* name;
    void (*change)(JobSettings&);
    bool croppedShape;
    bool chunkBeforeEnd;
};

void PrintTo(const MarkedCase& c, std::ostream* os) { *os << c.name; }

class PassMarkedPng : public testing::TestWithParam<MarkedCase> {
protected:
    Deck deck(bool marked) const {
        Bytes png = pngRgb(width, height, photo());
        if (marked)
            png = withChunk(png, "msOG", 64, GetParam().chunkBeforeEnd);
        Deck deck = oneSmallPicture(picture(blipType::png, png));
        if (GetParam().croppedShape)
            deck.shapes[0].properties = crop(0.25, 0.25, 0, 0);
        return deck;
    }
};

TEST_P(PassMarkedPng, IsLeftAsItIsWhateverTheSettings) {
    const JobSettings settings = settingsWith(GetParam().change);
    {
        // The same picture without the chunk is replaced under these settings.
        test::ScratchDir dir;
        PassOutput plain = runPass(deck(false), settings, dir);
        ASSERT_EQ(plain.entries.size(), 1u);
        // Without this check the comparison for the marked picture would also hold under settings
        // where the pass replaces nothing. The deck is built a second time here, which relies on
        // deck() giving the same bytes again.
        EXPECT_NE(test::recordAt(plain.pictures, plain.entries[0].offset()), inputRecord(deck(false), 0));
    }
    test::ScratchDir dir;
    const Deck marked = deck(true);
    PassOutput output = runPass(marked, settings, dir);
    ASSERT_EQ(output.entries.size(), 1u);
    EXPECT_EQ(test::recordAt(output.pictures, output.entries[0].offset()), inputRecord(marked, 0));
    ASSERT_EQ(output.shapes.size(), 1u);
    // The crop stays in the shape as well: rewriting it while the picture is kept whole would
    // change what the slide shows.
    EXPECT_EQ(output.shapes[0], shapePropertiesOf(marked.content().at("PowerPoint Document"))[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PassMarkedPng,
    testing::Values(MarkedCase{"Defaults", nullptr, false, false},
                    MarkedCase{"ChunkBeforeTheEnd", nullptr, false, true},
                    MarkedCase{"CroppedShape", nullptr, true, false},
                    MarkedCase{"WithoutJpeg", [](JobSettings& s) { s.useJpeg = false; }, false, false},
                    MarkedCase{"WithoutCropping", [](JobSettings& s) { s.cropPictures = false; }, true, false},
                    MarkedCase{"WithoutResizing", [](JobSettings& s) { s.resizePictures = false; }, false, false},
                    MarkedCase{"SmallDisplay",
                               [](JobSettings& s) {
                                   s.displayWidth = 240;
                                   s.displayHeight = 180;
                               },
                               false, false}),
    caseName<MarkedCase>);

} // namespace
} // namespace trelvane::passtest
