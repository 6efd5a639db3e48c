#pragma once

#include "engine/OLEStorage.h"
#include "engine/OLEStream.h"
#include "engine/RecordList.h"
#include "tests/support/TestFiles.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace trelvane::test {

using Bytes = std::vector<std::uint8_t>;

// One record: its 8-byte header (version and instance, type, body length) and the body.
Bytes recordBytes(std::uint16_t versionInstance, std::uint16_t type, const Bytes& body);
// A container record (version 0xF) holding the given records back to back.
Bytes containerBytes(std::uint16_t type, std::initializer_list<Bytes> children);
// Records or other pieces back to back.
Bytes concat(std::initializer_list<Bytes> pieces);
// One 6-byte property entry.
Bytes propertyEntry(std::uint16_t word, std::uint32_t value);
Bytes le16(std::uint16_t value);
Bytes le32(std::uint32_t value);

// A compound file in a scratch folder holding one stream with the given bytes, opened for reading.
class StreamFile {
public:
    explicit StreamFile(const Bytes& bytes);
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;

    OLEStream& stream() { return stream_; }

private:
    ScratchDir dir_;
    OLEStorage storage_;
    OLEStream stream_;
};

// Reads every record of the stream from its start into the list in pre-order: a container is
// followed by its children. Stops at the end of the stream.
void readRecords(OLEStream& stream, RecordList& records);

// The records of a list that are of the given type, in list order.
std::vector<std::int64_t> positionsOfType(const RecordList& records, std::uint16_t type);

} // namespace trelvane::test
