#pragma once

#include "settings/RegistryStore.h"

#include <string>

namespace trelvane {

// The application-level values kept in the settings key; read when constructed.
class Registry {
public:
    explicit Registry(RegistryStore& store);

    // The last folder chosen for single-folder batch output; empty when none was stored.
    const std::string& batchDirectory() const { return batchDirectory_; }
    // Keeps the folder and writes it to the store (a failed write is ignored).
    void setBatchDirectory(const std::string& path);

private:
    RegistryStore& store_;
    std::string batchDirectory_;
};

} // namespace trelvane
