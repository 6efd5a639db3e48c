#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// Whole-image pixel routines on 8-bit samples. Every routine touches exactly width x height pixels
// of each image it is given and nothing else: the bytes between the end of a row and the next row
// start (stride padding) are neither read nor written.
namespace trelvane::pixelops {

// Rows of pixels that are only read: `data` is the top-left pixel, rows are `stride` bytes apart.
struct ConstRows {
    const std::uint8_t* data;
    std::size_t stride;
};

// Rows of pixels that are written.
struct Rows {
    std::uint8_t* data;
    std::size_t stride;
};

// Copies a block of width x height pixels of `channels` bytes each (1 to 4).
void copyRegion(ConstRows source, Rows target, int width, int height, int channels);

// Copies 3-byte pixels into the first three bytes of 4-byte pixels; the fourth byte is left alone.
void copyRgbIntoRgba(ConstRows source, Rows target, int width, int height);

// Copies a one-byte plane into each of the first three bytes of 4-byte pixels; the fourth byte is
// left alone.
void copyGreyIntoRgba(ConstRows source, Rows target, int width, int height);

// Copies a one-byte plane into the fourth byte of 4-byte pixels; the other bytes are left alone.
void copyPlaneIntoAlpha(ConstRows source, Rows target, int width, int height);

// Exchanges the first and third byte of every 3-byte pixel in place (RGB <-> BGR).
void swapRedBlue(Rows image, int width, int height);

// Writes a one-byte mask: 255 where the pixel (`channels` bytes, 1 to 4) equals `value`, 0 elsewhere.
void compareEqual(ConstRows source, int channels, const std::uint8_t* value, Rows mask, int width,
                  int height);

// Replaces every byte of a one-byte plane with its complement (255 - value).
void invert(Rows plane, int width, int height);

// Turns one-byte palette indices into pixels of `channels` bytes (3: red, green, blue; 4: red,
// green, blue, alpha) through a 256-entry table; every index value has an entry.
using PaletteTable = std::array<std::array<std::uint8_t, 4>, 256>;
void lookupPalette(ConstRows indices, const PaletteTable& table, int channels, Rows target, int width,
                   int height);

// Area-averaging resize of pixels of `channels` bytes (1 to 4), each channel on its own (alpha is
// averaged like the colours, not used as a weight).
//
// Output pixel (i, j) is the exact average of the source area it covers, the rectangle
// [i * sourceWidth / targetWidth, (i + 1) * sourceWidth / targetWidth) x (the same vertically),
// where a partly covered source pixel counts with the covered fraction of its area. The average is
// computed in integers without loss and rounded to nearest, halves upwards (127.5 gives 128).
// Horizontal and vertical weights are applied separably, with the exact sum kept until the single
// final rounding. The same size gives an exact copy. Enlargement is not a reduction but follows the
// same rule (each output pixel averages the one or two source pixels under it), so it is a
// nearest-pixel enlargement except where an output pixel straddles a source pixel boundary.
// Sizes must be at least 1 and at most FastImage::maxPixels pixels per image; the source is read
// only within sourceWidth x sourceHeight pixels.
void resizeArea(ConstRows source, int sourceWidth, int sourceHeight, Rows target, int targetWidth,
                int targetHeight, int channels);

// A rectangle of a source image in units of 1 / unit of a pixel: [x0, x1) x [y0, y1).
struct Region {
    std::uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint64_t unit = 1;
};

// The same area-averaging resize of only the region of the source (which may start and end inside
// pixels, whose covered fractions count) to targetWidth x targetHeight: exact averages, rounded
// once. With unit 1 and the whole source it is resizeArea. Nothing is written when the region is
// empty or reaches outside sourceWidth x sourceHeight.
void resizeAreaRegion(ConstRows source, int sourceWidth, int sourceHeight, const Region& region, Rows target,
                      int targetWidth, int targetHeight, int channels);

class ReducerWork;

// The same resize fed one source row at a time, for a decoder that never holds the whole source:
// each target row is written as soon as its last source row is in. Rows are given in the order
// nextRow() names them (the rows above and below the region are never asked for); a row out of
// turn is ignored. Holds one row of sums, so memory does not grow with the source's height.
// Refused arguments (those resizeAreaRegion refuses) make a reducer that asks for no row and
// writes nothing.
class AreaReducer {
public:
    AreaReducer(int sourceWidth, int sourceHeight, const Region& region, Rows target, int targetWidth,
                int targetHeight, int channels);
    AreaReducer(const AreaReducer&) = delete;
    AreaReducer& operator=(const AreaReducer&) = delete;
    ~AreaReducer();

    // The source row wanted next; SIZE_MAX once every target row is written.
    std::size_t nextRow() const;
    // Source row y, its pixel 0 first.
    void addRow(std::size_t y, const std::uint8_t* row);

private:
    std::unique_ptr<ReducerWork> work_;
};

} // namespace trelvane::pixelops
