#pragma once

#include "engine/OLEStorage.h"
#include "engine/PPSettings.h"
#include "engine/Pictures.h"
#include "engine/Progress.h"

#include <string>
#include <vector>

namespace trelvane {

// How one compression job ended. The message numbers are those of the string table.
enum class JobOutcome {
    Compressed,    // the output was written
    NotPowerPoint, // not a presentation: nothing written, nothing to report
    Encrypted,     // message 164
    OldVersion,    // message 155
    InputLocked,   // message 156, and the host chose not to retry
    OutputLocked,  // message 138, and the host chose not to retry
    Failed,        // an error: see report
    Cancelled,     // the host asked to stop during the picture pass
};

struct JobResult {
    JobOutcome outcome = JobOutcome::Failed;
    int messageId = 0;      // the message shown for this outcome, 0 when none
    std::string report;     // for Failed: "Input file:  ...\r\nOutput file: ...\r\n" + description, naming
                            // the file the job was given (never a copy the job made of it)
    std::string description; // for Failed: the exception's description alone
    bool mediumFull = false; // for Failed: the disk was full
    PictureTotals pictures;  // for Compressed: the pictures replaced, embedded presentations' included
    // For Compressed: what the output was written without (a stream too damaged to read, a name the
    // output cannot store, a storage at the root), embedded presentations' included; empty when
    // nothing of the input was left out.
    std::vector<DroppedStream> dropped;
};

// What a front end provides to run a job: the progress sink and the answers to questions.
class JobHost : public Progress {
public:
    // The input or output is locked by another program (messages 156 and 138): true to try again.
    virtual bool retryLockedFile(int messageId) = 0;
};

// Runs the whole job on one file: opens and classifies the input, counts and compresses its
// pictures, saves the output. The input is never changed; nothing is left at the output path
// unless the job ends Compressed.
JobResult runCompressionJob(const std::string& inputPath, const std::string& outputPath, const PPSettings& settings,
                            JobHost& host);

} // namespace trelvane
