// OLEStream, Stream and the property-set streams, FileType, and the InputStream/OutputStream
// adapters over compound-file streams.
#include "engine/CompoundFile.h"
#include "engine/OLEStorage.h"
#include "engine/OLEStream.h"
#include "engine/OLEStreamInputStream.h"
#include "engine/Stream.h"
#include "engine/cfb/CompoundFileReader.h"
#include "engine/cfb/CompoundFileWriter.h"
#include "engine/cfb/StorageError.h"
#include "streams/Exception.h"
#include "tests/support/CfbBuilder.h"
#include "tests/support/TestFiles.h"
#include "tests/unit/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using cfb::CompoundFileReader;
using cfb::CompoundFileWriter;
using test::Bytes;
using test::CfbBuilder;
using test::patternBytes;
using test::sameBytes;
using test::ScratchDir;
using test::u16;
using test::writeInChunks;

constexpr CompoundFileWriter::NodeId root = CompoundFileWriter::rootId;

// A compound file whose root holds the given streams.
void writeStreams(const std::string& path, const std::vector<std::pair<std::string, Bytes>>& streams) {
    // Callers pass the streams as a list so that several can share one root, and each is written
    // to the end before the next one is created.
    auto writer = CompoundFileWriter::create(path);
    for (const auto& [name, data] : streams)
        writeInChunks(*writer->createStream(root, u16(name)), data, 1 << 20);
    writer->commit();
}

// Reads back through CompoundFileReader rather than OLEStream, so checks of written output do not
// rest on the class under test. A missing name throws instead of returning empty bytes, because
// for the zero-length copy case an empty result would look like success.
Bytes readRootStream(const std::string& path, const std::string& name) {
    auto file = CompoundFileReader::open(path);
    auto id = file->find(CompoundFileReader::rootId, u16(name));
    if (!id)
        throw std::runtime_error("no stream " + name);
    return test::readStream(*file, *id);
}

// Turns an exception into text that a test can compare in one step. When the action does not
// throw, the fixed text "nothing thrown" makes that comparison fail. Exceptions not derived from
// Exception pass through and fail the test by themselves.
std::string describeThrown(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return describeException(e);
    }
    return "nothing thrown";
}

// ---- opening and creating ----

class OLEStreamOpen : public testing::Test {
protected:
    // Prepares two files: in.ppt, whose root has one stream of 5000 bytes and no "Pictures" entry,
    // and storage.ppt, where "Pictures" exists but as a storage. The tests use the first for a
    // name that is absent and the second for a name of the wrong kind.
    void SetUp() override {
        writeStreams(dir_.file("in.ppt"), {{"PowerPoint Document", patternBytes(5000, 1)}});
        {
            auto writer = CompoundFileWriter::create(dir_.file("storage.ppt"));
            writer->createStorage(root, u"Pictures");
            writer->commit();
        }
        storage_.openStorage(dir_.file("in.ppt"));
    }
    // Declared before storage_, so it is destroyed after it: members go in reverse order, and the
    // storage that has in.ppt open is gone before the directory object is.
    ScratchDir dir_;
    OLEStorage storage_;
};

TEST_F(OLEStreamOpen, MissingStreamIsFalseWithoutThrowing) {
    OLEStream stream;
    // Starts as true so that the false checked below can only have come from the call.
    bool opened = true;
    EXPECT_NO_THROW(opened = stream.openForRead(storage_, "Pictures"));
    EXPECT_FALSE(opened);
    EXPECT_FALSE(stream.hasReadStream());
}

// The name lookup alone would succeed here, so openForRead also has to tell a stream entry from a
// storage entry.
TEST_F(OLEStreamOpen, StorageOfThatNameIsNotAStream) {
    OLEStorage other;
    other.openStorage(dir_.file("storage.ppt"));
    OLEStream stream;
    EXPECT_FALSE(stream.openForRead(other, "Pictures"));
}

TEST_F(OLEStreamOpen, NameIsMatchedIgnoringCase) {
    OLEStream stream;
    ASSERT_TRUE(stream.openForRead(storage_, "POWERPOINT document"));
    EXPECT_EQ(stream.size(), 5000u);
}

// Stream::open reports by exception what OLEStream::openForRead reports by returning false for the
// same name. The message must carry the stream name in brackets, and the object must stay closed.
TEST_F(OLEStreamOpen, StreamOpenOfAMissingStreamThrowsIOExceptionNamingIt) {
    Stream pictures("Pictures");
    EXPECT_EQ(describeThrown([&] { pictures.open(storage_); }), "I/O exception [Error opening stream [Pictures]]");
    EXPECT_FALSE(pictures.isOpen());
    // describeThrown accepts any Exception, so the concrete type is checked separately. This
    // second attempt also shows that a failed open can be repeated with the same outcome.
    EXPECT_THROW(pictures.open(storage_), IOException);
}

TEST_F(OLEStreamOpen, StreamOpenOfAnExistingStreamReads) {
    Stream document("PowerPoint Document");
    document.open(storage_);
    EXPECT_TRUE(document.isOpen());
    Bytes buffer(100);
    // 4900 + 100 = 5000, so the read covers exactly the last hundred bytes of the stream.
    document.seek(4900, SeekOrigin::Begin);
    document.read(buffer.data(), buffer.size());
    // Generated again rather than kept from SetUp; this relies on patternBytes giving the same
    // bytes for the same size and seed.
    const Bytes expected = patternBytes(5000, 1);
    EXPECT_TRUE(sameBytes(buffer, Bytes(expected.end() - 100, expected.end())));
}

struct CreateNameCase {
    // Becomes part of the test name, so it must be unique within the suite and made of letters,
    // digits or underscores. The stream names themselves would not qualify.
    const char* label;
    std::string name;
};

// GoogleTest finds PrintTo by argument-dependent lookup. Without it a failing parameter would be
// shown as a dump of the bytes of the struct.
void PrintTo(const CreateNameCase& c, std::ostream* out) { *out << c.label; }

class StreamCreateFailure : public testing::TestWithParam<CreateNameCase> {};

// Checks both layers with the same bad name: OLEStream::create answers false and is left without a
// write stream, while Stream::create throws and names the stream. The second attempt uses the same
// storage, so the first failure must not spoil it.
TEST_P(StreamCreateFailure, InvalidNameThrowsIOExceptionNamingTheStream) {
    ScratchDir dir;
    OLEStorage storage;
    storage.createStorage(dir.file("out.ppt"));
    OLEStream raw;
    EXPECT_FALSE(raw.create(storage, GetParam().name));
    EXPECT_FALSE(raw.hasWriteStream());
    Stream stream(GetParam().name);
    EXPECT_EQ(describeThrown([&] { stream.create(storage); }),
              "I/O exception [Error creating stream [" + GetParam().name + "]]");
}

// A compound file forbids '/' and '!' in entry names and has room for 31 UTF-16 units plus a
// terminator, so 32 characters is the shortest name that is too long. In the last case 0xC3 begins
// a two-byte UTF-8 sequence but nothing follows it, so the name cannot be converted to UTF-16.
INSTANTIATE_TEST_SUITE_P(Names, StreamCreateFailure,
                         testing::Values(CreateNameCase{"Slash", "Pictures/1"}, CreateNameCase{"Bang", "Oops!"},
                                         CreateNameCase{"Empty", ""},
                                         CreateNameCase{"ThirtyTwoCharacters", std::string(32, 'p')},
                                         CreateNameCase{"IllFormedUtf8", std::string("bad\xC3", 4)}),
                         [](const testing::TestParamInfo<CreateNameCase>& item) { return std::string(item.param.label); });

// ---- copying ----

class OLEStreamCopyAll : public testing::TestWithParam<std::size_t> {};

// copyAll must start from the beginning of the input whatever was read or sought before. With
// 200000 bytes the position is first moved to 100000, so a copy that began there would lose the
// first half.
TEST_P(OLEStreamCopyAll, CopiesTheWholeStreamWhereverTheReadPositionIs) {
    ScratchDir dir;
    const Bytes data = patternBytes(GetParam(), 7);
    writeStreams(dir.file("in.ppt"), {{"Data", data}});
    {
        // One OLEStorage holds both the input and the output file, and one OLEStream holds the
        // read and the write side. The enclosing scope destroys both objects before the output is
        // reopened for checking.
        OLEStorage storage;
        storage.openStorage(dir.file("in.ppt"));
        storage.createStorage(dir.file("out.ppt"));
        OLEStream stream;
        ASSERT_TRUE(stream.openForRead(storage, "Data"));
        ASSERT_TRUE(stream.create(storage, "Data"));
        stream.seek(static_cast<std::int64_t>(GetParam() / 2), SeekOrigin::Begin);
        stream.copyAll();
        stream.closeWrite();
        storage.commitOutput();
    }
    EXPECT_TRUE(sameBytes(readRootStream(dir.file("out.ppt"), "Data"), data));
}

// Streams shorter than 4096 bytes are kept in the mini stream of a compound file and longer ones
// in regular sectors, so 4095 and 4096 fall on either side of that switch. The sizes around 65536
// test one byte less, an exact fit and one byte more; zero and one are the smallest inputs.
INSTANTIATE_TEST_SUITE_P(Sizes, OLEStreamCopyAll,
                         testing::Values(std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                                         std::size_t{65535}, std::size_t{65536}, std::size_t{65537},
                                         std::size_t{200000}),
                         [](const testing::TestParamInfo<std::size_t>& item) {
                             return "Size" + std::to_string(item.param);
                         });

struct RangeCase {
    const char* label;
    std::size_t streamSize;
    std::uint64_t offset;
    std::uint64_t length;
    // True exactly when offset + length is greater than streamSize, as in 500 + 501 = 1001 for a
    // stream of 1000 bytes.
    bool fails;
};

void PrintTo(const RangeCase& c, std::ostream* out) { *out << c.label; }

class OLEStreamCopyRange : public testing::TestWithParam<RangeCase> {};

// A range is all or an error: copyRange returns the full length or throws IOException, unlike
// read, which returns a short count at the end of the stream.
TEST_P(OLEStreamCopyRange, CopiesExactlyTheRangeOrThrowsWhenTheStreamEndsFirst) {
    const RangeCase& c = GetParam();
    ScratchDir dir;
    const Bytes data = patternBytes(c.streamSize, 13);
    writeStreams(dir.file("in.ppt"), {{"Data", data}});
    // Stays empty when copyRange succeeds, so the success path below can also detect an unexpected
    // IOException.
    std::string failure;
    {
        OLEStorage storage;
        storage.openStorage(dir.file("in.ppt"));
        storage.createStorage(dir.file("out.ppt"));
        OLEStream stream;
        ASSERT_TRUE(stream.openForRead(storage, "Data"));
        ASSERT_TRUE(stream.create(storage, "Range"));
        // The exception is caught here rather than outside the scope so that closing the write
        // side and committing still run after a failed copy. Both must work in that state too.
        try {
            EXPECT_EQ(stream.copyRange(c.offset, c.length), c.length);
        } catch (const IOException& e) {
            failure = describeException(e);
        }
        stream.closeWrite();
        storage.commitOutput();
    }
    if (c.fails) {
        // The stream ends where its data does: a damaged file, named with the stream and the place.
        char expected[96];
        // The reported offset is where data ran out, or the requested start if that lies further
        // on. Offset 500 in a 1000-byte stream gives max(500, 1000) = 1000, printed as 0x3E8;
        // offset 2000 gives 0x7D0. The name is that of the stream being read, "Data", not the
        // output "Range". The cast is needed because %llX takes unsigned long long, which
        // std::uint64_t need not be.
        std::snprintf(expected, sizeof expected,
                      "I/O exception [HRESULT(80030109) - reading stream at offset 0x%llX in Data]",
                      static_cast<unsigned long long>(std::max<std::uint64_t>(c.offset, c.streamSize)));
        EXPECT_EQ(failure, expected);
        // After a failure only the message is checked; what the output stream then holds is left
        // open.
        return;
    }
    EXPECT_EQ(failure, "");
    auto from = static_cast<std::ptrdiff_t>(c.offset);
    auto to = static_cast<std::ptrdiff_t>(c.offset + c.length);
    EXPECT_TRUE(sameBytes(readRootStream(dir.file("out.ppt"), "Range"), Bytes(data.begin() + from, data.begin() + to)));
}

constexpr std::size_t mebibyte = 1024 * 1024;

// NothingAtTheEnd and FromTheEnd share offset 1000: zero bytes there is a valid range, one byte is
// not. OnePastTheFirstPiece asks for 0x1000000 bytes, one more than 0xFFFFFF; starting at 3 it
// ends at 16777219, 16 bytes before the stream does. SeventeenMebibytes leaves 50 bytes untouched
// on each side, so a shifted copy would show. HugeLength asks for 2^40 bytes, and its error must
// still name offset 0x3E8, where the data ends.
INSTANTIATE_TEST_SUITE_P(
    Ranges, OLEStreamCopyRange,
    testing::Values(RangeCase{"WholeSmallStream", 1000, 0, 1000, false},
                    RangeCase{"MiddleOfSmallStream", 1000, 10, 500, false},
                    RangeCase{"NothingAtTheEnd", 1000, 1000, 0, false},
                    RangeCase{"AcrossManySectors", 200000, 12345, 150000, false},
                    RangeCase{"UpToTheEnd", 200000, 100000, 100000, false},
                    RangeCase{"OnePastTheFirstPiece", 0xFFFFFF + 20, 3, 0x1000000, false},
                    RangeCase{"SeventeenMebibytes", 17 * mebibyte + 100, 50, 17 * mebibyte, false},
                    RangeCase{"OneByteTooMany", 1000, 500, 501, true},
                    RangeCase{"FromTheEnd", 1000, 1000, 1, true},
                    RangeCase{"FromBeyondTheEnd", 1000, 2000, 1, true},
                    RangeCase{"LargeStreamTwoPastTheEnd", 200000, 199999, 2, true},
                    RangeCase{"HugeLength", 1000, 0, std::uint64_t{1} << 40, true}),
    [](const testing::TestParamInfo<RangeCase>& item) { return std::string(item.param.label); });

// ---- positions ----

struct SeekCase {
    const char* label;
    // The position set before the seek under test. It matters for SeekOrigin::Current, and for
    // refused seeks, which must leave it unchanged.
    std::uint64_t from;
    SeekOrigin origin;
    std::int64_t offset;
    std::int64_t expected; // -1: refused
};

void PrintTo(const SeekCase& c, std::ostream* out) { *out << c.label; }

class OLEStreamSeek : public testing::TestWithParam<SeekCase> {};

// Each case first moves to a known position, then makes the seek under test. An accepted seek is
// checked by tell and by reading from the new place; a refused one by its error context and by the
// position it leaves.
TEST_P(OLEStreamSeek, MovesTheReadPositionOrRefusesToGoBeforeTheStart) {
    const SeekCase& c = GetParam();
    ScratchDir dir;
    const Bytes data = patternBytes(1000, 5);
    writeStreams(dir.file("in.ppt"), {{"Data", data}});
    OLEStorage storage;
    storage.openStorage(dir.file("in.ppt"));
    OLEStream stream;
    ASSERT_TRUE(stream.openForRead(storage, "Data"));
    stream.seek(static_cast<std::int64_t>(c.from), SeekOrigin::Begin);
    ASSERT_EQ(stream.tell(), c.from);
    if (c.expected < 0) {
        try {
            stream.seek(c.offset, c.origin);
            // Not fatal, so the check of the position below still runs.
            ADD_FAILURE() << "seek before the start was accepted";
        } catch (const IOException& e) {
            // The context text belongs to HRESULTErrorDetail, so the detail must have that dynamic
            // type. The assertion stops the test before a null pointer would be used.
            const auto* detail = dynamic_cast<const HRESULTErrorDetail*>(e.detail());
            ASSERT_NE(detail, nullptr);
            EXPECT_EQ(detail->context(), "setting seek pointer");
        }
        EXPECT_EQ(stream.tell(), c.from) << "a refused seek leaves the position";
        return;
    }
    stream.seek(c.offset, c.origin);
    auto position = static_cast<std::uint64_t>(c.expected);
    EXPECT_EQ(stream.tell(), position);
    std::uint8_t buffer[16];
    std::size_t got = stream.read(buffer, sizeof buffer);
    // The number of bytes that a 16-byte read can deliver: 1 at position 999, 0 at 1000 and at
    // 5000, and 16 well inside the stream. The first condition also keeps the unsigned subtraction
    // from wrapping.
    std::size_t available = position >= data.size() ? 0 : std::min<std::size_t>(16, data.size() - position);
    ASSERT_EQ(got, available);
    // The position is limited to 1000 so that the iterators stay within data. For position 5000,
    // got is 0 and both sides are empty, while an unlimited begin() + 5000 would be undefined
    // behaviour.
    EXPECT_TRUE(sameBytes(Bytes(buffer, buffer + got),
                          Bytes(data.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(position, 1000)),
                                data.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(position, 1000) + got))));
}

// Only the start is a hard limit. From 100, an offset of -100 reaches 0 and -101 is refused; from
// the end, -1000 reaches 0 and -1001 is refused. Targets past the end, such as 5000 or 1000 + 10,
// are accepted and tell reports them as given.
INSTANTIATE_TEST_SUITE_P(
    Origins, OLEStreamSeek,
    testing::Values(SeekCase{"BeginZero", 300, SeekOrigin::Begin, 0, 0},
                    SeekCase{"BeginMiddle", 0, SeekOrigin::Begin, 500, 500},
                    SeekCase{"BeginAtEnd", 0, SeekOrigin::Begin, 1000, 1000},
                    SeekCase{"BeginBeyondEnd", 0, SeekOrigin::Begin, 5000, 5000},
                    SeekCase{"BeginNegative", 300, SeekOrigin::Begin, -1, -1},
                    SeekCase{"CurrentForward", 100, SeekOrigin::Current, 10, 110},
                    SeekCase{"CurrentBackToStart", 100, SeekOrigin::Current, -100, 0},
                    SeekCase{"CurrentBeforeStart", 100, SeekOrigin::Current, -101, -1},
                    SeekCase{"EndZero", 0, SeekOrigin::End, 0, 1000},
                    SeekCase{"EndLastByte", 0, SeekOrigin::End, -1, 999},
                    SeekCase{"EndBackToStart", 0, SeekOrigin::End, -1000, 0},
                    SeekCase{"EndBeforeStart", 0, SeekOrigin::End, -1001, -1},
                    SeekCase{"EndBeyond", 0, SeekOrigin::End, 10, 1010}),
    [](const testing::TestParamInfo<SeekCase>& item) { return std::string(item.param.label); });

// The extreme offsets test the arithmetic. The minimum from Begin is a negative target, and the
// maximum from End would be 6 + 9223372036854775807, which does not fit in a signed 64-bit
// integer. Both must throw instead of wrapping, and the position stays at 0.
TEST(OLEStreamSeekLimits, OffsetsWhoseTargetCannotBeRepresentedAreRefused) {
    ScratchDir dir;
    writeStreams(dir.file("in.ppt"), {{"Data", patternBytes(6, 1)}});
    OLEStorage storage;
    storage.openStorage(dir.file("in.ppt"));
    OLEStream stream;
    ASSERT_TRUE(stream.openForRead(storage, "Data"));
    EXPECT_THROW(stream.seek(std::numeric_limits<std::int64_t>::min(), SeekOrigin::Begin), IOException);
    EXPECT_EQ(stream.tell(), 0u);
    EXPECT_THROW(stream.seek(std::numeric_limits<std::int64_t>::max(), SeekOrigin::End), IOException);
    EXPECT_EQ(stream.tell(), 0u);
}

// Reaching the end is not an error for read: requests of 50000 bytes on a 70000-byte stream return
// 50000, then 20000, then 0.
TEST(OLEStreamRead, ReadsShortAtTheEndAndNothingBeyondIt) {
    ScratchDir dir;
    const Bytes data = patternBytes(70000, 21);
    writeStreams(dir.file("in.ppt"), {{"Data", data}});
    OLEStorage storage;
    storage.openStorage(dir.file("in.ppt"));
    OLEStream stream;
    ASSERT_TRUE(stream.openForRead(storage, "Data"));
    EXPECT_EQ(stream.size(), 70000u);
    Bytes buffer(50000);
    EXPECT_EQ(stream.read(buffer.data(), buffer.size()), 50000u);
    EXPECT_EQ(stream.read(buffer.data(), buffer.size()), 20000u);
    // Only the first 20000 bytes of the buffer are compared, since the rest still holds data from
    // the first read.
    EXPECT_TRUE(sameBytes(Bytes(buffer.begin(), buffer.begin() + 20000), Bytes(data.begin() + 50000, data.end())));
    EXPECT_EQ(stream.tell(), 70000u);
    EXPECT_EQ(stream.read(buffer.data(), buffer.size()), 0u);
    // The seek past the end succeeds, and it is the following read that shows there is nothing
    // there.
    stream.seek(100000, SeekOrigin::Begin);
    EXPECT_EQ(stream.read(buffer.data(), 1), 0u);
}

// ---- property-set streams ----

struct PropertySetCase {
    const char* label;
    std::string streamName;
    // Constructs the concrete property set over the given storage. Returning the base type lets
    // one test body serve both kinds.
    std::function<std::unique_ptr<PropertySetStream>(OLEStorage&)> make;
};

void PrintTo(const PropertySetCase& c, std::ostream* out) { *out << c.label; }

class PropertySet : public testing::TestWithParam<PropertySetCase> {};

// Construction tries to open the stream, and a missing one is a normal state rather than an error.
// The object stays closed but still knows its name.
TEST_P(PropertySet, StaysClosedWhenTheInputHasNone) {
    ScratchDir dir;
    writeStreams(dir.file("in.ppt"), {{"PowerPoint Document", patternBytes(100, 1)}});
    OLEStorage storage;
    storage.openStorage(dir.file("in.ppt"));
    auto set = GetParam().make(storage);
    EXPECT_FALSE(set->isOpen());
    EXPECT_EQ(set->name(), GetParam().streamName);
}

TEST_P(PropertySet, StaysClosedWhenItsStreamIsDamaged) {
    ScratchDir dir;
    CfbBuilder b;
    std::uint32_t id = b.addStream(CfbBuilder::rootId, u16(GetParam().streamName), patternBytes(5000, 2));
    b.build();
    // Points the FAT entry of the third sector back to the first, so the chain runs in a circle
    // and never reaches an end marker. 5000 bytes is above the 4096 limit, so the stream really is
    // chained through the FAT. The edit comes after build and before save, when the sector numbers
    // are available and the file is not yet written.
    b.setFatEntry(b.streamSectors(id)[2], b.streamSectors(id)[0]);
    b.save(dir.file("in.ppt"));
    OLEStorage storage;
    storage.openStorage(dir.file("in.ppt"));
    // Opening the storage has already succeeded, so the damage comes to light only here, and it
    // must leave the set closed rather than throw.
    EXPECT_FALSE(GetParam().make(storage)->isOpen());
}

TEST_P(PropertySet, SaveCopiesTheStreamByteForByte) {
    // One size below and one above 4096 bytes, so that both the mini stream and regular sectors
    // are used.
    for (std::size_t size : {std::size_t{300}, std::size_t{5000}}) {
        SCOPED_TRACE("size " + std::to_string(size));
        ScratchDir dir;
        const Bytes data = patternBytes(size, 3);
        // The extra stream is there to prove that save copies only the set's own stream: the
        // output root must end up with a single child.
        writeStreams(dir.file("in.ppt"), {{GetParam().streamName, data}, {"PowerPoint Document", patternBytes(10, 4)}});
        {
            OLEStorage storage;
            storage.openStorage(dir.file("in.ppt"));
            storage.createStorage(dir.file("out.ppt"));
            auto set = GetParam().make(storage);
            ASSERT_TRUE(set->isOpen());
            set->save(storage);
            storage.commitOutput();
        }
        auto out = CompoundFileReader::open(dir.file("out.ppt"));
        ASSERT_EQ(out->children(CompoundFileReader::rootId).size(), 1u);
        auto id = out->find(CompoundFileReader::rootId, u16(GetParam().streamName));
        ASSERT_TRUE(id.has_value());
        // Compares the stored spelling itself, including the leading control character, and does
        // not rely on how find matches names.
        EXPECT_EQ(out->entry(*id).name, u16(GetParam().streamName));
        EXPECT_TRUE(sameBytes(test::readStream(*out, *id), data));
    }
}

// The second literal is split because a hexadecimal escape takes in as many hex digits as follow:
// "\x05D" would be one escape, as D is a hex digit. S is not, so the first name needs no split.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PropertySet,
    testing::Values(PropertySetCase{"SummaryInfo", "\x05SummaryInformation",
                                    [](OLEStorage& s) { return std::make_unique<SummaryInfo>(s); }},
                    PropertySetCase{"DocumentSummaryInfo", "\x05" "DocumentSummaryInformation",
                                    [](OLEStorage& s) { return std::make_unique<DocumentSummaryInfo>(s); }}),
    [](const testing::TestParamInfo<PropertySetCase>& item) { return std::string(item.param.label); });

// ---- FileType ----

struct FileTypeCase {
    const char* label;
    // Creates the candidate file at the path, or leaves it absent for the MissingFile case.
    std::function<void(const std::string& path)> prepare;
    bool isPowerPoint;
};

void PrintTo(const FileTypeCase& c, std::ostream* out) { *out << c.label; }

class FileTypeDetection : public testing::TestWithParam<FileTypeCase> {};

TEST_P(FileTypeDetection, RecognisesACompoundFileWithAPresentationStream) {
    ScratchDir dir;
    const std::string path = dir.file("candidate.ppt");
    GetParam().prepare(path);
    // Starts as the opposite of the expected answer, so the comparison also fails if isPowerPoint
    // throws and never assigns it.
    bool result = !GetParam().isPowerPoint;
    EXPECT_NO_THROW(result = FileType(path).isPowerPoint());
    EXPECT_EQ(result, GetParam().isPowerPoint);
}

// The answer is true only for a readable stream of the right name, in either case. A storage of
// that name, a broken sector chain, a damaged header, and a file that is missing, empty or plain
// text all have to give false without an exception.
INSTANTIATE_TEST_SUITE_P(
    Files, FileTypeDetection,
    testing::Values(
        FileTypeCase{"WithPresentationStream",
                     [](const std::string& p) { writeStreams(p, {{"PowerPoint Document", patternBytes(5000, 1)}}); },
                     true},
        FileTypeCase{"WithPresentationStreamInOtherCase",
                     [](const std::string& p) { writeStreams(p, {{"powerpoint document", patternBytes(50, 1)}}); },
                     true},
        FileTypeCase{"WithoutPresentationStream",
                     [](const std::string& p) { writeStreams(p, {{"WordDocument", patternBytes(5000, 1)}}); }, false},
        FileTypeCase{"PresentationNameIsAStorage",
                     [](const std::string& p) {
                         auto writer = CompoundFileWriter::create(p);
                         writer->createStorage(root, u"PowerPoint Document");
                         writer->commit();
                     },
                     false},
        FileTypeCase{"PresentationStreamDamaged",
                     [](const std::string& p) {
                         CfbBuilder b;
                         std::uint32_t id = b.addStream(CfbBuilder::rootId, u"PowerPoint Document", patternBytes(9000, 1));
                         b.build();
                         // Sends the second sector's FAT entry ten past the sector count, to a
                         // sector that does not exist. The directory still lists the name, so
                         // finding it is not enough for a positive answer.
                         b.setFatEntry(b.streamSectors(id)[1], b.sectorCount() + 10);
                         b.save(p);
                     },
                     false},
        FileTypeCase{"TextFile", [](const std::string& p) { test::writeFile(p, Bytes(300, 'a')); }, false},
        FileTypeCase{"EmptyFile", [](const std::string& p) { test::writeFile(p, {}); }, false},
        FileTypeCase{"MissingFile", [](const std::string&) {}, false},
        FileTypeCase{"DamagedHeader",
                     [](const std::string& p) {
                         CfbBuilder b;
                         b.addStream(CfbBuilder::rootId, u"PowerPoint Document", patternBytes(50, 1));
                         b.build();
                         // A shift of 13 means 8192-byte sectors, while the compound file format
                         // allows only 9 (512 bytes) and 12 (4096 bytes). The rest of the file is
                         // left as built.
                         b.editHeader([](cfb::Header& h) { h.sectorShift = 13; });
                         b.save(p);
                     },
                     false}),
    [](const testing::TestParamInfo<FileTypeCase>& item) { return std::string(item.param.label); });

// ---- InputStream and OutputStream adapters ----

TEST(OLEStreamAdapters, InputStreamReadsReadBytesSeeksTellsAndSkips) {
    ScratchDir dir;
    const Bytes data = patternBytes(10000, 8);
    writeStreams(dir.file("in.ppt"), {{"Data", data}});
    OLEStorage storage;
    storage.openStorage(dir.file("in.ppt"));
    OLEStream stream;
    ASSERT_TRUE(stream.openForRead(storage, "Data"));
    OLEStreamInputStream input(stream);

    Bytes buffer(100);
    EXPECT_EQ(input.read(buffer.data(), buffer.size()), 100u);
    EXPECT_TRUE(sameBytes(buffer, Bytes(data.begin(), data.begin() + 100)));
    EXPECT_EQ(input.readByte(), data[100]);
    EXPECT_EQ(input.tell(), 101u);
    // Stepping back one byte from 101 must deliver the byte at index 100 again.
    input.seek(-1, SeekOrigin::Current);
    EXPECT_EQ(input.readByte(), data[100]);
    input.seek(5000, SeekOrigin::Begin);
    EXPECT_EQ(input.skip(2000), 2000u);
    EXPECT_EQ(input.tell(), 7000u);
    EXPECT_EQ(input.readByte(), data[7000]);
    // Moves to 9990, so the skip of 50 can cover only 10 bytes and reports that. At the end
    // readByte then gives -1 and read gives 0, neither throwing.
    input.seek(-10, SeekOrigin::End);
    EXPECT_EQ(input.skip(50), 10u);
    EXPECT_EQ(input.readByte(), -1);
    EXPECT_EQ(input.read(buffer.data(), buffer.size()), 0u);
    EXPECT_THROW(input.seek(-1, SeekOrigin::Begin), IOException);
    // A byte of 0xFF reads as 255, never as the end marker.
    Bytes ones(3, 0xFF);
    writeStreams(dir.file("ff.ppt"), {{"Data", ones}});
    OLEStorage other;
    other.openStorage(dir.file("ff.ppt"));
    OLEStream ffStream;
    ASSERT_TRUE(ffStream.openForRead(other, "Data"));
    OLEStreamInputStream ff(ffStream);
    EXPECT_EQ(ff.readByte(), 255);
}

TEST(OLEStreamAdapters, OutputStreamWritesBytesAndBlocks) {
    ScratchDir dir;
    const Bytes block = patternBytes(70000, 9);
    {
        OLEStorage storage;
        storage.createStorage(dir.file("out.ppt"));
        OLEStream stream;
        ASSERT_TRUE(stream.create(storage, "Data"));
        OLEStreamOutputStream output(stream);
        output.writeByte(0x42);
        output.write(block.data(), block.size());
        output.writeByte(0xFF);
        // Committed while the stream is still open for writing, with no closeWrite as in the copy
        // tests, and all the bytes written so far must still reach the file.
        storage.commitOutput();
    }
    // Two extra bytes for the single writes around the block, 70002 in all. The fill value already
    // supplies the leading 0x42, the block then covers everything from index 1, and the last byte
    // is replaced.
    Bytes expected(block.size() + 2, 0x42);
    std::copy(block.begin(), block.end(), expected.begin() + 1);
    expected.back() = 0xFF;
    EXPECT_TRUE(sameBytes(readRootStream(dir.file("out.ppt"), "Data"), expected));
}

} // namespace
} // namespace trelvane
