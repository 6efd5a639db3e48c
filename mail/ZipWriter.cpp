/*
 * Builds a ZIP archive by appending to one locked file. create opens a path and passes the
 * descriptor to adopt, which locks and empties the file. addFile then writes a provisional local
 * header, streams the source behind it and goes back to put in the real checksum and sizes; close
 * appends the central directory from the entries kept in memory. The running count written_
 * supplies the offsets recorded in the archive, and a failed entry is cut off again by rollBackTo.
 * If that fails too, errorState_ blocks further entries and the directory.
 */
#include "mail/ZipWriter.h"

#include "mail/CodePage437.h"
#include "streams/Utf8.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvane::mail {

namespace {

constexpr std::size_t blockSize = std::size_t{16} * 1024;
constexpr int compressionLevel = 8;
constexpr std::uint16_t versionNeeded = 20;
constexpr std::uint16_t versionMadeBy = 0x0B17;
constexpr std::uint16_t flagMaximumCompression = 2;
// Bit 3 announces that checksum and sizes follow the data. Only the provisional local header
// carries it; addFile clears it in the final header, since no such trailing record is written.
constexpr std::uint16_t flagDataDescriptor = 8;
// General purpose bit 11: the entry's name is UTF-8.
constexpr std::uint16_t flagUtf8Name = 0x0800;
constexpr std::uint16_t methodStored = 0;
constexpr std::uint16_t methodDeflated = 8;
// The local header without name and extra field: 4 bytes of signature, 10 of version, flag,
// method, time and date, 12 of checksum and sizes, 4 of lengths. addFile sizes its write with
// this, so it must change together with localHeader.
constexpr std::size_t localHeaderSize = 30;
// The timestamp field takes 2 bytes of tag, 2 of length, 1 of flags and 4 for each time: 17 with
// three times here, 9 with one in the central directory.
constexpr std::size_t localExtraSize = 17;
constexpr std::size_t centralExtraSize = 9;
constexpr std::uint64_t offsetLimit = 0xFFFFFFFFu;
// The end record counts entries in 16 bits, so 65536 of them would read as 0.
constexpr std::size_t entryLimit = 0xFFFF;

// Appends integers low byte first, the order ZIP prescribes, whatever the byte order of the
// machine: u32(0x04034B50) yields 50 4B 03 04. Values too wide for their field are cut without
// notice, so callers must check ranges beforehand.
class ByteWriter {
public:
    void u16(std::uint32_t value) {
        bytes_.push_back(static_cast<unsigned char>(value));
        bytes_.push_back(static_cast<unsigned char>(value >> 8));
    }
    void u32(std::uint32_t value) {
        u16(value & 0xFFFFu);
        u16(value >> 16);
    }
    void u8(std::uint32_t value) { bytes_.push_back(static_cast<unsigned char>(value)); }
    void text(const std::string& value) { bytes_.insert(bytes_.end(), value.begin(), value.end()); }
    const std::vector<unsigned char>& bytes() const { return bytes_; }

private:
    std::vector<unsigned char> bytes_;
};

// Seconds since 1970 as the 32-bit field of the extended timestamp: the low 32 bits.
std::uint32_t timestampField(std::int64_t seconds) {
    // Going through the unsigned 64-bit type keeps the conversion defined for times before 1970:
    // -1 becomes 0xFFFFFFFF.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(seconds) & 0xFFFFFFFFu);
}

struct SourceInfo {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t accessed = 0;
    std::int64_t created = 0;
    std::uint32_t externalAttributes = 0;
};

// Attributes as the archive records them: the DOS bits in the low byte (archive always, read-only
// when the owner may not write, hidden for a dot file) and a regular file's Unix mode above.
std::uint32_t externalAttributes(mode_t mode, const std::filesystem::path& source) {
    const bool readOnly = (mode & S_IWUSR) == 0;
    const std::string name = source.filename().string();
    const bool hidden = !name.empty() && name.front() == '.';
    std::uint32_t dos = 0x20;
    if (readOnly)
        dos |= 0x01;
    if (hidden)
        dos |= 0x02;
    // A regular file the owner can read, with write permission added below; the other permission
    // bits of the source are not carried over. A writable "a.txt" gives 0x81800020, a read-only
    // ".profile" 0x81000023.
    std::uint32_t unixMode = 0x8000 | 0x0100;
    if (!readOnly)
        unixMode |= 0x0080;
    return (unixMode << 16) | dos;
}

// Fills info from the open descriptor; the path serves only for the dot-file test. Directories,
// FIFOs and devices are refused even though they may have opened.
bool describeSource(int descriptor, const std::filesystem::path& source, SourceInfo& info) {
    struct statx status {};
    // AT_EMPTY_PATH makes statx report on the descriptor instead of looking the path up again, so
    // size and times belong to the very file that is read, even if the path is replaced meanwhile.
    if (statx(descriptor, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &status) != 0)
        return false;
    if (!S_ISREG(status.stx_mode))
        return false;
    info.size = status.stx_size;
    info.modified = status.stx_mtime.tv_sec;
    info.accessed = status.stx_atime.tv_sec;
    // Not every file system records a birth time; the mask tells whether the field was filled, and
    // the modification time stands in otherwise.
    info.created = (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime.tv_sec : status.stx_mtime.tv_sec;
    info.externalAttributes = externalAttributes(status.stx_mode, source);
    return true;
}

// Owns a source descriptor so that every return from addFile closes it; a negative value from a
// failed open is allowed and left alone.
class Descriptor {
public:
    explicit Descriptor(int value) : value_(value) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (value_ >= 0)
            ::close(value_);
    }
    int get() const { return value_; }

private:
    int value_;
};

// Reads up to `size` bytes, retrying interrupted reads; -1 on an error.
ssize_t readSome(int descriptor, unsigned char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, size);
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

} // namespace

// What close needs to repeat about a file in the central directory. Entries are kept until then,
// so memory grows with the number of files but not with their contents.
struct ZipWriter::Entry {
    std::uint16_t flag = 0;
    std::uint16_t method = 0;
    DosDateTime modifiedDos{};
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t size = 0;
    std::string name;
    std::int64_t modified = 0;
    std::int64_t accessed = 0;
    std::int64_t created = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t headerOffset = 0;
};

// Compressor state shared by all deflated entries. zlib's state points back to its z_stream, so
// the object must stay at one address, which holding it through a unique_ptr ensures. ready
// becomes true only after a successful deflateInit2, so the destructor never ends a stream that
// was not set up.
struct ZipWriter::Deflater {
    z_stream stream{};
    bool ready = false;
    ~Deflater() {
        if (ready)
            deflateEnd(&stream);
    }
};

namespace {

// Called twice per entry, for the provisional and the final header. Both results must have the
// same length, because the second overwrites the first in place; only the name's length varies the
// size, and it does not change in between.
std::vector<unsigned char> localHeader(const ZipWriter::Entry& entry) {
    ByteWriter out;
    out.u32(0x04034B50);
    out.u16(versionNeeded);
    out.u16(entry.flag);
    out.u16(entry.method);
    out.u16(entry.modifiedDos.time);
    out.u16(entry.modifiedDos.date);
    out.u32(entry.crc);
    out.u32(entry.compressedSize);
    out.u32(entry.size);
    out.u16(static_cast<std::uint32_t>(entry.name.size()));
    out.u16(localExtraSize);
    out.text(entry.name);
    out.u16(0x5455);
    out.u16(13);
    // Bits 0 to 2 announce modification, access and creation time, in the order they follow.
    out.u8(7);
    out.u32(timestampField(entry.modified));
    out.u32(timestampField(entry.accessed));
    out.u32(timestampField(entry.created));
    return out.bytes();
}

std::vector<unsigned char> centralHeader(const ZipWriter::Entry& entry) {
    ByteWriter out;
    out.u32(0x02014B50);
    out.u16(versionMadeBy);
    out.u16(versionNeeded);
    out.u16(entry.flag);
    out.u16(entry.method);
    out.u16(entry.modifiedDos.time);
    out.u16(entry.modifiedDos.date);
    out.u32(entry.crc);
    out.u32(entry.compressedSize);
    out.u32(entry.size);
    out.u16(static_cast<std::uint32_t>(entry.name.size()));
    out.u16(centralExtraSize);
    out.u16(0); // comment length
    out.u16(0); // disk number start
    out.u16(0); // internal attributes
    out.u32(entry.externalAttributes);
    out.u32(entry.headerOffset);
    out.text(entry.name);
    out.u16(0x5455);
    out.u16(5);
    // The flags repeat those of the local header, although the central directory carries only the
    // modification time.
    out.u8(7);
    out.u32(timestampField(entry.modified));
    return out.bytes();
}

std::vector<unsigned char> endRecord(std::size_t entries, std::uint64_t directorySize, std::uint64_t directoryOffset) {
    ByteWriter out;
    out.u32(0x06054B50);
    out.u16(0);
    out.u16(0);
    // The count appears twice, for this disk and for the whole archive, which are the same in a
    // single-file archive.
    out.u16(static_cast<std::uint32_t>(entries));
    out.u16(static_cast<std::uint32_t>(entries));
    out.u32(static_cast<std::uint32_t>(directorySize));
    out.u32(static_cast<std::uint32_t>(directoryOffset));
    out.u16(0);
    return out.bytes();
}

// Changes only A to Z, independent of the locale; bytes of multi-byte characters pass through.
std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return lower;
}

} // namespace

DosDateTime dosDateTime(std::int64_t unixSeconds) {
    std::tm parts{};
    const auto seconds = static_cast<std::time_t>(unixSeconds);
    if (gmtime_r(&seconds, &parts) == nullptr || parts.tm_year < 80)
        return {0, (0u << 9) | (1u << 5) | 1u}; // 1980-01-01 00:00:00
    // The year has 7 bits counted from 1980, so 2107 is the last; later times become 2107-12-31
    // 23:59:58.
    if (parts.tm_year > 207)
        return {(23u << 11) | (59u << 5) | 29u, static_cast<std::uint16_t>((127u << 9) | (12u << 5) | 31u)};
    // Seconds are stored halved, as only 5 bits remain for them. 2024-03-15 13:45:31 UTC gives
    // time 13<<11 | 45<<5 | 15 = 0x6DAF and date 44<<9 | 3<<5 | 15 = 0x586F; the odd second is
    // lost.
    const auto time = static_cast<std::uint16_t>((static_cast<unsigned>(parts.tm_hour) << 11) |
                                                 (static_cast<unsigned>(parts.tm_min) << 5) |
                                                 (static_cast<unsigned>(parts.tm_sec) / 2));
    const auto date = static_cast<std::uint16_t>((static_cast<unsigned>(parts.tm_year - 80) << 9) |
                                                 (static_cast<unsigned>(parts.tm_mon + 1) << 5) |
                                                 static_cast<unsigned>(parts.tm_mday));
    return {time, date};
}

// Replacing byte by byte cannot damage UTF-8, whose multi-byte sequences contain no ASCII bytes.
// "a/b:c" becomes "a_b_c".
std::string entryNamePart(std::string_view name) {
    std::string part(name);
    for (char& c : part)
        if (c == '\\' || c == '/' || c == ':')
            c = '_';
    if (part == "." || part == "..")
        part.assign(part.size(), '_');
    return part;
}

bool storesUncompressed(std::string_view entryName) {
    const std::size_t dot = entryName.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    // Only the last suffix counts, without regard to case: "logs.tar.GZ" is stored because of
    // ".gz", while "a.zip.txt" is deflated.
    const std::string suffix = lowerAscii(entryName.substr(dot));
    for (const char* stored : {".z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"})
        if (suffix == stored)
            return true;
    return false;
}

std::unique_ptr<ZipWriter> ZipWriter::create(const std::filesystem::path& path, std::uint32_t* result) {
    // Non-blocking open, so that a FIFO without a reader fails instead of hanging; truncated only
    // once the lock is held, so a file another process is writing is left alone.
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (descriptor < 0) {
        if (result != nullptr)
            *result = zipCannotOpen;
        return nullptr;
    }
    return adopt(descriptor, result);
}

std::unique_ptr<ZipWriter> ZipWriter::adopt(int descriptor, std::uint32_t* result) {
    struct stat status {};
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // The order matters: the regular-file test and the lock come before ftruncate, so nothing is
    // erased in a file that is refused. The zeroed l_start and l_len cover the whole file however
    // far it grows, and F_OFD_SETLK fails at once instead of waiting. The final lseek makes the
    // position agree with written_, which starts at 0.
    if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        fcntl(descriptor, F_OFD_SETLK, &lock) != 0 || ftruncate(descriptor, 0) != 0 ||
        lseek(descriptor, 0, SEEK_SET) != 0) {
        if (descriptor >= 0)
            ::close(descriptor);
        if (result != nullptr)
            *result = zipCannotOpen;
        return nullptr;
    }
    if (result != nullptr)
        *result = zipOk;
    return std::unique_ptr<ZipWriter>(new ZipWriter(descriptor));
}

ZipWriter::ZipWriter(int descriptor) : descriptor_(descriptor), readBuffer_(blockSize) {}

// Defined here, where Entry and Deflater are complete, since destroying the members needs both.
// The qualified ::close is needed because the class has a close of its own.
ZipWriter::~ZipWriter() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

// Continues after short writes and interruptions. written_ advances with each piece that reached
// the file, so it is right even when a later piece fails.
bool ZipWriter::writeAll(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t count = ::write(descriptor_, bytes, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            // A write that accepts nothing sets no errno; treating it as a full disk also keeps
            // the loop from spinning.
            systemError_ = count < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += count;
        size -= static_cast<std::size_t>(count);
        written_ += static_cast<std::uint64_t>(count);
    }
    return true;
}

// Cuts the file back to offset and moves the position there, so the next entry starts where the
// failed one did. When either step fails the end of the archive is unknown, and errorState_ stays
// set for good.
bool ZipWriter::rollBackTo(std::uint64_t offset) {
    if (ftruncate(descriptor_, static_cast<off_t>(offset)) != 0 ||
        lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) != static_cast<off_t>(offset)) {
        systemError_ = errno;
        errorState_ = true;
        return false;
    }
    written_ = offset;
    return true;
}

std::uint32_t ZipWriter::writeStored(int source, Entry& entry) {
    std::uint64_t total = 0;
    for (;;) {
        const ssize_t count = readSome(source, readBuffer_.data(), readBuffer_.size());
        if (count < 0)
            return zipCannotOpen;
        if (count == 0)
            break;
        const auto length = static_cast<std::size_t>(count);
        entry.crc = static_cast<std::uint32_t>(crc32(entry.crc, readBuffer_.data(), static_cast<uInt>(length)));
        if (!writeAll(readBuffer_.data(), length))
            return zipWriteFailed;
        total += length;
        // The source may grow while it is read, beyond the size addFile checked, so the limit is
        // tested again after each block.
        if (written_ > offsetLimit)
            return zipWriteFailed;
    }
    entry.size = static_cast<std::uint32_t>(total);
    entry.compressedSize = static_cast<std::uint32_t>(total);
    return zipOk;
}

std::uint32_t ZipWriter::writeDeflated(int source, Entry& entry) {
    if (!deflater_)
        deflater_ = std::make_unique<Deflater>();
    z_stream& stream = deflater_->stream;
    if (!deflater_->ready) {
        // Negative window bits select raw deflate data without zlib's header and trailer, as ZIP
        // entries require.
        if (deflateInit2(&stream, compressionLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return zipCompressorError;
        deflater_->ready = true;
        deflateBuffer_.resize(blockSize);
    } else if (deflateReset(&stream) != Z_OK) {
        return zipCompressorError;
    }
    const std::uint64_t dataStart = written_;
    std::uint64_t total = 0;
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        const ssize_t count = readSome(source, readBuffer_.data(), readBuffer_.size());
        if (count < 0)
            return zipCannotOpen;
        const auto length = static_cast<std::size_t>(count);
        // Only a read of 0 bytes marks the end, so the finishing pass runs with no input. An empty
        // source gets there at once and still yields a valid deflate stream of 2 bytes.
        if (length == 0)
            flush = Z_FINISH;
        entry.crc = static_cast<std::uint32_t>(crc32(entry.crc, readBuffer_.data(), static_cast<uInt>(length)));
        total += length;
        stream.next_in = readBuffer_.data();
        stream.avail_in = static_cast<uInt>(length);
        int status = Z_OK;
        // A full output buffer may mean that more is pending, so deflate is called again until it
        // leaves room; at the end it must also report Z_STREAM_END. A round without output writes
        // nothing and does no harm.
        do {
            stream.next_out = deflateBuffer_.data();
            stream.avail_out = static_cast<uInt>(deflateBuffer_.size());
            status = deflate(&stream, flush);
            if (status == Z_STREAM_ERROR)
                return zipCompressorError;
            if (!writeAll(deflateBuffer_.data(), deflateBuffer_.size() - stream.avail_out))
                return zipWriteFailed;
        } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        // Both are tested because well-compressing data can exceed the 32-bit size field while the
        // archive is still small.
        if (written_ > offsetLimit || total > offsetLimit)
            return zipWriteFailed;
    }
    entry.size = static_cast<std::uint32_t>(total);
    entry.compressedSize = static_cast<std::uint32_t>(written_ - dataStart);
    return zipOk;
}

std::uint32_t ZipWriter::writeEntryData(int source, Entry& entry) {
    return entry.method == methodStored ? writeStored(source, entry) : writeDeflated(source, entry);
}

std::uint32_t ZipWriter::addFile(std::string_view name, const std::filesystem::path& source) {
    if (closed_)
        return zipAlreadyClosed;
    if (errorState_)
        return zipErrorState;
    Entry entry;
    // A name code page 437 holds is stored in it, as every reader understands it (ASCII stays as
    // it is, so the converted name is still one name part); any other valid UTF-8 name is stored
    // as it is, with bit 11 saying so; bytes that are not UTF-8 become '?' in code page 437.
    const std::string part = entryNamePart(name);
    std::uint16_t nameFlag = 0;
    if (!holdsInCodePage437(part) && isValidUtf8(part)) {
        entry.name = part;
        nameFlag = flagUtf8Name;
    } else {
        entry.name = toCodePage437(part, '?');
    }
    if (entry.name.empty() || entry.name.size() > 0xFFFF || entries_.size() >= entryLimit)
        return zipBadArguments;
    entry.method = storesUncompressed(entry.name) ? methodStored : methodDeflated;

    const Descriptor input(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    SourceInfo info;
    if (input.get() < 0 || !describeSource(input.get(), source, info))
        return zipCannotOpen;
    // The whole entry, even if the data grew to deflate's bound, and its central header must keep
    // every offset within 32 bits.
    const std::uint64_t headerBytes = localHeaderSize + entry.name.size() + localExtraSize;
    const std::uint64_t dataBound =
        entry.method == methodStored ? info.size : info.size + info.size / 1000 + std::uint64_t{64} * 1024;
    // Checked before anything is written, so a refusal leaves the archive untouched. A deflated
    // source of 1,000,000 bytes reserves 1,000,000 + 1,000 + 65,536 bytes plus its header.
    if (written_ + headerBytes + dataBound > offsetLimit)
        return zipWriteFailed;

    entry.headerOffset = static_cast<std::uint32_t>(written_);
    entry.modified = info.modified;
    entry.accessed = info.accessed;
    entry.created = info.created;
    entry.modifiedDos = dosDateTime(info.modified);
    entry.externalAttributes = info.externalAttributes;
    entry.size = static_cast<std::uint32_t>(info.size);
    entry.compressedSize = entry.method == methodStored ? entry.size : 0;
    entry.flag = static_cast<std::uint16_t>(flagDataDescriptor | nameFlag);
    if (!writeAll(localHeader(entry).data(), headerBytes)) {
        rollBackTo(entry.headerOffset);
        return zipWriteFailed;
    }
    // crc32 continues from the value passed in, and 0 is its starting value.
    entry.crc = 0;
    // On failure the provisional header and any partial data are removed together; the result of
    // rollBackTo can be ignored because errorState_ records its failure.
    const std::uint32_t dataResult = writeEntryData(input.get(), entry);
    if (dataResult != zipOk) {
        rollBackTo(entry.headerOffset);
        return dataResult;
    }
    // The name flag must survive into the final header, or readers would take a UTF-8 name for
    // code page 437. A deflated entry with such a name gets 0x0802.
    entry.flag = static_cast<std::uint16_t>((entry.method == methodDeflated ? flagMaximumCompression : 0) | nameFlag);
    const std::vector<unsigned char> header = localHeader(entry);
    // pwrite leaves the file position at the end of the data, so the next entry can be appended
    // without seeking.
    const ssize_t rewritten =
        pwrite(descriptor_, header.data(), header.size(), static_cast<off_t>(entry.headerOffset));
    if (rewritten != static_cast<ssize_t>(header.size())) {
        systemError_ = rewritten < 0 ? errno : ENOSPC;
        rollBackTo(entry.headerOffset);
        return zipSeekFailed;
    }
    // Listed only once its header is final, so close never describes an incomplete entry.
    entries_.push_back(std::move(entry));
    return zipOk;
}

std::uint32_t ZipWriter::close() {
    if (closed_)
        return zipOk;
    // Set before writing, so a repeated call writes nothing; it returns zipOk even if the first
    // call failed.
    closed_ = true;
    std::uint32_t result = zipOk;
    if (!errorState_) {
        const std::uint64_t directoryOffset = written_;
        for (const Entry& entry : entries_) {
            const std::vector<unsigned char> header = centralHeader(entry);
            if (!writeAll(header.data(), header.size())) {
                result = zipWriteFailed;
                break;
            }
        }
        // written_ has moved past the directory by now, so the difference is its size. For a
        // single empty "a.txt", 52 bytes of header and 2 of data put the directory at offset 54;
        // it takes 60 bytes and the end record 22, 136 in all.
        const std::vector<unsigned char> end = endRecord(entries_.size(), written_ - directoryOffset, directoryOffset);
        if (result == zipOk && !writeAll(end.data(), end.size()))
            result = zipWriteFailed;
    } else {
        result = zipErrorState;
    }
    // Some file systems report a delayed write error only here, so a failure counts, unless an
    // earlier one is already being returned.
    if (::close(descriptor_) != 0 && result == zipOk) {
        systemError_ = errno;
        result = zipWriteFailed;
    }
    descriptor_ = -1;
    return result;
}

std::string zipResultText(std::uint32_t result) {
    switch (result) {
    case zipOk:
        return {};
    case zipCannotOpen:
        return "the archive or a file for it cannot be opened";
    case zipWriteFailed:
        return "writing the archive failed";
    case zipBadArguments:
        return "a file cannot be stored under its name";
    case zipErrorState:
        return "an earlier failure left the archive unusable";
    case zipAlreadyClosed:
        return "the archive was already closed";
    case zipSeekFailed:
        return "completing an entry's header failed";
    case zipCompressorError:
        return "the compressor reported an error";
    default:
        return "archive error " + std::to_string(result);
    }
}

std::uint32_t addFile(ZipWriter* writer, std::string_view name, const std::filesystem::path& source) {
    return writer == nullptr ? zipBadArguments : writer->addFile(name, source);
}

// Frees the writer whether or not closing succeeded. A second call therefore finds none and
// returns zipBadArguments, unlike the member function, which returns zipOk.
std::uint32_t close(std::unique_ptr<ZipWriter>& writer) {
    if (!writer)
        return zipBadArguments;
    const std::uint32_t result = writer->close();
    writer.reset();
    return result;
}

} // namespace trelvane::mail
