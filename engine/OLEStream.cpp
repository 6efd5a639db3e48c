/*
 * Moves the bytes of root-level streams from an input compound file to an output one. An object
 * has two independent sides: openForRead fills the read side, create the write side, and later
 * calls reach them through reader() and writer(), which throw if that side was not opened. Opening
 * reports a storage error by returning false, while one met when reading, writing or closing
 * becomes an IOException with the same code. copyAll and copyRange need both sides and leave the
 * write side open for closeWrite.
 */
#include "engine/OLEStream.h"

#include "engine/cfb/StorageError.h"
#include "streams/Exception.h"

#include <algorithm>
#include <cassert>
#include <limits>
#include <vector>

namespace trelvane {

namespace {

constexpr std::size_t copyBufferSize = 65536;
constexpr std::uint64_t rangeBufferSize = 1 << 20;

[[noreturn]] void throwStreamError(const cfb::StorageError& error, const char* context) {
    throw IOException(std::make_unique<HRESULTErrorDetail>(error.code(), context));
}

} // namespace

OLEStream::~OLEStream() = default;

bool OLEStream::openForRead(OLEStorage& storage, const std::string& name) {
    // Cleared first so that text from an earlier failed attempt is not taken for this one's.
    openFailure_.clear();
    try {
        const cfb::CompoundFileReader& input = storage.readHandle();
        auto id = input.find(cfb::CompoundFileReader::rootId, cfb::toUtf16(name));
        // A storage with this name counts as missing too, and leaves openFailure_ empty.
        if (!id || input.entry(*id).type != cfb::EntryType::Stream)
            return false;
        readStream_ = input.openStream(*id);
        name_ = name;
        return true;
    } catch (const cfb::StorageError& error) {
        // Only codes that isDefect accepts leave a text, so a false result with an empty text does
        // not prove the stream is absent.
        openFailure_ = cfb::isDefect(error.code()) ? error.what() : "";
        return false;
    }
}

bool OLEStream::create(OLEStorage& storage, const std::string& name) {
    try {
        writeStream_ = storage.writeHandle().createStream(cfb::CompoundFileWriter::rootId, cfb::toUtf16(name));
        return true;
    } catch (const cfb::StorageError&) {
        return false;
    }
}

// Using a side of the stream that was never opened is a caller's programming error.
cfb::StreamReader& OLEStream::reader() const {
    assert(readStream_ && "m_pRStream");
    if (!readStream_)
        throw Exception(textDetail("m_pRStream"));
    return *readStream_;
}

cfb::StreamWriter& OLEStream::writer() const {
    assert(writeStream_ && "m_pWStream");
    if (!writeStream_)
        throw Exception(textDetail("m_pWStream"));
    return *writeStream_;
}

// A read that fails names the stream and the position it failed at (the reader stops there).
std::size_t OLEStream::read(void* buffer, std::size_t length) {
    cfb::StreamReader& stream = reader();
    try {
        return stream.read(buffer, length);
    } catch (const cfb::StorageError& error) {
        throw IOException(std::make_unique<HRESULTErrorDetail>(
            error.code(), "reading stream" + defectPlace(stream.tell(), name_)));
    }
}

void OLEStream::seek(std::int64_t offset, SeekOrigin origin) {
    cfb::StreamReader& stream = reader();
    std::uint64_t base = origin == SeekOrigin::Begin     ? 0
                         : origin == SeekOrigin::Current ? stream.tell()
                                                         : stream.size();
    // Checked arithmetic: the result must land between 0 and the largest signed position.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Negating in unsigned arithmetic keeps the smallest int64 value from overflowing: it gives
    // 2^63.
    std::uint64_t magnitude = offset < 0 ? 0 - static_cast<std::uint64_t>(offset) : static_cast<std::uint64_t>(offset);
    // From the end of a 100-byte stream, -30 passes and lands on 70, while -101 is refused. Going
    // forward, base <= largest is tested first so that the subtraction cannot wrap.
    bool valid = offset < 0 ? magnitude <= base : base <= largest && magnitude <= largest - base;
    if (!valid)
        throwStreamError(cfb::StorageError(cfb::result::invalidFunction, "seek out of range"), "setting seek pointer");
    stream.seek(offset < 0 ? base - magnitude : base + magnitude);
}

std::uint64_t OLEStream::tell() const { return reader().tell(); }
std::uint64_t OLEStream::size() const { return reader().size(); }

void OLEStream::write(const void* buffer, std::size_t length) {
    cfb::StreamWriter& stream = writer();
    try {
        stream.write(buffer, length);
    } catch (const cfb::StorageError& error) {
        throwStreamError(error, "writing stream");
    }
}

void OLEStream::closeWrite() {
    try {
        writer().close();
    } catch (const cfb::StorageError& error) {
        throwStreamError(error, "writing stream");
    }
}

void OLEStream::copyAll() {
    seek(0, SeekOrigin::Begin);
    std::vector<std::uint8_t> buffer(copyBufferSize);
    for (;;) {
        std::size_t got = read(buffer.data(), buffer.size());
        write(buffer.data(), got);
        // Only a short read ends the loop, so a stream of 131072 bytes takes two full reads and a
        // third that returns 0.
        if (got < buffer.size())
            break;
    }
}

std::uint64_t OLEStream::copyRange(std::uint64_t offset, std::uint64_t length) {
    seek(static_cast<std::int64_t>(offset), SeekOrigin::Begin);
    // Never more buffer than the stream can still deliver, so a damaged length costs no memory;
    // one reused megabyte keeps large pictures moving in few system calls.
    std::uint64_t available = size() > offset ? size() - offset : 0;
    std::uint64_t bufferSize = std::min({length, rangeBufferSize, available});
    // At least one byte, even when nothing is available: with an empty buffer want and got would
    // both be 0, and the loop would never end. With one byte, the read comes back short and the
    // range is reported as damaged.
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max<std::uint64_t>(bufferSize, 1)));
    std::uint64_t copied = 0;
    while (copied < length) {
        // A range of 2500000 bytes in a long enough stream is read as 1048576, 1048576 and 402848.
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), length - copied));
        std::size_t got = read(buffer.data(), want);
        // Written before the length check, so the output already holds the partial data when the
        // exception is thrown.
        write(buffer.data(), got);
        copied += got;
        if (got < want) // the stream is shorter than the range its owner records: a damaged file
            throw IOException(std::make_unique<HRESULTErrorDetail>(
                cfb::result::docfileCorrupt, "reading stream" + defectPlace(offset + copied, name_)));
    }
    return copied;
}

} // namespace trelvane
