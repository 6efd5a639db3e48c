#pragma once

#include "pictures/FastImage.h"
#include "pictures/PixelOps.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// How alike two pictures look at the pixel size a slide shows them at: both are composited over
// white, reduced to luma, brought to that size and compared by their mean structural similarity
// (SSIM).
namespace trelvane {

// The luma plane of an image as a slide shows it, one byte per pixel, row-major, no padding.
//
// Every pixel is composited over white, channel by channel, as
//     out = (value * alpha + 255 * (255 - alpha) + 127) / 255
// (integer division; alpha 255 keeps the value, alpha 0 gives 255). The alpha is the fourth byte
// of RGBA and grey+alpha pixels, a palette entry's alpha when the image has palette alpha
// (paletteHasAlpha; otherwise the entries are opaque, as expandPalette makes them), and 0 for a
// grey or RGB pixel equal to the colour key (the grey key byte for grey, the red, green and blue
// bytes for RGB); a key on other colour types is not used. A palette index beyond the palette is
// opaque black. The composited colour becomes luma with the BT.601 weights, rounded to nearest:
//     luma = (299 R + 587 G + 114 B + 500) / 1000
// A grey sample is its own luma, and so is a grey+alpha pixel (its three colour bytes are equal).
// CMYK samples are taken as stored (0 is no ink) and made RGB by the multiplicative inverse
// R = ((255 - C) (255 - K) + 127) / 255, and likewise G with M and B with Y; an inverted (Adobe)
// CMYK file is not told apart. Samples are 8-bit whatever bitDepth says.
//
// The plane at the image's own size is brought to width x height by the area-averaging resize
// (pixelops::resizeArea's rule with one channel, which also enlarges), fed one source row at a
// time, so no full-size plane of the source is held.
//
// Throws PixelError("Out of memory") for a width or height below 1, a product above
// FastImage::maxPixels (for the target or the image) or a refused allocation, and
// PixelError("Similarity of an empty picture") for an image without pixels: a width or height
// below 1, no pixel buffer (too few indices for a palette image), a row stride shorter than a row
// or an unknown colour type.
std::vector<std::uint8_t> shownLuma(const FastImage& image, int width, int height);

// shownLuma for a grey or RGB picture without a colour key whose rows come one at a time, top
// first, so that the picture itself is never held: the same plane, byte for byte.
class ShownLumaRows {
public:
    // A picture of sourceWidth x sourceHeight with 1 (grey) or 3 (RGB) samples per pixel. Throws
    // as shownLuma does for the sizes and a refused allocation, and
    // PixelError("Similarity of an empty picture") for other sample counts.
    ShownLumaRows(int sourceWidth, int sourceHeight, int components, int width, int height);
    ShownLumaRows(const ShownLumaRows&) = delete;
    ShownLumaRows& operator=(const ShownLumaRows&) = delete;
    ~ShownLumaRows();

    // Row y of the picture (sourceWidth pixels); a row out of turn is ignored.
    void addRow(std::size_t y, const std::uint8_t* samples) noexcept;
    // Whether every row the plane needs has come.
    bool complete() const;
    // The plane (width x height bytes); throws PixelError("Similarity of an empty picture") unless
    // complete.
    std::vector<std::uint8_t> take();

private:
    std::size_t sourceWidth_;
    std::size_t sourceHeight_;
    int components_;
    std::size_t width_;
    std::vector<std::uint8_t> plane_;
    std::vector<std::uint8_t> row_;
    std::unique_ptr<pixelops::AreaReducer> reducer_; // null when the plane has the picture's size
    std::size_t nextRow_ = 0;                         // without a reducer: the row wanted next
};

// Mean structural similarity of two luma planes of width x height (as shownLuma makes them).
//
// Windows are 8 x 8 pixels, placed every 4 pixels across and down starting at 0; when the last
// of them does not reach the right (bottom) edge, one more window flush with that edge is added,
// so every pixel is in some window. A plane narrower (lower) than 8 uses one window of its whole
// width (height). For each window, with population statistics over its n pixels,
//     SSIM = (2 mx my + C1) (2 cov + C2) / ((mx^2 + my^2 + C1) (vx + vy + C2)),
//     C1 = (0.01 * 255)^2, C2 = (0.03 * 255)^2,
// and the result is the plain mean over all windows. The window sums come from running summed-area
// rows of x, y, x^2, y^2 and x y in 64-bit integers (only the rows the windows need are kept), so
// the cost is linear in the pixel count and the statistics are exact up to the final division.
// Identical planes give exactly 1.0.
//
// Throws PixelError("Out of memory") for a width or height below 1, a product above
// FastImage::maxPixels or a refused allocation, and
// PixelError("Similarity of pictures of different sizes") when either plane does not hold
// exactly width x height bytes.
double structuralSimilarity(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width,
                            int height);

// Both images through shownLuma at width x height, then structuralSimilarity; throws as they do.
double shownSimilarity(const FastImage& a, const FastImage& b, int width, int height);

} // namespace trelvane
