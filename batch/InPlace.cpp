#include "batch/InPlace.h"

#include "batch/StringTable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvane {

namespace fs = std::filesystem;

namespace {

FileResult failedBeforeTheJob(int id, const std::string& cause) {
    FileResult result;
    result.state = FileState::Failed;
    result.messageId = id;
    result.description = stringText(id);
    result.cause = cause;
    return result;
}

FileResult failedAfterTheJob(FileResult result, const std::string& what) {
    result.state = FileState::Failed;
    result.countedAsFailed = true;
    result.messageId = 0;
    result.description = what + ": " + std::strerror(errno);
    return result;
}

} // namespace

FileResult compressInPlace(FileRequest request, const PPSettings& settings, JobHost& host) {
    std::error_code error;
    fs::path target = fs::canonical(request.input, error);
    if (error)
        target = request.input;
    fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // A hidden name beside the input, cut to fit the file system's name limit. Only the name is
    // taken here (and the folder found writable): the job makes the file when it saves, and it is
    // then renamed over the input.
    constexpr std::size_t nameLimit = 255;
    constexpr std::size_t decoration = 8; // the leading dot and ".XXXXXX"
    std::string hidden = ".";
    hidden += target.filename().string().substr(0, nameLimit - decoration);
    hidden += ".XXXXXX";
    std::string temporary = (folder / hidden).string();
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        const int reason = errno;
        std::error_code checkError;
        int id = fs::is_directory(request.input, checkError) ? message::inputIsFolder
                 : !fs::exists(request.input, checkError)    ? message::inputMissing
                                                         : message::outputNotCreated;
        return failedBeforeTheJob(id, id == message::outputNotCreated
                                          ? folder.string() + ": " + std::strerror(reason)
                                          : std::string());
    }
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0)
        ::fchmod(fd, status.st_mode & 07777);
    ::close(fd);
    ::unlink(temporary.c_str());
    request.input = target.string();
    request.output = temporary;
    request.batch = false; // the private file is ours to replace
    FileResult result = compressFile(request, settings, host);
    if (result.state == FileState::Compressed && !replaceInput(target.string(), temporary))
        result = failedAfterTheJob(result, "Cannot replace the input");
    ::unlink(temporary.c_str());
    return result;
}

bool replaceInput(const std::string& input, const std::string& replacement) {
    struct stat status {};
    if (::stat(input.c_str(), &status) != 0)
        return false;
    // The replacement was written by this process: give it the input's owner and group (a process
    // that may not keeps its own, with the permission bits of the input, which then apply to it),
    // then the input's mode, which a change of owner may clear.
    if (::chown(replacement.c_str(), status.st_uid, status.st_gid) != 0) {
        // Not allowed: the file stays ours, still with the input's permission bits.
    }
    ::chmod(replacement.c_str(), status.st_mode & 07777);
    return std::rename(replacement.c_str(), input.c_str()) == 0;
}

} // namespace trelvane
