/*
 * Holds a decoded picture in memory and reshapes it: decoding and encoding are handed to the
 * codecs, while cropping, resizing and the palette and colour-key conversions work on the rows
 * here. Pixel images live in an aligned buffer obtained through allocatePixels, palette images in
 * an index vector, and the colour type tells which of the two is in use. Operations that change
 * the size or type build the new buffer first and move it in afterwards, then update the stride
 * and the other fields to match. Refused memory leaves as a PixelError.
 */
#include "pictures/FastImage.h"

#include "pictures/Codecs.h"
#include "pictures/PixelOps.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace trelvane {

namespace {

// Used for the row stride and for both the aligned new and the aligned delete of small buffers;
// the two must be given the same alignment.
constexpr std::size_t rowAlignment = 64;

// Gives refused memory and oversized pictures the same error, so a caller has a single exception
// type to handle.
[[noreturn]] void outOfMemory() {
    throw PixelError("Out of memory");
}

// A pixel buffer not yet handed to an image.
struct PixelBlock {
    AlignedBuffer buffer;
    // Bytes from one row start to the next, padding included; an int because it is moved into
    // FastImage::stride.
    int stride = 0;
};

// A zero-filled buffer of width x height pixels of `bytesPerPixel` bytes, rows rounded up to a
// multiple of 64 bytes. Throws "Out of memory" for sizes outside 1 .. maxPixels pixels, for 0 bytes
// per pixel (a colour type without pixels) and when memory is refused.
PixelBlock allocatePixels(int bytesPerPixel, int width, int height) {
    if (bytesPerPixel < 1 || width < 1 || height < 1)
        outOfMemory();
    // Widened before multiplying: two positive ints give a product below 2^62, which cannot
    // overflow 64 bits, whereas an int product could.
    const auto w = static_cast<std::uint64_t>(width);
    const auto h = static_cast<std::uint64_t>(height);
    if (w * h > FastImage::maxPixels)
        outOfMemory();
    // Rounds up by adding 63 and dividing. 100 RGB pixels need 300 bytes: (300 + 63) / 64 = 5, so
    // the stride is 320.
    std::uint64_t stride =
        (w * static_cast<std::uint64_t>(bytesPerPixel) + rowAlignment - 1) / rowAlignment * rowAlignment;
    // Keeps the later casts to int and size_t exact, and stride x h within size_t. The division is
    // defined because h is at least 1 here.
    if (stride > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ||
        stride > std::numeric_limits<std::size_t>::max() / h)
        outOfMemory();
    try {
        return PixelBlock{AlignedBuffer(static_cast<std::size_t>(stride), static_cast<std::size_t>(h)),
                          static_cast<int>(stride)};
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
}

pixelops::ConstRows rowsOf(const AlignedBuffer& buffer, int stride) {
    return {buffer.data(), static_cast<std::size_t>(stride)};
}

// The view points into the block's buffer, so it must not be used after the block is gone.
pixelops::Rows rowsOf(PixelBlock& block) {
    return {block.buffer.data(), static_cast<std::size_t>(block.stride)};
}

} // namespace

// ---- AlignedBuffer ----

// Buffers of a megabyte and more come straight from the system as zeroed pages and go back to it
// when freed, so a job working through many large pictures does not keep their memory.
constexpr std::size_t mappedThreshold = 1 << 20;

namespace {
// High-water mark of buffer sizes, one per thread, so decodes running on other threads do not
// disturb a caller's measurement.
thread_local std::size_t largestBuffer = 0;
} // namespace

std::size_t AlignedBuffer::largestOnThisThread() {
    return largestBuffer;
}

void AlignedBuffer::resetLargestOnThisThread() {
    largestBuffer = 0;
}

AlignedBuffer::AlignedBuffer(std::size_t stride, std::size_t rows) : stride_(stride) {
    // A zero dimension leaves data_ null, which is what empty() tests and what makes release() do
    // nothing.
    if (stride == 0 || rows == 0)
        return;
    // Tested by division, since the product itself would wrap around and pass as a small size.
    if (rows > std::numeric_limits<std::size_t>::max() / stride)
        throw std::bad_alloc();
    std::size_t size = stride * rows;
    largestBuffer = std::max(largestBuffer, size);
    if (size >= mappedThreshold) {
        // Every page is written soon after: populating them in one call costs far less than a
        // page fault for each.
        void* pages = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        // Mapped memory starts on a page boundary, which is also a multiple of 64, and anonymous
        // pages arrive zeroed, so no memset is needed on this path.
        data_ = static_cast<std::uint8_t*>(pages);
        mapped_ = true;
    } else {
        data_ = static_cast<std::uint8_t*>(::operator new (size, std::align_val_t{rowAlignment}));
        // Memory from operator new has no defined contents; this gives small buffers the same zero
        // fill as mapped ones.
        std::memset(data_, 0, size);
    }
    // munmap needs this exact size later, so it has to travel with data_ and mapped_ in every
    // move.
    bytes_ = size;
}

// Takes the memory over and leaves the other object empty, so that its destructor does not free
// the same block again.
AlignedBuffer::AlignedBuffer(AlignedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), stride_(std::exchange(other.stride_, 0)),
      bytes_(std::exchange(other.bytes_, 0)), mapped_(std::exchange(other.mapped_, false)) {}

AlignedBuffer& AlignedBuffer::operator=(AlignedBuffer&& other) noexcept {
    // Without this test, assigning a buffer to itself would free its own pixels in release().
    if (this != &other) {
        // The old block must go before the fields are overwritten, because release() reads data_,
        // bytes_ and mapped_ to free it.
        release();
        data_ = std::exchange(other.data_, nullptr);
        stride_ = std::exchange(other.stride_, 0);
        bytes_ = std::exchange(other.bytes_, 0);
        mapped_ = std::exchange(other.mapped_, false);
    }
    return *this;
}

AlignedBuffer::~AlignedBuffer() { release(); }

// The block has to go back the way it came: mapped_ chooses between munmap and the aligned delete.
// Nulling data_ makes a second call harmless.
void AlignedBuffer::release() noexcept {
    if (!data_)
        return;
    if (mapped_)
        ::munmap(data_, bytes_);
    else
        ::operator delete (data_, std::align_val_t{rowAlignment});
    data_ = nullptr;
}

// ---- FastImage ----

FastImage::FastImage(InputStream& in, FormatCode format) {
    // The decoders fill this object themselves. Their PixelErrors pass through unchanged; a bare
    // bad_alloc is translated.
    try {
        switch (format) {
        case FormatCode::png:
            decodePng(in, *this);
            break;
        case FormatCode::jpeg:
            decodeJpeg(in, *this);
            break;
        case FormatCode::bmp:
            decodeBmp(in, *this);
            break;
        case FormatCode::tiff:
            decodeTiff(in, *this);
            break;
        default:
            break; // no decoder: the image stays empty
        }
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
}

// Plain fields are copied in the initialiser list, the allocating ones inside the try block so
// that refused memory can be translated. For a palette image or one without pixels the copied
// stride stays as it is.
FastImage::FastImage(const FastImage& other)
    : width(other.width), height(other.height), bitDepth(other.bitDepth), stride(other.stride),
      colourType(other.colourType), jpegQuality(other.jpegQuality), paletteHasAlpha(other.paletteHasAlpha),
      hasColourKey(other.hasColourKey), colourKey(other.colourKey) {
    try {
        palette = other.palette;
        indices = other.indices;
        iccProfile = other.iccProfile;
        if (!other.pixels.empty()) {
            // Rows are copied one by one into a fresh block, since the source's stride may differ
            // from the one allocatePixels chooses; the block's stride then replaces the copied
            // one.
            PixelBlock block = allocatePixels(other.bytesPerPixel(), width, height);
            pixelops::copyRegion(rowsOf(other.pixels, other.stride), rowsOf(block), width, height,
                                 other.bytesPerPixel());
            pixels = std::move(block.buffer);
            stride = block.stride;
        }
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
}

// Output goes to the stream while encoding proceeds, so after an exception part of a picture may
// already have been written.
void FastImage::write(OutputStream& out, FormatCode format) const {
    try {
        switch (format) {
        case FormatCode::png:
            encodePng(*this, out);
            break;
        case FormatCode::jpeg:
            encodeJpeg(*this, out);
            break;
        default:
            break; // no encoder: nothing is written
        }
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
}

// Bytes as stored, not logical channels: grey+alpha takes 4 because it is held as RGBA. A value
// outside the enumeration gives 0, which allocatePixels refuses.
int FastImage::bytesPerPixel(ColourType type) {
    switch (type) {
    case ColourType::grey:
    case ColourType::palette:
        return 1;
    case ColourType::rgb:
        return 3;
    case ColourType::greyAlpha:
    case ColourType::rgba:
    case ColourType::cmyk:
        return 4;
    }
    return 0;
}

bool FastImage::hasTransparency() const {
    return colourType == ColourType::greyAlpha || colourType == ColourType::rgba || paletteHasAlpha ||
           hasColourKey;
}

// Counts logical channels and packed bits, so it differs from the memory in use. A 1-bit grey
// picture of 10 x 5 gives (10 + 7) / 8 = 2 bytes a row, 10 in total, although each stored row
// takes 64.
std::uint64_t FastImage::rawSize() const {
    std::uint64_t channels = 0;
    switch (colourType) {
    case ColourType::grey:
    case ColourType::palette:
        channels = 1;
        break;
    case ColourType::greyAlpha:
        channels = 2;
        break;
    case ColourType::rgb:
        channels = 3;
        break;
    case ColourType::rgba:
    case ColourType::cmyk:
        channels = 4;
        break;
    }
    if (width < 1 || height < 1 || bitDepth < 1)
        return 0;
    std::uint64_t rowBits =
        static_cast<std::uint64_t>(bitDepth) * static_cast<std::uint64_t>(width) * channels;
    return (rowBits + 7) / 8 * static_cast<std::uint64_t>(height);
}

// The new buffer is complete before a member is touched, which keeps the image unchanged on
// failure. bitDepth is not set here; the caller sets it, as decodeJpeg does.
void FastImage::allocate(ColourType type, int w, int h) {
    if (type == ColourType::palette) {
        if (w < 1 || h < 1 || static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > maxPixels)
            outOfMemory();
        try {
            std::vector<std::uint8_t> buffer(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
            indices = std::move(buffer);
        } catch (const std::bad_alloc&) {
            outOfMemory();
        }
        pixels = AlignedBuffer();
        stride = w;
    } else {
        PixelBlock block = allocatePixels(bytesPerPixel(type), w, h);
        pixels = std::move(block.buffer);
        stride = block.stride;
        // Assigning a new vector gives the memory back, where clear() would keep the capacity.
        indices = std::vector<std::uint8_t>();
    }
    colourType = type;
    width = w;
    height = h;
}

// The check throws before anything changes. Source and destination are then the same image, which
// takeCroppedPixels allows for.
void FastImage::crop(int x, int y, int w, int h) {
    checkCrop(*this, x, y, w, h);
    takeCroppedPixels(*this, x, y, w, h);
}

FastImage FastImage::croppedCopy(const FastImage& source, int x, int y, int w, int h) {
    checkCrop(source, x, y, w, h);
    // Everything but the pixels and the size is copied here; takeCroppedPixels supplies those,
    // choosing its path by the source's colour type.
    FastImage copy;
    copy.bitDepth = source.bitDepth;
    copy.colourType = source.colourType;
    copy.jpegQuality = source.jpegQuality;
    copy.paletteHasAlpha = source.paletteHasAlpha;
    copy.hasColourKey = source.hasColourKey;
    copy.colourKey = source.colourKey;
    try {
        copy.palette = source.palette;
        copy.iccProfile = source.iccProfile;
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
    copy.takeCroppedPixels(source, x, y, w, h);
    return copy;
}

void FastImage::checkCrop(const FastImage& image, int x, int y, int w, int h) {
    if (w < 1 || h < 1)
        throw PixelError("Crop attempted with width or height <= 0");
    // Summed in 64 bits: x = 2147483647 with w = 1 would overflow an int and could slip past the
    // comparison.
    if (x < 0 || y < 0 || static_cast<std::int64_t>(x) + w > image.width ||
        static_cast<std::int64_t>(y) + h > image.height)
        throw PixelError("Out-of-bounds crop attempted");
}

// Since `from` may be this very image, its buffer, stride and width are read before the matching
// members are replaced, and the new size is stored last.
void FastImage::takeCroppedPixels(const FastImage& from, int x, int y, int w, int h) {
    const auto left = static_cast<std::size_t>(x);
    const auto top = static_cast<std::size_t>(y);
    if (from.colourType == ColourType::palette) {
        std::vector<std::uint8_t> cropped;
        try {
            cropped.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        } catch (const std::bad_alloc&) {
            outOfMemory();
        }
        const auto rowLength = static_cast<std::size_t>(from.width);
        // With too few indices for the stated size nothing is read, and the part stays filled with
        // index 0. Otherwise the start is top x width + left: x = 10, y = 2 in a 100-wide picture
        // begins at index 210.
        if (from.indices.size() >= rowLength * static_cast<std::size_t>(from.height))
            pixelops::copyRegion({from.indices.data() + top * rowLength + left, rowLength},
                                 {cropped.data(), static_cast<std::size_t>(w)}, w, h, 1);
        indices = std::move(cropped);
        stride = w;
    } else {
        const int bytes = from.bytesPerPixel();
        PixelBlock block = allocatePixels(bytes, w, h);
        const auto rowBytes = static_cast<std::size_t>(from.stride);
        // The offset counts the source's padded rows: with RGB and a stride of 320, x = 10 and y =
        // 2 start at 2 x 320 + 10 x 3 = 670.
        if (!from.pixels.empty())
            pixelops::copyRegion(
                {from.pixels.data() + top * rowBytes + left * static_cast<std::size_t>(bytes), rowBytes},
                rowsOf(block), w, h, bytes);
        pixels = std::move(block.buffer);
        stride = block.stride;
    }
    width = w;
    height = h;
}

void FastImage::resize(int w, int h) {
    if (w < 1 || h < 1)
        throw PixelError("Resample attempted with width or height <= 0");
    // Both conversions must come before averaging: the mean of two palette indices is an unrelated
    // colour, and pixels blended with the key colour would no longer match it. If a later step
    // throws, the image stays converted at its old size.
    if (colourType == ColourType::palette)
        expandPalette();
    else if (hasColourKey)
        keyToAlpha();
    // Read after the conversion, which may have raised it from 1 to 3 or 4.
    const int bytes = bytesPerPixel();
    PixelBlock block = allocatePixels(bytes, w, h);
    if (!pixels.empty()) {
        try {
            pixelops::resizeArea(rowsOf(pixels, stride), width, height, rowsOf(block), w, h, bytes);
        } catch (const std::bad_alloc&) {
            outOfMemory();
        }
    }
    // An image without pixels (width or height 0) becomes a zero-filled one of the new size.
    pixels = std::move(block.buffer);
    stride = block.stride;
    width = w;
    height = h;
    bitDepth = 8; // the averages are 8-bit values whatever the source's depth
}

// The source should satisfy canResizeCopy: its pixels are averaged as they are, and neither
// palette nor colour key is carried over.
FastImage FastImage::resizedCopy(const FastImage& source, int w, int h) {
    if (w < 1 || h < 1)
        throw PixelError("Resample attempted with width or height <= 0");
    FastImage copy;
    copy.bitDepth = 8;
    copy.colourType = source.colourType;
    copy.jpegQuality = source.jpegQuality;
    try {
        copy.iccProfile = source.iccProfile;
        const int bytes = source.bytesPerPixel();
        PixelBlock block = allocatePixels(bytes, w, h);
        pixelops::resizeArea(rowsOf(source.pixels, source.stride), source.width, source.height, rowsOf(block), w, h,
                             bytes);
        copy.pixels = std::move(block.buffer);
        copy.stride = block.stride;
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
    copy.width = w;
    copy.height = h;
    return copy;
}

// RGBA is chosen when the palette has alpha, RGB otherwise. The new block is filled while palette
// and indices still exist, and a refused allocation leaves the palette image intact.
void FastImage::expandPalette() {
    if (colourType != ColourType::palette)
        return;
    const bool alpha = paletteHasAlpha;
    const ColourType type = alpha ? ColourType::rgba : ColourType::rgb;
    PixelBlock block;
    // When indices are lacking, the block stays empty and the image becomes an RGB or RGBA one
    // without pixels; a following resize() then gives it a zero-filled buffer.
    if (width > 0 && height > 0 &&
        indices.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        block = allocatePixels(bytesPerPixel(type), width, height);
        // Indices beyond the palette (a damaged file) show as opaque black.
        pixelops::PaletteTable table{};
        for (auto& entry : table)
            entry = {0, 0, 0, 255};
        // Bounded by both sizes: a short palette leaves the remaining entries at their default,
        // and a long one is not written past the table.
        std::size_t entries = std::min(palette.size(), table.size());
        for (std::size_t i = 0; i < entries; ++i)
            table[i] = {palette[i].red, palette[i].green, palette[i].blue, palette[i].alpha};
        pixelops::lookupPalette({indices.data(), static_cast<std::size_t>(width)}, table, bytesPerPixel(type),
                                rowsOf(block), width, height);
    }
    pixels = std::move(block.buffer);
    stride = block.stride;
    colourType = type;
    bitDepth = 8;
    palette = std::vector<PaletteEntry>();
    indices = std::vector<std::uint8_t>();
    paletteHasAlpha = false;
}

// Builds a one-byte mask of the pixels equal to the key and stores its inverse as alpha. Other
// colour types return with the key still set.
void FastImage::keyToAlpha() {
    if (!hasColourKey || (colourType != ColourType::rgb && colourType != ColourType::grey))
        return;
    const bool rgb = colourType == ColourType::rgb;
    PixelBlock block;
    if (!pixels.empty()) {
        // Four bytes for grey as well, because grey+alpha is stored as RGBA.
        block = allocatePixels(4, width, height);
        PixelBlock mask = allocatePixels(1, width, height);
        const pixelops::ConstRows source = rowsOf(pixels, stride);
        if (rgb) {
            pixelops::copyRgbIntoRgba(source, rowsOf(block), width, height);
            pixelops::compareEqual(source, 3, colourKey.data(), rowsOf(mask), width, height);
        } else {
            pixelops::copyGreyIntoRgba(source, rowsOf(block), width, height);
            // The grey key is the fourth element of colourKey, after red, green and blue.
            pixelops::compareEqual(source, 1, &colourKey[3], rowsOf(mask), width, height);
        }
        // 255 where the pixel is the key: inverted, the key becomes transparent and the rest opaque.
        pixelops::invert(rowsOf(mask), width, height);
        pixelops::copyPlaneIntoAlpha({mask.buffer.data(), static_cast<std::size_t>(mask.stride)},
                                     rowsOf(block), width, height);
    }
    pixels = std::move(block.buffer);
    stride = block.stride;
    colourType = rgb ? ColourType::rgba : ColourType::greyAlpha;
    // Transparency now lives in the alpha channel; with the flag cleared, a further call does
    // nothing and canResizeCopy no longer rejects the image on account of the key.
    hasColourKey = false;
}

} // namespace trelvane
