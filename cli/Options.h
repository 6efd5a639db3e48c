#pragma once

#include "batch/BatchRules.h"
#include "engine/api/JobSettings.h"
#include "settings/CompressionLevel.h"
#include "settings/NamingOptions.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trelvane::cli {

// Everything the command line was asked to do.
struct Options {
    std::vector<std::string> inputs; // files and folders as given
    std::string filesFrom;           // --files-from: a list of more inputs ("-": standard input)
    bool nullSeparated = false;      // --null: the list's names end with NUL, not a line break
    bool recursive = false;
    std::string output;              // -o: the output of the only input
    std::string outputDir;           // --output-dir: the single folder
    bool inPlace = false;

    bool sameName = false;
    bool overwrite = false;
    bool copyUncompressed = false;
    bool preserveTime = false;
    std::optional<std::string> modifier;
    std::optional<bool> modifierAfter;

    bool savedSettings = false;
    std::optional<CompressionLevel> level;
    std::vector<std::function<void(JobSettings&)>> changes; // compression flags, in the order given
    std::optional<int> flattenMode;

    int jobs = 0; // 0: one per processor
    int pictureThreads = 0; // 0: as many as the processors left free by the files
    bool fullSizeDecode = false;
    std::optional<double> keepLook; // --keep-look[=SIMILARITY]
    bool json = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool breakHardLinks = false; // --break-hard-links: in place, replace a file with other hard links too
};

struct ParseResult {
    Options options;
    std::string error; // a usage error; empty when the arguments were understood
};

ParseResult parseArguments(const std::vector<std::string>& arguments);

extern const char* const usageText;

} // namespace trelvane::cli
