#pragma once
// The picture pass of a presentation package: every media part whose uses are all understood and
// measured (ooxml/PictureUses.h) and whose format the optimiser re-encodes goes through the
// picture optimiser with its uses and the slide fitted into the display. A picture it replaces is
// written as the part; a picture that changes format is renamed to the new extension, with every
// relationship to it retargeted and a content-type Default added for the extension. Each use's
// a:srcRect is rewritten to its new crop, or removed when there is none left. Media parts with the
// same bytes are stored once, for all their uses. Every other byte of every part stays; the new
// package is written to another file, all or nothing.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trelvane {
struct JobSettings;
}

namespace trelvane::ooxml {

struct PictureResult {
    std::string partName;    // in the input
    std::string newPartName; // in the output (the same unless renamed)
    std::size_t uses = 0;
    bool replaced = false;
    std::string reason; // why it stayed ("" when replaced)
    std::uint64_t oldSize = 0;
    std::uint64_t newSize = 0; // the size in the output (0 for a part stored once with another)
    // The part (in the input) this one had the same bytes as: the output stores only that one,
    // under newPartName, and every relationship to this part leads there.
    std::string storedWith;
};

// An embedded presentation as the pass hands it to PassOptions::compressEmbedded.
struct EmbeddedRequest {
    enum class Kind {
        package,      // an Office Open XML presentation (its content type says so)
        compoundFile, // a compound file (an OLE object): perhaps a 97-2003 presentation
    };
    std::string partName; // the part in the package that holds it
    Kind kind = Kind::package;
    std::string inputPath;  // a working file holding the part's bytes
    std::string outputPath; // an empty working file for the compressed presentation
    // How many levels of embedding further in the compressed presentation may still go: the
    // PassOptions::embeddingLevels of a package pass run on it.
    int levelsLeft = 0;
};

// What compressEmbedded did with one embedded presentation.
struct EmbeddedCompression {
    bool written = false;   // a presentation is at outputPath (it replaces the part when smaller)
    bool cancelled = false; // the job was asked to stop: the outer pass stops too, writing nothing
    std::string reason;     // why nothing was written ("not a presentation", a failure's detail)
    // The pictures replaced inside, those of presentations embedded in it included.
    std::uint32_t picturesReplaced = 0;
    std::uint64_t pictureBytesBefore = 0;
    std::uint64_t pictureBytesAfter = 0;
};

// One embedded object's part (ppt/embeddings/...): whether it was replaced by a smaller
// presentation, left out because flattening left nothing referring to it, or why it stayed.
struct EmbeddedResult {
    std::string partName;
    std::string contentType;
    bool replaced = false; // by the smaller compressed presentation
    bool removed = false;  // left out of the output: its objects were all flattened
    std::string reason;    // why it stayed as it is ("" when replaced or removed)
    std::uint64_t oldSize = 0;
    std::uint64_t newSize = 0; // in the output (0 when removed)
    // The pictures replaced inside it (only when replaced; embedded ones' included).
    std::uint32_t picturesReplaced = 0;
    std::uint64_t pictureBytesBefore = 0;
    std::uint64_t pictureBytesAfter = 0;
};

// One OLE object frame of a slide (layout, master) that --flatten was asked about.
struct FlattenResult {
    std::string sourcePart; // the slide
    std::string objectPart; // the embedded part it showed ("" for a link)
    std::string programId;  // p:oleObj's progId
    bool flattened = false; // it became the picture it showed
    std::string reason;     // why it stayed ("" when flattened)
};

struct PresentationPassResult {
    std::vector<PictureResult> pictures;
    std::vector<EmbeddedResult> embedded;
    std::vector<FlattenResult> flattened; // empty unless flattening was asked for
    bool cancelled = false; // pictureDone or compressEmbedded asked to stop: nothing was written
};

// How deep presentations embedded in presentations are compressed, as in 97-2003 presentations.
constexpr int maxEmbeddingLevels = 16;

// What the caller of the pass may give it besides the files and the settings. Every member is
// optional.
struct PassOptions {
    // Called once, before the first picture, with the number of pictures the pass will look at
    // and their stored bytes.
    std::function<void(std::size_t count, std::uint64_t bytes)> picturesCounted;
    // Called after each picture, on the calling thread and in the walk's order (a picture
    // optimised on another thread is reported when its turn comes); false stops the pass: the
    // other threads finish the picture each is on, nothing more is optimised and nothing is
    // written.
    std::function<bool()> pictureDone;
    // Compresses one embedded presentation (a package, or a compound file that may hold a 97-2003
    // presentation) from its working file into the output working file, recursing into what it
    // embeds in turn with request.levelsLeft. Called before the pictures, and only while
    // embeddingLevels is above 0. When it reports a written file smaller than the part, the part
    // is replaced by it. Without it embedded presentations are copied as they are.
    // compressEmbeddedPackage (ooxml/EmbeddedParts.h) does it for packages.
    std::function<EmbeddedCompression(const EmbeddedRequest&)> compressEmbedded;
    // How many levels of embedded presentations below this one compressEmbedded is called for.
    int embeddingLevels = maxEmbeddingLevels;
    // Asked once per OLE object that could be flattened (its program's identifier): true makes it
    // the picture it shows. Without it JobSettings::flattenMode decides: flattenAlways flattens,
    // flattenNever and flattenAsk (nobody to ask) do not. Embedded presentations are never
    // flattened.
    std::function<bool(const std::string& programId)> shouldFlatten;
    // How many pictures may be optimised at once: the calling thread and pictureThreads - 1
    // workers (0 counts as 1). The pass takes no places in a thread budget; its caller holds them.
    // The output is the same whatever the number: results are stored in the walk's order, and the
    // threads share one working-memory gate (pictures/MemoryGate.h).
    unsigned pictureThreads = 1;
    // The permission bits (less the umask) of the new package instead of those of the file it
    // replaces or the usual ones of a new file (see PackageWriter::setPermissions).
    std::optional<unsigned> outputPermissions;
};

// Reads the package at inputPath and writes the result to outputPath (the input never changes).
// Throws what Package, the walk and PackageWriter::commit throw (PackageFormatException for a
// package that cannot be read, IOException / FileCreateException for the output), and
// TemporaryFolderException when the optimiser cannot make a working file.
PresentationPassResult runPresentationPass(const std::string& inputPath, const std::string& outputPath,
                                           const JobSettings& settings, const PassOptions& options = {});

} // namespace trelvane::ooxml
