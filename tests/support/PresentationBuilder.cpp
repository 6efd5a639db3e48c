/*
 * Turns a description of slides, pictures and edits into the bytes of a presentation file, and
 * parses such bytes back so that tests can check them. Records are built from the inside out,
 * because each header stores the length of a finished body. The document stream is laid out first,
 * since its user edits hold offsets into it and the Current User stream must point at the last of
 * them. The picture offsets and the Pictures stream are computed separately from the same list, so
 * both must skip the same entries. Saving and reading files go through the engine's compound-file
 * classes, while the record readers below work on plain bytes.
 */
#include "tests/support/PresentationBuilder.h"

#include "engine/OLEStorage.h"
#include "engine/OLEStream.h"
#include "engine/ShapePropertyTable.h"
#include "engine/cfb/CompoundFileReader.h"
#include "engine/cfb/StreamReader.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace trelvane::test {

namespace ppt {

Bytes u16(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

// Starts from an empty vector and relies on putU32 to grow it to four bytes.
Bytes u32(std::uint32_t value) {
    Bytes out;
    putU32(out, 0, value);
    return out;
}

Bytes join(std::initializer_list<Bytes> pieces) {
    Bytes out;
    for (const Bytes& piece : pieces)
        out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

// The length field counts the body only, so a 40-byte body gives a 48-byte record. Callers that
// step over a record have to add the 8 header bytes themselves.
Bytes record(std::uint16_t versionInstance, std::uint16_t type, const Bytes& body) {
    Bytes out = join({u16(versionInstance), u16(type), u32(static_cast<std::uint32_t>(body.size()))});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes container(std::uint16_t type, const std::vector<Bytes>& children, std::uint16_t instance) {
    Bytes body;
    for (const Bytes& child : children)
        body.insert(body.end(), child.begin(), child.end());
    // The low four bits 0xF mark a container and the instance fills the twelve above: instance 3
    // gives 0x003F. A larger instance than 0xFFF does not fit.
    return record(static_cast<std::uint16_t>((instance << 4) | 0xF), type, body);
}

std::uint16_t getU16(const Bytes& bytes, std::size_t offset) {
    if (offset + 2 > bytes.size())
        throw std::out_of_range("getU16 beyond the bytes");
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::uint32_t getU32(const Bytes& bytes, std::size_t offset) {
    if (offset + 4 > bytes.size())
        throw std::out_of_range("getU32 beyond the bytes");
    std::uint32_t value = 0;
    // Least significant byte first: the bytes 01 02 00 00 give 0x0201, which is 513.
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(bytes[offset + i]) << (8 * i);
    return value;
}

// Unlike the getters, which throw past the end, the setters extend the vector, filling any gap
// before the offset with zeros. Bytes already there are overwritten in place.
void putU16(Bytes& bytes, std::size_t offset, std::uint16_t value) {
    if (bytes.size() < offset + 2)
        bytes.resize(offset + 2);
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(Bytes& bytes, std::size_t offset, std::uint32_t value) {
    if (bytes.size() < offset + 4)
        bytes.resize(offset + 4);
    for (std::size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace ppt

namespace {

using ppt::container;
using ppt::join;
using ppt::record;
using ppt::u16;
using ppt::u32;

constexpr std::uint16_t slideType = 0x03EE;
constexpr std::uint16_t ppDrawingGroupType = 0x040B;
constexpr std::uint16_t ppDrawingType = 0x040C;
constexpr std::uint16_t dggContainerType = 0xF000;
constexpr std::uint16_t bstoreContainerType = 0xF001;
constexpr std::uint16_t dgContainerType = 0xF002;
constexpr std::uint16_t spgrContainerType = 0xF003;
constexpr std::uint16_t spContainerType = 0xF004;
constexpr std::uint16_t fspType = 0xF00A;
constexpr std::uint16_t pibWord = 0x4000 | shapeProperty::pib; // with the blip-id flag

// The blip type byte of the blip store entry for a record type.
std::uint8_t storeType(std::uint16_t recordTypeValue) {
    switch (recordTypeValue) {
    case blipType::emf:
        return 2;
    case blipType::wmf:
        return 3;
    case blipType::pict:
        return 4;
    case blipType::jpeg:
        return 5;
    case blipType::png:
        return 6;
    case blipType::dib:
        return 7;
    default:
        // Only valid pictures get here; blipStoreEntry uses type 0 for an invalid one without
        // calling this function.
        throw std::invalid_argument("unsupported picture record type");
    }
}

// The shape's properties are six bytes each, a 16-bit id and a 32-bit value, laid out as rotation,
// pib, object id. The first and last appear only when the shape sets them.
Bytes shapeRecord(const PictureShape& shape, std::uint32_t shapeId) {
    Bytes properties = join({u16(pibWord), u32(shape.pib)});
    // Must match the number of six-byte properties, because it becomes the instance of the
    // property record and tells a reader how many there are.
    std::uint16_t count = 1;
    if (shape.rotationDegrees) {
        // Degrees become 16.16 fixed point: 90 gives 0x005A0000, and -45 gives 0xFFD30000 because
        // the signed value keeps its two's-complement bits.
        auto fixed = static_cast<std::uint32_t>(
            static_cast<std::int32_t>(std::lround(*shape.rotationDegrees * 65536.0)));
        properties = join({u16(shapeProperty::rotation), u32(fixed), properties});
        ++count;
    }
    if (shape.oleObjectId) {
        properties = join({properties, u16(shapeProperty::pictureId), u32(*shape.oleObjectId)});
        ++count;
    }
    auto s16 = [](std::int16_t value) { return u16(static_cast<std::uint16_t>(value)); };
    // With two properties the property record's first word is (2 << 4) | 3 = 0x23. The anchor
    // stores its sides as top, left, right, bottom, the order in which PictureShape declares them.
    return container(
        spContainerType,
        {record(0x0B42, fspType, join({u32(shapeId), u32(0x00000A00)})), // picture frame shape
         record(static_cast<std::uint16_t>((count << 4) | 3), recordType::shapeProperties, properties),
         record(0, recordType::clientAnchor,
                join({s16(shape.top), s16(shape.left), s16(shape.right), s16(shape.bottom)}))});
}

Bytes userEditRecord(std::uint32_t length, std::uint32_t lastEdit, std::uint32_t directory,
                     std::uint32_t seed) {
    // These fields take 28 bytes, the default userEditLength. Within the body the previous edit is
    // at 8, the directory at 12, the document's persist id (fixed at 1) at 16 and the seed at 20,
    // where readUserEdit looks for them.
    Bytes body = join(
        {u32(256), u16(0), Bytes{3, 3}, u32(lastEdit), u32(directory), u32(1), u32(seed), u16(1), u16(0)});
    // The resize works both ways: a length below 28 cuts fields off the end.
    body.resize(length, 0); // a longer edit carries zeros after the fields
    return record(0, recordType::userEditAtom, body);
}

// A directory atom listing the ids in runs of consecutive ids.
Bytes directoryRecord(const std::map<std::uint32_t, std::uint32_t>& objects) {
    // The map iterates in ascending id order, so a run ends at the first gap. Ids 1, 2 and 5 give
    // 0x00200001 with two offsets, then 0x00100005 with one.
    Bytes body;
    auto it = objects.begin();
    while (it != objects.end()) {
        auto runEnd = it;
        std::uint32_t count = 0;
        std::uint32_t expected = it->first;
        // Collected apart from the body because the run's header word comes first and needs the
        // final count.
        Bytes offsets;
        while (runEnd != objects.end() && runEnd->first == expected) {
            offsets = join({offsets, u32(runEnd->second)});
            ++count;
            ++expected;
            ++runEnd;
        }
        // The first id takes the low 20 bits and the count the 12 above them, so a run can hold at
        // most 4095 ids.
        body = join({body, u32((it->first & 0xFFFFF) | (count << 20)), offsets});
        it = runEnd;
    }
    return record(0, recordType::persistDirectoryAtom, body);
}

void append(Bytes& out, const Bytes& piece) {
    out.insert(out.end(), piece.begin(), piece.end());
}

} // namespace

// ---- compound files ----

const Bytes* CompoundContent::find(const std::string& name) const {
    // Looks at root streams only, not at those inside storages, and the first match wins. The
    // pointer refers into the vector, so adding or removing streams can invalidate it.
    for (const NamedStream& stream : streams)
        if (stream.name == name)
            return &stream.data;
    return nullptr;
}

Bytes& CompoundContent::at(const std::string& name) {
    for (NamedStream& stream : streams)
        if (stream.name == name)
            return stream.data;
    throw std::out_of_range("no stream " + name);
}

const Bytes& CompoundContent::at(const std::string& name) const {
    if (const Bytes* data = find(name))
        return *data;
    throw std::out_of_range("no stream " + name);
}

std::vector<std::string> CompoundContent::streamNames() const {
    std::vector<std::string> names;
    for (const NamedStream& stream : streams)
        names.push_back(stream.name);
    // Sorting makes the result independent of the order in which streams were added or read.
    std::sort(names.begin(), names.end());
    return names;
}

// Root streams are written through OLEStream and the storages through the underlying writer. Each
// stream is closed before the next is created, and the commit comes last, once all content has
// been handed over.
void CompoundContent::save(const std::string& path) const {
    OLEStorage storage;
    storage.createStorage(path);
    for (const NamedStream& stream : streams) {
        OLEStream writer;
        if (!writer.create(storage, stream.name))
            throw std::runtime_error("cannot create stream " + stream.name);
        writer.write(stream.data.data(), stream.data.size());
        writer.closeWrite();
    }
    cfb::CompoundFileWriter& file = storage.writeHandle();
    for (const SubStorage& sub : storages) {
        // The returned node is the parent for the streams that follow, so the storage has to be
        // created before them.
        auto node = file.createStorage(cfb::CompoundFileWriter::rootId, cfb::toUtf16(sub.name));
        for (const NamedStream& stream : sub.streams) {
            auto writer = file.createStream(node, cfb::toUtf16(stream.name));
            writer->write(stream.data.data(), stream.data.size());
            writer->close();
        }
    }
    storage.commitOutput();
}

namespace {

Bytes readWholeStream(const cfb::CompoundFileReader& file, std::uint32_t id) {
    auto reader = file.openStream(id);
    Bytes data(static_cast<std::size_t>(reader->size()));
    // A short read throws rather than leaving zeros at the end of the data. An empty stream
    // passes, as zero bytes are asked for and returned.
    if (reader->read(data.data(), data.size()) != data.size())
        throw std::runtime_error("short stream");
    return data;
}

} // namespace

CompoundContent CompoundContent::read(const std::string& path) {
    auto file = cfb::CompoundFileReader::open(path);
    CompoundContent content;
    for (std::uint32_t child : file->children(cfb::CompoundFileReader::rootId)) {
        const cfb::DirectoryEntry& entry = file->entry(child);
        if (entry.type == cfb::EntryType::Stream) {
            content.streams.push_back({cfb::toUtf8(entry.name), readWholeStream(*file, child)});
            continue;
        }
        // Any child of the root that is not a stream is taken as a storage. Only the streams
        // directly inside it are read; storages nested deeper are skipped.
        SubStorage sub{cfb::toUtf8(entry.name), {}};
        for (std::uint32_t inner : file->children(child))
            if (file->entry(inner).type == cfb::EntryType::Stream)
                sub.streams.push_back({cfb::toUtf8(file->entry(inner).name), readWholeStream(*file, inner)});
        content.storages.push_back(std::move(sub));
    }
    return content;
}

// ---- the presentation ----

Picture bitmapPicture(std::uint16_t recordType, const FileBlipStoreEntry::Uid& uid, Bytes data) {
    Picture picture;
    picture.recordType = recordType;
    picture.uid = uid;
    picture.data = std::move(data);
    return picture;
}

Picture metafilePicture(const FileBlipStoreEntry::Uid& uid, Bytes data, std::uint32_t storedSize) {
    Picture picture = bitmapPicture(blipType::wmf, uid, std::move(data));
    // Written into the record as given, even when it differs from the size of the data.
    picture.storedSize = storedSize;
    return picture;
}

// The record type keeps its default but has no effect: the entry gets type 0 and size 0, and only
// the uid and the given offset show in it.
Picture invalidEntry(const FileBlipStoreEntry::Uid& uid, std::uint32_t storedOffset) {
    Picture picture;
    picture.uid = uid;
    picture.valid = false;
    picture.invalidOffset = storedOffset;
    return picture;
}

Picture entrySharingRecord(std::uint16_t recordType, const FileBlipStoreEntry::Uid& uid,
                           std::size_t earlier) {
    Picture picture;
    picture.recordType = recordType;
    picture.uid = uid;
    // Has to be a lower index than this picture's own, because pictureOffsets looks it up among
    // the offsets already collected.
    picture.sameRecordAs = earlier;
    return picture;
}

// The data follows a prefix of 17 bytes, the uid and one more byte, or of 50 bytes for a WMF. A
// PNG with 300 bytes of data thus has a 317-byte body and a 325-byte record.
Bytes PresentationBuilder::pictureRecord(const Picture& picture) const {
    Bytes uid(picture.uid.begin(), picture.uid.end());
    auto data = static_cast<std::uint32_t>(picture.data.size());
    Bytes body;
    if (picture.recordType == blipType::wmf) {
        std::uint32_t stored = picture.storedSize.value_or(data);
        body = join({uid, u32(data), u32(0), u32(0), u32(1000), u32(1000), u32(635000), u32(635000),
                     u32(stored), Bytes{0xFE, 0xFE}, picture.data});
    } else {
        body = join({uid, Bytes{0xFF}, picture.data});
    }
    return record(static_cast<std::uint16_t>(Blip::baseInstance(picture.recordType) << 4), picture.recordType,
                  body);
}

std::uint32_t PresentationBuilder::pictureRecordSize(std::size_t index) const {
    const Picture& picture = pictures.at(index);
    // Validity is tested before sharing, so an invalid entry reports 0 even if it also names an
    // earlier picture.
    if (!picture.valid)
        return 0;
    // Follows the reference until it reaches a picture that shares nothing, so a chain of shared
    // entries reports the size of the record they all point at.
    if (picture.sameRecordAs)
        return pictureRecordSize(*picture.sameRecordAs);
    return static_cast<std::uint32_t>(pictureRecord(picture).size());
}

// The position advances only for pictures that own a record. A 300-byte PNG, an entry sharing it
// and another PNG give the offsets 0, 0 and 325.
std::vector<std::uint32_t> PresentationBuilder::pictureOffsets() const {
    std::vector<std::uint32_t> offsets;
    std::uint32_t position = 0;
    for (const Picture& picture : pictures) {
        if (!picture.valid) {
            offsets.push_back(picture.invalidOffset);
        } else if (picture.sameRecordAs) {
            // Throws std::out_of_range when the index is not that of an earlier picture.
            offsets.push_back(offsets.at(*picture.sameRecordAs));
        } else {
            offsets.push_back(position);
            position += static_cast<std::uint32_t>(pictureRecord(picture).size());
        }
    }
    return offsets;
}

Bytes PresentationBuilder::picturesBytes() const {
    Bytes out;
    // The condition must select the same pictures, in the same order, as the branch of
    // pictureOffsets that advances the position; otherwise the entries would point at the wrong
    // records.
    for (const Picture& picture : pictures)
        if (picture.valid && !picture.sameRecordAs)
            append(out, pictureRecord(picture));
    return out;
}

Bytes PresentationBuilder::blipStoreEntry(std::size_t index, std::uint32_t offset) const {
    const Picture& picture = pictures.at(index);
    std::uint8_t type = picture.valid ? storeType(picture.recordType) : 0;
    Bytes name;
    // Each character is widened to two bytes, going through unsigned char so that values above
    // 0x7F are not sign-extended. With the terminator, "ab" takes 6 bytes. The length is stored in
    // one byte, so a name can have at most 126 characters. An empty name writes nothing, not even
    // a terminator.
    if (!picture.entryName.empty()) {
        for (char c : picture.entryName)
            append(name, u16(static_cast<std::uint8_t>(c)));
        append(name, u16(0));
    }
    // The fixed part is 36 bytes, with the record size at 20 and the offset at 28, which is where
    // BlipStoreEntryView reads them.
    Bytes body = join({Bytes{type, type}, Bytes(picture.uid.begin(), picture.uid.end()), u16(0xFF),
                       u32(pictureRecordSize(index)), u32(1), u32(offset),
                       Bytes{0, static_cast<std::uint8_t>(name.size()), 0, 0}, name});
    // The type is repeated as the instance: a PNG has type 6 and gives 0x62, an invalid entry
    // 0x02.
    return record(static_cast<std::uint16_t>((type << 4) | 2), recordType::blipStoreEntry, body);
}

Bytes PresentationBuilder::documentRecord() const {
    Bytes atom = join({u32(static_cast<std::uint32_t>(slideWidth)),
                       u32(static_cast<std::uint32_t>(slideHeight)), u32(4320), u32(5760), Bytes(24, 0)});
    std::vector<Bytes> children{record(0x0001, recordType::documentAtom, atom)};
    // Without pictures the document has no drawing group at all, rather than one with an empty
    // store.
    if (!pictures.empty()) {
        std::vector<std::uint32_t> offsets = pictureOffsets();
        std::vector<Bytes> entries;
        // The order of the entries is what a shape's pib refers to: pib 1 is pictures[0].
        // Reordering pictures changes what the shapes show.
        for (std::size_t i = 0; i < pictures.size(); ++i)
            entries.push_back(blipStoreEntry(i, offsets[i]));
        Bytes store = container(bstoreContainerType, entries, static_cast<std::uint16_t>(entries.size()));
        children.push_back(container(ppDrawingGroupType, {container(dggContainerType, {store})}));
    }
    children.insert(children.end(), documentChildren.begin(), documentChildren.end());
    return container(documentType, children);
}

Bytes PresentationBuilder::slideRecord(const Slide& slide) {
    std::vector<Bytes> shapes;
    // Numbering restarts at 1025 on every slide, so shape ids are unique within a slide but not
    // across slides.
    std::uint32_t shapeId = 1025;
    for (const PictureShape& shape : slide.shapes)
        shapes.push_back(shapeRecord(shape, shapeId++));
    Bytes group = container(spgrContainerType, shapes);
    return container(slideType, {container(ppDrawingType, {container(dgContainerType, {group})})});
}

// Each edit is written as its objects, then its directory, then its user edit, since each of these
// needs the offsets of what came before. All offsets count from the start of the stream.
DocumentImage PresentationBuilder::documentStream() const {
    DocumentImage image;
    // The document takes persist id 1 because every user edit names that id as the document.
    // Slides follow from id 2.
    std::vector<PersistObject> first{{1, documentRecord()}};
    for (std::size_t i = 0; i < slides.size(); ++i)
        first.push_back({slidePersistId(i), slideRecord(slides[i])});
    first.insert(first.end(), extraObjects.begin(), extraObjects.end());

    // The first edit is always present, even without slides, so the layout's currentEdit() has an
    // edit to return.
    std::vector<Edit> edits{Edit{first}};
    edits.insert(edits.end(), laterEdits.begin(), laterEdits.end());
    // Carried across all edits, so each user edit records the highest persist id written so far,
    // not just the highest of its own objects.
    std::uint32_t seed = 0;
    // The first user edit stores 0 as its previous edit, which ends the chain; each later one
    // stores the offset of the user edit before it.
    std::uint32_t previous = 0;
    for (const Edit& edit : edits) {
        DocumentLayout::EditPlace place;
        for (const PersistObject& object : edit.objects) {
            // Taken before the record is appended, so it is the offset of the header. If an id
            // occurs twice in one edit, both records are written but the directory lists only the
            // later one.
            place.objects[object.persistId] = static_cast<std::uint32_t>(image.bytes.size());
            seed = std::max(seed, object.persistId);
            append(image.bytes, object.record);
        }
        place.directory = static_cast<std::uint32_t>(image.bytes.size());
        append(image.bytes, directoryRecord(place.objects));
        place.userEdit = static_cast<std::uint32_t>(image.bytes.size());
        append(image.bytes, userEditRecord(userEditLength, previous, place.directory, seed));
        previous = place.userEdit;
        image.layout.edits.push_back(place);
    }
    return image;
}

Bytes PresentationBuilder::currentUserStream(std::uint32_t currentEditOffset) const {
    auto length = static_cast<std::uint16_t>(userName.size());
    Bytes unicode;
    for (char c : userName)
        append(unicode, u16(static_cast<std::uint8_t>(c)));
    // The user name is stored twice, as single bytes and then in two-byte characters. For "tester"
    // the body is 20 + 6 + 4 + 12 = 42 bytes. The edit offset sits at 8 in the body, hence at 16
    // in the stream, where currentEditOffset reads it.
    Bytes body = join({u32(20), u32(headerToken), u32(currentEditOffset), u16(length), u16(0x03F4),
                       Bytes{3, 0}, u16(0), Bytes(userName.begin(), userName.end()), u32(8), unicode});
    return record(0, recordType::currentUserAtom, body);
}

Bytes PresentationBuilder::summaryBytes(std::uint32_t seed) {
    return patternBytes(300, seed);
}

CompoundContent PresentationBuilder::content(const DocumentImage& document) const {
    CompoundContent content;
    content.streams.push_back({"Current User", currentUserStream(document.layout.currentEdit())});
    content.streams.push_back({"PowerPoint Document", document.bytes});
    Bytes picturesData = picturesBytes();
    // When every picture is invalid there are no bytes and the stream is left out, although the
    // blip store still has its entries.
    if (picturesStream && !picturesData.empty())
        content.streams.push_back({"Pictures", picturesData});
    if (summaryStreams) {
        content.streams.push_back({"\x05"
                                   "SummaryInformation",
                                   summaryBytes(11)});
        // The literal is split because a hex escape takes in every hex digit that follows: joined
        // up, the D of "Document" would become part of the escape.
        content.streams.push_back({"\x05"
                                   "DocumentSummaryInformation",
                                   summaryBytes(12)});
    }
    content.streams.insert(content.streams.end(), extraStreams.begin(), extraStreams.end());
    return content;
}

// ---- reading back ----

std::vector<RecordView> walkRecords(const Bytes& bytes, std::uint32_t begin, std::uint32_t end, bool enter) {
    std::vector<RecordView> records;
    struct Open {
        std::uint32_t end;
    };
    // The ends of the containers being walked, innermost last; its size is the depth of the next
    // record.
    std::vector<Open> open;
    std::uint32_t position = begin;
    while (position < end) {
        // A loop, because several nested containers can end at the same position. An empty
        // container is closed here on the pass right after it was opened.
        while (!open.empty() && position >= open.back().end)
            open.pop_back();
        // Widened to 64 bits so that a position or length near the 32-bit limit cannot wrap around
        // and pass the check.
        if (std::uint64_t{position} + 8 > end)
            throw std::runtime_error("record header beyond the end");
        RecordView view;
        view.offset = position;
        view.versionInstance = ppt::getU16(bytes, position);
        view.type = ppt::getU16(bytes, position + 2);
        view.length = ppt::getU32(bytes, position + 4);
        view.depth = static_cast<std::uint32_t>(open.size());
        std::uint64_t recordEnd = std::uint64_t{position} + 8 + view.length;
        // The limit is the innermost open container, so a child that overruns its parent is
        // rejected even if it fits in the whole range.
        if (recordEnd > (open.empty() ? end : open.back().end))
            throw std::runtime_error("record body beyond its container");
        records.push_back(view);
        if (enter && view.isContainer()) {
            open.push_back({static_cast<std::uint32_t>(recordEnd)});
            // Steps over the header only, so the next record read is the first child. Without
            // enter, the walk skips the body and the result stays at depth 0.
            position += 8;
        } else {
            position = static_cast<std::uint32_t>(recordEnd);
        }
    }
    return records;
}

Bytes recordAt(const Bytes& bytes, std::uint32_t offset) {
    // A header that is cut off throws std::out_of_range from getU32; a body that is cut off throws
    // std::runtime_error below.
    std::uint32_t length = ppt::getU32(bytes, offset + 4);
    if (std::uint64_t{offset} + 8 + length > bytes.size())
        throw std::runtime_error("record beyond the end");
    return Bytes(bytes.begin() + offset, bytes.begin() + offset + 8 + length);
}

UserEditView readUserEdit(const Bytes& document, std::uint32_t offset) {
    if (ppt::getU16(document, offset + 2) != recordType::userEditAtom)
        throw std::runtime_error("no user edit at the offset");
    UserEditView view;
    view.length = ppt::getU32(document, offset + 4);
    // The field offsets below count from here, just after the 8-byte header, and must stay in step
    // with userEditRecord.
    std::uint32_t body = offset + 8;
    view.offsetLastEdit = ppt::getU32(document, body + 8);
    view.offsetPersistDirectory = ppt::getU32(document, body + 12);
    view.docPersistIdRef = ppt::getU32(document, body + 16);
    view.persistIdSeed = ppt::getU32(document, body + 20);
    return view;
}

std::map<std::uint32_t, std::uint32_t> readPersistDirectory(const Bytes& document, std::uint32_t offset) {
    if (ppt::getU16(document, offset + 2) != recordType::persistDirectoryAtom)
        throw std::runtime_error("no persist directory at the offset");
    std::uint32_t position = offset + 8;
    std::uint32_t end = position + ppt::getU32(document, offset + 4);
    std::map<std::uint32_t, std::uint32_t> objects;
    // The reverse of directoryRecord: 0x00200001 means two offsets follow, for ids 1 and 2. If an
    // id is listed again, the later offset replaces the earlier one.
    while (position < end) {
        std::uint32_t run = ppt::getU32(document, position);
        position += 4;
        for (std::uint32_t i = 0; i < (run >> 20); ++i, position += 4)
            objects[(run & 0xFFFFF) + i] = ppt::getU32(document, position);
    }
    return objects;
}

std::uint32_t currentEditOffset(const Bytes& currentUser) {
    return ppt::getU32(currentUser, 16);
}

std::vector<BlipStoreEntryView> blipStoreEntries(const Bytes& document) {
    std::vector<BlipStoreEntryView> entries;
    // The walk enters containers because the entries lie several levels down, inside the
    // document's drawing group. A stream whose edits each hold a document yields the entries of
    // all of them, oldest first.
    for (const RecordView& view : walkRecords(document, 0, static_cast<std::uint32_t>(document.size()), true))
        if (view.type == recordType::blipStoreEntry) {
            Bytes whole = recordAt(document, view.offset);
            // The 8 header bytes are dropped, so offsets in the view count from the start of the
            // body.
            entries.push_back({view.instance(), Bytes(whole.begin() + 8, whole.end())});
        }
    return entries;
}

PresentationBuilder smallPresentation() {
    PresentationBuilder builder;
    builder.pictures = {bitmapPicture(blipType::png, {}, patternBytes(300, 1))};
    // The shape's pib of 1 refers to the only picture; the empty braces leave it without rotation.
    builder.slides = {Slide{{{1, 0, 0, 1000, 1000, {}}}}};
    return builder;
}

PresentationBuilder presentationWithStaleSlide(int shapes) {
    PresentationBuilder builder = smallPresentation();
    Slide large;
    // Each shape takes 54 bytes: 8 for its container, 16 for the shape record, 14 for one property
    // and 16 for the anchor. The default 400 shapes thus make 21600 bytes that the later edit
    // renders stale.
    for (int i = 0; i < shapes; ++i)
        large.shapes.push_back({1, static_cast<std::int16_t>(i), 0, 100, 100, {}});
    builder.slides = {large};
    // The later edit rewrites ids 1 and 2, so the large slide stays in the stream but the newest
    // directory no longer points at it. The document record depends on the pictures and not on the
    // slides, so it is the same in both edits.
    builder.laterEdits = {Edit{{{1, builder.documentRecord()},
                                {2, PresentationBuilder::slideRecord(Slide{{{1, 0, 0, 500, 500, {}}}})}}}};
    return builder;
}

PresentationBuilder presentationWithStaleSlide() { return presentationWithStaleSlide(400); }

} // namespace trelvane::test
