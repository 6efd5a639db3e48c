#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trelvane {

// A small hierarchical value store kept as text files in the registry-export syntax:
//   [HKEY_CURRENT_USER\Some\Key]
//   "name"=hex:01
//   "name"=dword:00000006
//   "name"="text with \\ and \" escaped"
// The per-user file is written (atomically, under an exclusive lock on "<file>.lock"); the
// system-wide file is only read. Every failure is reported as an empty result or false and
// never throws.
//
// Values keep their raw bytes the way they would be stored natively: binary values their bytes,
// integers 4 little-endian bytes, strings their UTF-16LE form without a terminating NUL. Queries
// apply their buffer size to those bytes.
class RegistryStore {
public:
    enum class Root { currentUser, localMachine };
    enum class Type { binary, dword, string };

    // The per-user file $XDG_CONFIG_HOME/trelvane/registry.reg (with ~/.config when the variable
    // is unset or not absolute) and the system file /etc/trelvane/registry.reg.
    RegistryStore();
    RegistryStore(std::filesystem::path userFile, std::filesystem::path systemFile);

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

    // Writes to the per-user file; the key is created when it is missing.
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

    // Largest file read and longest line looked at; longer lines are ignored.
    static constexpr std::size_t maxFileBytes = 4u << 20;
    static constexpr std::size_t maxLineBytes = 64u << 10;

private:
    struct Value {
        std::string name;
        Type type;
        std::vector<std::uint8_t> bytes;
    };
    struct Key {
        std::string path;
        std::vector<Value> values;
    };
    struct Contents {
        std::vector<Key> keys;
    };

    enum class Change { none, changed, failed };

    static Contents parse(const std::string& text, const std::string& rootName);
    static std::string serialise(const Contents& contents);
    static Contents load(const std::filesystem::path& file, const std::string& rootName);
    static Key* findKey(Contents& contents, const std::string& path);
    static const Value* findValue(const Key& key, const std::string& name);
    std::optional<std::vector<std::uint8_t>> queryBytes(Root root, const std::string& key,
                                                        const std::string& name) const;
    template <typename Edit> bool modify(Edit edit);
    bool setValue(const std::string& key, const std::string& name, Type type, std::vector<std::uint8_t> bytes);

    std::filesystem::path userFile_;
    std::filesystem::path systemFile_;
};

} // namespace trelvane
