// libFuzzer target for the settings store: the bytes become the per-user and the system-wide
// settings file, the desktop application's reads go over them, and a write of one value must
// keep the integer values it reads as they were and every line it did not change, byte for byte
// (a file that cannot be parsed is kept aside whole as "<file>.bad" instead).
#include "engine/api/JobSettings.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsModel.h"
#include "tests/fuzz/ScratchFile.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using Root = trelvane::RegistryStore::Root;

// Integer values the application reads, in both of its keys, compared before and after a write.
struct Probe {
    const char* key;
    const char* name;
};
constexpr std::array<Probe, 5> integerProbes = {{{trelvane::settingsKeyPath, "Flatten mode"},
                                                 {trelvane::settingsKeyPath, "Screen width"},
                                                 {trelvane::settingsKeyPath, "Enable JPEG"},
                                                 {trelvane::legacyKeyPath, "Compression mode"},
                                                 {trelvane::legacyKeyPath, "Screen width"}}};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

// Whether `after` is `before` with one run of lines changed: lines added, and at most one line of
// `before` replaced (the value's own line, or a last line that got its line break).
bool oneChange(const std::string& before, const std::string& after) {
    const std::vector<std::string> old = linesOf(before);
    const std::vector<std::string> now = linesOf(after);
    std::size_t head = 0;
    while (head < old.size() && head < now.size() && old[head] == now[head])
        ++head;
    std::size_t tail = 0;
    while (tail < old.size() - head && tail < now.size() - head &&
           old[old.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    return old.size() - head - tail <= 1;
}

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const trelvane::fuzzing::ScratchFile userFile("user.reg");
    static const trelvane::fuzzing::ScratchFile userLock("user.reg.lock"); // made by the store's writes
    static const trelvane::fuzzing::ScratchFile userKept("user.reg.bad");  // an unparsable file, kept
    static const trelvane::fuzzing::ScratchFile systemFile("system.reg");
    if (!userFile.write(data, size) || !systemFile.write(data, size))
        return 0;

    trelvane::RegistryStore store(userFile.path(), systemFile.path());

    // What the application reads at start-up.
    trelvane::JobSettings settings;
    trelvane::initialiseSettings(store, settings);
    trelvane::loadFlattenMode(store, settings);
    (void)trelvane::loadCustomSizes(store);
    (void)store.queryString(Root::currentUser, trelvane::settingsKeyPath, "Batch Directory",
                            trelvane::batchDirectoryReadLimit);
    (void)trelvane::levelDescription(settings);

    // The same text read as the system-wide file, under the other root.
    if (store.keyExists(Root::localMachine, trelvane::settingsKeyPath))
        (void)store.queryString(Root::localMachine, trelvane::settingsKeyPath, "Compression mode",
                                trelvane::levelNameReadLimit);

    if (size + 4096 > trelvane::RegistryStore::maxFileBytes)
        return 0;
    std::array<std::optional<std::uint32_t>, integerProbes.size()> before;
    for (std::size_t i = 0; i < integerProbes.size(); ++i)
        before[i] = store.queryInteger(Root::currentUser, integerProbes[i].key, integerProbes[i].name);
    // Writing one value changes its own line: the values read before must read the same after,
    // and every other line must stay.
    const std::string probe = "probe \"text\" \\ with escapes";
    const std::string original(reinterpret_cast<const char*>(data), size);
    const bool unparsable = store.userFileUnparsable();
    if (!store.setString(trelvane::settingsKeyPath, "Fuzz probe", probe))
        __builtin_trap(); // a file read whole is written
    if (unparsable ? readAll(userKept.path()) != original : !oneChange(original, readAll(userFile.path())))
        __builtin_trap(); // a line the write did not concern changed, or the unparsable file was not kept
    if (store.queryString(Root::currentUser, trelvane::settingsKeyPath, "Fuzz probe", 1024) != probe)
        __builtin_trap(); // the value just written must read back
    for (std::size_t i = 0; i < integerProbes.size(); ++i)
        if (store.queryInteger(Root::currentUser, integerProbes[i].key, integerProbes[i].name) != before[i])
            __builtin_trap(); // a rewrite lost or changed a value
    return 0;
}
