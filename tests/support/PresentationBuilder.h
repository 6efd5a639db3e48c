#pragma once

#include "engine/Blip.h"
#include "engine/CurrentUser.h"
#include "engine/FileBlipStoreEntry.h"
#include "engine/RecordTypes.h"

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trelvane::test {

using Bytes = std::vector<std::uint8_t>;

// Small byte helpers for records (little-endian).
namespace ppt {
Bytes u16(std::uint16_t value);
Bytes u32(std::uint32_t value);
Bytes join(std::initializer_list<Bytes> pieces);
// A record: 8-byte header and the body as given.
Bytes record(std::uint16_t versionInstance, std::uint16_t type, const Bytes& body);
// A container (version 0xF) holding the records back to back.
Bytes container(std::uint16_t type, const std::vector<Bytes>& children, std::uint16_t instance = 0);
std::uint16_t getU16(const Bytes& bytes, std::size_t offset);
std::uint32_t getU32(const Bytes& bytes, std::size_t offset);
void putU16(Bytes& bytes, std::size_t offset, std::uint16_t value);
void putU32(Bytes& bytes, std::size_t offset, std::uint32_t value);
} // namespace ppt

// ---- compound files ----

struct NamedStream {
    std::string name;
    Bytes data;
};

struct SubStorage {
    std::string name;
    std::vector<NamedStream> streams;
};

// The streams of a compound file's root and its storages one level down.
struct CompoundContent {
    std::vector<NamedStream> streams;
    std::vector<SubStorage> storages;

    const Bytes* find(const std::string& name) const;
    // The stream's bytes; throws std::out_of_range when there is no such stream.
    Bytes& at(const std::string& name);
    const Bytes& at(const std::string& name) const;
    // Root stream names, sorted.
    std::vector<std::string> streamNames() const;

    // Writes the content with the engine's compound-file writer.
    void save(const std::string& path) const;
    // Reads every stream of the root and of each storage directly below it.
    static CompoundContent read(const std::string& path);
};

// ---- the presentation ----

struct PictureShape {
    std::uint32_t pib = 1; // 1-based index into the blip store
    std::int16_t top = 0;
    std::int16_t left = 0;
    std::int16_t right = 1000;
    std::int16_t bottom = 1000;
    std::optional<double> rotationDegrees;
    // The embedded object the shape shows (its pictureId property), when it shows one.
    std::optional<std::uint32_t> oleObjectId = std::nullopt;
};

struct Slide {
    std::vector<PictureShape> shapes;
};

// One blip store entry and, normally, its record in the "Pictures" stream.
struct Picture {
    std::uint16_t recordType = blipType::png; // png, jpeg or wmf
    FileBlipStoreEntry::Uid uid{};
    // Any bytes serve: data that does not decode is left as it is by the picture pass.
    Bytes data;
    // False: the entry's blip types are 0, it keeps invalidOffset and no record is written.
    bool valid = true;
    std::uint32_t invalidOffset = 0;
    // Metafiles: the stored-size field of the record; the data's size when not given.
    std::optional<std::uint32_t> storedSize;
    // The entry points at the record of an earlier picture (by index) instead of a record of its own.
    std::optional<std::size_t> sameRecordAs;
    // A name stored after the entry's 36 bytes (UTF-16 with its terminator), counted in cbName.
    std::string entryName;
};

// Pictures by kind.
Picture bitmapPicture(std::uint16_t recordType, const FileBlipStoreEntry::Uid& uid, Bytes data);
Picture metafilePicture(const FileBlipStoreEntry::Uid& uid, Bytes data, std::uint32_t storedSize);
Picture invalidEntry(const FileBlipStoreEntry::Uid& uid, std::uint32_t storedOffset);
Picture entrySharingRecord(std::uint16_t recordType, const FileBlipStoreEntry::Uid& uid, std::size_t earlier);

// A persist object written by an edit.
struct PersistObject {
    std::uint32_t persistId = 0;
    Bytes record;
};

// An incremental save: new versions of some persist objects, a directory listing only them and a
// user edit linked to the previous one.
struct Edit {
    std::vector<PersistObject> objects;
};

// Where the builder put things in the document stream.
struct DocumentLayout {
    struct EditPlace {
        std::uint32_t userEdit = 0;
        std::uint32_t directory = 0;
        std::map<std::uint32_t, std::uint32_t> objects; // persist id -> offset of its record
    };
    std::vector<EditPlace> edits; // oldest first
    std::uint32_t currentEdit() const { return edits.back().userEdit; }
};

struct DocumentImage {
    Bytes bytes;
    DocumentLayout layout;
};

// Makes presentation files from a description. The first edit holds the document container
// (persist id 1), one slide per entry of slides (ids 2, 3, ...) and the extra objects; every
// later edit is appended after it.
class PresentationBuilder {
public:
    std::int32_t slideWidth = 5760;
    std::int32_t slideHeight = 4320;
    std::vector<Slide> slides;
    std::vector<Picture> pictures;
    std::vector<PersistObject> extraObjects;
    // Records appended to the document container after its atom and drawing group.
    std::vector<Bytes> documentChildren;
    std::vector<Edit> laterEdits;
    std::uint32_t headerToken = CurrentUser::plainToken;
    std::uint16_t documentType = recordType::document; // of the persist object with id 1
    std::uint32_t userEditLength = 28;                 // of every user edit written
    bool picturesStream = true;                        // written when true and some picture has a record
    bool summaryStreams = false;                       // both property-set streams
    std::vector<NamedStream> extraStreams;
    std::string userName = "tester";

    // The persist objects.
    Bytes documentRecord() const;
    static Bytes slideRecord(const Slide& slide);
    std::uint32_t slidePersistId(std::size_t index) const { return static_cast<std::uint32_t>(index + 2); }

    // The blip records back to back, and where each picture's entry points.
    Bytes picturesBytes() const;
    std::vector<std::uint32_t> pictureOffsets() const;
    // The size of a picture's record, header included.
    std::uint32_t pictureRecordSize(std::size_t index) const;

    DocumentImage documentStream() const;
    Bytes currentUserStream(std::uint32_t currentEditOffset) const;
    static Bytes summaryBytes(std::uint32_t seed);

    // Every stream; the Current User points at the image's current edit.
    CompoundContent content() const { return content(documentStream()); }
    CompoundContent content(const DocumentImage& document) const;
    void save(const std::string& path) const { content().save(path); }

private:
    Bytes pictureRecord(const Picture& picture) const;
    Bytes blipStoreEntry(std::size_t index, std::uint32_t offset) const;
};

// ---- reading back ----

struct RecordView {
    std::uint32_t offset = 0; // of the header
    std::uint16_t versionInstance = 0;
    std::uint16_t type = 0;
    std::uint32_t length = 0;
    std::uint32_t depth = 0; // 0 for the records walked from
    bool isContainer() const { return (versionInstance & 0xF) == 0xF && type != recordType::alwaysAtom; }
    std::uint16_t instance() const { return static_cast<std::uint16_t>(versionInstance >> 4); }
    std::uint32_t end() const { return offset + 8 + length; }
    bool operator==(const RecordView&) const = default;
};

// Records from begin to end back to back; with enter, containers are followed by their children
// (pre-order). Throws std::runtime_error when a header or body does not fit.
std::vector<RecordView> walkRecords(const Bytes& bytes, std::uint32_t begin, std::uint32_t end, bool enter);
inline std::vector<RecordView> topLevelRecords(const Bytes& bytes) {
    return walkRecords(bytes, 0, static_cast<std::uint32_t>(bytes.size()), false);
}
// The header and body of the record at offset.
Bytes recordAt(const Bytes& bytes, std::uint32_t offset);

struct UserEditView {
    std::uint32_t length = 0;
    std::uint32_t offsetLastEdit = 0;
    std::uint32_t offsetPersistDirectory = 0;
    std::uint32_t docPersistIdRef = 0;
    std::uint32_t persistIdSeed = 0;
};
UserEditView readUserEdit(const Bytes& document, std::uint32_t offset);
// The directory atom at offset: persist id -> offset.
std::map<std::uint32_t, std::uint32_t> readPersistDirectory(const Bytes& document, std::uint32_t offset);
// The offsetToCurrentEdit field of a Current User stream.
std::uint32_t currentEditOffset(const Bytes& currentUser);

// The bodies of the FBSE records of a document stream, in order.
struct BlipStoreEntryView {
    std::uint16_t instance = 0;
    Bytes body;
    std::uint32_t size() const { return ppt::getU32(body, 20); }
    std::uint32_t offset() const { return ppt::getU32(body, 28); }
};
std::vector<BlipStoreEntryView> blipStoreEntries(const Bytes& document);

// One PNG picture on one slide; nothing in it can be made smaller, so a job's output is at least as
// large as its input.
PresentationBuilder smallPresentation();

// smallPresentation whose older edit holds a slide of `shapes` shapes that a later edit replaced:
// the output, which keeps only the latest version, is much smaller.
PresentationBuilder presentationWithStaleSlide(int shapes);
PresentationBuilder presentationWithStaleSlide(); // 400 shapes

} // namespace trelvane::test
