#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trelvane {

// What the look guard found for one picture it judged: the JPEG quality it settled on and the
// structural similarity that quality reached (the last one tried when the original was kept).
struct LookCheck {
    enum class Outcome { accepted, raised, kept };
    bool judged = false;
    Outcome outcome = Outcome::accepted; // accepted: the level's quality kept the look
    int quality = 0;
    double similarity = 0;
};

// One media part of a presentation package as the package's picture pass left it.
struct PackagePicture {
    std::string part;    // its part name in the input ("/ppt/media/image1.png")
    std::string newPart; // its part name in the output: the same unless it changed format
    std::uint64_t uses = 0;
    bool replaced = false;
    std::string reason; // why it stayed as it was ("" when replaced)
    std::uint64_t bytesBefore = 0;
    std::uint64_t bytesAfter = 0; // its size in the output
    bool operator==(const PackagePicture&) const = default;
};

// The pictures replaced by the picture walks of one job: how many, and their records' sizes
// before and after.
struct PictureTotals {
    std::uint32_t replaced = 0;
    std::uint64_t bytesBefore = 0;
    std::uint64_t bytesAfter = 0;
    std::vector<LookCheck> looks; // the look guard's findings, in the walks' order
};

// A part of the input the output is written without: its path ("/" between storage and stream
// names, "embedded presentation/" before those of an embedded presentation) and why.
struct DroppedStream {
    std::string stream;
    std::string reason;
    bool operator==(const DroppedStream&) const = default;
};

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
    // For Compressed, a presentation package: every media part of the package itself that its
    // pass looked at, in the pass's order (embedded presentations' pictures count in pictures
    // only). Empty for a 97-2003 presentation.
    std::vector<PackagePicture> media;
    // For Compressed: the input was a signed package (or held one) whose parts the job changed, so
    // the signature the output still carries no longer holds.
    bool signatureInvalidated = false;
};

} // namespace trelvane
