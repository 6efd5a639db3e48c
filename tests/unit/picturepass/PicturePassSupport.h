#pragma once

// Fixtures for the picture pass: presentations whose picture shapes carry any drawing properties
// (crop, transparent colour), pictures computed in code, runs of the pass end to end or on one
// blip of an opened presentation, and readers for what the pass wrote.

#include "engine/Blip.h"
#include "engine/PowerPointPresentation.h"
#include "engine/ShapePropertyTable.h"
#include "engine/api/JobSettings.h"
#include "pictures/FastImage.h"
#include "tests/support/PresentationBuilder.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane::passtest {

using Bytes = std::vector<std::uint8_t>;

// ---- cases ----

template <typename Case> std::string caseName(const testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

// ---- pictures ----

// width x height x 3 samples of a photograph-like picture: smooth ramps and waves with a little
// noise, so that PNG keeps most of its size and JPEG takes little.
Bytes photoSamples(int width, int height, std::uint32_t seed = 1);
// width x height x 3 samples in a few flat bands: PNG takes almost nothing.
Bytes flatSamples(int width, int height);
// width x height samples (one channel) of the photograph.
Bytes greySamples(int width, int height, std::uint32_t seed = 1);

// An 8-bit image of the type filled from tight rows (indices for a palette image).
FastImage makeImage(ColourType type, int width, int height, const Bytes& samples);

// Encodings made with libpng and libjpeg directly.
Bytes pngRgb(int width, int height, const Bytes& rgb);
Bytes pngRgba(int width, int height, const Bytes& rgb, std::uint8_t alpha);
Bytes pngRgbWithColourKey(int width, int height, const Bytes& rgb);
// A palette of 256 entries (the index is the grey level); alpha for some entries when asked.
Bytes pngPalette(int width, int height, const Bytes& indices, bool paletteAlpha);
// One bit per pixel, black and white from the pattern's bytes.
Bytes pngOneBitNoise(int width, int height, std::uint32_t seed);
Bytes jpegRgb(int width, int height, const Bytes& rgb, int quality);
Bytes jpegCmyk(int width, int height, int quality);

// The PNG with an ancillary chunk of the given type and data length inserted after the header (or
// just before the end chunk).
Bytes withChunk(const Bytes& png, const std::string& type, std::size_t dataLength, bool beforeEnd = false);

// A 24-bit device-independent bitmap (header and bottom-up rows) of tight RGB rows.
Bytes dib24(int width, int height, const Bytes& rgb);
// A Windows metafile that is that bitmap over the whole frame, and nothing else.
Bytes fullFrameWmf(int width, int height, const Bytes& rgb);
// The same metafile with text drawn over the bitmap: not just one bitmap.
Bytes wmfWithText(int width, int height, const Bytes& rgb);
// A zlib stream of the bytes.
Bytes deflated(const Bytes& bytes);

// The picture's pixels as red, green, blue (alpha dropped, palette and grey expanded).
Bytes rgbOf(const FastImage& image);
// Decodes a PNG or JPEG blip's data.
std::unique_ptr<FastImage> decodeBlipData(std::uint16_t recordType, const Bytes& data);

// A region of tight RGB rows.
Bytes cropRgb(const Bytes& rgb, int width, int x, int y, int w, int h);
// Area-averaging reduction of tight RGB rows.
Bytes shrinkRgb(const Bytes& rgb, int width, int height, int newWidth, int newHeight);
double psnr(const Bytes& a, const Bytes& b);

// ---- presentations ----

struct Property {
    std::uint16_t id;
    std::uint32_t value;
};

// A fraction as the 16.16 value the shapes store.
std::uint32_t fixed(double fraction);
// Crop properties for the sides that are not zero.
std::vector<Property> crop(double left, double top, double right, double bottom);
Property transparentColour(std::uint32_t colour = 0xFFFFFF);

// A picture frame shape on the slide: its picture (counted from 1), anchor in master units and
// further properties.
struct Shape {
    std::uint32_t pib = 1;
    std::int16_t left = 0;
    std::int16_t top = 0;
    std::int16_t right = 5760;
    std::int16_t bottom = 4320;
    std::vector<Property> properties;
};

// One slide of shapes over the builder's pictures. patch may change the "Pictures" stream after
// it is built (record types the builder does not write); it gets the records' offsets.
struct Deck {
    std::int32_t slideWidth = 5760;
    std::int32_t slideHeight = 4320;
    std::vector<test::Picture> pictures;
    std::vector<Shape> shapes;
    std::function<void(Bytes& pictures, const std::vector<std::uint32_t>& offsets)> patch;

    test::CompoundContent content() const;
    std::vector<std::uint32_t> offsets() const;
};

test::Picture picture(std::uint16_t recordType, Bytes data, std::uint8_t uid = 1);
// Rewrites the header of the record at offset to another type (with that type's base instance).
void retype(Bytes& pictures, std::uint32_t offset, std::uint16_t type);

Bytes shapeContainer(const Shape& shape, std::uint32_t shapeId);
Bytes slideRecord(const std::vector<Shape>& shapes);

// ---- reading the output ----

// A bitmap blip record with one identifier, as the pass writes a replaced picture.
struct BlipView {
    std::uint16_t versionInstance = 0;
    std::uint16_t type = 0;
    std::uint32_t length = 0;
    FileBlipStoreEntry::Uid uid{};
    std::uint8_t tag = 0;
    Bytes data;
    Bytes whole; // the record with its header
    std::uint16_t instance() const { return static_cast<std::uint16_t>(versionInstance >> 4); }
};
BlipView blipAt(const Bytes& pictures, std::uint32_t offset);

// The properties of one shape property table: id -> value.
using ShapeProperties = std::map<std::uint16_t, std::uint32_t>;

struct PassOutput {
    Bytes pictures;
    Bytes document;
    std::vector<test::BlipStoreEntryView> entries;
    std::vector<ShapeProperties> shapes; // in the order of the slide
    BlipView blip(std::size_t entry) const { return blipAt(pictures, entries.at(entry).offset()); }
};

PassOutput readOutput(const std::string& path);
std::vector<ShapeProperties> shapePropertiesOf(const Bytes& document);

// Saves the deck as "in.ppt" in the folder, runs the compression job with the settings to
// "out.ppt" and reads the output. Fails the test when the job does not compress.
PassOutput runPass(const Deck& deck, const JobSettings& settings, const test::ScratchDir& dir);

// The record of a picture of the deck as the input holds it.
Bytes inputRecord(const Deck& deck, std::size_t picture);

// ---- one opened presentation ----

class OpenedDeck {
public:
    explicit OpenedDeck(const Deck& deck);

    PowerPointPresentation& presentation() { return *presentation_; }
    Blip& blip(std::size_t index) { return *presentation_->pictures().blips().at(index); }
    FileBlipStoreEntry& entry(std::size_t index) { return *presentation_->document().blipStoreEntries().at(index); }
    ShapePropertyTable& shape(std::size_t index) { return *presentation_->document().shapePropertyTables().at(index); }

private:
    test::ScratchDir dir_;
    std::unique_ptr<PowerPointPresentation> presentation_;
};

// The crop fractions a shape property table holds.
struct CropValues {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool present = false;
};
CropValues cropOf(const ShapePropertyTable& shape);

// ---- settings ----

JobSettings settingsWith(std::function<void(JobSettings&)> change);

} // namespace trelvane::passtest
