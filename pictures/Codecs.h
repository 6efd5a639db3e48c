#pragma once

#include "pictures/FastImage.h"
#include "streams/InputStream.h"
#include "streams/OutputStream.h"

namespace trelvane {

// Each decoder fills an empty image or throws PixelError with its fixed text; each encoder
// writes the image or throws (CMYKJpegNotSupportedException for a CMYK image as PNG).
void decodePng(InputStream& in, FastImage& image);
void decodeJpeg(InputStream& in, FastImage& image);
void decodeBmp(InputStream& in, FastImage& image);
void encodePng(const FastImage& image, OutputStream& out);
void encodeJpeg(const FastImage& image, OutputStream& out);

} // namespace trelvane
