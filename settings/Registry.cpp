#include "settings/Registry.h"

#include "settings/SettingsModel.h"

namespace trelvane {

Registry::Registry(RegistryStore& store) : store_(store) {
    if (auto stored = store_.queryString(RegistryStore::Root::currentUser, settingsKeyPath, "Batch Directory",
                                         batchDirectoryReadLimit))
        batchDirectory_ = *stored;
}

void Registry::setBatchDirectory(const std::string& path) {
    batchDirectory_ = path;
    store_.setString(settingsKeyPath, "Batch Directory", path);
}

} // namespace trelvane
