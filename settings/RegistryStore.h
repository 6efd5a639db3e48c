#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace trelvane {

// A small hierarchical value store kept as text files in the registry-export syntax:
//   [HKEY_CURRENT_USER\Some\Key]
//   "name"=hex:01
//   "name"=dword:00000006
//   "name"="text with \\ and \" escaped"
// One of the two files is written (atomically, under an exclusive lock on "<file>.lock"; a
// symbolic link is written through to its target): the per-user file, or for an installer run as
// root the system-wide file (see the constructor); the other is only read. Queries report a
// failure as an empty result and never throw; writes report one as false, with the reason in
// lastError().
//
// Each file is read and parsed once, with its keys and values indexed, and read again only when
// the file at the path is another one or its size or modification time changed. A write changes
// only the lines of the value or key it concerns: comments, blank lines, line endings, values of
// types the store does not read and lines it skips stay as they were, byte for byte. A per-user
// file that could not be read whole (larger than maxFileBytes, unreadable, or shorter or longer
// than its size said while it was read) is never written.
//
// A per-user file that cannot be parsed is one that holds lines other than blank lines and
// comments but not one key line ("[HKEY_..."): a file in another format, binary data, text in
// UTF-16. Nothing is read from it, and before the first write it is renamed to "<file>.bad" (the
// file a link leads to, beside it) and the store starts afresh. A file with some lines the store
// does not understand among its keys is not such a file: those lines are kept as they are.
//
// Values keep their raw bytes the way they would be stored natively: binary values their bytes,
// integers 4 little-endian bytes, strings their UTF-16LE form without a terminating NUL. Queries
// apply their buffer size to those bytes.
//
// One object may be used from several threads: its cache is guarded by a mutex.
class RegistryStore {
public:
    enum class Root { currentUser, localMachine };
    enum class Type { binary, dword, string };

    // The per-user file $XDG_CONFIG_HOME/trelvane/registry.reg (with ~/.config when the variable
    // is unset or not absolute) and the system file /etc/trelvane/registry.reg.
    RegistryStore();
    // `writable` names the file the writes below go to, under keys of its root
    // (HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE). Everything said here of the per-user file then
    // holds for that file, except that a new file (and its lock file) is made readable by everyone
    // (0644) when it is the system file, and the user's alone (0600) when it is the per-user one.
    RegistryStore(std::filesystem::path userFile, std::filesystem::path systemFile,
                  Root writable = Root::currentUser);
    // A copy names the same files and reads them afresh.
    RegistryStore(const RegistryStore& other);
    RegistryStore& operator=(const RegistryStore& other);
    ~RegistryStore();

    static std::filesystem::path defaultUserFile();
    static std::filesystem::path defaultSystemFile();

    const std::filesystem::path& userFile() const { return userFile_; }
    const std::filesystem::path& systemFile() const { return systemFile_; }

    // Whether the key exists (it can be opened for reading).
    bool keyExists(Root root, const std::string& key) const;

    // The value read into a zeroed 32-bit integer with a 4-byte buffer: fails when the stored
    // bytes do not fit.
    std::optional<std::uint32_t> queryInteger(Root root, const std::string& key, const std::string& name) const;

    // The text read into a zero-filled buffer of bufferBytes bytes, up to the first NUL; fails
    // when the stored bytes and a 2-byte terminating NUL do not fit the buffer.
    std::optional<std::string> queryString(Root root, const std::string& key, const std::string& name,
                                           std::size_t bufferBytes) const;

    // Writes to the writable file (the per-user one unless the constructor said otherwise); the key
    // is created when it is missing. False, with the reason
    // in lastError(), when the file could not be read whole or could not be replaced.
    bool createKey(const std::string& key);
    bool setBinary(const std::string& key, const std::string& name, const std::vector<std::uint8_t>& bytes);
    bool setBoolean(const std::string& key, const std::string& name, bool value);
    bool setInteger(const std::string& key, const std::string& name, std::uint32_t value);
    // The text is UTF-8; a text with a line break cannot be stored in this syntax and is refused.
    bool setString(const std::string& key, const std::string& name, const std::string& text);
    // False when the key or the value does not exist.
    bool deleteValue(const std::string& key, const std::string& name);
    // Removes the key when it holds no values (keys below it are keys of their own and stay).
    // False when the key does not exist or still holds values.
    bool deleteEmptyKey(const std::string& key);

    // Why the last write of this object that failed did so ("" when none failed yet).
    std::string lastError() const;

    // Whether the per-user file cannot be parsed (see above).
    bool userFileUnparsable() const;
    // Sets an unparsable per-user file aside now, as the next write would. Gives the path of the
    // copy this object kept, now or at an earlier write, once: a later call gives none until
    // another copy is kept. None too when the file could not be renamed (the reason is in
    // lastError()).
    std::optional<std::filesystem::path> setAsideUnparsableFile();

    // Largest file read and longest line looked at; longer lines are ignored (and kept).
    static constexpr std::size_t maxFileBytes = 4u << 20;
    static constexpr std::size_t maxLineBytes = 64u << 10;

private:
    struct Document;
    struct CachedFile;
    enum class Change { none, changed, failed };

    // The file's document, read again when the file changed; never null (an unreadable file gives
    // an empty document that is not whole). Called with mutex_ held.
    std::shared_ptr<const Document> current(Root root) const;
    std::optional<std::vector<std::uint8_t>> queryBytes(Root root, const std::string& key,
                                                        const std::string& name) const;
    // Runs the edit over the writable file's document under the file lock; the edit gives the new
    // text. Called without mutex_ held; the helpers below with it held.
    template <typename Edit> bool modify(Edit edit);
    const std::filesystem::path& writableFile() const;
    std::unique_ptr<CachedFile>& cacheOf(Root root) const;
    mode_t newFileMode() const;
    bool refusedUnread(const Document& document);
    // The descriptor of the locked lock file, or -1 (with the reason kept) when it cannot be had.
    int lockWritableFile();
    // Renames an unparsable file aside; the empty document that replaces it, or null.
    std::shared_ptr<const Document> setAside(const std::filesystem::path& target);
    // Replaces the file (the link target) with the text, which becomes the cached document.
    bool replaceWritableFile(const std::filesystem::path& target, std::string text);
    bool setValue(const std::string& key, const std::string& name, Type type,
                  const std::vector<std::uint8_t>& bytes);
    // Keeps the reason for lastError() and gives false: fail with mutex_ held, refuse without.
    bool fail(std::string reason);
    bool refuse(std::string reason);

    std::filesystem::path userFile_;
    std::filesystem::path systemFile_;
    Root writable_ = Root::currentUser;
    mutable std::mutex mutex_;
    mutable std::unique_ptr<CachedFile> userCache_;
    mutable std::unique_ptr<CachedFile> systemCache_;
    std::string lastError_;
    // The copy of an unparsable file kept and not yet reported by setAsideUnparsableFile().
    std::optional<std::filesystem::path> keptCopy_;
};

} // namespace trelvane
