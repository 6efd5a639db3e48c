#pragma once

#include "engine/api/FileLocks.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace trelvane::cfb {

// An owned POSIX file descriptor with whole-buffer positioned I/O and open-file-description locks.
// Every failure throws StorageError.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    // Opens an existing regular file for reading and takes a shared lock on it: another process
    // holding a write lock (an editor with the file open) is a sharing violation.
    static FileHandle openForSharedRead(const std::string& path);

    int fd() const { return fd_; }
    bool isOpen() const { return fd_ >= 0; }
    std::uint64_t size() const;

    // Reads exactly length bytes at offset, or fewer only where the file ends; returns the count.
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t length) const;
    void writeAt(std::uint64_t offset, const void* buffer, std::size_t length);
    void syncData();
    void close();

    // Takes an exclusive lock on the whole file; another lock on it is a sharing violation.
    void lockExclusive();

private:
    int fd_ = -1;
};

} // namespace trelvane::cfb
