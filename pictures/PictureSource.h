#pragma once

#include "streams/InputStream.h"

#include <cstdint>
#include <functional>

namespace trelvane {

// A picture's encoding as its container names it. The optimiser re-encodes the raster formats
// and the bitmap a Windows metafile holds; the others are left as they are.
enum class PictureFormat {
    jpeg,
    jpegCmyk, // a JPEG its container marks as CMYK: handled like a picture that is not a JPEG
    png,
    tiff, // the first page of a TIFF of one page
    bmp,  // a BMP file, its file header first
    dib,
    wmf,
    emf,
    pict,
    opaque, // data the container wants left as it is, whatever its encoding
};

// Where the optimiser reads one picture's encoded data from: a record of a shared stream, a part
// of a package, a file. The data is read as a stream, never held whole by the source.
class PictureSource {
public:
    virtual ~PictureSource() = default;

    virtual PictureFormat format() const = 0;
    // The size of the encoded data as the container stores it: new data replaces the picture only
    // when it is strictly smaller.
    virtual std::uint64_t storedSize() const = 0;
    // For a metafile, the length of the metafile the stream of read() gives (its uncompressed
    // size); the stored size otherwise.
    virtual std::uint64_t metafileSize() const { return storedSize(); }
    // Calls use with a stream from the first byte of the encoded data (a metafile's data
    // uncompressed) to its end, and returns when use returns. A source shared between threads
    // holds its lock for the call. Throws what reading throws, and what use throws.
    virtual void read(const std::function<void(InputStream&)>& use) = 0;
};

} // namespace trelvane
