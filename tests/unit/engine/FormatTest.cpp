// The on-disk structures and name helpers of Format.h, checked against CfbBuilder's independent
// encoder and against tables of names.
#include "engine/cfb/Format.h"
#include "engine/cfb/StorageError.h"
#include "tests/support/CfbBuilder.h"
#include "tests/unit/engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using test::Bytes;
using test::CfbBuilder;
using test::classIdFrom;
using test::sameBytes;
using test::storageErrorOf;

// ---- UTF-8 and UTF-16 names ----

struct Utf8Case {
    // Becomes the last part of the test name, so it must be unique within its suite and hold only
    // letters, digits and underscores.
    const char* label;
    std::string utf8;
    std::u16string utf16;
};

// GoogleTest finds this overload through the argument's namespace and prints the label instead of
// the raw bytes of the struct.
void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.label; }

class FormatNameConversion : public testing::TestWithParam<Utf8Case> {};

TEST_P(FormatNameConversion, ConvertsBothWays) {
    EXPECT_EQ(cfb::toUtf16(GetParam().utf8), GetParam().utf16);
    EXPECT_EQ(cfb::toUtf8(GetParam().utf16), GetParam().utf8);
}

// The expected values count UTF-16 units, not characters: the four bytes F0 9F 98 80 are U+1F600,
// which becomes the pair D83D DE00.
INSTANTIATE_TEST_SUITE_P(
    WellFormed, FormatNameConversion,
    testing::Values(Utf8Case{"Empty", "", u""}, Utf8Case{"Ascii", "PowerPoint Document", u"PowerPoint Document"},
                    Utf8Case{"ControlPrefix", "\x05SummaryInformation", u"\x05SummaryInformation"},
                    Utf8Case{"TwoByte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
                    Utf8Case{"ThreeByte", "\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
                    Utf8Case{"FourByte", "\xF0\x9F\x98\x80", u"\U0001F600"},
                    Utf8Case{"LargestCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"}),
    [](const testing::TestParamInfo<Utf8Case>& item) { return std::string(item.param.label); });

struct IllFormedCase {
    const char* label;
    std::string utf8;
};

void PrintTo(const IllFormedCase& c, std::ostream* out) { *out << c.label; }

class FormatIllFormedUtf8 : public testing::TestWithParam<IllFormedCase> {};

// toUtf16 reports bad input by its result and does not throw. The empty string is itself refused
// by isValidElementName, so a badly encoded name cannot pass as an element name.
TEST_P(FormatIllFormedUtf8, GivesAnEmptyAndSoInvalidName) {
    EXPECT_EQ(cfb::toUtf16(GetParam().utf8), u"");
}

// ED A0 80 would decode to the surrogate D800, and F4 90 80 80 to 0x110000, one past the largest
// code point. Literals such as "a\x80" "b" are split because a hex escape takes in every hex digit
// that follows it.
INSTANTIATE_TEST_SUITE_P(
    Inputs, FormatIllFormedUtf8,
    testing::Values(IllFormedCase{"TruncatedSequence", "ab\xC3"}, IllFormedCase{"LoneContinuation", "a\x80" "b"},
                    IllFormedCase{"BadContinuation", "\xE4\xB8" "A"}, IllFormedCase{"EncodedSurrogate", "\xED\xA0\x80"},
                    IllFormedCase{"BeyondLargestCodePoint", "\xF4\x90\x80\x80"}, IllFormedCase{"ByteFF", "\xFF"}),
    [](const testing::TestParamInfo<IllFormedCase>& item) { return std::string(item.param.label); });

// Three of these forms would decode to 0x2F, the slash that element names may not contain, and C1
// 81 would decode to 'A'. This plain TEST can share its suite name with the parameterized tests,
// since those run under the prefix "Inputs/".
TEST(FormatIllFormedUtf8, OverlongFormsGiveAnEmptyName) {
    for (const char* overlong : {"\xC0\xAF", "\xC1\x81" "bc", "\xE0\x80\xAF", "\xF0\x80\x80\xAF"})
        EXPECT_EQ(cfb::toUtf16(overlong), u"") << overlong;
}

// Each unpaired unit turns into one U+FFFD (EF BF BD). The last string holds a pair in the wrong
// order, low unit first, so it gives two replacements and not one character. The conversion back
// is therefore lossy for such names.
TEST(FormatNameConversion, LoneSurrogatesBecomeReplacementCharacters) {
    EXPECT_EQ(cfb::toUtf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(cfb::toUtf8(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");
    EXPECT_EQ(cfb::toUtf8(std::u16string{char16_t(0xDE00), char16_t(0xD83D)}), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

struct ValidNameCase {
    const char* label;
    std::u16string name;
    bool valid;
};

void PrintTo(const ValidNameCase& c, std::ostream* out) { *out << c.label; }

class FormatValidName : public testing::TestWithParam<ValidNameCase> {};

TEST_P(FormatValidName, AcceptsOneTo31UnitsWithoutSeparators) {
    EXPECT_EQ(cfb::isValidElementName(GetParam().name), GetParam().valid);
}

// The limit counts UTF-16 units. 15 + 2 + 14 makes 31 and passes, while 30 + 2 makes 32 and fails
// although the name has just 31 characters.
INSTANTIATE_TEST_SUITE_P(
    Names, FormatValidName,
    testing::Values(ValidNameCase{"Empty", u"", false}, ValidNameCase{"OneUnit", u"a", true},
                    ValidNameCase{"ThirtyOneUnits", std::u16string(31, u'a'), true},
                    ValidNameCase{"ThirtyTwoUnits", std::u16string(32, u'a'), false},
                    ValidNameCase{"Slash", u"a/b", false}, ValidNameCase{"Backslash", u"a\\b", false},
                    ValidNameCase{"Colon", u"a:b", false}, ValidNameCase{"Bang", u"a!b", false},
                    ValidNameCase{"OtherPunctuation", u"a.b-c_d (e)", true},
                    ValidNameCase{"SurrogatePairCountsTwoUnits", std::u16string(15, u'a') + u"\U0001F600" + std::u16string(14, u'b'), true},
                    ValidNameCase{"SurrogatePairMakesThirtyTwo", std::u16string(30, u'a') + u"\U0001F600", false}),
    [](const testing::TestParamInfo<ValidNameCase>& item) { return std::string(item.param.label); });

// ---- sibling order ----

struct CompareCase {
    const char* label;
    std::u16string a;
    std::u16string b;
    // Expected sign of compareNames(a, b): -1 when a sorts first, 0 when both count as the same
    // name, 1 when b sorts first.
    int sign;
};

void PrintTo(const CompareCase& c, std::ostream* out) { *out << c.label; }

// Reduces a comparison result to -1, 0 or 1, so the tests do not depend on its magnitude: for 7 it
// gives 1 - 0, for -3 it gives 0 - 1.
int signOf(int value) { return (value > 0) - (value < 0); }

class FormatCompareNames : public testing::TestWithParam<CompareCase> {};

// Each pair is compared in both directions, because a sibling order that is not antisymmetric
// could not be searched reliably.
TEST_P(FormatCompareNames, OrdersByLengthThenUpperCasedUnits) {
    EXPECT_EQ(signOf(cfb::compareNames(GetParam().a, GetParam().b)), GetParam().sign);
    EXPECT_EQ(signOf(cfb::compareNames(GetParam().b, GetParam().a)), -GetParam().sign);
}

// Length decides first, so "zz" precedes "aaa". Upper-casing then changes results: 'a' (61) sorts
// after '_' (5F), but 'A' (41) sorts before it. U+00FF maps to U+0178, outside Latin-1, and the
// division sign F7 must not be shifted by 20 hex to the multiplication sign D7 as the letters
// around it are.
INSTANTIATE_TEST_SUITE_P(
    Pairs, FormatCompareNames,
    testing::Values(CompareCase{"Equal", u"Data", u"Data", 0}, CompareCase{"CaseIgnored", u"data", u"DATA", 0},
                    CompareCase{"ShorterFirst", u"zz", u"aaa", -1},
                    CompareCase{"UpperCasedBeforeComparing", u"a", u"B", -1},
                    CompareCase{"LetterBeforeUnderscoreOnceUpperCased", u"a", u"_", -1},
                    CompareCase{"BacktickAfterUpperCasedLetter", u"`", u"z", 1},
                    CompareCase{"LatinSmallEAcute", u"\u00E9", u"\u00C9", 0},
                    CompareCase{"LatinSmallYDiaeresis", u"\u00FF", u"\u0178", 0},
                    CompareCase{"DivisionSignIsNotALetter", u"\u00F7", u"\u00D7", 1},
                    CompareCase{"ControlPrefixCounts", u"\x05" "A", u"AB", -1}),
    [](const testing::TestParamInfo<CompareCase>& item) { return std::string(item.param.label); });

// The last pair fails without upper-casing: 0430 is above 0411, but its capital 0410 is below it.
TEST(FormatCompareNames, LettersBeyondLatin1AreUpperCasedToo) {
    EXPECT_EQ(cfb::compareNames(u"\u03B1", u"\u0391"), 0); // Greek alpha
    EXPECT_EQ(cfb::compareNames(u"\u0430", u"\u0410"), 0); // Cyrillic a
    EXPECT_EQ(cfb::compareNames(u"\u0101", u"\u0100"), 0); // Latin a with macron
    EXPECT_LT(cfb::compareNames(u"\u0430", u"\u0411"), 0); // Cyrillic a before capital be
}

// ---- header and directory entries ----

TEST(FormatHeader, ParsesWhatTheIndependentEncoderWritesAndSerializesIdentically) {
    // The header fields get values that differ from each other, so two fields swapped in parse
    // show up as wrong numbers. Shift 12 stands for sectors of 1 << 12 = 4096 bytes.
    cfb::Header h;
    h.classId = classIdFrom(0);
    h.majorVersion = 4;
    h.sectorShift = 12;
    h.directorySectorCount = 3;
    h.fatSectorCount = 200;
    h.firstDirectorySector = 17;
    h.firstMiniFatSector = 18;
    h.miniFatSectorCount = 2;
    h.firstDifatSector = 19;
    h.difatSectorCount = 1;
    for (std::size_t i = 0; i < h.difat.size(); ++i)
        h.difat[i] = static_cast<std::uint32_t>(1000 + i);
    std::uint8_t encoded[cfb::headerSize];
    CfbBuilder::encodeHeader(h, encoded);

    cfb::Header parsed = cfb::Header::parse(encoded);
    EXPECT_EQ(parsed.classId, h.classId);
    EXPECT_EQ(parsed.majorVersion, 4);
    EXPECT_EQ(parsed.sectorSize(), 4096u);
    EXPECT_EQ(parsed.directorySectorCount, 3u);
    EXPECT_EQ(parsed.fatSectorCount, 200u);
    EXPECT_EQ(parsed.firstDirectorySector, 17u);
    EXPECT_EQ(parsed.firstMiniFatSector, 18u);
    EXPECT_EQ(parsed.miniFatSectorCount, 2u);
    EXPECT_EQ(parsed.firstDifatSector, 19u);
    EXPECT_EQ(parsed.difatSectorCount, 1u);
    EXPECT_EQ(parsed.difat, h.difat);

    // Serializing the parsed header, not h, covers the whole round trip: a byte that parse lost or
    // serialize misplaced differs from the independent encoding, even in a field without its own
    // check above.
    std::uint8_t serialized[cfb::headerSize];
    parsed.serialize(serialized);
    EXPECT_TRUE(sameBytes(Bytes(serialized, serialized + cfb::headerSize), Bytes(encoded, encoded + cfb::headerSize)));
}

struct HeaderFieldCase {
    const char* label;
    // Overwrites raw bytes of an encoded header, so a case can hold values that the encoder would
    // not be asked to write.
    std::function<void(std::uint8_t*)> damage;
    std::uint32_t code; // 0: accepted
};

void PrintTo(const HeaderFieldCase& c, std::ostream* out) { *out << c.label; }

class FormatHeaderField : public testing::TestWithParam<HeaderFieldCase> {};

TEST_P(FormatHeaderField, IsCheckedByParse) {
    std::uint8_t bytes[cfb::headerSize];
    // Starting from a default header leaves the damaged field as the only possible reason for a
    // refusal.
    CfbBuilder::encodeHeader(cfb::Header{}, bytes);
    GetParam().damage(bytes);
    auto failure = storageErrorOf([&] { cfb::Header::parse(bytes); });
    if (GetParam().code == 0) {
        EXPECT_FALSE(failure.has_value());
    } else {
        // An empty optional compares unequal to every code, so a parse that throws nothing fails
        // here too.
        EXPECT_EQ(failure, GetParam().code);
    }
}

// Version and sector shift are not checked against each other: shift 12 with version 3 and shift 9
// with version 4 both parse, while 0, 7, 13 and 40 are refused. A wrong signature has a result
// code of its own, apart from the invalidHeader of the other fields.
INSTANTIATE_TEST_SUITE_P(
    Fields, FormatHeaderField,
    testing::Values(
        HeaderFieldCase{"Untouched", [](std::uint8_t*) {}, 0},
        HeaderFieldCase{"Shift12WithVersion3", [](std::uint8_t* b) { cfb::storeU16(b + 30, 12); }, 0},
        HeaderFieldCase{"Shift9WithVersion4", [](std::uint8_t* b) { cfb::storeU16(b + 26, 4); }, 0},
        HeaderFieldCase{"Signature", [](std::uint8_t* b) { b[7] = 0; }, cfb::result::fileAlreadyExists},
        HeaderFieldCase{"ByteOrder", [](std::uint8_t* b) { cfb::storeU16(b + 28, 0xFEFF); }, cfb::result::invalidHeader},
        HeaderFieldCase{"Shift7", [](std::uint8_t* b) { cfb::storeU16(b + 30, 7); }, cfb::result::invalidHeader},
        HeaderFieldCase{"Shift13", [](std::uint8_t* b) { cfb::storeU16(b + 30, 13); }, cfb::result::invalidHeader},
        HeaderFieldCase{"Shift0", [](std::uint8_t* b) { cfb::storeU16(b + 30, 0); }, cfb::result::invalidHeader},
        HeaderFieldCase{"ShiftHuge", [](std::uint8_t* b) { cfb::storeU16(b + 30, 40); }, cfb::result::invalidHeader},
        HeaderFieldCase{"MiniShift5", [](std::uint8_t* b) { cfb::storeU16(b + 32, 5); }, cfb::result::invalidHeader},
        HeaderFieldCase{"Cutoff4097", [](std::uint8_t* b) { cfb::storeU32(b + 56, 4097); }, cfb::result::invalidHeader}),
    [](const testing::TestParamInfo<HeaderFieldCase>& item) { return std::string(item.param.label); });

// Left, right and child differ, as do the two times, so exchanged fields are noticed. Both the
// round trip and the name tests start from this entry.
cfb::DirectoryEntry sampleEntry() {
    cfb::DirectoryEntry e;
    e.name = u"\x05SummaryInformation";
    e.type = cfb::EntryType::Stream;
    e.color = 0;
    e.left = 3;
    e.right = 4;
    e.child = cfb::noStream;
    e.classId = classIdFrom(0x90);
    e.stateBits = 0xDEADBEEF;
    e.creationTime = 0x0102030405060708;
    e.modifiedTime = 0x1112131415161718;
    e.startSector = 42;
    // The size needs more than 32 bits: the high half is 5 and the low half 0x1234. Parsing as
    // version 4 keeps both, parsing as version 3 gives 0x1234.
    e.size = 0x0000000500001234;
    return e;
}

TEST(FormatDirectoryEntry, ParsesWhatTheIndependentEncoderWritesAndSerializesIdentically) {
    const cfb::DirectoryEntry e = sampleEntry();
    std::uint8_t encoded[cfb::directoryEntrySize];
    CfbBuilder::encodeEntry(e, encoded);
    cfb::DirectoryEntry v4 = cfb::DirectoryEntry::parse(encoded, 4);
    EXPECT_EQ(v4.name, e.name);
    EXPECT_EQ(v4.type, e.type);
    EXPECT_EQ(v4.color, e.color);
    EXPECT_EQ(v4.left, e.left);
    EXPECT_EQ(v4.right, e.right);
    EXPECT_EQ(v4.child, e.child);
    EXPECT_EQ(v4.classId, e.classId);
    EXPECT_EQ(v4.stateBits, e.stateBits);
    EXPECT_EQ(v4.creationTime, e.creationTime);
    EXPECT_EQ(v4.modifiedTime, e.modifiedTime);
    EXPECT_EQ(v4.startSector, e.startSector);
    EXPECT_EQ(v4.size, e.size);
    EXPECT_EQ(cfb::DirectoryEntry::parse(encoded, 3).size, 0x1234u) << "version 3 ignores the high half";

    // The entry is parsed as version 4 before it is serialized, because the version 3 parse drops
    // the high half of the size and the bytes could not match.
    std::uint8_t serialized[cfb::directoryEntrySize];
    v4.serialize(serialized);
    EXPECT_TRUE(sameBytes(Bytes(serialized, serialized + cfb::directoryEntrySize),
                          Bytes(encoded, encoded + cfb::directoryEntrySize)));
}

struct NameFieldCase {
    const char* label;
    std::function<void(std::uint8_t*)> damage;
    std::u16string name;
};

void PrintTo(const NameFieldCase& c, std::ostream* out) { *out << c.label; }

class FormatEntryName : public testing::TestWithParam<NameFieldCase> {};

TEST_P(FormatEntryName, StopsAtTheLengthFieldAnEarlierNulOr31Units) {
    cfb::DirectoryEntry e = sampleEntry();
    // The longest name there can be: 31 units and a terminator fill the 64 bytes of the name
    // field, so each damage below acts on a full field.
    e.name = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde"; // 31 units
    std::uint8_t bytes[cfb::directoryEntrySize];
    CfbBuilder::encodeEntry(e, bytes);
    GetParam().damage(bytes);
    EXPECT_EQ(cfb::DirectoryEntry::parse(bytes, 3).name, GetParam().name);
}

// The length at byte 64 counts bytes and includes the terminator: 8 means four units, so three
// letters remain, and 9 is rounded down to the same. Byte 8 starts the fifth unit, so a NUL there
// leaves "ABCD". A length of 0xFFFF is capped at 31 units and does not read past the field.
INSTANTIATE_TEST_SUITE_P(
    Fields, FormatEntryName,
    testing::Values(
        NameFieldCase{"AsStored", [](std::uint8_t*) {}, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde"},
        NameFieldCase{"ShorterLength", [](std::uint8_t* b) { cfb::storeU16(b + 64, 8); }, u"ABC"},
        NameFieldCase{"ZeroLength", [](std::uint8_t* b) { cfb::storeU16(b + 64, 0); }, u""},
        NameFieldCase{"OddLength", [](std::uint8_t* b) { cfb::storeU16(b + 64, 9); }, u"ABC"},
        NameFieldCase{"LengthBeyondTheField", [](std::uint8_t* b) { cfb::storeU16(b + 64, 0xFFFF); },
                      u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde"},
        NameFieldCase{"EarlierNul", [](std::uint8_t* b) { cfb::storeU16(b + 8, 0); }, u"ABCD"},
        NameFieldCase{"NoTerminatorInThe64Bytes",
                      [](std::uint8_t* b) {
                          // Bytes 62 and 63 normally hold the terminator. With '!' there and a
                          // length of 64, a parser that searched for a NUL alone would run on into
                          // the length field; the expected name still ends after 31 units.
                          cfb::storeU16(b + 62, u'!');
                          cfb::storeU16(b + 64, 64);
                      },
                      u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcde"}),
    [](const testing::TestParamInfo<NameFieldCase>& item) { return std::string(item.param.label); });

} // namespace
} // namespace trelvane
