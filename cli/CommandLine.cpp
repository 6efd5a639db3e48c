#include "cli/CommandLine.h"

#include "cli/Options.h"
#include "cli/ProgressDisplay.h"
#include "cli/Report.h"
#include "batch/BatchFile.h"
#include "batch/StringTable.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsModel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <ostream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace trelvane::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* versionText = "trelvane-compress 1.0\n";
constexpr int interruptedStatus = 130;

// One file of the run: where it comes from and goes to.
struct PlannedFile {
    std::string input;
    std::string output; // for --in-place: the input itself
    bool inPlace = false;
};

// The job host of one running file: reports to the board, stops at the next picture once the run
// is interrupted, and answers questions as a command line must (nobody to ask).
class FileHost : public JobHost {
public:
    FileHost(RunBoard& board, int slot, bool flatten) : board_(board), slot_(slot), flatten_(flatten) {}

    bool shouldFlatten(const std::string&) override { return flatten_; }
    void addPictures(std::uint32_t) override {}
    void addBytes(std::uint64_t bytes) override { board_.addBytes(slot_, bytes); }
    bool pictureDone(std::uint64_t bytes) override {
        if (interruptFlag().load())
            return true;
        board_.pictureDone(slot_, bytes);
        return false;
    }
    bool retryLockedFile(int) override { return false; }

private:
    RunBoard& board_;
    int slot_;
    bool flatten_;
};

int usageError(std::ostream& err, const std::string& problem) {
    err << "trelvane-compress: " << problem << "\n" << usageText;
    return 2;
}

int messageError(std::ostream& err, int id) {
    err << "trelvane-compress: " << oneLine(stringText(id)) << "\n";
    return 2;
}

PPSettings settingsFor(const Options& options, NamingOptions& naming) {
    PPSettings settings;
    if (options.savedSettings) {
        RegistryStore store;
        initialiseSettings(store, settings);
        naming = loadNamingOptions(store, &settings);
    } else {
        applyLevel(settings, CompressionLevel::normal);
        settings.flattenMode = PPSettings::flattenNever;
    }
    if (options.level)
        applyLevel(settings, *options.level);
    for (const auto& change : options.changes)
        change(settings);
    if (!options.changes.empty())
        settings.level = static_cast<int>(CompressionLevel::custom);
    if (options.flattenMode)
        settings.flattenMode = *options.flattenMode;
    if (options.modifier)
        naming.modifier = *options.modifier;
    if (options.modifierAfter && *options.modifierAfter != naming.modifierAfter) {
        // The text changes sides: its separator follows, as in the desktop application's options
        // (" (Trelvane)" after the name becomes "(Trelvane) " before it), unless it was given here.
        if (!options.modifier)
            naming.modifier = moveSeparator(naming.modifier, !*options.modifierAfter);
        naming.modifierAfter = *options.modifierAfter;
    }
    if (options.preserveTime)
        naming.preserveDateTime = true;
    return settings;
}

// The files named on the line and the presentations in the folders named, without repeats.
std::vector<std::string> expandInputs(const Options& options, bool& anyFolder) {
    std::vector<std::string> files;
    anyFolder = false;
    for (const std::string& input : options.inputs) {
        std::error_code error;
        if (fs::is_directory(input, error)) {
            anyFolder = true;
            for (std::string& found : findPresentations(input, options.recursive, &interruptFlag()))
                files.push_back(std::move(found));
        } else {
            files.push_back(input);
        }
    }
    // One file named two ways ("a.ppt", "./a.ppt", a link) is compressed once.
    std::vector<std::string> unique;
    std::vector<std::string> seen;
    for (std::string& file : files) {
        std::error_code error;
        std::string identity = fs::weakly_canonical(file, error).string();
        if (error)
            identity = file;
        if (std::find(seen.begin(), seen.end(), identity) == seen.end()) {
            seen.push_back(identity);
            unique.push_back(std::move(file));
        }
    }
    return unique;
}

// Runs the job into a private file beside the input and renames it over the input only when the
// result is smaller; the input keeps its permissions.
FileResult compressInPlace(FileRequest request, const PPSettings& settings, JobHost& host) {
    std::error_code error;
    fs::path target = fs::canonical(request.input, error);
    if (error)
        target = request.input;
    fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // A hidden name beside the input, cut to fit the file system's name limit.
    constexpr std::size_t nameLimit = 255;
    constexpr std::size_t decoration = 8; // the leading dot and ".XXXXXX"
    std::string hidden = ".";
    hidden += target.filename().string().substr(0, nameLimit - decoration);
    hidden += ".XXXXXX";
    std::string temporary = (folder / hidden).string();
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        std::error_code checkError;
        int id = fs::is_directory(request.input, checkError) ? message::inputIsFolder
                 : !fs::exists(request.input, checkError)    ? message::inputMissing
                                                         : message::outputNotCreated;
        FileResult result;
        result.state = FileState::Failed;
        result.messageId = id;
        result.description = stringText(id);
        return result;
    }
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0)
        ::fchmod(fd, status.st_mode & 07777);
    ::close(fd);
    request.input = target.string();
    request.output = temporary;
    request.batch = false; // the private file is ours to replace
    FileResult result = compressFile(request, settings, host);
    if (result.state == FileState::Compressed && std::rename(temporary.c_str(), target.c_str()) != 0) {
        result.state = FileState::Failed;
        result.countedAsFailed = true;
        result.messageId = 0;
        result.description = std::string("Cannot replace the input: ") + std::strerror(errno);
    }
    ::unlink(temporary.c_str());
    return result;
}

// Prints each file's line in the order of the files, as soon as every earlier file is done.
class OrderedPrinter {
public:
    OrderedPrinter(std::size_t count, std::ostream& out, ProgressDisplay* display, bool silent)
        : lines_(count), ready_(count, false), out_(out), display_(display), silent_(silent) {}

    void done(std::size_t index, std::string line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_[index] = std::move(line);
        ready_[index] = true;
        while (next_ < ready_.size() && ready_[next_]) {
            if (!silent_) {
                if (display_)
                    display_->print(out_, lines_[next_]);
                else
                    out_ << lines_[next_] << "\n" << std::flush;
            }
            ++next_;
        }
    }

private:
    std::vector<std::string> lines_;
    std::vector<bool> ready_;
    std::size_t next_ = 0;
    std::ostream& out_;
    ProgressDisplay* display_;
    bool silent_;
    std::mutex mutex_;
};

struct RunPlan {
    std::vector<PlannedFile> files;
    FileRequest common;
    PPSettings settings;
    bool flatten = false;
    int workers = 1;
};

// Files that write the same output run one after another, in order, on one worker, so that the
// results are those of a run of one file at a time.
std::vector<std::vector<std::size_t>> groupsByOutput(const std::vector<PlannedFile>& files) {
    std::map<std::string, std::size_t> groupOf;
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::error_code error;
        std::string key = fs::weakly_canonical(files[i].output, error).string();
        auto [it, added] = groupOf.emplace(key, groups.size());
        if (added)
            groups.emplace_back();
        groups[it->second].push_back(i);
    }
    return groups;
}

std::vector<FileResult> execute(const RunPlan& plan, RunBoard& board, OrderedPrinter& printer) {
    std::vector<FileResult> results(plan.files.size());
    std::vector<std::vector<std::size_t>> groups = groupsByOutput(plan.files);
    std::mutex queueMutex;
    std::size_t nextGroup = 0;
    auto worker = [&](int slot) {
        for (;;) {
            std::size_t group;
            {
                std::lock_guard<std::mutex> lock(queueMutex);
                if (nextGroup >= groups.size())
                    return;
                group = nextGroup++;
            }
            for (std::size_t index : groups[group]) {
                const PlannedFile& file = plan.files[index];
                FileResult& result = results[index];
                if (interruptFlag().load()) {
                    result.state = FileState::Cancelled;
                    result.messageId = message::cancelled;
                    result.description = stringText(message::cancelled);
                } else {
                    board.start(slot, fs::path(file.input).filename().string());
                    FileHost host(board, slot, plan.flatten);
                    FileRequest request = plan.common;
                    request.input = file.input;
                    request.output = file.output;
                    result = file.inPlace ? compressInPlace(request, plan.settings, host)
                                          : compressFile(request, plan.settings, host);
                    board.finish(slot);
                }
                printer.done(index, fileLine(file.input, file.output, result, file.inPlace));
            }
        }
    };
    std::vector<std::thread> threads;
    for (int slot = 1; slot < plan.workers; ++slot)
        threads.emplace_back(worker, slot);
    worker(0);
    for (std::thread& thread : threads)
        thread.join();
    return results;
}

int workerCount(const Options& options, std::size_t files) {
    int wanted = options.jobs > 0 ? options.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, std::min<int>(wanted, static_cast<int>(files)));
}

} // namespace

std::atomic<bool>& interruptFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::string defaultOutputPath(const std::string& inputPath) { return compressedName(inputPath, NamingOptions{}); }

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

int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, Terminal terminal) {
    ParseResult parsed = parseArguments(arguments);
    if (!parsed.error.empty())
        return usageError(err, parsed.error);
    const Options& options = parsed.options;
    if (options.help) {
        out << usageText;
        return 0;
    }
    if (options.version) {
        out << versionText;
        return 0;
    }
    const auto started = std::chrono::steady_clock::now();

    RunPlan plan;
    NamingOptions naming;
    plan.settings = settingsFor(options, naming);
    // The text goes into a file name: a "/" would put the output in another folder.
    if (naming.modifier.find('/') != std::string::npos || !isUsableModifier(naming.modifier))
        return usageError(err, "the text added to names must not contain \"/\" and must not be only white space");
    // Nobody can be asked on a command line: "Ask me" leaves embedded documents as they are.
    plan.flatten = plan.settings.flattenMode == PPSettings::flattenAlways;

    bool anyFolder = false;
    std::vector<std::string> inputs = expandInputs(options, anyFolder);
    if (anyFolder && interruptFlag().load()) { // the search of the folders was cut short
        RunSummary summary;
        summary.interrupted = true;
        summary.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (options.json)
            out << jsonReport({}, {}, summary);
        else if (!options.quiet)
            out << summaryText(summary);
        return interruptedStatus;
    }
    if (inputs.empty())
        return usageError(err, "no presentation found in the folders given");
    if (!options.output.empty() && (inputs.size() > 1 || anyFolder))
        return usageError(err, "-o takes a single input");

    BatchOptions batch;
    batch.sameFolder = options.outputDir.empty();
    batch.singleFolder = options.outputDir;
    batch.keepOriginalName = options.sameName;
    batch.copyUncompressed = options.copyUncompressed;
    batch.overwriteExisting = options.overwrite;
    if (!batch.sameFolder) {
        std::error_code error;
        if (!fs::is_directory(batch.singleFolder, error) &&
            (fs::exists(batch.singleFolder, error) || !createFolderTree(batch.singleFolder)))
            return messageError(err, 168);
        if (folderConflict(batch, inputs))
            return messageError(err, message::folderConflict);
    }

    // A file named with -o is the user's choice of output; every other existing output is kept
    // unless --overwrite says otherwise.
    plan.common.batch = options.output.empty() && !options.inPlace;
    plan.common.overwriteExisting = options.overwrite;
    plan.common.preserveDateTime = naming.preserveDateTime;
    if (batch.copyUncompressed)
        plan.common.copyUncompressedTo = batch.singleFolder;
    for (const std::string& input : inputs) {
        PlannedFile file{input, input, options.inPlace};
        if (!options.output.empty())
            file.output = options.output;
        else if (!options.inPlace)
            file.output = batchOutputName(input, batch, naming);
        plan.files.push_back(file);
    }
    plan.workers = workerCount(options, plan.files.size());

    RunBoard board(static_cast<int>(plan.files.size()), plan.workers);
    std::unique_ptr<ProgressDisplay> display;
    if (terminal.progress && !options.quiet && !options.json)
        display = std::make_unique<ProgressDisplay>(board, err);
    OrderedPrinter printer(plan.files.size(), out, terminal.outputIsTerminal ? display.get() : nullptr,
                           options.quiet || options.json);
    std::vector<FileResult> results = execute(plan, board, printer);
    if (display)
        display->stop();

    RunSummary summary;
    for (const FileResult& result : results)
        summary.counters.add(result);
    summary.interrupted = interruptFlag().load();
    summary.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::vector<std::pair<std::string, std::string>> paths;
    for (const PlannedFile& file : plan.files)
        paths.emplace_back(file.input, file.output);
    if (options.json)
        out << jsonReport(paths, results, summary);
    else if (!options.quiet && (results.size() > 1 || summary.interrupted))
        out << summaryText(summary);
    out << std::flush;

    if (summary.interrupted)
        return interruptedStatus;
    bool allGood = std::all_of(results.begin(), results.end(), [](const FileResult& r) {
        return r.state == FileState::Compressed || r.state == FileState::NotReduced;
    });
    return allGood ? 0 : 1;
}

} // namespace trelvane::cli
