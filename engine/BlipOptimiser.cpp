// The picture pass of a blip: decode, crop to what the shapes show, resample for the display,
// re-encode as JPEG or PNG, and keep the result only when it is strictly smaller.
#include "engine/Blip.h"

#include "engine/ShapePropertyTable.h"
#include "engine/api/JobSettings.h"
#include "pictures/Codecs.h"
#include "pictures/FastImage.h"
#include "pictures/Metafile.h"
#include "pictures/PixelOps.h"
#include "pictures/RasterImage.h"
#include "pictures/Similarity.h"
#include "streams/CopyStream.h"
#include "streams/Exception.h"
#include "streams/LimitedInputStream.h"
#include "streams/MD4Digest.h"
#include "streams/MD4OutputStream.h"
#include "streams/MemoryInputStream.h"
#include "streams/MemoryOutputStream.h"
#include "streams/TempFile.h"
#include "streams/TempFileInputStream.h"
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

// A JPEG decoded at a reduced scale looks like the full-size path's result when the scaled part
// still has at least this many pixels for each pixel of the target size, along both axes: the
// area-averaging reduction that follows then smooths what the scaled transform does differently.
// Measured against the full-size path on the photo decks (plasma photographs with grain, the
// hardest case): 1.46 pixels per target pixel gave a structural similarity of 0.989, 1.83 gave
// 0.990, 2 and more gave at least 0.995.
constexpr double reducedDecodeOversampling = 2.0;
constexpr int minimumReducedTarget = 192;

// The smallest scale, in eighths, at which the part of width x height pixels keeps that margin
// over the target; 8 when none below full size does. Only the scales libjpeg-turbo has fast
// transforms for are taken: at 3/8, 5/8, 6/8 or 7/8 its plain transforms made a 3000 x 2250
// photograph slower to decode than at full size.
int reducedJpegScale(int width, int height, int targetWidth, int targetHeight) {
    // A small target has few pixels, and every one of them weighs: a 554 x 706 cover page reduced
    // to 132 x 167 from a quarter-scale decode scored 0.977. Small targets are cheap at full size.
    if (targetWidth < minimumReducedTarget || targetHeight < minimumReducedTarget)
        return 8;
    for (int eighths : {1, 2, 4})
        if (width * static_cast<double>(eighths) / 8 >= reducedDecodeOversampling * targetWidth &&
            height * static_cast<double>(eighths) / 8 >= reducedDecodeOversampling * targetHeight)
            return eighths;
    return 8;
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

void Blip::optimise(FileBlipStoreEntry& entry, const PictureTarget& target) {
    if (optimised) {
        if (modified)
            describeReplacementIn(entry);
        return;
    }
    PreparedPicture prepared = prepare(target, nullptr);
    finish(prepared, entry);
}

PreparedPicture Blip::prepare(const PictureTarget& target, std::mutex* inputLock) {
    PreparedPicture prepared;
    if (optimised)
        return prepared;
    optimised = true;
    auto readingInput = [inputLock] {
        return inputLock ? std::unique_lock<std::mutex>(*inputLock) : std::unique_lock<std::mutex>();
    };
    try {
        switch (header.type) {
        case blipType::jpeg:
        case blipType::png:
        case blipType::tiff:
        case blipType::cmykJpeg: {
            FormatCode format = header.type == blipType::png    ? FormatCode::png
                                : header.type == blipType::tiff ? FormatCode::tiff
                                                                : FormatCode::jpeg;
            // The data is copied out of the shared stream first; decoding needs no lock.
            TempFile file("mwl");
            {
                auto lock = readingInput();
                input->seek(dataOffset, SeekOrigin::Begin);
                LimitedInputStream data(*input, dataSize);
                TempFileOutputStream copy(file);
                copyStream(data, copy);
                copy.flush();
            }
            std::unique_ptr<RasterImage> reduced;
            if (header.type == blipType::jpeg)
                reduced = decodeReducedJpeg(file, target, prepared);
            if (reduced) {
                reduced->setJpegQuality(target.settings.jpegQuality);
                encode(*reduced, true, target, prepared);
            } else {
                RasterImage source(file, format);
                encode(source, false, target, prepared);
            }
            break;
        }
        case blipType::wmf: {
            if (uncompressedSize == 0)
                return prepared;
            std::unique_ptr<RasterImage> bitmap;
            {
                // The metafile reads the shared stream as it goes.
                auto lock = readingInput();
                input->seek(dataOffset, SeekOrigin::Begin);
                if (compression != 0) {
                    Metafile metafile(*input, uncompressedSize);
                    bitmap = metafile.reader().extractBitmap();
                } else {
                    if (storedSize == 0)
                        return prepared;
                    LimitedInputStream stored(*input, storedSize);
                    ZlibInputStream inflated(stored);
                    Metafile metafile(inflated, uncompressedSize);
                    bitmap = metafile.reader().extractBitmap();
                }
            }
            if (bitmap)
                encode(*bitmap, false, target, prepared);
            break;
        }
        default:
            break;
        }
    } catch (const TemporaryFolderException&) {
        // Not this picture's fault: every picture would fail the same way, so the job does.
        prepared = PreparedPicture{};
        prepared.unexpected = std::current_exception();
    } catch (const Exception&) {
        prepared = PreparedPicture{};
    } catch (const PixelError&) {
        prepared = PreparedPicture{};
    } catch (const std::bad_alloc&) {
        prepared = PreparedPicture{};
    } catch (...) {
        prepared = PreparedPicture{};
        prepared.unexpected = std::current_exception();
    }
    return prepared;
}

void Blip::finish(PreparedPicture& prepared, FileBlipStoreEntry& entry) {
    if (prepared.unexpected)
        std::rethrow_exception(prepared.unexpected);
    if (!prepared.replace)
        return;
    try {
        commit(prepared, entry);
    } catch (const TemporaryFolderException&) {
        throw;
    } catch (const Exception&) {
    } catch (const PixelError&) {
    } catch (const std::bad_alloc&) {
    }
}

// The picture as it will be stored, decoded row by row (at a reduced scale when that keeps its
// look) and already cropped and resampled, or null when the whole-picture path must run: the JPEG
// is not reduced, it is CMYK, or libjpeg refuses the streamed decode. Only pictures that stay JPEG
// (so that the source itself is never encoded) take it; the crop list ends as the whole-picture
// path leaves it, and so do the pixels when the decode is at full size.
std::unique_ptr<RasterImage> Blip::decodeReducedJpeg(TempFile& file, const PictureTarget& target,
                                                     PreparedPicture& prepared) {
    const JobSettings& settings = target.settings;
    if (!settings.reducedJpegDecode || !settings.useJpeg || !settings.resizePictures ||
        header.type != blipType::jpeg || hasTransparentColourShape())
        return nullptr;
    JpegHeaderInfo info;
    {
        TempFileInputStream in(file);
        if (!readJpegHeader(in, info) || info.cmyk)
            return nullptr;
    }
    // The full-size decode refuses such a picture; so must this path.
    if (info.width < 1 || info.height < 1 ||
        static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height) > FastImage::maxPixels)
        return nullptr;
    const std::vector<CropData> cropsBefore = cropList;
    auto fullSizePath = [&] {
        cropList = cropsBefore;
        return std::unique_ptr<RasterImage>();
    };
    const CropPlan plan = planCropAndResample(info.width, info.height, target, false);
    // A crop the whole-picture path refuses is left to it, and so is a picture it does not reduce.
    if (!plan.resample || plan.width < 1 || plan.height < 1 || plan.left < 0 || plan.top < 0 ||
        static_cast<std::int64_t>(plan.left) + plan.width > info.width ||
        static_cast<std::int64_t>(plan.top) + plan.height > info.height || plan.newWidth > plan.width ||
        plan.newHeight > plan.height)
        return fullSizePath();
    const int scale = reducedJpegScale(plan.width, plan.height, plan.newWidth, plan.newHeight);
    JpegReduction reduction;
    reduction.scaleEighths = scale;
    reduction.left = plan.left;
    reduction.top = plan.top;
    reduction.width = plan.width;
    reduction.height = plan.height;
    reduction.targetWidth = plan.newWidth;
    reduction.targetHeight = plan.newHeight;
    FastImage reduced;
    {
        TempFileInputStream in(file);
        if (!decodeJpegReduced(in, reduction, reduced))
            return fullSizePath();
    }
    prepared.reducedDecode = scale < 8;
    prepared.shownWidth = plan.shownWidth;
    prepared.shownHeight = plan.shownHeight;
    return std::make_unique<RasterImage>(std::move(reduced));
}

void Blip::encode(const RasterImage& source, bool alreadyReduced, const PictureTarget& target,
                  PreparedPicture& prepared) {
    const JobSettings& settings = target.settings;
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
        if (!(settings.useJpeg && (isJpeg || isPng))) {
            writeWhole();
            base = whole->size();
        }
        if (source.rawSize() == 0)
            return; // an empty image: nothing to encode
        double ratio = static_cast<double>(base) / static_cast<double>(source.rawSize());

        TempFileOutputStream resultFileStream(*result);
        MD4OutputStream resultOut(resultFileStream, resultDigest);
        RasterImage working(source);
        if (!alreadyReduced) {
            const CropPlan plan = cropAndResample(working, target, transparentColour);
            prepared.shownWidth = plan.shownWidth;
            prepared.shownHeight = plan.shownHeight;
        }
        if (!settings.useJpeg)
            resultIsJpeg = false;
        else if (isJpeg)
            resultIsJpeg = true;
        else
            resultIsJpeg = !(transparentColour || working.hasTransparency() || settings.jpegThreshold > ratio);
        if (resultIsJpeg && settings.keepLook > 0) {
            if (!writeGuardedJpeg(working, settings, resultOut, prepared))
                return; // no quality both keeps the look and makes the picture smaller
        } else if (resultIsJpeg) {
            if (working.image().jpegQuality != settings.jpegQuality)
                working.setJpegQuality(settings.jpegQuality); // a change copies a shared image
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
    std::copy(std::begin(digest), std::end(digest), prepared.uid.begin());
    prepared.replace = true;
    prepared.resultIsJpeg = resultIsJpeg;
    prepared.useWhole = useWhole;
    prepared.size = size;
    prepared.whole = std::move(whole);
    prepared.result = std::move(result);
}

namespace {

// The qualities the look guard tries: the level's own, then two even steps up to 95. Each step
// costs an encode and a comparison; two keep the guard's cost near a fifth of a job's even when
// every picture needs a step (three cost half a job on grainy photographs).
std::vector<int> guardQualities(int levelQuality) {
    constexpr int highest = 95;
    constexpr int steps = 2;
    std::vector<int> qualities{levelQuality};
    for (int step = 1; step <= steps; ++step) {
        const int quality = levelQuality + (highest - levelQuality) * step / steps;
        if (quality > qualities.back())
            qualities.push_back(quality);
    }
    return qualities;
}

} // namespace

// Encodes the working picture as JPEG at the first quality that keeps its look: the candidate is
// decoded and compared with the working picture (the original, cropped and resampled as it will be
// stored) at the size the largest shape shows it, or at its own size when no shape says. Every
// candidate must also be strictly smaller than the stored data; higher qualities only grow, so the
// first one that is not ends the search. False, with nothing written, when the original is kept.
bool Blip::writeGuardedJpeg(const RasterImage& working, const JobSettings& settings, OutputStream& out,
                            PreparedPicture& prepared) const {
    const FastImage& image = working.image();
    const int width = prepared.shownWidth > 0 ? prepared.shownWidth : image.width;
    const int height = prepared.shownHeight > 0 ? prepared.shownHeight : image.height;
    const std::vector<std::uint8_t> reference = shownLuma(image, width, height);
    LookCheck& look = prepared.look;
    look.judged = true;
    look.outcome = LookCheck::Outcome::kept;
    const std::vector<int> qualities = guardQualities(settings.jpegQuality);
    std::vector<std::uint8_t> decoded; // a candidate's luma, and brought to the size shown
    std::vector<std::uint8_t> shown;
    for (int quality : qualities) {
        // Encoded straight from the working pixels: setting the image's quality would copy them.
        MemoryOutputStream candidate;
        candidate.reserve(std::min<std::size_t>(dataSize, std::size_t{8} << 20));
        encodeJpeg(image, candidate, quality);
        if (candidate.data().size() >= dataSize)
            break;
        // The candidate's luma is its Y plane: the colour planes need not be decoded. It has the
        // working picture's size, which is the size shown unless the picture is shown magnified.
        MemoryInputStream encoded(candidate.data().data(), candidate.data().size());
        int decodedWidth = 0;
        int decodedHeight = 0;
        if (!decodeJpegLuma(encoded, decoded, decodedWidth, decodedHeight))
            break;
        const std::vector<std::uint8_t>* luma = &decoded;
        if (decodedWidth != width || decodedHeight != height) {
            shown.resize(reference.size());
            pixelops::resizeArea({decoded.data(), static_cast<std::size_t>(decodedWidth)}, decodedWidth, decodedHeight,
                                 {shown.data(), static_cast<std::size_t>(width)}, width, height, 1);
            luma = &shown;
        }
        look.quality = quality;
        look.similarity = structuralSimilarity(reference, *luma, width, height);
        if (look.similarity >= settings.keepLook) {
            look.outcome = quality == qualities.front() ? LookCheck::Outcome::accepted : LookCheck::Outcome::raised;
            out.write(candidate.data().data(), candidate.data().size());
            return true;
        }
    }
    return false;
}

void Blip::commit(PreparedPicture& prepared, FileBlipStoreEntry& entry) {
    std::copy(prepared.uid.begin(), prepared.uid.end(), uid1.begin());
    if (!prepared.useWhole)
        for (const CropData& crop : cropList)
            crop.applyToShape();
    header.type = prepared.resultIsJpeg ? blipType::jpeg : blipType::png;
    header.setInstance(prepared.resultIsJpeg ? jpegInstance : pngInstance);
    headerSize = replacedHeaderSize;
    dataSize = static_cast<std::uint32_t>(prepared.size);
    header.length = dataSize + replacedHeaderSize - 8;
    useWholePicture = prepared.useWhole;
    wholePictureFile = std::move(prepared.whole);
    resultFile = std::move(prepared.result);
    modified = true;
    describeReplacementIn(entry);
}

CropPlan Blip::planCropAndResample(int imageWidth, int imageHeight, const PictureTarget& target,
                                   bool transparentColour) {
    const JobSettings& settings = target.settings;
    CropPlan plan;
    plan.width = imageWidth;
    plan.height = imageHeight;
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

    if (settings.cropPictures) {
        const double width = imageWidth;
        const double height = imageHeight;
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
            return plan;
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
            plan.crop = true;
            plan.left = toPixels(area.x1);
            plan.top = toPixels(area.y1);
            plan.width = toPixels(area.x2) - plan.left;
            plan.height = toPixels(area.y2) - plan.top;
            // The crop itself refuses an empty or outside rectangle; nothing further is planned.
            if (plan.width < 1 || plan.height < 1 || plan.left < 0 || plan.top < 0 ||
                static_cast<std::int64_t>(plan.left) + plan.width > imageWidth ||
                static_cast<std::int64_t>(plan.top) + plan.height > imageHeight)
                return plan;
            const double newWidth = plan.width;
            const double newHeight = plan.height;
            for (std::size_t j = 0; j < cropList.size(); ++j) {
                cropList[j].setLeft((visible[j].x1 - area.x1) / newWidth);
                cropList[j].setTop((visible[j].y1 - area.y1) / newHeight);
                cropList[j].setRight(1 - (visible[j].x2 - area.x1) / newWidth);
                cropList[j].setBottom(1 - (visible[j].y2 - area.y1) / newHeight);
            }
        }
    }

    double maxWidth = 0;
    double maxHeight = 0;
    bool any = false;
    for (std::size_t j = 0; j < anchors.size(); ++j) {
        const CropData& crop = cropList[first + j];
        if (!crop.isValid())
            continue;
        double shownWidth = (anchors[j].x2 - anchors[j].x1) / target.slideWidth * target.fittedWidth;
        double shownHeight = (anchors[j].y2 - anchors[j].y1) / target.slideHeight * target.fittedHeight;
        double neededWidth = shownWidth / ((1 - crop.right()) - crop.left());
        double neededHeight = shownHeight / ((1 - crop.bottom()) - crop.top());
        if (neededWidth > maxWidth)
            maxWidth = neededWidth;
        if (neededHeight > maxHeight)
            maxHeight = neededHeight;
        any = true;
    }
    if (!any)
        return plan;
    plan.shownWidth = toTargetSize(maxWidth); // as the resampled size: a reduced picture is shown at it
    plan.shownHeight = toTargetSize(maxHeight);
    if (transparentColour || !settings.resizePictures)
        return plan;
    const double width = plan.width;
    const double height = plan.height;
    plan.resample = true;
    plan.newWidth = toTargetSize(width > maxWidth ? maxWidth : width);
    plan.newHeight = toTargetSize(height > maxHeight ? maxHeight : height);
    return plan;
}

CropPlan Blip::cropAndResample(RasterImage& image, const PictureTarget& target, bool transparentColour) {
    const CropPlan plan = planCropAndResample(image.width(), image.height(), target, transparentColour);
    if (plan.crop)
        image.crop(plan.left, plan.top, plan.width, plan.height);
    if (plan.resample)
        image.resample(plan.newWidth, plan.newHeight);
    return plan;
}

} // namespace trelvane
