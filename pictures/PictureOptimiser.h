#pragma once

#include "pictures/PictureDisplay.h"
#include "pictures/PictureSource.h"
#include "pictures/PictureUse.h"
#include "streams/TempFile.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trelvane {

struct JobSettings;
class MemoryGate;

// What the look guard found for one picture re-encoded as JPEG.
struct LookFinding {
    enum class Outcome { accepted, raised, kept };
    bool judged = false;                 // the guard ran (JobSettings::keepLook above 0)
    Outcome outcome = Outcome::accepted; // accepted: the job's quality kept the look
    int quality = 0;                     // the last quality tried
    double similarity = 0;               // its structural similarity at the size shown
};

// What the optimiser decided about one picture. The figures are filled whether or not the picture
// is replaced.
struct OptimisedPicture {
    bool replace = false;                      // the new data is strictly smaller than the stored data
    PictureFormat format = PictureFormat::png; // of the new data: jpeg or png
    // The new data is the whole picture as PNG (a re-encoding that came out larger lost to it): the
    // uses keep their own crops.
    bool wholePicture = false;
    std::unique_ptr<TempFile> data;        // the new data, when replaced
    std::uint64_t size = 0;                // its length
    std::array<std::uint8_t, 16> digest{}; // its MD4 digest
    // Each use's crop against the new data, in the order of the uses (their own when the picture
    // is not replaced, or replaced by the whole picture).
    std::vector<PictureCrop> crops;
    bool reducedDecode = false; // the JPEG was decoded at a reduced scale
    int shownWidth = 0;         // the size the largest use shows the new picture at (0: unknown)
    int shownHeight = 0;
    LookFinding look;
    // Why the picture could not be read, decoded or encoded ("TIFF of several pages", ...); empty
    // when nothing failed.
    std::string failure;
};

// The decisions about one picture, shared by every container format: decode it (a JPEG or PNG
// that is reduced or cropped row by row, so that the whole picture is never held, a JPEG at a
// reduced scale where that keeps its look), crop it to the union of what its uses show, resample
// it to the largest size any use shows it at on the display (PicturePlan), re-encode it as JPEG or
// PNG (PNG where a use makes a colour transparent, the picture has transparent pixels, or JPEG
// would save too little against the stored size), hold a JPEG to the look guard, and replace it
// only when the result is strictly smaller. Runs on any thread; it reads nothing but the source.
class PictureOptimiser {
public:
    // With a gate, the optimiser is admitted to it for what it is about to hold before it decodes
    // (a picture optimised on several threads at once shares the gate's budget with the others).
    PictureOptimiser(const PictureDisplay& display, const JobSettings& settings, MemoryGate* gate = nullptr);

    // Never throws for a fault of the picture: one that cannot be read, decoded, cropped or
    // encoded is not replaced, and no figure is given. Throws TemporaryFolderException when a
    // working file cannot be made (every picture would fail alike), and passes on what it does not
    // expect.
    OptimisedPicture optimise(PictureSource& source, const std::vector<PictureUse>& uses) const;

private:
    PictureDisplay display_;
    const JobSettings& settings_;
    MemoryGate* gate_;
};

} // namespace trelvane
