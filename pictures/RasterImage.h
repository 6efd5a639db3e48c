#pragma once

#include "pictures/FastImage.h"
#include "streams/InputStream.h"
#include "streams/OutputStream.h"

#include <cstdint>

namespace trelvane {

class TempFile;

// Base of reference-counted bodies. Single-threaded: a picture's images live on one thread.
class RCObject {
public:
    virtual ~RCObject() = default;
    void addReference() { ++references_; }
    void removeReference() {
        if (--references_ == 0)
            delete this;
    }
    bool isShared() const { return references_ > 1; }
    bool isShareable() const { return shareable_; }

protected:
    RCObject() = default;
    RCObject(const RCObject&) : references_(0), shareable_(true) {}

private:
    int references_ = 0;
    bool shareable_ = true;
};

// A decoded picture: a handle on a shared body, copied cheaply and separated on the first change
// (copy-on-write). Failures of the pixel layer and codecs come out as RasterImageException whose
// detail is the layer's text; stream errors pass unchanged.
class RasterImage {
public:
    class InternalImage : public RCObject {
    public:
        InternalImage() = default;
        InternalImage(const InternalImage& other) : RCObject(other), image(other.image) {}
        InternalImage(InputStream& in, FormatCode format) : image(in, format) {} // decodes
        explicit InternalImage(const FastImage& source) : image(source) {}       // a deep copy
        explicit InternalImage(FastImage&& source) : image(std::move(source)) {}
        FastImage image;
        bool hasMsOGChunk = false; // cleared in copies
    };

    // Copies length bytes of the stream (or all of it) to a temporary file, scans a PNG for an
    // "msOG" chunk, and decodes.
    RasterImage(InputStream& in, std::uint64_t length, FormatCode format);
    RasterImage(InputStream& in, FormatCode format);
    // Decodes a picture already copied whole into a file (a PNG is scanned for "msOG" too).
    RasterImage(TempFile& file, FormatCode format);
    // Takes over an image made by other code (for example a bitmap taken out of a metafile).
    explicit RasterImage(const FastImage& image);
    // Takes over an image made by other code without copying its pixels.
    explicit RasterImage(FastImage&& image);
    RasterImage(const RasterImage& other);
    // The PNG file holds an "msOG" chunk (such a picture is never re-encoded). False for a file
    // that is not a PNG; throws UnexpectedEOFException for one that ends before "IEND".
    static bool pngHasMsOGChunk(TempFile& file);
    RasterImage& operator=(const RasterImage& other);
    virtual ~RasterImage();

    int width() const { return body_->image.width; }
    int height() const { return body_->image.height; }
    bool hasMsOGChunk() const { return body_->hasMsOGChunk; }
    bool hasTransparency() const { return body_->image.hasTransparency(); }
    std::uint64_t rawSize() const { return body_->image.rawSize(); }
    const FastImage& image() const { return body_->image; }

    void setJpegQuality(int quality);
    // Throws RasterImageException "Crop attempted with width or height <= 0" or
    // "Out-of-bounds crop attempted".
    void crop(int x, int y, int w, int h);
    // Throws RasterImageException "Resample attempted with width or height <= 0".
    void resample(int w, int h);
    void write(OutputStream& out, FormatCode format) const;

private:
    void decode(InputStream& in, FormatCode format);
    void decodeFile(TempFile& file, FormatCode format);
    void makeUnique();

    InternalImage* body_;
};

} // namespace trelvane
