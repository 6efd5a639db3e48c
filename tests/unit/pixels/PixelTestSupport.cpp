/*
 * Builds the inputs of pixel tests and flattens images for comparison. Images are copied between
 * tightly packed bytes and the image's own rows, so tests need not know the row padding. BMP files
 * are put together back to front: pixel rows, then the info header with palette and gap, then the
 * 14-byte file header, whose size and offset fields depend on the other two. PNG files are framed
 * from chunks, which small helpers make for the header, the image data and the end. Neither
 * builder checks that its fields agree, so a test can write a malformed file.
 */
#include "tests/unit/pixels/PixelTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <zlib.h>

namespace trelvane::pixeltest {

namespace {

// Little-endian, as BMP needs. Bits above the low 16 are dropped, so -1 passed as unsigned becomes
// FF FF.
void put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(Bytes& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

FastImage makeImage(ColourType type, int width, int height, const Bytes& tight, int bitDepth) {
    FastImage image;
    image.allocate(type, width, height);
    image.bitDepth = bitDepth;
    const auto rowBytes = static_cast<std::size_t>(width * FastImage::bytesPerPixel(type));
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
        // Palette indices lie in their own buffer, width bytes to a row; the other types go
        // through row(y), where rows may be padded.
        std::uint8_t* row = type == ColourType::palette
                                ? image.indices.data() + y * static_cast<std::size_t>(width)
                                : image.pixels.row(y);
        // Needs at least height x rowBytes bytes in `tight`, as its size is not checked here.
        std::memcpy(row, tight.data() + y * rowBytes, rowBytes);
    }
    return image;
}

Bytes tightPixels(const FastImage& image) {
    Bytes result;
    if (image.width < 1 || image.height < 1)
        return result;
    if (image.colourType == ColourType::palette)
        return image.indices;
    const auto rowBytes = static_cast<std::size_t>(image.width * image.bytesPerPixel());
    for (std::size_t y = 0; y < static_cast<std::size_t>(image.height); ++y)
        result.insert(result.end(), image.pixels.row(y), image.pixels.row(y) + rowBytes);
    return result;
}

Bytes noise(std::size_t size, std::uint32_t seed) {
    Bytes result(size);
    // The arithmetic wraps at 32 bits. Seed 0 starts from 12345 and not from 0, a state the three
    // xor shifts would never leave.
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (auto& byte : result) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state >> 7);
    }
    return result;
}

Bytes buildBmp(const BmpFixture& fixture) {
    const std::size_t width = static_cast<std::size_t>(fixture.width > 0 ? fixture.width : 0);
    // Widened first, since the magnitude of INT32_MIN does not fit in 32 signed bits.
    const std::size_t rows = static_cast<std::size_t>(std::abs(static_cast<long long>(fixture.height)));
    // Rounds up to whole 4-byte units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3, so 12
    // bytes.
    const std::size_t paddedRow = (fixture.bitCount * width + 31) / 32 * 4;

    Bytes stored;
    if (fixture.storedPixels) {
        stored = *fixture.storedPixels;
    } else {
        const std::size_t perPixel = fixture.bitCount > 8 ? 3 : 1;
        for (std::size_t i = 0; i < rows; ++i) {
            // A positive height stores the bottom row first: with 3 rows y runs 2, 1, 0.
            std::size_t y = fixture.height > 0 ? rows - 1 - i : i;
            const std::uint8_t* source = fixture.pixels.data() + y * width * perPixel;
            Bytes row(paddedRow, 0);
            for (std::size_t x = 0; x < width; ++x) {
                switch (fixture.bitCount) {
                case 1:
                    // The leftmost pixel takes the highest bit: x = 9 lands in byte 1, shifted by
                    // 6.
                    row[x / 8] = static_cast<std::uint8_t>(row[x / 8] | (source[x] & 1) << (7 - x % 8));
                    break;
                case 4:
                    row[x / 2] =
                        static_cast<std::uint8_t>(row[x / 2] | (source[x] & 15) << (x % 2 == 0 ? 4 : 0));
                    break;
                case 8:
                    row[x] = source[x];
                    break;
                case 24:
                case 32: {
                    std::size_t bytes = fixture.bitCount / 8u;
                    row[x * bytes] = source[3 * x + 2];
                    row[x * bytes + 1] = source[3 * x + 1];
                    row[x * bytes + 2] = source[3 * x];
                    if (bytes == 4)
                        row[x * bytes + 3] = 0x7F; // dropped by the reader
                    break;
                }
                default: // other depths are stored as zero rows
                    break;
                }
            }
            stored.insert(stored.end(), row.begin(), row.end());
        }
    }

    Bytes header;
    put32(header, fixture.headerSize);
    if (fixture.headerSize == 12) {
        put16(header, static_cast<std::uint32_t>(fixture.width));
        put16(header, static_cast<std::uint32_t>(fixture.height));
        put16(header, fixture.planes);
        put16(header, fixture.bitCount);
    } else {
        put32(header, static_cast<std::uint32_t>(fixture.width));
        put32(header, static_cast<std::uint32_t>(fixture.height));
        put16(header, fixture.planes);
        put16(header, fixture.bitCount);
        put32(header, fixture.compression);
        put32(header, fixture.imageSize.value_or(static_cast<std::uint32_t>(paddedRow * rows)));
        put32(header, 2835);
        put32(header, 2835);
        put32(header, fixture.coloursUsed);
        put32(header, 0);
        // The fields above fill 40 bytes. The max keeps a smaller headerSize from cutting them
        // off; 108 would add 68 zeros.
        header.resize(std::max<std::size_t>(header.size(), fixture.headerSize), 0);
    }
    for (const auto& entry : fixture.palette) {
        header.push_back(entry[2]);
        header.push_back(entry[1]);
        header.push_back(entry[0]);
        if (fixture.headerSize != 12)
            header.push_back(0);
    }
    // Counted as part of the header, so the default data offset below skips the gap.
    header.resize(header.size() + fixture.gap, 0xEE);

    Bytes file;
    file.push_back(fixture.signature[0]);
    file.push_back(fixture.signature[1]);
    put32(file, static_cast<std::uint32_t>(14 + header.size() + stored.size()));
    put32(file, 0);
    // An override changes only this field; the pixels still follow the header and gap directly.
    put32(file, fixture.dataOffset.value_or(static_cast<std::uint32_t>(14 + header.size())));
    file.insert(file.end(), header.begin(), header.end());
    file.insert(file.end(), stored.begin(), stored.end());
    return file;
}

Bytes buildPng(const std::vector<PngChunk>& chunks) {
    Bytes file{137, 80, 78, 71, 13, 10, 26, 10};
    auto putBig32 = [&file](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            file.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    for (const PngChunk& chunk : chunks) {
        putBig32(static_cast<std::uint32_t>(chunk.data.size()));
        // The CRC covers type and data but not the length, which counts the data alone. An empty
        // chunk thus takes 12 bytes.
        Bytes typeAndData(chunk.type.begin(), chunk.type.end());
        typeAndData.insert(typeAndData.end(), chunk.data.begin(), chunk.data.end());
        file.insert(file.end(), typeAndData.begin(), typeAndData.end());
        putBig32(
            static_cast<std::uint32_t>(crc32(0, typeAndData.data(), static_cast<uInt>(typeAndData.size()))));
    }
    return file;
}

PngChunk pngHeader(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                   std::uint8_t colourType) {
    Bytes data;
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            data.push_back(static_cast<std::uint8_t>(value >> shift));
    // Compression, filter and interlace methods are all 0, which completes the 13 bytes of the
    // chunk.
    data.insert(data.end(), {bitDepth, colourType, 0, 0, 0});
    return {"IHDR", data};
}

PngChunk pngData(const Bytes& filteredRows) {
    // On entry to compress, `size` is the room available, a worst-case bound; on return it is the
    // bytes used, hence the resize below.
    uLongf size = compressBound(static_cast<uLong>(filteredRows.size()));
    Bytes compressed(size);
    if (compress(compressed.data(), &size, filteredRows.data(), static_cast<uLong>(filteredRows.size())) !=
        Z_OK)
        throw std::runtime_error("zlib compress failed");
    compressed.resize(size);
    return {"IDAT", compressed};
}

PngChunk pngEnd() {
    return {"IEND", {}};
}

// Exceptions of other types pass through to the caller.
std::string pixelErrorOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const PixelError& error) {
        return error.what();
    }
    return "(no error)";
}

} // namespace trelvane::pixeltest
