#include "pictures/Codecs.h"
#include "pictures/PixelOps.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace trelvane {

namespace {

[[noreturn]] void refuse() {
    throw PixelError("Not a BMP file");
}

std::uint16_t little16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t little32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::int32_t littleSigned32(const std::uint8_t* bytes) {
    return static_cast<std::int32_t>(little32(bytes));
}

// Reads a device-independent bitmap behind a 14-byte file header: uncompressed 1-, 4- and 8-bit
// palette images and 24- and 32-bit colour images. Compressed and 16-bit images are refused.
//
// A width below 1 or a height of 0 is refused, and so is a file that ends inside its headers or its
// palette; pixel data that ends early reads as zeros. Palette entries are kept opaque (alpha 255).
class BMPReader {
public:
    explicit BMPReader(InputStream& in) : in_(in) {}
    virtual ~BMPReader() = default;
    BMPReader(const BMPReader&) = delete;
    BMPReader& operator=(const BMPReader&) = delete;

    // Reads the headers and the palette and moves to the first stored row. False when the file is
    // not an accepted BMP.
    bool readHeader();

    // One stored row: for palette images `width` indices, one per byte; for colour images `width`
    // pixels of blue, green and red.
    void readRow(std::uint8_t* destination);

    int width() const { return width_; }
    int height() const { return height_; }
    bool bottomUp() const { return bottomUp_; }
    int bitCount() const { return bitCount_; }
    const std::vector<PaletteEntry>& palette() const { return palette_; }

private:
    // The header fields the reader goes by.
    struct DibHeader {
        std::uint32_t dataOffset = 0; // where the pixels start, from the file header
        std::uint32_t headerSize = 0;
        std::int64_t width = 0;
        std::int64_t height = 0; // negative: the rows are stored top-down
        std::uint32_t planes = 0;
        std::uint32_t compression = 0;
        std::uint32_t imageSize = 0;
        std::uint64_t coloursUsed = 0;
        std::size_t entrySize = 4; // bytes per palette entry
    };

    // The 14-byte file header and the size of the information header. False when the stream
    // ends first or the signature is not "BM".
    bool readFileHeader(DibHeader& header);
    // The 12-byte core header or an information header of 40 bytes or more (not 64).
    bool readInfoHeader(DibHeader& header);
    // Passes over the rest of a header longer than 40 bytes, which must describe a plain image.
    bool passNewerHeader(const DibHeader& header, std::uint64_t paddedRowBytes);
    bool isAcceptedFormat(std::uint32_t compression) const;
    // The palette of a palette image; a colour image's is skipped.
    bool readPalette(const DibHeader& header);
    void skipToPixels(std::uint32_t dataOffset);
    // Throws PixelError when the height is beyond the pixel store.
    void setGeometry(const DibHeader& header, std::uint64_t paddedRowBytes);

    // Reads exactly `length` bytes or returns false at the end of the stream.
    bool readFully(void* buffer, std::size_t length);
    // Pixel bytes: whatever the stream no longer has is zero.
    void readPixels(std::uint8_t* buffer, std::size_t length);
    bool skipFully(std::uint64_t count);

    InputStream& in_;
    std::uint64_t consumed_ = 0; // bytes read since the start of the file header
    bool ended_ = false;         // the pixel data ran out

    int width_ = 0;
    int height_ = 0; // absolute value
    bool bottomUp_ = true;
    int bitCount_ = 0;
    std::vector<PaletteEntry> palette_;
    std::size_t paddedRowBytes_ = 0;      // stored row size, a multiple of 4
    std::vector<std::uint8_t> rowBuffer_; // packed 1- and 4-bit rows, or a slice of a 32-bit row
};

bool BMPReader::readFully(void* buffer, std::size_t length) {
    std::size_t got = in_.read(buffer, length);
    consumed_ += got;
    return got == length;
}

void BMPReader::readPixels(std::uint8_t* buffer, std::size_t length) {
    std::size_t got = 0;
    if (!ended_) {
        got = in_.read(buffer, length);
        consumed_ += got;
        ended_ = got < length;
    }
    std::memset(buffer + got, 0, length - got);
}

bool BMPReader::skipFully(std::uint64_t count) {
    std::uint64_t skipped = in_.skip(count);
    consumed_ += skipped;
    return skipped == count;
}

bool BMPReader::readHeader() {
    DibHeader header;
    if (!readFileHeader(header) || !readInfoHeader(header) || header.width < 1 || header.height == 0)
        return false;
    const auto bits = static_cast<std::uint64_t>(bitCount_);
    const std::uint64_t paddedRowBytes = (bits * static_cast<std::uint64_t>(header.width) + 31) / 32 * 4;
    if (!passNewerHeader(header, paddedRowBytes))
        return false;
    if (header.coloursUsed == 0 && bitCount_ <= 8)
        header.coloursUsed = std::uint64_t{1} << bitCount_;
    if (!isAcceptedFormat(header.compression) || !readPalette(header))
        return false;
    skipToPixels(header.dataOffset);
    setGeometry(header, paddedRowBytes);
    return true;
}

bool BMPReader::readFileHeader(DibHeader& header) {
    std::array<std::uint8_t, 14> fileHeader{};
    if (!readFully(fileHeader.data(), fileHeader.size()) || little16(fileHeader.data()) != 19778)
        return false;
    header.dataOffset = little32(&fileHeader[10]);
    std::array<std::uint8_t, 4> sizeField{};
    if (!readFully(sizeField.data(), sizeField.size()))
        return false;
    header.headerSize = little32(sizeField.data());
    return true;
}

bool BMPReader::readInfoHeader(DibHeader& header) {
    if (header.headerSize == 12) {
        std::array<std::uint8_t, 8> core{};
        if (!readFully(core.data(), core.size()))
            return false;
        header.width = little16(&core[0]);
        header.height = little16(&core[2]);
        header.planes = little16(&core[4]);
        bitCount_ = little16(&core[6]);
        header.entrySize = 3;
        return true;
    }
    // A 64-byte header is of a kind whose fields are not read; smaller ones are not headers.
    if (header.headerSize < 40 || header.headerSize == 64)
        return false;
    std::array<std::uint8_t, 36> info{};
    if (!readFully(info.data(), info.size()))
        return false;
    header.width = littleSigned32(&info[0]);
    header.height = littleSigned32(&info[4]);
    header.planes = little16(&info[8]);
    bitCount_ = little16(&info[10]);
    header.compression = little32(&info[12]);
    header.imageSize = little32(&info[16]);
    header.coloursUsed = little32(&info[28]);
    return true;
}

bool BMPReader::passNewerHeader(const DibHeader& header, std::uint64_t paddedRowBytes) {
    if (header.headerSize <= 40)
        return true;
    // Newer headers only when they describe a plain image: the size must add up and there must be
    // no compression and no palette size.
    const std::int64_t pixelBytes = static_cast<std::int64_t>(paddedRowBytes) * header.height;
    if (pixelBytes != static_cast<std::int64_t>(header.imageSize) || header.planes != 1 ||
        header.compression != 0 || header.coloursUsed != 0)
        return false;
    return skipFully(header.headerSize - 40);
}

bool BMPReader::isAcceptedFormat(std::uint32_t compression) const {
    // Accepted: uncompressed 1-, 4-, 8-, 24- and 32-bit images. The run-length encoded 4- and 8-bit
    // formats, all 16-bit formats and the 32-bit format with channel masks are refused.
    return compression == 0 &&
           (bitCount_ == 1 || bitCount_ == 4 || bitCount_ == 8 || bitCount_ == 24 || bitCount_ == 32);
}

bool BMPReader::readPalette(const DibHeader& header) {
    if (bitCount_ > 8) {
        // A colour image's palette only advises on display; it is passed over.
        return skipFully(header.coloursUsed * header.entrySize);
    }
    if (header.coloursUsed > 256)
        return false;
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(header.coloursUsed) * header.entrySize);
    if (!readFully(stored.data(), stored.size()))
        return false;
    palette_.resize(static_cast<std::size_t>(header.coloursUsed));
    for (std::size_t i = 0; i < palette_.size(); ++i) {
        const std::uint8_t* entry = &stored[i * header.entrySize];
        palette_[i] = PaletteEntry{entry[2], entry[1], entry[0], 255};
    }
    return true;
}

void BMPReader::skipToPixels(std::uint32_t dataOffset) {
    // The pixel data starts at the file header's offset; an offset inside the part already read is
    // taken to mean the pixels follow directly.
    if (dataOffset > consumed_)
        ended_ = !skipFully(dataOffset - consumed_);
}

void BMPReader::setGeometry(const DibHeader& header, std::uint64_t paddedRowBytes) {
    const std::int64_t height = header.height;
    if (height > std::numeric_limits<int>::max() || -height > std::numeric_limits<int>::max())
        throw PixelError("Out of memory"); // beyond what the pixel store accepts
    width_ = static_cast<int>(header.width);
    height_ = static_cast<int>(height < 0 ? -height : height);
    bottomUp_ = height > 0;
    paddedRowBytes_ = static_cast<std::size_t>(paddedRowBytes);
}

void BMPReader::readRow(std::uint8_t* destination) {
    const auto pixels = static_cast<std::size_t>(width_);
    switch (bitCount_) {
    case 1:
    case 4: {
        rowBuffer_.resize(paddedRowBytes_);
        readPixels(rowBuffer_.data(), paddedRowBytes_);
        if (bitCount_ == 1) {
            for (std::size_t x = 0; x < pixels; ++x)
                destination[x] = static_cast<std::uint8_t>(rowBuffer_[x / 8] >> (7 - x % 8) & 1);
        } else {
            for (std::size_t x = 0; x < pixels; ++x)
                destination[x] = static_cast<std::uint8_t>(rowBuffer_[x / 2] >> (x % 2 == 0 ? 4 : 0) & 15);
        }
        break;
    }
    case 8:
    case 24: {
        const std::size_t rowBytes = pixels * static_cast<std::size_t>(bitCount_ / 8);
        readPixels(destination, rowBytes);
        std::array<std::uint8_t, 4> padding{};
        readPixels(padding.data(), paddedRowBytes_ - rowBytes);
        break;
    }
    default: { // 32: blue, green, red and a fourth byte that is dropped
        constexpr std::size_t slice = 1024;
        rowBuffer_.resize(slice * 4);
        for (std::size_t done = 0; done < pixels;) {
            std::size_t now = std::min(slice, pixels - done);
            readPixels(rowBuffer_.data(), now * 4);
            for (std::size_t k = 0; k < now; ++k)
                std::memcpy(destination + (done + k) * 3, &rowBuffer_[k * 4], 3);
            done += now;
        }
        break;
    }
    }
}

} // namespace

bool readBmpSize(InputStream& in, int& width, int& height) {
    BMPReader reader(in);
    if (!reader.readHeader())
        return false;
    width = reader.width();
    height = reader.height();
    return true;
}

void decodeBmp(InputStream& in, FastImage& image) {
    BMPReader reader(in);
    if (!reader.readHeader())
        refuse();
    const int bitCount = reader.bitCount();
    const bool colour = bitCount > 8;
    image.allocate(colour ? ColourType::rgb : ColourType::palette, reader.width(), reader.height());
    image.bitDepth = colour ? 8 : bitCount;
    if (!colour) {
        image.palette = reader.palette();
        image.paletteHasAlpha = false;
    }
    const auto rows = static_cast<std::size_t>(image.height);
    for (std::size_t i = 0; i < rows; ++i) {
        std::size_t y = reader.bottomUp() ? rows - 1 - i : i;
        if (colour)
            reader.readRow(image.pixels.row(y));
        else
            reader.readRow(image.indices.data() + y * static_cast<std::size_t>(image.width));
    }
    if (colour)
        pixelops::swapRedBlue({image.pixels.data(), static_cast<std::size_t>(image.stride)}, image.width,
                              image.height);
}

} // namespace trelvane
