// One shape's crop of a picture: which crops are usable, how they are written into the shape, and
// the rounding of pixel rectangles.
#include "engine/CropData.h"

#include "tests/unit/picturepass/PicturePassSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace trelvane::passtest {
namespace {

struct ValidityCase {
    const char* name;
    double left, top, right, bottom;
    bool valid;
};

// GoogleTest picks this overload up and prints the case by name instead of dumping its bytes.
void PrintTo(const ValidityCase& c, std::ostream* os) { *os << c.name; }

class CropDataValidity : public testing::TestWithParam<ValidityCase> {};

// Sides are judged one by one: left and right of 0.6 overlap and are still valid, and a negative
// fraction, a frame around the picture, is valid too.
TEST_P(CropDataValidity, EveryFractionMustBeBelowOne) {
    const ValidityCase& c = GetParam();
    EXPECT_EQ(CropData(c.left, c.top, c.right, c.bottom, nullptr).isValid(), c.valid);
}

// NaN compares false with every number, so a check that rejects fractions of one or more would let
// it pass; it takes a check that demands less than one.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Fractions, CropDataValidity,
    testing::Values(ValidityCase{"NoCrop", 0, 0, 0, 0, true}, ValidityCase{"JustBelowOne", 0.999, 0.999, 0.999, 0.999, true},
                    ValidityCase{"LeftOne", 1.0, 0, 0, 0, false}, ValidityCase{"TopOne", 0, 1.0, 0, 0, false},
                    ValidityCase{"RightOne", 0, 0, 1.0, 0, false}, ValidityCase{"BottomOne", 0, 0, 0, 1.0, false},
                    ValidityCase{"AboveOne", 0, 0, 1.5, 0, false}, ValidityCase{"Frame", -0.5, -0.5, -0.5, -0.5, true},
                    ValidityCase{"OverlappingLeftAndRight", 0.6, 0, 0.6, 0, true},
                    ValidityCase{"OverlappingTopAndBottom", 0, 0.7, 0, 0.7, true},
                    ValidityCase{"NotANumber", nan, 0, 0, 0, false}),
    caseName<ValidityCase>);

// A presentation with one shape showing one picture, the shape cropped as given.
OpenedDeck oneShape(std::vector<Property> properties) {
    Deck deck;
    deck.pictures = {picture(blipType::png, test::patternBytes(100, 1))};
    Shape shape;
    shape.properties = std::move(properties);
    deck.shapes = {shape};
    return OpenedDeck(deck);
}

struct ApplyCase {
    const char* name;
    double left, top, right, bottom;
    std::int32_t storedLeft, storedTop, storedRight, storedBottom;
};

void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }

class CropDataApply : public testing::TestWithParam<ApplyCase> {};

// The product with 65536 is cut toward zero: 0.1 gives 6553.6 and is stored as 6553, and -0.1 as
// -6553, where rounding down would give -6554.
TEST_P(CropDataApply, StoresTheFractionsTruncatedTo16Point16) {
    const ApplyCase& c = GetParam();
    OpenedDeck opened = oneShape({});
    ShapePropertyTable& shape = opened.shape(0);
    // Shows that the crop found afterwards was added by applyToShape and not there before.
    ASSERT_FALSE(cropOf(shape).present);

    CropData(c.left, c.top, c.right, c.bottom, &shape).applyToShape();

    const CropValues values = cropOf(shape);
    EXPECT_TRUE(values.present);
    EXPECT_TRUE(shape.isDirty());
    EXPECT_EQ(values.left, c.storedLeft);
    EXPECT_EQ(values.top, c.storedTop);
    EXPECT_EQ(values.right, c.storedRight);
    EXPECT_EQ(values.bottom, c.storedBottom);
}

INSTANTIATE_TEST_SUITE_P(Fractions, CropDataApply,
                         testing::Values(ApplyCase{"LeftTenth", 0.1, 0, 0, 0, 6553, 0, 0, 0},
                                         ApplyCase{"EverySide", 0.25, 0.5, 0.125, 0.75, 16384, 32768, 8192, 49152},
                                         ApplyCase{"NegativeTowardZero", -0.1, 0, 0, -0.5, -6553, 0, 0, -32768}),
                         caseName<ApplyCase>);

TEST(CropDataApplyTo, ExistingCropIsOverwritten) {
    OpenedDeck opened = oneShape(crop(0.5, 0.5, 0, 0));
    ShapePropertyTable& shape = opened.shape(0);
    CropData(0, 0.25, 0, 0, &shape).applyToShape();
    const CropValues values = cropOf(shape);
    EXPECT_EQ(values.left, 0);
    EXPECT_EQ(values.top, 16384);
    EXPECT_EQ(values.right, 0);
    EXPECT_EQ(values.bottom, 0);
}

// With a null shape applyToShape must do nothing. The opened shape is there to notice a stray
// write: its crop stays 0.5, stored as 32768, and it does not become dirty.
TEST(CropDataApplyTo, WithoutAShapeNothingIsWritten) {
    OpenedDeck opened = oneShape(crop(0.5, 0, 0, 0));
    // Hides the crop function from here on, so the shape's properties have to be built before it.
    const CropData crop(0.1, 0.2, 0.3, 0.4, nullptr);
    crop.applyToShape();
    EXPECT_EQ(crop.shape(), nullptr);
    const CropValues values = cropOf(opened.shape(0));
    EXPECT_FALSE(opened.shape(0).isDirty());
    EXPECT_EQ(values.left, 32768);
    EXPECT_EQ(values.top, 0);
}

struct RoundingCase {
    const char* name;
    double value;
    double rounded;
};

void PrintTo(const RoundingCase& c, std::ostream* os) { *os << c.name; }

class CropDataRounding : public testing::TestWithParam<RoundingCase> {};

// The results are whole numbers that a double holds exactly, so they can be compared without a
// tolerance.
TEST_P(CropDataRounding, HalvesGoAwayFromZero) {
    EXPECT_EQ(roundHalfAwayFromZero(GetParam().value), GetParam().rounded);
}

// 2.5 and -2.5 tell this rule from its neighbours: rounding halves to even gives 2 and -2, and
// adding 0.5 and rounding down gives 3 but -2.
INSTANTIATE_TEST_SUITE_P(Values, CropDataRounding,
                         testing::Values(RoundingCase{"Zero", 0.0, 0.0}, RoundingCase{"BelowHalf", 0.49, 0.0},
                                         RoundingCase{"Half", 0.5, 1.0}, RoundingCase{"OneAndAHalf", 1.5, 2.0},
                                         RoundingCase{"TwoAndAHalf", 2.5, 3.0},
                                         RoundingCase{"NegativeHalf", -0.5, -1.0},
                                         RoundingCase{"NegativeTwoAndAHalf", -2.5, -3.0},
                                         RoundingCase{"NegativeBelowHalf", -1.4, -1.0}),
                         caseName<RoundingCase>);

} // namespace
} // namespace trelvane::passtest
