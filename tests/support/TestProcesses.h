#pragma once

// Helpers for tests that need the world around a job: a lock held by another process, and the
// temporary folder pointed elsewhere.

#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace trelvane::test {

// Another process holding a write lock on the whole file (an open-file-description lock, as an
// editor with the file open would) until release() or destruction.
class LockHolder {
public:
    explicit LockHolder(const std::string& path) {
        int ready[2];
        int hold[2];
        if (::pipe(ready) != 0 || ::pipe(hold) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(hold[1]);
            int fd = ::open(path.c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            char locked = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? 1 : 0;
            if (::write(ready[1], &locked, 1) != 1)
                ::_exit(1);
            char ignored;
            while (::read(hold[0], &ignored, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(hold[0]);
        holdFd_ = hold[1];
        char locked = 0;
        ssize_t got = ::read(ready[0], &locked, 1);
        ::close(ready[0]);
        if (got != 1 || locked != 1) {
            release();
            throw std::runtime_error("the child could not lock " + path);
        }
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder() { release(); }

    void release() {
        if (pid_ <= 0)
            return;
        ::close(holdFd_);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int holdFd_ = -1;
};

// Sets an environment variable for the life of the object and puts its old value (or its absence)
// back afterwards.
class EnvironmentOverride {
public:
    EnvironmentOverride(std::string name, const std::string& value) : name_(std::move(name)) {
        if (const char* old = std::getenv(name_.c_str()))
            previous_ = old;
        ::setenv(name_.c_str(), value.c_str(), 1);
    }
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;
    ~EnvironmentOverride() {
        if (previous_)
            ::setenv(name_.c_str(), previous_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> previous_;
};

// Points TMPDIR at a folder for the life of the object.
class TemporaryFolderOverride : public EnvironmentOverride {
public:
    explicit TemporaryFolderOverride(const std::string& folder) : EnvironmentOverride("TMPDIR", folder) {}
};

} // namespace trelvane::test
