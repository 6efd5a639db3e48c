/*
 * Checks reading, editing and writing back a shape's property table, and finding the shape's
 * anchor in the records after it. The helpers build records as bytes; a fixture puts them in a
 * one-stream compound file, reads them into a record list and constructs the table from the stream
 * and the first property record. Edits collect in the table object, and writeBack then gives the
 * record its new body and carries the size change to the containers around it. Stream, list and
 * table belong together, so a test loads first, keeps the table in a variable while editing, and
 * compares lengths and body at the end.
 */
#include "engine/ShapePropertyTable.h"

#include "engine/PersistDirectory.h"
#include "engine/RecordList.h"
#include "engine/RecordTypes.h"
#include "streams/Exception.h"
#include "tests/unit/document/DocumentTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using test::Bytes;
using test::concat;
using test::le16;
using test::le32;
using test::propertyEntry;
using test::recordBytes;

// These are handed to each table under test and come back as right and bottom of the anchor when
// no usable anchor record is found.
constexpr std::int32_t slideWidth = 5760;
constexpr std::int32_t slideHeight = 4320;

constexpr std::uint16_t shapeContainer = 0xF004;
constexpr std::uint16_t groupContainer = 0xF003;
constexpr std::uint16_t drawingContainer = 0xF002;
constexpr std::uint16_t shapeAtom = 0xF00A;
constexpr std::uint16_t drawingAtom = 0xF008;
constexpr std::uint16_t clientData = 0xF011;

constexpr std::uint16_t lineStyle = 0x01FF;
constexpr std::uint16_t protection = 0x007F;
constexpr std::uint16_t vertices = 0x0145;
constexpr std::uint16_t segments = 0x0146;
// The flags sit above the 14-bit id in an entry's word, so a test ORs them in: complexFlag |
// vertices is 0x8145, and its id is still 0x0145.
constexpr std::uint16_t complexFlag = 0x8000;
constexpr std::uint16_t blipFlag = 0x4000;

// word is the raw 16-bit field, id and flags together. For a complex entry, value is the byte
// length of its data, not the data itself.
struct Prop {
    std::uint16_t word;
    std::uint32_t value;
};

// All the 6-byte entries come first, then the complex data in one run. The data has no offsets of
// its own, so the pieces in complex must be in the order of the entries they belong to.
Bytes optBody(const std::vector<Prop>& props, const Bytes& complex = {}) {
    Bytes body;
    for (const Prop& p : props) {
        Bytes entry = propertyEntry(p.word, p.value);
        body.insert(body.end(), entry.begin(), entry.end());
    }
    body.insert(body.end(), complex.begin(), complex.end());
    return body;
}

// The version/instance word of a property table with count entries.
std::uint16_t optHeaderWord(std::size_t count) { return static_cast<std::uint16_t>((count << 4) | 0x3); }

// The entry count goes into the instance bits of the header: two entries give (2 << 4) | 3 = 0x23.
// The count comes from props alone, so complex data adds to the record's length but not to the
// count.
Bytes optRecord(const std::vector<Prop>& props, const Bytes& complex = {}) {
    return recordBytes(optHeaderWord(props.size()), recordType::shapeProperties, optBody(props, complex));
}

// The fields are 16 bits wide and stored top first, then left, right, bottom. The parameters
// follow that order, which differs from the left, top, right, bottom of Anchor.
Bytes clientAnchor(std::int16_t top, std::int16_t left, std::int16_t right, std::int16_t bottom) {
    auto u = [](std::int16_t v) { return le16(static_cast<std::uint16_t>(v)); };
    return recordBytes(0x0000, recordType::clientAnchor, concat({u(top), u(left), u(right), u(bottom)}));
}

// Unlike the client anchor this one has 32-bit fields and starts with left, so its body is 16
// bytes instead of 8.
Bytes childAnchor(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    auto u = [](std::int32_t v) { return le32(static_cast<std::uint32_t>(v)); };
    return recordBytes(0x0000, recordType::childAnchor, concat({u(left), u(top), u(right), u(bottom)}));
}

// Takes 16 bytes with its header, which fixes the offset of a table placed after it. The body is
// filler.
Bytes fspRecord() { return recordBytes(0x0A22, shapeAtom, Bytes(8, 0x11)); }

// Going through a signed 64-bit integer makes negative angles well defined, since converting a
// negative double straight to unsigned is not. The result is the two's complement pattern: -90
// becomes 0xFFA60000.
std::uint32_t fixed(double degrees) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(degrees * 65536.0));
}

void expectAnchor(const ShapePropertyTable::Anchor& actual, const ShapePropertyTable::Anchor& expected) {
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.top, expected.top);
    EXPECT_EQ(actual.right, expected.right);
    EXPECT_EQ(actual.bottom, expected.bottom);
}

// Drops the flag bits, so an expected list names plain ids even where the entry carries
// complexFlag or blipFlag.
std::vector<std::uint16_t> idsOf(const ShapePropertyTable& table) {
    std::vector<std::uint16_t> ids;
    for (const auto& entry : table.entries())
        ids.push_back(entry.id());
    return ids;
}

// Parameterised tests are named after their case.
template <typename Case> std::string caseName(const testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

// A null body means that nothing has been attached to the record, and it reads here as empty
// bytes. Otherwise the body must hold at least length bytes.
Bytes bodyOf(const Record& record) {
    if (!record.body)
        return {};
    return Bytes(record.body, record.body + record.length);
}

// A stream of records read into a list; the first property table in it is the one under test.
class ShapeTableTest : public testing::Test {
protected:
    // The file stays a member because table() reads from its stream after load has returned.
    void load(const Bytes& bytes) {
        file_ = std::make_unique<test::StreamFile>(bytes);
        test::readRecords(file_->stream(), records_);
    }
    // One shape container holding the property table and the records given after it.
    void loadShape(const Bytes& opt, std::initializer_list<Bytes> following = {}) {
        Bytes children = concat({fspRecord(), opt});
        for (const Bytes& record : following)
            children.insert(children.end(), record.begin(), record.end());
        load(recordBytes(0x000F, shapeContainer, children));
    }
    // A missing record makes the vector's at throw, so a wrongly built stream fails the test
    // instead of reading past the positions.
    Record& recordOfType(std::uint16_t type, std::size_t n = 0) {
        return records_.at(test::positionsOfType(records_, type).at(n));
    }
    Record& opt() { return recordOfType(recordType::shapeProperties); }
    // Each call reads a new table from the stream. Unwritten edits live in the object returned, so
    // a test that edits has to keep it; calling table() again would show the old entries.
    ShapePropertyTable table() { return ShapePropertyTable(file_->stream(), opt(), slideWidth, slideHeight); }

    PersistDirectory directory_;
    RecordList records_{directory_};
    std::unique_ptr<test::StreamFile> file_;
};

// ---- which picture a shape shows ----

struct BlipCase {
    const char* name;
    std::vector<Prop> props;
    // The blip number asked about, which need not be the one stored in props.
    std::uint32_t blip;
    bool expected;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the case's name in
// messages instead of its raw bytes.
void PrintTo(const BlipCase& c, std::ostream* out) { *out << c.name; }

class BlipReference : public ShapeTableTest, public testing::WithParamInterface<BlipCase> {};

// Two ways lead to true: a pib entry with the number asked for, or a fillBlip entry with that
// number after a fillType entry that says picture fill.
TEST_P(BlipReference, FollowsPictureAndPictureFill) {
    loadShape(optRecord(GetParam().props));
    EXPECT_EQ(table().referencesBlip(GetParam().blip), GetParam().expected);
}

// The order of entries counts: the same fillType and fillBlip pair gives true with the type first
// and false with it second. The last case stores the number 3 under unrelated ids, so comparing
// values without checking ids would fail it.
INSTANTIATE_TEST_SUITE_P(
    Shapes, BlipReference,
    testing::Values(
        BlipCase{"PictureShowsBlip", {{protection, 0x00800080}, {blipFlag | shapeProperty::pib, 3}}, 3, true},
        BlipCase{"PictureShowsOtherBlip", {{blipFlag | shapeProperty::pib, 2}}, 3, false},
        BlipCase{"PictureFillShowsBlip",
                 {{shapeProperty::fillType, shapeProperty::pictureFill}, {blipFlag | shapeProperty::fillBlip, 3}},
                 3, true},
        BlipCase{"PictureFillOtherBlip",
                 {{shapeProperty::fillType, shapeProperty::pictureFill}, {blipFlag | shapeProperty::fillBlip, 4}},
                 3, false},
        BlipCase{"TextureFillDoesNotShowBlip",
                 {{shapeProperty::fillType, 2}, {blipFlag | shapeProperty::fillBlip, 3}}, 3, false},
        BlipCase{"FillBlipBeforeFillType",
                 {{blipFlag | shapeProperty::fillBlip, 3}, {shapeProperty::fillType, shapeProperty::pictureFill}},
                 3, false},
        BlipCase{"FillBlipWithoutFillType", {{blipFlag | shapeProperty::fillBlip, 3}}, 3, false},
        BlipCase{"NoPictureAtAll", {{protection, 3}, {lineStyle, 3}}, 3, false}),
    caseName<BlipCase>);

// ---- properties ----

TEST_F(ShapeTableTest, FindsTheFirstEntryOfAnId) {
    // lineStyle occurs twice on purpose: a lookup has to stop at the first entry, so 7 matches and
    // 9 does not.
    loadShape(optRecord({{protection, 0x00010001}, {lineStyle, 7}, {lineStyle, 9}}));
    ShapePropertyTable t = table();
    EXPECT_TRUE(t.hasProperty(protection));
    EXPECT_FALSE(t.hasProperty(shapeProperty::fillType));
    EXPECT_TRUE(t.propertyEquals(protection, 0x00010001));
    EXPECT_FALSE(t.propertyEquals(protection, 0x00010000));
    EXPECT_TRUE(t.propertyEquals(lineStyle, 7));
    EXPECT_FALSE(t.propertyEquals(lineStyle, 9));
    // A missing property equals nothing, not even 0; callers can tell it from one stored as 0.
    EXPECT_FALSE(t.propertyEquals(shapeProperty::fillType, 0));
    // Three entries of 6 bytes; the 8-byte record header is not counted.
    EXPECT_EQ(t.tableSize(), 18u);
    EXPECT_FALSE(t.isDirty());
}

TEST_F(ShapeTableTest, IdIgnoresTheFlagBits) {
    // The complex entry's value 2 is the length of the two data bytes that follow the entries, and
    // it is compared like a plain value.
    loadShape(optRecord({{blipFlag | shapeProperty::pib, 5}, {complexFlag | vertices, 2}}, Bytes{1, 2}));
    ShapePropertyTable t = table();
    EXPECT_TRUE(t.propertyEquals(shapeProperty::pib, 5));
    EXPECT_TRUE(t.propertyEquals(vertices, 2));
}

TEST_F(ShapeTableTest, ReadsCropValuesAsSigned) {
    loadShape(optRecord({{shapeProperty::cropFromTop, 0xFFFF0000}, {shapeProperty::cropFromRight, 0x4000}}));
    // Starting from 7 shows that sides without an entry are set to 0 and not left as they were.
    std::int32_t left = 7, top = 7, right = 7, bottom = 7;
    EXPECT_TRUE(table().cropValues(left, top, right, bottom));
    EXPECT_EQ(left, 0);
    // 0xFFFF0000 read as signed is -65536, which is -1.0 in 16.16 fixed point.
    EXPECT_EQ(top, -65536);
    EXPECT_EQ(right, 0x4000);
    EXPECT_EQ(bottom, 0);
}

TEST_F(ShapeTableTest, NoCropValuesWithoutCropEntries) {
    loadShape(optRecord({{protection, 1}, {blipFlag | shapeProperty::pib, 1}}));
    std::int32_t left = 7, top = 7, right = 7, bottom = 7;
    // The outputs are cleared even when the result is false, so a caller that ignores the result
    // still gets a crop of zero.
    EXPECT_FALSE(table().cropValues(left, top, right, bottom));
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(right, 0);
    EXPECT_EQ(bottom, 0);
}

// ---- fixed-point values ----

struct FixedCase {
    const char* name;
    double fraction;
    // The stored 32-bit pattern; a negative fraction appears in two's complement.
    std::uint32_t value;
};

void PrintTo(const FixedCase& c, std::ostream* out) { *out << c.name; }

class FixedValue : public ShapeTableTest, public testing::WithParamInterface<FixedCase> {};

// The table starts without the crop entry, so the value goes through insertion, and is then
// checked both as stored and as the signed number cropValues returns.
TEST_P(FixedValue, StoredAsSixteenDotSixteenTruncatedTowardZero) {
    loadShape(optRecord({{protection, 1}}));
    ShapePropertyTable t = table();
    t.setFixedProperty(shapeProperty::cropFromLeft, GetParam().fraction);
    EXPECT_TRUE(t.propertyEquals(shapeProperty::cropFromLeft, GetParam().value));
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    EXPECT_TRUE(t.cropValues(left, top, right, bottom));
    EXPECT_EQ(left, static_cast<std::int32_t>(GetParam().value));
}

// The cases tell truncation from rounding: 0.3 * 65536 is 19660.8 and is stored as 19660, and a
// third below zero is -21845.33 and becomes -21845, not -21846. The last case exceeds 32 bits:
// 65536.5 * 65536 is 0x100008000, of which 0x8000 remains.
INSTANTIATE_TEST_SUITE_P(
    Fractions, FixedValue,
    testing::Values(FixedCase{"Zero", 0.0, 0}, FixedCase{"Quarter", 0.25, 16384}, FixedCase{"Half", 0.5, 32768},
                    FixedCase{"One", 1.0, 65536}, FixedCase{"JustBelowOne", 0.99999, 65535},
                    FixedCase{"PositiveFractionOfAUnit", 0.3, 19660},
                    FixedCase{"NegativeQuarter", -0.25, 0xFFFFC000},
                    FixedCase{"NegativeFractionOfAUnitIsZero", -0.5 / 65536.0, 0},
                    FixedCase{"NegativeOneAndAHalfUnits", -1.5 / 65536.0, 0xFFFFFFFF},
                    FixedCase{"NegativeThird", -1.0 / 3.0, static_cast<std::uint32_t>(-21845)},
                    FixedCase{"LowThirtyTwoBitsKept", 65536.5, 0x8000}),
    caseName<FixedCase>);

// ---- editing ----

TEST_F(ShapeTableTest, SetCropAddsFourEntriesInIdOrder) {
    loadShape(optRecord({{shapeProperty::rotation, 0},
                         {protection, 0x00800080},
                         {blipFlag | shapeProperty::pib, 2},
                         {lineStyle, 0x00080000}}));
    ShapePropertyTable t = table();
    // The arguments are left, top, right, bottom, while the ids run top, bottom, left, right from
    // 0x0100 to 0x0103. Four different fractions make a mix-up of sides visible.
    t.setCrop(0.1, 0.2, 0.3, 0.4);
    EXPECT_EQ(idsOf(t), (std::vector<std::uint16_t>{shapeProperty::rotation, protection, 0x0100, 0x0101, 0x0102,
                                                   0x0103, shapeProperty::pib, lineStyle}));
    // The count in the record's header follows the edit at once, 4 + 4 = 8, while length and body
    // wait for writeBack.
    EXPECT_EQ(opt().instance(), 8);
    EXPECT_EQ(opt().version(), 3);
    // Eight entries of 6 bytes.
    EXPECT_EQ(t.tableSize(), 48u);
    EXPECT_TRUE(t.isDirty());
    EXPECT_TRUE(t.propertyEquals(shapeProperty::cropFromLeft, 6553));
    EXPECT_TRUE(t.propertyEquals(shapeProperty::cropFromTop, 13107));
    EXPECT_TRUE(t.propertyEquals(shapeProperty::cropFromRight, 19660));
    EXPECT_TRUE(t.propertyEquals(shapeProperty::cropFromBottom, 26214));
    // The record itself changes only when written back.
    EXPECT_EQ(opt().length, 24u);
    EXPECT_EQ(opt().body, nullptr);
}

TEST_F(ShapeTableTest, SetCropReplacesExistingCrop) {
    loadShape(optRecord({{shapeProperty::cropFromTop, 1},
                         {shapeProperty::cropFromBottom, 2},
                         {shapeProperty::cropFromLeft, 3},
                         {shapeProperty::cropFromRight, 4}}));
    ShapePropertyTable t = table();
    // All four entries exist already, so the values are replaced in place: the count stays 4 and
    // the size 24, yet the table becomes dirty.
    t.setCrop(0.25, 0.5, -0.25, 0);
    EXPECT_EQ(idsOf(t), (std::vector<std::uint16_t>{0x0100, 0x0101, 0x0102, 0x0103}));
    EXPECT_EQ(opt().instance(), 4);
    EXPECT_EQ(t.tableSize(), 24u);
    EXPECT_TRUE(t.isDirty());
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    EXPECT_TRUE(t.cropValues(left, top, right, bottom));
    EXPECT_EQ(left, 16384);
    EXPECT_EQ(top, 32768);
    EXPECT_EQ(right, -16384);
    EXPECT_EQ(bottom, 0);
}

// No entry has a larger id than lineStyle, so the search for an insertion point runs to the end.
// The new word carries no flag bits.
TEST_F(ShapeTableTest, NewPropertyWithTheLargestIdIsAppended) {
    loadShape(optRecord({{protection, 1}, {blipFlag | shapeProperty::pib, 2}}));
    ShapePropertyTable t = table();
    t.setFixedProperty(lineStyle, 1.0);
    EXPECT_EQ(idsOf(t), (std::vector<std::uint16_t>{protection, shapeProperty::pib, lineStyle}));
    EXPECT_EQ(t.entries().back().word, lineStyle);
    EXPECT_EQ(opt().instance(), 3);
}

TEST_F(ShapeTableTest, RemovePropertyShrinksTheTable) {
    loadShape(optRecord({{protection, 1}, {shapeProperty::pictureTransparent, 0xFFFFFF}, {lineStyle, 2}}));
    ShapePropertyTable t = table();
    t.removeProperty(shapeProperty::pictureTransparent);
    EXPECT_EQ(idsOf(t), (std::vector<std::uint16_t>{protection, lineStyle}));
    EXPECT_EQ(opt().instance(), 2);
    // One entry less: 18 - 6 = 12.
    EXPECT_EQ(t.tableSize(), 12u);
    EXPECT_TRUE(t.isDirty());
}

TEST_F(ShapeTableTest, RemovingAMissingPropertyChangesNothing) {
    loadShape(optRecord({{protection, 1}}));
    ShapePropertyTable t = table();
    t.removeProperty(shapeProperty::pictureTransparent);
    EXPECT_EQ(t.entries().size(), 1u);
    EXPECT_EQ(opt().instance(), 1);
    EXPECT_EQ(t.tableSize(), 6u);
    // Dirty has to stay false here, because it decides whether writeBack replaces the record's
    // body.
    EXPECT_FALSE(t.isDirty());
}

// ---- writing back into the drawing ----

// A drawing: its atom, then a group holding an earlier shape and the shape under test.
class WriteBackTest : public ShapeTableTest {
protected:
    // In the list this gives drawing 0, its atom 1, group 2, earlier shape 3 with its records at 4
    // and 5, then the shape 6 with its atom 7, the table 8 and the anchor 9. The earlier shape is
    // there to show that a closed sibling container does not grow with the table.
    void loadDrawing(const Bytes& opt) {
        Bytes earlierShape = recordBytes(0x000F, shapeContainer, concat({fspRecord(), clientAnchor(1, 2, 3, 4)}));
        Bytes shape = recordBytes(0x000F, shapeContainer, concat({fspRecord(), opt, clientAnchor(10, 20, 30, 40)}));
        Bytes group = recordBytes(0x000F, groupContainer, concat({earlierShape, shape}));
        load(recordBytes(0x001F, drawingContainer, concat({recordBytes(0x0000, drawingAtom, Bytes(8, 0)), group})));
        // Taken before any edit; grownBy and the tests for unchanged lengths compare against it.
        before_ = lengths();
    }
    std::vector<std::uint32_t> lengths() const {
        std::vector<std::uint32_t> result;
        for (std::size_t i = 0; i < records_.size(); ++i)
            result.push_back(records_.at(static_cast<std::int64_t>(i)).length);
        return result;
    }
    // The lengths read, with delta added to the property table and the containers holding it.
    std::vector<std::uint32_t> grownBy(std::int64_t delta) const {
        // delta is signed and added in 64 bits before the cast, so shrinking works too: 18 with -6
        // gives 12. Entries not listed below keep their old length, which makes the comparison
        // fail if an unrelated record was changed.
        std::vector<std::uint32_t> result = before_;
        // The drawing (0), the group (2), the shape (6) and the table itself.
        const std::int64_t optPosition = test::positionsOfType(records_, recordType::shapeProperties).at(0);
        for (std::int64_t position : {std::int64_t{0}, std::int64_t{2}, std::int64_t{6}, optPosition})
            result[static_cast<std::size_t>(position)] =
                static_cast<std::uint32_t>(result[static_cast<std::size_t>(position)] + delta);
        return result;
    }
    std::vector<std::uint32_t> before_;
};

TEST_F(WriteBackTest, SetCropGrowsTheTableAndItsContainers) {
    loadDrawing(optRecord({{protection, 0x00800080}, {blipFlag | shapeProperty::pib, 1}}));
    ShapePropertyTable t = table();
    t.setCrop(0.25, 0.5, 0, -0.25);
    t.writeBack(records_);
    // Four new entries of 6 bytes add 24 to the table, the shape, the group and the drawing.
    EXPECT_EQ(lengths(), grownBy(24));
    EXPECT_EQ(opt().length, 36u);
    EXPECT_EQ(opt().versionInstance, optHeaderWord(6));
    // A side cropped by 0 still gets its entry, as cropFromRight does here, and the pib entry
    // keeps its blip flag through the rewrite.
    EXPECT_EQ(bodyOf(opt()), optBody({{protection, 0x00800080},
                                      {shapeProperty::cropFromTop, 32768},
                                      {shapeProperty::cropFromBottom, 0xFFFFC000},
                                      {shapeProperty::cropFromLeft, 16384},
                                      {shapeProperty::cropFromRight, 0},
                                      {blipFlag | shapeProperty::pib, 1}}));
}

TEST_F(WriteBackTest, RemovePropertyShrinksTheTableAndItsContainers) {
    loadDrawing(optRecord({{protection, 1}, {shapeProperty::pictureTransparent, 0xFFFFFF}, {lineStyle, 2}}));
    ShapePropertyTable t = table();
    t.removeProperty(shapeProperty::pictureTransparent);
    t.writeBack(records_);
    // The 6 bytes of the removed entry are taken from each enclosing container as well.
    EXPECT_EQ(lengths(), grownBy(-6));
    EXPECT_EQ(opt().versionInstance, optHeaderWord(2));
    EXPECT_EQ(bodyOf(opt()), optBody({{protection, 1}, {lineStyle, 2}}));
}

// A replacement changes no length, so the new body is the one sign that writeBack did its work.
TEST_F(WriteBackTest, ReplacedValueKeepsTheLengths) {
    loadDrawing(optRecord({{shapeProperty::cropFromTop, 5}, {lineStyle, 2}}));
    ShapePropertyTable t = table();
    t.setFixedProperty(shapeProperty::cropFromTop, 0.5);
    t.writeBack(records_);
    EXPECT_EQ(lengths(), before_);
    EXPECT_EQ(bodyOf(opt()), optBody({{shapeProperty::cropFromTop, 32768}, {lineStyle, 2}}));
}

TEST_F(WriteBackTest, UnchangedTableIsLeftAlone) {
    loadDrawing(optRecord({{protection, 1}}));
    ShapePropertyTable t = table();
    t.writeBack(records_);
    EXPECT_EQ(lengths(), before_);
    // A null body shows that writeBack left the record alone instead of attaching an identical
    // copy.
    EXPECT_EQ(opt().body, nullptr);
}

// The table is dirty, but its record is not in the list passed to writeBack. Without a position
// there are no containers to adjust, so a new body would no longer match their lengths.
TEST_F(WriteBackTest, TableOutsideTheListIsLeftAlone) {
    loadDrawing(optRecord({{protection, 1}}));
    ShapePropertyTable t = table();
    t.setCrop(0.1, 0.1, 0.1, 0.1);
    PersistDirectory otherDirectory;
    RecordList other(otherDirectory);
    t.writeBack(other);
    EXPECT_EQ(lengths(), before_);
    EXPECT_EQ(opt().body, nullptr);
}

// ---- complex data ----

TEST_F(WriteBackTest, ComplexDataIsKeptThroughEdits) {
    const Bytes verticesData = test::patternBytes(10, 3);
    const Bytes segmentsData = test::patternBytes(4, 4);
    loadDrawing(optRecord({{protection, 1}, {complexFlag | vertices, 10}, {complexFlag | segments, 4}},
                          concat({verticesData, segmentsData})));
    ShapePropertyTable t = table();
    // Three entries take 18 bytes and their data 10 + 4, together 32.
    EXPECT_EQ(t.tableSize(), 32u);
    EXPECT_TRUE(t.propertyEquals(vertices, 10));
    EXPECT_TRUE(t.entries().at(1).isComplex());
    // The crop ids are smaller than vertices, so the new entries go between protection and the
    // complex ones. The data must stay behind the last entry and in its old order, or each complex
    // entry would be read with the wrong bytes.
    t.setCrop(0, 0.5, 0, 0);
    t.writeBack(records_);
    EXPECT_EQ(lengths(), grownBy(24));
    EXPECT_EQ(bodyOf(opt()), optBody({{protection, 1},
                                      {shapeProperty::cropFromTop, 32768},
                                      {shapeProperty::cropFromBottom, 0},
                                      {shapeProperty::cropFromLeft, 0},
                                      {shapeProperty::cropFromRight, 0},
                                      {complexFlag | vertices, 10},
                                      {complexFlag | segments, 4}},
                                     concat({verticesData, segmentsData})));
}

// Removing the first complex entry takes 6 bytes of entry and 10 of data, so 32 becomes 16. The
// data of segments moves up, and expecting exactly segmentsData shows that the right piece was
// dropped.
TEST_F(WriteBackTest, RemovingAComplexEntryRemovesItsData) {
    const Bytes verticesData = test::patternBytes(10, 3);
    const Bytes segmentsData = test::patternBytes(4, 4);
    loadDrawing(optRecord({{complexFlag | vertices, 10}, {protection, 1}, {complexFlag | segments, 4}},
                          concat({verticesData, segmentsData})));
    ShapePropertyTable t = table();
    t.removeProperty(vertices);
    EXPECT_EQ(t.tableSize(), 16u);
    t.writeBack(records_);
    EXPECT_EQ(lengths(), grownBy(-16));
    EXPECT_EQ(bodyOf(opt()), optBody({{protection, 1}, {complexFlag | segments, 4}}, segmentsData));
}

TEST_F(ShapeTableTest, ComplexDataIsWrittenBackUnchanged) {
    const Bytes data = test::patternBytes(7, 9);
    const Bytes original = optRecord({{complexFlag | vertices, 7}, {protection, 1}}, data);
    loadShape(original);
    ShapePropertyTable t = table();
    // Replacing a value with the same value still rewrites the whole body.
    t.setFixedProperty(protection, 1.0 / 65536.0);
    t.writeBack(records_);
    EXPECT_EQ(bodyOf(opt()), Bytes(original.begin() + 8, original.end()));
}

// ---- anchor ----

struct AnchorCase {
    const char* name;
    // Complete records in stream order, placed right behind the property table in the same shape
    // container.
    std::vector<Bytes> following;
    ShapePropertyTable::Anchor expected;
};

void PrintTo(const AnchorCase& c, std::ostream* out) { *out << c.name; }

class AnchorSource : public ShapeTableTest, public testing::WithParamInterface<AnchorCase> {};

// The children are joined by hand because loadShape takes an initializer list, which cannot be
// made from the vector in the parameter.
TEST_P(AnchorSource, ComesFromTheRecordsAfterTheTable) {
    Bytes children = concat({fspRecord(), optRecord({{protection, 1}})});
    for (const Bytes& record : GetParam().following)
        children.insert(children.end(), record.begin(), record.end());
    load(recordBytes(0x000F, shapeContainer, children));
    expectAnchor(table().anchor(), GetParam().expected);
}

Bytes emptyRecord(std::uint16_t type) { return recordBytes(0x0000, type, {}); }

// Puts a valid anchor behind the given number of tables, so the outcome depends on how many tables
// the search is willing to pass.
std::vector<Bytes> manyTablesThenClientAnchor(std::size_t tables) {
    std::vector<Bytes> records(tables, recordBytes(0x0013, recordType::tertiaryProperties, Bytes(6, 0)));
    records.push_back(clientAnchor(1, 2, 3, 4));
    return records;
}

const ShapePropertyTable::Anchor wholeSlide{0, 0, slideWidth, slideHeight};

// The search passes over secondary and tertiary tables and stops at the first other record, so the
// anchor after client data is ignored. clientAnchor(100, 200, 300, 400) is top 100 and left 200,
// hence {200, 100, 300, 400}. A body that is too short, such as 6 of 8 bytes, or one cut off by
// the end of the stream gives the whole slide rather than a partial anchor. Two tables are passed
// and 200 are too many; the cases leave the exact limit between them open.
INSTANTIATE_TEST_SUITE_P(
    Records, AnchorSource,
    testing::Values(
        AnchorCase{"ClientAnchor", {clientAnchor(100, 200, 300, 400)}, {200, 100, 300, 400}},
        AnchorCase{"ClientAnchorSignExtended", {clientAnchor(-1, -32768, 32767, 0)}, {-32768, -1, 32767, 0}},
        AnchorCase{"ChildAnchor", {childAnchor(-70000, 20, 100000, 40)}, {-70000, 20, 100000, 40}},
        AnchorCase{"TertiaryTableThenClientAnchor",
                   {recordBytes(0x0023, recordType::tertiaryProperties, Bytes(12, 0xF0)), clientAnchor(5, 6, 7, 8)},
                   {6, 5, 7, 8}},
        AnchorCase{"BothTablesThenChildAnchor",
                   {recordBytes(0x0013, recordType::secondaryProperties, Bytes(6, 0x10)),
                    emptyRecord(recordType::tertiaryProperties), childAnchor(1, 2, 3, 4)},
                   {1, 2, 3, 4}},
        AnchorCase{"ClientDataIsWholeSlide", {emptyRecord(clientData), clientAnchor(5, 6, 7, 8)}, wholeSlide},
        AnchorCase{"EndOfStreamIsWholeSlide", {}, wholeSlide},
        AnchorCase{"TableAtEndOfStreamIsWholeSlide",
                   {emptyRecord(recordType::secondaryProperties)}, wholeSlide},
        AnchorCase{"ShortClientAnchorIsWholeSlide",
                   {recordBytes(0x0000, recordType::clientAnchor, Bytes(6, 1))}, wholeSlide},
        AnchorCase{"ShortChildAnchorIsWholeSlide",
                   {recordBytes(0x0000, recordType::childAnchor, Bytes(8, 1))}, wholeSlide},
        AnchorCase{"ClientAnchorCutByTheStream",
                   {concat({le16(0), le16(recordType::clientAnchor), le32(8), Bytes(4, 1)})}, wholeSlide},
        AnchorCase{"ChildAnchorCutByTheStream",
                   {concat({le16(0), le16(recordType::childAnchor), le32(16), Bytes(12, 1)})}, wholeSlide},
        AnchorCase{"TwoTablesThenClientAnchor", manyTablesThenClientAnchor(2), {2, 1, 3, 4}},
        AnchorCase{"EndlessTablesAreWholeSlide", manyTablesThenClientAnchor(200), wholeSlide}),
    caseName<AnchorCase>);

// ---- rotation ----

struct RotationCase {
    const char* name;
    double degrees;
    // True when left and top, and right and bottom, are expected to change places.
    bool swapped;
};

void PrintTo(const RotationCase& c, std::ostream* out) { *out << c.name; }

class Rotation : public ShapeTableTest, public testing::WithParamInterface<RotationCase> {};

// The exchange swaps coordinates and does not turn the rectangle about its centre: {200, 100, 300,
// 400} becomes {100, 200, 400, 300}.
TEST_P(Rotation, QuarterTurnsExchangeXAndY) {
    const std::uint32_t value = fixed(GetParam().degrees);
    loadShape(optRecord({{shapeProperty::rotation, value}, {protection, 1}}), {clientAnchor(100, 200, 300, 400)});
    ShapePropertyTable t = table();
    EXPECT_DOUBLE_EQ(t.rotation(), value / 65536.0);
    if (GetParam().swapped)
        expectAnchor(t.anchor(), {100, 200, 400, 300});
    else
        expectAnchor(t.anchor(), {200, 100, 300, 400});
}

// The same rule must hold for the 32-bit anchor, which is read from a different layout.
TEST_P(Rotation, AppliesToTheChildAnchor) {
    loadShape(optRecord({{shapeProperty::rotation, fixed(GetParam().degrees)}}), {childAnchor(1, 2, 3, 4)});
    if (GetParam().swapped)
        expectAnchor(table().anchor(), {2, 1, 4, 3});
    else
        expectAnchor(table().anchor(), {1, 2, 3, 4});
}

// The fallback describes the slide and not the shape; exchanging it would give a right edge of
// 4320 and a bottom of 5760.
TEST_P(Rotation, WholeSlideIsNeverExchanged) {
    loadShape(optRecord({{shapeProperty::rotation, fixed(GetParam().degrees)}}), {emptyRecord(clientData)});
    expectAnchor(table().anchor(), wholeSlide);
}

// Angles from 45 up to but not including 135, and from 225 up to but not including 315, exchange
// the axes. The values just below and at each limit pin which side it belongs to. Negative angles
// are not brought into the range 0 to 360: -90 is read as 65446 degrees, which is in neither
// range.
INSTANTIATE_TEST_SUITE_P(
    Degrees, Rotation,
    testing::Values(RotationCase{"None", 0, false}, RotationCase{"Below45", 44.99, false},
                    RotationCase{"At45", 45, true}, RotationCase{"At90", 90, true},
                    RotationCase{"Below135", 134.99, true}, RotationCase{"At135", 135, false},
                    RotationCase{"At180", 180, false}, RotationCase{"Below225", 224.99, false},
                    RotationCase{"At225", 225, true}, RotationCase{"At270", 270, true},
                    RotationCase{"Below315", 314.99, true}, RotationCase{"At315", 315, false},
                    RotationCase{"At359", 359, false}, RotationCase{"NegativeQuarter", -90, false},
                    RotationCase{"NegativeThreeQuarters", -270, false}),
    caseName<RotationCase>);

// The stored pattern for -90 is taken as unsigned, giving 65536 - 90 = 65446 degrees.
TEST_F(ShapeTableTest, NegativeRotationReadsAsUnsigned) {
    loadShape(optRecord({{shapeProperty::rotation, fixed(-90)}}), {clientAnchor(1, 2, 3, 4)});
    EXPECT_DOUBLE_EQ(table().rotation(), (4294967296.0 - 90 * 65536.0) / 65536.0);
}

// ---- damaged tables ----

struct DamageCase {
    const char* name;
    Bytes stream;       // the property table record, possibly cut short, and nothing else
    const char* defect; // what the description says is wrong after where the table is
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

// The stream holds just the table record, so its offset is 0 in each expected message.
class DamagedTable : public ShapeTableTest, public testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedTable, Throws) {
    load(GetParam().stream);
    // Reading the list accepts the damaged record; the defect has to surface when the table is
    // constructed.
    ASSERT_EQ(records_.size(), 1u);
    try {
        ShapePropertyTable t = table();
        // Reached when the constructor does not throw; the entry count shows how far it believed
        // the table.
        ADD_FAILURE() << "no exception; " << t.entries().size() << " entries read";
    } catch (const IOException& e) {
        EXPECT_EQ(describeException(e),
                  std::string("I/O exception [Damaged shape property table at offset 0x0 in "
                              "Records: ") +
                      GetParam().defect + "]");
    }
}

// Count and length are given separately from the body, so a case can make them contradict each
// other or the bytes that follow.
Bytes header(std::uint16_t count, std::uint32_t length) {
    return concat({le16(optHeaderWord(count)), le16(recordType::shapeProperties), le32(length)});
}

// Entries are numbered from 0. The first five cases contradict the record's own length: with 12
// bytes declared and 6 used by the entry, 7 bytes of data run 1 past the table. In the second
// overflow, 2 of the 4 data bytes are already taken, so 0xFFFFFFFF runs 4294967293 past. In the
// remaining cases the stream ends first. The last one is consistent in itself, 0xFFFFFFF6 - 6 =
// 0xFFFFFFF0, so the missing bytes are the sole defect.
INSTANTIATE_TEST_SUITE_P(
    Tables, DamagedTable,
    testing::Values(
        DamageCase{"LengthShorterThanAnEntry", concat({header(1, 4), Bytes(4, 0)}),
                   "entry 0 would need 6 bytes, the table has 4 bytes left"},
        DamageCase{"LengthNotAWholeNumberOfEntries",
                   concat({header(2, 8), optBody({{protection, 1}}), Bytes(2, 0)}),
                   "entry 1 would need 6 bytes, the table has 2 bytes left"},
        DamageCase{"ComplexLongerThanTheRecord",
                   concat({header(1, 12), optBody({{complexFlag | vertices, 7}}), Bytes(6, 0)}),
                   "complex data of property 0x0145 runs 1 byte past the table"},
        DamageCase{"ComplexLengthHuge",
                   concat({header(1, 12), optBody({{complexFlag | vertices, 0xFFFFFFF0}}), Bytes(6, 0)}),
                   "complex data of property 0x0145 runs 4294967274 bytes past the table"},
        DamageCase{"SecondComplexOverflowsTheRest",
                   concat({header(2, 16),
                           optBody({{complexFlag | vertices, 2}, {complexFlag | segments, 0xFFFFFFFF}}),
                           Bytes(4, 0)}),
                   "complex data of property 0x0146 runs 4294967293 bytes past the table"},
        DamageCase{"StreamEndsInsideTheEntries",
                   concat({header(4, 24), optBody({{protection, 1}, {lineStyle, 2}})}),
                   "the stream ends inside entry 2"},
        DamageCase{"StreamEndsInsideAnEntry",
                   concat({header(2, 12), optBody({{protection, 1}}), Bytes(3, 0)}),
                   "the stream ends inside entry 1"},
        DamageCase{"StreamEndsInsideComplexData",
                   concat({header(1, 106), optBody({{complexFlag | vertices, 100}}), Bytes(10, 0)}),
                   "the stream ends inside the complex data of property 0x0145"},
        DamageCase{"HugeLengthStreamEnds", concat({header(1, 0xFFFFFFFF), optBody({{protection, 1}})}),
                   "the stream ends inside entry 1"},
        DamageCase{
            "HugeComplexStreamEnds",
            concat({header(1, 0xFFFFFFF6), optBody({{complexFlag | vertices, 0xFFFFFFF0}}), Bytes(64, 0)}),
            "the stream ends inside the complex data of property 0x0145"}),
    caseName<DamageCase>);

// The offset is the table record's own, wherever it sits in the stream.
TEST_F(ShapeTableTest, DamagedTableInsideAShapeIsNamedByItsOffset) {
    // The shape container's header and the 16-byte shape atom come first: the table is at 0x18.
    loadShape(
        recordBytes(optHeaderWord(1), recordType::shapeProperties, optBody({{complexFlag | segments, 9}})));
    try {
        ShapePropertyTable t = table();
        ADD_FAILURE() << "no exception; " << t.entries().size() << " entries read";
    } catch (const IOException& e) {
        // The record is 6 bytes long and its entry uses them all, so the whole 9 bytes of claimed
        // data lie past the table.
        EXPECT_EQ(describeException(e),
                  "I/O exception [Damaged shape property table at offset 0x18 in Records: "
                  "complex data of property 0x0146 runs 9 bytes past the table]");
    }
}

// A count and length of zero are valid, not damage: construction succeeds and the search for the
// anchor starts right after the bare header.
TEST_F(ShapeTableTest, EmptyTableIsSound) {
    loadShape(recordBytes(0x0003, recordType::shapeProperties, {}), {clientAnchor(1, 2, 3, 4)});
    ShapePropertyTable t = table();
    EXPECT_TRUE(t.entries().empty());
    EXPECT_EQ(t.tableSize(), 0u);
    expectAnchor(t.anchor(), {2, 1, 3, 4});
}

} // namespace
} // namespace trelvane
