/*
 * Runs the engine's PowerPointPresentation over small files made by PresentationBuilder and checks
 * what it recognises, loads and writes. The classification and loading tests save a file as in.ppt
 * and inspect the object right after construction, without compressing. The stream tests go
 * through compressWithEngine instead and compare the output's streams with the input's. Nearly all
 * cases start from the single-picture file of onePicture() and change one property, so a failure
 * points at that property.
 */
#include "engine/PowerPointPresentation.h"

#include "tests/support/NamedCases.h"
#include "tests/unit/document/PresentationTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using test::Bytes;
using test::CompoundContent;
using test::PresentationBuilder;

using test::caseName;
using test::PrintTo; // cases print as their names

const std::string summaryName = "\x05"
                                "SummaryInformation";
// The literal is split because a hex escape takes every hex digit that follows: "\x05D" would be
// read as the one character 0x5D and swallow the D.
const std::string documentSummaryName = "\x05"
                                        "DocumentSummaryInformation";

PresentationBuilder onePicture() {
    PresentationBuilder builder;
    builder.pictures = {test::bitmapPicture(blipType::png, test::uidOf(4), test::patternBytes(120, 4))};
    // A shape gives the picture's number counted from 1, then top, left, right, bottom and an
    // optional rotation; this one spans x 200 to 1300 and y 100 to 1100.
    builder.slides = {test::Slide{{{1, 100, 200, 1300, 1100, {}}}}};
    return builder;
}

class PresentationTest : public testing::Test {
protected:
    std::string in() const { return dir_.file("in.ppt"); }
    std::string out() const { return dir_.file("out.ppt"); }

    test::ScratchDir dir_;
};

// ---- classification ----

struct TokenCase {
    const char* name;
    std::uint32_t token;
    bool isPowerPoint;
    bool isEncrypted;
};

// Combines the fixture with WithParamInterface, not TestWithParam, which would bring in a second
// testing::Test base.
class PresentationTokenTest : public PresentationTest, public testing::WithParamInterface<TokenCase> {};

TEST_P(PresentationTokenTest, TokenDecidesTheClass) {
    PresentationBuilder builder = onePicture();
    builder.headerToken = GetParam().token;
    // The file has to be on disk before the constructor runs, as the answers are asked for with no
    // further call.
    builder.save(in());
    PowerPointPresentation presentation(in(), out());
    EXPECT_EQ(presentation.isPowerPoint(), GetParam().isPowerPoint);
    EXPECT_EQ(presentation.isEncrypted(), GetParam().isEncrypted);
}

INSTANTIATE_TEST_SUITE_P(Tokens, PresentationTokenTest,
                         testing::Values(TokenCase{"Plain", CurrentUser::plainToken, true, false},
                                         TokenCase{"Encrypted", CurrentUser::encryptedToken, true, true},
                                         TokenCase{"Other", 0x12345678, false, false}),
                         caseName<TokenCase>);

// headerToken stays at the builder's default here, so the verdict has to come from the changed
// document type. Such a file still counts as a PowerPoint file.
TEST_F(PresentationTest, FirstPersistObjectOtherThanADocumentCountsAsEncrypted) {
    PresentationBuilder builder = onePicture();
    builder.documentType = 0x0FF0;
    builder.save(in());
    PowerPointPresentation presentation(in(), out());
    EXPECT_TRUE(presentation.isPowerPoint());
    EXPECT_TRUE(presentation.isEncrypted());
}

// ---- what is loaded ----

TEST_F(PresentationTest, LoadsSlideSizeEntriesAndTheShapesShowingEachPicture) {
    PresentationBuilder builder = onePicture();
    builder.slideWidth = 5760;
    builder.slideHeight = 3240;
    // A second slide showing picture 1 again: the store must still hold one entry and one blip,
    // while the blip gathers two shapes, in slide order.
    builder.slides.push_back(test::Slide{{{1, 0, 0, 500, 400, 90.0}}});
    builder.save(in());

    PowerPointPresentation presentation(in(), out());
    EXPECT_EQ(presentation.document().slideWidth(), 5760);
    EXPECT_EQ(presentation.document().slideHeight(), 3240);
    // ASSERT, not EXPECT, because the next check indexes element 0.
    ASSERT_EQ(presentation.document().blipStoreEntries().size(), 1u);
    EXPECT_EQ(presentation.document().blipStoreEntries()[0]->uid(), test::uidOf(4));
    ASSERT_EQ(presentation.pictures().blips().size(), 1u);
    const Blip& blip = *presentation.pictures().blips()[0];
    EXPECT_EQ(blip.header.type, blipType::png);
    EXPECT_EQ(blip.dataSize, 120u);
    ASSERT_EQ(blip.referencingShapes.size(), 2u);
    const ShapePropertyTable::Anchor& upright = blip.referencingShapes[0]->anchor();
    EXPECT_EQ(upright.left, 200);
    EXPECT_EQ(upright.top, 100);
    EXPECT_EQ(upright.right, 1300);
    EXPECT_EQ(upright.bottom, 1100);
    // Turned by a quarter: x and y exchanged.
    EXPECT_DOUBLE_EQ(blip.referencingShapes[1]->rotation(), 90.0);
    // The box of 500 by 400 becomes 400 by 500 with its left edge still at 0. A turn about the
    // centre would have given left 50 and right 450.
    const ShapePropertyTable::Anchor& turned = blip.referencingShapes[1]->anchor();
    EXPECT_EQ(turned.left, 0);
    EXPECT_EQ(turned.right, 400);
    EXPECT_EQ(turned.bottom, 500);
}

// ---- the streams of the output ----

struct StreamsCase {
    const char* name;
    bool summaryStreams;
    bool pictures;
    // May be listed in any order, since the test sorts it before comparing.
    std::vector<std::string> expected;
};

class PresentationStreamsTest : public PresentationTest, public testing::WithParamInterface<StreamsCase> {};

TEST_P(PresentationStreamsTest, OutputHoldsTheStreamsTheInputHad) {
    PresentationBuilder builder = GetParam().pictures ? onePicture() : PresentationBuilder{};
    builder.summaryStreams = GetParam().summaryStreams;
    // Built once, so that the bytes compared below are the very ones the engine was given.
    CompoundContent input = builder.content();
    CompoundContent output = test::compressWithEngine(input, dir_);

    // Copied because the parameter is const and the list has to be sorted to match the order of
    // streamNames().
    std::vector<std::string> expected = GetParam().expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(output.streamNames(), expected);
    for (const std::string& name : {summaryName, documentSummaryName}) {
        // Cases without summary streams skip this; the name comparison above already shows that
        // none were added. The message drops the leading control character.
        if (input.find(name)) {
            EXPECT_EQ(output.at(name), input.at(name)) << name.substr(1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, PresentationStreamsTest,
    testing::Values(
        StreamsCase{"Minimal", false, false, {"Current User", "PowerPoint Document"}},
        StreamsCase{"WithPictures", false, true, {"Current User", "PowerPoint Document", "Pictures"}},
        StreamsCase{"WithSummaries",
                    true,
                    true,
                    {"Current User", "PowerPoint Document", "Pictures", summaryName, documentSummaryName}}),
    caseName<StreamsCase>);

TEST_F(PresentationTest, ExtraRootStreamsAreCopied) {
    PresentationBuilder builder = onePicture();
    // The sizes take different routes through a compound file: streams under 4096 bytes live in
    // the mini stream, 5000 bytes fill regular sectors, and an empty stream has no sectors at all.
    builder.extraStreams = {
        {"Extra Data", test::patternBytes(5000, 8)}, {"Small", test::patternBytes(3, 9)}, {"Empty", {}}};
    CompoundContent output = test::compressWithEngine(builder, dir_);

    for (const test::NamedStream& stream : builder.extraStreams) {
        // Checked first so that a dropped stream is reported by name before its data is looked up.
        ASSERT_NE(output.find(stream.name), nullptr) << stream.name;
        EXPECT_EQ(output.at(stream.name), stream.data) << stream.name;
    }
}

TEST_F(PresentationTest, UnchangedPresentationKeepsItsPicturesAndStore) {
    PresentationBuilder builder = onePicture();
    CompoundContent input = builder.content();
    CompoundContent output = test::compressWithEngine(input, dir_);

    EXPECT_EQ(output.at("Pictures"), input.at("Pictures"));
    // Only the length is compared, so the content of this stream may differ between input and
    // output.
    EXPECT_EQ(output.at("Current User").size(), input.at("Current User").size());
    std::vector<test::BlipStoreEntryView> before = test::blipStoreEntries(input.at("PowerPoint Document"));
    std::vector<test::BlipStoreEntryView> after = test::blipStoreEntries(output.at("PowerPoint Document"));
    ASSERT_EQ(after.size(), 1u);
    // Compares the body of the store entry alone, so the test holds even if the entry sits
    // elsewhere in the document stream.
    EXPECT_EQ(after[0].body, before[0].body);
}

} // namespace
} // namespace trelvane
