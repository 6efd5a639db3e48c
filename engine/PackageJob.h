#pragma once
// The compression job on an Office Open XML presentation package: the package's picture pass
// (ooxml/PresentationPass.h) run with the job's settings, its progress, stop and thread budget,
// and with the presentations embedded in the package compressed through the right engine.

#include "engine/api/CompressionJob.h"
#include "engine/api/JobResult.h"
#include "ooxml/PresentationPass.h"

#include <optional>
#include <string>
#include <vector>

namespace trelvane {

class BudgetSeat;
class Progress;
struct JobSettings;

// What one package job gathers over the packages and presentations it compresses (its own and
// the embedded ones, at any depth).
struct PackageJobState {
    const JobSettings& settings;
    Progress& progress;
    const BudgetSeat* seat; // the job's place in the thread budget; every pass shares it
    PictureTotals pictures;
    std::vector<DroppedStream> dropped;
    bool signatureInvalidated = false;
    bool cancelled = false; // the progress sink asked to stop
};

// Packages nested deeper than this inside the job's package are left as they are: a package can be
// made to contain itself. The pass's own bound on the levels it hands over.
inline constexpr int maxPackageNesting = ooxml::maxEmbeddingLevels;

// Compresses one embedded presentation, a file at input (a 97-2003 compound file through the .ppt
// job, a package through the package pass, each with its own embedded presentations), into output
// (a working file, written in place when it is an open descriptor). depth: how many packages hold
// it (1 for one embedded in the job's package). Its pictures, what its output left out (behind
// "embedded presentation/") and a signature it invalidated are added to state. True when output
// now holds a smaller presentation; false when it should stay as it was: not a presentation,
// encrypted, damaged, too deep, not smaller, or stopped (state.cancelled is then set). Throws
// IOException when the disk is full.
bool compressEmbeddedPresentation(PackageJobState& state, const std::string& input, const std::string& output,
                                  int depth);

// The whole job on a package (isPresentationPackage): the input read under a shared lock and the
// output checked for locks (the host asked about either, messages 156 and 138), then the pass.
// Cancelled leaves nothing at the output. Throws what
// the pass throws (PackageFormatException for a damaged package, IOException and
// FileCreateException for the output, TemporaryFolderException).
JobResult runPackageJob(const std::string& input, const std::string& output, const JobSettings& settings,
                        JobHost& host, const JobOptions& options);

} // namespace trelvane
