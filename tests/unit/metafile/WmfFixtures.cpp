/*
 * Builds metafiles and bitmaps in memory, byte by byte, so that a test can state exactly what a
 * parser gets. Words are appended through putU16, which fixes the byte order; parameters go into
 * record, which works out the size field and hands over to rawRecord, and metafile joins finished
 * records behind a header. rawRecord and the optional declared size let a test make the size
 * fields disagree with the data. No state is shared: each builder returns a new buffer.
 */
#include "tests/unit/metafile/WmfFixtures.h"

#include <algorithm>
#include <ostream>

namespace trelvane::test::wmf {

void putU16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putU32(Bytes& out, std::uint32_t value) {
    putU16(out, static_cast<std::uint16_t>(value));
    putU16(out, static_cast<std::uint16_t>(value >> 16));
}

// The cast keeps the low 16 bits, so -1 becomes FF FF and a value outside 16 bits loses its upper
// part without notice.
Bytes words(std::initializer_list<int> values) {
    Bytes out;
    for (int value : values)
        putU16(out, static_cast<std::uint16_t>(value));
    return out;
}

Bytes rawRecord(std::uint32_t sizeWords, std::uint16_t function, const Bytes& parameters) {
    Bytes out;
    putU32(out, sizeWords);
    putU16(out, function);
    out.insert(out.end(), parameters.begin(), parameters.end());
    return out;
}

Bytes record(std::uint16_t function, const Bytes& parameters) {
    Bytes padded = parameters;
    if (padded.size() % 2 != 0)
        padded.push_back(0);
    // The size field counts its own two words and the function word: four parameter bytes give 3 +
    // 2 = 5 words.
    return rawRecord(static_cast<std::uint32_t>(3 + padded.size() / 2), function, padded);
}

Bytes metafile(const std::vector<Bytes>& records, std::optional<std::uint32_t> declaredWords) {
    Bytes body;
    std::size_t largest = 0;
    for (const Bytes& r : records) {
        body.insert(body.end(), r.begin(), r.end());
        // The header's largest-record field is in words and comes from the bytes present, not from
        // the record's own size field, which rawRecord may have set to anything.
        largest = std::max(largest, r.size() / 2);
    }
    const std::size_t total = 18 + body.size();
    Bytes out;
    putU16(out, 1);      // in memory
    putU16(out, 9);      // header size in words
    putU16(out, 0x0300); // version
    // An explicit 0 is kept: value_or replaces only an absent size.
    putU32(out, declaredWords.value_or(static_cast<std::uint32_t>(total / 2)));
    putU16(out, 0); // objects
    putU32(out, static_cast<std::uint32_t>(largest));
    putU16(out, 0); // unused
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes saveDC() { return record(fn::saveDC); }
Bytes restoreDC() { return record(fn::restoreDC, words({-1})); }
// The format stores these parameters in reverse, y before x; the callers keep the usual order.
Bytes setWindowOrg(int x, int y) { return record(fn::setWindowOrg, words({y, x})); }
Bytes setWindowExt(int x, int y) { return record(fn::setWindowExt, words({y, x})); }
Bytes setViewportOrg(int x, int y) { return record(fn::setViewportOrg, words({y, x})); }
Bytes setViewportExt(int x, int y) { return record(fn::setViewportExt, words({y, x})); }
Bytes textOut() { return record(fn::textOut, words({2, 'h' | 'i' << 8, 10, 20})); }
Bytes rectangle() { return record(fn::rectangle, words({100, 100, 0, 0})); }
Bytes eof() { return record(fn::eof); }

Bytes stretchDib(std::uint32_t rasterOperation, Area source, Area destination, const Bytes& dib) {
    Bytes parameters;
    putU32(parameters, rasterOperation);
    // Height precedes width and y precedes x here too. With the four bytes of the raster operation
    // these nine words make 22 bytes, so the bitmap starts 22 bytes after the record header.
    Bytes rest = words({0, source.height, source.width, source.y, source.x, destination.height, destination.width,
                        destination.y, destination.x});
    parameters.insert(parameters.end(), rest.begin(), rest.end());
    parameters.insert(parameters.end(), dib.begin(), dib.end());
    return record(fn::stretchDib, parameters);
}

Bytes dibHeader(const DibHeader& header) {
    Bytes out;
    putU32(out, header.headerSize);
    putU32(out, static_cast<std::uint32_t>(header.width));
    putU32(out, static_cast<std::uint32_t>(header.height));
    putU16(out, 1); // planes
    putU16(out, header.bitCount);
    putU32(out, header.compression);
    putU32(out, header.imageSize);
    putU32(out, 2835); // 72 dpi
    putU32(out, 2835);
    putU32(out, header.coloursUsed);
    putU32(out, 0); // colours important
    return out;
}

std::ostream& operator<<(std::ostream& os, const Rgb& colour) {
    return os << "(" << colour.red << ", " << colour.green << ", " << colour.blue << ")";
}

Rgb coordinateColour(int x, int y) { return {y & 0xFF, x & 0xFF, (x >> 8) & 0xFF}; }

Bytes coordinateDib(int width, int height, bool topDown, std::uint16_t bitCount, bool withImageSize) {
    const std::size_t pixelBytes = bitCount / 8u;
    // Rows are padded to a multiple of four bytes: two 24-bit pixels take 6 bytes and become 8.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * pixelBytes + 3) / 4 * 4;
    Bytes out = dibHeader({.width = width,
                           .height = topDown ? -height : height,
                           .bitCount = bitCount,
                           .imageSize = withImageSize ? static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(height)) : 0});
    for (int stored = 0; stored < height; ++stored) {
        // In a bottom-up bitmap the first stored row is the lowest: with height 2, row 0 holds y =
        // 1.
        const int y = topDown ? stored : height - 1 - stored;
        Bytes row;
        for (int x = 0; x < width; ++x) {
            const Rgb colour = coordinateColour(x, y);
            row.push_back(static_cast<std::uint8_t>(colour.blue));
            row.push_back(static_cast<std::uint8_t>(colour.green));
            row.push_back(static_cast<std::uint8_t>(colour.red));
            if (pixelBytes == 4)
                row.push_back(0);
        }
        row.resize(rowBytes, 0);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

} // namespace trelvane::test::wmf
