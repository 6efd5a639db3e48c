#include "streams/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

namespace trelvane {

int writeAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

std::string hiddenNameBeside(const std::filesystem::path& target) {
    constexpr std::size_t nameLimit = 255;
    constexpr std::size_t decoration = 8; // the leading dot and ".XXXXXX"
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string name = "." + target.filename().string().substr(0, nameLimit - decoration) + ".XXXXXX";
    return (folder / name).string();
}

std::optional<std::filesystem::path> linkTarget(std::filesystem::path path) {
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code error;
        if (!std::filesystem::is_symlink(path, error))
            return path;
        const std::filesystem::path next = std::filesystem::read_symlink(path, error);
        if (error)
            return std::nullopt;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return std::nullopt;
}

namespace {

std::string descriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Whether /proc opens the file behind the descriptor (it may not be mounted).
bool reopensThroughProc(int fd) {
    struct stat direct {};
    struct stat through {};
    return ::fstat(fd, &direct) == 0 && ::stat(descriptorPath(fd).c_str(), &through) == 0 &&
           direct.st_dev == through.st_dev && direct.st_ino == through.st_ino;
}

} // namespace

int openLinkableUnnamedFile(const std::filesystem::path& folder) {
#ifdef O_TMPFILE
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0 && reopensThroughProc(fd))
        return fd;
    if (fd >= 0)
        ::close(fd);
#else
    (void)folder;
#endif
    return -1;
}

std::string linkUnderHiddenName(int fd, const std::filesystem::path& target, int& error) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
    const std::string source = descriptorPath(fd);
    std::string name = hiddenNameBeside(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = name.size() - 6; i < name.size(); ++i)
            name[i] = letters[pick(random)];
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return name;
        if (errno != EEXIST)
            break;
    }
    error = errno;
    return {};
}

void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), error_(other.error_), path_(std::move(other.path_)) {
    other.path_.clear();
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::exchange(other.fd_, -1);
        error_ = other.error_;
        path_ = std::move(other.path_);
        other.path_.clear();
    }
    return *this;
}

AtomicFile::~AtomicFile() {
    discard();
}

AtomicFile AtomicFile::createUnique(std::string pattern) {
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return AtomicFile(-1, {}, errno);
    return AtomicFile(fd, std::move(pattern), 0);
}

AtomicFile AtomicFile::createAt(std::string path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return AtomicFile(-1, {}, errno);
    return AtomicFile(fd, std::move(path), 0);
}

int AtomicFile::setPermissions(mode_t mode) {
    return ::fchmod(fd_, mode) == 0 ? 0 : errno;
}

int AtomicFile::seal(mode_t mode) {
    if (const int failed = setPermissions(mode))
        return failed;
    return ::fsync(fd_) == 0 ? 0 : errno;
}

int AtomicFile::close() {
    const int fd = std::exchange(fd_, -1);
    return fd < 0 || ::close(fd) == 0 ? 0 : errno;
}

int AtomicFile::releaseDescriptor() {
    return std::exchange(fd_, -1);
}

int AtomicFile::renameOver(const std::string& target) {
    if (std::rename(path_.c_str(), target.c_str()) != 0) {
        const int failed = errno;
        discard();
        return failed;
    }
    path_.clear();
    return 0;
}

std::string AtomicFile::keep() {
    return std::exchange(path_, std::string());
}

void AtomicFile::discard() {
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
    if (!path_.empty())
        ::unlink(std::exchange(path_, std::string()).c_str());
}

} // namespace trelvane
