#pragma once

#include "streams/Exception.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trelvane {

class TempFileOutputStream;

// The temporary folder cannot hold a working file: it is missing, not a folder, not writable, or
// full. The detail names the folder and the system's reason ("/tmp/x: No space left on device").
// A job fails as a whole on it; a picture is never quietly left as it was because of it.
class TemporaryFolderException : public IOException {
public:
    using IOException::IOException;
    std::string message() const override { return "The temporary folder cannot be used"; }
};

// The temporary folder: $TMPDIR (without trailing "/"), or /tmp when that is unset or empty.
std::string temporaryFolder();

// A working file in the temporary folder ($TMPDIR, or /tmp when that is unset or empty), empty and
// readable by its owner only. It has no name from the moment it is open: it is made with O_TMPFILE
// where the file system supports it, otherwise by mkstemp and unlinked at once, and used through
// its descriptor: path() is "/proc/self/fd/N", which opens the file anew with a position of its
// own. So nothing of it is left once the process ends, however it ends (SIGKILL included). Only
// where /proc cannot open the descriptor, or where such files already hold half of the descriptors
// the process may open (after the soft limit has been raised as far as it goes), does the file
// keep its name "<prefix>XXXXXX" until this object is destroyed. Streams on the file keep a
// reference to it, so it must outlive them. Neither copyable nor movable.
class TempFile {
public:
    // Throws TemporaryFolderException when the folder cannot hold the file.
    explicit TempFile(const std::string& prefix = "mwl");
    ~TempFile();
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // A path that opens this file: "/proc/self/fd/N", or its name in the temporary folder.
    const std::string& path() const { return path_; }
    // The temporary folder the file was made in, as failures name it.
    const std::string& folder() const { return folder_; }
    // Whether the file has a name in the folder (the fallback described above).
    bool named() const { return named_; }

    // The size on disk after every registered writer has pushed out what it buffered. Throws
    // FileNotFoundException (errno detail) when the file cannot be examined, and whatever a writer
    // throws when its bytes cannot be written.
    std::uint64_t size();

    // Called by TempFileOutputStream on construction and destruction.
    void registerWriter(TempFileOutputStream* writer);
    void unregisterWriter(TempFileOutputStream* writer);

    // The TemporaryFolderException for a failure of the system call that made or wrote a file in
    // folder, with errno errorNumber.
    static TemporaryFolderException failure(const std::string& folder, int errorNumber);

private:
    std::string folder_;
    std::string path_;
    int descriptor_ = -1; // open while the file has no name
    bool named_ = false;
    std::vector<TempFileOutputStream*> writers_;
};

} // namespace trelvane
