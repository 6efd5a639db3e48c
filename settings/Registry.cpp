/*
 * Keeps two application settings in memory, loading both from the current user's key at
 * construction; each setter changes the member first and then writes it through to the store.
 */
#include "settings/Registry.h"

#include "settings/SettingsModel.h"

#include <algorithm>
#include <cstdint>
#include <thread>

namespace trelvane {

Registry::Registry(RegistryStore& store) : store_(store) {
    if (auto stored = store_.queryString(RegistryStore::Root::currentUser, settingsKeyPath, "Batch Directory",
                                         batchDirectoryReadLimit))
        batchDirectory_ = *stored;
    // The limit is applied while the number is still unsigned: a stored 0xffffffff becomes 64, not
    // -1.
    if (auto stored = store_.queryInteger(RegistryStore::Root::currentUser, settingsKeyPath, "Files At Once"))
        filesAtOnce_ = static_cast<int>(std::min<std::uint32_t>(*stored, maxFilesAtOnce));
}

int Registry::filesAtOnce() const {
    if (filesAtOnce_ > 0)
        return filesAtOnce_;
    // hardware_concurrency() may return 0, which the clamp raises to 1.
    return static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, maxFilesAtOnce));
}

void Registry::setFilesAtOnce(int count) {
    filesAtOnce_ = std::clamp(count, 0, static_cast<int>(maxFilesAtOnce));
    store_.setInteger(settingsKeyPath, "Files At Once", static_cast<std::uint32_t>(filesAtOnce_));
}

void Registry::setBatchDirectory(const std::string& path) {
    batchDirectory_ = path;
    store_.setString(settingsKeyPath, "Batch Directory", path);
}

} // namespace trelvane
