#include "cli/Options.h"

#include <algorithm>
#include <charconv>
#include <getopt.h>
#include <mutex>
#include <string_view>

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
    "                       (- for standard output; INPUT - reads standard input)\n"
    "  --output-dir DIR     write every compressed presentation into DIR (created when missing)\n"
    "  --in-place           replace each input by its compressed form, only when that is smaller\n"
    "  --break-hard-links   with --in-place: also replace a file that has other hard links (they\n"
    "                       keep the uncompressed content); without it such a file is kept\n"
    "  --modifier TEXT      text added to the name of a compressed file (default \" (Trelvane)\")\n"
    "  --before, --after    add the text before the name or after it (the default)\n"
    "  --same-name          with --output-dir: keep the original file names\n"
    "  --overwrite          replace compressed files that already exist\n"
    "  --copy-uncompressed  with --output-dir: copy files that do not get smaller into DIR\n"
    "  --preserve-time      give each compressed file the times of its original\n"
    "  --files-from LIST    also compress the files named in LIST, one a line (- for standard\n"
    "                       input); they are taken like files named here\n"
    "  --null               the names in LIST end with a NUL byte (find -print0), not a line break\n"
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
    "  --keep-look[=S]      never let a re-encoded picture fall below structural similarity S\n"
    "                       (default 0.97) to its original at the size its slide shows it:\n"
    "                       try higher JPEG qualities, else keep the original picture\n"
    "  --saved-settings     start from the settings the desktop application saved (level, custom\n"
    "                       values, look guard, naming, flatten mode); options given here still\n"
    "                       apply\n"
    "\n"
    "Running and reporting:\n"
    "  -j, --jobs N         compress N files at once (default: one per processor)\n"
    "  --picture-threads N  use at most N threads for the pictures of one presentation\n"
    "                       (default: the processors the files leave free; same output)\n"
    "  --full-size-decode   decode every JPEG at its full size, even one that is reduced\n"
    "  --json               print one JSON report instead of the lines and the summary\n"
    "  -q, --quiet          print nothing but errors\n"
    "  -h, --help           show this help\n"
    "  --version            show the version\n"
    "\n"
    "Exit status: 0 when every file was compressed or could not be made smaller (or none was\n"
    "found), 1 when any failed or a folder could not be searched, 2 for a usage error, 130 when\n"
    "interrupted by Ctrl-C or SIGTERM and 129 after SIGHUP (a run stops at the next picture and\n"
    "leaves no partial file).\n";

namespace {

// A whole decimal number from low to high, without sign, spaces or anything after it.
bool parseNumber(std::string_view text, int low, int high, int& value) {
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    int parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// A similarity above 0 and at most 1, written as a plain decimal ("0.97", "1", ".95").
bool parseSimilarity(std::string_view text, double& value) {
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos)
        return false;
    double parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || !(parsed > 0 && parsed <= 1))
        return false;
    value = parsed;
    return true;
}

bool parseDisplay(const std::string& text, int& width, int& height) {
    const std::string::size_type x = text.find_first_of("xX");
    if (x == std::string::npos)
        return false;
    const std::string_view all(text);
    return parseNumber(all.substr(0, x), 1, 100000, width) && parseNumber(all.substr(x + 1), 1, 100000, height);
}

// Cross-option rules, once every argument is known.
std::string conflicts(const Options& o) {
    if (o.help || o.version)
        return "";
    if (o.nullSeparated && o.filesFrom.empty())
        return "--null needs --files-from";
    if (o.inputs.empty() && o.filesFrom.empty())
        return "no input";
    int destinations = !o.output.empty() + !o.outputDir.empty() + o.inPlace;
    if (destinations > 1)
        return "choose one of -o, --output-dir and --in-place";
    if (o.sameName && o.outputDir.empty())
        return "--same-name needs --output-dir";
    if (o.breakHardLinks && !o.inPlace)
        return "--break-hard-links needs --in-place";
    if (o.copyUncompressed && o.outputDir.empty())
        return "--copy-uncompressed needs --output-dir";
    if (o.json && o.quiet)
        return "choose one of --json and --quiet";
    if (o.modifier && !isUsableModifier(*o.modifier))
        return "--modifier: you must enter some text to distinguish the compressed filename from the original "
               "filename";
    const bool fromInput = std::find(o.inputs.begin(), o.inputs.end(), "-") != o.inputs.end();
    if (fromInput && (o.inputs.size() > 1 || o.output.empty() || !o.filesFrom.empty()))
        return "- (standard input) must be the only input and needs -o FILE or -o -";
    if (o.output == "-" && o.json)
        return "choose one of --json and -o - (both write to standard output)";
    return "";
}

enum LongOnly {
    outputDirOption = 256,
    inPlaceOption,
    modifierOption,
    beforeOption,
    afterOption,
    sameNameOption,
    overwriteOption,
    copyUncompressedOption,
    preserveTimeOption,
    levelOption,
    jpegQualityOption,
    noJpegOption,
    noCropOption,
    noResizeOption,
    displayOption,
    flattenOption,
    savedSettingsOption,
    jsonOption,
    pictureThreadsOption,
    fullSizeDecodeOption,
    keepLookOption,
    filesFromOption,
    nullOption,
    versionOption,
    breakHardLinksOption,
};

constexpr option longOptions[] = {
    {"recursive", no_argument, nullptr, 'r'},
    {"output-dir", required_argument, nullptr, outputDirOption},
    {"in-place", no_argument, nullptr, inPlaceOption},
    {"modifier", required_argument, nullptr, modifierOption},
    {"before", no_argument, nullptr, beforeOption},
    {"after", no_argument, nullptr, afterOption},
    {"same-name", no_argument, nullptr, sameNameOption},
    {"overwrite", no_argument, nullptr, overwriteOption},
    {"copy-uncompressed", no_argument, nullptr, copyUncompressedOption},
    {"preserve-time", no_argument, nullptr, preserveTimeOption},
    {"level", required_argument, nullptr, levelOption},
    {"jpeg-quality", required_argument, nullptr, jpegQualityOption},
    {"no-jpeg", no_argument, nullptr, noJpegOption},
    {"no-crop", no_argument, nullptr, noCropOption},
    {"no-resize", no_argument, nullptr, noResizeOption},
    {"display", required_argument, nullptr, displayOption},
    {"flatten", required_argument, nullptr, flattenOption},
    {"saved-settings", no_argument, nullptr, savedSettingsOption},
    {"jobs", required_argument, nullptr, 'j'},
    {"json", no_argument, nullptr, jsonOption},
    {"picture-threads", required_argument, nullptr, pictureThreadsOption},
    {"full-size-decode", no_argument, nullptr, fullSizeDecodeOption},
    {"keep-look", optional_argument, nullptr, keepLookOption},
    {"files-from", required_argument, nullptr, filesFromOption},
    {"null", no_argument, nullptr, nullOption},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, versionOption},
    {"break-hard-links", no_argument, nullptr, breakHardLinksOption},
    {nullptr, 0, nullptr, 0},
};

// The option as the user wrote it, for messages: "-o" or "--output-dir".
std::string optionName(int code, int longIndex) {
    if (code < 256 && longIndex < 0)
        return std::string("-") + static_cast<char>(code);
    for (const option& o : longOptions)
        if (o.name && o.val == code)
            return std::string("--") + o.name;
    return "?";
}

// What is wrong with an option getopt_long turned away ('?'): a value given to a long option that
// takes none, a prefix of several long options (listed as getopt_long lists them), or an option
// that does not exist.
std::string rejectedOption(const std::string& written, int code) {
    const bool isLong = written.rfind("--", 0) == 0;
    if (!isLong)
        return code ? std::string("unknown option -") + static_cast<char>(code) : "unknown option " + written;
    if (code != 0)
        return optionName(code, 0) + " does not take a value";
    const std::string prefix = written.substr(2, written.find('=') - 2);
    std::string candidates;
    int count = 0;
    for (const option& o : longOptions)
        if (o.name && std::string_view(o.name).substr(0, prefix.size()) == prefix) {
            candidates += std::string(" '--") + o.name + "'";
            ++count;
        }
    if (count > 1)
        return "option '--" + prefix + "' is ambiguous; possibilities:" + candidates;
    return "unknown option " + written;
}

// getopt_long keeps its place in globals: one parse at a time.
std::mutex parseMutex;

} // namespace

ParseResult parseArguments(const std::vector<std::string>& arguments) {
    ParseResult result;
    Options& o = result.options;
    // getopt_long permutes the vector of pointers, never the strings themselves.
    std::vector<std::string> storage;
    storage.reserve(arguments.size() + 1);
    storage.emplace_back("trelvane-compress");
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (std::string& text : storage)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    std::lock_guard<std::mutex> lock(parseMutex);
    optind = 0; // a full new start, as glibc defines it
    opterr = 0;
    auto fail = [&](const std::string& text) {
        if (result.error.empty())
            result.error = text;
    };
    for (;;) {
        int longIndex = -1;
        // NOLINTNEXTLINE(concurrency-mt-unsafe): getopt's globals are used under parseMutex only
        int code = getopt_long(argc, argv.data(), ":ro:j:qh", longOptions, &longIndex);
        if (code == -1)
            break;
        const std::string value = optarg ? optarg : "";
        // The option as written: a long one by its full name, a short one by its letter.
        const std::string written = argv[static_cast<std::size_t>(optind) - 1];
        std::string name = code == '?' || code == ':' ? std::string() : optionName(code, longIndex);
        const bool missing = code == ':';
        if (missing) {
            // A value left out is judged as an empty one, with the option's own message.
            code = optopt;
            name = written.rfind("--", 0) == 0 ? optionName(code, 0) : std::string("-") + static_cast<char>(code);
        }
        switch (code) {
        case '?': fail(rejectedOption(written, optopt)); break;
        case 'h': o.help = true; break;
        case versionOption: o.version = true; break;
        case 'r': o.recursive = true; break;
        case 'o':
        case outputDirOption:
            if (value.empty())
                fail(name + " needs " + (code == 'o' ? "a file name" : "a folder"));
            else
                (code == 'o' ? o.output : o.outputDir) = value;
            break;
        case modifierOption:
            if (missing)
                fail("--modifier needs a text");
            o.modifier = value;
            break;
        case beforeOption:
        case afterOption: o.modifierAfter = code == afterOption; break;
        case inPlaceOption: o.inPlace = true; break;
        case breakHardLinksOption: o.breakHardLinks = true; break;
        case sameNameOption: o.sameName = true; break;
        case overwriteOption: o.overwrite = true; break;
        case copyUncompressedOption: o.copyUncompressed = true; break;
        case preserveTimeOption: o.preserveTime = true; break;
        case savedSettingsOption: o.savedSettings = true; break;
        case levelOption: {
            auto chosen = levelFromKeyword(value);
            if (!chosen)
                fail("--level takes normal, extra, high or mobile");
            o.level = chosen;
            break;
        }
        case jpegQualityOption: {
            int quality = 0;
            if (!parseNumber(value, 1, 9, quality)) {
                fail("--jpeg-quality takes a number from 1 to 9");
            } else {
                const int encoder = encoderQuality(quality);
                o.changes.push_back([encoder](JobSettings& s) { s.jpegQuality = encoder; });
            }
            break;
        }
        case noJpegOption: o.changes.push_back([](JobSettings& s) { s.useJpeg = false; }); break;
        case noCropOption: o.changes.push_back([](JobSettings& s) { s.cropPictures = false; }); break;
        case noResizeOption: o.changes.push_back([](JobSettings& s) { s.resizePictures = false; }); break;
        case displayOption: {
            int width = 0;
            int height = 0;
            if (!parseDisplay(value, width, height)) {
                fail("--display takes WIDTHxHEIGHT, for example 1024x768");
            } else {
                o.changes.push_back([width, height](JobSettings& s) {
                    s.displayWidth = width;
                    s.displayHeight = height;
                });
            }
            break;
        }
        case flattenOption:
            if (value != "never" && value != "always")
                fail("--flatten takes never or always");
            else
                o.flattenMode = value == "always" ? JobSettings::flattenAlways : JobSettings::flattenNever;
            break;
        case 'j':
            if (value.size() > 4 || !parseNumber(value, 1, 256, o.jobs))
                fail(name + " takes a number of files from 1 to 256");
            break;
        case jsonOption: o.json = true; break;
        case pictureThreadsOption:
            if (value.size() > 4 || !parseNumber(value, 1, 256, o.pictureThreads))
                fail(name + " takes a number of threads from 1 to 256");
            break;
        case fullSizeDecodeOption: o.fullSizeDecode = true; break;
        case keepLookOption: {
            double similarity = JobSettings::defaultKeepLook;
            if (optarg && !parseSimilarity(value, similarity))
                fail("--keep-look takes a similarity above 0 and at most 1, for example 0.97");
            else
                o.keepLook = similarity;
            break;
        }
        case filesFromOption:
            if (value.empty())
                fail("--files-from needs a file name (- for standard input)");
            else
                o.filesFrom = value;
            break;
        case nullOption: o.nullSeparated = true; break;
        case 'q': o.quiet = true; break;
        default: fail("unknown option"); break;
        }
    }
    for (int i = optind; i < argc; ++i)
        o.inputs.emplace_back(argv[static_cast<std::size_t>(i)]);
    if (result.error.empty())
        result.error = conflicts(o);
    return result;
}

} // namespace trelvane::cli
