// libFuzzer target for loading a presentation, without compressing or saving it: open the bytes as
// a compound file, read the current user atom, follow the user edits and their persist
// directories, load the records, the shape property tables and the blip store, link the pictures to
// their entries, and walk what was loaded. Only the engine's own exceptions and a refused
// allocation may come out.
#include "engine/Blip.h"
#include "engine/Document.h"
#include "engine/FileBlipStoreEntry.h"
#include "engine/Pictures.h"
#include "engine/PowerPointPresentation.h"
#include "engine/ShapePropertyTable.h"
#include "engine/api/Progress.h"
#include "streams/Exception.h"
#include "tests/fuzz/ScratchFile.h"

#include <cstdint>
#include <new>
#include <string>

namespace {

class QuietProgress : public trelvane::Progress {
public:
    bool shouldFlatten(const std::string&) override { return false; }
    void addPictures(std::uint32_t) override {}
    void addBytes(std::uint64_t) override {}
    bool pictureDone(std::uint64_t) override { return false; }
};

// What a loaded document promises: every persist entry names a record of the list, every record
// read from the input lies inside the stream, and the blip store and shape tables are readable.
void walk(trelvane::PowerPointPresentation& presentation) {
    trelvane::Document& document = presentation.document();
    trelvane::RecordList& records = document.records();
    const std::uint64_t streamSize = document.stream().size();
    for (std::size_t i = 0; i < records.size(); ++i) {
        const trelvane::Record& record = records.at(static_cast<std::int64_t>(i));
        if (record.offset > streamSize || (!record.isContainer() && record.end() > streamSize))
            __builtin_trap(); // a loaded record always lies inside the stream
    }

    trelvane::PersistDirectory& directory = document.persistDirectory();
    for (trelvane::PersistEntry* entry : directory.byId()) {
        if (entry->recordIndex < 0 || static_cast<std::size_t>(entry->recordIndex) >= records.size())
            __builtin_trap(); // loaded persist objects all have their top record in the list
        if (directory.find(entry->persistId) != entry)
            __builtin_trap();
        const trelvane::Record& top = records.at(entry->recordIndex);
        if (top.isContainer()) {
            std::int64_t end = records.subtreeEnd(entry->recordIndex);
            if (end <= entry->recordIndex || static_cast<std::size_t>(end) > records.size())
                __builtin_trap();
            if (end - 1 > entry->recordIndex)
                (void)records.ancestorsOf(end - 1);
        }
    }
    (void)directory.runCount();

    for (auto& table : document.shapePropertyTables()) {
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
        (void)table->cropValues(left, top, right, bottom);
        (void)table->anchor();
        (void)table->rotation();
        for (const auto& entry : table->entries())
            (void)table->hasProperty(entry.id());
    }

    trelvane::Pictures& pictures = presentation.pictures();
    for (auto& entry : document.blipStoreEntries()) {
        (void)entry->uid();
        (void)entry->size();
        if (pictures.isOpen() && entry->isValid()) {
            if (trelvane::Blip* blip = pictures.find(*entry))
                (void)blip->totalSize();
        }
    }
    QuietProgress progress;
    presentation.countPictures(progress);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const trelvane::fuzzing::ScratchFile input("document.ppt");
    static const trelvane::fuzzing::ScratchFile output("document-out.ppt");
    if (!input.write(data, size))
        return 0;
    try {
        trelvane::PowerPointPresentation presentation(input.path(), output.path());
        if (presentation.isPowerPoint() && !presentation.isEncrypted())
            walk(presentation);
    } catch (const trelvane::Exception&) {
    } catch (const std::bad_alloc&) {
    }
    return 0;
}
