// The picture pass of one picture: decode, crop to what the uses show, resample for the display,
// re-encode as JPEG or PNG, and keep the result only when it is strictly smaller.
#include "pictures/PictureOptimiser.h"

#include "engine/api/JobSettings.h"
#include "pictures/Codecs.h"
#include "pictures/FastImage.h"
#include "pictures/MemoryGate.h"
#include "pictures/Metafile.h"
#include "pictures/PicturePlan.h"
#include "pictures/PixelOps.h"
#include "pictures/RasterImage.h"
#include "pictures/Similarity.h"
#include "streams/CopyStream.h"
#include "streams/Exception.h"
#include "streams/MD4Digest.h"
#include "streams/MD4OutputStream.h"
#include "streams/TempFileInputStream.h"
#include "streams/TempFileOutputStream.h"

#include <algorithm>
#include <new>
#include <optional>

namespace trelvane {

namespace {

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

std::vector<PictureCrop> cropsOf(const std::vector<PictureUse>& uses) {
    std::vector<PictureCrop> crops;
    crops.reserve(uses.size());
    for (const PictureUse& use : uses)
        crops.push_back(use.crop);
    return crops;
}

// What a reducing decode makes of the plan: its part at the planned size.
PartReduction reductionOf(const PicturePlan& plan) {
    PartReduction reduction;
    reduction.left = plan.left;
    reduction.top = plan.top;
    reduction.width = plan.width;
    reduction.height = plan.height;
    reduction.targetWidth = plan.resample ? plan.newWidth : plan.width;
    reduction.targetHeight = plan.resample ? plan.newHeight : plan.height;
    reduction.resample = plan.resample;
    return reduction;
}

std::uint64_t rasterBytes(int width, int height, int bytesPerPixel) {
    return static_cast<std::uint64_t>(std::max(width, 0)) * static_cast<std::uint64_t>(std::max(height, 0)) *
           static_cast<std::uint64_t>(bytesPerPixel);
}

// The shown luma of a JPEG's part, made from the rows transcodeJpegPart hands over.
class PartLuma final : public JpegPartRows {
public:
    PartLuma(int partWidth, int partHeight, int width, int height)
        : partWidth_(partWidth), partHeight_(partHeight), width_(width), height_(height) {}
    void begin(int components) override {
        rows_ = std::make_unique<ShownLumaRows>(partWidth_, partHeight_, components, width_, height_);
    }
    void row(std::size_t y, const std::uint8_t* samples) noexcept override { rows_->addRow(y, samples); }
    // The plane; throws when the decode did not give every row it needs.
    std::vector<std::uint8_t> take() {
        if (!rows_)
            throw PixelError("Similarity of an empty picture");
        return rows_->take();
    }

private:
    int partWidth_, partHeight_, width_, height_;
    std::unique_ptr<ShownLumaRows> rows_;
};

// One run of the optimiser over one picture; fills the result as it goes.
class PictureRun {
public:
    PictureRun(PictureSource& source, const std::vector<PictureUse>& uses, const PictureDisplay& display,
               const JobSettings& settings, MemoryGate* gate, OptimisedPicture& result)
        : source_(source), uses_(uses), display_(display), settings_(settings), gate_(gate), result_(result),
          storedSize_(source.storedSize()),
          transparentColour_(std::any_of(uses.begin(), uses.end(),
                                         [](const PictureUse& use) { return use.transparentColour; })) {}

    void run();

private:
    bool transcodeJpeg(TempFile& file);
    std::unique_ptr<RasterImage> decodeReducedJpeg(TempFile& file);
    std::unique_ptr<RasterImage> decodeReducedPng(TempFile& file, std::uint64_t& wholeRawSize);
    bool reducible(int width, int height, PicturePlan& plan) const;
    // Encodes the picture (already cropped and resampled when `reduced`; sourceRawSize is the
    // decoded whole picture's raw size either way). False, with nothing decided, when a reduced
    // picture would have to give way to the whole picture as PNG, which only the caller can make.
    bool encode(const RasterImage& source, std::uint64_t sourceRawSize, bool reduced);
    bool writeGuardedJpeg(const RasterImage& working, OutputStream& out);

    // Waits for the gate to admit what the run is about to hold, giving up what it held before.
    void hold(std::uint64_t bytes);
    std::uint64_t wholePictureBytes(TempFile& file) const;

    PictureSource& source_;
    const std::vector<PictureUse>& uses_;
    const PictureDisplay& display_;
    const JobSettings& settings_;
    MemoryGate* gate_;
    MemoryGate::Pass pass_;
    OptimisedPicture& result_;
    const std::uint64_t storedSize_;
    const bool transparentColour_;
};

void PictureRun::run() {
    switch (source_.format()) {
    case PictureFormat::jpeg:
    case PictureFormat::jpegCmyk:
    case PictureFormat::png:
    case PictureFormat::tiff:
    case PictureFormat::bmp: {
        const FormatCode format = source_.format() == PictureFormat::png    ? FormatCode::png
                                  : source_.format() == PictureFormat::tiff ? FormatCode::tiff
                                  : source_.format() == PictureFormat::bmp  ? FormatCode::bmp
                                                                            : FormatCode::jpeg;
        // The data is copied out of the source first; decoding needs no lock.
        TempFile file("mwl");
        source_.read([&file](InputStream& data) {
            TempFileOutputStream copy(file);
            copyStream(data, copy);
            copy.flush();
        });
        std::unique_ptr<RasterImage> reduced;
        std::uint64_t wholeRawSize = 0;
        if (source_.format() == PictureFormat::jpeg && transcodeJpeg(file))
            break;
        if (source_.format() == PictureFormat::jpeg)
            reduced = decodeReducedJpeg(file);
        else if (source_.format() == PictureFormat::png)
            reduced = decodeReducedPng(file, wholeRawSize);
        if (reduced) {
            reduced->setJpegQuality(settings_.jpegQuality);
            if (encode(*reduced, wholeRawSize > 0 ? wholeRawSize : reduced->rawSize(), true))
                break;
            // The reduced PNG lost to the whole picture re-encoded: that one needs the whole
            // picture after all, and so does the rest of the run.
            result_ = OptimisedPicture{};
            result_.crops = cropsOf(uses_);
        }
        hold(wholePictureBytes(file));
        RasterImage image(file, format);
        encode(image, image.rawSize(), false);
        break;
    }
    case PictureFormat::wmf: {
        std::unique_ptr<RasterImage> bitmap;
        // The metafile reads the source as it goes.
        source_.read([this, &bitmap](InputStream& data) {
            Metafile metafile(data, source_.metafileSize());
            bitmap = metafile.reader().extractBitmap();
        });
        if (bitmap)
            encode(*bitmap, bitmap->rawSize(), false);
        break;
    }
    case PictureFormat::dib:
    case PictureFormat::emf:
    case PictureFormat::pict:
    case PictureFormat::opaque:
        break;
    }
}

// The picture as it will be stored, decoded row by row (at a reduced scale when that keeps its
// look and JobSettings::reducedJpegDecode allows it) and already cropped and resampled, or null
// when the whole-picture path must run: the JPEG is not reduced, it is CMYK, or libjpeg refuses
// the streamed decode. Only pictures that stay JPEG
// (so that the source itself is never encoded) take it; the crops end as the whole-picture path
// leaves them, and so do the pixels when the decode is at full size.
std::unique_ptr<RasterImage> PictureRun::decodeReducedJpeg(TempFile& file) {
    if (!settings_.useJpeg || source_.format() != PictureFormat::jpeg || transparentColour_)
        return nullptr;
    JpegHeaderInfo info;
    {
        TempFileInputStream in(file);
        if (!readJpegHeader(in, info) || info.cmyk)
            return nullptr;
    }
    // The full-size decode refuses such a picture; so must this path.
    if (info.width < 1 || info.height < 1 ||
        static_cast<std::uint64_t>(info.width) * static_cast<std::uint64_t>(info.height) >
            FastImage::maxPixels)
        return nullptr;
    PicturePlan plan;
    if (!reducible(info.width, info.height, plan))
        return nullptr;
    const PartReduction part = reductionOf(plan);
    // Unless the reduced decode is allowed, at full size and as the whole-picture decode does it:
    // the whole-picture path's pixels and colour profile without its whole raster.
    const int scale = settings_.reducedJpegDecode
                          ? reducedJpegScale(part.width, part.height, part.targetWidth, part.targetHeight)
                          : 8;
    JpegReduction reduction;
    static_cast<PartReduction&>(reduction) = part;
    reduction.scaleEighths = scale;
    reduction.asWholeDecode = !settings_.reducedJpegDecode;
    hold(info.coefficientBytes + rasterBytes(part.targetWidth, part.targetHeight, 3));
    FastImage reduced;
    {
        TempFileInputStream in(file);
        if (!decodeJpegReduced(in, reduction, reduced))
            return nullptr;
    }
    result_.reducedDecode = scale < 8;
    result_.shownWidth = plan.shownWidth;
    result_.shownHeight = plan.shownHeight;
    result_.crops = std::move(plan.crops);
    return std::make_unique<RasterImage>(std::move(reduced));
}

// A JPEG kept at its size, cropped or not, that stays JPEG: its rows go from the decoder straight
// to the encoder (transcodeJpegPart), so that no raster of it is held. Under the look guard each
// candidate quality is made so, and the first candidate's decode also gives the part's luma that
// the candidates are compared with (a progressive photograph's coefficients and two luma planes at
// the size shown are then the most it holds). The bytes, figures and look findings are the
// whole-picture path's (encode, writeGuardedJpeg). False, with nothing decided, when that path
// must run (a CMYK picture, a plan that resamples or whose part does not fit, a refusal).
bool PictureRun::transcodeJpeg(TempFile& file) {
    if (!settings_.useJpeg || transparentColour_)
        return false;
    JpegHeaderInfo info;
    {
        TempFileInputStream in(file);
        if (!readJpegHeader(in, info) || info.cmyk)
            return false;
    }
    PicturePlan plan = PicturePlan::make(info.width, info.height, uses_, display_, settings_);
    if (plan.resample || !plan.partFits(info.width, info.height))
        return false;
    const bool guarded = settings_.keepLook > 0;
    const PartReduction part = reductionOf(plan);
    const int width = plan.shownWidth > 0 ? plan.shownWidth : part.width;
    const int height = plan.shownHeight > 0 ? plan.shownHeight : part.height;
    hold(info.coefficientBytes + 2 * rasterBytes(info.width, 1, 3) +
         (guarded ? 3 * rasterBytes(width, height, 1) : 0));
    std::optional<PartLuma> luma;
    if (guarded)
        luma.emplace(part.width, part.height, width, height);
    std::vector<std::uint8_t> reference;
    std::vector<std::uint8_t> shown; // a candidate's luma at the size shown
    const std::vector<int> qualities =
        guarded ? guardQualities(settings_.jpegQuality) : std::vector<int>{settings_.jpegQuality};
    for (int quality : qualities) {
        const bool first = quality == qualities.front();
        auto candidate = std::make_unique<TempFile>();
        MD4Digest digest;
        {
            TempFileInputStream in(file);
            TempFileOutputStream fileOut(*candidate);
            MD4OutputStream out(fileOut, digest);
            if (!transcodeJpegPart(in, part, out, quality, first && luma ? &*luma : nullptr)) {
                if (first)
                    return false;
                // A decode that just succeeded refused: leave it all to the whole-picture path.
                result_ = OptimisedPicture{};
                result_.crops = cropsOf(uses_);
                return false;
            }
            out.flush();
        }
        if (first) {
            result_.shownWidth = plan.shownWidth;
            result_.shownHeight = plan.shownHeight;
            result_.crops = std::move(plan.crops);
            if (guarded) {
                reference = luma->take();
                result_.look.judged = true;
                result_.look.outcome = LookFinding::Outcome::kept;
            }
        }
        const std::uint64_t size = candidate->size();
        if (size >= storedSize_)
            break; // only strictly smaller data replaces the picture
        if (guarded) {
            {
                TempFileInputStream encoded(*candidate);
                if (!decodeJpegLuma(encoded, shown, width, height))
                    break;
            }
            LookFinding& look = result_.look;
            look.quality = quality;
            look.similarity = structuralSimilarity(reference, shown, width, height);
            if (look.similarity < settings_.keepLook)
                continue;
            look.outcome = first ? LookFinding::Outcome::accepted : LookFinding::Outcome::raised;
        }
        digest.final(result_.digest.data());
        result_.replace = true;
        result_.format = PictureFormat::jpeg;
        result_.size = size;
        result_.data = std::move(candidate);
        return true;
    }
    return true; // unchanged: no candidate was smaller (and, under the guard, alike)
}

void PictureRun::hold(std::uint64_t bytes) {
    if (gate_ == nullptr)
        return;
    pass_.release(); // one admission at a time: asking anew while holding one could wait for itself
    pass_ = gate_->admit(bytes);
}

// What decoding the whole picture holds at most: the decoded picture and one working copy of at
// most its size (cropped or resampled), and libjpeg's coefficients of a file of several scans. 0
// when the header cannot be read (the decode then fails at once).
std::uint64_t PictureRun::wholePictureBytes(TempFile& file) const {
    TempFileInputStream in(file);
    switch (source_.format()) {
    case PictureFormat::jpeg:
    case PictureFormat::jpegCmyk: {
        JpegHeaderInfo info;
        if (!readJpegHeader(in, info))
            return 0;
        return 2 * rasterBytes(info.width, info.height, info.cmyk ? 4 : 3) + info.coefficientBytes;
    }
    case PictureFormat::png: {
        int width = 0;
        int height = 0;
        if (!readPngSize(in, width, height))
            return 0;
        return 2 * rasterBytes(width, height, 4);
    }
    case PictureFormat::tiff:
    case PictureFormat::bmp: {
        // At most four bytes a pixel, and libtiff's band of rows besides.
        int width = 0;
        int height = 0;
        const bool tiff = source_.format() == PictureFormat::tiff;
        if (!(tiff ? readTiffSize(in, width, height) : readBmpSize(in, width, height)))
            return 0;
        const std::uint64_t raster = rasterBytes(width, height, 4);
        return 2 * raster + (tiff ? std::min<std::uint64_t>(raster, tiffBandBytes) : 0);
    }
    default:
        return 0;
    }
}

// The plan of a picture of width x height pixels, and whether a reducing decode can carry it out:
// a crop the whole-picture path refuses is left to it, and so is a picture it does not reduce.
bool PictureRun::reducible(int width, int height, PicturePlan& plan) const {
    plan = PicturePlan::make(width, height, uses_, display_, settings_);
    if (!plan.partFits(width, height))
        return false;
    if (plan.resample)
        return plan.newWidth <= plan.width && plan.newHeight <= plan.height;
    return plan.crop; // kept at its size: only the part is decoded
}

// The PNG as it will be stored, decoded row by row and already cropped and resampled, with the
// same pixels as the whole-picture path's; null when that path must run: re-encoding without JPEG
// writes the whole picture first, a use makes a colour transparent, the picture is not reduced, it
// holds an "msOG" chunk, or the streamed decode refuses it (palette, colour key, interlacing).
std::unique_ptr<RasterImage> PictureRun::decodeReducedPng(TempFile& file, std::uint64_t& wholeRawSize) {
    if (!settings_.useJpeg || transparentColour_ || RasterImage::pngHasMsOGChunk(file))
        return nullptr;
    int width = 0;
    int height = 0;
    {
        TempFileInputStream in(file);
        if (!readPngSize(in, width, height))
            return nullptr;
    }
    PicturePlan plan;
    if (!reducible(width, height, plan))
        return nullptr;
    const PartReduction reduction = reductionOf(plan);
    hold(rasterBytes(reduction.targetWidth, reduction.targetHeight, 4));
    FastImage reduced;
    {
        TempFileInputStream in(file);
        if (!decodePngReduced(in, reduction, reduced, wholeRawSize))
            return nullptr;
    }
    result_.shownWidth = plan.shownWidth;
    result_.shownHeight = plan.shownHeight;
    result_.crops = std::move(plan.crops);
    return std::make_unique<RasterImage>(std::move(reduced));
}

bool PictureRun::encode(const RasterImage& source, std::uint64_t sourceRawSize, bool reduced) {
    if (source.hasMsOGChunk())
        return true;
    const bool isJpeg = source_.format() == PictureFormat::jpeg;
    const bool isPng = source_.format() == PictureFormat::png;
    std::uint64_t base = storedSize_;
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
        if (!(settings_.useJpeg && (isJpeg || isPng))) {
            writeWhole();
            base = whole->size();
        }
        if (sourceRawSize == 0)
            return true; // an empty image: nothing to encode
        double ratio = static_cast<double>(base) / static_cast<double>(sourceRawSize);

        TempFileOutputStream resultFileStream(*result);
        MD4OutputStream resultOut(resultFileStream, resultDigest);
        RasterImage working(source);
        if (!reduced) {
            PicturePlan plan =
                PicturePlan::make(working.width(), working.height(), uses_, display_, settings_);
            plan.apply(working);
            result_.shownWidth = plan.shownWidth;
            result_.shownHeight = plan.shownHeight;
            result_.crops = std::move(plan.crops);
        }
        if (!settings_.useJpeg)
            resultIsJpeg = false;
        else if (isJpeg)
            resultIsJpeg = true;
        else
            resultIsJpeg =
                !(transparentColour_ || working.hasTransparency() || settings_.jpegThreshold > ratio);
        if (resultIsJpeg && settings_.keepLook > 0) {
            if (!writeGuardedJpeg(working, resultOut))
                return true; // no quality both keeps the look and makes the picture smaller
        } else if (resultIsJpeg) {
            // At the job's quality, straight from the pixels: setting the image's own quality would
            // copy a shared image whole.
            encodeJpeg(working.image(), resultOut, settings_.jpegQuality);
        } else {
            working.write(resultOut, FormatCode::png);
        }
        resultOut.flush();
        size = result->size();
        // A re-encoding that came out larger than the whole picture as PNG loses to it.
        if (!isJpeg && base < size) {
            if (reduced)
                return false;
            if (!wholeWritten)
                writeWhole();
            size = whole->size();
            resultIsJpeg = false;
            useWhole = true;
        }
    }
    if (size >= storedSize_)
        return true; // only strictly smaller data replaces the picture

    (useWhole ? wholeDigest : resultDigest).final(result_.digest.data());
    result_.replace = true;
    result_.format = resultIsJpeg ? PictureFormat::jpeg : PictureFormat::png;
    result_.wholePicture = useWhole;
    result_.size = size;
    result_.data = useWhole ? std::move(whole) : std::move(result);
    return true;
}

// Encodes the working picture as JPEG at the first quality that keeps its look: the candidate is
// decoded and compared with the working picture (the original, cropped and resampled as it will be
// stored) at the size the largest use shows it, or at its own size when no use says. Every
// candidate must also be strictly smaller than the stored data; higher qualities only grow, so the
// first one that is not ends the search. False, with nothing written, when the original is kept.
bool PictureRun::writeGuardedJpeg(const RasterImage& working, OutputStream& out) {
    const FastImage& image = working.image();
    const int width = result_.shownWidth > 0 ? result_.shownWidth : image.width;
    const int height = result_.shownHeight > 0 ? result_.shownHeight : image.height;
    const std::vector<std::uint8_t> reference = shownLuma(image, width, height);
    LookFinding& look = result_.look;
    look.judged = true;
    look.outcome = LookFinding::Outcome::kept;
    const std::vector<int> qualities = guardQualities(settings_.jpegQuality);
    std::vector<std::uint8_t> shown; // a candidate's luma at the size shown
    for (int quality : qualities) {
        // Encoded straight from the working pixels (setting the image's quality would copy them),
        // into a working file: a candidate of a picture kept at its size can take megabytes.
        TempFile candidate;
        {
            TempFileOutputStream candidateOut(candidate);
            encodeJpeg(image, candidateOut, quality);
            candidateOut.flush();
        }
        if (candidate.size() >= storedSize_)
            break;
        // The candidate's luma is its Y plane: the colour planes need not be decoded. It has the
        // working picture's size, which is the size shown unless the picture is kept at its size
        // or shown magnified; it is brought to the size shown as it is decoded.
        {
            TempFileInputStream encoded(candidate);
            if (!decodeJpegLuma(encoded, shown, width, height))
                break;
        }
        look.quality = quality;
        look.similarity = structuralSimilarity(reference, shown, width, height);
        if (look.similarity >= settings_.keepLook) {
            look.outcome =
                quality == qualities.front() ? LookFinding::Outcome::accepted : LookFinding::Outcome::raised;
            TempFileInputStream accepted(candidate);
            copyStream(accepted, out);
            return true;
        }
    }
    return false;
}

} // namespace

PictureOptimiser::PictureOptimiser(const PictureDisplay& display, const JobSettings& settings,
                                   MemoryGate* gate)
    : display_(display), settings_(settings), gate_(gate) {}

OptimisedPicture PictureOptimiser::optimise(PictureSource& source,
                                            const std::vector<PictureUse>& uses) const {
    OptimisedPicture result;
    result.crops = cropsOf(uses);
    // A picture that fails is left as it is, with none of the figures of the failed run.
    auto unchanged = [&uses](const char* failure) {
        OptimisedPicture left;
        left.crops = cropsOf(uses);
        left.failure = failure;
        return left;
    };
    try {
        PictureRun(source, uses, display_, settings_, gate_, result).run();
    } catch (const TemporaryFolderException&) {
        throw; // not this picture's fault: every picture would fail the same way
    } catch (const Exception& e) {
        return unchanged(e.what());
    } catch (const PixelError& e) {
        return unchanged(e.what());
    } catch (const std::bad_alloc&) {
        return unchanged("Out of memory");
    }
    if (!result.replace || result.wholePicture)
        result.crops = cropsOf(uses);
    return result;
}

} // namespace trelvane
