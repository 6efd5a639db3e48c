#include "engine/PackageJob.h"

#include "engine/api/FileLocks.h"
#include "engine/api/FileProbe.h"
#include "engine/api/JobSettings.h"
#include "engine/api/MessageIds.h"
#include "engine/api/Progress.h"
#include "engine/api/ThreadBudget.h"
#include "engine/cfb/FileHandle.h"
#include "engine/cfb/StorageError.h"
#include "ooxml/ContentTypes.h"
#include "ooxml/Package.h"
#include "ooxml/PresentationPass.h"
#include "ooxml/Relationships.h"
#include "streams/Ascii.h"
#include "streams/Exception.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

namespace trelvane {

namespace {

// The content types of a presentation's main part: presentation, slide show and template, plain
// and macro-enabled. Strict packages use the same types.
constexpr std::array<std::string_view, 6> mainPartTypes = {
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
    "application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml",
    "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml",
    "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml",
    "application/vnd.ms-powerpoint.slideshow.macroEnabled.main+xml",
    "application/vnd.ms-powerpoint.template.macroEnabled.main+xml",
};

bool isMainPartType(std::string_view type) {
    return std::any_of(mainPartTypes.begin(), mainPartTypes.end(),
                       [type](std::string_view main) { return equalNoCase(type, main); });
}

// A regular file whose first bytes are a ZIP local file header, as every package's are. Opened
// without blocking, so that a pipe or a device is never waited on.
bool startsAsZip(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    char head[4] = {};
    const bool zip = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::pread(fd, head, sizeof head, 0) == 4 &&
                     std::memcmp(head, "PK\x03\x04", sizeof head) == 0;
    ::close(fd);
    return zip;
}

std::uint64_t fileSize(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// What the job needs to know of a package before its pass: how many pictures it may hold (the
// parts of an image type), and whether it is signed.
struct Survey {
    std::size_t pictures = 0;
    bool signedPackage = false;
};

Survey survey(const std::string& path) {
    const ooxml::Package package(path);
    const ooxml::ContentTypes types = ooxml::ContentTypes::read(package);
    Survey found;
    for (const ooxml::Package::Entry& entry : package.entries()) {
        if (entry.kind != ooxml::Package::EntryKind::Part)
            continue;
        const std::optional<std::string> type = types.contentTypeOf(entry.partName);
        if (type && type->compare(0, 6, "image/") == 0)
            ++found.pictures;
    }
    constexpr std::string_view signature = "/digital-signature/origin";
    const ooxml::Relationships packageRelationships = ooxml::Relationships::read(package, "/");
    for (const ooxml::Relationship& relationship : packageRelationships.all())
        if (relationship.type.size() >= signature.size() &&
            relationship.type.compare(relationship.type.size() - signature.size(), signature.size(), signature) == 0)
            found.signedPackage = true;
    return found;
}

// The pass's progress in the job's terms: the pictures counted, and their bytes shared out evenly
// over the pictures done (the pass names no picture when it reports one).
class PassProgress {
public:
    explicit PassProgress(PackageJobState& state) : state_(state) {}

    void counted(std::size_t count, std::uint64_t bytes) {
        count_ = count;
        bytes_ = bytes;
        state_.progress.addPictures(static_cast<std::uint32_t>(std::min<std::size_t>(count, UINT32_MAX)));
        state_.progress.addBytes(bytes_);
    }

    // False when the pass should stop.
    bool done() {
        if (state_.cancelled)
            return false;
        ++done_;
        std::uint64_t share = 0;
        if (done_ < count_)
            share = bytes_ / count_;
        else if (done_ == count_)
            share = bytes_ - bytes_ / count_ * (count_ - 1);
        if (state_.progress.pictureDone(share))
            state_.cancelled = true;
        return !state_.cancelled;
    }

private:
    PackageJobState& state_;
    std::uint64_t bytes_ = 0;
    std::size_t count_ = 0;
    std::size_t done_ = 0;
};

// The host of a 97-2003 presentation embedded in a package: its progress goes to the job's, and
// its working files are never locked by anyone else.
class EmbeddedHost : public JobHost {
public:
    explicit EmbeddedHost(Progress& outer) : outer_(outer) {}
    bool shouldFlatten(const std::string& programId) override { return outer_.shouldFlatten(programId); }
    void addPictures(std::uint32_t count) override { outer_.addPictures(count); }
    void addBytes(std::uint64_t bytes) override { outer_.addBytes(bytes); }
    bool pictureDone(std::uint64_t bytes) override { return outer_.pictureDone(bytes); }
    bool retryLockedFile(int) override { return false; }

private:
    Progress& outer_;
};

void addTotals(PictureTotals& into, const PictureTotals& from) {
    into.replaced += from.replaced;
    into.bytesBefore += from.bytesBefore;
    into.bytesAfter += from.bytesAfter;
    into.looks.insert(into.looks.end(), from.looks.begin(), from.looks.end());
}

// Runs the pass on one package; false when it was stopped (nothing written). media, when given,
// receives the package's own pictures.
bool compressPackage(PackageJobState& state, const std::string& input, const std::string& output, int depth,
                     const std::optional<unsigned>& permissions, std::vector<PackagePicture>* media) {
    const Survey found = survey(input);
    PassProgress progress(state);
    bool embeddedChanged = false;

    ooxml::PassOptions options;
    options.picturesCounted = [&progress](std::size_t count, std::uint64_t bytes) { progress.counted(count, bytes); };
    options.pictureDone = [&progress] { return progress.done(); };
    options.compressEmbedded = [&state, &embeddedChanged, depth](const ooxml::EmbeddedRequest& request) {
        ooxml::EmbeddedCompression outcome;
        outcome.written = compressEmbeddedPresentation(state, request.inputPath, request.outputPath, depth + 1);
        outcome.cancelled = state.cancelled;
        if (!outcome.written && !outcome.cancelled)
            outcome.reason = "not a presentation this job makes smaller";
        embeddedChanged = embeddedChanged || outcome.written;
        return outcome; // its pictures are in the job's totals already
    };
    options.embeddingLevels = std::max(0, maxPackageNesting - depth);
    options.shouldFlatten = [&state](const std::string& programId) { return state.progress.shouldFlatten(programId); };
    options.outputPermissions = permissions;

    // The job's thread counts as one of the pass's threads; more come from the budget's free places,
    // no more than the settings allow or than there are pictures.
    ThreadBudget& budget = ThreadBudget::process();
    const BudgetSeat seat(budget, state.seat);
    const BudgetPlaces places(budget, extraPicturePlaces(state.settings.pictureThreads, found.pictures, seat));
    options.pictureThreads = 1 + static_cast<unsigned>(places.taken());

    // An output that is an open descriptor (a working file: standard output's, an embedded
    // presentation's, an in-place replacement's) is written in place by the package writer.
    const ooxml::PresentationPassResult results =
        ooxml::runPresentationPass(input, output, state.settings, options);
    if (results.cancelled || state.cancelled) {
        state.cancelled = true;
        if (!results.cancelled && !cfb::isDescriptorPath(output))
            ::unlink(output.c_str()); // stopped inside an embedded presentation after the last picture
        return false;
    }

    bool changed = embeddedChanged;
    for (const ooxml::FlattenResult& object : results.flattened)
        changed = changed || object.flattened;
    for (const ooxml::PictureResult& picture : results.pictures) {
        changed = changed || !picture.storedWith.empty();
        if (picture.replaced) {
            changed = true;
            ++state.pictures.replaced;
            state.pictures.bytesBefore += picture.oldSize;
            state.pictures.bytesAfter += picture.newSize;
        }
        if (media)
            media->push_back({picture.partName, picture.newPartName, picture.uses, picture.replaced, picture.reason,
                              picture.oldSize, picture.newSize});
    }
    if (found.signedPackage && changed)
        state.signatureInvalidated = true;
    return true;
}

} // namespace

bool isPresentationPackage(const std::string& path) {
    if (!startsAsZip(path))
        return false;
    try {
        const ooxml::Package package(path);
        const ooxml::ContentTypes types = ooxml::ContentTypes::read(package);
        return std::any_of(package.entries().begin(), package.entries().end(),
                           [&types](const ooxml::Package::Entry& entry) {
                               if (entry.kind != ooxml::Package::EntryKind::Part)
                                   return false;
                               const std::optional<std::string> type = types.contentTypeOf(entry.partName);
                               return type && isMainPartType(*type);
                           });
    } catch (const Exception&) {
    } catch (const std::exception&) { // the package layer's refusals of its own misuse, out of memory
    }
    return false;
}

bool compressEmbeddedPresentation(PackageJobState& state, const std::string& input, const std::string& output,
                                  int depth) {
    if (state.cancelled)
        return false;
    if (isPresentationPackage(input)) {
        if (depth > maxPackageNesting)
            return false;
        try {
            return compressPackage(state, input, output, depth, std::nullopt, nullptr) &&
                   fileSize(output) < fileSize(input);
        } catch (const PackageFormatException&) {
            return false; // a damaged package stays as it is
        }
    }
    EmbeddedHost host(state.progress);
    JobOptions options;
    options.seat = state.seat;
    const JobResult result = runCompressionJob(input, output, state.settings, host, options);
    switch (result.outcome) {
    case JobOutcome::Compressed: {
        addTotals(state.pictures, result.pictures);
        for (const DroppedStream& item : result.dropped)
            state.dropped.push_back({"embedded presentation/" + item.stream, item.reason});
        return fileSize(output) < fileSize(input);
    }
    case JobOutcome::Cancelled:
        state.cancelled = true;
        return false;
    case JobOutcome::Failed:
        if (result.mediumFull)
            throw IOException(textDetail(result.description));
        return false; // a damaged presentation stays as it is
    default:
        return false;
    }
}

JobResult runPackageJob(const std::string& input, const std::string& output, const JobSettings& settings,
                        JobHost& host, const JobOptions& options) {
    JobResult result;
    // The input is read under a shared lock, as a compound file is: a program writing it is asked about.
    cfb::FileHandle reading;
    for (;;) {
        try {
            reading = cfb::FileHandle::openForSharedRead(input);
            break;
        } catch (const cfb::StorageError& error) {
            if (error.code() != cfb::result::shareViolation)
                throw IOException(textDetail(std::string(error.what())));
            if (!host.retryLockedFile(message::inputLocked)) {
                result.outcome = JobOutcome::InputLocked;
                result.messageId = message::inputLocked;
                return result;
            }
        }
    }
    while (!cfb::isDescriptorPath(output) && cfb::isLockedByAnotherProcess(output)) {
        if (!host.retryLockedFile(message::outputLocked)) {
            result.outcome = JobOutcome::OutputLocked;
            result.messageId = message::outputLocked;
            return result;
        }
    }
    const BudgetSeat seat(ThreadBudget::process(), options.seat);
    PackageJobState state{settings, host, &seat, {}, {}, false, false};
    std::vector<PackagePicture> media;
    if (!compressPackage(state, input, output, 0, options.outputPermissions, &media)) {
        result.outcome = JobOutcome::Cancelled;
        return result;
    }
    result.outcome = JobOutcome::Compressed;
    result.pictures = std::move(state.pictures);
    result.media = std::move(media);
    result.dropped = std::move(state.dropped);
    result.signatureInvalidated = state.signatureInvalidated;
    return result;
}

} // namespace trelvane
