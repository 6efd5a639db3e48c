/*
 * Reads a picture record of the "Pictures" stream into fields and writes it back out from them.
 * The constructor takes in the header, the UIDs and the fields of the type, but only notes where
 * the picture data lies. Writing rebuilds the header bytes from the current fields and then adds
 * the data, from a temporary file for a replaced picture or straight from the stream otherwise.
 * Changes to the fields therefore have to be complete before write is called.
 */
#include "engine/Blip.h"

#include "engine/ByteOrder.h"
#include "engine/OLEStream.h"
#include "streams/CopyStream.h"
#include "streams/Exception.h"
#include "streams/TempFileInputStream.h"

namespace trelvane {

namespace {

constexpr std::uint32_t uidSize = 16;
constexpr std::uint32_t metafileFieldsSize = 34;

// The picture record at offset does not fit in its stream.
[[noreturn]] void damaged(const OLEStream& stream, std::uint32_t offset) {
    throw IOException(defectDetail("Error reading picture", offset, stream.name()));
}

void readExactly(OLEStream& stream, void* buffer, std::size_t length, std::uint32_t offset) {
    // A short read means the record ends before its fields do, so it counts as damage and not as
    // the end of the data.
    if (stream.read(buffer, length) != length)
        damaged(stream, offset);
}

} // namespace

bool Blip::isMetafileType(std::uint16_t type) {
    return type == blipType::emf || type == blipType::wmf || type == blipType::pict;
}

bool Blip::isBitmapType(std::uint16_t type) {
    return type == blipType::jpeg || type == blipType::png || type == blipType::dib || type == blipType::tiff ||
           type == blipType::cmykJpeg;
}

// The instance a record of this type has with one UID. 0 stands for a type not listed here.
std::uint16_t Blip::baseInstance(std::uint16_t type) {
    switch (type) {
    case blipType::emf: return 0x3D4;
    case blipType::wmf: return 0x216;
    case blipType::pict: return 0x542;
    case blipType::jpeg: return 0x46A;
    case blipType::png: return 0x6E0;
    case blipType::dib: return 0x7A8;
    case blipType::tiff: return 0x6E4;
    case blipType::cmykJpeg: return 0x6E2;
    default: return 0;
    }
}

// The lowest bit of the instance marks a second UID: a JPEG with 0x46B gives 0x46B ^ 0x46A = 1 and
// has one, 0x46A gives 0 and has none. A difference in another bit does not count.
bool Blip::needsSecondUid() const { return (header.instance() ^ baseInstance(header.type)) == 1; }

Blip::Blip(OLEStream& stream, std::uint32_t offset) {
    std::uint64_t streamSize = stream.size();
    // The sum is made in 64 bits, so an offset near the top of the 32-bit range cannot wrap round
    // and pass the check.
    if (std::uint64_t{offset} + Record::headerSize() > streamSize)
        damaged(stream, offset);
    header.readHeaderAt(stream, offset);
    if (header.end() > streamSize)
        damaged(stream, offset);
    // From here the reads follow each other without a seek, so their order is the layout of the
    // record. headerSize grows with each of them and must match the bytes consumed, because
    // recordOffset() subtracts it from dataOffset.
    readExactly(stream, uid1.data(), uidSize, offset);
    headerSize = Record::headerSize() + uidSize;
    if (needsSecondUid()) {
        readExactly(stream, uid2.data(), uidSize, offset);
        headerSize += uidSize;
    }
    if (isMetafileType(header.type)) {
        std::uint8_t fields[metafileFieldsSize];
        readExactly(stream, fields, sizeof fields, offset);
        uncompressedSize = loadLE32(fields);
        for (std::size_t i = 0; i < 4; ++i)
            bounds[i] = static_cast<std::int32_t>(loadLE32(fields + 4 + 4 * i));
        sizeInEmu[0] = static_cast<std::int32_t>(loadLE32(fields + 20));
        sizeInEmu[1] = static_cast<std::int32_t>(loadLE32(fields + 24));
        storedSize = loadLE32(fields + 28);
        compression = fields[32];
        filter = fields[33];
        headerSize += metafileFieldsSize;
    } else if (isBitmapType(header.type)) {
        readExactly(stream, &tag, 1, offset);
        headerSize += 1;
    }
    // The record can lie inside the stream and still be too short for its own fields. A PNG with
    // length 10 has 18 bytes in total but needs 8 + 16 + 1 = 25. Without this check the
    // subtraction for dataSize would wrap to a huge value.
    if (headerSize > totalSize())
        damaged(stream, offset);
    dataOffset = static_cast<std::uint32_t>(stream.tell());
    dataSize = static_cast<std::uint32_t>(totalSize() - headerSize);
    input = std::make_unique<OLEStreamInputStream>(stream);
}

// Some writers pad a metafile record beyond its stored data; the record is written with the stored
// size so that readers find the data where the size says. Only shrinking is safe: a stored size
// beyond the record would read another record's bytes.
bool Blip::trimPaddedMetafile() {
    if (!modified && header.type == blipType::wmf && storedSize != 0 && storedSize < dataSize) {
        // The length leaves out the 8 bytes of the record header. With one UID headerSize is 8 +
        // 16 + 34 = 58, so 1000 stored bytes give a length of 1050 and a total of 1058.
        header.length = headerSize + storedSize - 8;
        dataSize = storedSize;
    }
    // After a trim the two sizes are equal, so this is true for a record just shrunk as well as
    // for one that had no padding, and a second call gives the same answer.
    return !modified && header.type == blipType::wmf && storedSize != 0 && storedSize == dataSize;
}

void Blip::write(OLEStream& stream, FileBlipStoreEntry& entry) {
    // The trim changes header.length, so it has to come before the header is put into bytes.
    if (trimPaddedMetafile())
        entry.setSize(static_cast<std::uint32_t>(totalSize()));
    std::vector<std::uint8_t> bytes;
    appendLE16(bytes, header.versionInstance);
    appendLE16(bytes, header.type);
    appendLE32(bytes, header.length);
    bytes.insert(bytes.end(), uid1.begin(), uid1.end());
    // Worked out again from the present header, since a replaced picture has a new type and
    // instance and no longer carries the second UID it was read with.
    hasSecondUid = needsSecondUid();
    if (hasSecondUid)
        bytes.insert(bytes.end(), uid2.begin(), uid2.end());
    if (isMetafileType(header.type)) {
        appendLE32(bytes, uncompressedSize);
        for (std::int32_t value : bounds)
            appendLE32(bytes, static_cast<std::uint32_t>(value));
        appendLE32(bytes, static_cast<std::uint32_t>(sizeInEmu[0]));
        appendLE32(bytes, static_cast<std::uint32_t>(sizeInEmu[1]));
        appendLE32(bytes, storedSize);
        bytes.push_back(compression);
        bytes.push_back(filter);
    } else if (isBitmapType(header.type)) {
        bytes.push_back(tag);
    }
    stream.write(bytes.data(), bytes.size());
    // The data of a replaced picture is in the file that useWholePicture selects. dataOffset still
    // points at the old data, so it serves only an unmodified blip.
    if (modified) {
        TempFileInputStream data(useWholePicture ? *wholePictureFile : *resultFile);
        OLEStreamOutputStream out(stream);
        copyStream(data, out);
    } else {
        stream.copyRange(dataOffset, dataSize);
    }
}

} // namespace trelvane
