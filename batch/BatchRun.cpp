#include "batch/BatchRun.h"

#include "batch/BatchRules.h"
#include "batch/InPlace.h"
#include "batch/StringTable.h"
#include "engine/api/ThreadBudget.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace trelvane {

namespace fs = std::filesystem;

namespace {

// The job host of one running file: passes the progress and the questions on to the observer and
// stops at the next picture once the run, or the observer, cancels the file.
class ObservedHost : public JobHost {
public:
    ObservedHost(RunObserver& observer, int slot, std::size_t index, bool flatten, const std::atomic<bool>& cancelled)
        : observer_(observer), slot_(slot), index_(index), flatten_(flatten), cancelled_(cancelled) {}

    bool shouldFlatten(const std::string& document) override {
        return observer_.shouldFlatten(slot_, index_, document, flatten_);
    }
    void addPictures(std::uint32_t count) override { observer_.picturesAdded(slot_, count); }
    void addBytes(std::uint64_t bytes) override { observer_.bytesAdded(slot_, bytes); }
    bool pictureDone(std::uint64_t bytes) override {
        if (cancelled_.load())
            return true;
        observer_.pictureDone(slot_, bytes);
        return cancelled_.load() || observer_.fileCancelled(slot_, index_);
    }
    bool retryLockedFile(int messageId) override {
        return !cancelled_.load() && observer_.retryLockedFile(slot_, index_, messageId);
    }

private:
    RunObserver& observer_;
    int slot_;
    std::size_t index_;
    bool flatten_;
    const std::atomic<bool>& cancelled_;
};

// The path a file is known by for comparisons: links and "." / ".." resolved where they exist.
std::string identity(const std::string& path) {
    std::error_code error;
    std::string resolved = fs::weakly_canonical(fs::absolute(path, error), error).string();
    return error ? path : resolved;
}

FileResult clash(const std::string& output, const std::string& other, bool otherIsInput) {
    FileResult result;
    result.state = FileState::Failed;
    result.countedAsFailed = true;
    result.description = fillText(localText(otherIsInput ? 549 : 550), {output, other});
    return result;
}

FileResult cancelledBeforeStart() {
    FileResult result;
    result.state = FileState::Cancelled;
    result.messageId = message::cancelled;
    result.description = localText(message::cancelled);
    return result;
}

FileResult runOne(const RunPlan& plan, const RunFile& file, JobHost& host, const BudgetSeat& seat) {
    try {
        if (file.createFolder) {
            const fs::path folder = fs::path(file.output).parent_path();
            std::error_code error;
            if (!folder.empty() && !fs::is_directory(folder, error))
                createFolderTree(folder.string());
        }
        FileRequest request = plan.common;
        request.input = file.input;
        request.output = file.output;
        // A file kept in a subfolder of the run's folder has its copy there too, beside its output,
        // so that copies of files of one name in different subfolders do not replace each other.
        if (file.createFolder && !request.copyUncompressedTo.empty() && !file.inPlace)
            request.copyUncompressedTo = fs::path(file.output).parent_path().string();
        return file.inPlace ? compressInPlace(request, plan.settings, host, &seat)
                            : compressFile(request, plan.settings, host, &seat);
    } catch (const std::exception& error) {
        return unexpectedFailure(error.what());
    } catch (...) {
        return unexpectedFailure("");
    }
}

} // namespace

std::vector<std::vector<std::size_t>> groupsByOutput(const std::vector<RunFile>& files) {
    std::map<std::string, std::size_t> groupOf;
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto [it, added] = groupOf.emplace(identity(files[i].output), groups.size());
        if (added)
            groups.emplace_back();
        groups[it->second].push_back(i);
    }
    return groups;
}

void refuseOutputClashes(std::vector<RunFile>& files) {
    std::map<std::string, std::size_t> inputs;
    for (std::size_t i = 0; i < files.size(); ++i)
        inputs.emplace(identity(files[i].input), i);
    std::map<std::string, std::size_t> outputs;
    for (std::size_t i = 0; i < files.size(); ++i) {
        RunFile& file = files[i];
        if (file.refused || file.inPlace)
            continue;
        const std::string key = identity(file.output);
        auto input = inputs.find(key);
        if (input != inputs.end() && input->second != i) {
            file.refused = clash(file.output, files[input->second].input, true);
            continue;
        }
        auto [earlier, added] = outputs.emplace(key, i);
        if (!added)
            file.refused = clash(file.output, files[earlier->second].input, false);
    }
}

std::vector<RunFile> planBatchFiles(const std::vector<RunInput>& inputs, const BatchOptions& batch,
                                    const NamingOptions& naming) {
    std::vector<RunFile> files;
    files.reserve(inputs.size());
    for (const RunInput& input : inputs) {
        RunFile file;
        file.input = input.path;
        BatchOptions where = batch;
        if (!batch.sameFolder && !input.below.empty()) {
            where.singleFolder = joinPath(batch.singleFolder, input.below);
            file.createFolder = true;
        }
        file.output = batchOutputName(input.path, where, naming);
        files.push_back(std::move(file));
    }
    refuseOutputClashes(files);
    return files;
}

std::vector<FileResult> executeRun(const RunPlan& plan, RunObserver& observer, std::atomic<bool>& cancelled) {
    std::vector<FileResult> results(plan.files.size());
    const std::vector<std::vector<std::size_t>> groups = groupsByOutput(plan.files);
    std::mutex queueMutex;
    std::size_t nextGroup = 0;
    auto worker = [&](int slot) {
        // Each file being compressed takes a place in the process's thread budget; its picture
        // pass adds workers only where places are left.
        BudgetSeat seat(ThreadBudget::process());
        for (;;) {
            std::size_t group;
            {
                std::lock_guard<std::mutex> lock(queueMutex);
                if (nextGroup >= groups.size())
                    return;
                group = nextGroup++;
            }
            for (std::size_t index : groups[group]) {
                const RunFile& file = plan.files[index];
                FileResult& result = results[index];
                if (file.refused) {
                    result = *file.refused;
                } else if (cancelled.load()) {
                    result = cancelledBeforeStart();
                } else {
                    observer.fileStarted(slot, index, file);
                    ObservedHost host(observer, slot, index, plan.flatten, cancelled);
                    result = runOne(plan, file, host, seat);
                }
                observer.fileFinished(slot, index, file, result);
            }
        }
    };
    const int workers = std::max(1, plan.workers);
    // What a worker thread let out (an observer's failure: the files' own are results), passed on
    // to the caller once every worker has ended.
    std::exception_ptr workerError;
    // Joining threads: however this function is left, none is destroyed while it runs.
    std::vector<std::jthread> threads;
    for (int slot = 1; slot < workers; ++slot) {
        try {
            threads.emplace_back([&, slot]() noexcept {
                try {
                    worker(slot);
                } catch (...) {
                    std::lock_guard<std::mutex> lock(queueMutex);
                    if (!workerError)
                        workerError = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            break; // fewer workers: the ones running, this thread included, take the remaining files
        }
    }
    worker(0);
    for (std::jthread& thread : threads)
        thread.join();
    if (workerError)
        std::rethrow_exception(workerError);
    return results;
}

} // namespace trelvane
