/*
 * Turns record descriptions into little-endian bytes, stores them in a real compound file and
 * reads the record headers back as a flat list. The byte helpers nest: containers are built from
 * already encoded children, so every length is known before its header is written. StreamFile
 * carries such bytes through disk, and readRecords then walks its stream.
 */
#include "tests/unit/document/DocumentTestSupport.h"

#include "engine/ByteOrder.h"
#include "streams/InputStream.h"

#include <stdexcept>

namespace trelvane::test {

Bytes le16(std::uint16_t value) {
    Bytes out;
    appendLE16(out, value);
    return out;
}

Bytes le32(std::uint32_t value) {
    Bytes out;
    appendLE32(out, value);
    return out;
}

Bytes recordBytes(std::uint16_t versionInstance, std::uint16_t type, const Bytes& body) {
    Bytes out;
    appendLE16(out, versionInstance);
    appendLE16(out, type);
    // The length covers the body alone, so a record with a 300-byte body takes 308 bytes.
    appendLE32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> pieces) {
    Bytes out;
    for (const Bytes& piece : pieces)
        out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

Bytes containerBytes(std::uint16_t type, std::initializer_list<Bytes> children) {
    return recordBytes(0x000F, type, concat(children));
}

Bytes propertyEntry(std::uint16_t word, std::uint32_t value) { return concat({le16(word), le32(value)}); }

StreamFile::StreamFile(const Bytes& bytes) {
    const std::string path = dir_.file("records.cfb");
    {
        // The writer and the output storage end with this scope, before the same path is opened
        // for reading. The stream is closed before the commit, so its content is complete by then.
        OLEStorage output;
        output.createStorage(path);
        OLEStream writer;
        if (!writer.create(output, "Records"))
            throw std::runtime_error("cannot create the test stream");
        writer.write(bytes.data(), bytes.size());
        writer.closeWrite();
        output.commitOutput();
    }
    storage_.openStorage(path);
    if (!stream_.openForRead(storage_, "Records"))
        throw std::runtime_error("cannot open the test stream");
}

void readRecords(OLEStream& stream, RecordList& records) {
    stream.seek(0, SeekOrigin::Begin);
    std::uint64_t position = 0;
    while (position + Record::headerSize() <= stream.size()) {
        auto record = std::make_unique<Record>();
        record->readHeaderAt(stream, position);
        // After the header is read, offset is where the body starts. Staying there for a container
        // makes its first child the next header; any other record is skipped by its length.
        position = record->offset;
        if (!record->isContainer())
            position += record->length;
        records.append(std::move(record));
    }
}

std::vector<std::int64_t> positionsOfType(const RecordList& records, std::uint16_t type) {
    std::vector<std::int64_t> positions;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (records.at(static_cast<std::int64_t>(i)).type == type)
            positions.push_back(static_cast<std::int64_t>(i));
    return positions;
}

} // namespace trelvane::test
