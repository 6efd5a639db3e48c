#include "pictures/RasterImage.h"

#include "streams/CopyStream.h"
#include "streams/Exception.h"
#include "streams/LimitedInputStream.h"
#include "streams/NoEOFInputStream.h"
#include "streams/TempFile.h"
#include "streams/TempFileInputStream.h"
#include "streams/TempFileOutputStream.h"

#include <array>
#include <cstring>
#include <new>

namespace trelvane {

namespace {

// Runs `work`, turning a text of the pixel layer or a codec into RasterImageException with that
// text as detail. Everything else (stream errors, CMYKJpegNotSupportedException) passes unchanged.
template <typename Work> auto translatingPixelErrors(Work&& work) {
    try {
        return work();
    } catch (const PixelError& error) {
        throw RasterImageException(textDetail(error.what()));
    } catch (const std::bad_alloc&) {
        throw RasterImageException(textDetail("Out of memory"));
    }
}

[[noreturn]] void refuse(const char* text) {
    throw RasterImageException(textDetail(text));
}

// Walks the chunks of a PNG file up to "IEND", looking for one of type "msOG". False when the file
// does not start with the PNG signature. A file that ends before "IEND" throws
// UnexpectedEOFException.
bool containsMsOGChunk(TempFile& file) {
    static constexpr std::array<std::uint8_t, 8> signature{137, 80, 78, 71, 13, 10, 26, 10};
    TempFileInputStream raw(file);
    NoEOFInputStream in(raw);
    std::array<std::uint8_t, 8> start{};
    in.read(start.data(), start.size());
    if (start != signature)
        return false;
    for (;;) {
        std::array<std::uint8_t, 8> head{}; // length (big-endian) and type
        in.read(head.data(), head.size());
        if (std::memcmp(&head[4], "msOG", 4) == 0)
            return true;
        if (std::memcmp(&head[4], "IEND", 4) == 0)
            return false;
        std::uint64_t length = std::uint64_t{head[0]} << 24 | std::uint64_t{head[1]} << 16 |
                               std::uint64_t{head[2]} << 8 | std::uint64_t{head[3]};
        in.skip(length + 4); // data and CRC
    }
}

} // namespace

RasterImage::RasterImage(InputStream& in, std::uint64_t length, FormatCode format) : body_(nullptr) {
    LimitedInputStream limited(in, length);
    decode(limited, format);
}

RasterImage::RasterImage(InputStream& in, FormatCode format) : body_(nullptr) {
    decode(in, format);
}

RasterImage::RasterImage(TempFile& file, FormatCode format) : body_(nullptr) {
    decodeFile(file, format);
}

RasterImage::RasterImage(FastImage&& image)
    : body_(translatingPixelErrors([&] { return new InternalImage(std::move(image)); })) {
    body_->addReference();
}

RasterImage::RasterImage(const FastImage& image)
    : body_(translatingPixelErrors([&] { return new InternalImage(image); })) {
    body_->addReference();
}

RasterImage::RasterImage(const RasterImage& other) : body_(other.body_) {
    if (!body_->isShareable())
        body_ = translatingPixelErrors([&] { return new InternalImage(*other.body_); });
    body_->addReference();
}

RasterImage& RasterImage::operator=(const RasterImage& other) {
    if (this != &other && body_ != other.body_) {
        InternalImage* next = other.body_;
        if (!next->isShareable())
            next = translatingPixelErrors([&] { return new InternalImage(*other.body_); });
        next->addReference();
        body_->removeReference();
        body_ = next;
    }
    return *this;
}

RasterImage::~RasterImage() {
    body_->removeReference();
}

void RasterImage::decode(InputStream& in, FormatCode format) {
    // The picture is first copied whole to a temporary file, removed when this function ends.
    TempFile file("mwl");
    {
        TempFileOutputStream copy(file);
        copyStream(in, copy);
        copy.flush();
    }
    decodeFile(file, format);
}

bool RasterImage::pngHasMsOGChunk(TempFile& file) {
    return containsMsOGChunk(file);
}

void RasterImage::decodeFile(TempFile& file, FormatCode format) {
    const bool msOG = format == FormatCode::png && containsMsOGChunk(file);
    TempFileInputStream source(file);
    body_ = translatingPixelErrors([&] { return new InternalImage(source, format); });
    body_->hasMsOGChunk = msOG;
    body_->addReference();
}

void RasterImage::makeUnique() {
    if (body_->isShared()) {
        InternalImage* copy = translatingPixelErrors([&] { return new InternalImage(*body_); });
        copy->addReference();
        body_->removeReference();
        body_ = copy;
    }
}

void RasterImage::setJpegQuality(int quality) {
    makeUnique();
    body_->image.jpegQuality = quality;
}

void RasterImage::crop(int x, int y, int w, int h) {
    if (w < 1 || h < 1)
        refuse("Crop attempted with width or height <= 0");
    if (static_cast<std::int64_t>(x) + w > width() || static_cast<std::int64_t>(y) + h > height() || x < 0 ||
        y < 0)
        refuse("Out-of-bounds crop attempted");
    if (body_->isShared()) {
        // The part is copied from the shared pixels directly: no whole copy first.
        InternalImage* next = translatingPixelErrors(
            [&] { return new InternalImage(FastImage::croppedCopy(body_->image, x, y, w, h)); });
        next->addReference();
        body_->removeReference();
        body_ = next;
        return;
    }
    translatingPixelErrors([&] { body_->image.crop(x, y, w, h); });
}

void RasterImage::resample(int w, int h) {
    if (w < 1 || h < 1)
        refuse("Resample attempted with width or height <= 0");
    if (body_->isShared() && FastImage::canResizeCopy(body_->image)) {
        // The reduced copy is made from the shared pixels directly: no whole copy first.
        InternalImage* next = translatingPixelErrors(
            [&] { return new InternalImage(FastImage::resizedCopy(body_->image, w, h)); });
        next->addReference();
        body_->removeReference();
        body_ = next;
        return;
    }
    makeUnique();
    translatingPixelErrors([&] { body_->image.resize(w, h); });
}

void RasterImage::write(OutputStream& out, FormatCode format) const {
    translatingPixelErrors([&] { body_->image.write(out, format); });
}

} // namespace trelvane
