#include "engine/Document.h"

#include "engine/ByteOrder.h"
#include "engine/OLEStreamInputStream.h"
#include "engine/RecordTypes.h"
#include "streams/Exception.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

namespace trelvane {

namespace {

constexpr const char* streamName = "PowerPoint Document";

// A defect of the stream read, with where it is.
[[noreturn]] void fail(const char* text, std::uint64_t offset) {
    throw IOException(defectDetail(text, offset, streamName));
}

// The records written do not add up: the list was edited inconsistently.
[[noreturn]] void failWriting(const char* text) {
    throw IOException(textDetail(text));
}

// Counts what goes through it, so the save can check that the stream it wrote is exactly as long
// as the offsets it announced.
class CountingOutputStream : public OutputStreamDecorator {
public:
    using OutputStreamDecorator::OutputStreamDecorator;
    void write(const void* buffer, std::size_t length) override {
        OutputStreamDecorator::write(buffer, length);
        count += length;
    }
    void writeByte(std::uint8_t value) override { write(&value, 1); }
    std::uint64_t count = 0;
};

void readExactly(OLEStream& stream, void* buffer, std::size_t length, const char* failure,
                 std::uint64_t offset) {
    if (stream.read(buffer, length) != length)
        fail(failure, offset);
}

} // namespace

Document::Document(OLEStorage& storage) : Stream(streamName) {
    open(storage);
    streamSize_ = stream().size();
}

bool Document::load(std::uint32_t currentEditOffset) {
    readPersistDirectories(currentEditOffset);
    if (persistDirectory_.entryCount() == 0)
        fail("Error reading Persistent Directory", firstDirectoryOffset_);
    // The current edit names the document container's persist id; an edit that changed only a
    // slide does not list the document first.
    PersistEntry* document = persistDirectory_.find(documentPersistId_);
    if (!document)
        document = persistDirectory_.entries().front().get();
    Record first;
    std::uint32_t firstOffset = document->offset;
    if (std::uint64_t{firstOffset} + Record::headerSize() > streamSize_)
        fail("Record length overrun", firstOffset);
    first.readHeaderAt(stream(), firstOffset);
    if (first.type != recordType::document)
        return false;
    readRecords();
    assignDepths();
    collectParts();
    return true;
}

// Follows the chain of user edits from the most recent one; each edit's directory adds the ids
// not seen yet, so the latest version of every persist object wins. An edit reached twice ends
// the chain.
void Document::readPersistDirectories(std::uint32_t currentEditOffset) {
    std::set<std::uint32_t> visited;
    bool first = true;
    for (std::uint32_t offset = currentEditOffset; offset != 0;) {
        if (!visited.insert(offset).second) {
            // A chain that leads back on itself has lost the link to older edits, and with it the
            // persist objects only they list; rebuilding from every directory in the stream keeps
            // them (later directories win, as they would through an intact chain).
            persistDirectory_ = PersistDirectory();
            readAllPersistDirectories();
            break;
        }
        if (std::uint64_t{offset} + Record::headerSize() + userEditSize > streamSize_)
            fail("Error reading User Edit Atom", offset);
        Record header;
        header.readHeaderAt(stream(), offset);
        if (header.type != recordType::userEditAtom)
            fail("Error reading User Edit Atom", offset);
        std::array<std::uint8_t, userEditSize> body{};
        readExactly(stream(), body.data(), body.size(), "Error reading User Edit Atom", offset);
        if (first) {
            userEdit_ = body;
            documentPersistId_ = loadLE32(body.data() + 16);
            firstDirectoryOffset_ = loadLE32(body.data() + 12);
        }
        first = false;
        readPersistDirectory(loadLE32(body.data() + 12));
        offset = loadLE32(body.data() + 8);
    }
    storeLE32(userEdit_.data() + 8, 0);  // no previous edit in the file we write
    storeLE32(userEdit_.data() + 16, 1); // the document container's persist id
}

void Document::readAllPersistDirectories() {
    std::vector<std::uint32_t> directories;
    std::uint64_t position = 0;
    while (position + Record::headerSize() <= streamSize_) {
        Record header;
        header.readHeaderAt(stream(), position);
        if (header.end() > streamSize_)
            fail("Error reading User Edit Atom", position);
        if (header.type == recordType::persistDirectoryAtom)
            directories.push_back(static_cast<std::uint32_t>(position));
        position = header.end();
    }
    for (auto it = directories.rbegin(); it != directories.rend(); ++it)
        readPersistDirectory(*it);
}

void Document::readPersistDirectory(std::uint32_t offset) {
    if (std::uint64_t{offset} + Record::headerSize() > streamSize_)
        fail("Error reading Persistent Directory", offset);
    Record header;
    header.readHeaderAt(stream(), offset);
    if (header.type != recordType::persistDirectoryAtom || header.end() > streamSize_)
        fail("Error reading Persistent Directory", offset);
    std::vector<std::uint8_t> body(header.length);
    readExactly(stream(), body.data(), body.size(), "Error reading Persistent Directory", offset);
    std::size_t position = 0;
    while (body.size() - position >= 4) {
        std::uint32_t run = loadLE32(body.data() + position);
        position += 4;
        std::uint32_t start = run & 0xFFFFF;
        std::uint32_t count = run >> 20;
        if (std::uint64_t{count} * 4 > body.size() - position)
            fail("Error reading Persistent Directory", offset);
        for (std::uint32_t i = 0; i < count; ++i, position += 4)
            persistDirectory_.add(start + i, loadLE32(body.data() + position));
    }
}

void Document::readRecords() {
    // Ids that share an offset share one object: it is read once, and written once.
    std::unordered_map<std::uint32_t, std::int64_t> readAt;
    for (auto& entry : persistDirectory_.entries()) {
        const auto [known, first] =
            readAt.try_emplace(entry->offset, static_cast<std::int64_t>(records_.size()));
        if (!first) {
            entry->recordIndex = known->second;
            continue;
        }
        if (std::uint64_t{entry->offset} + Record::headerSize() > streamSize_)
            fail("Record length overrun", entry->offset);
        auto top = std::make_unique<Record>();
        top->readHeaderAt(stream(), entry->offset);
        if (top->end() > streamSize_)
            fail("Record length overrun", entry->offset);
        entry->recordIndex = static_cast<std::int64_t>(records_.size());
        const Record& added = *top;
        records_.append(std::move(top));
        if (added.isContainer())
            readDescendants(added);
    }
}

// Appends every descendant of a persist object in stream order: containers are entered, atoms
// skipped. Every container's children must fill its length exactly, at every depth: a child that
// runs past the end of its container, or a gap too short for a header, is a damaged stream (real
// files leave no bytes over inside a container). So the lengths that later edits change always
// describe the list, and a resized record changes only the containers that really hold it.
void Document::readDescendants(const Record& top) {
    // The ends of the containers entered and not yet filled, innermost last; bounded like the list.
    std::vector<std::uint64_t> ends{top.end()};
    std::uint64_t position = top.offset;
    while (!ends.empty()) {
        if (position == ends.back()) {
            ends.pop_back();
            continue;
        }
        if (ends.back() - position < Record::headerSize())
            fail("Record length overrun", position);
        if (records_.size() >= maxRecords)
            fail("Too many records in the document", position);
        auto record = std::make_unique<Record>();
        record->readHeaderAt(stream(), position);
        if (record->end() > ends.back())
            fail("Record length overrun", position);
        if (record->isContainer()) {
            ends.push_back(record->end());
            position = record->offset;
        } else {
            position = record->end();
        }
        records_.append(std::move(record));
    }
}

void Document::assignDepths() {
    struct Open {
        Record* record;
        std::int64_t remaining;
    };
    std::unordered_set<std::int64_t> done;
    for (auto& entry : persistDirectory_.entries()) {
        Record& top = records_.at(entry->recordIndex);
        if (!top.isContainer() || !done.insert(entry->recordIndex).second)
            continue;
        top.depth = 1;
        std::vector<Open> open{{&top, top.length}};
        for (std::int64_t i = entry->recordIndex + 1; static_cast<std::size_t>(i) < records_.size(); ++i) {
            while (!open.empty() && open.back().remaining <= 0)
                open.pop_back();
            if (open.empty())
                break;
            Record& record = records_.at(i);
            open.back().remaining -= Record::headerSize() + std::int64_t{record.length};
            if (record.isContainer()) {
                record.depth = open.back().record->depth + 1;
                open.push_back({&record, record.length});
            }
        }
    }
}

void Document::collectParts() {
    for (std::size_t i = 0; i < records_.size(); ++i) {
        Record& record = records_.at(static_cast<std::int64_t>(i));
        if (record.isContainer())
            continue;
        if (record.type == recordType::documentAtom && record.length >= 8) {
            std::uint8_t size[8];
            stream().seek(record.offset, SeekOrigin::Begin);
            readExactly(stream(), size, sizeof size, "Record length overrun",
                        record.offset - Record::headerSize());
            slideWidth_ = static_cast<std::int32_t>(loadLE32(size));
            slideHeight_ = static_cast<std::int32_t>(loadLE32(size + 4));
        } else if (record.type == recordType::blipStoreEntry) {
            // A short entry still takes its place: shapes count entries by position.
            std::uint8_t body[FileBlipStoreEntry::bodySize] = {};
            stream().seek(record.offset, SeekOrigin::Begin);
            stream().read(body, std::min<std::size_t>(record.length, sizeof body));
            body[33] = 0; // the entry is written back without a name, so it must not announce one
            blipStoreEntries_.push_back(std::make_unique<FileBlipStoreEntry>(body, record.instance()));
        } else if (record.type == recordType::shapeProperties) {
            shapePropertyTables_.push_back(
                std::make_unique<ShapePropertyTable>(stream(), record, slideWidth_, slideHeight_));
        }
    }
}

void Document::computeSaveOffsets() {
    if (offsetsComputed_)
        return;
    std::uint64_t entries = persistDirectory_.entryCount();
    std::uint64_t runs = persistDirectory_.runCount();
    std::uint64_t objects = 0;
    std::unordered_set<std::int64_t> counted; // an object shared by several ids is written once
    for (auto& entry : persistDirectory_.entries())
        if (counted.insert(entry->recordIndex).second)
            objects += Record::headerSize() + records_.at(entry->recordIndex).length;
    std::uint64_t userEdit = 8 + 4 * runs + 4 * entries + objects;
    if (userEdit + 8 + userEditSize > 0xFFFFFFFFu)
        failWriting("Record length overrun");
    userEditOffset_ = static_cast<std::uint32_t>(userEdit);
    persistDirectoryOffset_ = static_cast<std::uint32_t>(userEdit - 4 * entries - 4 * runs - 8);
    offsetsComputed_ = true;
}

std::uint32_t Document::userEditOffsetForSave() {
    computeSaveOffsets();
    return userEditOffset_;
}

std::uint32_t Document::persistDirectoryOffsetForSave() {
    computeSaveOffsets();
    return persistDirectoryOffset_;
}

std::uint64_t Document::writePersistObject(OutputStream& out, const PersistEntry& entry) {
    const Record& top = records_.at(entry.recordIndex);
    std::uint64_t written = top.write(out, stream());
    if (!top.isContainer())
        return written;
    std::uint64_t expected = Record::headerSize() + top.length;
    for (std::int64_t i = entry.recordIndex + 1; written < expected && static_cast<std::size_t>(i) < records_.size(); ++i)
        written += records_.at(i).write(out, stream());
    if (written != expected)
        failWriting("Record length overrun");
    return written;
}

void Document::save(OLEStorage& storage) {
    computeSaveOffsets();
    create(storage);
    OLEStreamOutputStream streamOut(stream());
    CountingOutputStream out(streamOut);
    std::unordered_set<std::int64_t> written; // the order and sharing PersistDirectory::write assumes
    for (PersistEntry* entry : persistDirectory_.byId()) {
        entry->length = records_.at(entry->recordIndex).length;
        if (written.insert(entry->recordIndex).second)
            writePersistObject(out, *entry);
    }
    persistDirectory_.write(out);
    storeLE32(userEdit_.data() + 20, persistDirectory_.highestId());
    storeLE32(userEdit_.data() + 12, persistDirectoryOffset_);
    std::uint8_t header[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    storeLE16(header + 2, recordType::userEditAtom);
    storeLE32(header + 4, userEditSize);
    out.write(header, sizeof header);
    out.write(userEdit_.data(), userEdit_.size());
    if (out.count != std::uint64_t{userEditOffset_} + 8 + userEditSize)
        failWriting("Record length overrun");
    stream().closeWrite();
}

} // namespace trelvane
