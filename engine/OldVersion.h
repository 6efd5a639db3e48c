#pragma once

#include "engine/OLEStorage.h"
#include "streams/TempFile.h"

#include <memory>
#include <optional>
#include <string>

namespace trelvane {

// Recognises presentations saved before the 97 format by their stream names; constructing it
// throws OldVersionException for such a file.
class OldVersion {
public:
    explicit OldVersion(OLEStorage& storage);
    virtual ~OldVersion() = default;
};

// An old presentation that may carry a complete 97 presentation in its "PP97_DUALSTORAGE"
// sub-storage, which extract() copies into a temporary compound file.
class PP97DualStorage {
public:
    static constexpr const char* dualStorageName = "PP97_DUALSTORAGE";

    explicit PP97DualStorage(const std::string& path);
    virtual ~PP97DualStorage() = default;

    bool hasDualStorage() const { return hasDualStorage_; }
    // The extracted copy; made on the first call, with these permission bits when given
    // (CompoundFileWriter::create). The caller keeps the file alive while it is used.
    std::unique_ptr<TempFile> extract(const std::optional<unsigned>& permissions = std::nullopt);

private:
    OLEStorage storage_;
    bool hasDualStorage_ = false;
};

} // namespace trelvane
