/*
 * Checks the byte stream classes against small known inputs and compares the bytes, counts,
 * positions and exceptions they give. Input tests usually put a MemoryInputStream over a local
 * pattern, wrap it in the class under test and match the result with slices of that pattern. Two
 * recording streams sit on either side of copyStream to show its block sizes. readAll drains a
 * stream by taking a short read as the end, so it relies on reads filling the request while bytes
 * remain. Failure cases compare the text from describeException and, in places, the code held in
 * detail(). File tests work in a ScratchDir, apart from those that write to /dev/full.
 */
#include "streams/CopyStream.h"
#include "streams/Exception.h"
#include "streams/FileInputStream.h"
#include "streams/FileOutputStream.h"
#include "streams/LimitedInputStream.h"
#include "streams/MemoryInputStream.h"
#include "streams/MemoryOutputStream.h"
#include "streams/NoEOFInputStream.h"
#include "streams/SequenceInputStream.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace trelvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::patternBytes;
using test::readFile;
using test::ScratchDir;
using test::writeFile;

// Remembers every read made through it as (asked, delivered).
class RecordingInputStream : public InputStreamDecorator {
public:
    using InputStreamDecorator::InputStreamDecorator;
    // Forwards first and records afterwards, because the delivered count is known only then; a
    // read that throws leaves no entry.
    std::size_t read(void* buffer, std::size_t length) override {
        std::size_t count = InputStreamDecorator::read(buffer, length);
        reads.emplace_back(length, count);
        return count;
    }
    std::vector<std::pair<std::size_t, std::size_t>> reads;
};

// Keeps the written bytes and the length of every write call.
class RecordingOutputStream : public OutputStream {
public:
    // Goes through write, so a single byte shows up in writes as an entry of length 1.
    void writeByte(std::uint8_t value) override { write(&value, 1); }
    void write(const void* buffer, std::size_t length) override {
        writes.push_back(length);
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        data.insert(data.end(), bytes, bytes + length);
    }
    std::vector<std::size_t> writes;
    Bytes data;
};

// Reads to the end in pieces of the given size.
Bytes readAll(InputStream& stream, std::size_t piece) {
    Bytes result;
    // The piece size must not be 0: a count of 0 would then not be below it, and the loop would
    // not end.
    Bytes buffer(piece);
    for (;;) {
        std::size_t count = stream.read(buffer.data(), piece);
        result.insert(result.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
        // A full piece says nothing about the end, so a stream whose length is a multiple of piece
        // takes one more read that delivers 0. For 30 bytes in pieces of 7 the counts are 7, 7, 7,
        // 7 and 2.
        if (count < piece)
            return result;
    }
}

// Copies the half-open range from..to, so slice(source, 11, 16) holds 5 bytes. There is no bounds
// check: from must not exceed to, nor to the size.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// ---- copyStream ----

class CopyStreamSize : public testing::TestWithParam<std::size_t> {};

// Pins down the sequence of calls as well as the copied bytes, so a change of block size in
// copyStream breaks this test even if the copy is still right.
TEST_P(CopyStreamSize, CopiesInFullBlocksUntilAShortRead) {
    const std::size_t size = GetParam();
    Bytes source = patternBytes(size);
    MemoryInputStream memory(source.data(), source.size());
    RecordingInputStream from(memory);
    RecordingOutputStream to;

    EXPECT_EQ(copyStream(from, to), size);
    EXPECT_EQ(to.data, source);

    // The full blocks come first, then one read that falls short: 50000 gives six entries (8192,
    // 8192) and a last one (8192, 848).
    std::vector<std::pair<std::size_t, std::size_t>> expectedReads(size / 8192, {8192, 8192});
    expectedReads.emplace_back(8192, size % 8192);
    EXPECT_EQ(from.reads, expectedReads);

    // A final read that delivers nothing must not turn into a write of length 0. For 3 * 8192 that
    // means four reads but three writes, and for 0 one read and no write.
    std::vector<std::size_t> expectedWrites(size / 8192, 8192);
    if (size % 8192 != 0)
        expectedWrites.push_back(size % 8192);
    EXPECT_EQ(to.writes, expectedWrites);
}

// 0: nothing written; 8192: a second read that delivers nothing ends the copy.
INSTANTIATE_TEST_SUITE_P(Sizes, CopyStreamSize, testing::Values(0, 1, 8191, 8192, 8193, 3 * 8192, 50000));

// ---- MemoryInputStream ----

TEST(MemoryInputStream, ReadsUpToTheEnd) {
    // The 16 bytes are used up as 10 by read, 1 by readByte and 5 by a read that asks for 40.
    Bytes source = patternBytes(16);
    MemoryInputStream stream(source.data(), source.size());
    Bytes buffer(40);
    EXPECT_EQ(stream.read(buffer.data(), 10), 10u);
    EXPECT_EQ(stream.tell(), 10u);
    // readByte gives the byte as a non-negative int, which keeps -1 free to mean the end.
    EXPECT_EQ(stream.readByte(), source[10]);
    EXPECT_EQ(stream.read(buffer.data(), 40), 5u);
    EXPECT_EQ(slice(buffer, 0, 5), slice(source, 11, 16));
    EXPECT_EQ(stream.read(buffer.data(), 40), 0u);
    EXPECT_EQ(stream.readByte(), -1);
    // Reads at the end leave the position at the size and do not push it further.
    EXPECT_EQ(stream.tell(), 16u);
}

// A null pointer with size 0 is a valid block here. Reading and skipping yield nothing, and
// seeking to the end lands on position 0.
TEST(MemoryInputStream, EmptyBlockIsAtTheEnd) {
    MemoryInputStream stream(nullptr, 0);
    std::uint8_t byte = 0;
    EXPECT_EQ(stream.read(&byte, 1), 0u);
    EXPECT_EQ(stream.readByte(), -1);
    EXPECT_EQ(stream.skip(5), 0u);
    stream.seek(0, SeekOrigin::End);
    EXPECT_EQ(stream.tell(), 0u);
}

struct SeekCase {
    const char* name;
    // Position set before the seek under test. It matters for Current, and for the check that a
    // rejected seek leaves the position alone.
    std::size_t start;
    std::int64_t offset;
    SeekOrigin origin;
    bool valid;
    // Looked at only when valid is true; the rejected cases put 0 here as a filler.
    std::size_t target;
};

// Test names show the case name rather than the bytes of the case.
void PrintTo(const SeekCase& c, std::ostream* out) {
    *out << c.name;
}

class MemoryInputStreamSeek : public testing::TestWithParam<SeekCase> {};

TEST_P(MemoryInputStreamSeek, MovesWithinTheBlockOrThrows) {
    const SeekCase& c = GetParam();
    Bytes source = patternBytes(16);
    MemoryInputStream stream(source.data(), source.size());
    // This seek from the beginning is itself expected to work, so each start has to lie within 0
    // to 16.
    stream.seek(static_cast<std::int64_t>(c.start), SeekOrigin::Begin);
    if (c.valid) {
        stream.seek(c.offset, c.origin);
        EXPECT_EQ(stream.tell(), c.target);
        // Larger than the block, so the read runs into the end and its count shows how much lay
        // behind the new position: 2 bytes for target 14.
        Bytes buffer(32);
        std::size_t count = stream.read(buffer.data(), buffer.size());
        EXPECT_EQ(count, 16 - c.target);
        EXPECT_EQ(slice(buffer, 0, count), slice(source, c.target, 16));
    } else {
        try {
            stream.seek(c.offset, c.origin);
            // Reached only if the seek returned. It records a failure without throwing, so the
            // handler below is not entered and the position is still checked.
            ADD_FAILURE() << "no exception";
        } catch (const IOException& e) {
            EXPECT_EQ(describeException(e), "I/O exception [Error setting the seek pointer]");
            // Guards the dereference below. A failed ASSERT leaves the test body at once, while a
            // failed EXPECT would carry on into the null pointer.
            ASSERT_NE(e.detail(), nullptr);
            // Code 0, in contrast to the errno values in the file tests: no system call failed
            // here.
            EXPECT_EQ(e.detail()->code(), 0);
        }
        // A rejected seek must have no effect, so the position is still the start and not a
        // clamped or partly moved one.
        EXPECT_EQ(stream.tell(), c.start);
    }
}

// Extreme offsets for the range check. The negation of kMin does not fit into int64_t, so a check
// that flips the sign of the offset would overflow on it.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Positions 0 to 16 are allowed, with 16 being the end itself. End offsets are added to the size:
// -5 gives 11, -16 gives 0, and both -17 and 1 fall outside.
INSTANTIATE_TEST_SUITE_P(
    Origins, MemoryInputStreamSeek,
    testing::Values(SeekCase{"BeginZero", 5, 0, SeekOrigin::Begin, true, 0},
                    SeekCase{"BeginToSize", 0, 16, SeekOrigin::Begin, true, 16},
                    SeekCase{"BeginPastSize", 3, 17, SeekOrigin::Begin, false, 0},
                    SeekCase{"BeginNegative", 3, -1, SeekOrigin::Begin, false, 0},
                    SeekCase{"BeginHuge", 3, kMax, SeekOrigin::Begin, false, 0},
                    SeekCase{"BeginMostNegative", 3, kMin, SeekOrigin::Begin, false, 0},
                    SeekCase{"CurrentForward", 10, 4, SeekOrigin::Current, true, 14},
                    SeekCase{"CurrentToSize", 10, 6, SeekOrigin::Current, true, 16},
                    SeekCase{"CurrentPastSize", 10, 7, SeekOrigin::Current, false, 0},
                    SeekCase{"CurrentBackToStart", 10, -10, SeekOrigin::Current, true, 0},
                    SeekCase{"CurrentBeforeStart", 10, -11, SeekOrigin::Current, false, 0},
                    SeekCase{"CurrentMostNegative", 10, kMin, SeekOrigin::Current, false, 0},
                    SeekCase{"EndZero", 2, 0, SeekOrigin::End, true, 16},
                    SeekCase{"EndBackToStart", 2, -16, SeekOrigin::End, true, 0},
                    SeekCase{"EndBackward", 2, -5, SeekOrigin::End, true, 11},
                    SeekCase{"EndBeforeStart", 2, -17, SeekOrigin::End, false, 0},
                    SeekCase{"EndPastSize", 2, 1, SeekOrigin::End, false, 0}),
    [](const testing::TestParamInfo<SeekCase>& tp) { return std::string(tp.param.name); });

// ---- MemoryOutputStream ----

TEST(MemoryOutputStream, CollectsAndHandsOver) {
    MemoryOutputStream stream;
    stream.write("abc", 3);
    stream.writeByte('d');
    // A null buffer is accepted when the length is 0 and adds nothing.
    stream.write(nullptr, 0);
    EXPECT_EQ(stream.data(), (Bytes{'a', 'b', 'c', 'd'}));
    // data only looks at the bytes, so they are still there for take. take empties the stream but
    // leaves it usable, and the next byte starts a new collection.
    EXPECT_EQ(stream.take(), (Bytes{'a', 'b', 'c', 'd'}));
    EXPECT_TRUE(stream.data().empty());
    stream.writeByte('e');
    EXPECT_EQ(stream.data(), (Bytes{'e'}));
}

// ---- LimitedInputStream ----

class LimitedInputStreamTest : public testing::Test {
protected:
    // The order of these three members matters: they are initialized as declared, memory needs the
    // finished source, and limited needs memory.
    Bytes source = patternBytes(30);
    MemoryInputStream memory{source.data(), source.size()};
    LimitedInputStream limited{memory, 10};
};

TEST_F(LimitedInputStreamTest, DeliversTheLimitThenTheEnd) {
    Bytes buffer(30);
    EXPECT_EQ(limited.read(buffer.data(), 30), 10u);
    EXPECT_EQ(slice(buffer, 0, 10), slice(source, 0, 10));
    EXPECT_EQ(limited.remaining(), 0u);
    EXPECT_EQ(limited.read(buffer.data(), 30), 0u);
    EXPECT_EQ(limited.readByte(), -1);
    // The wrapper must not read ahead: asked for 30, it takes only the 10 allowed bytes from the
    // inner stream and leaves the other 20 for whoever reads next.
    EXPECT_EQ(memory.tell(), 10u);
}

// Single bytes use up the same allowance as block reads, so -1 comes after 10 bytes although the
// inner stream has 20 more.
TEST_F(LimitedInputStreamTest, ReadByteStopsAtTheLimit) {
    Bytes got;
    for (int value = limited.readByte(); value != -1; value = limited.readByte())
        got.push_back(static_cast<std::uint8_t>(value));
    EXPECT_EQ(got, slice(source, 0, 10));
    EXPECT_EQ(memory.tell(), 10u);
}

TEST_F(LimitedInputStreamTest, SkipCountsAgainstTheLimit) {
    EXPECT_EQ(limited.skip(4), 4u);
    EXPECT_EQ(limited.remaining(), 6u);
    // Skipping 4 leaves 6 of the 10, so the read that asks for 100 gets bytes 4 to 9.
    EXPECT_EQ(readAll(limited, 100), slice(source, 4, 10));
}

TEST_F(LimitedInputStreamTest, SkipStopsAtTheLimit) {
    // The return value is the distance really moved, cut to the limit, not the 100 asked for.
    EXPECT_EQ(limited.skip(100), 10u);
    EXPECT_EQ(limited.remaining(), 0u);
    EXPECT_EQ(memory.tell(), 10u);
}

// The limit counts bytes delivered, not a range of positions. After 5 of 10 bytes the jump to 20
// leaves 5, so reading stops at 25 although the block goes on to 30.
TEST_F(LimitedInputStreamTest, SeekIsForwardedAndKeepsTheAllowance) {
    Bytes buffer(5);
    EXPECT_EQ(limited.read(buffer.data(), 5), 5u);
    limited.seek(20, SeekOrigin::Begin);
    EXPECT_EQ(limited.tell(), 20u);
    EXPECT_EQ(limited.remaining(), 5u);
    EXPECT_EQ(readAll(limited, 100), slice(source, 20, 25));
}

TEST(LimitedInputStream, InnerEndComesFirst) {
    Bytes source = patternBytes(30);
    MemoryInputStream memory(source.data(), source.size());
    LimitedInputStream limited(memory, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(readAll(limited, 7), source);
    EXPECT_EQ(limited.readByte(), -1);
    // Only delivered bytes are charged. The last block read asks for 7 and gets 2, and the
    // readByte at the end gets none, so the sum is exactly 30.
    EXPECT_EQ(limited.remaining(), std::numeric_limits<std::uint64_t>::max() - 30);
}

// ---- SequenceInputStream over a memory block and a file ----

class SequenceInputStreamTest : public testing::Test {
protected:
    // The members declared below are already built when this body runs, so both the folder and the
    // bytes are ready for use.
    SequenceInputStreamTest() { writeFile(scratch.file("second.bin"), fileBytes); }

    Bytes expected() const {
        Bytes all = block;
        all.insert(all.end(), fileBytes.begin(), fileBytes.end());
        return all;
    }

    ScratchDir scratch;
    // The block ends at 22 and the file adds 1000, which makes 1022 in total. The sizes and counts
    // of the tests below are chosen around these two numbers.
    Bytes block = patternBytes(22, 7);
    Bytes fileBytes = patternBytes(1000, 8);
};

// Takes the parameter through WithParamInterface because the fixture already derives from
// testing::Test; TestWithParam would bring in a second copy of that base.
class SequenceFirstRead : public SequenceInputStreamTest, public testing::WithParamInterface<std::size_t> {};

TEST_P(SequenceFirstRead, DeliversTheBlockThenTheFile) {
    MemoryInputStream first(block.data(), block.size());
    FileInputStream second(scratch.file("second.bin"));
    SequenceInputStream sequence(first, second);

    const std::size_t firstRead = GetParam();
    Bytes got(firstRead);
    std::size_t count = sequence.read(got.data(), firstRead);
    // One read has to span both streams: 100 bytes are 22 from the block and 78 from the file.
    // Only the end of the second stream may cut it short, so 4000 gives 1022.
    EXPECT_EQ(count, std::min<std::size_t>(firstRead, 1022));
    got.resize(count);
    // With a piece above 1022 a single short read ends readAll, so the sequence must hand over the
    // remainder in one call, even across the boundary.
    Bytes rest = readAll(sequence, 5000);
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, expected());
    std::uint8_t byte = 0;
    EXPECT_EQ(sequence.read(&byte, 1), 0u);
    EXPECT_EQ(sequence.readByte(), -1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SequenceFirstRead, testing::Values(1, 21, 22, 23, 100, 1022, 4000));

TEST_F(SequenceInputStreamTest, ReadByteCrossesOver) {
    MemoryInputStream first(block.data(), block.size());
    FileInputStream second(scratch.file("second.bin"));
    SequenceInputStream sequence(first, second);
    Bytes got;
    // The -1 of the first stream must stay hidden. The call after byte 22 has to go on to the
    // file, or the loop would stop early.
    for (int value = sequence.readByte(); value != -1; value = sequence.readByte())
        got.push_back(static_cast<std::uint8_t>(value));
    EXPECT_EQ(got, expected());
}

struct SkipCase {
    std::uint64_t count;
    std::uint64_t skipped;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter.
void PrintTo(const SkipCase& c, std::ostream* out) {
    *out << "skip " << c.count;
}

class SequenceSkip : public SequenceInputStreamTest, public testing::WithParamInterface<SkipCase> {};

TEST_P(SequenceSkip, SkipsAcrossTheBoundary) {
    MemoryInputStream first(block.data(), block.size());
    FileInputStream second(scratch.file("second.bin"));
    SequenceInputStream sequence(first, second);
    // Skipping 30 uses up the 22 bytes of the block and 8 of the file; 5000 is cut to the 1022
    // that exist. The position must agree with the returned count.
    EXPECT_EQ(sequence.skip(GetParam().count), GetParam().skipped);
    EXPECT_EQ(sequence.tell(), GetParam().skipped);
    Bytes all = expected();
    EXPECT_EQ(readAll(sequence, 333), slice(all, static_cast<std::size_t>(GetParam().skipped), all.size()));
}

INSTANTIATE_TEST_SUITE_P(Counts, SequenceSkip,
                         testing::Values(SkipCase{0, 0}, SkipCase{10, 10}, SkipCase{22, 22}, SkipCase{30, 30},
                                         SkipCase{1022, 1022}, SkipCase{5000, 1022}));

TEST_F(SequenceInputStreamTest, TellAddsTheSecondPositionOnceReached) {
    MemoryInputStream first(block.data(), block.size());
    FileInputStream second(scratch.file("second.bin"));
    SequenceInputStream sequence(first, second);
    Bytes buffer(30);
    ASSERT_EQ(sequence.read(buffer.data(), 10), 10u);
    EXPECT_EQ(sequence.tell(), 10u);
    // This read takes the last 12 bytes of the block and 8 of the file, so the position is 22 + 8
    // = 30.
    ASSERT_EQ(sequence.read(buffer.data(), 20), 20u);
    EXPECT_EQ(sequence.tell(), 30u);
}

TEST_F(SequenceInputStreamTest, CannotSeek) {
    MemoryInputStream first(block.data(), block.size());
    FileInputStream second(scratch.file("second.bin"));
    SequenceInputStream sequence(first, second);
    // Even a seek to the current position, 0 on a fresh sequence, is refused.
    EXPECT_THROW(sequence.seek(0, SeekOrigin::Begin), SeekNotSupportedException);
}

TEST(SequenceInputStream, EmptyFirstStream) {
    Bytes second = patternBytes(50);
    MemoryInputStream a(nullptr, 0);
    MemoryInputStream b(second.data(), second.size());
    SequenceInputStream sequence(a, b);
    // The first stream delivers 0 bytes at once, which must not be taken for the end of the whole
    // sequence.
    EXPECT_EQ(readAll(sequence, 64), second);
}

// ---- NoEOFInputStream ----

class NoEOFInputStreamTest : public testing::Test {
protected:
    Bytes source{1, 2, 3};
    MemoryInputStream memory{source.data(), source.size()};
    NoEOFInputStream stream{memory};
};

// One byte too many turns the whole call into an exception, where a plain stream would return 3.
TEST_F(NoEOFInputStreamTest, ShortReadThrows) {
    Bytes buffer(4);
    EXPECT_THROW(stream.read(buffer.data(), 4), UnexpectedEOFException);
}

// Reaching the end exactly is no error; only the next request is.
TEST_F(NoEOFInputStreamTest, ExactReadSucceedsThenReadByteThrows) {
    Bytes buffer(3);
    EXPECT_EQ(stream.read(buffer.data(), 3), 3u);
    EXPECT_EQ(buffer, source);
    try {
        stream.readByte();
        ADD_FAILURE() << "no exception";
    } catch (const UnexpectedEOFException& e) {
        // This exception carries no detail, so the description has no bracketed part.
        EXPECT_EQ(e.detail(), nullptr);
        EXPECT_EQ(describeException(e), "Unexpected end of stream");
    }
}

TEST_F(NoEOFInputStreamTest, ReadByteDeliversBytes) {
    EXPECT_EQ(stream.readByte(), 1);
    EXPECT_EQ(stream.readByte(), 2);
    EXPECT_EQ(stream.readByte(), 3);
    EXPECT_THROW(stream.readByte(), UnexpectedEOFException);
}

TEST_F(NoEOFInputStreamTest, SkipPastTheEndThrows) {
    // A skip is held to its full length like a read: 4 over 3 bytes throws instead of returning 3.
    EXPECT_THROW(stream.skip(4), UnexpectedEOFException);
}

TEST_F(NoEOFInputStreamTest, SkipToTheEndSucceeds) {
    EXPECT_EQ(stream.skip(3), 3u);
    EXPECT_EQ(stream.tell(), 3u);
}

// ---- FileInputStream ----

TEST(FileInputStream, MissingFileThrowsFileNotFound) {
    ScratchDir scratch;
    try {
        // Opening happens in the constructor, so the stream has to be created inside the try
        // block.
        FileInputStream stream(scratch.file("missing.bin"));
        ADD_FAILURE() << "no exception";
    } catch (const FileNotFoundException& e) {
        // The number 2 and its wording are those the platform gives for ENOENT.
        EXPECT_EQ(describeException(e), "File not found [errno(2) - No such file or directory]");
        ASSERT_NE(e.detail(), nullptr);
        EXPECT_EQ(e.detail()->code(), ENOENT);
    }
}

TEST(FileInputStream, ReadsSeeksAndTells) {
    ScratchDir scratch;
    Bytes source = patternBytes(20000);
    writeFile(scratch.file("data.bin"), source);
    FileInputStream stream(scratch.file("data.bin"));

    Bytes buffer(30000);
    EXPECT_EQ(stream.read(buffer.data(), 100), 100u);
    EXPECT_EQ(stream.readByte(), source[100]);
    EXPECT_EQ(stream.tell(), 101u);
    stream.seek(-3, SeekOrigin::End);
    EXPECT_EQ(stream.tell(), 19997u);
    EXPECT_EQ(stream.read(buffer.data(), 30000), 3u);
    EXPECT_EQ(slice(buffer, 0, 3), slice(source, 19997, 20000));
    EXPECT_EQ(stream.read(buffer.data(), 1), 0u);
    EXPECT_EQ(stream.readByte(), -1);
    // The reads before this one ran into the end; seeking back must make the stream readable
    // again.
    stream.seek(5000, SeekOrigin::Begin);
    // Counts from 5000 to 4000, and the skip below leads back to 5000, where the final comparison
    // starts.
    stream.seek(-1000, SeekOrigin::Current);
    EXPECT_EQ(stream.tell(), 4000u);
    EXPECT_EQ(stream.skip(1000), 1000u);
    EXPECT_EQ(readAll(stream, 4096), slice(source, 5000, 20000));
}

TEST(FileInputStream, SeekBeforeTheStartThrows) {
    ScratchDir scratch;
    writeFile(scratch.file("data.bin"), patternBytes(10));
    FileInputStream stream(scratch.file("data.bin"));
    try {
        stream.seek(-1, SeekOrigin::Begin);
        ADD_FAILURE() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(describeException(e), "I/O exception [Error setting the seek pointer]");
    }
}

// ---- FileOutputStream ----

TEST(FileOutputStream, MissingFolderThrowsFileCreate) {
    ScratchDir scratch;
    try {
        // The stream does not create missing parent folders, so opening fails with ENOENT.
        FileOutputStream stream(scratch.file("no/such/folder.bin"));
        ADD_FAILURE() << "no exception";
    } catch (const FileCreateException& e) {
        EXPECT_EQ(describeException(e), "File creation failed [errno(2) - No such file or directory]");
    }
}

TEST(FileOutputStream, WritesTruncatesAndAppends) {
    ScratchDir scratch;
    const std::string path = scratch.file("out.bin");
    writeFile(path, patternBytes(500));
    Bytes first = patternBytes(10000, 3);
    {
        // No close here: leaving the block destroys the stream, and the destructor must bring
        // bytes still buffered into the file before it is read back.
        FileOutputStream stream(path);
        stream.write(first.data(), 9999);
        stream.writeByte(first[9999]);
        stream.write(nullptr, 0);
    }
    EXPECT_EQ(readFile(path), first);
    {
        // The second argument selects appending, so the two bytes land behind the 10000 already
        // there.
        FileOutputStream stream(path, true);
        stream.write("xy", 2);
        stream.close();
    }
    first.push_back('x');
    first.push_back('y');
    EXPECT_EQ(readFile(path), first);
}

TEST(FileOutputStream, FlushMakesBytesVisible) {
    ScratchDir scratch;
    const std::string path = scratch.file("out.bin");
    FileOutputStream stream(path);
    stream.write("abc", 3);
    // The stream is still open when the file is read back, so the bytes can only have got there
    // through flush.
    stream.flush();
    EXPECT_EQ(readFile(path), (Bytes{'a', 'b', 'c'}));
}

TEST(FileOutputStream, CloseIsIdempotentAndEndsWriting) {
    ScratchDir scratch;
    FileOutputStream stream(scratch.file("out.bin"));
    stream.writeByte(1);
    stream.close();
    // The second close must do nothing. Writing and flushing, in contrast, throw once the stream
    // is closed.
    stream.close();
    EXPECT_EQ(readFile(scratch.file("out.bin")), (Bytes{1}));
    try {
        stream.writeByte(2);
        ADD_FAILURE() << "no exception";
    } catch (const IOException& e) {
        EXPECT_EQ(describeException(e), "I/O exception [The stream is closed]");
    }
    EXPECT_THROW(stream.write("a", 1), IOException);
    EXPECT_THROW(stream.flush(), IOException);
}

// /dev/full accepts opening and buffering but fails every write that reaches it.
class FullDevice : public testing::Test {
protected:
    void SetUp() override {
        // A skip raised in SetUp also keeps the test body from running.
        if (!std::filesystem::is_character_file("/dev/full"))
            GTEST_SKIP() << "/dev/full is not the full device here";
    }
};

TEST_F(FullDevice, CloseReportsTheFailedFinalWrite) {
    FileOutputStream stream("/dev/full");
    // Three bytes stay in the buffer, so this call succeeds and the error comes up only at close.
    stream.write("abc", 3);
    try {
        stream.close();
        ADD_FAILURE() << "no exception";
    } catch (const IOException& e) {
        ASSERT_NE(e.detail(), nullptr);
        EXPECT_EQ(e.detail()->code(), ENOSPC);
    }
    // After the failed close the stream counts as closed. Trying the write again would throw out
    // of the test here.
    stream.close();
}

TEST_F(FullDevice, FlushReportsTheFailedWrite) {
    FileOutputStream stream("/dev/full");
    stream.writeByte(1);
    // The stream is destroyed right after this with its byte undelivered; an exception leaving the
    // destructor would end the program.
    EXPECT_THROW(stream.flush(), IOException);
}

TEST_F(FullDevice, LargeWriteReportsTheFailure) {
    FileOutputStream stream("/dev/full");
    // The write itself has to fail, so the 1048576 bytes must be more than the stream holds back
    // in its buffer.
    Bytes big = patternBytes(1 << 20);
    EXPECT_THROW(stream.write(big.data(), big.size()), IOException);
}

} // namespace
} // namespace trelvane
