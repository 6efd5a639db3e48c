#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trelvane::mail {

// Result codes of the archive writer; 0 is success. Failures are only ever reported this way.
enum ZipResult : std::uint32_t {
    zipOk = 0,
    zipCannotOpen = 0x00000200,      // the archive cannot be created, or a source cannot be opened
    zipWriteFailed = 0x00000400,     // writing to the archive failed
    zipBadArguments = 0x00010000,    // no writer, an empty (or unstorable) entry name
    zipErrorState = 0x00040000,      // an earlier failure left the archive's end unknown
    zipAlreadyClosed = 0x00050000,   // addFile after close
    zipSeekFailed = 0x02000000,      // seeking in the archive failed
    zipCompressorError = 0x05000000, // the compressor reported an error
};

// Writes one ZIP archive: local header and data for each file as it is added, the central directory
// and end record at close. Entries are deflated at level 8 (general purpose flag 2) unless their
// name ends in the suffix of an already-compressed archive format, which are stored (flag 0). No
// encryption, data descriptors, comments or ZIP64 records: every size and offset is 32-bit, so a
// source that could push an offset past 4 GiB is refused. Sources are streamed in 16 KiB blocks.
class ZipWriter {
public:
    struct Entry;

    // Creates (or truncates) the archive, holding an exclusive lock on it while it is written.
    // None, with *result = zipCannotOpen, when the path cannot be created or is not a regular file.
    static std::unique_ptr<ZipWriter> create(const std::filesystem::path& path, std::uint32_t* result = nullptr);
    // Writes the archive to an open, writable regular file (as mkstemp gives one), which the
    // writer owns from then on: it truncates, locks and at last closes it. None, with *result =
    // zipCannotOpen, when it is not a regular file or cannot be locked; the descriptor is closed
    // then too.
    static std::unique_ptr<ZipWriter> adopt(int descriptor, std::uint32_t* result = nullptr);

    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;
    // Closes the file without writing the central directory when close() was never called.
    ~ZipWriter();

    // Adds the regular file at `source` under `name` (UTF-8), stored as entryNamePart(name): every
    // entry lies at the archive's top level. A name code page 437 holds is stored in it; another
    // valid UTF-8 name is stored in UTF-8 with general purpose bit 11 set; a name that is not
    // valid UTF-8 is stored in code page 437 with '?' for what it cannot hold. An
    // empty name is zipBadArguments. A source that cannot be opened
    // leaves the archive as it was. A failure while writing the entry removes what was written
    // of it, so the archive stays consistent for close().
    std::uint32_t addFile(std::string_view name, const std::filesystem::path& source);

    // Writes the central directory and the end record (once) and closes the file; the file is
    // closed even when writing fails.
    std::uint32_t close();

    // Bytes written to the archive so far.
    std::uint64_t written() const { return written_; }

    // The errno of the last system call on the archive that failed (a full disk, a file size
    // limit), 0 when none did. Sources that cannot be read do not count.
    int systemError() const { return systemError_; }

private:
    explicit ZipWriter(int descriptor);
    bool writeAll(const void* data, std::size_t size);
    std::uint32_t writeEntryData(int source, Entry& entry);
    std::uint32_t writeStored(int source, Entry& entry);
    std::uint32_t writeDeflated(int source, Entry& entry);
    bool rollBackTo(std::uint64_t offset);

    int descriptor_;
    std::uint64_t written_ = 0;
    std::vector<Entry> entries_;
    bool closed_ = false;
    bool errorState_ = false;
    int systemError_ = 0;
    std::vector<unsigned char> readBuffer_;
    std::vector<unsigned char> deflateBuffer_;
    struct Deflater;
    std::unique_ptr<Deflater> deflater_;
};

// The writer operations for a writer that may be none (creation failed): zipBadArguments then.
std::uint32_t addFile(ZipWriter* writer, std::string_view name, const std::filesystem::path& source);
// Closes and frees the writer.
std::uint32_t close(std::unique_ptr<ZipWriter>& writer);

// What a result code means, in a few English words ("writing the archive failed"); empty for zipOk.
std::string zipResultText(std::uint32_t result);

// The DOS date and time fields of a time in seconds since 1970 (UTC), clamped to the years DOS
// can hold (1980 to 2107).
struct DosDateTime {
    std::uint16_t time;
    std::uint16_t date;
};
DosDateTime dosDateTime(std::int64_t unixSeconds);

// A file name as one name part of an archive entry: '\', '/' and ':' become '_' (so there is no
// folder, no leading '/' and no drive letter), and a name that would still mean a folder
// ("." or "..") becomes "_" and "__". An empty name stays empty.
std::string entryNamePart(std::string_view name);

// Whether an entry of this name is stored rather than deflated.
bool storesUncompressed(std::string_view entryName);

} // namespace trelvane::mail
