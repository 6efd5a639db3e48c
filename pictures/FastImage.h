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

private:
    std::uint8_t* data_ = nullptr;
    std::size_t stride_ = 0;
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
    // Decodes a picture: PNG, JPEG or BMP; a TIFF (or any other code) leaves the image empty.
    FastImage(InputStream& in, FormatCode format);
    FastImage(const FastImage& other); // a deep copy
    FastImage& operator=(const FastImage&) = delete;
    virtual ~FastImage() = default;

    // Encodes as PNG or JPEG; other codes write nothing.
    void write(OutputStream& out, FormatCode format) const;

    static int bytesPerPixel(ColourType type);
    int bytesPerPixel() const { return bytesPerPixel(colourType); }
    bool hasTransparency() const;
    // height x row bytes at the image's bit depth and logical channel count.
    std::uint64_t rawSize() const;

    // Allocates the pixel buffer (or the index buffer for palette images) for width x height of
    // the given colour type and sets stride. Throws PixelError("Out of memory").
    void allocate(ColourType type, int width, int height);

    void crop(int x, int y, int w, int h);        // arguments already checked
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
};

} // namespace trelvane
