#include "engine/api/CompressionJob.h"

#include "engine/JobContext.h"
#include "engine/OldVersion.h"
#include "engine/PackageJob.h"
#include "engine/PowerPointPresentation.h"
#include "engine/api/FileProbe.h"
#include "engine/api/MessageIds.h"
#include "engine/cfb/StorageError.h"
#include "streams/Exception.h"

#include <memory>
#include <new>

namespace trelvane {

namespace {

JobResult outcome(JobOutcome kind, int messageId = 0) {
    JobResult result;
    result.outcome = kind;
    result.messageId = messageId;
    return result;
}

// The report of a failure names the file the job was given: where the job read a copy it made
// (the 97 presentation extracted from an old file), the copy's path is put back as that file's.
JobResult failure(const std::string& inputPath, const std::string& outputPath, const Exception& error,
                  const std::string& readPath = std::string()) {
    JobResult result = outcome(JobOutcome::Failed);
    result.description = describeException(error);
    // An empty readPath would match at every position, so it is skipped. The search resumes after
    // the inserted path, so an input path that itself contains readPath is not replaced again
    // without end.
    if (!readPath.empty() && readPath != inputPath)
        for (std::size_t at = result.description.find(readPath); at != std::string::npos;
             at = result.description.find(readPath, at + inputPath.size()))
            result.description.replace(at, readPath.size(), inputPath);
    if (const auto* detail = dynamic_cast<const HRESULTErrorDetail*>(error.detail()))
        result.mediumFull = static_cast<std::uint32_t>(detail->code()) == cfb::result::mediumFull;
    result.report = "Input file:  " + inputPath + "\r\nOutput file: " + outputPath + "\r\n" + result.description;
    return result;
}

// Saves, asking the host whether to try again for as long as the output is locked.
bool saveWithRetries(PowerPointPresentation& presentation, JobHost& host) {
    for (;;) {
        try {
            presentation.save();
            return true;
        } catch (const OLEStorageSharingException&) {
            // Handled here because the caller's handler for the same exception would report the
            // input as locked and start the whole attempt over.
            if (!host.retryLockedFile(message::outputLocked))
                return false;
        }
    }
}

bool isEncryptedPackageFile(const std::string& path) {
    try {
        return isEncryptedPackage(path);
    } catch (const Exception&) {
        return false;
    }
}

// The job on a presentation package, its failures reported as those of a compound file.
JobResult packageJob(const std::string& inputPath, const std::string& outputPath, const JobSettings& settings,
                     JobHost& host, const JobOptions& options) {
    try {
        return runPackageJob(inputPath, outputPath, settings, host, options);
    } catch (const Exception& error) {
        return failure(inputPath, outputPath, error);
    } catch (const std::bad_alloc&) {
        return failure(inputPath, outputPath, Exception(textDetail("Out of memory")));
    } catch (const std::exception& error) {
        // The package layer's refusals of its own misuse: still this file's failure, with its report.
        return failure(inputPath, outputPath, Exception(textDetail(error.what())));
    }
}

} // namespace

JobResult runCompressionJob(const std::string& originalInput, const std::string& outputPath,
                            const JobSettings& settings, JobHost& host, const JobOptions& options) {
    if (isPresentationPackage(originalInput))
        return packageJob(originalInput, outputPath, settings, host, options);
    std::string inputPath = originalInput;
    std::unique_ptr<TempFile> extracted; // the 97 copy found inside an old file, for a second attempt
    for (;;) {
        try {
            // Each attempt starts afresh: nothing an abandoned attempt found is reported.
            JobContext context;
            context.seat = options.seat;
            context.outputPermissions = options.outputPermissions;
            PowerPointPresentation presentation(inputPath, outputPath, context);
            if (presentation.isPowerPoint() && !presentation.isEncrypted()) {
                presentation.countPictures(host);
                EmbeddedPresentationList embedded;
                presentation.findEmbeddedPresentations(settings, host, embedded);
                if (!processEmbeddedPresentations(embedded))
                    return outcome(JobOutcome::Cancelled);
                if (!presentation.compressPictures(settings, host))
                    return outcome(JobOutcome::Cancelled);
                if (!saveWithRetries(presentation, host))
                    return outcome(JobOutcome::OutputLocked, message::outputLocked);
                JobResult compressed = outcome(JobOutcome::Compressed);
                compressed.pictures = context.pictures;
                compressed.dropped = context.dropped.items();
                return compressed;
            }
            if (presentation.isEncrypted())
                return outcome(JobOutcome::Encrypted, message::encrypted);
            return outcome(JobOutcome::NotPowerPoint);
        } catch (const OldVersionException&) {
            try {
                std::unique_ptr<TempFile> copy;
                {
                    PP97DualStorage dual(inputPath);
                    if (!extracted && dual.hasDualStorage())
                        copy = dual.extract(options.outputPermissions);
                }
                if (!copy)
                    return outcome(JobOutcome::OldVersion, message::oldVersion);
                extracted = std::move(copy);
                inputPath = extracted->path();
            } catch (const Exception& error) {
                return failure(originalInput, outputPath, error, inputPath);
            }
        } catch (const OLEStorageSharingException&) {
            if (!host.retryLockedFile(message::inputLocked))
                return outcome(JobOutcome::InputLocked, message::inputLocked);
        } catch (const Exception& error) {
            // An encrypted package is a compound file too, without the streams of a presentation.
            if (!extracted && isEncryptedPackageFile(inputPath))
                return outcome(JobOutcome::Encrypted, message::encrypted);
            return failure(originalInput, outputPath, error, inputPath);
        } catch (const std::bad_alloc&) {
            return failure(originalInput, outputPath, Exception(textDetail("Out of memory")), inputPath);
        }
    }
}

} // namespace trelvane
