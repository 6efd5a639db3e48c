#pragma once

#include "engine/api/JobResult.h"
#include "engine/api/JobSettings.h"
#include "engine/api/Progress.h"

#include <optional>
#include <string>

namespace trelvane {

class BudgetSeat;

// What a front end provides to run a job: the progress sink and the answers to questions.
class JobHost : public Progress {
public:
    // The input or output is locked by another program (messages 156 and 138): true to try again.
    virtual bool retryLockedFile(int messageId) = 0;
};

// What the caller of a job may give it besides the files and the settings.
struct JobOptions {
    // The permission bits (less the umask) of the files the job creates, instead of those of the
    // file they replace or the usual ones of a new document: a compressed copy of a private
    // presentation stays private.
    std::optional<unsigned> outputPermissions;
    // The place the calling thread holds in the thread budget for this file (a run's worker); the
    // picture pass shares it. Without one the pass takes a seat of its own in the process's budget.
    const BudgetSeat* seat = nullptr;
};

// Runs the whole job on one file: opens and classifies the input, counts and compresses its
// pictures, saves the output. The input is never changed; nothing is left at the output path
// unless the job ends Compressed.
JobResult runCompressionJob(const std::string& inputPath, const std::string& outputPath,
                            const JobSettings& settings, JobHost& host, const JobOptions& options = {});

} // namespace trelvane
