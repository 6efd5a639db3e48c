#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trelvane {

// All-or-nothing file writes: a new file is made beside the target, written, given its
// permissions, flushed and renamed over the target in one step, so that a reader sees the old file
// or the new one and never a part. This library (streams_files) links nothing but the C library:
// the file-manager extension uses it inside a file manager's process.
//
// Each step says how it went as 0 or the errno of the call that failed; nothing throws but
// std::bad_alloc. What a caller fsyncs, which permissions it gives and when it closes stay its own
// choice: the steps are separate calls.

// Writes every byte to the descriptor, resuming after EINTR and short writes. 0, or the errno of
// the write that failed (EIO for a write that made no progress).
int writeAll(int fd, const void* data, std::size_t size);
inline int writeAll(int fd, std::string_view bytes) {
    return writeAll(fd, bytes.data(), bytes.size());
}

// The mkstemp pattern of a hidden name beside `target`: "<folder>/.<name>.XXXXXX" (the folder "."
// when the target has none), the name cut so that the hidden name stays within the 255 bytes a
// file system allows a name.
std::string hiddenNameBeside(const std::filesystem::path& target);

// The file a symbolic link at `path` leads to, following links to links (relative ones from the
// link's folder); the path itself when it is no link; nullopt for a loop or a link that cannot be
// read. A file kept behind a link is written through to its target, so that the link stays one.
std::optional<std::filesystem::path> linkTarget(std::filesystem::path path);

// An unnamed file (O_TMPFILE, mode 0600, close-on-exec) in folder that linkUnderHiddenName can later
// give a name there: a process killed before that leaves nothing behind. -1 where the kernel, the
// file system or a missing /proc does not allow it (the caller then makes a named file instead).
int openLinkableUnnamedFile(const std::filesystem::path& folder);

// Gives the unnamed file open on fd the hidden name beside `target` that hiddenNameBeside makes
// (its six trailing X replaced, as mkstemp would choose them). Returns the name, or "" with `error`
// set to the errno of the link that failed.
std::string linkUnderHiddenName(int fd, const std::filesystem::path& target, int& error);

// Flushes the folder's entries to disk (after a rename in it). A folder that cannot be opened or
// flushed is left as it is: the rename itself has happened either way.
void syncFolder(const std::filesystem::path& folder);

// A file made to be written and then renamed over a target, or kept under its own name. Until one
// of those, destroying the object (or discard()) closes and removes the file, so that a failure at
// any step leaves nothing behind. Move-only.
class AtomicFile {
public:
    AtomicFile() = default;
    AtomicFile(AtomicFile&& other) noexcept;
    AtomicFile& operator=(AtomicFile&& other) noexcept;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // A new file named from the pattern, its six trailing X replaced as mkstemp does: created
    // exclusively (O_EXCL), so no file or link of that name is followed or reused, with mode 0600
    // whatever the umask, close-on-exec. Not open (error() says why) when it cannot be made.
    static AtomicFile createUnique(std::string pattern);
    // The file at a fixed name, created with mode 0600 (less the umask) or emptied when it is
    // there, close-on-exec. For a name only the caller's lock lets anyone write.
    static AtomicFile createAt(std::string path);

    bool isOpen() const { return fd_ >= 0; }
    // The errno of a creation that failed (0 otherwise).
    int error() const { return error_; }
    int fd() const { return fd_; }
    // Where the file is now ("" once it was renamed, kept or discarded).
    const std::string& path() const { return path_; }

    int write(std::string_view bytes) { return writeAll(fd_, bytes); }
    int setPermissions(mode_t mode);
    // The permission bits, then fsync: what a file must be before it is renamed into place.
    int seal(mode_t mode);
    // Closes the descriptor; a failed close may have lost written data and is reported.
    int close();
    // Hands the descriptor to the caller, who closes it; the file is still removed on failure
    // until it is renamed or kept.
    int releaseDescriptor();

    // Renames the file over the target (which it replaces in one step). 0 and the file is the
    // target's from now on; otherwise the errno, and the file is removed.
    int renameOver(const std::string& target);
    // Leaves the file under its own name; gives that name.
    std::string keep();
    // Closes and removes the file now.
    void discard();

private:
    AtomicFile(int fd, std::string path, int error) : fd_(fd), error_(error), path_(std::move(path)) {}

    int fd_ = -1;
    int error_ = 0;
    std::string path_;
};

} // namespace trelvane
