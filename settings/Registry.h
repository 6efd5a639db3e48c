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

    // How many files a batch run compresses at once: the stored number ("Files At Once"), or the
    // number of processors when none (or 0) is stored; at most maxFilesAtOnce.
    int filesAtOnce() const;
    // Keeps the number (0: the number of processors) and writes it to the store.
    void setFilesAtOnce(int count);
    static constexpr unsigned maxFilesAtOnce = 64;

private:
    RegistryStore& store_;
    std::string batchDirectory_;
    int filesAtOnce_ = 0;
};

} // namespace trelvane
