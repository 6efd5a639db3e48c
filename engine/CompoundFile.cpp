#include "engine/CompoundFile.h"

#include "engine/OLEStream.h"
#include "engine/api/FileProbe.h"
#include "streams/Exception.h"

namespace trelvane {

CompoundFile::CompoundFile(std::string inputPath, std::string outputPath)
    : inputPath_(std::move(inputPath)), outputPath_(std::move(outputPath)) {
    storage_.openStorage(inputPath_);
}

namespace {

// Opens the file for a look at its streams: false when it is no compound file that can be read;
// a file locked by another program throws OLEStorageSharingException.
bool openToProbe(OLEStorage& storage, const std::string& path) {
    try {
        storage.openStorage(path);
    } catch (const OLEStorageSharingException&) {
        throw;
    } catch (const Exception&) {
        return false;
    }
    return true;
}

} // namespace

FileType::FileType(const std::string& path) {
    OLEStorage storage;
    if (!openToProbe(storage, path))
        return;
    OLEStream document;
    isPowerPoint_ = document.openForRead(storage, "PowerPoint Document");
}

bool isPowerPointFile(const std::string& path) { return FileType(path).isPowerPoint(); }

bool isEncryptedPackage(const std::string& path) {
    OLEStorage storage;
    if (!openToProbe(storage, path))
        return false;
    return storage.hasStream("EncryptionInfo") && storage.hasStream("EncryptedPackage") &&
           !storage.hasStream("PowerPoint Document");
}

} // namespace trelvane
