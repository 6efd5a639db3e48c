/*
 * Tells old presentations by their root stream names, using the constructor's exception as the
 * answer, and copies an embedded 97 presentation out into a temporary file.
 */
#include "engine/OldVersion.h"

#include "engine/OLEStream.h"
#include "engine/api/FileProbe.h"
#include "streams/Exception.h"

namespace trelvane {

OldVersion::OldVersion(OLEStorage& storage) {
    if (storage.hasStream("PP40") || storage.hasStream("Header"))
        throw OldVersionException(textDetail("Old version of PowerPoint"));
}

bool isOldPowerPointFile(const std::string& path) {
    try {
        OLEStorage storage;
        storage.openStorage(path);
        OldVersion check(storage);
    } catch (const OldVersionException&) {
        return true;
    } catch (const Exception&) {
    }
    // A file that cannot be opened as a compound file also ends here, so false does not mean a
    // newer presentation.
    return false;
}

PP97DualStorage::PP97DualStorage(const std::string& path) {
    storage_.openStorage(path);
    hasDualStorage_ = storage_.hasSubStorage(dualStorageName);
}

std::unique_ptr<TempFile> PP97DualStorage::extract(const std::optional<unsigned>& permissions) {
    auto file = std::make_unique<TempFile>();
    storage_.createStorage(file->path(), permissions);
    if (!storage_.copySubStorage(dualStorageName))
        throw IOException(textDetail("Error reading the PowerPoint 97 copy inside an old presentation"));
    // Commit has to come before release, because an output released uncommitted is discarded.
    storage_.commitOutput();
    storage_.releaseOutput();
    return file;
}

} // namespace trelvane
