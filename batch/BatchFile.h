#pragma once

#include "engine/api/CompressionJob.h"
#include "engine/api/JobSettings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trelvane {

// The state of one file of a run; the number is also the index of its picture in a results list.
enum class FileState { Pending = 0, Compressed = 1, Failed = 2, NotReduced = 3, Cancelled = 4, Running = 5 };

const char* fileStateName(FileState state);

// One file of a run and what to do around its job.
struct FileRequest {
    std::string input;
    std::string output;
    bool batch = false;             // a batch run refuses an existing output unless overwriteExisting
    bool overwriteExisting = false;
    bool preserveDateTime = false;  // the output gets the input's access and modification times
    std::string copyUncompressedTo; // folder that receives inputs that did not get smaller; empty for none
    bool breakHardLinks = false;    // in place: replace an input that has other hard links too
};

struct FileResult {
    FileState state = FileState::Pending;
    int messageId = 0;       // the string shown for a failure or cancellation; 0 when the text is description
    std::string description; // the text of messageId, or the engine's description of an error
    std::string report;      // for an engine error: with the input and output paths
    std::string cause;       // the path concerned and the system's reason, when the failure has one
    bool countedAsFailed = false; // failures of the job itself; files turned away before it are not
    std::uint64_t originalSize = 0;
    std::uint64_t compressedSize = 0;
    double reduction = 0;    // percent saved: 100 x (1 - compressed / original)
    double seconds = 0;      // time the job took (compressed files only)
    PictureTotals pictures;  // the pictures the job replaced (compressed files only)
    // What the output was written without (compressed and not reduced files): each stream or
    // storage of the input left out, and why. The file still counts as compressed; report says so.
    std::vector<DroppedStream> dropped;
    // A presentation package's media parts as its pass left them (compressed and not reduced
    // files; empty for a 97-2003 presentation).
    std::vector<PackagePicture> media;
    // The input was a signed package that the job changed: the output's signature no longer
    // holds (compressed and not reduced files). report and detailsText say so (text 570).
    bool signatureInvalidated = false;
};

// What a written output's details add to its sizes, for a row's details and a report:
// droppedText(result.dropped), then text 570 on a line of its own when the signature no longer
// holds; empty when there is neither.
std::string detailsText(const FileResult& result);

// The lines that tell what an output was written without, for a row's details and an error
// report: "Left out of the output:\r\n" then "  <path>: <reason>\r\n" for each item (a control
// character of a name shown as "\xNN"); empty when nothing was left out.
std::string droppedText(const std::vector<DroppedStream>& dropped);

// A stream's path as text shows it: each control character as "\xNN" ("\x05SummaryInformation").
std::string visibleName(const std::string& name);

// True when the path contains ".docx" or ".xlsx" anywhere (case-sensitive): a file the job
// refuses is then reported as a newer Office document of another program (192) rather than as no
// presentation. Presentation packages (.pptx and its kinds) are compressed, and told by content.
bool hasOffice2007Extension(const std::string& path);

// A compound file saved by PowerPoint 95 or earlier. The job recognises it (and compresses the
// 97 copy some of them carry), so a check before the job lets it through although FileType does
// not count it as PowerPoint. Any failure to open the file gives false.
bool isOldPowerPointVersion(const std::string& path);

// Whether the compressed file can be made at path, asked before a one-file run. An existing
// regular file must be writable and its folder must take the new file (the job writes beside it
// and renames over it), and is left as it is; a missing file is created and removed again.
// Locked: another program holds a lock on the existing file. Failed: anything else (a folder or
// device in the way, no permission, a missing folder).
enum class CreateCheck { Created, Locked, Failed };
CreateCheck canCreateFile(const std::string& path);

// Whether two paths name one file: the same file where both exist (links, "." and "..", another
// spelling of the folder), otherwise the same canonical path where they can be resolved, and the
// same text where they cannot. The rule by which a file is never compressed into itself (103).
bool sameFile(const std::string& a, const std::string& b);

// Two of those checks on their own, for a front end that asks its questions in between (a
// result with state Pending when the file passes, otherwise the file turned away with its
// message). Present: a folder (105), a missing file (102). Kind: not a presentation (179) or a
// newer Office document (192), or held by another program so that its kind cannot be read (156).
// Kind lets through a 97-2003 presentation (old versions included), a presentation package and an
// encrypted package (the job answers it with 164, as an encrypted .ppt) unless its name says
// .docx or .xlsx.
FileResult checkInputPresent(const std::string& input);
FileResult checkPresentationKind(const std::string& input);

// The checks compressFile makes before the job, on their own: a result with state Pending when
// the file may go ahead, otherwise the file turned away (Failed, not counted as failed) with its
// message. A front end that asks about a locked input (156) before starting the job uses it.
FileResult checkFile(const FileRequest& request);

// For a file a front end turned away itself (result as checkFile gave it): copies the input into
// request.copyUncompressedTo (when set) as compressFile does for a file that did not get smaller,
// and tells a failure of the copy as compressFile does. The copy is written under a hidden name in
// that folder and renamed over the file of the input's name, which it replaces (except the output
// the request was told not to overwrite, or found locked: that one stays as it is, and so does the
// input itself). It gets the input's permission bits (less the umask). The result comes back as it
// was when the copy was made or not needed. When it cannot be made, a result that had failed
// already keeps its message, with the copy's failure and the reason added to the description;
// any other result fails (counted as failed, cause naming the copy and the reason). Nothing is
// then left in the folder.
FileResult withCopyOfOriginal(const FileRequest& request, FileResult result);

// Checks the paths, runs the job and finishes the file: the sizes and reduction, NotReduced for a
// result that is not smaller, the copied times and the copy of a file that did not compress. The
// output gets the input's permission bits (less the umask). A copy that cannot be made fails the
// file (counted as failed, cause naming the copy and the reason); a file that had already failed
// keeps its message, with the copy's failure added to it. Never throws: an exception of any kind
// fails the file with a message (unexpectedFailure). seat: the place the calling thread holds in the
// thread budget for this file (a run's worker), which the job's picture pass shares.
FileResult compressFile(const FileRequest& request, const JobSettings& settings, JobHost& host,
                        const BudgetSeat* seat = nullptr);

// A file failed by an exception nobody expected; what is the exception's text, empty when it had
// none (not a standard exception).
FileResult unexpectedFailure(const std::string& what);

// Counters of a run, as its summary shows them.
struct RunCounters {
    int processed = 0;
    int failed = 0;
    int compressed = 0; // compressed files, not reduced ones included
    int notReduced = 0;  // of those, the files that did not get smaller
    double reductionSum = 0;
    std::int64_t bytesSaved = 0;
    double seconds = 0;

    void add(const FileResult& result);
    void addCancelledBeforeStart() { ++processed; }
    double averageReduction() const { return compressed > 0 ? reductionSum / compressed : 0; }
};

} // namespace trelvane
