#pragma once
// The picture pass of a presentation package: every media part whose uses are all understood and
// measured (ooxml/PictureUses.h) and whose format the optimiser re-encodes goes through the
// picture optimiser with its uses and the slide fitted into the display. A picture it replaces is
// written as the part; a picture that changes format is renamed to the new extension, with every
// relationship to it retargeted and a content-type Default added for the extension. Each use's
// a:srcRect is rewritten to its new crop, or removed when there is none left. Every other byte of
// every part stays; the new package is written to another file, all or nothing.
#include <cstdint>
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
};

// Reads the package at inputPath and writes the result to outputPath (the input never changes).
// Throws what Package, the walk and PackageWriter::commit throw (PackageFormatException for a
// package that cannot be read, IOException / FileCreateException for the output), and
// TemporaryFolderException when the optimiser cannot make a working file.
PresentationPassResult runPresentationPass(const std::string& inputPath, const std::string& outputPath,
                                           const JobSettings& settings);

} // namespace trelvane::ooxml
