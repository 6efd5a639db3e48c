// Where a picture is cropped and the size it is resampled to, from its uses alone.
#include "pictures/PicturePlan.h"

#include "engine/api/JobSettings.h"
#include "tests/support/NamedCases.h"
#include "tests/unit/picturedecisions/PictureUses.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace trelvane {
namespace {

using test::caseName;
using test::PrintTo;

using decisiontest::display;
using decisiontest::quarterSlide;
using decisiontest::use;
using decisiontest::wholeSlide;

// In pixels of the source picture. The width comes out negative when the crops from left and right
// overlap.
struct Part {
    int left, top, width, height;
};
struct Size {
    int width, height;
};

// The defaults are the plan for a picture without uses: the whole 800 x 600, neither cropped nor
// resampled, and no need. A case states what differs.
struct PlanCase {
    const char* name;
    std::vector<PictureUse> uses = {};
    // Display pixels across and down, then the slide's width and height in the unit of the uses.
    // The initialiser is qualified because the member hides the other display here.
    PictureDisplay display = decisiontest::display;
    void (*change)(JobSettings&) = nullptr;
    bool crop = false;
    Part part{0, 0, 800, 600}; // of the 800 x 600 picture
    bool resample = false;
    // Compared when resample is set; otherwise the plan's new size is not looked at.
    Size size{0, 0};  // resampled to
    Size shown{0, 0}; // the largest use's need
    std::vector<PictureCrop> crops = {};
};

// The crops of the uses still count for the size: a quarter slide showing half the width takes 256
// pixels, so the whole picture needs 512.
void noCropping(JobSettings& settings) {
    settings.cropPictures = false;
}
// The need is still worked out and expected in shown, although nothing is resampled.
void noResizing(JobSettings& settings) {
    settings.resizePictures = false;
}

// A use needs its size on the display, divided by the fraction it shows, times the fraction kept.
// In UnionOfTwoUsesSideBySide that is 177.8 / 0.25 x 0.75 = 533.3, and the part of a pixel is
// dropped. The largest need is taken for width and height separately, so LargestUseDecidesTheSize
// gets 512 from its second use and 576 from its third. The size is then held to the pixels there
// are: 1024 x 768 shown gives 800 x 600.
std::vector<PlanCase> planCases() {
    // Thirds arise where three quarters are kept. In UnionOfTwoUsesOneAboveTheOther the part runs
    // from 0.25 to 1 of the height: the use starting at 0.5 loses 0.25 / 0.75 at its top, the use
    // ending at 0.5 loses 0.5 / 0.75 at its bottom.
    const double third = 1.0 / 3, twoThirds = 2.0 / 3;
    // A crop of 1 on one side shows nothing and is ignored for part and need, yet still restated:
    // against a part from 0.5 to 1, {0, 0, 1, 0} becomes {-1, 0, 2, 0}. Two sides of 0.6 overlap
    // instead: the part runs from 480 back to 320, a width of -160, and the crop stays as given.
    // With a slide size of 0 the need is the largest int, so the picture keeps its own size.
    return {
        {.name = "NoUsesNeitherCropsNorResamples"},
        {.name = "NoUsesWithoutCropping", .change = noCropping},
        {.name = "OneUseShownSmallerIsResampled",
         .uses = {quarterSlide()},
         .resample = true,
         .size = {256, 192},
         .shown = {256, 192},
         .crops = {{}}},
        {.name = "ShownLargerThanItsPixelsKeepsItsSize",
         .uses = {wholeSlide()},
         .resample = true,
         .size = {800, 600},
         .shown = {1024, 768},
         .crops = {{}}},
        {.name = "LargestUseDecidesTheSize",
         .uses = {quarterSlide(), use(2880, 2160), use(720, 3240)},
         .resample = true,
         .size = {512, 576},
         .shown = {512, 576},
         .crops = {{}, {}, {}}},
        {.name = "SizeInAnotherUnit",
         .uses = {use(2286000, 1714500)},
         .display = {1024, 768, 9144000, 6858000},
         .resample = true,
         .size = {256, 192},
         .shown = {256, 192},
         .crops = {{}}},
        // 1000 master units are 177.8 pixels wide (1000 / 5760 x 1024) and high (1000 / 4320 x 768).
        {.name = "UnionOfTwoUsesSideBySide",
         .uses = {use(1000, 4320, {0, 0, 0.75, 0}), use(1000, 4320, {0.5, 0, 0.25, 0})},
         .crop = true,
         .part = {0, 0, 600, 600},
         .resample = true,
         .size = {533, 600},
         .shown = {533, 768},
         .crops = {{0, 0, twoThirds, 0}, {twoThirds, 0, 0, 0}}},
        {.name = "UnionOfTwoUsesOneAboveTheOther",
         .uses = {use(5760, 1000, {0, 0.5, 0, 0}), use(5760, 1000, {0, 0.25, 0, 0.5})},
         .crop = true,
         .part = {0, 150, 800, 450},
         .resample = true,
         .size = {800, 450},
         .shown = {1024, 533},
         .crops = {{0, third, 0, 0}, {0, 0, 0, twoThirds}}},
        {.name = "CroppedPartIsResampledForTheUseShowingIt",
         .uses = {quarterSlide({0.5, 0, 0, 0})},
         .crop = true,
         .part = {400, 0, 400, 600},
         .resample = true,
         .size = {256, 192},
         .shown = {256, 192},
         .crops = {{}}},
        {.name = "NegativeCropIsClampedToThePicture",
         .uses = {wholeSlide({-0.25, 0, 0.5, 0})},
         .crop = true,
         .part = {0, 0, 400, 600},
         .resample = true,
         .size = {400, 600},
         .shown = {682, 768},
         .crops = {{-0.5, 0, 0, 0}}},
        {.name = "NegativeCropAllRoundKeepsThePicture",
         .uses = {use(1000, 1000, {-0.1, -0.1, -0.1, -0.1})},
         .resample = true,
         .size = {148, 148},
         .shown = {148, 148},
         .crops = {{-0.1, -0.1, -0.1, -0.1}}},
        {.name = "UseWithoutCropKeepsThePictureWhole",
         .uses = {wholeSlide(), quarterSlide({0.5, 0, 0, 0})},
         .resample = true,
         .size = {800, 600},
         .shown = {1024, 768},
         .crops = {{}, {0.5, 0, 0, 0}}},
        {.name = "InvalidCropIsLeftOutOfTheUnionAndTheSize",
         .uses = {quarterSlide({0.5, 0, 0, 0}), wholeSlide({0, 0, 1, 0})},
         .crop = true,
         .part = {400, 0, 400, 600},
         .resample = true,
         .size = {256, 192},
         .shown = {256, 192},
         .crops = {{0, 0, 0, 0}, {-1, 0, 2, 0}}},
        {.name = "OnlyInvalidCropsNeitherCropNorResample",
         .uses = {quarterSlide({0, 0, 1, 0})},
         .crops = {{0, 0, 1, 0}}},
        {.name = "OverlappingSidesArePlannedButNotFitted",
         .uses = {quarterSlide({0.6, 0, 0.6, 0})},
         .crop = true,
         .part = {480, 0, -160, 600},
         .crops = {{0.6, 0, 0.6, 0}}},
        {.name = "TransparentColourOnlyCrops",
         .uses = {use(1440, 1080, {0.5, 0, 0, 0}, true)},
         .crop = true,
         .part = {400, 0, 400, 600},
         .shown = {256, 192},
         .crops = {{}}},
        {.name = "WithoutResizingOnlyCrops",
         .uses = {quarterSlide({0.5, 0, 0, 0})},
         .change = noResizing,
         .crop = true,
         .part = {400, 0, 400, 600},
         .shown = {256, 192},
         .crops = {{}}},
        {.name = "WithoutCroppingTheVisiblePartSetsTheNeed",
         .uses = {quarterSlide({0.5, 0, 0, 0})},
         .change = noCropping,
         .resample = true,
         .size = {512, 192},
         .shown = {512, 192},
         .crops = {{0.5, 0, 0, 0}}},
        {.name = "NoSlideSizeAsksForTheLargestSize",
         .uses = {quarterSlide()},
         .display = {1024, 768, 0, 0},
         .resample = true,
         .size = {800, 600},
         .shown = {2147483647, 2147483647},
         .crops = {{}}},
    };
}

class PicturePlanCases : public testing::TestWithParam<PlanCase> {};

TEST_P(PicturePlanCases, CropsToTheUnionAndFitsTheLargestUse) {
    const PlanCase& c = GetParam();
    JobSettings settings;
    if (c.change)
        c.change(settings);
    const PicturePlan plan = PicturePlan::make(800, 600, c.uses, c.display, settings);
    EXPECT_EQ(plan.crop, c.crop);
    // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
    // The part is compared in uncropped cases too, where it is the whole picture.
    EXPECT_EQ((std::array{plan.left, plan.top, plan.width, plan.height}),
              (std::array{c.part.left, c.part.top, c.part.width, c.part.height}));
    EXPECT_EQ(plan.resample, c.resample);
    if (c.resample) {
        EXPECT_EQ((std::array{plan.newWidth, plan.newHeight}), (std::array{c.size.width, c.size.height}));
    }
    EXPECT_EQ((std::array{plan.shownWidth, plan.shownHeight}), (std::array{c.shown.width, c.shown.height}));
    // In the table a part fails to fit just where its width is negative, so the sign is enough
    // here. That plan has crop set as well, so crop alone does not tell that the part can be used.
    EXPECT_EQ(plan.partFits(800, 600), c.part.width > 0);
    // Ends the case before the loop could index past the shorter list.
    ASSERT_EQ(plan.crops.size(), c.crops.size());
    for (std::size_t i = 0; i < c.crops.size(); ++i) {
        EXPECT_NEAR(plan.crops[i].left, c.crops[i].left, 1e-9) << "use " << i;
        EXPECT_NEAR(plan.crops[i].top, c.crops[i].top, 1e-9) << "use " << i;
        EXPECT_NEAR(plan.crops[i].right, c.crops[i].right, 1e-9) << "use " << i;
        EXPECT_NEAR(plan.crops[i].bottom, c.crops[i].bottom, 1e-9) << "use " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Uses, PicturePlanCases, testing::ValuesIn(planCases()), caseName<PlanCase>);

// Both slide measures share one unit, which cancels out in the aspect; the last two values are the
// expected pixels.
struct FitCase {
    const char* name;
    int displayWidth, displayHeight;
    double slideWidth, slideHeight;
    double width, height;
};

class SlideFit : public testing::TestWithParam<FitCase> {};

TEST_P(SlideFit, KeepsTheSlideAspectInAnyUnit) {
    const FitCase& c = GetParam();
    // One side of the slide meets the display and the other follows: 12192000 x 6858000 fills 1024
    // across and takes 1024 x 6858000 / 12192000 = 576 down, while 4320 x 5760 fills 768 down and
    // takes 576 across.
    const DisplayFit fit = fitSlideIntoDisplay(c.displayWidth, c.displayHeight, c.slideWidth, c.slideHeight);
    EXPECT_DOUBLE_EQ(fit.width, c.width);
    EXPECT_DOUBLE_EQ(fit.height, c.height);
}

// The last case has a slide width of 0 and so no aspect to keep: the whole display is expected.
INSTANTIATE_TEST_SUITE_P(Displays, SlideFit,
                         testing::Values(FitCase{"MasterUnitsFourByThree", 1024, 768, 5760, 4320, 1024, 768},
                                         FitCase{"EmuSixteenByNine", 1024, 768, 12192000, 6858000, 1024, 576},
                                         FitCase{"PortraitDisplay", 240, 320, 9144000, 6858000, 240, 180},
                                         FitCase{"TallSlide", 1024, 768, 4320, 5760, 576, 768},
                                         FitCase{"NoSlideSize", 1024, 768, 0, 4320, 1024, 768}),
                         caseName<FitCase>);

} // namespace
} // namespace trelvane
