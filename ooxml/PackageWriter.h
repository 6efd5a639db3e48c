#pragma once
// Writes a new package from an open one, all or nothing. Every entry of the source is copied as
// it is stored, its compressed bytes taken over unchanged (never inflated and deflated again),
// unless it was replaced, renamed or removed here; replaced and added parts are written deflated.
// Entries keep the source's order; added ones follow. Packages too large for the plain ZIP format
// (offsets beyond 4 GiB, more than 65,535 entries) are written with its 64-bit extensions.
//
// The new package is built in a file of the target's folder that has no name while it is written
// (O_TMPFILE; where the file system does not allow one, a hidden name ".<target>.XXXXXX"), so that
// a process killed before commit() ends leaves nothing behind, and is renamed over the target when
// complete. A target under /proc/self/fd/ is a working file of this process (streams/TempFile.h)
// that has no name to keep whole: it is written in place, and its owner drops it when commit()
// fails. libzip writes through a source of our own into that file: its own way of closing an
// archive would make a named temporary file of its own. The source package is only read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace trelvane::ooxml {

class Package;

class PackageWriter {
public:
    // Nothing is written before commit(). The package must stay open until then.
    PackageWriter(const Package& source, std::string targetPath);

    // The new bytes of a part of the package (by its name after any rename). Throws
    // std::invalid_argument when there is no such part.
    void replace(std::string_view partName, std::string bytes);
    // The same with the bytes of a file, read (and stored, not deflated: it holds a picture or a
    // presentation, compressed already) only while commit() writes: the file
    // must be there until then (a TempFile's path will do). Throws as replace().
    void replaceWithFile(std::string_view partName, std::string path);
    void replaceContentTypes(std::string bytes);
    // A new part. Throws std::invalid_argument when the name is no valid part name or a part of
    // that name (compared case-insensitively) is there already.
    void add(std::string_view partName, std::string bytes);
    // Gives a part another name; its stored bytes are copied unchanged unless it is also replaced.
    // Throws std::invalid_argument as replace() for `from` and as add() for `to`.
    void rename(std::string_view from, std::string_view to);
    // Leaves a part out. Throws std::invalid_argument when there is no such part.
    void remove(std::string_view partName);

    // The permission bits (less the umask) commit() gives the new file, instead of keeping those
    // of the target it replaces or giving a new one the usual bits.
    void setPermissions(unsigned mode) { permissions_ = mode & 07777; }

    // Writes the package and renames it over the target (whose permissions it keeps unless
    // setPermissions asked for others; a new file gets 0666 less the umask). On failure nothing is left behind and an existing target stays
    // as it was. Throws FileCreateException when the target is a folder, is the source package
    // itself or its folder cannot take the file, IOException when writing fails (a full disk),
    // PackageFormatException / PackageLimitException when the source's data is damaged. Once.
    void commit();

private:
    struct Planned {
        std::optional<std::size_t> sourceEntry; // the entry copied (in source.entries()), unless replaced
        std::string itemName;
        std::optional<std::string> bytes; // new contents, written deflated
        std::optional<std::string> file;  // or the file holding them
    };
    Planned& part(std::string_view partName, const char* call);
    void checkFree(std::string_view partName, const char* call) const;

    const Package& source_;
    std::string targetPath_;
    std::vector<Planned> plan_; // removed entries are left with an empty itemName
    std::unordered_map<std::string, std::size_t> byKey_;
    std::size_t contentTypes_ = 0;
    std::optional<unsigned> permissions_;
    bool committed_ = false;
};

} // namespace trelvane::ooxml
