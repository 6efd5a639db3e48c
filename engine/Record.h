#pragma once

#include "streams/InputStream.h"
#include "streams/OutputStream.h"
#include "streams/TempFile.h"

#include <cstdint>
#include <memory>

namespace trelvane {

class OLEStream;

// One record of the document stream: an 8-byte header and either a body (an atom) or children
// (a container). The body stays in the input stream unless a replacement is set.
class Record {
public:
    static constexpr std::uint32_t headerSize() { return 8; }

    Record() = default;
    Record(std::uint16_t versionAndInstance, std::uint16_t recordType, std::uint32_t bodyLength)
        : versionInstance(versionAndInstance), type(recordType), length(bodyLength) {}
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    virtual ~Record() = default;

    bool isContainer() const;
    std::uint16_t instance() const { return static_cast<std::uint16_t>(versionInstance >> 4); }
    std::uint16_t version() const { return static_cast<std::uint16_t>(versionInstance & 0xF); }
    void setInstance(std::uint16_t value);
    void setLength(std::uint32_t value) { length = value; }
    // The position just past the body in the input stream.
    std::uint64_t end() const { return std::uint64_t{offset} + length; }

    // Reads the 8-byte header at the current position; offset becomes the position after it.
    // Throws UnexpectedEOFException, naming the offset and the stream, when the stream ends inside
    // the header.
    void readHeader(OLEStream& stream);
    void readHeaderAt(OLEStream& stream, std::uint64_t position);

    // Writes the header and, for an atom, its body from memory, from the replacement file or
    // from the input stream. Returns the bytes written.
    std::uint64_t write(OutputStream& out, OLEStream& input) const;

    // The file the body is written from at save time, created empty when there is none yet.
    TempFile& replacementFile();
    void dropReplacement() { replacement.reset(); }
    // Replaces the replacement by its zlib-compressed form. False, with the replacement as it was,
    // when that cannot be done.
    bool compressReplacement();

    std::uint32_t offset = 0;
    std::uint32_t depth = 0;
    std::uint16_t versionInstance = 0;
    std::uint16_t type = 0;
    std::uint32_t length = 0;
    bool processed = false;
    std::unique_ptr<TempFile> replacement;
    const std::uint8_t* body = nullptr; // not owned
    std::uint32_t uncompressedSize = 0;
};

} // namespace trelvane
