#include "cli/CommandLine.h"

#include "batch/BatchFile.h"
#include "batch/BatchRun.h"
#include "batch/StringTable.h"
#include "cli/Options.h"
#include "cli/ProgressDisplay.h"
#include "cli/Report.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsModel.h"
#include "streams/TempFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace trelvane::cli {

namespace fs = std::filesystem;

namespace {

constexpr const char* versionText = "trelvane-compress 1.0\n";
constexpr const char* programName = "trelvane-compress";
constexpr const char* standardStream = "-";

int usageError(std::ostream& err, const std::string& problem) {
    err << programName << ": " << problem << "\nTry '" << programName << " --help' for more information.\n";
    return 2;
}

int plainError(std::ostream& err, const std::string& problem) {
    err << programName << ": " << problem << "\n";
    return 2;
}

int messageError(std::ostream& err, int id) { return plainError(err, oneLine(stringText(id))); }

JobSettings settingsFor(const Options& options, NamingOptions& naming) {
    JobSettings settings;
    if (options.savedSettings) {
        RegistryStore store;
        initialiseSettings(store, settings);
        naming = loadNamingOptions(store, &settings);
    } else {
        applyLevel(settings, CompressionLevel::normal);
        settings.flattenMode = JobSettings::flattenNever;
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
    settings.pictureThreads = options.pictureThreads;
    settings.reducedJpegDecode = !options.fullSizeDecode;
    if (options.keepLook)
        settings.keepLook = *options.keepLook;
    return settings;
}

// The folder part of a path found in root: what lies between root and the name.
std::string folderBelow(const std::string& root, const std::string& path) {
    const std::string prefix = joinPath(root, "");
    std::string rest = path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
    const std::string::size_type slash = rest.rfind('/');
    return slash == std::string::npos ? std::string() : rest.substr(0, slash);
}

// Appends the names of the --files-from list to names: one a line, or each ended by a NUL byte
// with --null. Empty names are skipped; a name "-" is the file of that name, not standard input.
// No name may be longer than the system takes (PATH_MAX - 1 bytes), so a list without line
// breaks cannot fill memory. Returns what is wrong with the list, or "" when it was read whole.
std::string readNameList(const Options& options, std::istream* in, std::vector<std::string>& names) {
    const std::string& list = options.filesFrom;
    const std::string where = "--files-from " + quotedName(list);
    std::ifstream file;
    std::istream* source = in;
    if (list != standardStream) {
        std::error_code error;
        if (fs::is_directory(list, error))
            return where + ": " + std::generic_category().message(EISDIR);
        errno = 0;
        file.open(list, std::ios::binary);
        if (!file)
            return where + ": " + std::generic_category().message(errno ? errno : EIO);
        source = &file;
    } else if (!in) {
        return where + ": no standard input";
    }
    const char separator = options.nullSeparated ? '\0' : '\n';
    const char* entry = options.nullSeparated ? "name " : "line ";
    constexpr std::size_t longest = PATH_MAX - 1;
    std::streambuf* buffer = source->rdbuf();
    std::string name;
    for (std::size_t number = 1;; ++number) {
        name.clear();
        int c = 0;
        while ((c = buffer->sbumpc()) != std::char_traits<char>::eof() && static_cast<char>(c) != separator) {
            if (c == 0)
                return where + ": " + entry + std::to_string(number) +
                       " holds a NUL byte (use --null for a list made by find -print0)";
            if (name.size() == longest)
                return where + ": " + entry + std::to_string(number) + " is longer than " +
                       std::to_string(longest) + " bytes";
            name += static_cast<char>(c);
        }
        if (!name.empty())
            names.push_back(name == standardStream ? std::string("./-") : name);
        if (c == std::char_traits<char>::eof())
            break;
    }
    if (source->bad() || (list != standardStream && file.bad()))
        return where + ": cannot be read";
    return "";
}

// The files named (on the line or in the list) and the presentations in the folders named,
// without repeats. A folder scan leaves out hidden files and files whose names already carry the
// text this run adds; a file named is always taken. What a scan could not look into is added to
// problems.
std::vector<RunInput> expandInputs(const std::vector<std::string>& named, const Options& options,
                                   const NamingOptions& naming, bool& anyFolder,
                                   std::vector<ScanProblem>& problems) {
    std::vector<RunInput> files;
    anyFolder = false;
    ScanFilter filter;
    filter.skipHidden = true;
    if (!options.sameName && !options.inPlace && options.output.empty())
        filter.skipNamed = naming;
    for (const std::string& input : named) {
        std::error_code error;
        if (input != standardStream && fs::is_directory(input, error)) {
            anyFolder = true;
            for (std::string& found :
                 findPresentations(input, options.recursive, filter, &interruptFlag(), &problems)) {
                std::string below = folderBelow(input, found);
                files.push_back({std::move(found), std::move(below)});
            }
        } else {
            files.push_back({input, ""});
        }
    }
    // One file named two ways ("a.ppt", "./a.ppt", a link) is compressed once.
    std::vector<RunInput> unique;
    std::unordered_set<std::string> seen;
    for (RunInput& file : files) {
        std::error_code error;
        std::string identity = fs::weakly_canonical(file.path, error).string();
        if (error)
            identity = file.path;
        if (seen.insert(std::move(identity)).second)
            unique.push_back(std::move(file));
    }
    return unique;
}

// Why out could not be written, once it failed.
class OutputWatch {
public:
    explicit OutputWatch(std::ostream& out) : out_(out) {}
    // Called after each write to out.
    void check() {
        if (!out_ && reason_ == 0)
            reason_ = errno != 0 ? errno : EIO;
    }
    bool failed() const { return reason_ != 0; }
    int reason() const { return reason_; }

private:
    std::ostream& out_;
    int reason_ = 0;
};

// Prints each file's line in the order of the files, as soon as every earlier file is done:
// results to out (unless silent), failures to err (always).
class OrderedPrinter {
public:
    OrderedPrinter(std::size_t count, std::ostream& out, std::ostream& err, ProgressDisplay* display,
                   bool outIsTerminal, bool silent, OutputWatch& watch)
        : lines_(count), toErr_(count, false), ready_(count, false), out_(out), err_(err), display_(display),
          outIsTerminal_(outIsTerminal), silent_(silent), watch_(watch) {}

    void done(std::size_t index, std::string line, bool failure) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_[index] = std::move(line);
        toErr_[index] = failure;
        ready_[index] = true;
        while (next_ < ready_.size() && ready_[next_]) {
            if (toErr_[next_])
                print(err_, lines_[next_], display_);
            else if (!silent_)
                print(out_, lines_[next_], outIsTerminal_ ? display_ : nullptr);
            watch_.check();
            ++next_;
        }
    }

private:
    static void print(std::ostream& target, const std::string& line, ProgressDisplay* display) {
        if (display)
            display->print(target, line);
        else
            target << line << "\n" << std::flush;
    }

    std::vector<std::string> lines_;
    std::vector<bool> toErr_;
    std::vector<bool> ready_;
    std::size_t next_ = 0;
    std::ostream& out_;
    std::ostream& err_;
    ProgressDisplay* display_;
    bool outIsTerminal_;
    bool silent_;
    OutputWatch& watch_;
    std::mutex mutex_;
};

// The command line's view of a run: the board the progress line is drawn from and the printer of
// the lines. The lines name the inputs as given (standard input shows as "-"), each after its
// folder below the folder given ("" for a file named).
class CommandLineObserver : public RunObserver {
public:
    CommandLineObserver(RunBoard& board, OrderedPrinter& printer, const std::vector<RunInput>& inputs,
                        bool toStandardOutput)
        : board_(board), printer_(printer), inputs_(inputs), toStandardOutput_(toStandardOutput) {}

    void fileStarted(int slot, std::size_t index, const RunFile&) override {
        board_.start(slot, quotedName(fs::path(inputs_[index].path).filename().string()));
    }
    void bytesAdded(int slot, std::uint64_t bytes) override { board_.addBytes(slot, bytes); }
    void pictureDone(int slot, std::uint64_t bytes) override { board_.pictureDone(slot, bytes); }
    void fileFinished(int slot, std::size_t index, const RunFile& file, const FileResult& result) override {
        if (slot >= 0)
            board_.finish(slot);
        const std::string output = toStandardOutput_ ? std::string("(standard output)") : file.output;
        const RunInput& input = inputs_[index];
        printer_.done(index, fileLine(input.path, output, result, file.inPlace, input.below), isFailure(result));
    }

private:
    RunBoard& board_;
    OrderedPrinter& printer_;
    const std::vector<RunInput>& inputs_;
    bool toStandardOutput_;
};

int workerCount(const Options& options, std::size_t files) {
    int wanted = options.jobs > 0 ? options.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, std::min<int>(wanted, static_cast<int>(files)));
}

// Standard input copied into a file that has no name from the start: the job opens it through
// /proc/self/fd, and nothing is left behind however the process ends.
class InputCopy {
public:
    ~InputCopy() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // Empty on success, otherwise why it failed.
    std::string make(std::istream& in) {
        std::string pattern = joinPath(trelvane::temporaryFolder(), "trelvane-input.XXXXXX");
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0)
            return pattern + ": " + std::generic_category().message(errno);
        ::unlink(pattern.c_str());
        // The output takes the mode of its input: that of a file made now (0666 less the umask),
        // not the private 0600 of the copy. umask can only be read by setting it; no thread of
        // the run makes files yet.
        const mode_t mask = ::umask(077);
        ::umask(mask);
        if (::fchmod(fd_, 0666 & ~mask) != 0)
            return pattern + ": " + std::generic_category().message(errno);
        char buffer[65536];
        while (in) {
            in.read(buffer, sizeof buffer);
            const char* data = buffer;
            auto left = static_cast<std::size_t>(in.gcount());
            while (left > 0) {
                ssize_t written = ::write(fd_, data, left);
                if (written < 0 && errno == EINTR)
                    continue;
                if (written <= 0)
                    return std::string("copying standard input: ") + std::generic_category().message(errno);
                data += written;
                left -= static_cast<std::size_t>(written);
            }
        }
        if (in.bad())
            return "standard input could not be read";
        path_ = "/proc/self/fd/" + std::to_string(fd_);
        return "";
    }
    const std::string& path() const { return path_; }

private:
    int fd_ = -1;
    std::string path_;
};

// The output meant for standard output: a working file without a name in TMPDIR, which the job
// writes in place through its descriptor path and which is then copied to out. Nothing of it is
// left however the process ends.
class OutputCopy {
public:
    // Empty on success, otherwise why it failed (the folder and the system's reason).
    std::string make() {
        try {
            file_ = std::make_unique<TempFile>("trelvane-output.");
        } catch (const Exception& error) {
            return error.detail() ? error.detail()->describe() : error.message();
        }
        return "";
    }
    std::string path() const { return file_ ? file_->path() : std::string(); }

    // Copies the output to out. Empty on success.
    std::string sendTo(std::ostream& out) {
        int fd = ::open(file_->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::string("the compressed presentation: ") + std::generic_category().message(errno);
        char buffer[65536];
        std::string problem;
        for (;;) {
            ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                problem =
                    std::string("the compressed presentation: ") + std::generic_category().message(errno);
            if (got <= 0)
                break;
            out.write(buffer, got);
            if (!out)
                break;
        }
        ::close(fd);
        out.flush();
        file_.reset();
        return problem;
    }

private:
    std::unique_ptr<TempFile> file_;
};

bool isGoodResult(const FileResult& result) {
    return result.state == FileState::Compressed || result.state == FileState::NotReduced;
}

// One run of the command, once its arguments are understood: the steps from the inputs named to
// the report, each returning the exit status when the run ends there.
class CommandRun {
public:
    CommandRun(const Options& options, std::ostream& out, std::ostream& err, Terminal terminal,
               std::istream* in)
        : options_(options), out_(out), err_(err), terminal_(std::move(terminal)), in_(in), watch_(out),
          toStandardOutput_(options.output == standardStream),
          fromStandardInput_(options.inputs.size() == 1 && options.inputs.front() == standardStream) {}

    int execute();

private:
    std::optional<int> chooseSettings();
    std::optional<int> gatherInputs();
    std::optional<int> checkDestination(BatchOptions& batch);
    std::optional<int> copyStandardStreams();
    void planFiles(const BatchOptions& batch);
    void setCommonRequest(const BatchOptions& batch);
    RunFile namedOutputFile(const RunInput& input) const;
    void refuseIrregularInputs();
    std::vector<FileResult> compressAll();
    void sendStandardOutput(std::vector<FileResult>& results);
    int report(const std::vector<FileResult>& results);
    void emptyReport(bool interrupted);
    RunSummary summaryNow(bool interrupted) const;
    int finish(int status);

    // With -o - the presentation itself is the output: the lines go to the error stream.
    std::ostream& lines() const { return toStandardOutput_ ? err_ : out_; }
    // Outputs named on the line (-o, standard output) or the inputs themselves (--in-place),
    // rather than named from the batch options.
    bool outputsNamed() const { return toStandardOutput_ || !options_.output.empty() || options_.inPlace; }

    const Options& options_;
    std::ostream& out_;
    std::ostream& err_;
    Terminal terminal_;
    std::istream* in_;
    OutputWatch watch_;
    const bool toStandardOutput_;
    const bool fromStandardInput_;
    std::chrono::steady_clock::time_point started_;
    RunPlan plan_;
    NamingOptions naming_;
    std::vector<RunInput> inputs_;
    bool anyFolder_ = false;
    bool scanFailed_ = false;
    // Standard input and output go through temporary files: the job reads and writes files.
    InputCopy inputCopy_;
    OutputCopy outputCopy_;
};

int CommandRun::execute() {
    if (options_.help || options_.version) {
        out_ << (options_.help ? usageText : versionText);
        return finish(0);
    }
    // A presentation is binary: on a terminal it would only garble the screen.
    if (toStandardOutput_ && terminal_.outputIsTerminal)
        return usageError(err_, "compressed data not written to a terminal (redirect it, or use -o FILE)");
    started_ = std::chrono::steady_clock::now();
    if (std::optional<int> status = chooseSettings())
        return *status;
    if (std::optional<int> status = gatherInputs())
        return *status;
    BatchOptions batch;
    if (std::optional<int> status = checkDestination(batch))
        return *status;
    if (std::optional<int> status = copyStandardStreams())
        return *status;
    planFiles(batch);
    std::vector<FileResult> results = compressAll();
    sendStandardOutput(results);
    return finish(report(results));
}

std::optional<int> CommandRun::chooseSettings() {
    plan_.settings = settingsFor(options_, naming_);
    // The text goes into a file name: a "/" would put the output in another folder.
    if (naming_.modifier.find('/') != std::string::npos || !isUsableModifier(naming_.modifier))
        return usageError(err_,
                          "the text added to names must not contain \"/\" and must not be only white space");
    // Nobody can be asked on a command line: "Ask me" leaves embedded documents as they are.
    plan_.flatten = plan_.settings.flattenMode == JobSettings::flattenAlways;
    return std::nullopt;
}

// The files named on the line and in the list, and those found in the folders named.
std::optional<int> CommandRun::gatherInputs() {
    std::vector<std::string> named = options_.inputs;
    if (!options_.filesFrom.empty()) {
        std::string problem = readNameList(options_, in_, named);
        if (!problem.empty())
            return plainError(err_, problem);
    }
    std::vector<ScanProblem> scanProblems;
    inputs_ = expandInputs(named, options_, naming_, anyFolder_, scanProblems);
    // A folder that could not be looked into is a failure, named with the system's reason.
    for (const ScanProblem& problem : scanProblems)
        err_ << programName << ": " << quotedName(problem.path) << ": "
             << std::generic_category().message(problem.error) << "\n";
    scanFailed_ = !scanProblems.empty();
    if (anyFolder_ && interruptFlag().load()) { // the search of the folders was cut short
        emptyReport(true);
        return finish(interruptedStatus);
    }
    if (inputs_.empty()) {
        // Nothing to do is not a mistake: a folder may hold no presentation, a list may be empty.
        emptyReport(false); // a JSON reader still gets a report, with no files
        if (!options_.quiet)
            plainError(err_, anyFolder_ ? "no presentation found in the folders given"
                                        : "no file named in the list");
        return finish(scanFailed_ ? 1 : 0);
    }
    return std::nullopt;
}

// The batch options of the line, and whether the outputs can go where they are asked to.
std::optional<int> CommandRun::checkDestination(BatchOptions& batch) {
    if (!options_.output.empty() && (inputs_.size() > 1 || anyFolder_))
        return usageError(err_, "-o takes a single input");
    batch.sameFolder = options_.outputDir.empty();
    batch.singleFolder = options_.outputDir;
    batch.keepOriginalName = options_.sameName;
    batch.copyUncompressed = options_.copyUncompressed;
    batch.overwriteExisting = options_.overwrite;
    if (batch.sameFolder)
        return std::nullopt;
    std::error_code error;
    fs::create_directories(batch.singleFolder, error);
    if (!fs::is_directory(batch.singleFolder)) {
        if (!error)
            error = std::make_error_code(std::errc::not_a_directory);
        return plainError(err_, "--output-dir " + quotedName(batch.singleFolder) + ": " + error.message());
    }
    std::vector<std::string> paths;
    for (const RunInput& input : inputs_)
        paths.push_back(input.path);
    if (folderConflict(batch, paths))
        return messageError(err_, message::folderConflict);
    return std::nullopt;
}

std::optional<int> CommandRun::copyStandardStreams() {
    if (fromStandardInput_) {
        std::string problem = in_ ? inputCopy_.make(*in_) : std::string("no standard input");
        if (!problem.empty())
            return finish(plainError(err_, "cannot read standard input: " + problem) - 1);
    }
    if (toStandardOutput_) {
        std::string problem = outputCopy_.make();
        if (!problem.empty())
            return finish(plainError(err_, "cannot make a temporary file: " + problem) - 1);
    }
    return std::nullopt;
}

// The files of the run and where their outputs go: from the batch options as the desktop program
// plans them, or as named on the line.
void CommandRun::planFiles(const BatchOptions& batch) {
    setCommonRequest(batch);
    if (outputsNamed()) {
        for (const RunInput& input : inputs_)
            plan_.files.push_back(namedOutputFile(input));
        refuseOutputClashes(plan_.files);
    } else {
        plan_.files = planBatchFiles(inputs_, batch, naming_);
    }
    refuseIrregularInputs();
    plan_.workers = workerCount(options_, plan_.files.size());
}

void CommandRun::setCommonRequest(const BatchOptions& batch) {
    // A file named with -o is the user's choice of output; every other existing output is kept
    // unless --overwrite says otherwise.
    plan_.common.batch = options_.output.empty() && !options_.inPlace;
    plan_.common.overwriteExisting = options_.overwrite;
    plan_.common.preserveDateTime = naming_.preserveDateTime;
    plan_.common.breakHardLinks = options_.breakHardLinks;
    if (batch.copyUncompressed)
        plan_.common.copyUncompressedTo = batch.singleFolder;
}

RunFile CommandRun::namedOutputFile(const RunInput& input) const {
    RunFile file;
    file.input = fromStandardInput_ ? inputCopy_.path() : input.path;
    file.output = file.input;
    file.inPlace = options_.inPlace;
    if (toStandardOutput_)
        file.output = outputCopy_.path();
    else if (!options_.output.empty())
        file.output = options_.output;
    return file;
}

// A pipe or a device named as an input would be read as if it were a file, or wait for ever.
void CommandRun::refuseIrregularInputs() {
    for (RunFile& file : plan_.files) {
        struct stat info {};
        if (fromStandardInput_ || file.refused || ::stat(file.input.c_str(), &info) != 0 ||
            S_ISREG(info.st_mode))
            continue;
        FileResult refused;
        refused.state = FileState::Failed;
        refused.description = "not a regular file (use - to read standard input)";
        file.refused = refused;
    }
}

std::vector<FileResult> CommandRun::compressAll() {
    RunBoard board(static_cast<int>(plan_.files.size()), plan_.workers);
    std::unique_ptr<ProgressDisplay> display;
    if (terminal_.progress && !options_.quiet && !options_.json)
        display = std::make_unique<ProgressDisplay>(board, err_, terminal_.columns);
    OrderedPrinter printer(plan_.files.size(), lines(), err_, display.get(),
                           toStandardOutput_ || terminal_.outputIsTerminal, options_.quiet || options_.json,
                           watch_);
    CommandLineObserver observer(board, printer, inputs_, toStandardOutput_);
    std::vector<FileResult> results = executeRun(plan_, observer, interruptFlag());
    if (display)
        display->stop();
    return results;
}

// With -o -, the presentation made is copied to standard output.
void CommandRun::sendStandardOutput(std::vector<FileResult>& results) {
    if (!toStandardOutput_ || results.empty() || !isGoodResult(results[0]))
        return;
    std::string problem = outputCopy_.sendTo(out_);
    watch_.check();
    if (!problem.empty()) {
        err_ << programName << ": " << problem << "\n";
        results[0].state = FileState::Failed;
    }
}

// Prints the summary or the JSON report and returns the run's exit status.
int CommandRun::report(const std::vector<FileResult>& results) {
    RunSummary summary = summaryNow(interruptFlag().load());
    summary.counters = commandLineCounters(results);
    countLooks(results, summary);
    std::vector<std::pair<std::string, std::string>> paths;
    for (std::size_t i = 0; i < plan_.files.size(); ++i)
        paths.emplace_back(inputs_[i].path,
                           toStandardOutput_ ? std::string(standardStream) : plan_.files[i].output);
    if (options_.json)
        out_ << jsonReport(paths, results, summary);
    else if (!options_.quiet && (results.size() > 1 || summary.interrupted))
        lines() << summaryText(summary);
    lines() << std::flush;
    if (summary.interrupted)
        return interruptedStatus;
    const bool allGood = std::all_of(results.begin(), results.end(), isGoodResult);
    return allGood && !scanFailed_ ? 0 : 1;
}

// The report of a run that has no file to compress.
void CommandRun::emptyReport(bool interrupted) {
    const RunSummary summary = summaryNow(interrupted);
    if (options_.json)
        out_ << jsonReport({}, {}, summary);
    else if (!options_.quiet && interrupted)
        out_ << summaryText(summary);
}

RunSummary CommandRun::summaryNow(bool interrupted) const {
    RunSummary summary;
    summary.interrupted = interrupted;
    summary.lookGuard = plan_.settings.keepLook > 0;
    summary.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    return summary;
}

// The status, once standard output has been flushed: a run whose output could not be written fails.
int CommandRun::finish(int status) {
    out_ << std::flush;
    watch_.check();
    if (!watch_.failed())
        return status;
    err_ << programName
         << ": cannot write to standard output: " << std::generic_category().message(watch_.reason()) << "\n";
    return status == interruptedStatus ? status : 1;
}

} // namespace

std::atomic<bool>& interruptFlag() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::string defaultOutputPath(const std::string& inputPath) {
    return compressedName(inputPath, NamingOptions{});
}

int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, Terminal terminal,
        std::istream* in) {
    errno = 0;
    ParseResult parsed = parseArguments(arguments);
    if (!parsed.error.empty())
        return usageError(err, parsed.error);
    return CommandRun(parsed.options, out, err, std::move(terminal), in).execute();
}

} // namespace trelvane::cli
