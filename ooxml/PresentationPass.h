#pragma once
// The picture pass of a presentation package: every media part whose uses are all understood and
// measured (ooxml/PictureUses.h) and whose format the optimiser re-encodes goes through the
// picture optimiser with its uses and the slide fitted into the display. A picture it replaces is
// written as the part; a picture that changes format is renamed to the new extension, with every
// relationship to it retargeted and a content-type Default added for the extension. Each use's
// a:srcRect is rewritten to its new crop, or removed when there is none left. Every other byte of
// every part stays; the new package is written to another file, all or nothing.
#include <cstdint>
#include <functional>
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
    std::uint64_t newSize = 0; // the size in the output
};

struct PresentationPassResult {
    std::vector<PictureResult> pictures;
    bool cancelled = false; // pictureDone asked to stop: nothing was written
};

// What the caller of the pass may give it besides the files and the settings. Every member is
// optional.
struct PassOptions {
    // Called once, before the first picture, with the number of pictures the pass will look at.
    std::function<void(std::size_t)> picturesCounted;
    // Called after each picture, on the calling thread and in the walk's order (a picture
    // optimised on another thread is reported when its turn comes); false stops the pass: the
    // other threads finish the picture each is on, nothing more is optimised and nothing is
    // written.
    std::function<bool()> pictureDone;
    // Compresses one embedded presentation (a 97-2003 compound file or a package, written to a
    // working file) into outputPath; true when it wrote a smaller one there. Without it embedded
    // presentations are copied as they are.
    std::function<bool(const std::string& inputPath, const std::string& outputPath)> compressEmbedded;
    // How many pictures may be optimised at once: the calling thread and pictureThreads - 1
    // workers (0 counts as 1). The pass takes no places in a thread budget; its caller holds them.
    // The output is the same whatever the number: results are stored in the walk's order, and the
    // threads share one working-memory gate (pictures/MemoryGate.h).
    unsigned pictureThreads = 1;
};

// Reads the package at inputPath and writes the result to outputPath (the input never changes).
// Throws what Package, the walk and PackageWriter::commit throw (PackageFormatException for a
// package that cannot be read, IOException / FileCreateException for the output), and
// TemporaryFolderException when the optimiser cannot make a working file.
PresentationPassResult runPresentationPass(const std::string& inputPath, const std::string& outputPath,
                                           const JobSettings& settings, const PassOptions& options = {});

} // namespace trelvane::ooxml
