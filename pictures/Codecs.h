#pragma once

#include "pictures/FastImage.h"
#include "streams/InputStream.h"
#include "streams/OutputStream.h"

#include <cstdint>
#include <vector>

namespace trelvane {

// Each decoder fills an empty image or throws PixelError with its fixed text; each encoder
// writes the image or throws (CMYKJpegNotSupportedException for a CMYK image as PNG).
void decodePng(InputStream& in, FastImage& image);
void decodeJpeg(InputStream& in, FastImage& image);
void decodeBmp(InputStream& in, FastImage& image);
// The most bytes of decoded rows decodeTiff holds besides the image (one band of rows).
inline constexpr std::uint64_t tiffBandBytes = std::uint64_t{16} << 20;
// The first page of a TIFF of one page, as grey, RGB or RGBA (straight alpha) with 8 bits; a file
// of several pages, CMYK, and anything libtiff reports an error for are refused. The stream is read
// through seeks (a stream that cannot seek is first copied to a working file); stream errors pass.
void decodeTiff(InputStream& in, FastImage& image);
// A BMP's or TIFF's size from its headers, without decoding any pixel. False when the decoder
// would refuse the headers (for a TIFF, also any libtiff error); stream errors pass.
bool readBmpSize(InputStream& in, int& width, int& height);
bool readTiffSize(InputStream& in, int& width, int& height);

// What a JPEG's header says, read without decoding any pixel.
struct JpegHeaderInfo {
    int width = 0;
    int height = 0;
    bool cmyk = false; // four components (CMYK or YCCK)
    // What libjpeg holds of a file of several scans (progressive, or components in scans of their
    // own) while it decodes it, at any scale: the coefficients of the whole picture. 0 for a file
    // of one scan, which is decoded a band of rows at a time.
    std::uint64_t coefficientBytes = 0;
};
// Reads the header. False when libjpeg refuses it, or for a colour space no colour type holds;
// stream errors pass.
bool readJpegHeader(InputStream& in, JpegHeaderInfo& info);

// A part of a picture, left, top, width x height pixels, reduced by area averaging to
// targetWidth x targetHeight.
struct PartReduction {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    int targetWidth = 0;
    int targetHeight = 0;
    // False: the part is only cut out (the target is its size) and keeps the picture's bit depth,
    // as FastImage::crop leaves it; a resampled part has 8 bits, as FastImage::resize leaves it.
    bool resample = true;
};

// A reduced decode of a JPEG: the part left, top, width x height (pixels of the full-size picture)
// decoded at scaleEighths / 8 of the full size (8: full size), then reduced by area averaging to
// targetWidth x targetHeight, so that the result stands for exactly that part of the picture (a
// JPEG has 8 bits whether or not it is resampled).
struct JpegReduction : PartReduction {
    int scaleEighths = 8; // 1 to 8
    // True for a decode that stands in for decodeJpeg and the resampling after it: the colour
    // planes are always interpolated and the colour profile is kept, as decodeJpeg does, so that a
    // decode at full size has the whole-picture path's pixels and profile. False: the reduced
    // decode's own ways, plain upsampling as described below and no colour profile (libjpeg has
    // let the saved markers go by the time it is read).
    bool asWholeDecode = false;
};
// Decodes the plan's part, skipping the rows above it (jpeg_skip_scanlines) and the columns beside
// it (jpeg_crop_scanline), and reduces each row as it is decoded: only one decoded row and the
// result are allocated, whatever the picture's size. When the target is at most half the decoded
// part across and down, the colour planes of a subsampled picture are widened by repeating their
// samples (libjpeg's plain upsampling) instead of interpolating them. False, with the image
// unchanged, when libjpeg refuses the header or the scaled or cropped decode, for a CMYK or YCCK
// picture, and for a plan that does not fit the picture: the caller then takes the whole-picture
// path. Stream errors pass.
bool decodeJpegReduced(InputStream& in, const JpegReduction& plan, FastImage& image);
// Takes the rows of a JPEG's part as transcodeJpegPart decodes them. begin comes first, outside
// libjpeg, and may throw; row is called from within libjpeg's decode and must not.
class JpegPartRows {
public:
    virtual ~JpegPartRows() = default;
    // The part's samples per pixel: 1 (grey) or 3 (RGB).
    virtual void begin(int components) = 0;
    // Row y of the part (0 its top row), width pixels, its leftmost pixel first.
    virtual void row(std::size_t y, const std::uint8_t* samples) noexcept = 0;
};
// Re-encodes the part of a JPEG kept at its size (left, top, width x height; the part's target and
// resample are not looked at) as a JPEG at the given quality, handing each decoded row to the
// encoder as it comes, and to `rows` too when it is given: no raster of the picture is held, only
// the coefficients libjpeg keeps of a file of several scans. The bytes are those decodeJpeg,
// FastImage::crop and encodeJpeg give, and so are the rows' pixels. False when libjpeg refuses the
// header or the decode, for a CMYK or YCCK picture, one above FastImage::maxPixels and a part
// outside the picture; what was written to out and given to rows is then of no use. Stream errors
// pass.
bool transcodeJpegPart(InputStream& in, const PartReduction& part, OutputStream& out, int quality,
                       JpegPartRows* rows = nullptr);
// Reads a PNG's size from its header. False when it is not a PNG or libpng refuses the header;
// stream errors pass.
bool readPngSize(InputStream& in, int& width, int& height);
// Decodes a PNG row by row, reducing the part as the rows come: only one decoded row and the
// result are allocated, whatever the picture's size. The pixels are those of the whole-picture
// decode cropped to the part and resampled (FastImage::resizedCopy), or only cropped; fullRawSize
// is the whole picture's FastImage::rawSize. Every row and the chunks after them are read, so that
// a file the whole-picture decode refuses is refused too. False, with the image unchanged, when
// libpng refuses the file, for palette and colour-key pictures, interlaced ones, a picture above
// FastImage::maxPixels and a part outside the picture: the caller then takes the whole-picture
// path. Stream errors pass.
bool decodePngReduced(InputStream& in, const PartReduction& plan, FastImage& image,
                      std::uint64_t& fullRawSize);
// Decodes a JPEG to its luma alone, one byte per pixel without padding, brought to width x height
// into `plane` (resized to that): the Y plane of a YCbCr file (BT.601 weights, without decoding the
// colour planes), a grey file as it is, an RGB file through libjpeg's conversion to grey. A file of
// another size is reduced (or enlarged) as pixelops::resizeArea would, row by row as it is decoded,
// so that only one row of it is held. False for CMYK or YCCK, a picture or a size above
// FastImage::maxPixels and when libjpeg refuses the file. Stream errors pass.
bool decodeJpegLuma(InputStream& in, std::vector<std::uint8_t>& plane, int width, int height);
void encodePng(const FastImage& image, OutputStream& out);
void encodeJpeg(const FastImage& image, OutputStream& out);
// The same at the given quality instead of the image's own.
void encodeJpeg(const FastImage& image, OutputStream& out, int quality);

} // namespace trelvane
