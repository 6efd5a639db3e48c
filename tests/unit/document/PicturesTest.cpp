/*
 * Builds small presentations in memory, runs them through the engine and checks what became of
 * their pictures. The save tests compare two places that must agree: the records in the "Pictures"
 * stream and the blip store entries in the document stream, which point into it by offset and
 * size. They cover shared records, dropped entry names, metafile data cut to its stored size and
 * input that has no pictures stream. Further tests check picture counting, which goes through a
 * recording host, and the arithmetic that fits a slide into a display.
 */
#include "engine/Pictures.h"

#include "engine/PowerPointPresentation.h"
#include "tests/support/NamedCases.h"
#include "tests/unit/document/PresentationTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using test::BlipStoreEntryView;
using test::Bytes;
using test::CompoundContent;
using test::Picture;
using test::PresentationBuilder;
using test::uidOf;
namespace ppt = test::ppt;

using test::caseName;
using test::PrintTo; // cases print as their names

Picture png(std::uint8_t uid, Bytes data) {
    return test::bitmapPicture(blipType::png, uidOf(uid), std::move(data));
}
Picture jpeg(std::uint8_t uid, Bytes data) {
    return test::bitmapPicture(blipType::jpeg, uidOf(uid), std::move(data));
}
Picture wmf(std::uint8_t uid, Bytes data, std::uint32_t storedSize) {
    return test::metafilePicture(uidOf(uid), std::move(data), storedSize);
}
// Makes an entry with no record of its own: it refers to the record of the picture at index
// earlier in the same list, so that picture must come first.
Picture sharing(std::uint16_t type, std::uint8_t uid, std::size_t earlier) {
    return test::entrySharingRecord(type, uidOf(uid), earlier);
}

// A presentation with one slide showing every picture.
PresentationBuilder withPictures(std::vector<Picture> pictures) {
    PresentationBuilder builder;
    test::Slide slide;
    // Shapes refer to pictures by one-based number, so the picture at index 0 is shown by the
    // shape carrying 1.
    for (std::size_t i = 0; i < pictures.size(); ++i)
        slide.shapes.push_back({static_cast<std::uint32_t>(i + 1), 0, 0, 1000, 1000, {}});
    builder.slides = {slide};
    builder.pictures = std::move(pictures);
    return builder;
}

class PicturesSaveTest : public testing::Test {
protected:
    // Holds both sides of the saved result, so that a test can check each entry's offset and size
    // against the bytes they refer to.
    struct Output {
        Bytes pictures;
        std::vector<BlipStoreEntryView> entries;
        std::vector<test::RecordView> records; // of the "Pictures" stream
    };
    Output compress(const PresentationBuilder& builder) {
        CompoundContent content = test::compressWithEngine(builder, dir_);
        Output output;
        output.pictures = content.at("Pictures");
        output.entries = test::blipStoreEntries(content.at("PowerPoint Document"));
        output.records = test::topLevelRecords(output.pictures);
        return output;
    }

    // Each test gets its own scratch folder for the files the engine reads and writes.
    test::ScratchDir dir_;
};

// ---- identical pictures ----

struct SharingCase {
    // Every case has exactly two pictures, because the test ends by comparing the offsets of
    // entries 0 and 1.
    const char* name;
    std::vector<Picture> pictures;
    std::size_t records; // written to the output
};

class PicturesSharingTest : public PicturesSaveTest, public testing::WithParamInterface<SharingCase> {};

// Checks sharing from both sides: the number of records written, and whether the two entries point
// at the same one. The entry count must stay equal to the picture count even when a record is
// shared, since only records are merged, not entries.
TEST_P(PicturesSharingTest, EachDistinctRecordIsWrittenOnce) {
    PresentationBuilder builder = withPictures(GetParam().pictures);
    Output output = compress(builder);

    ASSERT_EQ(output.entries.size(), GetParam().pictures.size());
    ASSERT_EQ(output.records.size(), GetParam().records);
    std::uint64_t recordBytes = 0;
    // Each record takes its 8-byte header plus its length. A sum equal to the stream size shows
    // that no gaps or leftover bytes surround the records.
    for (const auto& record : output.records)
        recordBytes += 8 + record.length;
    EXPECT_EQ(output.pictures.size(), recordBytes);
    // Every entry points at a record of its own size holding its picture.
    for (std::size_t i = 0; i < output.entries.size(); ++i) {
        const BlipStoreEntryView& entry = output.entries[i];
        Bytes record = test::recordAt(output.pictures, entry.offset());
        EXPECT_EQ(record.size(), entry.size()) << "entry " << i;
        // The picture data is the tail of the record, so counting back from the end skips the
        // header and the fields before the data without having to know their size.
        Bytes data(record.end() - static_cast<std::ptrdiff_t>(GetParam().pictures[i].data.size()),
                   record.end());
        EXPECT_EQ(data, GetParam().pictures[i].data) << "entry " << i;
    }
    if (GetParam().records == 1)
        EXPECT_EQ(output.entries[0].offset(), output.entries[1].offset());
    else
        EXPECT_NE(output.entries[0].offset(), output.entries[1].offset());
}

// Records merge only when identifier, size and data all agree. The 300 and 301 byte pair shares an
// identifier but not a size, and the zero identifier pair agrees in both yet differs in data, so a
// match on identifier and size alone would lose a picture there. Equal data under different
// identifiers also stays as two records.
INSTANTIATE_TEST_SUITE_P(
    Pairs, PicturesSharingTest,
    testing::Values(SharingCase{"SameUidSizeAndData",
                                {png(7, test::patternBytes(300, 1)), png(7, test::patternBytes(300, 1))},
                                1},
                    SharingCase{"SameUidDifferentSizes",
                                {png(7, test::patternBytes(300, 1)), png(7, test::patternBytes(301, 1))},
                                2},
                    SharingCase{"ZeroUidsSameSizeDifferentData",
                                {png(0, test::patternBytes(300, 1)), png(0, test::patternBytes(300, 2))},
                                2},
                    SharingCase{"DifferentUidsSameData",
                                {jpeg(1, test::patternBytes(300, 1)), jpeg(2, test::patternBytes(300, 1))},
                                2},
                    SharingCase{"SharedInputRecord",
                                {png(7, test::patternBytes(300, 1)), sharing(blipType::png, 7, 0)},
                                1}),
    caseName<SharingCase>);

// The invalid entry sits between two valid ones, so a wrongly reserved record would show up as a
// shifted offset in entry 2. That offset must equal the size of the first record exactly, while
// the middle entry keeps 0x1234 although it refers to no record written here.
TEST_F(PicturesSaveTest, EntryWithoutBlipTypesKeepsItsOffsetAndAddsNothing) {
    Picture invalid = test::invalidEntry(uidOf(9), 0x1234);
    PresentationBuilder builder =
        withPictures({png(1, test::patternBytes(200, 1)), invalid, jpeg(2, test::patternBytes(250, 2))});
    Output output = compress(builder);

    ASSERT_EQ(output.entries.size(), 3u);
    EXPECT_EQ(output.entries[1].body[0], 0);
    EXPECT_EQ(output.entries[1].body[1], 0);
    EXPECT_EQ(output.entries[1].offset(), 0x1234u);
    ASSERT_EQ(output.records.size(), 2u);
    EXPECT_EQ(output.pictures.size(),
              std::size_t{builder.pictureRecordSize(0)} + builder.pictureRecordSize(2));
    EXPECT_EQ(output.entries[0].offset(), 0u);
    EXPECT_EQ(output.entries[2].offset(), builder.pictureRecordSize(0));
}

// Every container of the records holds exactly its direct children.
void expectContainersFilled(const std::vector<test::RecordView>& records) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!records[i].isContainer())
            continue;
        std::uint64_t children = 0;
        // Records come in pre-order, so the descendants of record i are the run after it with a
        // greater depth. Only direct children are summed, because a child's length already
        // includes its own children. Children of lengths 10 and 20 need a container length of 18 +
        // 28 = 46.
        for (std::size_t j = i + 1; j < records.size() && records[j].depth > records[i].depth; ++j)
            if (records[j].depth == records[i].depth + 1)
                children += 8 + std::uint64_t{records[j].length};
        EXPECT_EQ(children, records[i].length) << "container of type " << records[i].type;
    }
}

TEST_F(PicturesSaveTest, EntryNamesAreDroppedAndTheContainersFollow) {
    Picture named = png(1, test::patternBytes(200, 1));
    named.entryName = "logo";
    Picture longer = jpeg(2, test::patternBytes(100, 2));
    longer.entryName = "photograph";
    PresentationBuilder builder = withPictures({named, longer});
    // Confirms that the input really carries names before their removal is tested: "photograph"
    // has 10 characters, and with a terminator at two bytes each that makes 22 bytes after the 36
    // fixed ones.
    ASSERT_EQ(test::blipStoreEntries(builder.documentStream().bytes)[1].body.size(), 36u + 22);

    CompoundContent content = test::compressWithEngine(builder, dir_);
    const Bytes& document = content.at("PowerPoint Document");
    std::vector<BlipStoreEntryView> entries = test::blipStoreEntries(document);
    ASSERT_EQ(entries.size(), 2u);
    for (const BlipStoreEntryView& entry : entries) {
        EXPECT_EQ(entry.body.size(), 36u);
        // The length byte must be cleared along with the name; otherwise a reader would look for
        // name bytes beyond the 36-byte body.
        EXPECT_EQ(entry.body[33], 0) << "name length";
    }
    test::UserEditView edit =
        test::readUserEdit(document, test::currentEditOffset(content.at("Current User")));
    // Dropping names shortens the document stream, so the document record is located through the
    // saved file's own current edit and persist directory, where it has identifier 1, rather than
    // at an assumed position.
    std::uint32_t documentObject = test::readPersistDirectory(document, edit.offsetPersistDirectory).at(1);
    expectContainersFilled(test::walkRecords(
        document, documentObject,
        static_cast<std::uint32_t>(documentObject + test::recordAt(document, documentObject).size()), true));

    // Opening the saved file with the engine again shows that its own parser accepts the shortened
    // containers and still finds both pictures.
    PowerPointPresentation reopened(dir_.file("out.ppt"), dir_.file("again.ppt"));
    EXPECT_EQ(reopened.document().blipStoreEntries().size(), 2u);
    EXPECT_EQ(reopened.pictures().blips().size(), 2u);
}

// ---- metafiles padded beyond their stored size ----

struct MetafileCase {
    const char* name;
    std::size_t dataSize;
    std::uint32_t storedSize;
    // The smaller of dataSize and storedSize: surplus data is cut, but missing data is not made
    // up.
    std::size_t writtenData; // data bytes in the output record
};

class PicturesMetafileTest : public PicturesSaveTest, public testing::WithParamInterface<MetafileCase> {};

// With 140 data bytes and a stored size of 100, the record length becomes 16 + 34 + 100 = 150 and
// the stream 158 bytes. With a stored size of 200 all 140 bytes stay, giving a length of 190, and
// the stored size field still reads 200.
TEST_P(PicturesMetafileTest, RecordIsWrittenWithTheStoredSize) {
    const Bytes data = test::patternBytes(GetParam().dataSize, 5);
    Output output = compress(withPictures({wmf(3, data, GetParam().storedSize)}));

    constexpr std::size_t fields = 16 + 34; // identifier and metafile header
    ASSERT_EQ(output.records.size(), 1u);
    EXPECT_EQ(output.records[0].length, fields + GetParam().writtenData);
    EXPECT_EQ(output.pictures.size(), 8 + fields + GetParam().writtenData);
    // The stored size lies 28 bytes into the metafile header, after the 8-byte record header and
    // the 16-byte identifier.
    EXPECT_EQ(ppt::getU32(output.pictures, 8 + 16 + 28), GetParam().storedSize);
    EXPECT_EQ(Bytes(output.pictures.begin() + 8 + fields, output.pictures.end()),
              Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(GetParam().writtenData)));
    ASSERT_EQ(output.entries.size(), 1u);
    EXPECT_EQ(output.entries[0].size(), output.pictures.size());
}

INSTANTIATE_TEST_SUITE_P(StoredSizes, PicturesMetafileTest,
                         testing::Values(MetafileCase{"DataLongerThanStoredSize", 140, 100, 100},
                                         MetafileCase{"StoredSizeEqualsData", 140, 140, 140},
                                         MetafileCase{"StoredSizeLargerThanData", 140, 200, 140}),
                         caseName<MetafileCase>);

// Trimming and sharing have to work together: both entries end up at one record of 8 + 50 + 100 =
// 158 bytes, and the second entry must report that trimmed size too.
TEST_F(PicturesSaveTest, IdenticalPaddedMetafilesAreWrittenOnce) {
    const Bytes data = test::patternBytes(140, 5);
    Output output = compress(withPictures({wmf(3, data, 100), wmf(3, data, 100)}));

    ASSERT_EQ(output.records.size(), 1u);
    ASSERT_EQ(output.entries.size(), 2u);
    EXPECT_EQ(output.entries[0].offset(), output.entries[1].offset());
    EXPECT_EQ(output.entries[1].size(), output.pictures.size());
}

// Here the two entries already share one record in the input. Both must get the new size of 158
// bytes; an entry left with the input size of 198 would reach past the end of the stream.
TEST_F(PicturesSaveTest, EntriesSharingAPaddedMetafileBothGetItsCorrectedSize) {
    const Bytes data = test::patternBytes(140, 5);
    Output output = compress(withPictures({wmf(3, data, 100), sharing(blipType::wmf, 3, 0)}));

    ASSERT_EQ(output.records.size(), 1u);
    ASSERT_EQ(output.entries.size(), 2u);
    EXPECT_EQ(output.entries[0].offset(), output.entries[1].offset());
    EXPECT_EQ(output.entries[1].size(), output.pictures.size());
}

// ---- fitting the slide into the display ----

struct FitCase {
    const char* name;
    int displayWidth;
    int displayHeight;
    std::int32_t slideWidth;
    std::int32_t slideHeight;
    double width;
    double height;
};

class DisplayFitTest : public testing::TestWithParam<FitCase> {};

TEST_P(DisplayFitTest, KeepsTheSlideAspectInsideTheDisplay) {
    const FitCase& c = GetParam();
    DisplayFit fit = fitSlideIntoDisplay(c.displayWidth, c.displayHeight, c.slideWidth, c.slideHeight);
    EXPECT_DOUBLE_EQ(fit.width, c.width);
    EXPECT_DOUBLE_EQ(fit.height, c.height);
}

// Width sets the scale in these cases. A 5760 by 3240 slide on a 1024 by 768 display gives a
// height of 1024 * 3240 / 5760 = 576, and on the 240 pixel wide portrait display a 4:3 slide gets
// 180.
INSTANTIATE_TEST_SUITE_P(Displays, DisplayFitTest,
                         testing::Values(FitCase{"Landscape4x3On4x3", 1024, 768, 5760, 4320, 1024, 768},
                                         FitCase{"Landscape16x9On4x3", 1024, 768, 5760, 3240, 1024, 576},
                                         FitCase{"Landscape4x3OnPortrait", 240, 320, 5760, 4320, 240, 180}),
                         caseName<FitCase>);

// ---- counting ----

class PicturesCountTest : public testing::Test {
protected:
    // The input has to be saved before the presentation opens it. Counting reports through the
    // host, which is returned so that tests can read its totals.
    test::RecordingHost count(const PresentationBuilder& builder) {
        builder.save(dir_.file("in.ppt"));
        PowerPointPresentation presentation(dir_.file("in.ppt"), dir_.file("out.ppt"));
        test::RecordingHost host;
        presentation.countPictures(host);
        return host;
    }

    test::ScratchDir dir_;
};

// The invalid entry in the middle must add neither to the count nor to the bytes. The expected
// total uses whole record sizes, headers included, not just the 200 and 350 data bytes.
TEST_F(PicturesCountTest, CountsValidEntriesWithABlipAndTheirRecordSizes) {
    PresentationBuilder builder =
        withPictures({png(1, test::patternBytes(200, 1)), test::invalidEntry(uidOf(9), 0x40),
                      jpeg(2, test::patternBytes(350, 2))});
    test::RecordingHost host = count(builder);
    EXPECT_EQ(host.pictures, 2u);
    EXPECT_EQ(host.bytes, std::uint64_t{builder.pictureRecordSize(0)} + builder.pictureRecordSize(2));
}

// The document still has its blip store entry here, so a count taken from the entries alone would
// give 1 instead of 0.
TEST_F(PicturesCountTest, WithoutPicturesStreamCountsNothing) {
    PresentationBuilder builder = withPictures({png(1, test::patternBytes(200, 1))});
    builder.picturesStream = false;
    test::RecordingHost host = count(builder);
    EXPECT_EQ(host.pictures, 0u);
    EXPECT_EQ(host.bytes, 0u);
}

// With no records to read, the entries must come through unchanged, byte for byte, and no empty
// "Pictures" stream may appear in the output. The expected entries come from the builder's own
// document stream, not from a saved file.
TEST_F(PicturesSaveTest, WithoutPicturesStreamTheBlipStoreIsLeftAlone) {
    PresentationBuilder builder =
        withPictures({png(1, test::patternBytes(200, 1)), jpeg(2, test::patternBytes(100, 2))});
    builder.picturesStream = false;
    CompoundContent output = test::compressWithEngine(builder, dir_);

    EXPECT_EQ(output.find("Pictures"), nullptr);
    std::vector<BlipStoreEntryView> before = test::blipStoreEntries(builder.documentStream().bytes);
    std::vector<BlipStoreEntryView> after = test::blipStoreEntries(output.at("PowerPoint Document"));
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].instance, before[i].instance);
        EXPECT_EQ(after[i].body, before[i].body);
    }
}

} // namespace
} // namespace trelvane
