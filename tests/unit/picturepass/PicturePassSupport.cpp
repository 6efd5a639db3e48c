/*
 * Builds small presentations in memory, runs them through the compression job and takes the
 * written file apart again for checking. Sample generators give repeatable pixels, the encoders
 * wrap them as PNG, JPEG or metafile data, and a Deck lays these pictures and its shapes out as a
 * compound file. runPass saves that file, runs the job under a host that never cancels and reads
 * the result back as picture bytes, document bytes, store entries and shape properties. Offsets
 * and content come from the same builder setup, so a picture's record can also be found in the
 * input.
 */
#include "tests/unit/picturepass/PicturePassSupport.h"

#include "engine/RecordTypes.h"
#include "engine/api/CompressionJob.h"
#include "pictures/Codecs.h"
#include "streams/MemoryInputStream.h"
#include "streams/MemoryOutputStream.h"
#include "streams/ZlibOutputStream.h"
#include "tests/unit/codecs/CodecFixtures.h"
#include "tests/unit/metafile/WmfFixtures.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace trelvane::passtest {

namespace {

using test::ppt::container;
using test::ppt::join;
using test::ppt::record;
using test::ppt::u16;
using test::ppt::u32;

constexpr std::uint16_t slideType = 0x03EE;
constexpr std::uint16_t ppDrawingType = 0x040C;
constexpr std::uint16_t dgContainerType = 0xF002;
constexpr std::uint16_t spgrContainerType = 0xF003;
constexpr std::uint16_t spContainerType = 0xF004;
constexpr std::uint16_t fspType = 0xF00A;

std::uint8_t clampByte(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// A small deterministic generator for the pictures' noise.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed * 2654435761u + 977u) {}
    double next(double amplitude) {
        state_ = state_ * 1664525u + 1013904223u;
        // Uses the upper 16 bits, as the low bits of such a generator repeat after short cycles.
        // They map 0 to -amplitude and 65535 to +amplitude.
        return (static_cast<double>(state_ >> 16) / 65535.0 * 2.0 - 1.0) * amplitude;
    }

private:
    std::uint32_t state_;
};

std::vector<std::uint16_t> wide(const Bytes& samples) { return {samples.begin(), samples.end()}; }

// A job host that never asks anything and never cancels.
class QuietHost : public JobHost {
public:
    bool shouldFlatten(const std::string&) override { return false; }
    void addPictures(std::uint32_t) override {}
    void addBytes(std::uint64_t) override {}
    bool pictureDone(std::uint64_t) override { return false; }
    bool retryLockedFile(int) override { return false; }
};

} // namespace

// ---- pictures ----

Bytes photoSamples(int width, int height, std::uint32_t seed) {
    Noise noise(seed);
    Bytes out;
    out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double fx = static_cast<double>(x) / width;
            const double fy = static_cast<double>(y) / height;
            // The three noise draws are separate statements, which fixes their order and with it
            // the samples for a seed. Red stays between 40 - 20 - 6 = 14 and 40 + 150 + 20 + 6 =
            // 216, so clamping does not flatten it; green and blue keep inside the byte range too.
            out.push_back(clampByte(40 + 150 * fx + 20 * std::sin(y / 9.0) + noise.next(6)));
            out.push_back(clampByte(60 + 120 * fy + 20 * std::sin(x / 13.0) + noise.next(6)));
            out.push_back(clampByte(128 + 60 * std::sin((x + y) / 21.0) + noise.next(6)));
        }
    return out;
}

Bytes flatSamples(int width, int height) {
    static constexpr std::uint8_t bands[4][3] = {{200, 40, 40}, {40, 160, 60}, {30, 60, 190}, {230, 220, 200}};
    Bytes out;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Splits the height into four bands: with height 200, rows 0 to 49 use band 0 and row
            // 199 gives 796 / 200 = 3.
            const auto& colour = bands[(4 * y / std::max(height, 1)) % 4];
            out.insert(out.end(), colour, colour + 3);
        }
    return out;
}

Bytes greySamples(int width, int height, std::uint32_t seed) {
    Bytes rgb = photoSamples(width, height, seed);
    Bytes out;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        out.push_back(static_cast<std::uint8_t>((rgb[i] + rgb[i + 1] + rgb[i + 2]) / 3));
    return out;
}

FastImage makeImage(ColourType type, int width, int height, const Bytes& samples) {
    FastImage image;
    image.bitDepth = 8;
    image.allocate(type, width, height);
    const std::size_t rowBytes =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(FastImage::bytesPerPixel(type));
    // Samples are packed without gaps, while the image may keep longer rows, so each row is copied
    // on its own. samples must hold height x rowBytes bytes. For a palette image they are indices,
    // and the palette itself is not filled here.
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* from = samples.data() + static_cast<std::size_t>(y) * rowBytes;
        std::uint8_t* to = type == ColourType::palette
                               ? image.indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.stride)
                               : image.pixels.row(static_cast<std::size_t>(y));
        std::copy(from, from + rowBytes, to);
    }
    return image;
}

Bytes pngRgb(int width, int height, const Bytes& rgb) {
    test::PngFixture fixture;
    fixture.width = static_cast<std::uint32_t>(width);
    fixture.height = static_cast<std::uint32_t>(height);
    fixture.colourType = PNG_COLOR_TYPE_RGB;
    fixture.samples = wide(rgb);
    return test::encodePngFixture(fixture);
}

Bytes pngRgba(int width, int height, const Bytes& rgb, std::uint8_t alpha) {
    test::PngFixture fixture;
    fixture.width = static_cast<std::uint32_t>(width);
    fixture.height = static_cast<std::uint32_t>(height);
    fixture.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        fixture.samples.insert(fixture.samples.end(), {rgb[i], rgb[i + 1], rgb[i + 2], alpha});
    return test::encodePngFixture(fixture);
}

Bytes pngRgbWithColourKey(int width, int height, const Bytes& rgb) {
    test::PngFixture fixture;
    fixture.width = static_cast<std::uint32_t>(width);
    fixture.height = static_cast<std::uint32_t>(height);
    fixture.colourType = PNG_COLOR_TYPE_RGB;
    fixture.samples = wide(rgb);
    png_color_16 key{};
    // The key is the first pixel's colour, so at least one pixel matches it, and in PNG each pixel
    // of exactly that colour is transparent. rgb must hold at least one pixel.
    key.red = rgb[0];
    key.green = rgb[1];
    key.blue = rgb[2];
    fixture.colourKey = key;
    return test::encodePngFixture(fixture);
}

Bytes pngPalette(int width, int height, const Bytes& indices, bool paletteAlpha) {
    test::PngFixture fixture;
    fixture.width = static_cast<std::uint32_t>(width);
    fixture.height = static_cast<std::uint32_t>(height);
    fixture.colourType = PNG_COLOR_TYPE_PALETTE;
    // Red equals the index, so all 256 entries differ and a decoded pixel shows which entry it
    // came from: entry 200 is 200, 55, 164.
    for (int i = 0; i < 256; ++i)
        fixture.palette.push_back(png_color{static_cast<png_byte>(i), static_cast<png_byte>(255 - i),
                                            static_cast<png_byte>(i / 2 + 64)});
    if (paletteAlpha)
        fixture.paletteAlpha = {0, 64, 128, 200};
    fixture.samples = wide(indices);
    return test::encodePngFixture(fixture);
}

Bytes pngOneBitNoise(int width, int height, std::uint32_t seed) {
    test::PngFixture fixture;
    fixture.width = static_cast<std::uint32_t>(width);
    fixture.height = static_cast<std::uint32_t>(height);
    fixture.colourType = PNG_COLOR_TYPE_PALETTE;
    fixture.bitDepth = 1;
    fixture.palette = {png_color{0, 0, 0}, png_color{255, 255, 255}};
    for (std::uint8_t byte : test::patternBytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), seed))
        fixture.samples.push_back(static_cast<std::uint16_t>(byte >> 7));
    return test::encodePngFixture(fixture);
}

Bytes jpegRgb(int width, int height, const Bytes& rgb, int quality) {
    test::JpegFixture fixture;
    fixture.width = static_cast<std::uint32_t>(width);
    fixture.height = static_cast<std::uint32_t>(height);
    fixture.components = 3;
    fixture.inputSpace = JCS_RGB;
    fixture.samples = rgb;
    fixture.quality = quality;
    return test::encodeJpegFixture(fixture);
}

Bytes jpegCmyk(int width, int height, int quality) {
    test::JpegFixture fixture =
        test::jpegFixture(4, JCS_CMYK, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    fixture.quality = quality;
    return test::encodeJpegFixture(fixture);
}

Bytes withChunk(const Bytes& png, const std::string& type, std::size_t dataLength, bool beforeEnd) {
    std::vector<test::PngChunk> chunks = test::pngChunks(png);
    // PNG requires its header chunk first and its end chunk last, so the new chunk goes either
    // just before the last one or just after the first.
    chunks.insert(beforeEnd ? chunks.end() - 1 : chunks.begin() + 1,
                  test::PngChunk{type, test::patternBytes(dataLength, 5)});
    return test::pngFromChunks(chunks);
}

Bytes dib24(int width, int height, const Bytes& rgb) {
    Bytes out = test::wmf::dibHeader({.width = width, .height = height, .bitCount = 24});
    // DIB rows are padded to a multiple of four bytes: width 150 needs 450 bytes and takes 452.
    // The row starts zeroed, so the padding is 0.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    // Rows are stored bottom up, so stored row 0 is picture row height - 1, and each pixel is
    // turned from red, green, blue into blue, green, red.
    for (int stored = 0; stored < height; ++stored) {
        const auto y = static_cast<std::size_t>(height - 1 - stored);
        Bytes row(rowBytes, 0);
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x) {
            const std::size_t at = (y * static_cast<std::size_t>(width) + x) * 3;
            row[3 * x] = rgb[at + 2];
            row[3 * x + 1] = rgb[at + 1];
            row[3 * x + 2] = rgb[at];
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

namespace {

// The target rectangle, 1000 x 750, equals the window extent that both metafile builders set;
// change one without the other and the bitmap no longer covers the frame exactly.
Bytes bitmapOverFrame(int width, int height, const Bytes& rgb) {
    return test::wmf::stretchDib(test::wmf::srcCopy, {0, 0, width, height}, {0, 0, 1000, 750},
                                 dib24(width, height, rgb));
}

} // namespace

Bytes fullFrameWmf(int width, int height, const Bytes& rgb) {
    return test::wmf::metafile(
        {test::wmf::setWindowExt(1000, 750), bitmapOverFrame(width, height, rgb), test::wmf::eof()});
}

Bytes wmfWithText(int width, int height, const Bytes& rgb) {
    return test::wmf::metafile({test::wmf::setWindowExt(1000, 750), bitmapOverFrame(width, height, rgb),
                                test::wmf::textOut(), test::wmf::eof()});
}

Bytes deflated(const Bytes& bytes) {
    MemoryOutputStream out;
    {
        ZlibOutputStream zlib(out, 9);
        zlib.write(bytes.data(), bytes.size());
        // The stream is finished and then destroyed before take(), so the compressed bytes are
        // complete when they are taken.
        zlib.finish();
    }
    return out.take();
}

// Brings images of different colour types to packed RGB so that they can be compared byte by byte.
// Alpha is dropped, not blended.
Bytes rgbOf(const FastImage& image) {
    Bytes out;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const auto column = static_cast<std::size_t>(x);
            const auto line = static_cast<std::size_t>(y);
            switch (image.colourType) {
            case ColourType::palette: {
                const PaletteEntry& entry =
                    image.palette.at(image.indices.at(line * static_cast<std::size_t>(image.stride) + column));
                out.insert(out.end(), {entry.red, entry.green, entry.blue});
                break;
            }
            case ColourType::grey: {
                const std::uint8_t value = image.pixels.row(line)[column];
                out.insert(out.end(), {value, value, value});
                break;
            }
            case ColourType::rgb: {
                const std::uint8_t* p = image.pixels.row(line) + 3 * column;
                out.insert(out.end(), p, p + 3);
                break;
            }
            default: { // four bytes a pixel: grey + alpha held as RGBA, RGBA
                const std::uint8_t* p = image.pixels.row(line) + 4 * column;
                out.insert(out.end(), p, p + 3);
                break;
            }
            }
        }
    return out;
}

// Every type other than PNG goes to the JPEG decoder, so pass bitmap data only. The data must be
// the picture alone, without record header, uid or tag.
std::unique_ptr<FastImage> decodeBlipData(std::uint16_t recordType, const Bytes& data) {
    auto image = std::make_unique<FastImage>();
    MemoryInputStream in(data.data(), data.size());
    if (recordType == blipType::png)
        decodePng(in, *image);
    else
        decodeJpeg(in, *image);
    return image;
}

Bytes cropRgb(const Bytes& rgb, int width, int x, int y, int w, int h) {
    Bytes out;
    for (int row = y; row < y + h; ++row) {
        // Index of the first sample in this row of the rectangle, which must lie inside the
        // picture: width 640, x 64 and row 72 give (72 x 640 + 64) x 3 = 138432.
        const std::size_t start = (static_cast<std::size_t>(row) * static_cast<std::size_t>(width) +
                                   static_cast<std::size_t>(x)) * 3;
        out.insert(out.end(), rgb.begin() + static_cast<std::ptrdiff_t>(start),
                   rgb.begin() + static_cast<std::ptrdiff_t>(start + static_cast<std::size_t>(w) * 3));
    }
    return out;
}

Bytes shrinkRgb(const Bytes& rgb, int width, int height, int newWidth, int newHeight) {
    Bytes out;
    // Each new pixel covers sx by sy old ones, some only in part. Shrinking 3 columns to 2 gives
    // sx = 1.5: new column 0 takes column 0 with weight 1 and column 1 with 0.5, and dividing by
    // the summed weight keeps the brightness.
    const double sx = static_cast<double>(width) / newWidth;
    const double sy = static_cast<double>(height) / newHeight;
    for (int ny = 0; ny < newHeight; ++ny)
        for (int nx = 0; nx < newWidth; ++nx)
            for (int c = 0; c < 3; ++c) {
                // The average over the source area [nx*sx, (nx+1)*sx) x [ny*sy, (ny+1)*sy).
                double sum = 0;
                double weight = 0;
                const double x0 = nx * sx, x1 = (nx + 1) * sx, y0 = ny * sy, y1 = (ny + 1) * sy;
                for (int y = static_cast<int>(y0); y < height && y < y1; ++y) {
                    const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
                    for (int x = static_cast<int>(x0); x < width && x < x1; ++x) {
                        const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
                        sum += wx * wy *
                               rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                    static_cast<std::size_t>(x)) * 3 + static_cast<std::size_t>(c)];
                        weight += wx * wy;
                    }
                }
                out.push_back(clampByte(weight > 0 ? sum / weight : 0));
            }
    return out;
}

double psnr(const Bytes& a, const Bytes& b) { return test::psnr(a, b); }

// ---- presentations ----

std::uint32_t fixed(double fraction) {
    // 16.16 fixed point: 0.25 becomes 16384 and 0.1 becomes 6554. Going through a signed value
    // keeps negative fractions in two's complement, so -0.1 becomes 0xFFFFE666.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(fraction * 65536.0)));
}

std::vector<Property> crop(double left, double top, double right, double bottom) {
    // A side with no crop gets no property at all, so crop(0, 0, 0, 0) returns an empty list. The
    // order of pushing does not matter, as shapeContainer sorts.
    std::vector<Property> properties;
    if (top != 0)
        properties.push_back({shapeProperty::cropFromTop, fixed(top)});
    if (bottom != 0)
        properties.push_back({shapeProperty::cropFromBottom, fixed(bottom)});
    if (left != 0)
        properties.push_back({shapeProperty::cropFromLeft, fixed(left)});
    if (right != 0)
        properties.push_back({shapeProperty::cropFromRight, fixed(right)});
    return properties;
}

Property transparentColour(std::uint32_t colour) { return {shapeProperty::pictureTransparent, colour}; }

test::Picture picture(std::uint16_t recordType, Bytes data, std::uint8_t uid) {
    FileBlipStoreEntry::Uid id;
    id.fill(uid);
    return test::bitmapPicture(recordType, id, std::move(data));
}

void retype(Bytes& pictures, std::uint32_t offset, std::uint16_t type) {
    // Rewrites only the version and instance word and the type word of the header. Length and data
    // stay, so the record can claim a type its data does not have. The instance sits above a 4-bit
    // version of 0: 0x46A becomes 0x46A0.
    test::ppt::putU16(pictures, offset, static_cast<std::uint16_t>(Blip::baseInstance(type) << 4));
    test::ppt::putU16(pictures, offset + 2, type);
}

Bytes shapeContainer(const Shape& shape, std::uint32_t shapeId) {
    std::vector<Property> all{{static_cast<std::uint16_t>(0x4000 | shapeProperty::pib), shape.pib}};
    all.insert(all.end(), shape.properties.begin(), shape.properties.end());
    // Properties are ordered by id without the two flag bits; with them, the pib entry would sort
    // after every unflagged one. Stable sorting keeps repeated ids in the order given.
    std::stable_sort(all.begin(), all.end(),
                     [](const Property& a, const Property& b) { return (a.id & 0x3FFF) < (b.id & 0x3FFF); });
    Bytes table;
    for (const Property& property : all)
        table = join({table, u16(property.id), u32(property.value)});
    auto s16 = [](std::int16_t value) { return u16(static_cast<std::uint16_t>(value)); };
    // The property record's header holds the count in its upper 12 bits and version 3 below: pib
    // and four crops give 5 << 4 | 3 = 0x53. shapePropertiesOf reads that count back. The anchor
    // is stored as top, left, right, bottom.
    return container(
        spContainerType,
        {record(0x0B42, fspType, join({u32(shapeId), u32(0x00000A00)})),
         record(static_cast<std::uint16_t>((all.size() << 4) | 3), recordType::shapeProperties, table),
         record(0, recordType::clientAnchor,
                join({s16(shape.top), s16(shape.left), s16(shape.right), s16(shape.bottom)}))});
}

Bytes slideRecord(const std::vector<Shape>& shapes) {
    std::vector<Bytes> containers;
    // Ids run up from 1025 in shape order, so no two shapes on the slide share one; ten shapes
    // take 1025 to 1034.
    std::uint32_t shapeId = 1025;
    for (const Shape& shape : shapes)
        containers.push_back(shapeContainer(shape, shapeId++));
    Bytes group = container(spgrContainerType, containers);
    return container(slideType, {container(ppDrawingType, {container(dgContainerType, {group})})});
}

namespace {

test::PresentationBuilder builderOf(const Deck& deck) {
    test::PresentationBuilder builder;
    builder.slideWidth = deck.slideWidth;
    builder.slideHeight = deck.slideHeight;
    builder.pictures = deck.pictures;
    builder.extraObjects = {{2, slideRecord(deck.shapes)}};
    return builder;
}

} // namespace

test::CompoundContent Deck::content() const {
    test::PresentationBuilder builder = builderOf(*this);
    test::CompoundContent content = builder.content();
    // The patch runs on the finished bytes, with the offsets of the builder that made them.
    // offsets() does not apply the patch, so a patch that moves records would make it disagree
    // with the content.
    if (patch)
        patch(content.at("Pictures"), builder.pictureOffsets());
    return content;
}

std::vector<std::uint32_t> Deck::offsets() const { return builderOf(*this).pictureOffsets(); }

// ---- reading the output ----

BlipView blipAt(const Bytes& pictures, std::uint32_t offset) {
    BlipView view;
    view.whole = test::recordAt(pictures, offset);
    view.versionInstance = test::ppt::getU16(view.whole, 0);
    view.type = test::ppt::getU16(view.whole, 2);
    view.length = test::ppt::getU32(view.whole, 4);
    // The layout is 8 header bytes, a 16-byte uid and 1 tag byte, 25 in all, with the data after
    // them. A shorter record throws; one of exactly 25 bytes gives empty data.
    if (view.whole.size() < 25)
        throw std::runtime_error("blip record too short");
    std::copy(view.whole.begin() + 8, view.whole.begin() + 24, view.uid.begin());
    view.tag = view.whole[24];
    view.data.assign(view.whole.begin() + 25, view.whole.end());
    return view;
}

std::vector<ShapeProperties> shapePropertiesOf(const Bytes& document) {
    std::vector<ShapeProperties> shapes;
    for (const test::RecordView& view :
         test::walkRecords(document, 0, static_cast<std::uint32_t>(document.size()), true)) {
        if (view.type != recordType::shapeProperties)
            continue;
        ShapeProperties properties;
        for (std::uint32_t i = 0; i < view.instance(); ++i) {
            // After the 8-byte header come 6-byte entries, a 16-bit id and a 32-bit value, so
            // entry 2 starts at offset + 20. Flags are masked off the id, and for a repeated id
            // the last value wins.
            const std::size_t at = view.offset + 8 + 6 * std::size_t{i};
            properties[static_cast<std::uint16_t>(test::ppt::getU16(document, at) & 0x3FFF)] =
                test::ppt::getU32(document, at + 2);
        }
        shapes.push_back(std::move(properties));
    }
    return shapes;
}

PassOutput readOutput(const std::string& path) {
    test::CompoundContent content = test::CompoundContent::read(path);
    PassOutput output;
    output.pictures = content.at("Pictures");
    output.document = content.at("PowerPoint Document");
    output.entries = test::blipStoreEntries(output.document);
    output.shapes = shapePropertiesOf(output.document);
    return output;
}

PassOutput runPass(const Deck& deck, const JobSettings& settings, const test::ScratchDir& dir) {
    deck.content().save(dir.file("in.ppt"));
    QuietHost host;
    JobResult result = runCompressionJob(dir.file("in.ppt"), dir.file("out.ppt"), settings, host);
    // EXPECT does not end the run, so after a failed job readOutput is still tried. The caller
    // owns dir and can look at both files afterwards.
    EXPECT_EQ(result.outcome, JobOutcome::Compressed) << result.report;
    return readOutput(dir.file("out.ppt"));
}

Bytes inputRecord(const Deck& deck, std::size_t picture) {
    // picture counts from 0 here, while a shape's pib counts from 1, so pib 3 is picture 2. at()
    // throws past the end.
    return test::recordAt(deck.content().at("Pictures"), deck.offsets().at(picture));
}

// ---- one opened presentation ----

OpenedDeck::OpenedDeck(const Deck& deck) {
    deck.content().save(dir_.file("in.ppt"));
    presentation_ = std::make_unique<PowerPointPresentation>(dir_.file("in.ppt"), dir_.file("out.ppt"));
}

CropValues cropOf(const ShapePropertyTable& shape) {
    CropValues values;
    values.present = shape.cropValues(values.left, values.top, values.right, values.bottom);
    return values;
}

// ---- settings ----

JobSettings settingsWith(std::function<void(JobSettings&)> change) {
    JobSettings settings;
    // Calling an empty std::function throws, so a missing change leaves the default settings.
    if (change)
        change(settings);
    return settings;
}

} // namespace trelvane::passtest
