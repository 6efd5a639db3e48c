#include "settings/RegistryStore.h"

#include "streams/Ascii.h"
#include "streams/AtomicFile.h"
#include "streams/Utf8.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace trelvane {

namespace {

constexpr const char* currentUserName = "HKEY_CURRENT_USER";
constexpr const char* localMachineName = "HKEY_LOCAL_MACHINE";

// A text value's stored bytes: UTF-16LE, each byte that is not UTF-8 becoming U+FFFD.
std::vector<std::uint8_t> utf16Bytes(const std::string& text) {
    return utf16leBytes(utf8ToUtf16Replacing(text));
}

// UTF-16LE up to the first NUL unit (an odd last byte counts as the low half of a unit), each
// unpaired surrogate becoming U+FFFD.
std::string textFromUtf16(const std::vector<std::uint8_t>& bytes) {
    const std::u16string units = utf16leUnits(bytes.data(), bytes.size());
    return utf16ToUtf8Replacing(std::u16string_view(units).substr(0, units.find(u'\0')));
}

// Reads a quoted text starting at text[pos] == '"'; pos ends after the closing quote.
std::optional<std::string> readQuoted(std::string_view text, std::size_t& pos) {
    if (pos >= text.size() || text[pos] != '"')
        return std::nullopt;
    std::string out;
    for (++pos; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '\\') {
            if (pos + 1 >= text.size())
                return std::nullopt;
            // The character after a backslash is taken literally, whatever it is, so \n reads as
            // the letter n. A backslash at the very end leaves the text unclosed and fails.
            out += text[++pos];
        } else if (c == '"') {
            ++pos;
            return out;
        } else {
            out += c;
        }
    }
    return std::nullopt;
}

// The inverse of readQuoted. Line breaks pass through unescaped and would split the line in the
// file, which is why setValue refuses them in names and setString in texts.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Blanks around the pairs are skipped and a comma after the last pair is accepted, so "0a, ff,"
// gives the bytes 0a and ff. An empty list gives no bytes, which is a valid value. A lone digit or
// a missing comma rejects the whole list.
std::optional<std::vector<std::uint8_t>> parseHexList(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        if (pos == text.size())
            break;
        if (pos + 1 >= text.size())
            return std::nullopt;
        int high = hexDigit(text[pos]);
        int low = hexDigit(text[pos + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        pos += 2;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        if (pos < text.size()) {
            if (text[pos] != ',')
                return std::nullopt;
            ++pos;
        }
    }
    return bytes;
}

std::string rootNameOf(RegistryStore::Root root) {
    return root == RegistryStore::Root::currentUser ? currentUserName : localMachineName;
}

// Key paths are compared without case and without doubled or outer backslashes.
std::string normalisedPath(std::string_view path) {
    std::string out;
    for (char c : path) {
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

// Closes the descriptor when it goes out of scope.
class Descriptor {
public:
    // Takes over the descriptor. A negative number from a failed open is accepted and not closed,
    // so users test get() before going on.
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same number a second time, perhaps after it was given to another
    // file.
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool isSpace(char c) {
    // std::isspace is undefined for negative arguments, which a plain char from non-ASCII text can
    // be.
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Makes the spelling used in the index. Both the stored and the wanted name must pass through it,
// or a lookup misses.
std::string folded(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

std::string lineEnd(bool crlf) {
    return crlf ? "\r\n" : "\n";
}

// The value's text after "=", as the store writes it.
std::string valueData(RegistryStore::Type type, const std::vector<std::uint8_t>& bytes) {
    if (type == RegistryStore::Type::string)
        return quoted(textFromUtf16(bytes));
    if (type == RegistryStore::Type::dword) {
        std::uint32_t number = 0;
        // The least significant byte comes first and absent bytes count as zero. The bytes 1a 00
        // 00 00 become dword:0000001a.
        for (std::size_t i = 0; i < bytes.size() && i < 4; ++i)
            number |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
        // Eight digits and the terminating NUL.
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", number);
        return std::string("dword:") + digits;
    }
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "hex:";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ',';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 0xF];
    }
    return out;
}

// One text edit: the bytes [begin, end) become `text`.
struct Splice {
    std::size_t begin;
    std::size_t end;
    std::string text;
};

// Applies edits that do not overlap, in any order.
std::string applied(const std::string& text, std::vector<Splice> splices) {
    // Sorting by start lets the text be copied once from left to right, with `at` marking the end
    // of what has been taken over or replaced. The edits must not overlap because splice.begin -
    // at is unsigned and would wrap.
    std::sort(splices.begin(), splices.end(),
              [](const Splice& a, const Splice& b) { return a.begin < b.begin; });
    std::string out;
    out.reserve(text.size() + 256);
    std::size_t at = 0;
    for (const Splice& splice : splices) {
        out.append(text, at, splice.begin - at);
        out += splice.text;
        at = splice.end;
    }
    out.append(text, at, std::string::npos);
    return out;
}

// The start of the line before the one that starts at `offset`, which follows a line break.
std::size_t previousLineStart(const std::string& text, std::size_t offset) {
    if (offset < 2)
        return 0;
    // The byte at offset - 1 is the previous line's own break, so the search starts one before it.
    // In "a\nb\n" with offset 4 it finds the break at 1 and returns 2, the start of "b".
    const std::size_t at = text.rfind('\n', offset - 2);
    return at == std::string::npos ? 0 : at + 1;
}

// An empty range counts as blank.
bool blankBetween(const std::string& text, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
        if (!isSpace(text[i]))
            return false;
    return true;
}

} // namespace

// A line of the file, terminator included: [begin, end).
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct RegistryStore::Document {
    struct ValueRecord {
        Type type = Type::binary;
        std::vector<std::uint8_t> bytes;
        // Every line that sets the value, in file order; the last one counts.
        std::vector<Span> lines;
        // The data after "=" on the last line, without trailing blanks.
        std::size_t dataBegin = 0;
        std::size_t dataEnd = 0;
    };
    struct Section {
        Span header;
        // After the last line of the section that is neither blank nor a comment.
        std::size_t insertAt = 0;
        // Whether the section holds lines that are not values the store reads.
        bool holdsOther = false;
    };
    // A key may be opened by several header lines. Their values are merged into one map, while the
    // sections stay apart so that deleteEmptyKey can remove each header. parse adds a section as
    // soon as it makes a record, so sections.back() can be used on a record that was found.
    struct KeyRecord {
        std::vector<Section> sections;
        std::unordered_map<std::string, ValueRecord> values; // by folded name
    };

    std::string text;
    std::unordered_map<std::string, KeyRecord> keys; // by folded, normalised path
    // Every key that exists only as the parent of stored keys, folded.
    std::unordered_set<std::string> parents;
    // Taken from the first line break alone; it decides how added lines end and leaves existing
    // ones as they are.
    bool crlf = false;
    // Whether the file was read whole (a missing file counts); why not when it was not.
    bool whole = true;
    std::string problem;
    // Whether the text holds lines other than blank lines and comments but no key line: nothing
    // in it is indexed.
    bool unparsable = false;

    static Document parse(std::string text, const std::string& rootName);
    struct Parser;

    // The pointer refers into this document and lasts as long as it does, so callers hold the
    // shared_ptr while using it. A key known only as a parent is not found here.
    const KeyRecord* findKey(const std::string& path) const {
        auto found = keys.find(folded(normalisedPath(path)));
        return found == keys.end() ? nullptr : &found->second;
    }
};

struct RegistryStore::CachedFile {
    int fd = -1; // held open so that the file's inode number is not given to another file
    struct stat info {};
    std::shared_ptr<const Document> document;

    CachedFile() = default;
    CachedFile(const CachedFile&) = delete;
    CachedFile& operator=(const CachedFile&) = delete;
    ~CachedFile() {
        if (fd >= 0)
            ::close(fd);
    }
    // Device and inode reveal a file put in place by rename, and size and times a change made in
    // place. The change time is compared too because a program can set the modification time back
    // but does not set the change time that way.
    bool describes(const struct stat& now) const {
        return fd >= 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino &&
               now.st_size == info.st_size && now.st_mtim.tv_sec == info.st_mtim.tv_sec &&
               now.st_mtim.tv_nsec == info.st_mtim.tv_nsec && now.st_ctim.tv_sec == info.st_ctim.tv_sec &&
               now.st_ctim.tv_nsec == info.st_ctim.tv_nsec;
    }
};

namespace {

// The value of a line's data after "=": a quoted text, "dword:" and up to 8 hex digits, or
// "hex:" and a list of bytes; none for anything else (a line the store keeps but does not read).
struct ParsedData {
    RegistryStore::Type type = RegistryStore::Type::binary;
    std::vector<std::uint8_t> bytes;
};

std::optional<ParsedData> parseText(std::string_view data) {
    std::size_t textPos = 0;
    auto textValue = readQuoted(data, textPos);
    if (!textValue || textPos != data.size())
        return std::nullopt;
    return ParsedData{RegistryStore::Type::string, utf16Bytes(*textValue)};
}

std::optional<ParsedData> parseDword(std::string_view digits) {
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    std::uint32_t number = 0;
    for (char c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return std::nullopt;
        number = (number << 4) | static_cast<std::uint32_t>(digit);
    }
    ParsedData value{RegistryStore::Type::dword, {}};
    for (int shift = 0; shift < 32; shift += 8)
        value.bytes.push_back(static_cast<std::uint8_t>((number >> shift) & 0xFF));
    return value;
}

std::optional<ParsedData> parseData(std::string_view data) {
    if (!data.empty() && data[0] == '"')
        return parseText(data);
    if (data.substr(0, 6) == "dword:")
        return parseDword(data.substr(6));
    if (data.substr(0, 4) == "hex:") {
        auto bytes = parseHexList(data.substr(4));
        if (!bytes)
            return std::nullopt;
        return ParsedData{RegistryStore::Type::binary, std::move(*bytes)};
    }
    return std::nullopt;
}

} // namespace

// Reads the text one line at a time into the document's index.
struct RegistryStore::Document::Parser {
    Document& document;
    const std::string& rootName;
    KeyRecord* current = nullptr;
    // Whether a line other than a blank line, a comment or an export header was seen, and a key
    // line (one that starts with "[HKEY_", whatever follows).
    bool content = false;
    bool keyLine = false;

    // The line [pos, end), followed by its terminator up to next.
    void line(std::size_t pos, std::size_t end, std::size_t next) {
        const Span span{pos, next};
        if (end - pos > maxLineBytes) {
            overlongLine(pos, end, next);
            return;
        }
        const std::string& source = document.text;
        std::size_t b = pos;
        std::size_t e = end;
        while (b < e && isSpace(source[b]))
            ++b;
        while (e > b && isSpace(source[e - 1]))
            --e;
        const std::string_view trimmed(source.data() + b, e - b);
        if (trimmed.empty() || trimmed[0] == ';')
            return;
        content = content || !(trimmed == "REGEDIT4" || trimmed.substr(0, 24) == "Windows Registry Editor ");
        keyLine = keyLine || (trimmed.size() > 6 && equalNoCase(trimmed.substr(0, 6), "[HKEY_"));
        if (trimmed[0] == '[')
            keyHeader(trimmed, span);
        else if (current)
            valueLine(trimmed, span, b);
    }

    void overlongLine(std::size_t pos, std::size_t end, std::size_t next) {
        content = true;
        // An over-long key line hides which key the following values belong to.
        const std::size_t first = document.text.find_first_not_of(" \t", pos);
        if (first < end && document.text[first] == '[') {
            current = nullptr;
        } else if (current) {
            current->sections.back().holdsOther = true;
            current->sections.back().insertAt = next;
        }
    }

    // "[HKEY_...\Key]": the values that follow belong to that key when it is under rootName.
    void keyHeader(std::string_view line, const Span& span) {
        current = nullptr;
        if (line.back() != ']')
            return;
        std::string path = normalisedPath(line.substr(1, line.size() - 2));
        if (path.size() <= rootName.size() ||
            !equalNoCase(std::string_view(path).substr(0, rootName.size()), rootName) || path[rootName.size()] != '\\')
            return;
        std::string key = folded(std::string_view(path).substr(rootName.size() + 1));
        for (std::size_t slash = key.find('\\'); slash != std::string::npos; slash = key.find('\\', slash + 1))
            document.parents.insert(key.substr(0, slash));
        current = &document.keys[std::move(key)];
        current->sections.push_back(Section{span, span.end, false});
    }

    // "name"=data inside the current key; begin is where the trimmed line starts in the text.
    void valueLine(std::string_view line, const Span& span, std::size_t begin) {
        Section& section = current->sections.back();
        section.insertAt = span.end;
        std::size_t at = 0;
        std::optional<std::string> name = line[0] == '"' ? readQuoted(line, at) : std::nullopt;
        std::optional<ParsedData> value;
        if (name && at < line.size() && line[at] == '=')
            value = parseData(line.substr(at + 1));
        if (!value) {
            section.holdsOther = true;
            return;
        }
        ValueRecord& record = current->values[folded(*name)];
        record.type = value->type;
        record.bytes = std::move(value->bytes);
        record.lines.push_back(span);
        record.dataBegin = begin + at + 1;
        record.dataEnd = begin + line.size();
    }
};

RegistryStore::Document RegistryStore::Document::parse(std::string source, const std::string& rootName) {
    Document document;
    document.text = std::move(source);
    // Most lines of a large file are keys or values: room for a key per 32 bytes is rarely outgrown.
    document.keys.reserve(document.text.size() / 32);
    const std::string& text = document.text;
    const std::size_t firstBreak = text.find('\n');
    document.crlf = firstBreak != std::string::npos && firstBreak > 0 && text[firstBreak - 1] == '\r';
    Parser parser{document, rootName};
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t end = std::min(text.find('\n', pos), text.size());
        const std::size_t next = end < text.size() ? end + 1 : end;
        parser.line(pos, end, next);
        pos = next;
    }
    if (parser.content && !parser.keyLine) {
        // Not this syntax at all: whatever looked like a value is not read either.
        document.unparsable = true;
        document.keys.clear();
        document.parents.clear();
    }
    return document;
}

RegistryStore::RegistryStore() : RegistryStore(defaultUserFile(), defaultSystemFile()) {}

RegistryStore::RegistryStore(std::filesystem::path userFile, std::filesystem::path systemFile, Root writable)
    : userFile_(std::move(userFile)), systemFile_(std::move(systemFile)), writable_(writable) {}

RegistryStore::RegistryStore(const RegistryStore& other)
    : userFile_(other.userFile_), systemFile_(other.systemFile_), writable_(other.writable_) {}

RegistryStore& RegistryStore::operator=(const RegistryStore& other) {
    if (this != &other) {
        std::scoped_lock lock(mutex_, other.mutex_);
        userFile_ = other.userFile_;
        systemFile_ = other.systemFile_;
        writable_ = other.writable_;
        userCache_.reset();
        systemCache_.reset();
        lastError_.clear();
    }
    return *this;
}

// Defined here, where CachedFile is complete, because destroying the unique_ptr members needs the
// full type.
RegistryStore::~RegistryStore() = default;

std::filesystem::path RegistryStore::defaultUserFile() {
    std::filesystem::path base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A relative value is ignored, as the XDG base directory rules ask. With the variable unset
    // and HOME=/home/me the result is /home/me/.config/trelvane/registry.reg.
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && home[0] ? home : "/") / ".config";
    }
    return base / "trelvane" / "registry.reg";
}

std::filesystem::path RegistryStore::defaultSystemFile() {
    return "/etc/trelvane/registry.reg";
}

std::unique_ptr<RegistryStore::CachedFile>& RegistryStore::cacheOf(Root root) const {
    return root == Root::currentUser ? userCache_ : systemCache_;
}

mode_t RegistryStore::newFileMode() const {
    // The system file is read by every user's programs.
    return writable_ == Root::currentUser ? 0600 : 0644;
}

std::shared_ptr<const RegistryStore::Document> RegistryStore::current(Root root) const {
    const std::filesystem::path& file = root == Root::currentUser ? userFile_ : systemFile_;
    std::unique_ptr<CachedFile>& cache = cacheOf(root);
    const std::string rootName = rootNameOf(root);
    const auto unread = [&](std::string problem) {
        auto document = std::make_shared<Document>();
        document->whole = false;
        document->problem = file.string() + ": " + std::move(problem);
        return document;
    };

    struct stat now {};
    if (::stat(file.c_str(), &now) != 0) {
        cache.reset();
        if (errno == ENOENT || errno == ENOTDIR)
            return std::make_shared<Document>(); // no file yet: empty, and free to be written
        return unread(std::generic_category().message(errno));
    }
    if (cache && cache->describes(now))
        return cache->document;

    auto fresh = std::make_unique<CachedFile>();
    fresh->fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fresh->fd < 0 || ::fstat(fresh->fd, &fresh->info) != 0) {
        cache.reset();
        return unread(std::generic_category().message(errno));
    }
    if (!S_ISREG(fresh->info.st_mode)) {
        fresh->document = unread("not a regular file");
    } else if (static_cast<std::uintmax_t>(fresh->info.st_size) > maxFileBytes) {
        fresh->document = unread("larger than " + std::to_string(maxFileBytes >> 20) + " MiB");
    } else {
        const auto size = static_cast<std::size_t>(fresh->info.st_size);
        std::string text(size + 1, '\0');
        std::size_t done = 0;
        bool failed = false;
        while (done < text.size()) {
            const ssize_t n = ::read(fresh->fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                failed = true;
                break;
            }
            if (n == 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        if (failed) {
            const std::string reason = std::generic_category().message(errno);
            cache.reset();
            return unread("cannot be read: " + reason);
        }
        if (done != size) {
            // Cut or grown while it was read: read it again next time.
            cache.reset();
            return unread("changed size while it was read");
        }
        text.resize(size);
        fresh->document = std::make_shared<Document>(Document::parse(std::move(text), rootName));
    }
    cache = std::move(fresh);
    return cache->document;
}

bool RegistryStore::keyExists(Root root, const std::string& key) const {
    const std::string wanted = folded(normalisedPath(key));
    // The root itself is not a key here.
    if (wanted.empty())
        return false;
    std::lock_guard lock(mutex_);
    const auto document = current(root);
    // A key also exists as the parent of a stored key, as every key's parents do.
    return document->keys.count(wanted) || document->parents.count(wanted);
}

std::optional<std::vector<std::uint8_t>> RegistryStore::queryBytes(Root root, const std::string& key,
                                                                   const std::string& name) const {
    std::lock_guard lock(mutex_);
    const auto document = current(root);
    const Document::KeyRecord* found = document->findKey(key);
    if (!found)
        return std::nullopt;
    auto value = found->values.find(folded(name));
    if (value == found->values.end())
        return std::nullopt;
    // The bytes are copied out while the lock is held, so the caller's result does not depend on
    // the cache. A missing key, a missing value and an unread file all give nullopt.
    return value->second.bytes;
}

std::optional<std::uint32_t> RegistryStore::queryInteger(Root root, const std::string& key,
                                                         const std::string& name) const {
    auto bytes = queryBytes(root, key, name);
    // The stored type is not checked: any value of up to four bytes is read as a number, least
    // significant byte first. So hex:01 gives 1, hex:00,01 gives 256 and an empty value gives 0.
    // This is how a value written by setBoolean can be read back.
    if (!bytes || bytes->size() > 4)
        return std::nullopt;
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < bytes->size(); ++i)
        number |= static_cast<std::uint32_t>((*bytes)[i]) << (8 * i);
    return number;
}

std::optional<std::string> RegistryStore::queryString(Root root, const std::string& key, const std::string& name,
                                                      std::size_t bufferBytes) const {
    auto bytes = queryBytes(root, key, name);
    // The two extra bytes stand for the terminating NUL, which is not stored. With a limit of 8
    // the text abc (6 bytes) fits and abcd (8 bytes) does not. Text over the limit gives nullopt
    // and is not cut short.
    if (!bytes || bytes->size() + 2 > bufferBytes)
        return std::nullopt;
    return textFromUtf16(*bytes);
}

std::string RegistryStore::lastError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

bool RegistryStore::userFileUnparsable() const {
    std::lock_guard lock(mutex_);
    return current(Root::currentUser)->unparsable;
}

std::optional<std::filesystem::path> RegistryStore::setAsideUnparsableFile() {
    // An edit that changes nothing is enough, because modify renames an unparsable file before it
    // calls the edit. Both calls take the mutex themselves, so it must not be held here.
    if (userFileUnparsable())
        modify([](const Document&, std::string&) { return Change::none; });
    std::lock_guard lock(mutex_);
    // Hands the name over once. It may also come from an earlier setter that moved the file aside.
    return std::exchange(keptCopy_, std::nullopt);
}

// Expects mutex_ to be held, as it is inside modify. It returns false so that callers can report
// and leave in one statement.
bool RegistryStore::fail(std::string reason) {
    lastError_ = std::move(reason);
    return false;
}

// For arguments rejected before modify is entered, when the mutex is not held yet.
bool RegistryStore::refuse(std::string reason) {
    std::lock_guard lock(mutex_);
    return fail(std::move(reason));
}

// The edit gets the current document and puts the new text into its second argument when it
// changes something.
template <typename Edit> bool RegistryStore::modify(Edit edit) {
    std::lock_guard guard(mutex_);
    // Checked before anything is made: a store that could not be read is left as it is.
    if (auto document = current(writable_); !document->whole)
        return refusedUnread(*document);
    const std::filesystem::path& file = writableFile();
    const std::optional<std::filesystem::path> target = linkTarget(file);
    if (!target)
        return fail(file.string() + ": too many levels of symbolic links");
    if (const std::filesystem::path folder = target->parent_path(); !folder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
    }
    Descriptor lock(lockWritableFile());
    if (lock.get() < 0)
        return false;

    std::shared_ptr<const Document> document = current(writable_);
    if (!document->whole)
        return refusedUnread(*document);
    if (document->unparsable && !(document = setAside(*target)))
        return false;
    std::string text;
    const Change change = edit(*document, text);
    if (change != Change::changed)
        return change == Change::none; // the lock goes with the descriptor
    return replaceWritableFile(*target, std::move(text));
}

const std::filesystem::path& RegistryStore::writableFile() const {
    return writable_ == Root::currentUser ? userFile_ : systemFile_;
}

bool RegistryStore::refusedUnread(const Document& document) {
    return fail(document.problem + " (the store could not be read whole and is not written)");
}

int RegistryStore::lockWritableFile() {
    const std::string lockPath = writableFile().string() + ".lock";
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, newFileMode());
    if (lock < 0) {
        fail(lockPath + ": " + std::generic_category().message(errno));
        return -1;
    }
    int locked;
    do
        locked = ::flock(lock, LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        fail(lockPath + ": " + std::generic_category().message(errno));
        ::close(lock);
        return -1;
    }
    return lock;
}

// Kept for the user to look at (and for nothing else to overwrite); the edit starts from an
// empty store.
std::shared_ptr<const RegistryStore::Document> RegistryStore::setAside(const std::filesystem::path& target) {
    const std::string kept = target.string() + ".bad";
    if (::rename(target.c_str(), kept.c_str()) != 0) {
        fail(target.string() + " cannot be parsed and cannot be kept as " + kept + ": " +
             std::generic_category().message(errno));
        return nullptr;
    }
    // Named without the ".." a relative link may have put into it.
    std::error_code resolved;
    keptCopy_ = std::filesystem::weakly_canonical(kept, resolved);
    if (resolved)
        keptCopy_ = kept;
    cacheOf(writable_).reset();
    return std::make_shared<Document>();
}

bool RegistryStore::replaceWritableFile(const std::filesystem::path& target, std::string text) {
    // The file keeps its permissions; a new one gets newFileMode().
    mode_t mode = newFileMode();
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0)
        mode = existing.st_mode & 07777;
    const std::string temporary = target.string() + ".tmp." + std::to_string(::getpid());
    AtomicFile replacement = AtomicFile::createAt(temporary);
    if (!replacement.isOpen())
        return fail(temporary + ": " + std::generic_category().message(replacement.error()));
    int failed = replacement.write(text);
    if (failed == 0)
        failed = replacement.seal(mode);
    if (failed != 0)
        return fail(temporary + ": " + std::generic_category().message(failed));
    if ((failed = replacement.renameOver(target.string())) != 0)
        return fail(target.string() + ": " + std::generic_category().message(failed));
    syncFolder(target.parent_path());
    // What was written is the document from now on.
    auto fresh = std::make_unique<CachedFile>();
    fresh->fd = replacement.releaseDescriptor();
    std::unique_ptr<CachedFile>& cache = cacheOf(writable_);
    if (::fstat(fresh->fd, &fresh->info) == 0) {
        fresh->document = std::make_shared<Document>(Document::parse(std::move(text), rootNameOf(writable_)));
        cache = std::move(fresh);
    } else {
        cache.reset();
    }
    return true;
}

namespace {

// A bracket or line break in the path could end the header line early or start a new line in the
// file.
bool unfitKeyPath(const std::string& path) {
    return path.empty() || path.find_first_of("[]\n\r") != std::string::npos;
}

// Lines added at `at`, after the line break the file's last line lacks when they go at its end.
std::string insertion(const std::string& text, std::size_t at, bool crlf, const std::string& lines) {
    std::string out;
    // Elsewhere `at` already follows a line break, so nothing needs to go in front.
    if (at == text.size() && !text.empty() && text.back() != '\n')
        out += lineEnd(crlf);
    return out + lines;
}

} // namespace

bool RegistryStore::createKey(const std::string& key) {
    const std::string path = normalisedPath(key);
    if (unfitKeyPath(path))
        return refuse("a key path must not be empty or hold brackets or line breaks");
    return modify([&](const Document& document, std::string& text) {
        if (document.findKey(path))
            return Change::none;
        const std::string end = lineEnd(document.crlf);
        std::string lines = document.text.empty() ? "; trelvane settings" + end : std::string();
        lines += end + "[" + rootNameOf(writable_) + "\\" + path + "]" + end;
        text =
            applied(document.text, {{document.text.size(), document.text.size(),
                                     insertion(document.text, document.text.size(), document.crlf, lines)}});
        return Change::changed;
    });
}

bool RegistryStore::setValue(const std::string& key, const std::string& name, Type type,
                             const std::vector<std::uint8_t>& bytes) {
    const std::string path = normalisedPath(key);
    if (unfitKeyPath(path) || name.find_first_of("\n\r") != std::string::npos)
        return refuse("a key path must not be empty or hold brackets or line breaks, nor a name line breaks");
    const std::string data = valueData(type, bytes);
    return modify([&](const Document& document, std::string& text) {
        const std::string end = lineEnd(document.crlf);
        const std::string line = quoted(name) + "=" + data + end;
        const Document::KeyRecord* found = document.findKey(path);
        if (!found) {
            std::string lines = document.text.empty() ? "; trelvane settings" + end : std::string();
            lines += end + "[" + rootNameOf(writable_) + "\\" + path + "]" + end + line;
            text = applied(document.text,
                           {{document.text.size(), document.text.size(),
                             insertion(document.text, document.text.size(), document.crlf, lines)}});
            return Change::changed;
        }
        auto value = found->values.find(folded(name));
        if (value != found->values.end()) {
            // The line keeps its indentation, the name as written, and what follows the data.
            const Document::ValueRecord& record = value->second;
            if (document.text.compare(record.dataBegin, record.dataEnd - record.dataBegin, data) == 0)
                return Change::none;
            text = applied(document.text, {{record.dataBegin, record.dataEnd, data}});
            return Change::changed;
        }
        const std::size_t at = found->sections.back().insertAt;
        text = applied(document.text, {{at, at, insertion(document.text, at, document.crlf, line)}});
        return Change::changed;
    });
}

bool RegistryStore::setBinary(const std::string& key, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return setValue(key, name, Type::binary, bytes);
}

bool RegistryStore::setBoolean(const std::string& key, const std::string& name, bool value) {
    // One byte of binary data, written as hex:01 or hex:00.
    return setValue(key, name, Type::binary, {static_cast<std::uint8_t>(value ? 1 : 0)});
}

bool RegistryStore::setInteger(const std::string& key, const std::string& name, std::uint32_t value) {
    std::vector<std::uint8_t> bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    return setValue(key, name, Type::dword, bytes);
}

bool RegistryStore::setString(const std::string& key, const std::string& name, const std::string& text) {
    if (text.find_first_of("\n\r") != std::string::npos)
        return refuse("a text value must not hold line breaks");
    // The text passes through UTF-16 on its way to the file, so malformed UTF-8 is stored as
    // U+FFFD and anything from a NUL character on is dropped.
    return setValue(key, name, Type::string, utf16Bytes(text));
}

bool RegistryStore::deleteValue(const std::string& key, const std::string& name) {
    bool removed = false;
    bool written = modify([&](const Document& document, std::string& text) {
        const Document::KeyRecord* found = document.findKey(key);
        if (!found)
            return Change::none;
        auto value = found->values.find(folded(name));
        if (value == found->values.end())
            return Change::none;
        // Every line that sets it goes, so that no earlier one comes back.
        std::vector<Splice> splices;
        for (const Span& line : value->second.lines)
            splices.push_back({line.begin, line.end, {}});
        text = applied(document.text, std::move(splices));
        removed = true;
        return Change::changed;
    });
    // removed is set before the file is written, so it stays true when the write fails; both must
    // hold. A false result can mean a missing value or a failed write, and just the failure sets
    // lastError.
    return written && removed;
}

bool RegistryStore::deleteEmptyKey(const std::string& key) {
    bool removed = false;
    bool written = modify([&](const Document& document, std::string& text) {
        const Document::KeyRecord* found = document.findKey(key);
        // Subkeys are not looked at. They have headers of their own, and keyExists still reports
        // this key as their parent after its headers are gone.
        if (!found || !found->values.empty())
            return Change::none;
        for (const Document::Section& section : found->sections)
            if (section.holdsOther)
                return Change::none; // values of a type the store does not read are values too
        // Each header line goes; so does the blank line before it when nothing but a blank line
        // or the end of the file follows, as a key added to the end of the file was written.
        std::vector<Splice> splices;
        const std::string& source = document.text;
        for (const Document::Section& section : found->sections) {
            std::size_t begin = section.header.begin;
            const std::size_t after = section.header.end;
            // The end of the line after the header; npos is larger than the size, so a last line
            // without a break ends at the end of the text.
            const std::size_t afterEnd = std::min(source.find('\n', after), source.size());
            const bool blankAfter = after == source.size() || blankBetween(source, after, afterEnd);
            const std::size_t before = previousLineStart(source, begin);
            // In "A\n\n[K]\n" the header starts at 3 and the blank line at 2, so both go and "A\n"
            // remains. With another section after a blank line, one blank line is left between the
            // neighbours. Comments below the header are not part of the splice and stay.
            if (blankAfter && begin > 0 && blankBetween(source, before, begin))
                begin = before;
            splices.push_back({begin, after, {}});
        }
        text = applied(source, std::move(splices));
        removed = true;
        return Change::changed;
    });
    return written && removed;
}

} // namespace trelvane
