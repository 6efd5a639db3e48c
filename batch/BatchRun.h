#pragma once

#include "batch/BatchFile.h"
#include "batch/BatchRules.h"
#include "engine/api/JobSettings.h"
#include "settings/NamingOptions.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trelvane {

// One file of a run: where it comes from and where it goes.
struct RunFile {
    std::string input;
    std::string output;      // for an in-place file: the input itself
    bool inPlace = false;
    // The output's folder is created (with its parents) when missing: a subfolder of the run's
    // folder. The copy of a file that does not compress (FileRequest::copyUncompressedTo) then goes
    // into that subfolder too, beside the output.
    bool createFolder = false;
    // A failure decided before the run (the output clashes with another file's): the file is not
    // compressed and ends with this result.
    std::optional<FileResult> refused;
};

// Everything a run needs besides the files: what is common to every request, the settings and
// the number of files compressed at once.
struct RunPlan {
    std::vector<RunFile> files;
    FileRequest common; // input and output are set per file
    JobSettings settings;
    bool flatten = false; // the answer to every question about flattening an embedded document
    int workers = 1;
};

// What a front end sees of a run. The calls come from the worker threads, several at once when
// the plan has more than one worker; a slot is the worker (0 to workers - 1) that runs the file.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void fileStarted(int slot, std::size_t index, const RunFile& file) = 0;
    virtual void bytesAdded(int slot, std::uint64_t bytes) = 0;
    virtual void pictureDone(int slot, std::uint64_t bytes) = 0;
    // Every file ends here exactly once, in any order: compressed, failed, refused or cancelled
    // before it started (then without fileStarted, and with slot -1 when no worker took it).
    virtual void fileFinished(int slot, std::size_t index, const RunFile& file, const FileResult& result) = 0;

    // What a front end that shows more, or asks, may add; the defaults ask nobody.
    // The job has found this many more pictures to do in the running file.
    virtual void picturesAdded(int /*slot*/, std::uint32_t /*count*/) {}
    // Asked at every picture of a running file (after pictureDone): true stops that file, which
    // then ends Cancelled, while the run goes on with the others.
    virtual bool fileCancelled(int /*slot*/, std::size_t /*index*/) { return false; }
    // Whether an embedded document of the running file is flattened; planned is the plan's answer.
    // A front end may ask its user here (the worker waits for the answer).
    virtual bool shouldFlatten(int /*slot*/, std::size_t /*index*/, const std::string& /*document*/, bool planned) {
        return planned;
    }
    // Whether the job tries again a file it found locked (messageId tells which); the default
    // gives up at once.
    virtual bool retryLockedFile(int /*slot*/, std::size_t /*index*/, int /*messageId*/) { return false; }
};

// The files whose outputs are the same file, as groups of indices in the order of the files.
std::vector<std::vector<std::size_t>> groupsByOutput(const std::vector<RunFile>& files);

// Marks every file whose output is the output of an earlier file of the list, or the input of
// another file, as refused with a message naming that file: no output of a run replaces another
// output or an input of the same run.
void refuseOutputClashes(std::vector<RunFile>& files);

// One input of a batch run: its path and, for a file found in a folder given, its folder below
// that one ("" for the folder itself and for files named one by one).
struct RunInput {
    std::string path;
    std::string below;
};

// The files of a batch run, planned as both front ends plan them: each output named by
// batchOutputName from the batch options and the naming; with a single folder, a file found in a
// subfolder of a folder given keeps that subfolder below the single folder (created when the
// file runs). Outputs that would replace another output or an input of the run are refused
// (refuseOutputClashes).
std::vector<RunFile> planBatchFiles(const std::vector<RunInput>& inputs, const BatchOptions& batch,
                                    const NamingOptions& naming);

// Runs the plan on plan.workers threads (the calling thread included). Files with one output run
// one after another in their order. Once cancelled becomes true, running jobs stop at their next
// picture and files not started end Cancelled. No exception leaves a file: whatever a job throws
// fails that file with a message. A worker thread that cannot be started leaves its share to the
// others. What the observer throws, on any thread, is thrown here once every worker has ended.
// Returns the results in the order of the files.
std::vector<FileResult> executeRun(const RunPlan& plan, RunObserver& observer, std::atomic<bool>& cancelled);

} // namespace trelvane
