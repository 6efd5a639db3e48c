#include "pictures/WMFReader.h"

#include "streams/Exception.h"
#include "streams/LimitedInputStream.h"
#include "streams/MemoryInputStream.h"
#include "streams/SequenceInputStream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace trelvane {

namespace {

// Record function numbers [MS-WMF] of the records the reader looks at.
namespace function {
constexpr std::uint16_t saveDC = 0x001E;
constexpr std::uint16_t restoreDC = 0x0127;
constexpr std::uint16_t invertRegion = 0x012A;
constexpr std::uint16_t paintRegion = 0x012B;
constexpr std::uint16_t setWindowOrg = 0x020B;
constexpr std::uint16_t setWindowExt = 0x020C;
constexpr std::uint16_t setViewportOrg = 0x020D;
constexpr std::uint16_t setViewportExt = 0x020E;
constexpr std::uint16_t lineTo = 0x0213;
constexpr std::uint16_t moveTo = 0x0214;
constexpr std::uint16_t fillRegion = 0x0228;
constexpr std::uint16_t polygon = 0x0324;
constexpr std::uint16_t polyline = 0x0325;
constexpr std::uint16_t scaleViewportExt = 0x0412;
constexpr std::uint16_t ellipse = 0x0418;
constexpr std::uint16_t floodFill = 0x0419;
constexpr std::uint16_t rectangle = 0x041B;
constexpr std::uint16_t setPixel = 0x041F;
constexpr std::uint16_t frameRegion = 0x0429;
constexpr std::uint16_t textOut = 0x0521;
constexpr std::uint16_t polyPolygon = 0x0538;
constexpr std::uint16_t extFloodFill = 0x0548;
constexpr std::uint16_t roundRect = 0x061C;
constexpr std::uint16_t patBlt = 0x061D;
constexpr std::uint16_t arc = 0x0817;
constexpr std::uint16_t pie = 0x081A;
constexpr std::uint16_t chord = 0x0830;
constexpr std::uint16_t bitBlt = 0x0922;
constexpr std::uint16_t dibBitBlt = 0x0940;
constexpr std::uint16_t extTextOut = 0x0A32;
constexpr std::uint16_t stretchBlt = 0x0B23;
constexpr std::uint16_t dibStretchBlt = 0x0B41;
constexpr std::uint16_t setDibToDev = 0x0D33;
constexpr std::uint16_t stretchDib = 0x0F43;
} // namespace function

constexpr std::size_t headerBytes = 18;
constexpr std::size_t recordHeaderBytes = 6;
constexpr std::size_t stretchDibParameterBytes = 22;
constexpr std::size_t infoHeaderBytes = 40;
constexpr std::size_t fileHeaderBytes = 14;

// Records after which the reader cannot follow the mapping, or that draw bitmaps it does not take.
bool stopsParse(std::uint16_t number) {
    switch (number) {
    case function::setViewportExt:
    case function::scaleViewportExt:
    case function::bitBlt:
    case function::dibBitBlt:
    case function::stretchBlt:
    case function::dibStretchBlt:
    case function::setDibToDev:
        return true;
    default:
        return false;
    }
}

// Drawing that ends the parse while no window extent is set (the frame is then unknown).
bool stopsParseWithoutWindowExt(std::uint16_t number) {
    switch (number) {
    case function::lineTo:
    case function::moveTo:
    case function::polygon:
    case function::polyline:
    case function::ellipse:
    case function::floodFill:
    case function::rectangle:
    case function::setPixel:
    case function::textOut:
    case function::polyPolygon:
    case function::extFloodFill:
    case function::roundRect:
    case function::patBlt:
    case function::arc:
    case function::pie:
    case function::chord:
    case function::bitBlt:
    case function::extTextOut:
        return true;
    default:
        return false;
    }
}

// Drawing that may cover a bitmap drawn before it.
bool drawsOver(std::uint16_t number) {
    switch (number) {
    case function::invertRegion:
    case function::paintRegion:
    case function::lineTo:
    case function::fillRegion:
    case function::polygon:
    case function::polyline:
    case function::ellipse:
    case function::floodFill:
    case function::rectangle:
    case function::setPixel:
    case function::frameRegion:
    case function::textOut:
    case function::polyPolygon:
    case function::extFloodFill:
    case function::roundRect:
    case function::patBlt:
    case function::arc:
    case function::pie:
    case function::chord:
    case function::extTextOut:
        return true;
    default:
        return false;
    }
}

std::uint16_t u16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::int16_t s16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(u16(p));
}

std::uint32_t u32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::int32_t s32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(u32(p));
}

void putU16(std::uint8_t* p, std::uint16_t value) {
    p[0] = static_cast<std::uint8_t>(value);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(std::uint8_t* p, std::uint32_t value) {
    putU16(p, static_cast<std::uint16_t>(value));
    putU16(p + 2, static_cast<std::uint16_t>(value >> 16));
}

// The record being read, for its defects: where it starts in the metafile, its size and function.
struct RecordPlace {
    std::uint64_t offset;
    std::uint64_t words;
    std::uint16_t function;
};

std::string wordCount(std::uint64_t words) {
    return std::to_string(words) + (words == 1 ? " word" : " words");
}

// "WMF record at offset 0x3C: size 9 words runs 6 bytes past the end of the metafile".
[[noreturn]] void failRecord(std::uint64_t offset, const std::string& text) {
    throw UnexpectedEOFException(textDetail(defectAt("WMF record", offset, text)));
}

// Reads or skips through the metafile stream, which throws at the end of the data; the failure
// then names the structure whose bytes are missing.
template <typename Step>
void inside(std::uint64_t offset, const char* structure, const char* part, Step step) {
    try {
        step();
    } catch (const UnexpectedEOFException& error) {
        if (error.detail())
            throw;
        throw UnexpectedEOFException(
            textDetail(defectAt(structure, offset, std::string("the data ends inside ") + part)));
    }
}

// Reads the first N parameter bytes of a record with `rest` parameter bytes.
template <std::size_t N>
std::array<std::uint8_t, N> readParameters(InputStream& in, std::uint64_t rest, const RecordPlace& place) {
    if (rest < N)
        failRecord(place.offset, "function " + hexWord(place.function) + " needs " + std::to_string(N) +
                                     " parameter bytes, its size of " + wordCount(place.words) + " leaves " +
                                     std::to_string(rest));
    std::array<std::uint8_t, N> bytes;
    inside(place.offset, "WMF record", "its parameters", [&] { in.read(bytes.data(), bytes.size()); });
    return bytes;
}

// Half away from zero, as pixel rectangles are rounded; none when the result is not a 32-bit value.
std::optional<std::int32_t> roundToPixel(double value) {
    const double rounded = value >= 0 ? std::floor(value + 0.5) : std::ceil(value - 0.5);
    if (!(rounded >= std::numeric_limits<std::int32_t>::min() && rounded <= std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return static_cast<std::int32_t>(rounded);
}

// The part of the bitmap (in bitmap pixels) that the picture shows, or none when the bitmap does
// not fill the picture.
std::optional<QvRectangle<std::int32_t>> visiblePart(const BitmapRecord& record) {
    const QvRectangle<std::int32_t>& source = record.source();
    if (!record.context().hasWindowExt())
        return source;

    const QvRectangle<std::int32_t>& window = record.context().window();
    const QvRectangle<std::int32_t>& destination = record.destination();
    const std::int64_t dx1 = destination.x1, dy1 = destination.y1, dx2 = destination.x2, dy2 = destination.y2;
    const std::int64_t wx2 = window.x2, wy2 = window.y2;
    if (dx1 > 0 || dy1 > 0 || dx2 < wx2 - window.x1 || dy2 < wy2 - window.y1)
        return std::nullopt;
    const double dw = static_cast<double>(dx2 - dx1);
    const double dh = static_cast<double>(dy2 - dy1);
    if (dw == 0 || dh == 0)
        return std::nullopt;
    const double sw = static_cast<double>(std::int64_t{source.x2} - source.x1);
    const double sh = static_cast<double>(std::int64_t{source.y2} - source.y1);

    const auto x1 = roundToPixel(sw * static_cast<double>(-dx1) / dw);
    const auto y1 = roundToPixel(sh * static_cast<double>(-dy1) / dh);
    const auto x2 = roundToPixel((1 - static_cast<double>(dx2 - wx2) / dw) * sw);
    const auto y2 = roundToPixel((1 - static_cast<double>(dy2 - wy2) / dh) * sh);
    if (!x1 || !y1 || !x2 || !y2)
        return std::nullopt;
    return QvRectangle<std::int32_t>(*x1, *y1, *x2, *y2);
}

// b - a when it is an int; none otherwise.
std::optional<int> span(std::int32_t a, std::int32_t b) {
    const std::int64_t difference = std::int64_t{b} - a;
    if (difference < std::numeric_limits<int>::min() || difference > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(difference);
}

} // namespace

WMFReader::WMFReader(InputStream& in) : MetafileReader(in) {
    parse();
}

void WMFReader::parse() {
    InputStream& in = stream();
    std::array<std::uint8_t, headerBytes> header;
    inside(0, "WMF header", "it", [&] { in.read(header.data(), header.size()); });
    setTotalSize(2 * std::uint64_t{u32(&header[6])});

    // Every record takes at least its 6-byte header and none may pass the declared end, so the
    // loop ends after at most (declared size / 6) records.
    while (!atEnd()) {
        const std::uint64_t offset = in.tell() - startPosition();
        std::array<std::uint8_t, recordHeaderBytes> recordHeader;
        inside(offset, "WMF record", "its header",
               [&] { in.read(recordHeader.data(), recordHeader.size()); });
        const std::uint64_t words = u32(&recordHeader[0]);
        const std::uint16_t number = u16(&recordHeader[4]);
        const RecordPlace place{offset, words, number};
        if (words * 2 < recordHeaderBytes)
            failRecord(offset, "size " + wordCount(words) + " is shorter than its 3-word header");
        const std::uint64_t rest = words * 2 - recordHeaderBytes;
        if (in.tell() + rest > endPosition())
            failRecord(offset, "size " + wordCount(words) + " runs " +
                                   std::to_string(in.tell() + rest - endPosition()) +
                                   " bytes past the end of the metafile");

        if (stopsParse(number))
            return;
        if (!currentContext().hasWindowExt() && stopsParseWithoutWindowExt(number))
            return;

        std::uint64_t consumed = 0;
        switch (number) {
        case function::saveDC:
            if (!saveContext())
                return;
            break;
        case function::restoreDC:
            // With only the default state left there is nothing to restore; the record is ignored.
            restoreContext();
            break;
        case function::setWindowOrg: {
            const auto p = readParameters<4>(in, rest, place);
            consumed = p.size();
            if (s16(&p[0]) != 0 || s16(&p[2]) != 0)
                return;
            currentContext().setWindowOrg(0, 0);
            break;
        }
        case function::setWindowExt: {
            const auto p = readParameters<4>(in, rest, place);
            consumed = p.size();
            currentContext().setWindowExt(s16(&p[2]), s16(&p[0]));
            break;
        }
        case function::setViewportOrg: {
            const auto p = readParameters<4>(in, rest, place);
            consumed = p.size();
            if (s16(&p[0]) != 0 || s16(&p[2]) != 0)
                return;
            currentContext().setViewportOrg(0, 0);
            break;
        }
        case function::stretchDib: {
            const auto p = readParameters<stretchDibParameterBytes>(in, rest, place);
            consumed = p.size();
            const std::uint32_t rasterOperation = u32(&p[0]);
            // p[4..5]: colour usage, not needed.
            const std::int32_t sourceHeight = s16(&p[6]), sourceWidth = s16(&p[8]);
            const std::int32_t sourceY = s16(&p[10]), sourceX = s16(&p[12]);
            const std::int32_t destinationHeight = s16(&p[14]), destinationWidth = s16(&p[16]);
            const std::int32_t destinationY = s16(&p[18]), destinationX = s16(&p[20]);
            addBitmapRecord(rasterOperation, in.tell(),
                            {sourceX, sourceY, sourceX + sourceWidth, sourceY + sourceHeight},
                            {destinationX, destinationY, destinationX + destinationWidth,
                             destinationY + destinationHeight});
            break;
        }
        default:
            if (drawsOver(number)) {
                if (BitmapRecord* last = lastBitmapRecord())
                    last->setOverdrawn();
            }
            break;
        }
        inside(offset, "WMF record", "it", [&] { in.skip(rest - consumed); });
    }
}

std::unique_ptr<RasterImage> WMFReader::extractBitmap() {
    const BitmapRecord* record = lastBitmapRecord();
    if (!record || record->rasterOperation() != srcCopy || record->isOverdrawn())
        return nullptr;
    const auto part = visiblePart(*record);
    if (!part)
        return nullptr;
    const auto width = span(part->x1, part->x2);
    const auto height = span(part->y1, part->y2);
    if (!width || !height)
        return nullptr;
    try {
        std::unique_ptr<RasterImage> image = imageOfDib(*record);
        if (image)
            image->crop(part->x1, part->y1, *width, *height);
        return image;
    } catch (const Exception&) {
        return nullptr;
    }
}

// Decodes the bitmap of a record: its BITMAPINFOHEADER tells how many bytes of palette and pixels
// follow, and a BMP file header made for it in memory lets the BMP decoder read it. None when the
// header describes a bitmap the decoder is not given, or one that cannot fit in what is left of the
// metafile after the bitmap's start.
std::unique_ptr<RasterImage> WMFReader::imageOfDib(const BitmapRecord& record) {
    // The metafile ends at its declared size or at the end of the data, whichever comes first.
    InputStream& in = stream();
    in.seek(0, SeekOrigin::End);
    const std::uint64_t end = std::min(endPosition(), in.tell());
    const std::uint64_t position = record.dibPosition();
    if (position > end || end - position < infoHeaderBytes)
        return nullptr;
    const std::uint64_t remaining = end - position;

    in.seek(static_cast<std::int64_t>(position), SeekOrigin::Begin);
    std::array<std::uint8_t, infoHeaderBytes> info;
    in.read(info.data(), info.size());
    const std::uint32_t headerSize = u32(&info[0]);
    const std::int32_t width = s32(&info[4]);
    const std::int32_t height = s32(&info[8]);
    const std::uint16_t bitCount = u16(&info[14]);
    const std::uint32_t compression = u32(&info[16]);
    const std::uint32_t imageSize = u32(&info[20]);
    const std::uint32_t coloursUsed = u32(&info[32]);
    if (headerSize < infoHeaderBytes || width <= 0 || height == 0 || bitCount > 32)
        return nullptr;

    std::uint64_t paletteBytes = 0;
    std::uint64_t rowBytes = 0; // 0: no row rule for this bit count
    switch (bitCount) {
    case 1:
        paletteBytes = 8;
        rowBytes = (std::uint64_t{static_cast<std::uint32_t>(width)} + 7) / 8;
        break;
    case 4:
    case 8:
        paletteBytes = 4 * std::uint64_t{coloursUsed != 0 ? coloursUsed : 1u << bitCount};
        rowBytes = bitCount == 4 ? (std::uint64_t{static_cast<std::uint32_t>(width)} + 1) / 2
                                 : std::uint64_t{static_cast<std::uint32_t>(width)};
        break;
    case 16:
    case 32:
        if (compression != 0 && compression != 3)
            return nullptr;
        paletteBytes = 4 * std::uint64_t{coloursUsed};
        if (bitCount == 32)
            rowBytes = 4 * std::uint64_t{static_cast<std::uint32_t>(width)};
        break;
    case 24:
        paletteBytes = 4 * std::uint64_t{coloursUsed};
        rowBytes = 3 * std::uint64_t{static_cast<std::uint32_t>(width)};
        break;
    default:
        return nullptr;
    }

    std::uint64_t pixelBytes = imageSize;
    if (compression == 0 && rowBytes != 0) {
        const std::uint64_t paddedRowBytes = (rowBytes + 3) / 4 * 4;
        const auto rows = static_cast<std::uint64_t>(height < 0 ? -std::int64_t{height} : std::int64_t{height});
        // An uncompressed bitmap whose rows cannot all be in the metafile is refused before the
        // decoder sizes a picture for it.
        if (paddedRowBytes > remaining / rows)
            return nullptr;
        if (imageSize == 0)
            pixelBytes = paddedRowBytes * rows;
    }
    // Each term is below 2^35, so the sum cannot overflow.
    const std::uint64_t dibBytes = std::uint64_t{headerSize} + paletteBytes + pixelBytes;
    if (dibBytes > remaining || fileHeaderBytes + dibBytes > std::numeric_limits<std::uint32_t>::max())
        return nullptr;

    std::array<std::uint8_t, fileHeaderBytes> fileHeader{};
    putU16(&fileHeader[0], 0x4D42); // "BM"
    putU32(&fileHeader[2], static_cast<std::uint32_t>(fileHeaderBytes + dibBytes));
    putU32(&fileHeader[10], static_cast<std::uint32_t>(fileHeaderBytes + headerSize + paletteBytes));

    in.seek(static_cast<std::int64_t>(position), SeekOrigin::Begin);
    MemoryInputStream fileHeaderStream(fileHeader.data(), fileHeader.size());
    LimitedInputStream dib(in, dibBytes);
    SequenceInputStream bmp(fileHeaderStream, dib);
    return std::make_unique<RasterImage>(bmp, fileHeaderBytes + dibBytes, FormatCode::bmp);
}

} // namespace trelvane
