#pragma once

#include "engine/cfb/CompoundFileReader.h"
#include "engine/cfb/CompoundFileWriter.h"
#include "engine/cfb/Format.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trelvane::test {

using Bytes = std::vector<std::uint8_t>;

// ASCII (or any UTF-8) text as an element name.
std::u16string u16(const std::string& text);

// Equal bytes, or a failure naming the sizes and the first difference (never a dump of the data).
testing::AssertionResult sameBytes(const Bytes& actual, const Bytes& expected);

// Writes data into a stream in pieces of at most chunk bytes.
void writeInChunks(cfb::StreamWriter& stream, const Bytes& data, std::size_t chunk);

// The whole content of one stream, read through the reader in pieces of chunk bytes.
Bytes readStream(const cfb::CompoundFileReader& file, std::uint32_t id, std::size_t chunk = 65536);

// Every element under a storage, keyed by its path ("/Name/Inner"), streams with their bytes.
struct Element {
    bool storage = false;
    Bytes data;
    cfb::ClassId classId{};
    std::uint32_t stateBits = 0;
};
std::map<std::u16string, Element> listTree(const cfb::CompoundFileReader& file,
                                           std::uint32_t storage = cfb::CompoundFileReader::rootId);

// The result code of the StorageError that action throws, or nothing when it throws none.
std::optional<std::uint32_t> storageErrorOf(const std::function<void()>& action);
// The text of the StorageError the action throws, or none.
std::optional<std::string> storageErrorTextOf(const std::function<void()>& action);

// Opens a file with the reader, opens and reads every stream; the code of the first StorageError,
// or nothing when the whole file reads.
std::optional<std::uint32_t> firstFailureReadingEverything(const std::string& path);


// A class identifier whose bytes start at first and count upwards.
cfb::ClassId classIdFrom(std::uint8_t first);

enum class LockKind { OfdWrite, OfdRead, ProcessWrite };

// Another process that holds a lock on the whole of an existing file until this object is destroyed
// (the child is then killed and reaped). The child opens the file read-write, takes the lock and
// reports through a pipe before the constructor returns.
class LockingProcess {
public:
    LockingProcess(const std::string& path, LockKind kind);
    ~LockingProcess();
    LockingProcess(const LockingProcess&) = delete;
    LockingProcess& operator=(const LockingProcess&) = delete;

    // Whether the child took the lock.
    bool holdsLock() const { return holdsLock_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool holdsLock_ = false;
};

// Takes a lock on the whole file through a new open file description of this process.
class LocalLock {
public:
    LocalLock(const std::string& path, LockKind kind);
    ~LocalLock();
    LocalLock(const LocalLock&) = delete;
    LocalLock& operator=(const LocalLock&) = delete;
    bool holdsLock() const { return holdsLock_; }

private:
    int fd_ = -1;
    bool holdsLock_ = false;
};

} // namespace trelvane::test
