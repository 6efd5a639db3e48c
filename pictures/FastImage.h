#pragma once

#include "streams/InputStream.h"
#include "streams/OutputStream.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace trelvane {

// A failure of the pixel layer or a codec, carrying its fixed text ("Out of memory", "PNG read
// error", ...). RasterImage turns it into a RasterImageException with that text as detail.
class PixelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Colour types: the PNG numbering, plus 8 for CMYK.
enum class ColourType : int { grey = 0, rgb = 2, palette = 3, greyAlpha = 4, rgba = 6, cmyk = 8 };

// What a codec is asked for.
enum class FormatCode : int { png = 1, jpeg = 2, tiff = 3, bmp = 4 };

struct PaletteEntry {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
};

// Pixel rows with 64-byte aligned starts. Freed with the object.
class AlignedBuffer {
public:
    AlignedBuffer() = default;
    // rows x stride bytes, zero-filled, aligned to 64 bytes (stride should be a multiple of 64 for
    // every row start to be aligned). Empty when either is 0. Throws std::bad_alloc when refused or
    // when the size does not fit in memory.
    AlignedBuffer(std::size_t stride, std::size_t rows);
    AlignedBuffer(AlignedBuffer&& other) noexcept;
    AlignedBuffer& operator=(AlignedBuffer&& other) noexcept;
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    ~AlignedBuffer();

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::uint8_t* row(std::size_t y) { return data_ + y * stride_; }
    const std::uint8_t* row(std::size_t y) const { return data_ + y * stride_; }
    std::size_t stride() const { return stride_; }
    bool empty() const { return data_ == nullptr; }

    // The largest buffer made on the calling thread since the last reset, in bytes: lets a caller
    // tell that a decode never held a picture of some size.
    static std::size_t largestOnThisThread();
    static void resetLargestOnThisThread();

private:
    void release() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t stride_ = 0;
    std::size_t bytes_ = 0;
    bool mapped_ = false; // large buffers are mapped pages, returned to the system when freed
};

// The pixel store of a decoded picture. Pixel-buffer images (grey, RGB, grey+alpha held as RGBA,
// RGBA, CMYK) keep rows of `stride` bytes; palette images keep one index byte per pixel in
// `indices` (stride = width) and the palette.
class FastImage {
public:
    // Pictures above this many pixels are refused ("Out of memory") rather than decoded: far
    // beyond any genuine slide picture, and a bound on what a damaged header can make us allocate.
    static constexpr std::uint64_t maxPixels = 256ull * 1024 * 1024;

    FastImage() = default;
    // Decodes a picture: PNG, JPEG, BMP or TIFF.
    FastImage(InputStream& in, FormatCode format);
    FastImage(const FastImage& other); // a deep copy
    FastImage(FastImage&& other) noexcept = default;
    FastImage& operator=(const FastImage&) = delete;

    // A reduced (or same-size) copy of a pixel-buffer image without colour key, made straight
    // from the source's pixels, so that a shared source is never copied whole first.
    static FastImage resizedCopy(const FastImage& source, int w, int h);
    static bool canResizeCopy(const FastImage& source) {
        return source.colourType != ColourType::palette && !source.hasColourKey && !source.pixels.empty();
    }
    virtual ~FastImage() = default;

    // Encodes as PNG or JPEG; other codes write nothing.
    void write(OutputStream& out, FormatCode format) const;

    static int bytesPerPixel(ColourType type);
    int bytesPerPixel() const { return bytesPerPixel(colourType); }
    bool hasTransparency() const;
    // height x row bytes at the image's bit depth and logical channel count.
    std::uint64_t rawSize() const;

    // Allocates the pixel buffer (or the index buffer for palette images) for width x height of
    // the given colour type, zero-filled, and sets stride, width, height and colour type; the other
    // of the two buffers is freed, the palette, colour key and ICC profile are kept. Throws
    // PixelError("Out of memory") for a size below 1 x 1 or above maxPixels, a colour type without
    // pixels, or a refused allocation; the image is then unchanged.
    void allocate(ColourType type, int width, int height);

    void crop(int x, int y, int w, int h);        // arguments already checked
    // The part x, y, w x h of the source as an image of its own, copied straight from the source's
    // pixels (a shared source is never copied whole first). Throws PixelError as crop does.
    static FastImage croppedCopy(const FastImage& source, int x, int y, int w, int h);
    void resize(int w, int h);                    // area-averaging reduction; palette and key expanded first
    void expandPalette();                         // palette -> RGB, or RGBA when the palette has alpha
    void keyToAlpha();                            // colour key -> alpha channel

    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int stride = 0;
    ColourType colourType = ColourType::grey;
    int jpegQuality = 85;
    std::vector<PaletteEntry> palette;
    std::vector<std::uint8_t> indices; // palette images only
    bool paletteHasAlpha = false;
    AlignedBuffer pixels;              // null for palette images
    bool hasColourKey = false;
    std::array<std::uint8_t, 4> colourKey{}; // red, green, blue, grey
    std::vector<std::uint8_t> iccProfile;

private:
    static void checkCrop(const FastImage& image, int x, int y, int w, int h);
    // Replaces this image's pixels (or indices) with the part of from's, which may be this image.
    void takeCroppedPixels(const FastImage& from, int x, int y, int w, int h);
};

} // namespace trelvane
