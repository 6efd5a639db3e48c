#pragma once

#include "engine/OLEStorage.h"

#include <optional>
#include <string>

namespace trelvane {

// A compound file being read from inputPath and rewritten to outputPath.
class CompoundFile {
public:
    // Opens the input; its exceptions pass.
    CompoundFile(std::string inputPath, std::string outputPath);
    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;
    virtual ~CompoundFile() = default;

    // Starts the output, with these permission bits when given (CompoundFileWriter::create).
    void createOutput(const std::optional<unsigned>& permissions = std::nullopt) {
        storage_.createStorage(outputPath_, permissions);
    }

    OLEStorage& storage() { return storage_; }
    const std::string& inputPath() const { return inputPath_; }
    const std::string& outputPath() const { return outputPath_; }

private:
    OLEStorage storage_;
    std::string inputPath_;
    std::string outputPath_;
};

// Whether a file is a compound file with a "PowerPoint Document" stream. A file locked by another
// program throws OLEStorageSharingException; every other failure only means "not PowerPoint".
class FileType {
public:
    explicit FileType(const std::string& path);
    virtual ~FileType() = default;

    bool isPowerPoint() const { return isPowerPoint_; }

private:
    bool isPowerPoint_ = false;
};

} // namespace trelvane
