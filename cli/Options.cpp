#include "cli/Options.h"

#include <cstdio>
#include <cstdlib>

namespace trelvane::cli {

const char* const usageText =
    "usage: trelvane-compress [OPTIONS] INPUT...\n"
    "\n"
    "Makes PowerPoint 97-2003 presentations (.ppt, .pps) smaller without changing what their slides\n"
    "show. INPUT is a presentation or a folder of them.\n"
    "\n"
    "Inputs and outputs:\n"
    "  -r, --recursive      with a folder, also compress the presentations in its subfolders\n"
    "  -o FILE              write the compressed presentation of the only INPUT to FILE\n"
    "  --output-dir DIR     write every compressed presentation into DIR (created when missing)\n"
    "  --in-place           replace each input by its compressed form, only when that is smaller\n"
    "  --modifier TEXT      text added to the name of a compressed file (default \" (Trelvane)\")\n"
    "  --before, --after    add the text before the name or after it (the default)\n"
    "  --same-name          with --output-dir: keep the original file names\n"
    "  --overwrite          replace compressed files that already exist\n"
    "  --copy-uncompressed  with --output-dir: copy files that do not get smaller into DIR\n"
    "  --preserve-time      give each compressed file the times of its original\n"
    "\n"
    "Compression:\n"
    "  --level LEVEL        normal (1024x768, the default), extra (800x600), high (1280x1024,\n"
    "                       no resizing) or mobile (240x320)\n"
    "  --jpeg-quality N     JPEG quality 1 (smallest) to 9 (best); the levels use 6\n"
    "  --no-jpeg            never re-encode pictures as JPEG\n"
    "  --no-crop            keep the parts of pictures that are cropped out\n"
    "  --no-resize          keep the pixel size of pictures\n"
    "  --display WxH        resize pictures for a display of W x H pixels\n"
    "  --flatten WHEN       never (the default) or always: replace embedded documents of other\n"
    "                       programs by their pictures (embedded presentations are compressed)\n"
    "  --saved-settings     start from the settings the desktop application saved (level, custom\n"
    "                       values, naming, flatten mode); options given here still apply\n"
    "\n"
    "Running and reporting:\n"
    "  -j, --jobs N         compress N files at once (default: one per processor)\n"
    "  --json               print one JSON report instead of the lines and the summary\n"
    "  -q, --quiet          print nothing but errors\n"
    "  -h, --help           show this help\n"
    "  --version            show the version\n"
    "\n"
    "Exit status: 0 when every file was compressed or could not be made smaller, 1 when any\n"
    "failed, 2 for a usage error, 130 when interrupted (Ctrl-C stops at the next picture and\n"
    "leaves no partial file).\n";

namespace {

bool parseDisplay(const std::string& text, int& width, int& height) {
    char x = 0;
    char extra = 0;
    return std::sscanf(text.c_str(), "%d%c%d%c", &width, &x, &height, &extra) == 3 && (x == 'x' || x == 'X') &&
           width > 0 && height > 0 && width <= 100000 && height <= 100000;
}

bool parseJobs(const std::string& text, int& jobs) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    jobs = std::atoi(text.c_str());
    return jobs >= 1 && jobs <= 256;
}

// Cross-option rules, once every argument is known.
std::string conflicts(const Options& o) {
    if (o.help || o.version)
        return "";
    if (o.inputs.empty())
        return "no input";
    int destinations = !o.output.empty() + !o.outputDir.empty() + o.inPlace;
    if (destinations > 1)
        return "choose one of -o, --output-dir and --in-place";
    if (o.sameName && o.outputDir.empty())
        return "--same-name needs --output-dir";
    if (o.copyUncompressed && o.outputDir.empty())
        return "--copy-uncompressed needs --output-dir";
    if (o.json && o.quiet)
        return "choose one of --json and --quiet";
    if (o.modifier && !isUsableModifier(*o.modifier))
        return "--modifier: you must enter some text to distinguish the compressed filename from the original "
               "filename";
    return "";
}

} // namespace

ParseResult parseArguments(const std::vector<std::string>& arguments) {
    ParseResult result;
    Options& o = result.options;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size() && result.error.empty(); ++i) {
        const std::string& a = arguments[i];
        auto value = [&]() -> const std::string* { return i + 1 < arguments.size() ? &arguments[++i] : nullptr; };
        auto fail = [&](const std::string& text) { result.error = text; };
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            o.inputs.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--version") {
            o.version = true;
        } else if (a == "-r" || a == "--recursive") {
            o.recursive = true;
        } else if (a == "-o" || a == "--output-dir" || a == "--modifier") {
            const std::string* text = value();
            if (!text || (a != "--modifier" && text->empty()))
                fail(a + " needs " + (a == "-o" ? "a file name" : a == "--output-dir" ? "a folder" : "a text"));
            else
                (a == "-o" ? o.output : a == "--output-dir" ? o.outputDir : o.modifier.emplace()) = *text;
        } else if (a == "--before" || a == "--after") {
            o.modifierAfter = a == "--after";
        } else if (a == "--in-place") {
            o.inPlace = true;
        } else if (a == "--same-name") {
            o.sameName = true;
        } else if (a == "--overwrite") {
            o.overwrite = true;
        } else if (a == "--copy-uncompressed") {
            o.copyUncompressed = true;
        } else if (a == "--preserve-time") {
            o.preserveTime = true;
        } else if (a == "--saved-settings") {
            o.savedSettings = true;
        } else if (a == "--level") {
            const std::string* name = value();
            auto chosen = name ? levelFromKeyword(*name) : std::nullopt;
            if (!chosen)
                fail("--level takes normal, extra, high or mobile");
            o.level = chosen;
        } else if (a == "--jpeg-quality") {
            const std::string* text = value();
            if (!text || text->size() != 1 || (*text)[0] < '1' || (*text)[0] > '9') {
                fail("--jpeg-quality takes a number from 1 to 9");
            } else {
                int quality = encoderQuality((*text)[0] - '0');
                o.changes.push_back([quality](PPSettings& s) { s.jpegQuality_ = quality; });
            }
        } else if (a == "--no-jpeg" || a == "--no-crop" || a == "--no-resize") {
            o.changes.push_back([a](PPSettings& s) {
                (a == "--no-jpeg" ? s.useJpeg_ : a == "--no-crop" ? s.cropPictures_ : s.resizePictures_) = false;
            });
        } else if (a == "--display") {
            const std::string* text = value();
            int width = 0;
            int height = 0;
            if (!text || !parseDisplay(*text, width, height)) {
                fail("--display takes WIDTHxHEIGHT, for example 1024x768");
            } else {
                o.changes.push_back([width, height](PPSettings& s) {
                    s.displayWidth_ = width;
                    s.displayHeight_ = height;
                });
            }
        } else if (a == "--flatten") {
            const std::string* when = value();
            if (!when || (*when != "never" && *when != "always"))
                fail("--flatten takes never or always");
            else
                o.flattenMode = *when == "always" ? PPSettings::flattenAlways : PPSettings::flattenNever;
        } else if (a == "-j" || a == "--jobs") {
            const std::string* text = value();
            if (!text || !parseJobs(*text, o.jobs))
                fail(a + " takes a number of files from 1 to 256");
        } else if (a.size() > 2 && a.compare(0, 2, "-j") == 0 && a[2] != '-') {
            if (!parseJobs(a.substr(2), o.jobs))
                fail("-j takes a number of files from 1 to 256");
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "-q" || a == "--quiet") {
            o.quiet = true;
        } else {
            fail("unknown option " + a);
        }
    }
    if (result.error.empty())
        result.error = conflicts(o);
    return result;
}

} // namespace trelvane::cli
