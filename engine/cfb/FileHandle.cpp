/*
 * Wraps POSIX descriptor calls so that partial transfers are completed and failed operations
 * surface as StorageError. Both kinds of lock go through takeLock, which asks for the whole file
 * and returns or throws at once instead of waiting. A lock belongs to the open file description,
 * so it lasts until the last descriptor for that description is closed. isLockedByAnotherProcess
 * only probes for a conflict and answers false, without throwing, when it cannot look.
 */
#include "engine/cfb/FileHandle.h"

#include "engine/cfb/StorageError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvane::cfb {

// Callers pass the fallback that suits their operation; it covers every errno not listed, so EIO
// during a write comes out as writeFault.
std::uint32_t resultFromErrno(int errorNumber, std::uint32_t fallback) {
    switch (errorNumber) {
    case ENOENT: return result::fileNotFound;
    case ENOTDIR: return result::pathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return result::accessDenied;
    case EMFILE:
    case ENFILE: return result::tooManyOpenFiles;
    case ENOMEM: return result::insufficientMemory;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return result::mediumFull;
    case EAGAIN: return result::shareViolation;
    default: return fallback;
    }
}

namespace {

struct flock wholeFileLock(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end of the file, however long it grows
    lock.l_pid = 0; // required for open-file-description locks
    return lock;
}

void takeLock(int fd, short type) {
    struct flock lock = wholeFileLock(type);
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return;
    if (errno == EAGAIN || errno == EACCES)
        throw StorageError(result::shareViolation, "file is locked by another process");
    // File systems without lock support (some network mounts) still let the job run.
    if (errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP)
        return;
    throw StorageError(resultFromErrno(errno, result::accessDenied), "cannot lock file");
}

} // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0)
        ::close(fd_);
}

FileHandle FileHandle::openForSharedRead(const std::string& path) {
    // Non-blocking, so that a FIFO or device is refused below instead of waiting for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        throw StorageError(resultFromErrno(errno, result::fileNotFound), "cannot open " + path);
    // The handle owns the descriptor from here on, so each throw below closes it.
    FileHandle handle(fd);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        throw StorageError(result::accessDenied, "not a regular file: " + path);
    takeLock(fd, F_RDLCK);
    return handle;
}

std::uint64_t FileHandle::size() const {
    struct stat info {};
    if (fstat(fd_, &info) != 0)
        throw StorageError(result::readFault, "cannot examine file");
    return static_cast<std::uint64_t>(info.st_size);
}

std::size_t FileHandle::readAt(std::uint64_t offset, void* buffer, std::size_t length) const {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        ssize_t got = ::pread(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw StorageError(result::readFault, "read failed");
        }
        // Zero bytes means end of file: 512 bytes asked at offset 1000 of an 1100-byte file return
        // 100.
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void FileHandle::writeAt(std::uint64_t offset, const void* buffer, std::size_t length) {
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < length) {
        ssize_t put = ::pwrite(fd_, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            throw StorageError(resultFromErrno(errno, result::writeFault), "write failed");
        }
        done += static_cast<std::size_t>(put);
    }
}

void FileHandle::syncData() {
    // EINVAL means this kind of file does not support syncing, which is not treated as a failure.
    if (::fdatasync(fd_) != 0 && errno != EINVAL)
        throw StorageError(resultFromErrno(errno, result::writeFault), "cannot flush file to disk");
}

void FileHandle::close() {
    if (fd_ < 0)
        return;
    int fd = fd_;
    // Cleared before the call so that the destructor cannot close the same number again, which by
    // then might belong to another file.
    fd_ = -1;
    // Linux has released the descriptor even when close reports EINTR, so there is no retry.
    if (::close(fd) != 0 && errno != EINTR)
        throw StorageError(resultFromErrno(errno, result::writeFault), "close failed");
}

// The descriptor must be open for writing, or the kernel refuses a write lock; a handle from
// openForSharedRead cannot be upgraded this way.
void FileHandle::lockExclusive() { takeLock(fd_, F_WRLCK); }

bool isLockedByAnotherProcess(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    FileHandle handle(fd);
    struct flock lock = wholeFileLock(F_WRLCK);
    // Acquires nothing: the kernel sets l_type to F_UNLCK when a write lock could be placed, and
    // otherwise fills in the conflicting lock, which may be a shared one.
    if (fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return false;
    return lock.l_type != F_UNLCK;
}

} // namespace trelvane::cfb
