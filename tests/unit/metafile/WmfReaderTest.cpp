// Parsing of Windows metafiles: the state the reader keeps, where it stops, and the damaged
// metafiles it refuses. Nothing here decodes a bitmap.
#include "pictures/Metafile.h"
#include "pictures/MetafileContext.h"
#include "pictures/QvRectangle.h"
#include "pictures/WMFReader.h"
#include "streams/Exception.h"
#include "streams/MemoryInputStream.h"
#include "tests/support/NamedCases.h"
#include "tests/unit/metafile/WmfFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using namespace test::wmf;

using test::caseName;
using test::PrintTo; // cases print as their names

void expectRectangle(const QvRectangle<std::int32_t>& actual, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                     std::int32_t y2) {
    EXPECT_EQ(actual.x1, x1);
    EXPECT_EQ(actual.y1, y1);
    EXPECT_EQ(actual.x2, x2);
    EXPECT_EQ(actual.y2, y2);
}

// Built once and shared. Two rows of 6 pixel bytes, each padded to 8, follow the 40-byte header,
// which makes 56 bytes.
const Bytes& smallDib() {
    static const Bytes dib = coordinateDib(2, 2);
    return dib;
}

// The destination matches the 1000 by 750 window extent used by the cases below. The record takes
// 84 bytes: 6 of header, 22 of parameters and the 56 of the bitmap.
Bytes fullBitmap() {
    return stretchDib(srcCopy, {0, 0, 2, 2}, {0, 0, 1000, 750}, smallDib());
}

// ---- MetafileContext ----

TEST(MetafileContextTest, DefaultHasUnitWindowAndViewportAndNoExtent) {
    MetafileContext context;
    expectRectangle(context.window(), 0, 0, 1, 1);
    expectRectangle(context.viewport(), 0, 0, 1, 1);
    // The unit window is only a default, so whether an extent was set is tracked apart from the
    // rectangle's size.
    EXPECT_FALSE(context.hasWindowExt());
}

TEST(MetafileContextTest, WindowOriginMovesOnlyTheNearCorner) {
    MetafileContext context;
    context.setWindowExt(1000, 750);
    context.setWindowOrg(-10, 20);
    expectRectangle(context.window(), -10, 20, 1000, 750);
    // The far corner is computed from the origin in force when the extent is set: -10 + 100 = 90
    // and 20 - 50 = -30. Setting the origin afterwards, as above, leaves the far corner where it
    // was, so the order of the two calls matters.
    context.setWindowExt(100, -50);
    expectRectangle(context.window(), -10, 20, 90, -30);
    EXPECT_TRUE(context.hasWindowExt());
}

TEST(MetafileContextTest, ViewportOriginMovesOnlyTheNearCorner) {
    MetafileContext context;
    context.setViewportOrg(5, -6);
    expectRectangle(context.viewport(), 5, -6, 1, 1);
    expectRectangle(context.window(), 0, 0, 1, 1);
}

TEST(MetafileContextTest, FarEdgeIsHeldToTheIntegerRange) {
    constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    MetafileContext context;
    context.setWindowOrg(highest - 5, lowest + 5);
    // Both sums leave the 32-bit range, by 95 on each axis, and must stop at its limits instead of
    // wrapping to the opposite sign.
    context.setWindowExt(100, -100);
    expectRectangle(context.window(), highest - 5, lowest + 5, highest, lowest);
}

TEST(MetafileContextTest, CopiesAreIndependent) {
    MetafileContext original;
    MetafileContext copy = original;
    copy.setWindowExt(30, 40);
    EXPECT_FALSE(original.hasWindowExt());
    expectRectangle(original.window(), 0, 0, 1, 1);
    expectRectangle(copy.window(), 0, 0, 30, 40);
}

// ---- what the parse records ----

enum class Bitmap { none, recorded, overdrawn };

// One list of records and what the reader must hold after it. The name becomes part of the test
// name, so it has to be unique in the suite and made of letters, digits or underscores.
struct ParseCase {
    std::string name;
    std::vector<Bytes> records;
    // none means that no bitmap was reached, recorded that the last one is still uncovered, and
    // overdrawn that later drawing fell on it.
    Bitmap bitmap;
    bool windowExt = true;   // of the current state once the parse is over
    std::size_t saved = 0; // states saved above the default one
};

class WmfParse : public testing::TestWithParam<ParseCase> {};

// The WMFReader constructor does the whole parse, so the checks only look at the state it leaves
// behind.
TEST_P(WmfParse, RecordsTheBitmapAndStateUpToTheStopPoint) {
    const Bytes bytes = metafile(GetParam().records);
    MemoryInputStream in(bytes.data(), bytes.size());
    WMFReader reader(in);

    const BitmapRecord* last = reader.lastBitmapRecord();
    switch (GetParam().bitmap) {
    case Bitmap::none:
        EXPECT_EQ(last, nullptr);
        break;
    case Bitmap::recorded:
    case Bitmap::overdrawn:
        // A fatal check, since the next line dereferences the pointer.
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->isOverdrawn(), GetParam().bitmap == Bitmap::overdrawn);
        break;
    }
    // This is the state at the end of the parse, which may differ from the one kept with the
    // bitmap: a RESTOREDC after the bitmap can take the extent away again.
    EXPECT_EQ(reader.currentContext().hasWindowExt(), GetParam().windowExt);
    EXPECT_EQ(reader.savedContextCount(), GetParam().saved);
}

struct NamedFunction {
    std::uint16_t number;
    const char* name;
};

// Records that end the parse even when a window extent is set.
const std::vector<NamedFunction> stopRecords = {
    {fn::setViewportExt, "SetViewportExt"}, {fn::scaleViewportExt, "ScaleViewportExt"}, {fn::bitBlt, "BitBlt"},
    {fn::dibBitBlt, "DibBitBlt"},           {fn::stretchBlt, "StretchBlt"},             {fn::dibStretchBlt, "DibStretchBlt"},
    {fn::setDibToDev, "SetDibToDev"},
};

// Drawing that ends the parse when no window extent is set.
const std::vector<NamedFunction> drawingWithoutExtent = {
    {fn::lineTo, "LineTo"},           {fn::moveTo, "MoveTo"},       {fn::polygon, "Polygon"},
    {fn::polyline, "Polyline"},       {fn::ellipse, "Ellipse"},     {fn::floodFill, "FloodFill"},
    {fn::rectangle, "Rectangle"},     {fn::setPixel, "SetPixel"},   {fn::textOut, "TextOut"},
    {fn::polyPolygon, "PolyPolygon"}, {fn::extFloodFill, "ExtFloodFill"}, {fn::roundRect, "RoundRect"},
    {fn::patBlt, "PatBlt"},           {fn::arc, "Arc"},             {fn::pie, "Pie"},
    {fn::chord, "Chord"},             {fn::extTextOut, "ExtTextOut"},
};

// Drawing that covers a bitmap drawn before it.
const std::vector<NamedFunction> drawingOver = {
    {fn::invertRegion, "InvertRegion"}, {fn::paintRegion, "PaintRegion"}, {fn::lineTo, "LineTo"},
    {fn::fillRegion, "FillRegion"},     {fn::polygon, "Polygon"},         {fn::polyline, "Polyline"},
    {fn::ellipse, "Ellipse"},           {fn::floodFill, "FloodFill"},     {fn::rectangle, "Rectangle"},
    {fn::setPixel, "SetPixel"},         {fn::frameRegion, "FrameRegion"}, {fn::textOut, "TextOut"},
    {fn::polyPolygon, "PolyPolygon"},   {fn::extFloodFill, "ExtFloodFill"}, {fn::roundRect, "RoundRect"},
    {fn::patBlt, "PatBlt"},             {fn::arc, "Arc"},                 {fn::pie, "Pie"},
    {fn::chord, "Chord"},               {fn::extTextOut, "ExtTextOut"},
};

// Any parameters will do: the reader never looks into these records.
Bytes anyRecord(std::uint16_t number) {
    return record(number, words({1, 2, 3, 4}));
}

std::vector<ParseCase> parseCases() {
    // A case that ends in Bitmap::none although it contains fullBitmap() proves that the reader
    // stopped before that record. Several lists have no end record, because the declared size also
    // ends the parse. In StopKeepsTheOverdrawnMark the second bitmap lies behind the stop, so the
    // first one stays current with its mark; without the stop, the second replaces it and the mark
    // is gone. SavesAreCounted makes three saves and one restore, which leaves 2, and
    // MoreRestoresThanSaves shows that a surplus restore is ignored.
    std::vector<ParseCase> cases = {
        {"BitmapAfterWindowExtent", {setWindowExt(1000, 750), fullBitmap(), eof()}, Bitmap::recorded},
        {"BitmapWithoutWindowExtent", {fullBitmap(), eof()}, Bitmap::recorded, false},
        {"NoBitmap", {setWindowExt(1000, 750), eof()}, Bitmap::none},
        {"ZeroWindowOriginIsFollowed", {setWindowOrg(0, 0), setWindowExt(1000, 750), fullBitmap()}, Bitmap::recorded},
        {"NonZeroWindowOriginStops", {setWindowExt(1000, 750), setWindowOrg(10, 10), fullBitmap()}, Bitmap::none},
        {"NegativeWindowOriginStops", {setWindowExt(1000, 750), setWindowOrg(0, -1), fullBitmap()}, Bitmap::none},
        {"ZeroViewportOriginIsFollowed", {setViewportOrg(0, 0), setWindowExt(1000, 750), fullBitmap()},
         Bitmap::recorded},
        {"NonZeroViewportOriginStops", {setWindowExt(1000, 750), setViewportOrg(5, 0), fullBitmap()}, Bitmap::none},
        {"UnknownRecordsAreSkipped",
         {anyRecord(fn::setBkColor), setWindowExt(1000, 750), anyRecord(0x7777), fullBitmap(),
          anyRecord(fn::selectObject)},
         Bitmap::recorded},
        {"MoveToAfterTheBitmapDoesNotCoverIt", {setWindowExt(1000, 750), fullBitmap(), anyRecord(fn::moveTo)},
         Bitmap::recorded},
        {"StopKeepsTheOverdrawnMark",
         {setWindowExt(1000, 750), fullBitmap(), textOut(), setViewportExt(1, 1), fullBitmap()}, Bitmap::overdrawn},
        {"LaterBitmapReplacesAnOverdrawnOne", {setWindowExt(1000, 750), fullBitmap(), textOut(), fullBitmap()},
         Bitmap::recorded},
        {"ExtentIsRestoredAway", {saveDC(), setWindowExt(1000, 750), fullBitmap(), restoreDC()}, Bitmap::recorded,
         false},
        {"ExtentSurvivesSaveAndRestore", {setWindowExt(1000, 750), saveDC(), restoreDC(), fullBitmap()},
         Bitmap::recorded},
        {"RestoreWithOnlyTheDefaultIsIgnored", {restoreDC(), restoreDC(), setWindowExt(1000, 750), fullBitmap()},
         Bitmap::recorded},
        {"MoreRestoresThanSaves", {saveDC(), saveDC(), setWindowExt(1, 1), restoreDC(), restoreDC(), restoreDC()},
         Bitmap::none, false},
        {"SavesAreCounted", {saveDC(), saveDC(), saveDC(), restoreDC(), setWindowExt(1, 1)}, Bitmap::none, true, 2},
    };

    // Exactly the permitted number of saves: all are kept, and the extent and bitmap after them
    // are still read.
    std::vector<Bytes> deepest(MetafileReader::maxSavedContexts, saveDC());
    deepest.push_back(setWindowExt(1000, 750));
    deepest.push_back(fullBitmap());
    cases.push_back({"SavesUpToTheLimit", deepest, Bitmap::recorded, true, MetafileReader::maxSavedContexts});

    // One save more ends the parse at that save. The extent and the bitmap behind it are not
    // reached, and the count stays at the limit.
    std::vector<Bytes> tooDeep(MetafileReader::maxSavedContexts + 1, saveDC());
    tooDeep.push_back(setWindowExt(1000, 750));
    tooDeep.push_back(fullBitmap());
    cases.push_back({"SaveBeyondTheLimitStops", tooDeep, Bitmap::none, false, MetafileReader::maxSavedContexts});

    // The extent comes first, so the stop can only be due to the record itself and not to a
    // missing extent.
    for (const NamedFunction& stop : stopRecords)
        cases.push_back({std::string(stop.name) + "Stops",
                         {setWindowExt(1000, 750), anyRecord(stop.number), fullBitmap()}, Bitmap::none});
    // The same record is tried on both sides of SETWINDOWEXT. Ahead of it the parse ends there, so
    // neither the extent nor the bitmap is seen; behind it the parse goes on. In the second case
    // the drawing precedes the bitmap and so does not mark it as overdrawn.
    for (const NamedFunction& drawing : drawingWithoutExtent) {
        cases.push_back({std::string(drawing.name) + "WithoutExtentStops",
                         {anyRecord(drawing.number), setWindowExt(1000, 750), fullBitmap()}, Bitmap::none, false});
        cases.push_back({std::string(drawing.name) + "WithExtentIsFollowed",
                         {setWindowExt(1000, 750), anyRecord(drawing.number), fullBitmap()}, Bitmap::recorded});
    }
    // Here the drawing follows the bitmap. This list is not the one above: it adds the four region
    // records and leaves out MoveTo, which only moves the pen and paints nothing.
    for (const NamedFunction& drawing : drawingOver)
        cases.push_back({std::string(drawing.name) + "CoversTheBitmap",
                         {setWindowExt(1000, 750), fullBitmap(), anyRecord(drawing.number)}, Bitmap::overdrawn});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Records, WmfParse, testing::ValuesIn(parseCases()), caseName<ParseCase>);

// Starts the metafile behind a 3-byte prefix to show which positions count from the start of the
// stream, and restores the state after the bitmap to show that the record keeps the earlier one.
TEST(WmfParseDetail, BitmapRecordKeepsItsParametersSignedAndTheStateOfItsTime) {
    const Bytes dib = smallDib();
    const Bytes bytes = metafile({saveDC(), setWindowExt(1000, -750),
                                  stretchDib(0x12345678, {1, 2, 3, 4}, {-5, -6, 1010, -32768}, dib), restoreDC()});
    const Bytes prefix = {0xAA, 0xBB, 0xCC};
    Bytes stored = prefix;
    stored.insert(stored.end(), bytes.begin(), bytes.end());
    MemoryInputStream in(stored.data(), stored.size());
    // The reader begins at the stream's current position, so the seek has to come before it is
    // constructed.
    in.seek(static_cast<std::int64_t>(prefix.size()), SeekOrigin::Begin);
    WMFReader reader(in);

    // The start position counts the prefix, while the total size covers the metafile alone.
    EXPECT_EQ(reader.startPosition(), prefix.size());
    EXPECT_EQ(reader.totalSize(), bytes.size());
    EXPECT_TRUE(reader.atEnd());
    // RESTOREDC has taken the extent away from the current state; the bitmap's own context,
    // checked further down, still has it.
    EXPECT_FALSE(reader.currentContext().hasWindowExt());
    const BitmapRecord* last = reader.lastBitmapRecord();
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->rasterOperation(), 0x12345678u);
    // prefix, header, SAVEDC, SETWINDOWEXT, STRETCHDIB header and parameters
    EXPECT_EQ(last->dibPosition(), prefix.size() + 18 + 6 + 10 + 6 + 22);
    // Position and size become corners: 1 + 3 = 4 and 2 + 4 = 6.
    expectRectangle(last->source(), 1, 2, 4, 6);
    // The bottom edge is -6 - 32768 = -32774, which no longer fits in 16 bits, so the sum must be
    // made in a wider type. A size of -32768 also has to stay negative when it is read.
    expectRectangle(last->destination(), -5, -6, 1005, -32768 - 6);
    EXPECT_TRUE(last->context().hasWindowExt());
    expectRectangle(last->context().window(), 0, 0, 1000, -750);
    EXPECT_FALSE(last->isOverdrawn());
}

// ---- declared size ----

struct SizeCase {
    const char* name;
    Bytes bytes;
    // Whether a bitmap is found within the declared size.
    bool bitmap;
};

class WmfDeclaredSize : public testing::TestWithParam<SizeCase> {};

// Sizes that end early are no error: construction succeeds and the reader just sees fewer records.
// atEnd() refers to the declared end, so it also holds when bytes remain in the stream behind it.
TEST_P(WmfDeclaredSize, BoundsTheParse) {
    MemoryInputStream in(GetParam().bytes.data(), GetParam().bytes.size());
    WMFReader reader(in);
    EXPECT_EQ(reader.lastBitmapRecord() != nullptr, GetParam().bitmap);
    EXPECT_TRUE(reader.atEnd());
}

Bytes withTrailingBytes(Bytes bytes, const Bytes& trailing) {
    bytes.insert(bytes.end(), trailing.begin(), trailing.end());
    return bytes;
}

// Declared sizes count 16-bit words. The header alone takes 9, so sizes of 4 and 0 leave no room
// for a record. (18 + 10) / 2 = 14 words covers the header and the window extent and ends just
// where the bitmap record begins.
INSTANTIATE_TEST_SUITE_P(
    Sizes, WmfDeclaredSize,
    testing::Values(SizeCase{"HeaderOnly", metafile({}), false},
                    SizeCase{"SizeBelowTheHeader", metafile({setWindowExt(1000, 750), fullBitmap()}, 4), false},
                    SizeCase{"ZeroSize", metafile({setWindowExt(1000, 750), fullBitmap()}, 0), false},
                    SizeCase{"SizeEndingBeforeTheBitmap",
                             metafile({setWindowExt(1000, 750), fullBitmap()}, (18 + 10) / 2), false},
                    SizeCase{"BytesAfterTheDeclaredEndAreNotRead",
                             withTrailingBytes(metafile({setWindowExt(1000, 750), fullBitmap()}), {1, 2, 3}), true}),
    caseName<SizeCase>);

// ---- damaged metafiles ----

struct DamageCase {
    // Input that must be refused, with the exact detail expected in the error. The offsets in it
    // count from the start of the metafile.
    const char* name;
    Bytes bytes;
    const char* defect; // the failure's detail: the structure, where it starts, what is wrong
};

class WmfDamaged : public testing::TestWithParam<DamageCase> {};

TEST_P(WmfDamaged, ConstructionFailsWithEndOfStream) {
    const Bytes& bytes = GetParam().bytes;
    MemoryInputStream in(bytes.data(), bytes.size());
    // The Metafile constructor already parses the records, so damage shows up on construction and
    // not on a later call.
    EXPECT_THROW(Metafile(in, bytes.size()), UnexpectedEOFException);
}

TEST_P(WmfDamaged, FailureNamesTheRecordAndWhatIsWrong) {
    const Bytes& bytes = GetParam().bytes;
    MemoryInputStream in(bytes.data(), bytes.size());
    // EXPECT_THROW would not give access to the exception, whose text is needed here. An exception
    // of another type leaves the try block and fails the test as well.
    try {
        Metafile picture(in, bytes.size());
        ADD_FAILURE() << "the damaged metafile was read";
    } catch (const UnexpectedEOFException& e) {
        // The general message comes first and the case's detail follows in square brackets.
        EXPECT_EQ(describeException(e), std::string("Unexpected end of stream [") + GetParam().defect + "]");
    }
}

// size must not exceed the present length, as resize would then append zeros. The header keeps
// declaring the full length, so the reader runs out of data before it reaches the declared end.
Bytes cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

// 18 + 10 + 84 + 6 = 118 bytes, declared as 59 words.
const Bytes complete = metafile({setWindowExt(1000, 750), fullBitmap(), eof()});

// The declared size is the limit for a record's own size. In RecordRunsPastTheDeclaredSize it is
// 19 words, or 38 bytes; the record at 28 takes 14 bytes and ends at 42, so 4 too many. In
// HugeRecordSize record and metafile declare the same size, so the overrun equals the record's
// offset of 18, a sum that needs more than 32 bits. DeclaredSizeBeyondTheData fails at 0x22,
// behind the end record, so that record does not end the parse. Parameter bytes are the size less
// the header: 13 words leave 26 - 6 = 20.
INSTANTIATE_TEST_SUITE_P(
    Damage, WmfDamaged,
    testing::Values(
        // complete: the 18-byte header, the window extent at 0x12 (10 bytes), the 84-byte STRETCHDIB
        // at 0x1C and the end record at 0x70.
        DamageCase{"Empty", {}, "WMF header at offset 0x0: the data ends inside it"},
        DamageCase{"HeaderCut", cut(complete, 10), "WMF header at offset 0x0: the data ends inside it"},
        DamageCase{"RecordHeaderCut", cut(complete, 18 + 4),
                   "WMF record at offset 0x12: the data ends inside its header"},
        DamageCase{"RecordParametersCut", cut(complete, 18 + 8),
                   "WMF record at offset 0x12: the data ends inside its parameters"},
        DamageCase{"DibCut", cut(complete, complete.size() - 10),
                   "WMF record at offset 0x1C: the data ends inside it"},
        DamageCase{"LastRecordCut", cut(complete, complete.size() - 1),
                   "WMF record at offset 0x70: the data ends inside its header"},
        DamageCase{"RecordSizeZero", metafile({setWindowExt(1000, 750), rawRecord(0, fn::eof), eof()}),
                   "WMF record at offset 0x1C: size 0 words is shorter than its 3-word header"},
        DamageCase{"RecordSizeOneWord", metafile({rawRecord(1, fn::setBkColor, words({0, 0})), eof()}),
                   "WMF record at offset 0x12: size 1 word is shorter than its 3-word header"},
        DamageCase{"RecordSizeTwoWords", metafile({rawRecord(2, fn::setBkColor, words({0, 0})), eof()}),
                   "WMF record at offset 0x12: size 2 words is shorter than its 3-word header"},
        DamageCase{"RecordRunsPastTheDeclaredSize",
                   metafile({setWindowExt(1000, 750), rawRecord(7, fn::setBkColor, words({0, 0})), eof()},
                            9 + 5 + 5),
                   "WMF record at offset 0x1C: size 7 words runs 4 bytes past the end of the metafile"},
        DamageCase{
            "HugeRecordSize",
            metafile({rawRecord(0xFFFFFFFF, fn::setBkColor, words({0, 0})), eof()}, 0xFFFFFFFF),
            "WMF record at offset 0x12: size 4294967295 words runs 18 bytes past the end of the metafile"},
        DamageCase{"DeclaredSizeBeyondTheData", metafile({setWindowExt(1000, 750), eof()}, 100),
                   "WMF record at offset 0x22: the data ends inside its header"},
        DamageCase{"WindowExtentWithoutParameters", metafile({rawRecord(3, fn::setWindowExt), eof()}),
                   "WMF record at offset 0x12: function 0x020C needs 4 parameter bytes, its size of 3 words "
                   "leaves 0"},
        DamageCase{"WindowOriginWithOneParameter",
                   metafile({rawRecord(4, fn::setWindowOrg, words({0})), eof()}),
                   "WMF record at offset 0x12: function 0x020B needs 4 parameter bytes, its size of 4 words "
                   "leaves 2"},
        DamageCase{"ViewportOriginWithoutParameters", metafile({rawRecord(3, fn::setViewportOrg), eof()}),
                   "WMF record at offset 0x12: function 0x020D needs 4 parameter bytes, its size of 3 words "
                   "leaves 0"},
        DamageCase{
            "StretchDibShorterThanItsParameters",
            metafile({setWindowExt(1000, 750), rawRecord(3 + 10, fn::stretchDib, Bytes(20, 0)), eof()}),
            "WMF record at offset 0x1C: function 0x0F43 needs 22 parameter bytes, its size of 13 words "
            "leaves 20"}),
    caseName<DamageCase>);

// ---- Metafile ----

TEST(MetafileTest, CopiesOnlyTheGivenLengthFromTheStreamPosition) {
    const Bytes wmf = metafile({setWindowExt(1000, 750), fullBitmap(), eof()});
    Bytes stored = {9, 9, 9, 9};
    stored.insert(stored.end(), wmf.begin(), wmf.end());
    // Bytes behind the given length, which must be neither copied nor skipped over.
    stored.insert(stored.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    MemoryInputStream in(stored.data(), stored.size());
    in.seek(4, SeekOrigin::Begin);

    Metafile picture(in, wmf.size());
    // The stream is left just behind the metafile, at 4 + 118 = 122, ready for whatever follows.
    EXPECT_EQ(in.tell(), 4 + wmf.size());
    // The reader works on the copy, so its positions start at 0 and the 4 bytes in front do not
    // count. The bitmap is therefore at 18 + 10 + 6 + 22 = 56 and not at 60.
    EXPECT_EQ(picture.reader().startPosition(), 0u);
    EXPECT_EQ(picture.reader().totalSize(), wmf.size());
    ASSERT_NE(picture.reader().lastBitmapRecord(), nullptr);
    EXPECT_EQ(picture.reader().lastBitmapRecord()->dibPosition(), 18u + 10 + 6 + 22);
}

TEST(MetafileTest, LengthShorterThanTheMetafileFails) {
    const Bytes wmf = metafile({setWindowExt(1000, 750), fullBitmap(), eof()});
    MemoryInputStream in(wmf.data(), wmf.size());
    // Six bytes less cuts off the whole end record. The header still declares it, so the parse
    // runs out of data even though the bitmap itself is complete.
    EXPECT_THROW(Metafile(in, wmf.size() - 6), UnexpectedEOFException);
}

TEST(MetafileTest, LengthBeyondTheStreamTakesWhatThereIs) {
    const Bytes wmf = metafile({setWindowExt(1000, 750), fullBitmap(), eof()});
    MemoryInputStream in(wmf.data(), wmf.size());
    // A length beyond the stream is reduced to what is there. The parse succeeds because the size
    // declared in the header is fully present; only a declared size beyond the data is an error.
    Metafile picture(in, wmf.size() + 1000);
    EXPECT_NE(picture.reader().lastBitmapRecord(), nullptr);
}

} // namespace
} // namespace trelvane
