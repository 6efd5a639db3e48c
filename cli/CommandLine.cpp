#include "cli/CommandLine.h"

#include "engine/CompoundFile.h"
#include "engine/CompressionJob.h"
#include "engine/StringTable.h"
#include "streams/Exception.h"
#include "settings/CompressionLevel.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sys/stat.h>

namespace trelvane::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* usageText =
    "usage: trelvane-compress [OPTIONS] [-o OUTPUT] INPUT...\n"
    "Makes PowerPoint 97-2003 presentations smaller. Without -o each INPUT is written to the same\n"
    "folder with \" (Trelvane)\" before its extension; -o names the output of a single INPUT.\n"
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
    "                       programs by their pictures (embedded presentations are compressed)\n";

// The command line has nobody to ask: embedded documents are flattened only when the settings
// say always, locked files are not retried, and nothing cancels.
class BatchHost : public JobHost {
public:
    explicit BatchHost(bool flatten) : flatten_(flatten) {}
    bool shouldFlatten(const std::string&) override { return flatten_; }
    void addPictures(std::uint32_t) override {}
    void addBytes(std::uint64_t) override {}
    bool pictureDone(std::uint64_t) override { return false; }
    bool retryLockedFile(int) override { return false; }

private:
    bool flatten_;
};

std::string oneLine(const char* text) {
    std::string line = text ? text : "";
    for (char& c : line)
        if (c == '\n')
            c = ' ';
    return line;
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return fs::equivalent(a, b, error) || fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

unsigned long long fileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<unsigned long long>(info.st_size) : 0;
}

// Checks a pair of paths before the job; returns the message number that refuses them, or 0.
int refusal(const std::string& input, const std::string& output) {
    std::error_code error;
    if (fs::is_directory(input, error))
        return 105;
    if (!fs::exists(input, error))
        return 102;
    if (sameFile(input, output))
        return 103;
    return 0;
}

// Compresses one file and prints its line; true when it counts as a success.
bool compressOne(const std::string& input, const std::string& output, const PPSettings& settings, std::ostream& out) {
    std::string name = fs::path(input).filename().string();
    if (int id = refusal(input, output)) {
        out << name << ": failed: " << oneLine(stringText(id)) << "\n";
        return false;
    }
    // Files that are not presentations are turned away before the job, as the desktop
    // application does; a locked file is reported as locked.
    try {
        if (!FileType(input).isPowerPoint()) {
            out << name << ": failed: " << oneLine(stringText(message::notPowerPoint)) << "\n";
            return false;
        }
    } catch (const OLEStorageSharingException&) {
        out << name << ": failed: " << oneLine(stringText(message::inputLocked)) << "\n";
        return false;
    }
    BatchHost host(settings.flattenMode == PPSettings::flattenAlways);
    JobResult result = runCompressionJob(input, output, settings, host);
    switch (result.outcome) {
    case JobOutcome::Compressed: {
        unsigned long long before = fileSize(input);
        unsigned long long after = fileSize(output);
        double reduction = before > 0 ? 100.0 * (1.0 - static_cast<double>(after) / static_cast<double>(before)) : 0;
        char percent[32];
        std::snprintf(percent, sizeof percent, "%.1f%%", reduction);
        out << name << ": " << (after < before ? "compressed" : "not reduced") << ", " << sizeText(before)
            << " -> " << sizeText(after) << ", " << percent << " -> " << output << "\n";
        return true;
    }
    case JobOutcome::NotPowerPoint:
        out << name << ": failed: " << oneLine(stringText(message::notPowerPoint)) << "\n";
        return false;
    case JobOutcome::Failed:
        out << name << ": failed: " << result.description << "\n";
        return false;
    case JobOutcome::Cancelled:
        out << name << ": cancelled: " << oneLine(stringText(message::cancelled)) << "\n";
        return false;
    default:
        out << name << ": failed: " << oneLine(stringText(result.messageId)) << "\n";
        return false;
    }
}

} // namespace

std::string defaultOutputPath(const std::string& inputPath) {
    fs::path path(inputPath);
    fs::path renamed = path.parent_path() / (path.stem().string() + " (Trelvane)" + path.extension().string());
    return renamed.string();
}

std::string sizeText(unsigned long long bytes) {
    char text[64];
    if (bytes >= 1048576)
        std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes) / 1048576.0, stringText(125));
    else if (bytes >= 1024)
        std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes) / 1024.0, stringText(126));
    else
        std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes), stringText(127));
    return text;
}

namespace {

bool parseDisplay(const std::string& text, int& width, int& height) {
    char x = 0;
    char extra = 0;
    return std::sscanf(text.c_str(), "%d%c%d%c", &width, &x, &height, &extra) == 3 && (x == 'x' || x == 'X') &&
           width > 0 && height > 0 && width <= 100000 && height <= 100000;
}

int usageError(std::ostream& err, const std::string& problem) {
    err << "trelvane-compress: " << problem << "\n" << usageText;
    return 2;
}

} // namespace

int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    std::string output;
    std::vector<std::string> inputs;
    // The level gives the starting values; the other compression flags change them wherever they
    // stand on the line, so they are applied after every argument was read.
    PPSettings settings;
    CompressionLevel level = CompressionLevel::normal;
    std::vector<std::function<void(PPSettings&)>> changes;
    bool custom = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        auto value = [&]() -> const std::string* { return i + 1 < arguments.size() ? &arguments[++i] : nullptr; };
        if (argument == "-h" || argument == "--help") {
            out << usageText;
            return 0;
        }
        if (argument == "-o") {
            const std::string* name = value();
            if (!name)
                return usageError(err, "-o needs a file name");
            output = *name;
        } else if (argument == "--level") {
            const std::string* name = value();
            auto chosen = name ? levelFromKeyword(*name) : std::nullopt;
            if (!chosen)
                return usageError(err, "--level takes normal, extra, high or mobile");
            level = *chosen;
        } else if (argument == "--jpeg-quality") {
            const std::string* text = value();
            if (!text || text->size() != 1 || (*text)[0] < '1' || (*text)[0] > '9')
                return usageError(err, "--jpeg-quality takes a number from 1 to 9");
            int quality = encoderQuality((*text)[0] - '0');
            changes.push_back([quality](PPSettings& s) { s.jpegQuality_ = quality; });
            custom = true;
        } else if (argument == "--no-jpeg" || argument == "--no-crop" || argument == "--no-resize") {
            changes.push_back([flag = argument](PPSettings& s) {
                (flag == "--no-jpeg" ? s.useJpeg_ : flag == "--no-crop" ? s.cropPictures_ : s.resizePictures_) = false;
            });
            custom = true;
        } else if (argument == "--display") {
            const std::string* text = value();
            int width = 0;
            int height = 0;
            if (!text || !parseDisplay(*text, width, height))
                return usageError(err, "--display takes WIDTHxHEIGHT, for example 1024x768");
            changes.push_back([width, height](PPSettings& s) {
                s.displayWidth_ = width;
                s.displayHeight_ = height;
            });
            custom = true;
        } else if (argument == "--flatten") {
            const std::string* when = value();
            if (!when || (*when != "never" && *when != "always"))
                return usageError(err, "--flatten takes never or always");
            settings.flattenMode = *when == "always" ? PPSettings::flattenAlways : PPSettings::flattenNever;
        } else if (argument.size() > 1 && argument[0] == '-' && argument != "--") {
            return usageError(err, "unknown option " + argument);
        } else if (argument != "--") {
            inputs.push_back(argument);
        }
    }
    applyLevel(settings, level);
    for (const auto& change : changes)
        change(settings);
    if (custom)
        settings.level = static_cast<int>(CompressionLevel::custom);
    if (inputs.empty())
        return usageError(err, "no input");
    if (!output.empty() && inputs.size() > 1)
        return usageError(err, "-o takes a single input");
    bool allGood = true;
    for (const std::string& input : inputs)
        allGood &= compressOne(input, output.empty() ? defaultOutputPath(input) : output, settings, out);
    return allGood ? 0 : 1;
}

} // namespace trelvane::cli
