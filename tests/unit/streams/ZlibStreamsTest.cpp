/*
 * Tests the zlib output and input streams against zlib's one-shot compress2 and uncompress, so
 * that a mistake shared by both streams cannot cancel itself out. Test data comes from mixedBytes,
 * is compressed into memory by a stream or by zlib, and is decompressed again for comparison with
 * the input. Failure tests run their reads inside zlibFailure, which hands back the zlib code and
 * message carried by the IOException. The reading helpers rest on one rule: a count below the
 * requested length means that no more data follows.
 */
#include "streams/Exception.h"
#include "streams/MemoryInputStream.h"
#include "streams/MemoryOutputStream.h"
#include "streams/ZlibInputStream.h"
#include "streams/ZlibOutputStream.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <vector>
#include <zlib.h>

namespace trelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::patternBytes;

// Pseudo-random stretches mixed with runs and repeated text, so that every kind of deflate block
// turns up.
Bytes mixedBytes(std::size_t size) {
    Bytes result;
    result.reserve(size);
    std::uint32_t seed = 1;
    const std::string text = "The quick brown fox jumps over the lazy dog. ";
    // Lengths follow from seed, so they change every round: seed 1 asks for 137 noise bytes, then
    // adds 151 bytes of value 1 and one copy of the sentence. Tests that call this twice with the
    // same size rely on getting equal results.
    while (result.size() < size) {
        Bytes noise = patternBytes(100 + seed * 37 % 5000, seed);
        result.insert(result.end(), noise.begin(), noise.end());
        result.insert(result.end(), 50 + seed * 101 % 9000, static_cast<std::uint8_t>(seed));
        for (std::uint32_t i = 0; i < seed % 40; ++i)
            result.insert(result.end(), text.begin(), text.end());
        ++seed;
    }
    // The last round may overshoot, so the surplus is cut. Size 0 skips the loop and gives an
    // empty vector.
    result.resize(size);
    return result;
}

Bytes zlibCompress(const Bytes& data, int level = Z_DEFAULT_COMPRESSION) {
    // compressBound is the worst-case length, so even incompressible data fits. compress2 then
    // overwrites size with the length really used, and out is cut to it.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes out(size);
    int result = compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), level);
    if (result != Z_OK)
        throw std::runtime_error("compress2 failed");
    out.resize(size);
    return out;
}

// zlib's own decompressor, to check what ZlibOutputStream writes independently of ZlibInputStream.
std::optional<Bytes> zlibUncompress(const Bytes& compressed, std::size_t expectedSize) {
    // The spare byte exposes a stream that holds too much. With 3 bytes expected, a 4-byte result
    // comes back with size 4 and compares unequal, and a longer one fails with Z_BUF_ERROR and
    // gives nullopt.
    Bytes out(expectedSize + 1);
    uLongf size = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &size, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK)
        return std::nullopt;
    out.resize(size);
    return out;
}

// Feeds the data in pieces, the last one possibly shorter: 8192 bytes by 7 make 1170 full writes
// and one of 2 bytes. Empty data makes no write at all, only finish(). piece must not be 0, or the
// loop would never advance.
Bytes compressWithStream(const Bytes& data, std::size_t piece, int level = -1) {
    MemoryOutputStream sink;
    {
        ZlibOutputStream zlib(sink, level);
        for (std::size_t done = 0; done < data.size(); done += piece)
            zlib.write(data.data() + done, std::min(piece, data.size() - done));
        zlib.finish();
    }
    // The compressing stream has been destroyed by now, so nothing can still write to the sink
    // when its bytes are taken.
    return sink.take();
}

// Reads until a count falls short of piece. If the length is an exact multiple of piece, one more
// read returning 0 ends the loop. piece must not be 0, since no count is below it.
Bytes readAll(InputStream& stream, std::size_t piece) {
    Bytes result;
    Bytes buffer(piece);
    for (;;) {
        std::size_t count = stream.read(buffer.data(), piece);
        result.insert(result.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
        if (count < piece)
            return result;
    }
}

Bytes decompressWithStream(const Bytes& compressed, std::size_t piece) {
    MemoryInputStream source(compressed.data(), compressed.size());
    ZlibInputStream zlib(source);
    return readAll(zlib, piece);
}

// Runs a read expected to fail and returns the zlib detail it carried.
template <typename Read> std::optional<ZlibErrorDetail> zlibFailure(Read read) {
    try {
        read();
    } catch (const IOException& e) {
        // Returns a copy, which stays usable after the handler has ended and the exception is
        // gone. A detail that is absent or of another type makes the cast give null and is
        // reported as a test failure.
        if (const auto* detail = dynamic_cast<const ZlibErrorDetail*>(e.detail()))
            return *detail;
        ADD_FAILURE() << "not a zlib detail: " << describeException(e);
    }
    // Also reached when read() did not throw, so callers assert that there is a result before they
    // look into it.
    return std::nullopt;
}

// ---- round trips ----

struct RoundTripCase {
    std::size_t size;
    std::size_t writePiece;
    std::size_t readPiece;
};

// GoogleTest finds this overload by argument type and uses it to describe the parameter in its
// output.
void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << c.size << " bytes, written by " << c.writePiece << ", read by " << c.readPiece;
}

class ZlibRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(ZlibRoundTrip, WrittenStreamDecompressesToTheInput) {
    const RoundTripCase& c = GetParam();
    Bytes data = mixedBytes(c.size);
    Bytes compressed = compressWithStream(data, c.writePiece);

    // Checked with zlib first: if this passes and the next line fails, the fault lies on the
    // reading side.
    EXPECT_EQ(zlibUncompress(compressed, data.size()), data);
    EXPECT_EQ(decompressWithStream(compressed, c.readPiece), data);
}

TEST_P(ZlibRoundTrip, ReadsZlibsOwnStream) {
    const RoundTripCase& c = GetParam();
    Bytes data = mixedBytes(c.size);
    Bytes compressed = zlibCompress(data);
    MemoryInputStream input(compressed.data(), compressed.size());
    ZlibInputStream zlib(input);
    EXPECT_EQ(readAll(zlib, c.readPiece), data);
    // tell() counts decompressed bytes delivered, not compressed bytes consumed.
    EXPECT_EQ(zlib.tell(), data.size());
}

// 5242897 bytes, which is 640 * 8192 + 17, so neither 8192-byte nor 65536-byte pieces divide it
// evenly.
constexpr std::size_t kBig = 5 * 1024 * 1024 + 17;

// The sizes sit at 0, 1, around 8192 and well above it, with pieces that are smaller than, equal
// to or larger than the data. Reading kBig by kBig + 1 takes everything in one short read, while
// 8192 by 8192 needs a second read to find the end. The three numbers together keep each test name
// unique, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Sizes, ZlibRoundTrip,
                         testing::Values(RoundTripCase{0, 1, 1}, RoundTripCase{0, 8192, 8192},
                                         RoundTripCase{1, 1, 1}, RoundTripCase{1, 8192, 8192},
                                         RoundTripCase{8191, 8191, 8191}, RoundTripCase{8191, 1, 3},
                                         RoundTripCase{8192, 8192, 8192}, RoundTripCase{8192, 7, 1},
                                         RoundTripCase{8192, 100000, 8193}, RoundTripCase{8193, 8193, 8192},
                                         RoundTripCase{8193, 5, 7}, RoundTripCase{kBig, kBig, kBig + 1},
                                         RoundTripCase{kBig, 8191, 7}, RoundTripCase{kBig, 65537, 8193},
                                         RoundTripCase{kBig, 1000003, 65536}),
                         [](const testing::TestParamInfo<RoundTripCase>& tp) {
                             return "Size" + std::to_string(tp.param.size) + "Write" +
                                    std::to_string(tp.param.writePiece) + "Read" +
                                    std::to_string(tp.param.readPiece);
                         });

class ZlibLevel : public testing::TestWithParam<int> {};

TEST_P(ZlibLevel, RoundTripsAtEveryLevel) {
    Bytes data = mixedBytes(300000);
    MemoryOutputStream sink;
    {
        ZlibOutputStream zlib(sink, GetParam());
        zlib.write(data.data(), data.size());
    }
    // No finish() was called: the end of the inner block destroys the stream, and that alone must
    // complete the output.
    EXPECT_EQ(zlibUncompress(sink.data(), data.size()), data);
}

INSTANTIATE_TEST_SUITE_P(Levels, ZlibLevel, testing::Values(-1, 0, 1, 6, 9),
                         [](const testing::TestParamInfo<int>& tp) {
                             // A minus sign is not allowed in a GoogleTest name, so -1, zlib's
                             // default level, gets a word instead.
                             return tp.param < 0 ? std::string("Default")
                                                 : "Level" + std::to_string(tp.param);
                         });

TEST(ZlibOutputStream, InvalidLevelThrows) {
    MemoryOutputStream sink;
    // zlib accepts levels -1 to 9, so 10 is the first value above the range. The constructor
    // itself has to throw, as the lambda does nothing else.
    auto failure = zlibFailure([&] { ZlibOutputStream zlib(sink, 10); });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Z_STREAM_ERROR);
}

// ---- ZlibOutputStream ----

TEST(ZlibOutputStream, NothingWrittenGivesTheSmallestCompleteStream) {
    const Bytes expected{0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
    // Confirms that zlib itself produces the literal bytes, so that a mismatch below points to the
    // stream and not to the expectation.
    ASSERT_EQ(zlibCompress({}), expected);

    MemoryOutputStream finished;
    ZlibOutputStream zlib(finished);
    zlib.finish();
    EXPECT_EQ(finished.data(), expected);

    // A stream destroyed without any call on it must still leave a complete empty stream behind,
    // the same bytes as an explicit finish().
    MemoryOutputStream destroyed;
    { ZlibOutputStream unfinished(destroyed); }
    EXPECT_EQ(destroyed.data(), expected);
}

TEST(ZlibOutputStream, DestructorFinishesTheStream) {
    Bytes data = mixedBytes(20000);
    MemoryOutputStream sink;
    {
        ZlibOutputStream zlib(sink);
        zlib.write(data.data(), data.size());
    }
    EXPECT_EQ(zlibUncompress(sink.data(), data.size()), data);
}

TEST(ZlibOutputStream, FinishIsIdempotentAndEndsWriting) {
    MemoryOutputStream sink;
    ZlibOutputStream zlib(sink);
    zlib.write("abc", 3);
    zlib.finish();
    // A copy taken after the first finish(), to show that a second finish() and a later flush()
    // append nothing.
    Bytes once = sink.data();
    zlib.finish();
    zlib.flush();
    EXPECT_EQ(sink.data(), once);
    EXPECT_EQ(zlibUncompress(once, 3), (Bytes{'a', 'b', 'c'}));
    EXPECT_THROW(zlib.write("d", 1), IOException);
    EXPECT_THROW(zlib.writeByte('d'), IOException);
}

TEST(ZlibOutputStream, WriteByteByByte) {
    Bytes data = mixedBytes(3000);
    MemoryOutputStream sink;
    {
        ZlibOutputStream zlib(sink, 9);
        for (std::uint8_t byte : data)
            zlib.writeByte(byte);
    }
    EXPECT_EQ(zlibUncompress(sink.data(), data.size()), data);
}

// Records whether flush() reached it.
class FlushProbe : public MemoryOutputStream {
public:
    // Replaces the base method and only sets the flag; written bytes still go through the
    // inherited write path and can be read from data().
    void flush() override { flushed = true; }
    bool flushed = false;
};

TEST(ZlibOutputStream, FlushMakesEverythingWrittenSoFarReadable) {
    Bytes data = mixedBytes(100000);
    FlushProbe sink;
    ZlibOutputStream zlib(sink);
    zlib.write(data.data(), 60000);
    zlib.flush();
    EXPECT_TRUE(sink.flushed);
    // Must be a copy, because the sink grows again when writing resumes below, while the reader
    // still refers to these bytes.
    Bytes partial = sink.data();
    ASSERT_GE(partial.size(), 4u);
    // zlib's sync flush ends with an empty stored block, whose last four bytes are these. It
    // brings the output to a byte boundary, so a reader can decode all that came before.
    EXPECT_EQ(Bytes(partial.end() - 4, partial.end()), (Bytes{0x00, 0x00, 0xff, 0xff}));

    // A flush with nothing new pending adds nothing.
    zlib.flush();
    EXPECT_EQ(sink.data(), partial);

    // The flushed part decompresses to exactly what was written, then reads as truncated.
    MemoryInputStream source(partial.data(), partial.size());
    ZlibInputStream reader(source);
    // Larger than the 60000 bytes available, so the read runs into the missing end. It must return
    // the short count rather than throw and lose the data.
    Bytes got(70000);
    EXPECT_EQ(reader.read(got.data(), got.size()), 60000u);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 60000), Bytes(data.begin(), data.begin() + 60000));

    // A flush does not end the stream: the remaining 40000 bytes continue it, and the whole output
    // must decompress as one.
    zlib.write(data.data() + 60000, 40000);
    zlib.finish();
    EXPECT_EQ(zlibUncompress(sink.data(), data.size()), data);
}

// ---- ZlibInputStream ----

TEST(ZlibInputStream, EveryReadAfterTheEndReturnsZero) {
    Bytes data = mixedBytes(5000);
    Bytes compressed = zlibCompress(data);
    compressed.insert(compressed.end(), {1, 2, 3}); // bytes after the zlib stream are ignored
    MemoryInputStream source(compressed.data(), compressed.size());
    ZlibInputStream zlib(source);
    Bytes buffer(10000);
    EXPECT_EQ(zlib.read(buffer.data(), buffer.size()), 5000u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(zlib.read(buffer.data(), buffer.size()), 0u);
        EXPECT_EQ(zlib.readByte(), -1);
    }
    // The reads at the end must not move the position.
    EXPECT_EQ(zlib.tell(), 5000u);
}

TEST(ZlibInputStream, ReadByteSkipAndTell) {
    Bytes data = mixedBytes(30000);
    Bytes compressed = zlibCompress(data);
    MemoryInputStream source(compressed.data(), compressed.size());
    ZlibInputStream zlib(source);
    EXPECT_EQ(zlib.readByte(), data[0]);
    EXPECT_EQ(zlib.readByte(), data[1]);
    EXPECT_EQ(zlib.tell(), 2u);
    // Skipping counts decompressed bytes, so 2 bytes read plus 20000 skipped give position 20002.
    // The 9998 bytes left are then read in ten pieces of 999 and a last one of 8.
    EXPECT_EQ(zlib.skip(20000), 20000u);
    EXPECT_EQ(zlib.tell(), 20002u);
    EXPECT_EQ(readAll(zlib, 999), Bytes(data.begin() + 20002, data.end()));
    EXPECT_EQ(zlib.skip(10), 0u);
}

TEST(ZlibInputStream, ZeroLengthReadDeliversNothing) {
    Bytes compressed = zlibCompress(mixedBytes(100));
    MemoryInputStream source(compressed.data(), compressed.size());
    ZlibInputStream zlib(source);
    // A null buffer is acceptable when the length is 0. The 0 returned here does not mean the end:
    // the next line must still get all the data.
    EXPECT_EQ(zlib.read(nullptr, 0), 0u);
    EXPECT_EQ(readAll(zlib, 1000), mixedBytes(100));
}

struct CorruptCase {
    const char* name;
    // Builds the input when the test runs, so the case table holds function pointers instead of
    // byte vectors.
    Bytes (*make)();
    int code;
    const char* message;
};

// Test names show the case name rather than the bytes of the case.
void PrintTo(const CorruptCase& c, std::ostream* out) {
    *out << c.name;
}

// The first two header bytes, read as a big-endian number, must be a multiple of 31. 0x789c is 31
// * 996; 0x789d leaves 1.
Bytes badHeader() {
    return {0x78, 0x9d, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
}
// 0x0706 is 31 * 58, so the header check passes and zlib goes on to reject the method, 7 in the
// low four bits where deflate has 8.
Bytes unknownMethod() {
    return {0x07, 0x06, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};
}
// The header is valid; the low three bits of 0x07 then announce a final block of type 3, which
// deflate reserves.
Bytes invalidBlockType() {
    return {0x78, 0x9c, 0x07, 0x00, 0x00, 0x00, 0x00};
}
Bytes badChecksum() {
    Bytes compressed = zlibCompress(mixedBytes(50000));
    // The last byte belongs to the Adler-32 checksum, so all 50000 data bytes still decode and the
    // error shows only at the very end.
    compressed.back() ^= 0x01;
    return compressed;
}
// The header passes the check, 0x78bb being 31 * 997, but its 0x20 flag asks for a dictionary.
// inflate answers Z_NEED_DICT, which comes without a message text.
Bytes presetDictionary() {
    return {0x78, 0xbb, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00};
}
Bytes noInputAtAll() {
    return {};
}

class ZlibCorrupt : public testing::TestWithParam<CorruptCase> {};

TEST_P(ZlibCorrupt, ThrowsZlibDetailAndKeepsThrowing) {
    Bytes compressed = GetParam().make();
    MemoryInputStream source(compressed.data(), compressed.size());
    ZlibInputStream zlib(source);
    Bytes buffer(4096);
    auto failure = zlibFailure([&] {
        // A short read ends the loop without a failure, so the error has to be thrown by the read
        // that meets it. For the bad checksum that is the 13th read, after twelve full ones of
        // 4096 bytes.
        while (zlib.read(buffer.data(), buffer.size()) == buffer.size()) {
        }
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), GetParam().code);
    EXPECT_EQ(failure->message(), GetParam().message);

    // The error must stick: another read reports the same failure instead of returning 0 as at a
    // normal end.
    auto again = zlibFailure([&] { zlib.read(buffer.data(), buffer.size()); });
    ASSERT_TRUE(again);
    EXPECT_EQ(again->describe(), failure->describe());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ZlibCorrupt,
    testing::Values(CorruptCase{"BadHeader", badHeader, Z_DATA_ERROR, "incorrect header check"},
                    CorruptCase{"UnknownMethod", unknownMethod, Z_DATA_ERROR, "unknown compression method"},
                    CorruptCase{"InvalidBlockType", invalidBlockType, Z_DATA_ERROR, "invalid block type"},
                    CorruptCase{"BadChecksum", badChecksum, Z_DATA_ERROR, "incorrect data check"},
                    CorruptCase{"PresetDictionary", presetDictionary, Z_NEED_DICT, ""},
                    CorruptCase{"NoInputAtAll", noInputAtAll, Z_BUF_ERROR, ""}),
    [](const testing::TestParamInfo<CorruptCase>& tp) { return std::string(tp.param.name); });

TEST(ZlibInputStream, BadHeaderDescribesWithZlibMessage) {
    Bytes compressed = badHeader();
    MemoryInputStream source(compressed.data(), compressed.size());
    ZlibInputStream zlib(source);
    try {
        zlib.readByte();
        ADD_FAILURE() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(describeException(e), "I/O exception [zlib(Z_DATA_ERROR) - incorrect header check]");
    }
}

// Cut points: the header only, half way, the whole deflate data without the checksum, all but the
// last checksum byte.
struct TruncatedCase {
    const char* name;
    // Maps the full compressed length to the number of bytes kept.
    std::size_t (*cut)(std::size_t length);
    // True if the cut leaves the deflate data whole, so that every decompressed byte must still be
    // delivered.
    bool allData;
};

// Test names show the case name rather than the bytes of the case.
void PrintTo(const TruncatedCase& c, std::ostream* out) {
    *out << c.name;
}

class ZlibTruncated : public testing::TestWithParam<TruncatedCase> {};

TEST_P(ZlibTruncated, DeliversWhatItCanThenThrowsBufError) {
    Bytes data = mixedBytes(100000);
    Bytes compressed = zlibCompress(data);
    compressed.resize(GetParam().cut(compressed.size()));
    MemoryInputStream source(compressed.data(), compressed.size());
    ZlibInputStream zlib(source);

    Bytes got;
    Bytes buffer(1000);
    // Tested before it is updated, so it fails only if a read returns normally after an earlier
    // short one. The assertion leaves just the lambda; the missing failure then stops the test at
    // the next assertion.
    bool shortRead = false;
    auto failure = zlibFailure([&] {
        for (;;) {
            std::size_t count = zlib.read(buffer.data(), buffer.size());
            ASSERT_FALSE(shortRead) << "a read after a short read did not throw";
            got.insert(got.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
            shortRead = count < buffer.size();
        }
    });
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), Z_BUF_ERROR);
    // Asserted first because the next line forms an iterator at data.begin() + got.size().
    ASSERT_LE(got.size(), data.size());
    EXPECT_EQ(got, Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(got.size())));
    if (GetParam().allData)
        EXPECT_EQ(got.size(), data.size());
    else
        EXPECT_LT(got.size(), data.size());
    EXPECT_EQ(zlib.tell(), got.size());
    EXPECT_THROW(zlib.read(buffer.data(), buffer.size()), IOException);
}

// The checksum takes the last 4 bytes, hence n - 4. HeaderOnly spells out its return type because
// a plain 2 would make the lambda return int, which does not convert to the cut pointer type.
INSTANTIATE_TEST_SUITE_P(
    CutPoints, ZlibTruncated,
    testing::Values(TruncatedCase{"HeaderOnly", [](std::size_t) -> std::size_t { return 2; }, false},
                    TruncatedCase{"Half", [](std::size_t n) { return n / 2; }, false},
                    TruncatedCase{"NoChecksum", [](std::size_t n) { return n - 4; }, true},
                    TruncatedCase{"ChecksumShortByOne", [](std::size_t n) { return n - 1; }, true}),
    [](const testing::TestParamInfo<TruncatedCase>& tp) { return std::string(tp.param.name); });

// A single read longer than 4 GiB must not be cut down to its low 32 bits. The buffer is reserved
// address space that is only touched where the decompressed bytes land.
TEST(ZlibInputStream, ReadLongerThanFourGiB) {
    // The low 32 bits of this length are 16, so a length narrowed to 32 bits would deliver 16
    // bytes instead of the full 1048576.
    const std::size_t length = (std::size_t{1} << 32) + 16;
    void* mapping =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED)
        GTEST_SKIP() << "cannot reserve 4 GiB of address space";
    Bytes data = mixedBytes(1 << 20);
    Bytes compressed = zlibCompress(data);
    MemoryInputStream source(compressed.data(), compressed.size());
    ZlibInputStream zlib(source);
    std::size_t count = zlib.read(mapping, length);
    auto* bytes = static_cast<std::uint8_t*>(mapping);
    // Compared before the mapping is released, and only if the counts match. The expectations come
    // after munmap because they no longer need the memory.
    bool same = count == data.size() && std::equal(data.begin(), data.end(), bytes);
    munmap(mapping, length);
    EXPECT_EQ(count, data.size());
    EXPECT_TRUE(same);
}

} // namespace
} // namespace trelvane
