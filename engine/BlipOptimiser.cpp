// The picture pass of a blip: decode, crop to what the shapes show, resample for the display,
// re-encode as JPEG or PNG, and keep the result only when it is strictly smaller.
#include "engine/Blip.h"

#include "engine/PPSettings.h"
#include "engine/ShapePropertyTable.h"
#include "pictures/Metafile.h"
#include "pictures/RasterImage.h"
#include "streams/Exception.h"
#include "streams/LimitedInputStream.h"
#include "streams/MD4Digest.h"
#include "streams/MD4OutputStream.h"
#include "streams/TempFileOutputStream.h"
#include "streams/ZlibInputStream.h"

#include <algorithm>
#include <limits>
#include <new>

namespace trelvane {

namespace {

constexpr std::uint16_t jpegInstance = 0x46A;
constexpr std::uint16_t pngInstance = 0x6E0;
constexpr std::uint8_t jpegBlipType = 5;
constexpr std::uint8_t pngBlipType = 6;
constexpr std::uint32_t replacedHeaderSize = 25; // record header, one UID, the tag byte

struct Rectangle {
    double x1, y1, x2, y2;
};

Rectangle visibleArea(const CropData& crop, double width, double height) {
    return {crop.left() * width, crop.top() * height, (1 - crop.right()) * width, (1 - crop.bottom()) * height};
}

int toPixels(double value) {
    double rounded = roundHalfAwayFromZero(value);
    constexpr double limit = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(rounded, -limit, limit));
}

int toTargetSize(double value) {
    if (!(value >= 1)) // below 1, and NaN
        return 1;
    return static_cast<int>(std::min(value, static_cast<double>(std::numeric_limits<int>::max())));
}

} // namespace

bool Blip::hasTransparentColourShape() const {
    return std::any_of(referencingShapes.begin(), referencingShapes.end(), [](const ShapePropertyTable* shape) {
        return shape->hasProperty(shapeProperty::pictureTransparent);
    });
}

void Blip::describeReplacementIn(FileBlipStoreEntry& entry) const {
    entry.setBlipType(header.type == blipType::jpeg ? jpegBlipType : pngBlipType);
    entry.setSize(header.length + 8);
    entry.setUid(uid1);
}

void Blip::optimise(FileBlipStoreEntry& entry, double fittedWidth, double fittedHeight, std::int32_t slideWidth,
                    std::int32_t slideHeight, const PPSettings& settings) {
    if (optimised) {
        if (modified)
            describeReplacementIn(entry);
        return;
    }
    optimised = true;
    try {
        switch (header.type) {
        case blipType::jpeg:
        case blipType::png:
        case blipType::tiff:
        case blipType::cmykJpeg: {
            FormatCode format = header.type == blipType::png    ? FormatCode::png
                                : header.type == blipType::tiff ? FormatCode::tiff
                                                                : FormatCode::jpeg;
            input->seek(dataOffset, SeekOrigin::Begin);
            RasterImage source(*input, dataSize, format);
            recompress(source, entry, fittedWidth, fittedHeight, slideWidth, slideHeight, settings);
            break;
        }
        case blipType::wmf: {
            if (uncompressedSize == 0)
                return;
            input->seek(dataOffset, SeekOrigin::Begin);
            std::unique_ptr<RasterImage> bitmap;
            if (compression != 0) {
                Metafile metafile(*input, uncompressedSize);
                bitmap = metafile.reader().extractBitmap();
            } else {
                if (storedSize == 0)
                    return;
                LimitedInputStream stored(*input, storedSize);
                ZlibInputStream inflated(stored);
                Metafile metafile(inflated, uncompressedSize);
                bitmap = metafile.reader().extractBitmap();
            }
            if (bitmap)
                recompress(*bitmap, entry, fittedWidth, fittedHeight, slideWidth, slideHeight, settings);
            break;
        }
        default:
            break;
        }
    } catch (const Exception&) {
    } catch (const PixelError&) {
    } catch (const std::bad_alloc&) {
    }
}

void Blip::recompress(const RasterImage& source, FileBlipStoreEntry& entry, double fittedWidth, double fittedHeight,
                      std::int32_t slideWidth, std::int32_t slideHeight, const PPSettings& settings) {
    if (source.hasMsOGChunk())
        return;
    const bool transparentColour = hasTransparentColourShape();
    const bool isJpeg = header.type == blipType::jpeg;
    const bool isPng = header.type == blipType::png;
    std::uint64_t base = dataSize;
    auto whole = std::make_unique<TempFile>();
    auto result = std::make_unique<TempFile>();
    MD4Digest wholeDigest;
    MD4Digest resultDigest;
    bool wholeWritten = false;
    bool resultIsJpeg = false;
    bool useWhole = false;
    std::uint64_t size = 0;
    {
        TempFileOutputStream wholeFileStream(*whole);
        MD4OutputStream wholeOut(wholeFileStream, wholeDigest);
        auto writeWhole = [&] {
            source.write(wholeOut, FormatCode::png);
            wholeOut.flush();
            wholeWritten = true;
        };
        if (!(settings.useJpeg() && (isJpeg || isPng))) {
            writeWhole();
            base = whole->size();
        }
        if (source.rawSize() == 0)
            return; // an empty image: nothing to encode
        double ratio = static_cast<double>(base) / static_cast<double>(source.rawSize());

        TempFileOutputStream resultFileStream(*result);
        MD4OutputStream resultOut(resultFileStream, resultDigest);
        RasterImage working(source);
        cropAndResample(working, fittedWidth, fittedHeight, slideWidth, slideHeight, settings, transparentColour);
        if (!settings.useJpeg())
            resultIsJpeg = false;
        else if (isJpeg)
            resultIsJpeg = true;
        else
            resultIsJpeg = !(transparentColour || working.hasTransparency() || settings.jpegThreshold() > ratio);
        if (resultIsJpeg) {
            working.setJpegQuality(settings.jpegQuality());
            working.write(resultOut, FormatCode::jpeg);
        } else {
            working.write(resultOut, FormatCode::png);
        }
        resultOut.flush();
        size = result->size();
        // A re-encoding that came out larger than the whole picture as PNG loses to it.
        if (!isJpeg && base < size) {
            if (!wholeWritten)
                writeWhole();
            size = whole->size();
            resultIsJpeg = false;
            useWhole = true;
        }
    }
    if (size >= dataSize)
        return; // only strictly smaller data replaces the picture

    std::uint8_t digest[16];
    (useWhole ? wholeDigest : resultDigest).final(digest);
    std::copy(std::begin(digest), std::end(digest), uid1.begin());
    if (!useWhole)
        for (const CropData& crop : cropList)
            crop.applyToShape();
    header.type = resultIsJpeg ? blipType::jpeg : blipType::png;
    header.setInstance(resultIsJpeg ? jpegInstance : pngInstance);
    headerSize = replacedHeaderSize;
    dataSize = static_cast<std::uint32_t>(size);
    header.length = dataSize + replacedHeaderSize - 8;
    useWholePicture = useWhole;
    wholePictureFile = std::move(whole);
    resultFile = std::move(result);
    modified = true;
    describeReplacementIn(entry);
}

void Blip::cropAndResample(RasterImage& image, double fittedWidth, double fittedHeight, std::int32_t slideWidth,
                           std::int32_t slideHeight, const PPSettings& settings, bool transparentColour) {
    std::vector<Rectangle> anchors;
    for (ShapePropertyTable* shape : referencingShapes) {
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
        if (shape->cropValues(left, top, right, bottom))
            cropList.emplace_back(left / 65536.0, top / 65536.0, right / 65536.0, bottom / 65536.0, shape);
        else
            cropList.emplace_back(0, 0, 0, 0, nullptr);
        const auto& a = shape->anchor();
        anchors.push_back({static_cast<double>(a.left), static_cast<double>(a.top), static_cast<double>(a.right),
                           static_cast<double>(a.bottom)});
    }
    const std::size_t first = cropList.size() - anchors.size(); // this run's entries

    if (settings.cropPictures()) {
        const double width = image.width();
        const double height = image.height();
        bool any = false;
        Rectangle area{};
        for (const CropData& crop : cropList) {
            if (!crop.isValid())
                continue;
            Rectangle visible = visibleArea(crop, width, height);
            if (!any)
                area = visible;
            area = {std::min(area.x1, visible.x1), std::min(area.y1, visible.y1), std::max(area.x2, visible.x2),
                    std::max(area.y2, visible.y2)};
            any = true;
        }
        if (!any)
            return;
        if (!(area.x1 > 0))
            area.x1 = 0;
        if (!(area.y1 > 0))
            area.y1 = 0;
        if (!(width > area.x2))
            area.x2 = width;
        if (!(height > area.y2))
            area.y2 = height;
        if (!(width == area.x2 - area.x1 && height == area.y2 - area.y1)) {
            std::vector<Rectangle> visible;
            for (const CropData& crop : cropList)
                visible.push_back(visibleArea(crop, width, height));
            // The edges are rounded and the size taken between them: rounding the size on its own
            // can put the right or bottom edge one pixel outside the picture.
            const int left = toPixels(area.x1);
            const int top = toPixels(area.y1);
            image.crop(left, top, toPixels(area.x2) - left, toPixels(area.y2) - top);
            const double newWidth = image.width();
            const double newHeight = image.height();
            for (std::size_t j = 0; j < cropList.size(); ++j) {
                cropList[j].setLeft((visible[j].x1 - area.x1) / newWidth);
                cropList[j].setTop((visible[j].y1 - area.y1) / newHeight);
                cropList[j].setRight(1 - (visible[j].x2 - area.x1) / newWidth);
                cropList[j].setBottom(1 - (visible[j].y2 - area.y1) / newHeight);
            }
        }
    }

    if (transparentColour || !settings.resizePictures())
        return;
    double maxWidth = 0;
    double maxHeight = 0;
    bool any = false;
    for (std::size_t j = 0; j < anchors.size(); ++j) {
        const CropData& crop = cropList[first + j];
        if (!crop.isValid())
            continue;
        double shownWidth = (anchors[j].x2 - anchors[j].x1) / slideWidth * fittedWidth;
        double shownHeight = (anchors[j].y2 - anchors[j].y1) / slideHeight * fittedHeight;
        double neededWidth = shownWidth / ((1 - crop.right()) - crop.left());
        double neededHeight = shownHeight / ((1 - crop.bottom()) - crop.top());
        if (neededWidth > maxWidth)
            maxWidth = neededWidth;
        if (neededHeight > maxHeight)
            maxHeight = neededHeight;
        any = true;
    }
    if (!any)
        return;
    const double width = image.width();
    const double height = image.height();
    image.resample(toTargetSize(width > maxWidth ? maxWidth : width), toTargetSize(height > maxHeight ? maxHeight : height));
}

} // namespace trelvane
