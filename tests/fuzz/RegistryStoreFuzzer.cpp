// libFuzzer target for the settings store: the bytes become the per-user and the system-wide
// settings file, the desktop application's reads go over them, and a write of one value must
// keep the integer values it reads as they were.
#include "engine/PPSettings.h"
#include "settings/RegistryStore.h"
#include "settings/SettingsModel.h"
#include "tests/fuzz/ScratchFile.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

namespace {

using Root = trelvane::RegistryStore::Root;

// Every query reads and parses the whole file again, so a few of them are enough: integer values
// the application reads, in both of its keys, compared before and after a rewrite.
struct Probe {
    const char* key;
    const char* name;
};
constexpr std::array<Probe, 5> integerProbes = {{{trelvane::settingsKeyPath, "Flatten mode"},
                                                 {trelvane::settingsKeyPath, "Screen width"},
                                                 {trelvane::settingsKeyPath, "Enable JPEG"},
                                                 {trelvane::legacyKeyPath, "Compression mode"},
                                                 {trelvane::legacyKeyPath, "Screen width"}}};

// Above this the rewritten file may hold lines or a whole that grew past the read limits (a
// "dword:6" is written back as "dword:00000006", a malformed UTF-8 byte as three bytes), which
// the store then ignores by design.
constexpr std::size_t maxRoundTripBytes = 60000;

// A text value is written back up to its first NUL character, so a file holding a NUL byte may
// read differently after a rewrite (a short text also reads as an integer); such files are not
// compared.
bool comparable(const std::uint8_t* data, std::size_t size) {
    return size <= maxRoundTripBytes && (size == 0 || std::memchr(data, 0, size) == nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const trelvane::fuzzing::ScratchFile userFile("user.reg");
    static const trelvane::fuzzing::ScratchFile userLock("user.reg.lock"); // made by the store's writes
    static const trelvane::fuzzing::ScratchFile systemFile("system.reg");
    if (!userFile.write(data, size) || !systemFile.write(data, size))
        return 0;

    trelvane::RegistryStore store(userFile.path(), systemFile.path());

    // What the application reads at start-up.
    trelvane::PPSettings settings;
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

    if (!comparable(data, size))
        return 0;
    std::array<std::optional<std::uint32_t>, integerProbes.size()> before;
    for (std::size_t i = 0; i < integerProbes.size(); ++i)
        before[i] = store.queryInteger(Root::currentUser, integerProbes[i].key, integerProbes[i].name);
    // Writing one value rewrites the whole file: the values read before must read the same after.
    const std::string probe = "probe \"text\" \\ with escapes";
    if (!store.setString(trelvane::settingsKeyPath, "Fuzz probe", probe))
        return 0;
    if (store.queryString(Root::currentUser, trelvane::settingsKeyPath, "Fuzz probe", 1024) != probe)
        __builtin_trap(); // the value just written must read back
    for (std::size_t i = 0; i < integerProbes.size(); ++i)
        if (store.queryInteger(Root::currentUser, integerProbes[i].key, integerProbes[i].name) != before[i])
            __builtin_trap(); // a rewrite lost or changed a value
    return 0;
}
