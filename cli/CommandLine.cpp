#include "cli/CommandLine.h"

#include "engine/CompressionJob.h"
#include "engine/StringTable.h"

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <sys/stat.h>

namespace trelvane::cli {

namespace {

namespace fs = std::filesystem;

constexpr const char* usageText =
    "usage: trelvane-compress [-o OUTPUT] INPUT...\n"
    "Makes PowerPoint 97-2003 presentations smaller. Without -o each INPUT is written to the same\n"
    "folder with \" (Trelvane)\" before its extension; -o names the output of a single INPUT.\n";

// The command line has nobody to ask: embedded documents stay as they are, locked files are not
// retried, and nothing cancels.
class BatchHost : public JobHost {
public:
    bool shouldFlatten(const std::string&) override { return false; }
    void addPictures(std::uint32_t) override {}
    void addBytes(std::uint64_t) override {}
    bool pictureDone(std::uint64_t) override { return false; }
    bool retryLockedFile(int) override { return false; }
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
    BatchHost host;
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

int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    std::string output;
    std::vector<std::string> inputs;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h" || argument == "--help") {
            out << usageText;
            return 0;
        }
        if (argument == "-o") {
            if (i + 1 == arguments.size()) {
                err << "trelvane-compress: -o needs a file name\n" << usageText;
                return 2;
            }
            output = arguments[++i];
        } else if (argument.size() > 1 && argument[0] == '-' && argument != "--") {
            err << "trelvane-compress: unknown option " << argument << "\n" << usageText;
            return 2;
        } else if (argument != "--") {
            inputs.push_back(argument);
        }
    }
    if (inputs.empty() || (!output.empty() && inputs.size() > 1)) {
        err << (inputs.empty() ? "trelvane-compress: no input\n" : "trelvane-compress: -o takes a single input\n")
            << usageText;
        return 2;
    }
    PPSettings settings;
    bool allGood = true;
    for (const std::string& input : inputs)
        allGood &= compressOne(input, output.empty() ? defaultOutputPath(input) : output, settings, out);
    return allGood ? 0 : 1;
}

} // namespace trelvane::cli
