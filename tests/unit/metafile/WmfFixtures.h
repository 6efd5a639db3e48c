#pragma once

#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <vector>

// Builders of Windows metafiles [MS-WMF] and device-independent bitmaps for the metafile tests.
namespace trelvane::test::wmf {

using Bytes = std::vector<std::uint8_t>;

// Record function numbers used by the tests.
namespace fn {
constexpr std::uint16_t eof = 0x0000;
constexpr std::uint16_t saveDC = 0x001E;
constexpr std::uint16_t restoreDC = 0x0127;
constexpr std::uint16_t invertRegion = 0x012A;
constexpr std::uint16_t paintRegion = 0x012B;
constexpr std::uint16_t selectObject = 0x012D;
constexpr std::uint16_t setBkColor = 0x0201;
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
} // namespace fn

constexpr std::uint32_t srcCopy = 0x00CC0020;
constexpr std::uint32_t srcAnd = 0x008800C6;

void putU16(Bytes& out, std::uint16_t value);
void putU32(Bytes& out, std::uint32_t value);

// Signed 16-bit values, little-endian, one after the other.
Bytes words(std::initializer_list<int> values);

// A record with the given size in 16-bit words, whatever its parameters' length.
Bytes rawRecord(std::uint32_t sizeWords, std::uint16_t function, const Bytes& parameters = {});
// A record sized to its parameters (padded to whole words).
Bytes record(std::uint16_t function, const Bytes& parameters = {});

// The 18-byte header followed by the records. The header's size field is the length of the whole
// in words unless declaredWords is given.
Bytes metafile(const std::vector<Bytes>& records, std::optional<std::uint32_t> declaredWords = std::nullopt);

Bytes saveDC();
Bytes restoreDC();
Bytes setWindowOrg(int x, int y);
Bytes setWindowExt(int x, int y);
Bytes setViewportOrg(int x, int y);
Bytes setViewportExt(int x, int y);
Bytes textOut();
Bytes rectangle();
Bytes eof();

// x, y, width, height as a STRETCHDIB record carries them.
struct Area {
    int x, y, width, height;
};

Bytes stretchDib(std::uint32_t rasterOperation, Area source, Area destination, const Bytes& dib);

// The fields of a BITMAPINFOHEADER that the tests vary.
struct DibHeader {
    std::uint32_t headerSize = 40;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::uint32_t imageSize = 0;
    std::uint32_t coloursUsed = 0;
};

// The 40 bytes of the header (a header size above 40 is not padded here).
Bytes dibHeader(const DibHeader& header);

// The colour a coordinate DIB has at (x, y), y counted from the top: red y, green the low byte of
// x, blue the high byte of x.
struct Rgb {
    int red, green, blue;
    bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Rgb& colour);
Rgb coordinateColour(int x, int y);

// A 24-bit (or 32-bit, with a zero fourth byte) DIB whose pixels are coordinateColour; stored
// bottom-up, or top-down with a negative height when asked. The image size field is left 0 unless
// asked for.
Bytes coordinateDib(int width, int height, bool topDown = false, std::uint16_t bitCount = 24,
                    bool withImageSize = false);

} // namespace trelvane::test::wmf
