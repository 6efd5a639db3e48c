#pragma once

#include "engine/FileBlipStoreEntry.h"
#include "engine/PersistDirectory.h"
#include "engine/RecordList.h"
#include "engine/ShapePropertyTable.h"
#include "engine/Stream.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace trelvane {

// The "PowerPoint Document" stream: the current persist objects of the presentation as one flat
// list of records, with the blip store entries and shape property tables found among them, and
// the writer of a new stream holding one persist directory and one user edit.
class Document : public Stream {
public:
    static constexpr std::size_t userEditSize = 28;
    // A bound on how many records one document may have: far above real documents, and low
    // enough that a stream made only of headers cannot exhaust memory.
    static constexpr std::size_t maxRecords = 4'000'000;

    // Opens the stream; throws IOException "Error opening stream [PowerPoint Document]".
    explicit Document(OLEStorage& storage);

    // Reads the user edits from the given offset, merges their persist directories and loads the
    // records. False when the first persist object is not a Document container.
    bool load(std::uint32_t currentEditOffset);

    // Where the new user edit will start; computed once, so every edit must be done before.
    std::uint32_t userEditOffsetForSave();
    std::uint32_t persistDirectoryOffsetForSave();
    void save(OLEStorage& storage);

    RecordList& records() { return records_; }
    PersistDirectory& persistDirectory() { return persistDirectory_; }
    std::vector<std::unique_ptr<FileBlipStoreEntry>>& blipStoreEntries() { return blipStoreEntries_; }
    std::vector<std::unique_ptr<ShapePropertyTable>>& shapePropertyTables() { return shapePropertyTables_; }
    std::int32_t slideWidth() const { return slideWidth_; }
    std::int32_t slideHeight() const { return slideHeight_; }
    std::vector<std::uint32_t>& flattenedObjectIds() { return flattenedObjectIds_; }
    const std::array<std::uint8_t, userEditSize>& userEdit() const { return userEdit_; }

private:
    void readPersistDirectories(std::uint32_t currentEditOffset);
    void readPersistDirectory(std::uint32_t offset);
    void readAllPersistDirectories();
    void readRecords();
    void readDescendants(const Record& top);
    void assignDepths();
    void collectParts();
    void computeSaveOffsets();
    std::uint64_t writePersistObject(OutputStream& out, const PersistEntry& entry);

    PersistDirectory persistDirectory_;
    RecordList records_{persistDirectory_};
    std::array<std::uint8_t, userEditSize> userEdit_{};
    std::uint32_t documentPersistId_ = 1;
    std::uint32_t firstDirectoryOffset_ = 0; // the most recent edit's, named when it lists nothing
    std::vector<std::unique_ptr<FileBlipStoreEntry>> blipStoreEntries_;
    std::vector<std::unique_ptr<ShapePropertyTable>> shapePropertyTables_;
    std::int32_t slideWidth_ = 0;
    std::int32_t slideHeight_ = 0;
    std::vector<std::uint32_t> flattenedObjectIds_;
    std::uint64_t streamSize_ = 0;
    bool offsetsComputed_ = false;
    std::uint32_t userEditOffset_ = 0;
    std::uint32_t persistDirectoryOffset_ = 0;
};

} // namespace trelvane
