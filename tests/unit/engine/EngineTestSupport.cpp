/*
 * Moves bytes in and out of compound files, flattens a storage tree into a map, turns a
 * StorageError into a plain value and holds file locks against other openers. listTree walks the
 * directory through collect, which reads each stream with readStream, so
 * firstFailureReadingEverything reaches all streams under the root with one call. Both lock
 * classes go through takeLock, which does not wait, so a test must ask holdsLock() before it
 * relies on the lock.
 */
#include "tests/unit/engine/EngineTestSupport.h"

#include "engine/cfb/StorageError.h"
#include "engine/cfb/StreamReader.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <stdexcept>

namespace trelvane::test {

std::u16string u16(const std::string& text) { return cfb::toUtf16(text); }

testing::AssertionResult sameBytes(const Bytes& actual, const Bytes& expected) {
    if (actual == expected)
        return testing::AssertionSuccess();
    // When one side is a prefix of the other, the search stops at the shorter length: sizes 3 and
    // 5 with equal first bytes report byte 3.
    std::size_t common = std::min(actual.size(), expected.size());
    std::size_t at = 0;
    while (at < common && actual[at] == expected[at])
        ++at;
    return testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << at;
}

// chunk must be above zero, or the loop makes no progress. Ten bytes with chunk 4 go out as 4, 4
// and 2; empty data makes no write call.
void writeInChunks(cfb::StreamWriter& stream, const Bytes& data, std::size_t chunk) {
    for (std::size_t done = 0; done < data.size();) {
        std::size_t piece = std::min(chunk, data.size() - done);
        stream.write(data.data() + done, piece);
        done += piece;
    }
}

Bytes readStream(const cfb::CompoundFileReader& file, std::uint32_t id, std::size_t chunk) {
    auto reader = file.openStream(id);
    Bytes out;
    Bytes buffer(chunk);
    for (;;) {
        std::size_t got = reader->read(buffer.data(), buffer.size());
        out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
        // A short read marks the end, so a stream whose length is an exact multiple of chunk takes
        // one more read that returns 0. A chunk of 0 would never end the loop.
        if (got < buffer.size())
            break;
    }
    return out;
}

namespace {

// Walks depth first and adds a storage before its children. Should two elements share a path,
// emplace keeps the first.
void collect(const cfb::CompoundFileReader& file, std::uint32_t storage, const std::u16string& prefix,
             std::map<std::u16string, Element>& out) {
    for (std::uint32_t id : file.children(storage)) {
        const cfb::DirectoryEntry& e = file.entry(id);
        std::u16string path = prefix + u"/" + e.name;
        Element element;
        element.storage = e.isStorage();
        element.classId = e.classId;
        element.stateBits = e.stateBits;
        if (!element.storage)
            element.data = readStream(file, id);
        out.emplace(path, std::move(element));
        if (e.isStorage())
            collect(file, id, path, out);
    }
}

struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    // Length 0 reaches to the end of the file however far it grows. The zero l_pid below is
    // required by the F_OFD_ commands.
    lock.l_len = 0;
    lock.l_pid = 0;
    return lock;
}

// Tries once and fails at once on a conflict. F_SETLK ties the lock to the process, F_OFD_SETLK to
// the open file description.
bool takeLock(int fd, LockKind kind) {
    struct flock lock = wholeFile(kind == LockKind::OfdRead ? F_RDLCK : F_WRLCK);
    return fcntl(fd, kind == LockKind::ProcessWrite ? F_SETLK : F_OFD_SETLK, &lock) == 0;
}

} // namespace

std::map<std::u16string, Element> listTree(const cfb::CompoundFileReader& file, std::uint32_t storage) {
    std::map<std::u16string, Element> out;
    collect(file, storage, u"", out);
    return out;
}

std::optional<std::uint32_t> storageErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const cfb::StorageError& error) {
        return error.code();
    }
    return std::nullopt;
}

std::optional<std::string> storageErrorTextOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const cfb::StorageError& error) {
        // Copied, because the text belongs to the exception, which ends with this handler.
        return std::string(error.what());
    }
    return std::nullopt;
}

std::optional<std::uint32_t> firstFailureReadingEverything(const std::string& path) {
    return storageErrorOf([&] {
        auto file = cfb::CompoundFileReader::open(path);
        listTree(*file);
    });
}

cfb::ClassId classIdFrom(std::uint8_t first) {
    cfb::ClassId id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<std::uint8_t>(first + i);
    return id;
}

LockingProcess::LockingProcess(const std::string& path, LockKind kind) {
    int ready[2];
    int release[2];
    if (pipe(ready) != 0)
        throw std::runtime_error("pipe failed");
    if (pipe(release) != 0) {
        close(ready[0]);
        close(ready[1]);
        throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // Only async-signal-safe calls from here on.
        close(ready[0]);
        // While the child kept its own copy of this write end, its read below could not see the
        // end of the pipe.
        close(release[1]);
        int fd = open(path.c_str(), O_RDWR);
        char status = fd >= 0 && takeLock(fd, kind) ? '1' : '0';
        if (write(ready[1], &status, 1) != 1)
            _exit(2);
        char ignored;
        while (read(release[0], &ignored, 1) > 0) {
        }
        _exit(0);
    }
    // With this copy closed, a child that dies before reporting gives a read of 0 instead of
    // blocking the constructor.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char status = '0';
    ssize_t got;
    do {
        got = read(ready[0], &status, 1);
    } while (got < 0 && errno == EINTR);
    close(ready[0]);
    holdsLock_ = got == 1 && status == '1';
}

LockingProcess::~LockingProcess() {
    if (release_ >= 0)
        close(release_);
    if (pid_ > 0) {
        // A process forked later may have inherited the write end, so closing it alone need not
        // end the child.
        kill(pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

LocalLock::LocalLock(const std::string& path, LockKind kind) {
    fd_ = open(path.c_str(), O_RDWR | O_CLOEXEC);
    holdsLock_ = fd_ >= 0 && takeLock(fd_, kind);
}

LocalLock::~LocalLock() {
    if (fd_ >= 0)
        close(fd_);
}

} // namespace trelvane::test
