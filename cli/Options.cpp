#include "cli/Options.h"

#include <algorithm>
#include <charconv>
#include <getopt.h>
#include <iterator>
#include <mutex>
#include <string_view>
#include <vector>

namespace trelvane::cli {

const char* const usageText =
    "usage: trelvane-compress [OPTIONS] INPUT...\n"
    "\n"
    "Makes PowerPoint presentations smaller without changing what their slides show: 97-2003 files\n"
    "(.ppt, .pps) and Office Open XML presentations (.pptx, .pptm, .ppsx, .ppsm, .potx, .potm).\n"
    "INPUT is a presentation or a folder of them.\n"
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
    // from_chars itself would accept a leading minus, so the first character must be a digit; this
    // also turns away an empty text. Leading zeros pass: "007" reads as 7.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return false;
    int parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // Three ways to fail: a number too large for int sets error, "12a" stops with end before the
    // last character, and the rest is the range. value is written only after all of them, so a
    // caller's default survives a bad text.
    if (error != std::errc() || end != text.data() + text.size() || parsed < low || parsed > high)
        return false;
    value = parsed;
    return true;
}

// A similarity above 0 and at most 1, written as a plain decimal ("0.97", "1", ".95").
bool parseSimilarity(std::string_view text, double& value) {
    // Letting through only digits and dots keeps out signs, exponents and the words "inf" and
    // "nan", which from_chars can read as floating-point numbers.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string_view::npos)
        return false;
    double parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed, std::chars_format::fixed);
    // A second dot, as in "0.9.7", passes the character check but ends the number early, so end
    // falls short and the text is refused. "0" and "1.01" fail the range.
    if (error != std::errc() || end != text.data() + text.size() || !(parsed > 0 && parsed <= 1))
        return false;
    value = parsed;
    return true;
}

// Splits at the first x or X: "1024x768" gives 1024 and 768, while "10x20x30" fails because
// "20x30" is not a whole number. Each side must be from 1 to 100000. width may already be set when
// the height fails, so both count only when the result is true.
bool parseDisplay(const std::string& text, int& width, int& height) {
    const std::string::size_type x = text.find_first_of("xX");
    if (x == std::string::npos)
        return false;
    const std::string_view all(text);
    return parseNumber(all.substr(0, x), 1, 100000, width) && parseNumber(all.substr(x + 1), 1, 100000, height);
}

// Cross-option rules, once every argument is known.
std::string conflicts(const Options& o) {
    // Help and version need no input, so they skip the rules below. They do not hide an error in a
    // single option, since parseArguments calls this function only when there is none.
    if (o.help || o.version)
        return "";
    if (o.nullSeparated && o.filesFrom.empty())
        return "--null needs --files-from";
    if (o.inputs.empty() && o.filesFrom.empty())
        return "no input";
    // Each condition adds 0 or 1: "-o x.ppt --in-place" gives 1 + 0 + 1 = 2 and is refused. Zero
    // is allowed and means that no destination was named.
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
    // The modifier is optional, so its presence is tested before it is read. The check applies
    // whether or not the other options make use of the text.
    if (o.modifier && !isUsableModifier(*o.modifier))
        return "--modifier: you must enter some text to distinguish the compressed filename from the original "
               "filename";
    const bool fromInput = std::find(o.inputs.begin(), o.inputs.end(), "-") != o.inputs.end();
    // Standard input has no name to derive an output name from, so -o is required. A list from
    // --files-from is refused as well, because it would bring in further inputs.
    if (fromInput && (o.inputs.size() > 1 || o.output.empty() || !o.filesFrom.empty()))
        return "- (standard input) must be the only input and needs -o FILE or -o -";
    if (o.output == "-" && o.json)
        return "choose one of --json and -o - (both write to standard output)";
    return "";
}

// What an option's handler is given: its value ("" when it has none or it was left out) and the
// option as the user wrote it, for messages ("-j" or "--jobs").
struct OptionValue {
    const std::string& text;
    const std::string& name;
    bool given = false;   // a value came with the option (for an optional value)
    bool missing = false; // a value that the option needs was left out
};

// Stores what the option asks for in the options. Returns the usage error, or "" when the value
// is understood.
using OptionHandler = std::string (*)(Options&, const OptionValue&);

// One option of the command line: its long name (nullptr for a letter only), its letter (0 for a
// long name only), whether it takes a value (no_argument, required_argument, optional_argument)
// and its handler.
struct OptionEntry {
    const char* longName;
    char letter;
    int argument;
    OptionHandler handle;
};

template <bool Options::*flag> std::string setFlag(Options& o, const OptionValue&) {
    o.*flag = true;
    return "";
}

// A compression flag turned off, as a change of the settings in the order given.
template <bool JobSettings::*flag> std::string turnOff(Options& o, const OptionValue&) {
    o.changes.push_back([](JobSettings& s) { s.*flag = false; });
    return "";
}

template <bool after> std::string placeModifier(Options& o, const OptionValue&) {
    o.modifierAfter = after;
    return "";
}

// -o FILE and --output-dir DIR.
template <std::string Options::*path> std::string setPath(Options& o, const OptionValue& v) {
    if (v.text.empty())
        return v.name + " needs " + (path == &Options::output ? "a file name" : "a folder");
    o.*path = v.text;
    return "";
}

// -j and --picture-threads: at most four digits, from 1 to 256.
template <int Options::*count> std::string setCount(Options& o, const OptionValue& v) {
    if (v.text.size() <= 4 && parseNumber(v.text, 1, 256, o.*count))
        return "";
    return v.name + " takes a number of " + (count == &Options::jobs ? "files" : "threads") +
           " from 1 to 256";
}

std::string setModifier(Options& o, const OptionValue& v) {
    o.modifier = v.text;
    return v.missing ? "--modifier needs a text" : "";
}

std::string setLevel(Options& o, const OptionValue& v) {
    o.level = levelFromKeyword(v.text);
    return o.level ? "" : "--level takes normal, extra, high or mobile";
}

std::string setJpegQuality(Options& o, const OptionValue& v) {
    int quality = 0;
    if (!parseNumber(v.text, 1, 9, quality))
        return "--jpeg-quality takes a number from 1 to 9";
    const int encoder = encoderQuality(quality);
    o.changes.push_back([encoder](JobSettings& s) { s.jpegQuality = encoder; });
    return "";
}

std::string setDisplay(Options& o, const OptionValue& v) {
    int width = 0;
    int height = 0;
    if (!parseDisplay(v.text, width, height))
        return "--display takes WIDTHxHEIGHT, for example 1024x768";
    o.changes.push_back([width, height](JobSettings& s) {
        s.displayWidth = width;
        s.displayHeight = height;
    });
    return "";
}

std::string setFlatten(Options& o, const OptionValue& v) {
    if (v.text != "never" && v.text != "always")
        return "--flatten takes never or always";
    o.flattenMode = v.text == "always" ? JobSettings::flattenAlways : JobSettings::flattenNever;
    return "";
}

std::string setKeepLook(Options& o, const OptionValue& v) {
    double similarity = JobSettings::defaultKeepLook;
    if (v.given && !parseSimilarity(v.text, similarity))
        return "--keep-look takes a similarity above 0 and at most 1, for example 0.97";
    o.keepLook = similarity;
    return "";
}

std::string setFilesFrom(Options& o, const OptionValue& v) {
    if (v.text.empty())
        return "--files-from needs a file name (- for standard input)";
    o.filesFrom = v.text;
    return "";
}

// Every option, long names in the order an ambiguous prefix lists them.
constexpr OptionEntry optionTable[] = {
    {"recursive", 'r', no_argument, setFlag<&Options::recursive>},
    {nullptr, 'o', required_argument, setPath<&Options::output>},
    {"output-dir", 0, required_argument, setPath<&Options::outputDir>},
    {"in-place", 0, no_argument, setFlag<&Options::inPlace>},
    {"modifier", 0, required_argument, setModifier},
    {"before", 0, no_argument, placeModifier<false>},
    {"after", 0, no_argument, placeModifier<true>},
    {"same-name", 0, no_argument, setFlag<&Options::sameName>},
    {"overwrite", 0, no_argument, setFlag<&Options::overwrite>},
    {"copy-uncompressed", 0, no_argument, setFlag<&Options::copyUncompressed>},
    {"preserve-time", 0, no_argument, setFlag<&Options::preserveTime>},
    {"level", 0, required_argument, setLevel},
    {"jpeg-quality", 0, required_argument, setJpegQuality},
    {"no-jpeg", 0, no_argument, turnOff<&JobSettings::useJpeg>},
    {"no-crop", 0, no_argument, turnOff<&JobSettings::cropPictures>},
    {"no-resize", 0, no_argument, turnOff<&JobSettings::resizePictures>},
    {"display", 0, required_argument, setDisplay},
    {"flatten", 0, required_argument, setFlatten},
    {"saved-settings", 0, no_argument, setFlag<&Options::savedSettings>},
    {"jobs", 'j', required_argument, setCount<&Options::jobs>},
    {"json", 0, no_argument, setFlag<&Options::json>},
    {"picture-threads", 0, required_argument, setCount<&Options::pictureThreads>},
    {"full-size-decode", 0, no_argument, setFlag<&Options::fullSizeDecode>},
    {"keep-look", 0, optional_argument, setKeepLook},
    {"files-from", 0, required_argument, setFilesFrom},
    {"null", 0, no_argument, setFlag<&Options::nullSeparated>},
    {"quiet", 'q', no_argument, setFlag<&Options::quiet>},
    {"help", 'h', no_argument, setFlag<&Options::help>},
    {"version", 0, no_argument, setFlag<&Options::version>},
    {"break-hard-links", 0, no_argument, setFlag<&Options::breakHardLinks>},
};

// The code getopt_long returns for an option: its letter, or a number past every letter.
constexpr int firstLongCode = 256;
int codeOf(std::size_t index) {
    const char letter = optionTable[index].letter;
    return letter != 0 ? letter : firstLongCode + static_cast<int>(index);
}

const OptionEntry* entryOf(int code) {
    for (std::size_t i = 0; i < std::size(optionTable); ++i)
        if (codeOf(i) == code)
            return &optionTable[i];
    return nullptr;
}

// getopt_long's table of long options, ended by a zero entry.
const std::vector<option>& longOptions() {
    static const std::vector<option> table = [] {
        std::vector<option> options;
        for (std::size_t i = 0; i < std::size(optionTable); ++i)
            if (optionTable[i].longName)
                options.push_back({optionTable[i].longName, optionTable[i].argument, nullptr, codeOf(i)});
        options.push_back({nullptr, 0, nullptr, 0});
        return options;
    }();
    return table;
}

// getopt_long's letters: a missing value is reported as ':', and a letter that takes a value has
// ':' after it.
const std::string& shortOptions() {
    static const std::string letters = [] {
        std::string text = ":";
        for (const OptionEntry& entry : optionTable)
            if (entry.letter != 0)
                text += entry.argument == required_argument ? std::string{entry.letter, ':'}
                                                            : std::string{entry.letter};
        return text;
    }();
    return letters;
}

// The option as the user wrote it, for messages: "-o" or "--output-dir".
std::string optionName(int code, int longIndex) {
    if (code < firstLongCode && longIndex < 0)
        return std::string("-") + static_cast<char>(code);
    const OptionEntry* entry = entryOf(code);
    return entry && entry->longName ? std::string("--") + entry->longName : "?";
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
    for (const OptionEntry& entry : optionTable)
        if (entry.longName && std::string_view(entry.longName).substr(0, prefix.size()) == prefix) {
            candidates += std::string(" '--") + entry.longName + "'";
            ++count;
        }
    if (count > 1)
        return "option '--" + prefix + "' is ambiguous; possibilities:" + candidates;
    return "unknown option " + written;
}

// The arguments as getopt_long takes them: the program name first and a null pointer last.
// getopt_long permutes the vector of pointers, never the strings themselves.
class ArgumentVector {
public:
    explicit ArgumentVector(const std::vector<std::string>& arguments) {
        storage_.reserve(arguments.size() + 1);
        storage_.emplace_back("trelvane-compress");
        storage_.insert(storage_.end(), arguments.begin(), arguments.end());
        for (std::string& text : storage_)
            pointers_.push_back(text.data());
        pointers_.push_back(nullptr);
    }
    int count() const { return static_cast<int>(storage_.size()); }
    char** data() { return pointers_.data(); }
    const char* operator[](int index) const { return pointers_[static_cast<std::size_t>(index)]; }

private:
    std::vector<std::string> storage_;
    std::vector<char*> pointers_;
};

// The usage error of one option getopt_long returned (code), or "".
std::string handleOption(Options& o, int code, int longIndex, const std::string& written) {
    if (code == '?')
        return rejectedOption(written, optopt);
    const std::string value = optarg ? optarg : "";
    std::string name = code == ':' ? std::string() : optionName(code, longIndex);
    const bool missing = code == ':';
    if (missing) {
        // A value left out is judged as an empty one, with the option's own message.
        code = optopt;
        name = written.rfind("--", 0) == 0 ? optionName(code, 0) : std::string("-") + static_cast<char>(code);
    }
    const OptionEntry* entry = entryOf(code);
    if (!entry)
        return "unknown option";
    return entry->handle(o, OptionValue{value, name, optarg != nullptr, missing});
}

// getopt_long keeps its place in globals: one parse at a time.
std::mutex parseMutex;

} // namespace

ParseResult parseArguments(const std::vector<std::string>& arguments) {
    ParseResult result;
    Options& o = result.options;
    ArgumentVector argv(arguments);
    std::lock_guard<std::mutex> lock(parseMutex);
    optind = 0; // a full new start, as glibc defines it
    opterr = 0;
    for (;;) {
        int longIndex = -1;
        const int code =
            // NOLINTNEXTLINE(concurrency-mt-unsafe): getopt's globals are used under parseMutex only
            getopt_long(argv.count(), argv.data(), shortOptions().c_str(), longOptions().data(), &longIndex);
        if (code == -1)
            break;
        // The option as written: a long one by its full name, a short one by its letter.
        const std::string written = argv[optind - 1];
        std::string problem = handleOption(o, code, longIndex, written);
        if (result.error.empty())
            result.error = std::move(problem);
    }
    for (int i = optind; i < argv.count(); ++i)
        o.inputs.emplace_back(argv[i]);
    if (result.error.empty())
        result.error = conflicts(o);
    return result;
}

} // namespace trelvane::cli
