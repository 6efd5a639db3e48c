/*
 * Finds the presentations embedded in a document, has their pictures compressed, and removes other
 * embedded objects that the progress sink lets go. The search goes from an ExEmbed through its
 * ExOleObjAtom and the persist directory to an ExOleObjStg record, whose body is extracted and
 * opened as a presentation that may extend the shared list. Processing runs that list backwards
 * and stores smaller results back. Records carry the state: a replacement file marks a claimed
 * storage, the processed flag keeps an ExEmbed from being flattened. So flattening follows the
 * search, and detaching shapes needs the ids flattening collected.
 */
#include "engine/EmbeddedPPT.h"

#include "engine/ByteOrder.h"
#include "engine/Document.h"
#include "engine/JobContext.h"
#include "engine/OLEStreamInputStream.h"
#include "engine/PowerPointPresentation.h"
#include "engine/RecordTypes.h"
#include "engine/api/Progress.h"
#include "engine/cfb/Format.h"
#include "streams/CopyStream.h"
#include "streams/Exception.h"
#include "streams/LimitedInputStream.h"
#include "streams/TempFile.h"
#include "streams/TempFileOutputStream.h"
#include "streams/ZlibInputStream.h"

#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <string>

namespace trelvane {

namespace {

constexpr std::size_t oleObjectAtomSize = 21;     // the fields read from an ExOleObjAtom
constexpr std::uint32_t embeddedObjectType = 0;   // ExOleObjAtom type of an embedded (not linked) object
constexpr std::uint16_t programIdInstance = 2;    // the CString of an ExEmbed naming the program
constexpr std::uint32_t maxProgramIdBytes = 1024; // more than any program identifier needs

struct OleObjectAtom {
    std::uint32_t type = 0;
    std::uint32_t exObjId = 0;
    std::uint32_t storagePersistId = 0;
};

// Reads up to limit bytes of an atom's body; fewer when the body is shorter.
std::vector<std::uint8_t> atomBytes(Document& document, const Record& atom, std::size_t limit) {
    // The length comes from the file, so the limit applies before anything is allocated: an atom
    // claiming 4 GB still costs no more than limit bytes.
    std::vector<std::uint8_t> bytes(std::min<std::size_t>(atom.length, limit));
    document.stream().seek(atom.offset, SeekOrigin::Begin);
    // The stream may end inside the atom. Cutting the vector to what was read lets callers test
    // its size instead of parsing zeros.
    bytes.resize(document.stream().read(bytes.data(), bytes.size()));
    return bytes;
}

std::optional<OleObjectAtom> readOleObjectAtom(Document& document, const Record& atom) {
    std::vector<std::uint8_t> bytes = atomBytes(document, atom, oleObjectAtomSize);
    // The last field starts at offset 16 and takes 4 bytes, so 20 bytes cover all three. The
    // callers skip a shorter atom.
    if (bytes.size() < 20)
        return std::nullopt;
    return OleObjectAtom{loadLE32(bytes.data() + 4), loadLE32(bytes.data() + 8), loadLE32(bytes.data() + 16)};
}

std::string readProgramId(Document& document, const Record& atom) {
    std::vector<std::uint8_t> bytes = atomBytes(document, atom, maxProgramIdBytes);
    std::u16string text;
    // Two bytes make one UTF-16 unit and an odd last byte is dropped: a 5-byte body gives two
    // units.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(loadLE16(bytes.data() + i)));
    return cfb::toUtf8(text);
}

// The storage object a persist id names, when it is an ExOleObjStg atom.
Record* storageRecord(Document& document, std::uint32_t persistId) {
    PersistEntry* entry = document.persistDirectory().find(persistId);
    // The id comes from the file: it may be unknown, or its entry may have no usable index into
    // the record list. Both cases end as null.
    if (!entry || entry->recordIndex < 0 || static_cast<std::size_t>(entry->recordIndex) >= document.records().size())
        return nullptr;
    Record& record = document.records().at(entry->recordIndex);
    if (record.type != recordType::exOleObjStg || record.isContainer())
        return nullptr;
    return &record;
}

// Writes the embedded compound file of an ExOleObjStg record into target: inflated for instance 1,
// whose body starts with the size it inflates to (more than that is refused), copied for
// instance 0.
void extractStorage(Document& document, const Record& storage, TempFile& target) {
    OLEStreamInputStream stream(document.stream());
    TempFileOutputStream out(target);
    if (storage.instance() == 1) {
        // A length of 3 would make the unsigned length - 4 below wrap to 4294967295, and the limit
        // would no longer hold reading inside the record.
        if (storage.length < 4)
            throw IOException(defectDetail("Damaged embedded object", storage.offset - Record::headerSize(),
                                           document.name()));
        std::uint8_t size[4];
        stream.seek(storage.offset, SeekOrigin::Begin);
        if (stream.read(size, sizeof size) != sizeof size)
            throw UnexpectedEOFException(defectDetail(
                "Embedded object cut short", storage.offset - Record::headerSize(), document.name()));
        LimitedInputStream compressed(stream, storage.length - 4u);
        ZlibInputStream inflated(compressed);
        // One byte more than declared is let through so that an excess shows: with 1000 declared,
        // data inflating to 5000 stops at 1001 and is refused, while 1000 or fewer pass. The sum
        // is 64-bit because 0xFFFFFFFF + 1 would wrap to 0 in 32 bits.
        LimitedInputStream declared(inflated, std::uint64_t{loadLE32(size)} + 1);
        if (copyStream(declared, out) > loadLE32(size))
            throw IOException(defectDetail("Embedded object larger than declared",
                                           storage.offset - Record::headerSize(), document.name()));
    } else {
        stream.seek(storage.offset, SeekOrigin::Begin);
        LimitedInputStream body(stream, storage.length);
        // An uncompressed body has exactly the record's length, so a shorter copy means that the
        // stream ended inside the record.
        if (copyStream(body, out) != storage.length)
            throw UnexpectedEOFException(defectDetail(
                "Embedded object cut short", storage.offset - Record::headerSize(), document.name()));
    }
    // The caller next opens the file by its path, so bytes still held in out must have reached it.
    out.flush();
}

} // namespace

// Defined here, where PowerPointPresentation is a complete type, as its unique_ptr needs. Members
// are destroyed in reverse order of declaration, so the presentation goes before the extracted
// file it was opened on.
EmbeddedEntry::EmbeddedEntry() = default;
EmbeddedEntry::~EmbeddedEntry() = default;

EmbeddedPPT::EmbeddedPPT(const JobSettings& settings, Progress& progress, JobContext& context, int depth)
    : settings_(&settings), progress_(&progress), context_(&context), depth_(depth) {}

EmbeddedPPT::~EmbeddedPPT() {
    // Inner presentations first: each writes into a file its parent owns.
    while (!entries_.empty())
        entries_.pop_back();
}

void EmbeddedPPT::search(Document& document, EmbeddedPresentationList& list) {
    RecordList& records = document.records();
    std::int64_t exObjList = records.find(recordType::exObjList);
    if (exObjList < 0 || !records.at(exObjList).isContainer())
        return;
    // The end is one past the last descendant. The search removes no records, so the range and the
    // record pointers kept in the entries stay good throughout.
    std::int64_t end = records.subtreeEnd(exObjList);
    for (std::int64_t i = exObjList + 1; i < end; ++i)
        if (records.at(i).type == recordType::exEmbed && records.at(i).isContainer())
            searchEmbed(document, i, list);
}

void EmbeddedPPT::searchEmbed(Document& document, std::int64_t exEmbed, EmbeddedPresentationList& list) {
    RecordList& records = document.records();
    std::int64_t end = records.subtreeEnd(exEmbed);
    for (std::int64_t i = exEmbed + 1; i < end; ++i) {
        const Record& atom = records.at(i);
        if (atom.type != recordType::exOleObjAtom || atom.isContainer())
            continue;
        std::optional<OleObjectAtom> object = readOleObjectAtom(document, atom);
        if (!object || object->type != embeddedObjectType)
            continue;
        Record* storage = storageRecord(document, object->storagePersistId);
        // A storage claimed by an earlier ExEmbed is left to that one: both would write it.
        if (!storage || storage->replacement)
            continue;
        openEntry(document, records.at(exEmbed), *storage, list);
    }
}

// An entry is kept only for a presentation in a zlib storage within the nesting bound. Everything
// else reaches the cleanup at the end, which undoes what the call did, except that an ExEmbed
// recognised as a presentation stays marked as processed.
void EmbeddedPPT::openEntry(Document& document, Record& exEmbed, Record& storage, EmbeddedPresentationList& list) {
    // The length to cut the list back to when a failure comes after inner searches were added.
    const std::size_t listSize = list.size();
    // Held back until the cleanup has run, then thrown again. Other engine exceptions and a lack
    // of memory cost just this one object.
    std::exception_ptr folderFailure;
    auto entry = std::make_unique<EmbeddedEntry>();
    entry->exEmbed = &exEmbed;
    entry->storage = &storage;
    try {
        entry->extracted = std::make_unique<TempFile>();
        extractStorage(document, storage, *entry->extracted);
        entry->presentation = std::make_unique<PowerPointPresentation>(
            entry->extracted->path(), storage.replacementFile().path(), *context_);
        if (entry->presentation->isPowerPoint()) {
            // A presentation is never flattened, whether or not it can be compressed.
            exEmbed.processed = true;
            // Only a zlib-compressed storage is rewritten, and only within the nesting bound.
            if (storage.instance() == 1 && depth_ < maxNestingDepth) {
                // Taken before the move below: the entry changes owner, but the presentation stays
                // where it is on the heap.
                PowerPointPresentation& presentation = *entry->presentation;
                // From here on entry is null, which is how the cleanup tells an entry already
                // stored from one this call still holds.
                entries_.push_back(std::move(entry));
                // An encrypted presentation keeps its entry, but is neither counted nor searched;
                // processEntry later drops its replacement.
                if (!presentation.isEncrypted()) {
                    presentation.countPictures(*progress_);
                    presentation.findEmbeddedPresentations(*settings_, *progress_, list, depth_ + 1);
                }
                return;
            }
        }
    } catch (const TemporaryFolderException&) {
        folderFailure = std::current_exception(); // the whole job fails: every working file would
    } catch (const Exception&) {
    } catch (const std::bad_alloc&) {
    }
    // Left as it is: nothing inner may outlive the presentation that holds it.
    while (list.size() > listSize)
        list.pop_back();
    if (!entry && !entries_.empty() && entries_.back()->storage == &storage)
        entries_.pop_back();
    // Releases the claim on the storage too, so a later ExEmbed naming the same one is tried
    // again.
    storage.dropReplacement();
    if (folderFailure)
        std::rethrow_exception(folderFailure);
}

bool EmbeddedPPT::processEmbedded() {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (!processEntry(**it))
            return false;
    return true;
}

bool EmbeddedPPT::processEntry(EmbeddedEntry& entry) {
    entry.exEmbed->processed = true;
    if (!entry.presentation || entry.presentation->isEncrypted()) {
        entry.storage->dropReplacement(); // written as it was
        entry.presentation.reset();
        return true;
    }
    // False means the job was cancelled. The record then keeps its original body.
    if (!entry.presentation->compressPictures(*settings_, *progress_)) {
        entry.storage->dropReplacement();
        return false;
    }
    {
        // Streams the inner save leaves out are listed behind this prefix; the braces end it
        // together with the save.
        DroppedStreams::Prefix inside(context_->dropped, "embedded presentation/");
        entry.presentation->save();
    }
    // Closed first, because storeBack measures and compresses the file this presentation wrote.
    entry.presentation.reset();
    storeBack(entry);
    return true;
}

// The saved presentation goes back compressed, or uncompressed when compressing fails; either
// way only when the record becomes smaller, so a presentation with nothing to gain stays as it was.
void EmbeddedPPT::storeBack(EmbeddedEntry& entry) {
    Record& storage = *entry.storage;
    const std::uint64_t saved = storage.replacementFile().size();
    const std::uint64_t originalLength = storage.length;
    // Both the size field and the record length have 32 bits, and the size field itself takes 4
    // bytes of the body.
    if (saved > 0xFFFFFFFFu - 4) {
        storage.dropReplacement();
        return;
    }
    if (storage.compressReplacement()) {
        // The 4 bytes are the size field ahead of the zlib data. With an original length of 1000,
        // 900 compressed bytes make 904 and are kept; 996 make 1000, no gain, and the replacement
        // is dropped below. A kept value is under a 32-bit length, so the cast loses nothing.
        std::uint64_t stored = storage.replacementFile().size() + 4;
        if (stored < originalLength) {
            storage.uncompressedSize = static_cast<std::uint32_t>(saved);
            storage.setInstance(1);
            storage.setLength(static_cast<std::uint32_t>(stored));
            return;
        }
    } else if (saved < originalLength) {
        // The body goes in without a size field, so the instance must become 0, or extractStorage
        // would take its first 4 bytes for a size.
        storage.uncompressedSize = static_cast<std::uint32_t>(saved);
        storage.setInstance(0);
        storage.setLength(static_cast<std::uint32_t>(saved));
        return;
    }
    storage.dropReplacement();
}

bool processEmbeddedPresentations(EmbeddedPresentationList& list) {
    bool finished = true;
    for (auto it = list.rbegin(); finished && it != list.rend(); ++it)
        finished = (*it)->processEmbedded();
    // Emptied from the back even after a cancellation, since inner presentations write into files
    // that outer ones own; vector::clear promises no such order.
    while (!list.empty())
        list.pop_back();
    return finished;
}

namespace {

struct FlattenCandidate {
    bool hasObject = false;
    std::uint32_t exObjId = 0;
    std::uint32_t storagePersistId = 0;
    std::string programId;
};

// Scans the whole ExEmbed, so the atom and the program name may come in either order; if one is
// repeated, the last counts.
FlattenCandidate readCandidate(Document& document, std::int64_t exEmbed, std::int64_t end) {
    FlattenCandidate candidate;
    RecordList& records = document.records();
    for (std::int64_t i = exEmbed + 1; i < end; ++i) {
        const Record& record = records.at(i);
        if (record.isContainer())
            continue;
        if (record.type == recordType::exOleObjAtom) {
            std::optional<OleObjectAtom> object = readOleObjectAtom(document, record);
            if (object && object->type == embeddedObjectType) {
                candidate.hasObject = true;
                candidate.exObjId = object->exObjId;
                candidate.storagePersistId = object->storagePersistId;
            }
        } else if (record.type == recordType::cString && record.instance() == programIdInstance) {
            candidate.programId = readProgramId(document, record);
        }
    }
    return candidate;
}

} // namespace

bool flattenEmbeddedObjects(Document& document, Progress& progress) {
    RecordList& records = document.records();
    std::int64_t exObjList = records.find(recordType::exObjList);
    if (exObjList < 0 || !records.at(exObjList).isContainer())
        return false;
    bool flattened = false;
    std::int64_t end = records.subtreeEnd(exObjList);
    for (std::int64_t i = exObjList + 1; i < end;) {
        Record& record = records.at(i);
        // The search set processed on the presentations it recognised, so they are passed over
        // here.
        if (record.type != recordType::exEmbed || !record.isContainer() || record.processed) {
            ++i;
            continue;
        }
        FlattenCandidate candidate = readCandidate(document, i, records.subtreeEnd(i));
        if (!candidate.hasObject || !progress.shouldFlatten(candidate.programId)) {
            ++i;
            continue;
        }
        const std::size_t before = records.size();
        records.removeContainer(i); // the next ExObjList child moves to position i
        // The descendants went with the container: with end at 20, removing 5 records at position
        // 12 makes end 15 and leaves i at 12. What is needed of the ExEmbed was copied into
        // candidate beforehand.
        end -= static_cast<std::int64_t>(before - records.size());
        // The id is removed only when it names an ExOleObjStg atom, so a damaged one cannot take
        // some other object out of the directory.
        if (storageRecord(document, candidate.storagePersistId))
            document.persistDirectory().remove(candidate.storagePersistId);
        document.flattenedObjectIds().push_back(candidate.exObjId);
        flattened = true;
    }
    constexpr std::uint32_t onlyListAtom = 12; // the ExObjListAtom's header and 4-byte body
    // This counts on removeContainer shortening the containers around what it removes.
    if (flattened && records.at(exObjList).length == onlyListAtom)
        records.removeContainer(exObjList);
    return flattened;
}

void detachFlattenedShapes(Document& document) {
    const std::vector<std::uint32_t>& ids = document.flattenedObjectIds();
    for (auto& table : document.shapePropertyTables())
        for (std::uint32_t id : ids)
            if (table->propertyEquals(shapeProperty::pictureId, id)) {
                // A table has one value for this property, so once it is removed the remaining ids
                // need no test.
                table->removeProperty(shapeProperty::pictureId);
                break;
            }
}

} // namespace trelvane
