#include "streams/TempFile.h"

#include "streams/TempFileOutputStream.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace trelvane {

std::string temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    std::string result = folder && *folder ? folder : "/tmp";
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    return result;
}

namespace {

std::string descriptorPath(int descriptor) {
    return "/proc/self/fd/" + std::to_string(descriptor);
}

// Whether /proc opens the file behind the descriptor (it may not be mounted).
bool reopensThroughProc(int descriptor) {
    struct stat direct {};
    struct stat through {};
    return ::fstat(descriptor, &direct) == 0 && ::stat(descriptorPath(descriptor).c_str(), &through) == 0 &&
           direct.st_dev == through.st_dev && direct.st_ino == through.st_ino;
}

// Files without a name that are open now. Each holds a descriptor for as long as it lives, and a
// job keeps two for every picture it replaces until it saves.
std::atomic<std::size_t> openUnnamed{0};

// Whether one more file may hold a descriptor: such files take at most half of the soft limit,
// which is first raised towards the hard limit when they need more.
bool descriptorAvailable() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return true;
    const std::size_t wanted = openUnnamed.load() + 1;
    if (wanted <= limit.rlim_cur / 2)
        return true;
    if (limit.rlim_cur < limit.rlim_max) {
        rlim_t raised =
            limit.rlim_max == RLIM_INFINITY ? std::max<rlim_t>(limit.rlim_cur * 4, 65536) : limit.rlim_max;
        struct rlimit more = limit;
        more.rlim_cur = raised;
        if (::setrlimit(RLIMIT_NOFILE, &more) == 0)
            return wanted <= raised / 2;
    }
    return false;
}

// An unnamed file in folder (O_TMPFILE), or -1 where the kernel or the file system has none.
int unnamedFile(const std::string& folder) {
#ifdef O_TMPFILE
    return ::open(folder.c_str(), O_TMPFILE | O_EXCL | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
#else
    (void)folder;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

} // namespace

TemporaryFolderException TempFile::failure(const std::string& folder, int errorNumber) {
    return TemporaryFolderException(textDetail(folder + ": " + std::generic_category().message(errorNumber)));
}

TempFile::TempFile(const std::string& prefix) : folder_(temporaryFolder()) {
    const bool keepDescriptor = descriptorAvailable();
    if (keepDescriptor) {
        int descriptor = unnamedFile(folder_);
        if (descriptor >= 0 && reopensThroughProc(descriptor)) {
            descriptor_ = descriptor;
            path_ = descriptorPath(descriptor);
            ++openUnnamed;
            return;
        }
        if (descriptor >= 0)
            ::close(descriptor);
    }
    std::string pattern = (folder_ == "/" ? "" : folder_) + "/" + prefix + "XXXXXX";
    int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor < 0)
        throw failure(folder_, errno);
    if (::fchmod(descriptor, S_IRUSR | S_IWUSR) != 0) {
        const int reason = errno;
        ::close(descriptor);
        ::unlink(pattern.c_str());
        throw failure(folder_, reason);
    }
    if (keepDescriptor && reopensThroughProc(descriptor)) {
        ::unlink(pattern.c_str());
        descriptor_ = descriptor;
        path_ = descriptorPath(descriptor);
        ++openUnnamed;
        return;
    }
    ::close(descriptor);
    path_ = pattern;
    named_ = true;
}

TempFile::~TempFile() {
    if (named_) {
        ::unlink(path_.c_str());
    } else if (descriptor_ >= 0) {
        ::close(descriptor_);
        --openUnnamed;
    }
}

std::uint64_t TempFile::size() {
    for (TempFileOutputStream* writer : writers_)
        writer->reopenForAppend();
    struct stat status {};
    const int result = named_ ? ::stat(path_.c_str(), &status) : ::fstat(descriptor_, &status);
    if (result != 0)
        throw FileNotFoundException(std::make_unique<ErrnoErrorDetail>(errno));
    return static_cast<std::uint64_t>(status.st_size);
}

void TempFile::registerWriter(TempFileOutputStream* writer) {
    writers_.push_back(writer);
}

void TempFile::unregisterWriter(TempFileOutputStream* writer) {
    writers_.erase(std::remove(writers_.begin(), writers_.end(), writer), writers_.end());
}

} // namespace trelvane
