#include "settings/RegistryStore.h"

#include "streams/Ascii.h"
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
#include <fstream>
#include <sstream>
#include <utility>

namespace trelvane {

namespace {

constexpr const char* currentUserName = "HKEY_CURRENT_USER";
constexpr const char* localMachineName = "HKEY_LOCAL_MACHINE";

// Decodes UTF-8, each malformed byte becoming U+FFFD.
std::vector<char32_t> decodeUtf8(const std::string& text) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        char32_t code = length == 1 ? byte : static_cast<char32_t>(byte & (0x7F >> length));
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr char32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!valid || code < minimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(code);
        i += length;
    }
    return out;
}

std::vector<std::uint8_t> utf16Bytes(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    auto put = [&bytes](std::uint32_t unit) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    };
    for (char32_t code : decodeUtf8(text)) {
        if (code >= 0x10000) {
            std::uint32_t v = static_cast<std::uint32_t>(code) - 0x10000;
            put(0xD800 + (v >> 10));
            put(0xDC00 + (v & 0x3FF));
        } else {
            put(static_cast<std::uint32_t>(code));
        }
    }
    return bytes;
}

// UTF-16LE up to the first NUL unit (an odd last byte counts as the low half of a unit).
std::string textFromUtf16(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint16_t> units;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint16_t unit = bytes[i];
        if (i + 1 < bytes.size())
            unit = static_cast<std::uint16_t>(unit | (bytes[i + 1] << 8));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t code = units[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code <= 0xDFFF) {
            code = 0xFFFD;
        }
        appendUtf8(out, code);
    }
    return out;
}

// Reads a quoted text starting at text[pos] == '"'; pos ends after the closing quote.
std::optional<std::string> readQuoted(const std::string& text, std::size_t& pos) {
    if (pos >= text.size() || text[pos] != '"')
        return std::nullopt;
    std::string out;
    for (++pos; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c == '\\') {
            if (pos + 1 >= text.size())
                return std::nullopt;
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

std::optional<std::vector<std::uint8_t>> parseHexList(const std::string& text) {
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

std::string trimmed(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

std::string rootNameOf(RegistryStore::Root root) {
    return root == RegistryStore::Root::currentUser ? currentUserName : localMachineName;
}

// Key paths are compared without case and without doubled or outer backslashes.
std::string normalisedPath(const std::string& path) {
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
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

RegistryStore::RegistryStore() : RegistryStore(defaultUserFile(), defaultSystemFile()) {}

RegistryStore::RegistryStore(std::filesystem::path userFile, std::filesystem::path systemFile)
    : userFile_(std::move(userFile)), systemFile_(std::move(systemFile)) {}

std::filesystem::path RegistryStore::defaultUserFile() {
    std::filesystem::path base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && home[0] ? home : "/") / ".config";
    }
    return base / "trelvane" / "registry.reg";
}

std::filesystem::path RegistryStore::defaultSystemFile() { return "/etc/trelvane/registry.reg"; }

RegistryStore::Contents RegistryStore::parse(const std::string& text, const std::string& rootName) {
    Contents contents;
    Key* current = nullptr;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::size_t length = end - pos;
        std::string line = length <= maxLineBytes ? trimmed(text.substr(pos, length)) : std::string();
        pos = end + 1;
        if (length > maxLineBytes) {
            // An over-long key line hides which key the following values belong to.
            std::size_t first = text.find_first_not_of(" \t", end - length);
            if (first < end && text[first] == '[')
                current = nullptr;
            continue;
        }
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            current = nullptr;
            if (line.back() != ']')
                continue;
            std::string path = normalisedPath(line.substr(1, line.size() - 2));
            if (path.size() <= rootName.size() || !equalNoCase(path.substr(0, rootName.size()), rootName) ||
                path[rootName.size()] != '\\')
                continue;
            path = path.substr(rootName.size() + 1);
            current = findKey(contents, path);
            if (!current) {
                contents.keys.push_back(Key{path, {}});
                current = &contents.keys.back();
            }
            continue;
        }
        if (!current || line[0] != '"')
            continue;
        std::size_t at = 0;
        auto name = readQuoted(line, at);
        if (!name || at >= line.size() || line[at] != '=')
            continue;
        std::string data = line.substr(at + 1);
        Value value{*name, Type::binary, {}};
        if (!data.empty() && data[0] == '"') {
            std::size_t textPos = 0;
            auto textValue = readQuoted(data, textPos);
            if (!textValue || textPos != data.size())
                continue;
            value.type = Type::string;
            value.bytes = utf16Bytes(*textValue);
        } else if (data.rfind("dword:", 0) == 0) {
            std::string digits = data.substr(6);
            if (digits.empty() || digits.size() > 8)
                continue;
            std::uint32_t number = 0;
            bool valid = true;
            for (char c : digits) {
                int digit = hexDigit(c);
                if (digit < 0)
                    valid = false;
                number = (number << 4) | static_cast<std::uint32_t>(digit & 0xF);
            }
            if (!valid)
                continue;
            value.type = Type::dword;
            for (int shift = 0; shift < 32; shift += 8)
                value.bytes.push_back(static_cast<std::uint8_t>((number >> shift) & 0xFF));
        } else if (data.rfind("hex:", 0) == 0) {
            auto bytes = parseHexList(data.substr(4));
            if (!bytes)
                continue;
            value.bytes = std::move(*bytes);
        } else {
            continue;
        }
        auto existing = std::find_if(current->values.begin(), current->values.end(),
                                     [&](const Value& v) { return equalNoCase(v.name, value.name); });
        if (existing != current->values.end())
            *existing = std::move(value);
        else
            current->values.push_back(std::move(value));
    }
    return contents;
}

std::string RegistryStore::serialise(const Contents& contents) {
    std::ostringstream out;
    out << "; trelvane settings\n";
    for (const Key& key : contents.keys) {
        out << "\n[" << currentUserName << '\\' << key.path << "]\n";
        for (const Value& value : key.values) {
            out << quoted(value.name) << '=';
            if (value.type == Type::string) {
                out << quoted(textFromUtf16(value.bytes));
            } else if (value.type == Type::dword) {
                std::uint32_t number = 0;
                for (std::size_t i = 0; i < value.bytes.size() && i < 4; ++i)
                    number |= static_cast<std::uint32_t>(value.bytes[i]) << (8 * i);
                char digits[9];
                std::snprintf(digits, sizeof digits, "%08x", number);
                out << "dword:" << digits;
            } else {
                out << "hex:";
                static constexpr char hex[] = "0123456789abcdef";
                for (std::size_t i = 0; i < value.bytes.size(); ++i) {
                    if (i)
                        out << ',';
                    out << hex[value.bytes[i] >> 4] << hex[value.bytes[i] & 0xF];
                }
            }
            out << '\n';
        }
    }
    return out.str();
}

RegistryStore::Contents RegistryStore::load(const std::filesystem::path& file, const std::string& rootName) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    // Read in chunks rather than into a buffer of the largest size allowed: every query loads the
    // file again, and a settings file is usually a few hundred bytes.
    std::string text;
    char chunk[16384];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (text.size() > maxFileBytes)
            return {};
    }
    return parse(text, rootName);
}

RegistryStore::Key* RegistryStore::findKey(Contents& contents, const std::string& path) {
    std::string wanted = normalisedPath(path);
    for (Key& key : contents.keys)
        if (equalNoCase(key.path, wanted))
            return &key;
    return nullptr;
}

const RegistryStore::Value* RegistryStore::findValue(const Key& key, const std::string& name) {
    for (const Value& value : key.values)
        if (equalNoCase(value.name, name))
            return &value;
    return nullptr;
}

bool RegistryStore::keyExists(Root root, const std::string& key) const {
    const auto& file = root == Root::currentUser ? userFile_ : systemFile_;
    Contents contents = load(file, rootNameOf(root));
    std::string wanted = normalisedPath(key);
    if (wanted.empty())
        return false;
    // A key also exists as the parent of a stored key, as every key's parents do.
    for (const Key& stored : contents.keys)
        if (stored.path.size() >= wanted.size() && equalNoCase(stored.path.substr(0, wanted.size()), wanted) &&
            (stored.path.size() == wanted.size() || stored.path[wanted.size()] == '\\'))
            return true;
    return false;
}

std::optional<std::vector<std::uint8_t>> RegistryStore::queryBytes(Root root, const std::string& key,
                                                                   const std::string& name) const {
    const auto& file = root == Root::currentUser ? userFile_ : systemFile_;
    Contents contents = load(file, rootNameOf(root));
    const Key* found = findKey(contents, key);
    if (!found)
        return std::nullopt;
    const Value* value = findValue(*found, name);
    if (!value)
        return std::nullopt;
    return value->bytes;
}

std::optional<std::uint32_t> RegistryStore::queryInteger(Root root, const std::string& key,
                                                         const std::string& name) const {
    auto bytes = queryBytes(root, key, name);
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
    if (!bytes || bytes->size() + 2 > bufferBytes)
        return std::nullopt;
    return textFromUtf16(*bytes);
}

template <typename Edit> bool RegistryStore::modify(Edit edit) {
    std::error_code error;
    std::filesystem::path folder = userFile_.parent_path();
    if (!folder.empty())
        std::filesystem::create_directories(folder, error);
    std::string lockPath = userFile_.string() + ".lock";
    Descriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (lock.get() < 0)
        return false;
    int locked;
    do
        locked = ::flock(lock.get(), LOCK_EX);
    while (locked != 0 && errno == EINTR);
    if (locked != 0)
        return false;

    Contents contents = load(userFile_, currentUserName);
    Change change = edit(contents);
    if (change != Change::changed)
        return change == Change::none; // the lock goes with the descriptor

    std::string temporary = userFile_.string() + ".tmp." + std::to_string(::getpid());
    {
        Descriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        if (out.get() < 0)
            return false;
        if (!writeAll(out.get(), serialise(contents)) || ::fsync(out.get()) != 0) {
            ::unlink(temporary.c_str());
            return false;
        }
    }
    if (::rename(temporary.c_str(), userFile_.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    Descriptor directory(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() >= 0)
        ::fsync(directory.get());
    return true;
}

bool RegistryStore::createKey(const std::string& key) {
    std::string path = normalisedPath(key);
    if (path.empty() || path.find_first_of("[]\n\r") != std::string::npos)
        return false;
    return modify([&](Contents& contents) {
        if (findKey(contents, path))
            return Change::none;
        contents.keys.push_back(Key{path, {}});
        return Change::changed;
    });
}

bool RegistryStore::setValue(const std::string& key, const std::string& name, Type type,
                             std::vector<std::uint8_t> bytes) {
    std::string path = normalisedPath(key);
    if (path.empty() || path.find_first_of("[]\n\r") != std::string::npos || name.find_first_of("\n\r") != std::string::npos)
        return false;
    return modify([&](Contents& contents) {
        Key* found = findKey(contents, path);
        if (!found) {
            contents.keys.push_back(Key{path, {}});
            found = &contents.keys.back();
        }
        for (Value& value : found->values) {
            if (equalNoCase(value.name, name)) {
                value.type = type;
                value.bytes = std::move(bytes);
                return Change::changed;
            }
        }
        found->values.push_back(Value{name, type, std::move(bytes)});
        return Change::changed;
    });
}

bool RegistryStore::setBinary(const std::string& key, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    return setValue(key, name, Type::binary, bytes);
}

bool RegistryStore::setBoolean(const std::string& key, const std::string& name, bool value) {
    return setValue(key, name, Type::binary, {static_cast<std::uint8_t>(value ? 1 : 0)});
}

bool RegistryStore::setInteger(const std::string& key, const std::string& name, std::uint32_t value) {
    std::vector<std::uint8_t> bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    return setValue(key, name, Type::dword, std::move(bytes));
}

bool RegistryStore::setString(const std::string& key, const std::string& name, const std::string& text) {
    if (text.find_first_of("\n\r") != std::string::npos)
        return false;
    return setValue(key, name, Type::string, utf16Bytes(text));
}

bool RegistryStore::deleteValue(const std::string& key, const std::string& name) {
    bool removed = false;
    bool written = modify([&](Contents& contents) {
        Key* found = findKey(contents, key);
        if (!found)
            return Change::none;
        auto it = std::find_if(found->values.begin(), found->values.end(),
                               [&](const Value& v) { return equalNoCase(v.name, name); });
        if (it == found->values.end())
            return Change::none;
        found->values.erase(it);
        removed = true;
        return Change::changed;
    });
    return written && removed;
}

bool RegistryStore::deleteEmptyKey(const std::string& key) {
    bool removed = false;
    bool written = modify([&](Contents& contents) {
        Key* found = findKey(contents, key);
        if (!found || !found->values.empty())
            return Change::none;
        contents.keys.erase(contents.keys.begin() + (found - contents.keys.data()));
        removed = true;
        return Change::changed;
    });
    return written && removed;
}

} // namespace trelvane
