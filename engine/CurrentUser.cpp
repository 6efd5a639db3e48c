#include "engine/CurrentUser.h"

#include "engine/ByteOrder.h"
#include "engine/RecordTypes.h"
#include "streams/Exception.h"

#include <algorithm>

namespace trelvane {

namespace {

// The atom is the stream's only record, at its start.
[[noreturn]] void badAtom() {
    throw IOException(defectDetail("Error reading Current User Atom", 0, "Current User"));
}

void readExactly(OLEStream& stream, void* buffer, std::size_t length) {
    if (stream.read(buffer, length) != length)
        badAtom();
}

} // namespace

CurrentUser::CurrentUser(OLEStorage& storage) : Stream("Current User") {
    open(storage);
    OLEStream& in = stream();
    streamSize_ = in.size();
    try {
        header_.readHeader(in);
    } catch (const UnexpectedEOFException&) {
        badAtom();
    }
    if (header_.type != recordType::currentUserAtom)
        badAtom();
    std::uint8_t fixed[20];
    readExactly(in, fixed, sizeof fixed);
    size_ = loadLE32(fixed);
    headerToken_ = loadLE32(fixed + 4);
    currentEditOffset_ = loadLE32(fixed + 8);
    nameLength_ = loadLE16(fixed + 12);
    documentVersion_ = loadLE16(fixed + 14);
    majorVersion_ = fixed[16];
    minorVersion_ = fixed[17];
    reserved_ = loadLE16(fixed + 18);
    // The name fields are read by the name length whatever the record length says. Writers that
    // stop after the ANSI name exist, so a missing tail reads as zeros rather than failing.
    ansiName_.assign(nameLength_, 0);
    unicodeName_.assign(std::size_t{nameLength_} * 2, 0);
    in.read(ansiName_.data(), ansiName_.size());
    std::uint8_t release[4] = {};
    in.read(release, sizeof release);
    releaseVersion_ = loadLE32(release);
    in.read(unicodeName_.data(), unicodeName_.size());
}

void CurrentUser::save(OLEStorage& storage) {
    create(storage);
    std::vector<std::uint8_t> bytes;
    appendLE16(bytes, header_.versionInstance);
    appendLE16(bytes, header_.type);
    appendLE32(bytes, header_.length);
    appendLE32(bytes, size_);
    appendLE32(bytes, headerToken_);
    appendLE32(bytes, currentEditOffset_);
    appendLE16(bytes, nameLength_);
    appendLE16(bytes, documentVersion_);
    bytes.push_back(majorVersion_);
    bytes.push_back(minorVersion_);
    appendLE16(bytes, reserved_);
    bytes.insert(bytes.end(), ansiName_.begin(), ansiName_.end());
    appendLE32(bytes, releaseVersion_);
    bytes.insert(bytes.end(), unicodeName_.begin(), unicodeName_.end());
    // Writers that leave out the optional Unicode name give a shorter record; the stream keeps the
    // record's own length so that it comes out byte for byte as it went in.
    // A length beyond the end of the stream is not believed (it would make a 4 GB record).
    std::uint64_t recordSize = Record::headerSize() + std::uint64_t{header_.length};
    recordSize = std::min<std::uint64_t>(recordSize, std::max<std::uint64_t>(streamSize_, bytes.size()));
    bytes.resize(static_cast<std::size_t>(recordSize), 0);
    stream().write(bytes.data(), bytes.size());
    stream().closeWrite();
}

} // namespace trelvane
