/*
 * Takes one file through a compression run: checks on its paths, the job, then sizes, times and an
 * optional copy of the original. compressFile turns exceptions into a failed result around
 * compressChecked, which asks refusal first, runs the job only while the state is still Pending,
 * and has fromJob translate the outcome. checkFile and withCopyOfOriginal offer the first and last
 * of these stages to a caller that handles the steps itself. A FileResult carries the state from
 * stage to stage, and RunCounters sums the finished ones.
 */
#include "batch/BatchFile.h"

#include "batch/StringTable.h"
#include "engine/api/FileLocks.h"
#include "engine/api/FileProbe.h"
#include "streams/AtomicFile.h"
#include "streams/Exception.h"
#include "streams/Umask.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace trelvane {

namespace fs = std::filesystem;

namespace {

// A missing file, an empty file and anything but a regular file all give 0, which callers take as
// nothing to copy and no reduction to work out.
std::uint64_t sizeOf(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size)
                                                                         : 0;
}

// Whether a file can be created in the output's folder; an existing output is left alone. When
// not, cause says why.
bool outputFolderWritable(const std::string& output, std::string& cause) {
    // A working file open in this process is written in place: nothing is made beside it.
    if (cfb::isDescriptorPath(output))
        return true;
    // A bare name such as "out.ppt" has an empty parent path and is made in the current folder.
    fs::path folder = fs::path(output).parent_path();
    if (folder.empty())
        folder = ".";
    // mkstemp writes the name it chose over the X characters, so the string must be writable, and
    // afterwards it names the file to unlink.
    std::string pattern = (folder / ".trelvane-check.XXXXXX").string();
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        cause = folder.string() + ": " + std::generic_category().message(errno);
        return false;
    }
    ::close(fd);
    ::unlink(pattern.c_str());
    return true;
}

// Why the input cannot be read, empty when it can be opened for reading.
std::string unreadable(const std::string& input) {
    // Without O_NONBLOCK, opening a pipe that has no writer would hang here: the earlier checks
    // only rule out folders and missing files.
    int fd = ::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return input + ": " + std::generic_category().message(errno);
    ::close(fd);
    return "";
}

// Leaves countedAsFailed false, so RunCounters::add counts such a file as processed but not as
// failed.
FileResult turnedAway(int messageId) {
    FileResult result;
    result.state = FileState::Failed;
    result.messageId = messageId;
    result.description = localText(messageId);
    return result;
}

FileResult failedWith(int messageId) {
    FileResult result = turnedAway(messageId);
    result.countedAsFailed = true;
    return result;
}

// The first check that objects decides the message, and Pending means that none did.
FileResult refusal(const FileRequest& request) {
    if (FileResult present = checkInputPresent(request.input); present.state != FileState::Pending)
        return present;
    // Asked before the existence check, since in a batch an output that is the input itself would
    // otherwise be reported as an output that already exists.
    if (sameFile(request.input, request.output))
        return turnedAway(message::sameFile);
    std::error_code error;
    // The status is looked up once and reused below. The error_code overload keeps a failed lookup
    // from throwing.
    const fs::file_status output = fs::status(request.output, error);
    if (request.batch && !request.overwriteExisting && fs::exists(output))
        return turnedAway(message::outputExists);
    // Only a regular file is ever replaced: never a folder, a device or a pipe.
    const bool outputIsSpecial = fs::exists(output) && !fs::is_regular_file(output);
    if (fs::is_regular_file(output) && cfb::isLockedByAnotherProcess(request.output))
        return turnedAway(message::outputInUse);
    std::string cause;
    if (outputIsSpecial)
        cause = request.output + ": " +
                std::generic_category().message(fs::is_directory(output) ? EISDIR : EEXIST);
    // The short circuit matters: for a special output the folder is not probed, so the cause set
    // above stays.
    if (outputIsSpecial || !outputFolderWritable(request.output, cause)) {
        FileResult result = turnedAway(message::outputNotCreated);
        result.cause = cause;
        return result;
    }
    // A file that cannot be opened says why, rather than being taken for something else.
    cause = unreadable(request.input);
    if (!cause.empty()) {
        // messageId stays 0 because the text is carried in description, and the system's reason
        // goes into cause.
        FileResult result;
        result.state = FileState::Failed;
        result.description = localText(546);
        result.cause = cause;
        return result;
    }
    return checkPresentationKind(request.input);
}

// Only translates the outcome. The sizes, reduction, time and picture totals are added by
// compressChecked afterwards.
FileResult fromJob(const JobResult& job, const FileRequest& request) {
    switch (job.outcome) {
    case JobOutcome::Compressed: {
        FileResult result;
        result.state = FileState::Compressed;
        result.dropped = job.dropped;
        result.media = job.media;
        result.signatureInvalidated = job.signatureInvalidated;
        // detailsText reads dropped and signatureInvalidated, so both must be set before this
        // line. Without details the report stays empty.
        if (const std::string details = detailsText(result); !details.empty())
            result.report = "Input file:  " + request.input + "\r\nOutput file: " + request.output + "\r\n" + details;
        return result;
    }
    case JobOutcome::Cancelled: {
        // turnedAway supplies the message but sets Failed, so the state is replaced. A cancelled
        // file is not counted as failed.
        FileResult result = turnedAway(message::cancelled);
        result.state = FileState::Cancelled;
        return result;
    }
    case JobOutcome::NotPowerPoint:
        // The extension only selects the message here; the job has already refused the file.
        return failedWith(hasOffice2007Extension(request.input) ? message::office2007 : message::notPowerPoint);
    case JobOutcome::OutputLocked:
        return failedWith(message::outputInUse);
    case JobOutcome::Failed:
        if (job.mediumFull) {
            std::error_code error;
            // The error_code overload does not throw, so a removal that fails still ends in the
            // mediumFull message.
            fs::remove(request.output, error);
            return failedWith(message::mediumFull);
        } else {
            FileResult result;
            result.state = FileState::Failed;
            result.countedAsFailed = true;
            result.description = job.description;
            result.report = job.report;
            return result;
        }
    default:
        // The remaining outcomes bring their own message number.
        return failedWith(job.messageId);
    }
}

// Must run after the output is written, as a later write would set a new modification time. When
// the input cannot be looked up, the output keeps its own times.
void copyTimes(const std::string& from, const std::string& to) {
    struct stat status {};
    if (::stat(from.c_str(), &status) != 0)
        return;
    // utimensat expects the access time first and the modification time second.
    struct timespec times[2] = {status.st_atim, status.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, 0);
}

// The error number is a parameter so that a caller can save it before a close, which may change
// errno.
std::string reasonFor(const std::string& path, int error) {
    return path + ": " + std::generic_category().message(error);
}

// Writes every byte of the open input to the open copy; the system's reason when it fails.
int copyBytes(int from, int to) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(from, buffer.data(), buffer.size());
        if (got < 0) {
            // A signal can interrupt a read before it delivers anything, so this is tried again
            // instead of failing the copy.
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            return 0;
        if (const int failed = writeAll(to, buffer.data(), static_cast<std::size_t>(got)))
            return failed;
    }
}

// Copies the input under its own name into the folder (see withCopyOfOriginal): into a hidden file
// of the folder first, renamed over the target once complete. The reason when it fails.
std::string copyInto(const std::string& folder, const FileRequest& request) {
    std::error_code error;
    const fs::path target = fs::path(folder) / fs::path(request.input).filename();
    // The input already lies in the folder under this name; the empty reason counts as success.
    if (sameFile(request.input, target.string()))
        return "";
    // The target can be the run's own output when that was written to the copy folder under the
    // input's name. If overwriting is allowed and no other process locks it, the original goes on
    // to replace it.
    if (fs::exists(target, error) && sameFile(target.string(), request.output) &&
        (!request.overwriteExisting || cfb::isLockedByAnotherProcess(target.string())))
        return "";
    const int input = ::open(request.input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (input < 0)
        return reasonFor(request.input, errno);
    struct stat status {};
    // The check is made on the open descriptor rather than on the path, so it holds for the very
    // file that is read below.
    if (::fstat(input, &status) != 0 || !S_ISREG(status.st_mode)) {
        const int reason = S_ISREG(status.st_mode) ? errno : EINVAL;
        ::close(input);
        return reasonFor(request.input, reason);
    }
    // The temporary name lies in the target's folder, which keeps the final rename within one file
    // system.
    AtomicFile copy = AtomicFile::createUnique(hiddenNameBeside(target));
    if (!copy.isOpen()) {
        ::close(input);
        return reasonFor(folder, copy.error());
    }
    const std::string temporary = copy.path();
    int reason = copyBytes(input, copy.fd());
    ::close(input);
    // Only the nine permission bits are taken over, less the umask: 0664 with a umask of 022
    // becomes 0644.
    if (reason == 0)
        reason = copy.seal(status.st_mode & 0777 & ~processUmask());
    // close runs even after an earlier failure. Its own error counts only when nothing failed
    // before, so the first reason is the one reported.
    if (const int closed = copy.close(); reason == 0)
        reason = closed;
    if (reason != 0)
        return reasonFor(temporary, reason);
    // Renaming comes last, so a partial copy never appears under the target's name.
    if ((reason = copy.renameOver(target.string())) != 0)
        return reasonFor(target.string(), reason);
    return "";
}

// Makes the copy of a file that did not compress, failing the file when it cannot be made.
void copyFailingFile(const FileRequest& request, FileResult& result) {
    const std::string cause = copyInto(request.copyUncompressedTo, request);
    if (cause.empty())
        return;
    // The failure that came first keeps its messageId and cause; the copy's reason is only
    // appended to the description.
    if (result.state == FileState::Failed) {
        result.description += " " + fillText(localText(547), {cause});
        return;
    }
    // A NotReduced or Cancelled file turns into a failure here, so RunCounters::add then counts it
    // under failed and no longer under compressed.
    result.state = FileState::Failed;
    result.countedAsFailed = true;
    result.messageId = 0;
    result.description = localText(548);
    result.cause = cause;
}

// Declared ahead because compressFile calls it before its definition further down; both unnamed
// namespace blocks are the same namespace.
FileResult compressChecked(const FileRequest& request, const JobSettings& settings, JobHost& host,
                           const BudgetSeat* seat);

} // namespace

FileResult checkInputPresent(const std::string& input) {
    std::error_code error;
    // Folders are asked about first, since exists is true for them as well.
    if (fs::is_directory(input, error))
        return turnedAway(message::inputIsFolder);
    if (!fs::exists(input, error))
        return turnedAway(message::inputMissing);
    return FileResult{};
}

FileResult checkPresentationKind(const std::string& input) {
    try {
        // The content decides, and the name is consulted only when none of these recognise it. The
        // extension comes before the encryption test, so an encrypted .docx gets the office2007
        // message.
        if (isPowerPointFile(input) || isOldPowerPointVersion(input) || isPresentationPackage(input))
            return FileResult{};
        if (hasOffice2007Extension(input))
            return turnedAway(message::office2007);
        if (!isEncryptedPackage(input))
            return turnedAway(message::notPowerPoint);
    } catch (const OLEStorageSharingException&) {
        return turnedAway(message::inputLocked);
    }
    return FileResult{};
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    // equivalent needs existing files and sets the error otherwise. For a missing output the
    // canonical paths decide: without links, "/t/x/../a.ppt" and "/t/a.ppt" both become
    // "/t/a.ppt".
    if (fs::equivalent(a, b, error))
        return true;
    // A path that cannot be resolved (a working file's /proc/self/fd link) is compared as given.
    const fs::path first = fs::weakly_canonical(a, error);
    if (error)
        return a == b;
    const fs::path second = fs::weakly_canonical(b, error);
    return error ? a == b : first == second;
}


// The state is not looked at: the caller decides which files need a copy.
FileResult withCopyOfOriginal(const FileRequest& request, FileResult result) {
    if (!request.copyUncompressedTo.empty() && sizeOf(request.input) > 0)
        copyFailingFile(request, result);
    return result;
}

std::string visibleName(const std::string& name) {
    std::string text;
    for (char character : name) {
        // Where char is signed, the bytes of a UTF-8 name would be negative and pass for control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(character);
        if (byte < 0x20 || byte == 0x7f) {
            // Room for the backslash, the x, two digits and the terminator: byte 5 becomes "\x05".
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            text += code;
        } else {
            text += character;
        }
    }
    return text;
}

std::string droppedText(const std::vector<DroppedStream>& dropped) {
    if (dropped.empty())
        return "";
    std::string text = "Left out of the output:\r\n";
    for (const DroppedStream& item : dropped)
        text += "  " + visibleName(item.stream) + ": " + item.reason + "\r\n";
    return text;
}

std::string detailsText(const FileResult& result) {
    std::string text = droppedText(result.dropped);
    if (result.signatureInvalidated)
        text += std::string(localText(570)) + "\r\n";
    return text;
}

FileResult checkFile(const FileRequest& request) {
    FileResult result = refusal(request);
    result.originalSize = sizeOf(request.input);
    return result;
}

bool isOldPowerPointVersion(const std::string& input) { return isOldPowerPointFile(input); }

CreateCheck canCreateFile(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    std::string cause;
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status))
            return CreateCheck::Failed;
        if (cfb::isLockedByAnotherProcess(path))
            return CreateCheck::Locked;
        // Opened without O_TRUNC, so the existing content stays as it is.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return CreateCheck::Failed;
        ::close(fd);
        return outputFolderWritable(path, cause) ? CreateCheck::Created : CreateCheck::Failed;
    }
    // O_EXCL makes sure that the unlink below removes only a file made here. A dangling link also
    // ends in Failed, because O_EXCL does not follow it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return CreateCheck::Failed;
    ::close(fd);
    ::unlink(path.c_str());
    return CreateCheck::Created;
}

bool hasOffice2007Extension(const std::string& path) {
    for (const char* extension : {".docx", ".xlsx"})
        if (path.find(extension) != std::string::npos)
            return true;
    return false;
}

const char* fileStateName(FileState state) {
    switch (state) {
    case FileState::Pending: return "pending";
    case FileState::Compressed: return "compressed";
    case FileState::Failed: return "failed";
    case FileState::NotReduced: return "not reduced";
    case FileState::Cancelled: return "cancelled";
    case FileState::Running: return "running";
    }
    // Reached only by a number outside the enum.
    return "unknown";
}

FileResult unexpectedFailure(const std::string& what) {
    FileResult result;
    result.state = FileState::Failed;
    result.countedAsFailed = true;
    result.description = localText(536);
    result.description += what.empty() ? std::string(".") : ": " + what;
    return result;
}

FileResult compressFile(const FileRequest& request, const JobSettings& settings, JobHost& host,
                        const BudgetSeat* seat) {
    try {
        // A result made by the handlers below starts afresh: its sizes stay 0 and no copy of the
        // original is attempted.
        return compressChecked(request, settings, host, seat);
    } catch (const std::exception& error) {
        // The system's exceptions included: their what() is the described message.
        return unexpectedFailure(error.what());
    } catch (...) {
        return unexpectedFailure("");
    }
}

namespace {

FileResult compressChecked(const FileRequest& request, const JobSettings& settings, JobHost& host,
                           const BudgetSeat* seat) {
    // Taken before the job, so that the reduction refers to the size the job started from.
    const std::uint64_t originalSize = sizeOf(request.input);
    FileResult result = refusal(request);
    if (result.state == FileState::Pending) {
        auto start = std::chrono::steady_clock::now();
        struct stat input {};
        JobOptions options;
        options.seat = seat;
        // If this lookup fails, outputPermissions keeps its default.
        if (::stat(request.input.c_str(), &input) == 0)
            options.outputPermissions = static_cast<unsigned>(input.st_mode & 07777);
        const JobResult job = runCompressionJob(request.input, request.output, settings, host, options);
        result = fromJob(job, request);
        if (result.state == FileState::Compressed) {
            result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            result.pictures = job.pictures;
            result.compressedSize = sizeOf(request.output);
            // 1000 bytes reduced to 250 give 75, and 1000 grown to 1200 give -20. An original size
            // of 0 gives 0 instead of a division by zero.
            result.reduction =
                originalSize > 0 ? 100.0 * (1.0 - static_cast<double>(result.compressedSize) / static_cast<double>(originalSize))
                                 : 0.0;
            if (request.preserveDateTime)
                copyTimes(request.input, request.output);
            // Only the state changes: the sizes, time and pictures stay filled in, and a negative
            // reduction is kept as it is.
            if (result.reduction <= 0)
                result.state = FileState::NotReduced;
        }
    }
    result.originalSize = originalSize;
    // Applies to files turned away or cancelled before any output was made, as well as to those
    // that did not get smaller.
    if (result.state != FileState::Compressed && !request.copyUncompressedTo.empty() && originalSize > 0)
        copyFailingFile(request, result);
    return result;
}

} // namespace

void RunCounters::add(const FileResult& result) {
    ++processed;
    if (result.countedAsFailed)
        ++failed;
    // A file that was not reduced counts in both compressed and notReduced, so averageReduction
    // includes its zero or negative value.
    if (result.state == FileState::Compressed || result.state == FileState::NotReduced) {
        ++compressed;
        notReduced += result.state == FileState::NotReduced;
        reductionSum += result.reduction;
        // Subtracted as signed numbers: 1000 bytes grown to 1200 add -200, where unsigned
        // arithmetic would wrap around.
        bytesSaved += static_cast<std::int64_t>(result.originalSize) - static_cast<std::int64_t>(result.compressedSize);
        seconds += result.seconds;
    }
}

} // namespace trelvane
