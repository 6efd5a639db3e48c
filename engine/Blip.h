#pragma once

#include "engine/CropData.h"
#include "engine/FileBlipStoreEntry.h"
#include "engine/OLEStreamInputStream.h"
#include "engine/Record.h"
#include "engine/api/JobResult.h"
#include "pictures/PictureOptimiser.h"
#include "pictures/PicturePlan.h"
#include "streams/TempFile.h"

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace trelvane {

class OLEStream;
struct JobSettings;
class RasterImage;
class ShapePropertyTable;

namespace blipType {
inline constexpr std::uint16_t emf = 0xF01A;
inline constexpr std::uint16_t wmf = 0xF01B;
inline constexpr std::uint16_t pict = 0xF01C;
inline constexpr std::uint16_t jpeg = 0xF01D;
inline constexpr std::uint16_t png = 0xF01E;
inline constexpr std::uint16_t dib = 0xF01F;
inline constexpr std::uint16_t tiff = 0xF029;
inline constexpr std::uint16_t cmykJpeg = 0xF02A;
} // namespace blipType

// What the pass made of one picture, before anything of the blip, its blip-store entry or its
// shapes has changed: made on any thread, stored into the blip on the job's thread (Blip::finish).
struct PreparedPicture {
    OptimisedPicture picture; // the decisions and the new data (picture.replace: it replaces the blip)
    LookCheck look;           // the look guard's finding, as the job reports it
    // An exception the pass does not swallow, passed on when the picture is finished.
    std::exception_ptr unexpected;
};

// What the pass makes a picture for: the slide fitted into the display (fittedWidth x fittedHeight
// pixels, fitSlideIntoDisplay), the slide's size in master units and the job's settings; and the
// working memory the walk's threads share (none: a picture is never held back).
struct PictureTarget {
    double fittedWidth = 0;
    double fittedHeight = 0;
    std::int32_t slideWidth = 0;
    std::int32_t slideHeight = 0;
    const JobSettings& settings;
    MemoryGate* memory = nullptr;
};

// One picture record of the "Pictures" stream ([MS-ODRAW] OfficeArtBlip): its header fields and
// where its data lies, the shapes that show it, and the new data when the picture was replaced.
class Blip {
public:
    using Uid = FileBlipStoreEntry::Uid;

    // Reads the record at offset in the "Pictures" stream. Throws IOException
    // "Error reading picture" when the record does not fit in the stream.
    Blip(OLEStream& stream, std::uint32_t offset);
    Blip(const Blip&) = delete;
    Blip& operator=(const Blip&) = delete;
    virtual ~Blip() = default;

    static bool isMetafileType(std::uint16_t type);
    static bool isBitmapType(std::uint16_t type);
    static std::uint16_t baseInstance(std::uint16_t type);

    std::uint64_t totalSize() const { return std::uint64_t{header.length} + 8; }
    std::uint32_t recordOffset() const { return dataOffset - headerSize; }

    // Crops the picture to what its shapes show, resamples it for the display and re-encodes it,
    // replacing it when the new data is strictly smaller. Never throws: a picture that cannot be
    // decoded, cropped or encoded stays as it was.
    void optimise(FileBlipStoreEntry& entry, const PictureTarget& target);
    // The two halves of optimise. prepare hands the picture, its shapes as uses and the target to
    // the picture optimiser (pictures/PictureOptimiser.h), which decodes, crops, resamples and
    // encodes into new files; the picture's data is read through inputLock (held while the shared
    // "Pictures" stream is read; may be null on a single thread). It reads the shapes and changes
    // nothing but this blip's crop list and optimised flag, so pictures that share no shape can be
    // prepared on different threads. finish, on the job's thread and in the order of the walk,
    // stores a replacement into the blip, its entry and its shapes, or rethrows what prepare did
    // not expect.
    PreparedPicture prepare(const PictureTarget& target, std::mutex* inputLock);
    void finish(PreparedPicture& prepared, FileBlipStoreEntry& entry);

    // Crops and resamples a working copy for the shapes that show it (a transparent colour keeps
    // its size, as when a shape makes one), as the optimiser plans it. Sets the crop list to the
    // shapes' crops re-expressed against the crop.
    PicturePlan cropAndResample(RasterImage& image, const PictureTarget& target, bool transparentColour);
    // Some shape showing the picture makes one of its colours transparent.
    bool hasTransparentColourShape() const;

    // Shrinks a metafile record padded beyond its stored data to the stored size; true when the
    // record now has exactly its stored size (its entry's size must follow).
    bool trimPaddedMetafile();
    // Writes the record into the new "Pictures" stream (the output side of stream).
    void write(OLEStream& stream, FileBlipStoreEntry& entry);

    Record header;
    Uid uid1{};
    Uid uid2{};
    // Metafile fields.
    std::uint32_t uncompressedSize = 0;
    std::array<std::int32_t, 4> bounds{};
    std::array<std::int32_t, 2> sizeInEmu{};
    std::uint32_t storedSize = 0;
    std::uint8_t compression = 0;
    std::uint8_t filter = 0;
    // Bitmap field.
    std::uint8_t tag = 0xFF;

    std::uint32_t headerSize = 0;
    std::uint32_t dataOffset = 0;
    std::uint32_t dataSize = 0;
    std::unique_ptr<OLEStreamInputStream> input;
    std::vector<ShapePropertyTable*> referencingShapes;
    std::unique_ptr<TempFile> wholePictureFile;
    std::unique_ptr<TempFile> resultFile;
    bool useWholePicture = false;
    bool modified = false;
    bool hasSecondUid = false;
    std::vector<CropData> cropList;
    // The pass has run on this blip. Entries that share a blip see it once; a blip whose data was
    // replaced no longer lies in the input stream and must not be read again.
    bool optimised = false;

private:
    // The shapes as the optimiser sees them; sets the crop list to their crops.
    std::vector<PictureUse> usesOfShapes();
    void commit(PreparedPicture& prepared, FileBlipStoreEntry& entry);
    bool needsSecondUid() const;
    void describeReplacementIn(FileBlipStoreEntry& entry) const;
};

} // namespace trelvane
