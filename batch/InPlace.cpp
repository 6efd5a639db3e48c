#include "batch/InPlace.h"

#include "batch/StringTable.h"
#include "streams/AtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace trelvane {

namespace fs = std::filesystem;

namespace {

// The kernel's bounds on a list of attribute names and on one value.
constexpr std::size_t attributeListLimit = 65536;
constexpr std::size_t attributeValueLimit = 65536;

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
    result.description = what;
    return result;
}

FileResult hasOtherLinks(const std::string& input, nlink_t links) {
    FileResult result;
    result.state = FileState::Failed;
    result.description =
        "The presentation has " + std::to_string(links) +
        " hard links: replacing it would give this name a new file and leave the other names "
        "with the old one, so it was kept (--break-hard-links replaces it anyway).";
    result.cause = input;
    return result;
}

std::string reason(const std::string& what) {
    return what + ": " + std::generic_category().message(errno);
}

// The value of one attribute; false with errno when it cannot be read.
bool attributeValue(int fd, const char* name, std::vector<char>& value) {
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return false;
        if (static_cast<std::size_t>(size) > attributeValueLimit) {
            errno = E2BIG;
            return false;
        }
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) // grown since it was measured: measure again
            return false;
    }
    return false;
}

// Gives to every extended attribute of from, access control lists included. An attribute that is
// already on to with the same value (one the system set when the file was made) is left alone; one
// that cannot be set is a failure, described in failure. A file system without attributes has none
// to copy.
bool copyAttributes(int from, int to, std::string& failure) {
    std::vector<char> names;
    for (int attempt = 0;; ++attempt) {
        const ssize_t size = ::flistxattr(from, nullptr, 0);
        if (size < 0) {
            if (errno == ENOTSUP)
                return true;
            failure = reason("Cannot list the extended attributes of the input");
            return false;
        }
        names.resize(std::min(static_cast<std::size_t>(size), attributeListLimit));
        const ssize_t got = names.empty() ? 0 : ::flistxattr(from, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE || attempt == 3) {
            failure = reason("Cannot list the extended attributes of the input");
            return false;
        }
    }
    std::vector<char> value;
    std::vector<char> present;
    for (std::size_t at = 0; at < names.size();) {
        const std::size_t end =
            std::find(names.begin() + static_cast<std::ptrdiff_t>(at), names.end(), '\0') - names.begin();
        const std::string name(names.data() + at, end - at);
        at = end + 1;
        if (name.empty())
            continue;
        if (!attributeValue(from, name.c_str(), value)) {
            if (errno == ENODATA) // removed since the list was read
                continue;
            failure = reason("Cannot read the extended attribute " + name + " of the input");
            return false;
        }
        if (attributeValue(to, name.c_str(), present) && present == value)
            continue;
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0) {
            failure = reason("Cannot give the compressed file the extended attribute " + name);
            return false;
        }
    }
    return true;
}

// Closes a descriptor when it goes.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int value) : fd(value) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

} // namespace

FileResult compressInPlace(FileRequest request, const JobSettings& settings, JobHost& host,
                           const BudgetSeat* seat) {
    std::error_code error;
    fs::path target = fs::canonical(request.input, error);
    if (error)
        target = request.input;
    struct stat before {};
    if (!request.breakHardLinks && ::stat(target.c_str(), &before) == 0 && S_ISREG(before.st_mode) &&
        before.st_nlink > 1)
        return hasOtherLinks(request.input, before.st_nlink);
    fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // A hidden name beside the input. Only the name is taken here (and the folder found
    // writable): the job makes the file when it saves, and it is then renamed over the input.
    AtomicFile reserved = AtomicFile::createUnique(hiddenNameBeside(target));
    if (!reserved.isOpen()) {
        const int cause = reserved.error();
        std::error_code checkError;
        int id = fs::is_directory(request.input, checkError) ? message::inputIsFolder
                 : !fs::exists(request.input, checkError)    ? message::inputMissing
                                                         : message::outputNotCreated;
        return failedBeforeTheJob(id, id == message::outputNotCreated
                                          ? folder.string() + ": " + std::generic_category().message(cause)
                                          : std::string());
    }
    struct stat status {};
    if (::stat(target.c_str(), &status) == 0)
        reserved.setPermissions(status.st_mode & 07777); // the job's own output takes these bits again
    const std::string temporary = reserved.path();
    reserved.discard();
    request.input = target.string();
    request.output = temporary;
    request.batch = false; // the private file is ours to replace
    FileResult result = compressFile(request, settings, host, seat);
    if (result.state == FileState::Compressed) {
        // A link made while the job ran is refused as one made before it.
        struct stat now {};
        std::string failure;
        if (!request.breakHardLinks && ::stat(target.c_str(), &now) == 0 && now.st_nlink > 1) {
            FileResult refused = hasOtherLinks(target.string(), now.st_nlink);
            result = failedAfterTheJob(result, refused.description);
            result.cause = refused.cause;
        } else if (!replaceInput(target.string(), temporary, &failure)) {
            result = failedAfterTheJob(result, failure);
        }
    }
    ::unlink(temporary.c_str());
    return result;
}

bool replaceInput(const std::string& input, const std::string& replacement, std::string* failure) {
    std::string why;
    auto fail = [&](std::string text) {
        if (failure)
            *failure = std::move(text);
        return false;
    };
    Descriptor original(::open(input.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (original.fd < 0 || ::fstat(original.fd, &status) != 0)
        return fail(reason("Cannot examine the input"));
    Descriptor replacing(::open(replacement.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (replacing.fd < 0)
        return fail(reason("Cannot open the compressed file"));
    // The replacement was written by this process: give it the input's owner and group (a process
    // that may not keeps its own, with the permission bits of the input, which then apply to it),
    // then the input's attributes and mode, which a change of owner may clear.
    if (::fchown(replacing.fd, status.st_uid, status.st_gid) != 0 && errno != EPERM)
        return fail(reason("Cannot give the compressed file the input's owner"));
    if (!copyAttributes(original.fd, replacing.fd, why))
        return fail(why);
    if (::fchmod(replacing.fd, status.st_mode & 07777) != 0)
        return fail(reason("Cannot give the compressed file the input's permissions"));
    if (std::rename(replacement.c_str(), input.c_str()) != 0)
        return fail(reason("Cannot replace the input"));
    return true;
}

} // namespace trelvane
