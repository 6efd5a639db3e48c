// The picture pass of a blip: its record, its shapes and its blip-store entry around the picture
// optimiser (pictures/PictureOptimiser.h), which makes the decisions about the picture itself.
#include "engine/Blip.h"

#include "engine/ShapePropertyTable.h"
#include "engine/api/JobSettings.h"
#include "pictures/RasterImage.h"
#include "streams/Exception.h"
#include "streams/LimitedInputStream.h"
#include "streams/ZlibInputStream.h"

#include <algorithm>
#include <functional>
#include <new>

namespace trelvane {

namespace {

// Both instances are the one-UID values of Blip::baseInstance, so a replaced record is written
// without a second UID, as replacedHeaderSize assumes.
constexpr std::uint16_t jpegInstance = 0x46A;
constexpr std::uint16_t pngInstance = 0x6E0;
constexpr std::uint8_t jpegBlipType = 5;
constexpr std::uint8_t pngBlipType = 6;
constexpr std::uint32_t replacedHeaderSize = 25; // record header, one UID, the tag byte

PictureDisplay displayOf(const PictureTarget& target) {
    return {target.fittedWidth, target.fittedHeight, static_cast<double>(target.slideWidth),
            static_cast<double>(target.slideHeight)};
}

LookCheck lookCheckOf(const LookFinding& finding) {
    LookCheck look;
    look.judged = finding.judged;
    switch (finding.outcome) {
    case LookFinding::Outcome::accepted:
        look.outcome = LookCheck::Outcome::accepted;
        break;
    case LookFinding::Outcome::raised:
        look.outcome = LookCheck::Outcome::raised;
        break;
    case LookFinding::Outcome::kept:
        look.outcome = LookCheck::Outcome::kept;
        break;
    }
    look.quality = finding.quality;
    look.similarity = finding.similarity;
    return look;
}

// A blip's data in the shared "Pictures" stream ([MS-ODRAW] OfficeArtBlip), read under the lock
// the walk's threads share. A metafile's data is inflated unless the record says it is stored
// uncompressed.
class BlipSource : public PictureSource {
public:
    BlipSource(Blip& blip, PictureFormat format, std::mutex* inputLock)
        : blip_(blip), format_(format), inputLock_(inputLock) {}

    PictureFormat format() const override { return format_; }
    std::uint64_t storedSize() const override { return blip_.dataSize; }
    // Only a WMF has a separate uncompressed size here; for the other formats this is the same as
    // storedSize().
    std::uint64_t metafileSize() const override {
        return format_ == PictureFormat::wmf ? blip_.uncompressedSize : blip_.dataSize;
    }
    // The lock is held until use returns, not just for the seek: the stream has a single read
    // position, and another thread's seek in between would give this picture the wrong bytes. So
    // use must not take the same lock again. Without a mutex the unique_lock stays empty and does
    // nothing.
    void read(const std::function<void(InputStream&)>& use) override {
        std::unique_lock<std::mutex> lock;
        if (inputLock_)
            lock = std::unique_lock<std::mutex>(*inputLock_);
        InputStream& input = *blip_.input;
        input.seek(blip_.dataOffset, SeekOrigin::Begin);
        if (format_ != PictureFormat::wmf) {
            LimitedInputStream data(input, blip_.dataSize);
            use(data);
        } else if (blip_.compression != 0) {
            use(input);
        } else {
            // The inflater reads through a limit of storedSize bytes, so it cannot run on into
            // padding or the next record.
            LimitedInputStream stored(input, blip_.storedSize);
            ZlibInputStream inflated(stored);
            use(inflated);
        }
    }

private:
    Blip& blip_;
    PictureFormat format_;
    std::mutex* inputLock_;
};

// The format the optimiser knows the blip's picture by; false for a record it leaves alone
// (a bitmap it does not re-encode, a metafile without data).
bool pictureFormatOf(const Blip& blip, PictureFormat& format) {
    switch (blip.header.type) {
    case blipType::jpeg:
        format = PictureFormat::jpeg;
        return true;
    case blipType::cmykJpeg:
        format = PictureFormat::jpegCmyk;
        return true;
    case blipType::png:
        format = PictureFormat::png;
        return true;
    case blipType::tiff:
        // TIFF blips go to the optimiser only to be left as they are: the 97-2003 outputs keep them.
        format = PictureFormat::opaque;
        return true;
    case blipType::wmf:
        format = PictureFormat::wmf;
        // [MS-ODRAW] OfficeArtMetafileHeader: compression 0 is DEFLATE, whose stored size must say
        // where the data ends.
        return blip.uncompressedSize != 0 && (blip.compression != 0 || blip.storedSize != 0);
    default:
        return false;
    }
}

} // namespace

bool Blip::hasTransparentColourShape() const {
    return std::any_of(referencingShapes.begin(), referencingShapes.end(), [](const ShapePropertyTable* shape) {
        return shape->hasProperty(shapeProperty::pictureTransparent);
    });
}

// Gives one use and one crop entry per shape, in the order of referencingShapes. Callers rely on
// that order to match the optimiser's crops to the list by index. The list is cleared first, so a
// repeated call does not add the shapes twice.
std::vector<PictureUse> Blip::usesOfShapes() {
    cropList.clear();
    std::vector<PictureUse> uses;
    uses.reserve(referencingShapes.size());
    for (ShapePropertyTable* shape : referencingShapes) {
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
        // The crop values are 16.16 fixed point: 16384 becomes 0.25, a quarter of the picture's
        // side. A shape without crop values still gets an entry, with no shape attached, to keep
        // the indexes in step.
        if (shape->cropValues(left, top, right, bottom))
            cropList.emplace_back(left / 65536.0, top / 65536.0, right / 65536.0, bottom / 65536.0, shape);
        else
            cropList.emplace_back(0, 0, 0, 0, nullptr);
        const auto& a = shape->anchor();
        PictureUse use;
        use.crop = cropList.back().crop();
        // The edges are converted to double before the subtraction, so far-apart coordinates
        // cannot overflow an integer.
        use.width = static_cast<double>(a.right) - static_cast<double>(a.left);
        use.height = static_cast<double>(a.bottom) - static_cast<double>(a.top);
        use.transparentColour = shape->hasProperty(shapeProperty::pictureTransparent);
        uses.push_back(use);
    }
    return uses;
}

// Copies type, size and UID from the blip's header, so the header and uid1 must already describe
// the new picture. It also serves further entries that share a replaced blip.
void Blip::describeReplacementIn(FileBlipStoreEntry& entry) const {
    entry.setBlipType(header.type == blipType::jpeg ? jpegBlipType : pngBlipType);
    entry.setSize(header.length + 8);
    entry.setUid(uid1);
}

void Blip::optimise(FileBlipStoreEntry& entry, const PictureTarget& target) {
    // Another entry may have had this blip optimised already. The pass is not run again, but if
    // the picture was replaced, this entry too must be given the new type, size and UID.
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
    // Set before anything can fail, so a picture that could not be handled is not tried again for
    // the next entry that shares it.
    optimised = true;
    try {
        PictureFormat format{};
        if (!pictureFormatOf(*this, format))
            return prepared;
        const std::vector<PictureUse> uses = usesOfShapes();
        BlipSource source(*this, format, inputLock);
        prepared.picture =
            PictureOptimiser(displayOf(target), target.settings, target.memory).optimise(source, uses);
        // The optimiser's crops are taken over by index, up to the shorter of the two lists, so a
        // result without crops leaves the shapes' own crops in the list. Nothing reaches the
        // shapes before commit.
        for (std::size_t i = 0; i < cropList.size() && i < prepared.picture.crops.size(); ++i)
            cropList[i].setCrop(prepared.picture.crops[i]);
        prepared.look = lookCheckOf(prepared.picture.look);
    } catch (const TemporaryFolderException&) {
        // Not this picture's fault: every picture would fail the same way, so the job does.
        prepared = PreparedPicture{};
        prepared.unexpected = std::current_exception();
    } catch (const Exception&) {
        // A picture that cannot be read, decoded or encoded ends here with an empty result.
        // Resetting it drops whatever was filled in before the failure, so finish sees no
        // half-made replacement.
        prepared = PreparedPicture{};
    } catch (const PixelError&) {
        prepared = PreparedPicture{};
    } catch (const std::bad_alloc&) {
        prepared = PreparedPicture{};
    } catch (...) {
        prepared = PreparedPicture{};
        // The exception is stored and not thrown because prepare may run on a thread other than
        // the job's. finish rethrows it there.
        prepared.unexpected = std::current_exception();
    }
    return prepared;
}

void Blip::finish(PreparedPicture& prepared, FileBlipStoreEntry& entry) {
    // This comes before the look at replace: the result beside a stored exception has been reset,
    // and returning on it would lose the error.
    if (prepared.unexpected)
        std::rethrow_exception(prepared.unexpected);
    if (!prepared.picture.replace)
        return;
    try {
        commit(prepared, entry);
    } catch (const TemporaryFolderException&) {
        // Handlers are tried in order, so this one stands ahead of the handler for Exception. A
        // failing temporary folder has to end the job, while the errors below concern one picture.
        throw;
    } catch (const Exception&) {
    } catch (const PixelError&) {
    } catch (const std::bad_alloc&) {
    }
}

// Turns the blip into a record for the new data. The header fields and uid1 are set before
// describeReplacementIn reads them, and the file is moved out of prepared, so a result can be
// committed only once.
void Blip::commit(PreparedPicture& prepared, FileBlipStoreEntry& entry) {
    OptimisedPicture& picture = prepared.picture;
    const bool isJpeg = picture.format == PictureFormat::jpeg;
    std::copy(picture.digest.begin(), picture.digest.end(), uid1.begin());
    // A whole picture has not been cut, so the shapes keep the crops they have. Otherwise the
    // crops in the list are relative to the cropped picture, and the shapes need them to go on
    // showing the same part.
    if (!picture.wholePicture)
        for (const CropData& crop : cropList)
            crop.applyToShape();
    header.type = isJpeg ? blipType::jpeg : blipType::png;
    header.setInstance(isJpeg ? jpegInstance : pngInstance);
    headerSize = replacedHeaderSize;
    dataSize = static_cast<std::uint32_t>(picture.size);
    // The length counts everything after the 8-byte record header: 1000 bytes of data give 1000 +
    // 25 - 8 = 1017, and the entry's size becomes 1017 + 8 = 1025.
    header.length = dataSize + replacedHeaderSize - 8;
    // Blip::write picks its source file by this flag, so it has to agree with the member the data
    // is moved into on the next line.
    useWholePicture = picture.wholePicture;
    (picture.wholePicture ? wholePictureFile : resultFile) = std::move(picture.data);
    modified = true;
    describeReplacementIn(entry);
}

// Works on the caller's image and sets the crop list, but leaves the header, the entry and the
// shapes alone. With transparentColour set, each use is treated as if its shape made a colour
// transparent.
PicturePlan Blip::cropAndResample(RasterImage& image, const PictureTarget& target, bool transparentColour) {
    std::vector<PictureUse> uses = usesOfShapes();
    if (transparentColour)
        for (PictureUse& use : uses)
            use.transparentColour = true;
    // The plan is made from the image's size before apply changes it.
    PicturePlan plan =
        PicturePlan::make(image.width(), image.height(), uses, displayOf(target), target.settings);
    // Each crop entry takes the plan's crop of the same index, so the plan must hold at least one
    // crop per use.
    for (std::size_t i = 0; i < cropList.size(); ++i)
        cropList[i].setCrop(plan.crops[i]);
    plan.apply(image);
    return plan;
}

} // namespace trelvane
