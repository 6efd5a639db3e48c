/*
 * Builds presentation files that carry embedded objects and takes such files apart again so tests
 * can check the result. On the writing side, storage and embed records are assembled and attached
 * to a presentation builder, which saves the file. On the reading side, the last user edit leads
 * to the merged persist directory, which leads to the document record and from there to its embeds
 * and their storages. Both sides rely on the same field offsets, so a change to a record's layout
 * here needs the matching change in the reader.
 */
#include "tests/unit/embedded/EmbeddedFixtures.h"

#include "engine/RecordTypes.h"
#include "tests/unit/document/PresentationTestSupport.h"
#include "tests/unit/picturepass/PicturePassSupport.h"

#include <stdexcept>
#include <zlib.h>

namespace trelvane::embedtest {

using namespace test::ppt;

namespace {

constexpr std::uint16_t exObjListAtomType = 0x040A;

// Widens each byte to a little-endian 16-bit unit with a zero high byte, which is right for ASCII
// text but not for multi-byte input.
Bytes utf16(const std::string& text) {
    Bytes bytes;
    for (char c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(0);
    }
    return bytes;
}

// Keeps the low byte of each unit, so it reverses utf16() and would lose other characters. The
// length is in bytes; an odd last byte is ignored.
std::string fromUtf16(const Bytes& bytes, std::uint32_t offset, std::uint32_t length) {
    std::string text;
    for (std::uint32_t i = 0; i + 1 < length; i += 2)
        text.push_back(static_cast<char>(bytes.at(offset + i)));
    return text;
}

// The last edit in stream order wins, since a later save appends a newer one.
std::uint32_t lastUserEdit(const Bytes& document) {
    std::uint32_t found = 0;
    for (const test::RecordView& record : test::topLevelRecords(document))
        if (record.type == recordType::userEditAtom)
            found = record.offset;
    // Offset 0 is ambiguous: it is the starting value and also a valid position. The record type
    // at byte 2 settles which of the two it is.
    if (found == 0 && (document.size() < 4 || getU16(document, 2) != recordType::userEditAtom))
        throw std::runtime_error("no user edit");
    return found;
}

} // namespace

Bytes inflate(const Bytes& compressed) {
    Bytes out;
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw std::runtime_error("inflateInit");
    stream.next_in = const_cast<Bytef*>(compressed.data());
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::uint8_t buffer[65536];
    int result = Z_OK;
    // Each pass drains up to 64 KiB of output and goes on while zlib reports progress. Input that
    // ends early stops the loop with a result other than Z_STREAM_END, and that is reported after
    // inflateEnd has released the state.
    while (result == Z_OK) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        result = ::inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("damaged zlib stream");
    return out;
}

// The instance in the header tells the two forms apart: 0 for the raw file, 1 for a four-byte
// uncompressed size followed by zlib data. storedFile relies on this.
Bytes storageRecord(const Bytes& compoundFile, bool compressed) {
    if (!compressed)
        return record(0x0000, recordType::exOleObjStg, compoundFile);
    Bytes body = join({u32(static_cast<std::uint32_t>(compoundFile.size())), passtest::deflated(compoundFile)});
    return record(0x0010, recordType::exOleObjStg, body);
}

Bytes exEmbedRecord(const Embed& embed) {
    // After the eight-byte header the type, object id and persist id lie at offsets 12, 16 and 24,
    // which is where readDocument looks for them.
    Bytes atom = join({u32(1), u32(embed.objectType), u32(embed.exObjId), u32(0), u32(embed.storagePersistId), u32(0)});
    return container(recordType::exEmbed,
                     {record(0x0000, 0x0FCD, join({u32(0), u32(0), u32(0), u32(0)})), // ExEmbedAtom
                      record(0x0000, recordType::exOleObjAtom, atom),
                      record(0x0010, recordType::cString, utf16("Embedded object")),
                      record(0x0020, recordType::cString, utf16(embed.programId)),
                      record(0x0030, recordType::cString, utf16("Object"))});
}

Bytes exObjListRecord(const std::vector<Bytes>& embeds, std::uint32_t seed) {
    std::vector<Bytes> children{record(0x0000, exObjListAtomType, u32(seed))};
    children.insert(children.end(), embeds.begin(), embeds.end());
    return container(recordType::exObjList, children);
}

Bytes workbookFile() {
    test::ScratchDir dir;
    test::CompoundContent content;
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // including the C of CompObj.
    content.streams = {{"Workbook", test::patternBytes(3000, 7)}, {"\x01" "CompObj", test::patternBytes(100, 8)}};
    content.save(dir.file("book.xls"));
    return test::readFile(dir.file("book.xls"));
}

test::PresentationBuilder photoDeck(int width, int height, std::uint32_t seed) {
    test::PresentationBuilder builder;
    Bytes png = passtest::pngRgb(width, height, passtest::photoSamples(width, height, seed));
    // The picture's uid comes from the low byte of the seed, so seeds that differ by a multiple of
    // 256 share a uid.
    builder.pictures = {test::bitmapPicture(blipType::png, test::uidOf(static_cast<std::uint8_t>(seed)), png)};
    test::PictureShape shape;
    shape.left = 100;
    shape.top = 100;
    shape.right = 1400;
    shape.bottom = 1100;
    builder.slides = {test::Slide{{shape}}};
    return builder;
}

void embed(test::PresentationBuilder& builder, const std::vector<Embedding>& objects, bool showOnSlide) {
    std::vector<Bytes> embeds;
    std::uint32_t seed = 0;
    for (const Embedding& object : objects) {
        embeds.push_back(exEmbedRecord(object.embed));
        // An object with empty storage is still listed, which gives a deck whose persist id has no
        // stored record.
        if (!object.storage.empty())
            builder.extraObjects.push_back({object.embed.storagePersistId, object.storage});
        // The list's seed ends up as the highest object id in use, or 0 with no objects.
        seed = std::max(seed, object.embed.exObjId);
        if (showOnSlide) {
            if (builder.slides.empty())
                builder.slides.emplace_back();
            test::PictureShape shape;
            shape.left = 2000;
            shape.right = 3000;
            shape.oleObjectId = object.embed.exObjId;
            builder.slides.front().shapes.push_back(shape);
        }
    }
    // Assigns instead of appending, so a second call replaces the earlier object list; pass all
    // objects in one call.
    builder.documentChildren = {exObjListRecord(embeds, seed)};
}

Bytes fileBytes(const test::PresentationBuilder& builder, const test::ScratchDir& dir) {
    builder.save(dir.file("fixture.ppt"));
    return test::readFile(dir.file("fixture.ppt"));
}

// Returns the whole record including its header, or nothing when the id is not in the directory.
Bytes DocumentView::storage(std::uint32_t persistId) const {
    auto it = directory.find(persistId);
    if (it == directory.end())
        return {};
    return test::recordAt(document, it->second);
}

Bytes DocumentView::storedFile(std::uint32_t persistId) const {
    Bytes stored = storage(persistId);
    if (stored.size() < 8)
        throw std::runtime_error("no storage record");
    if ((getU16(stored, 0) >> 4) == 0)
        return Bytes(stored.begin() + 8, stored.end());
    // Skips the eight-byte header and the four-byte size, so inflate starts at the zlib data.
    return inflate(Bytes(stored.begin() + 12, stored.end()));
}

DocumentView readDocument(const Bytes& document) {
    DocumentView view;
    view.document = document;
    view.directory = test::mergedDirectory(document, lastUserEdit(document));
    // Persist id 1 is taken to be the document record. Without it the view comes back with its
    // directory but no embeds.
    auto top = view.directory.find(1);
    if (top == view.directory.end())
        return view;
    std::uint32_t end = top->second + 8 + getU32(document, top->second + 4);
    std::vector<test::RecordView> records = test::walkRecords(document, top->second, end, true);
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (records[i].type == recordType::exObjList)
            view.hasObjectList = true;
        if (records[i].type != recordType::exEmbed)
            continue;
        EmbedView embed;
        // The walk yields nested records in file order, so an embed's children are those that
        // follow it and start before its end.
        for (std::size_t j = i + 1; j < records.size() && records[j].offset < records[i].end(); ++j) {
            const test::RecordView& child = records[j];
            if (child.type == recordType::exOleObjAtom) {
                embed.objectType = getU32(document, child.offset + 12);
                embed.exObjId = getU32(document, child.offset + 16);
                embed.storagePersistId = getU32(document, child.offset + 24);
            } else if (child.type == recordType::cString && child.instance() == 2) {
                embed.programId = fromUtf16(document, child.offset + 8, child.length);
            }
        }
        view.embeds.push_back(embed);
    }
    return view;
}

DocumentView readPresentationFile(const std::string& path) {
    return readDocument(test::CompoundContent::read(path).at("PowerPoint Document"));
}

std::map<std::uint16_t, int> recordTypeCounts(const DocumentView& view) {
    std::map<std::uint16_t, int> counts;
    // Counts nested records under each directory entry; top-level records that no entry points to,
    // such as user edits, are left out.
    for (const auto& [id, offset] : view.directory) {
        std::uint32_t end = offset + 8 + getU32(view.document, offset + 4);
        for (const test::RecordView& record : test::walkRecords(view.document, offset, end, true))
            ++counts[record.type];
    }
    return counts;
}

std::uint32_t firstPictureSize(const std::string& path) {
    Bytes pictures = test::CompoundContent::read(path).at("Pictures");
    // Bytes 4 to 7 are the length field of the first record, so the result excludes its eight-byte
    // header.
    return getU32(pictures, 4);
}

} // namespace trelvane::embedtest
