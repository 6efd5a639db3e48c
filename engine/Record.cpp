/*
 * Reads record headers from the document stream and writes records out again, taking an atom's
 * body from memory, from a temporary replacement file or from its place in the input. readHeader
 * remembers where the body starts, and write later uses that offset to copy an untouched body. The
 * header goes out first, so length has to match the chosen source before write is called.
 */
#include "engine/Record.h"

#include "engine/OLEStream.h"
#include "engine/RecordTypes.h"
#include "streams/CopyStream.h"
#include "streams/Exception.h"
#include "streams/TempFileInputStream.h"
#include "streams/TempFile.h"
#include "streams/TempFileOutputStream.h"
#include "streams/ZlibOutputStream.h"

#include <algorithm>
#include <vector>

namespace trelvane {

namespace {

void storeHeader(std::uint8_t* bytes, const Record& record) {
    bytes[0] = static_cast<std::uint8_t>(record.versionInstance);
    bytes[1] = static_cast<std::uint8_t>(record.versionInstance >> 8);
    bytes[2] = static_cast<std::uint8_t>(record.type);
    bytes[3] = static_cast<std::uint8_t>(record.type >> 8);
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<std::uint8_t>(record.length >> (8 * i));
}

// Copies in pieces of at most 65536 bytes, so a 150000-byte body goes out as 65536, 65536 and
// 18928. A zero length skips the loop.
void copyBody(OLEStream& input, std::uint64_t offset, std::uint64_t length, OutputStream& out) {
    input.seek(static_cast<std::int64_t>(offset), SeekOrigin::Begin);
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(length, 65536)));
    std::uint64_t left = length;
    while (left > 0) {
        auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        if (input.read(buffer.data(), want) != want)
            throw UnexpectedEOFException(defectDetail("Record body cut short", offset, input.name()));
        out.write(buffer.data(), want);
        left -= want;
    }
}

} // namespace

bool Record::isContainer() const { return version() == 0xF && type != recordType::alwaysAtom; }

// Only the low 12 bits of value survive the shift, and the version nibble is kept: instance 5 on
// version 3 gives 0x0053.
void Record::setInstance(std::uint16_t value) {
    versionInstance = static_cast<std::uint16_t>((value << 4) | (versionInstance & 0xF));
}

// The fields are little-endian and change only once all eight bytes are in. 33 00 0B F0 0C 00 00
// 00 gives version 3, instance 3, type 0xF00B and length 12.
void Record::readHeader(OLEStream& stream) {
    std::uint8_t bytes[8];
    const std::uint64_t position = stream.tell();
    if (stream.read(bytes, sizeof bytes) != sizeof bytes)
        throw UnexpectedEOFException(defectDetail("Record header cut short", position, stream.name()));
    versionInstance = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    type = static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8));
    length = static_cast<std::uint32_t>(bytes[4]) | (static_cast<std::uint32_t>(bytes[5]) << 8) |
             (static_cast<std::uint32_t>(bytes[6]) << 16) | (static_cast<std::uint32_t>(bytes[7]) << 24);
    offset = static_cast<std::uint32_t>(stream.tell());
}

void Record::readHeaderAt(OLEStream& stream, std::uint64_t position) {
    stream.seek(static_cast<std::int64_t>(position), SeekOrigin::Begin);
    readHeader(stream);
}

std::uint64_t Record::write(OutputStream& out, OLEStream& input) const {
    std::uint8_t header[8];
    storeHeader(header, *this);
    out.write(header, sizeof header);
    if (isContainer())
        return headerSize();
    if (body) {
        out.write(body, length);
    } else if (replacement) {
        // Instance 1 puts the uncompressed size before the file's data, so length must count 4
        // bytes more than the file: 1004 for a file of 1000.
        if (instance() == 1) {
            std::uint8_t size[4];
            for (int i = 0; i < 4; ++i)
                size[i] = static_cast<std::uint8_t>(uncompressedSize >> (8 * i));
            out.write(size, sizeof size);
        }
        TempFileInputStream data(*replacement);
        copyStream(data, out);
    } else {
        copyBody(input, offset, length, out);
    }
    return headerSize() + length;
}

TempFile& Record::replacementFile() {
    if (!replacement)
        replacement = std::make_unique<TempFile>();
    return *replacement;
}

// Compresses into a second file and swaps it in only after every step succeeded, which keeps the
// old data on failure. The caller has to update length and uncompressedSize.
bool Record::compressReplacement() {
    if (!replacement)
        return false;
    try {
        auto compressed = std::make_unique<TempFile>();
        {
            TempFileInputStream in(*replacement);
            TempFileOutputStream file(*compressed);
            ZlibOutputStream out(file, -1);
            copyStream(in, out);
            out.finish();
            file.flush();
        }
        replacement = std::move(compressed);
        return true;
    } catch (const TemporaryFolderException&) {
        // This exception goes on to the caller, while other stream errors and lack of memory only
        // give false.
        throw;
    } catch (const Exception&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace trelvane
