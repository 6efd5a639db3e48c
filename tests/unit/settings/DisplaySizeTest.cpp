/*
 * Checks how display sizes are read from text, written as text, ordered and gathered into a list.
 * The text tests send sizes through the parser and the formatter, and the order test covers the
 * less-than operator. The list tests turn their results into strings with a shared helper, so a
 * mismatch prints readable sizes and not raw structs.
 */
#include "settings/DisplaySize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvane {
namespace {

std::vector<std::string> texts(const std::vector<DisplaySize>& sizes) {
    std::vector<std::string> out;
    for (const DisplaySize& size : sizes)
        out.push_back(formatDisplaySize(size));
    return out;
}

TEST(DisplaySizeText, Parse) {
    struct Case {
        std::string text;
        int width;
        int height;
    };
    // Only a lowercase x splits the text, and a side without digits becomes 0 by itself: 1024x
    // gives 1024 and 0. With two separators the outer numbers count, so 1x2x3 gives 1 and 3. A
    // number too large for an int stops at 2147483647.
    const Case cases[] = {
        {"1024x768", 1024, 768},
        {"1024X768", 0, 0},
        {"1024x", 1024, 0},
        {"x768", 0, 768},
        {" 1024x768", 0, 0},
        {"1024x768 ", 0, 0},
        {"", 0, 0},
        {"1024", 0, 0},
        {"x", 0, 0},
        {"1x2x3", 1, 3},
        {"-1x5", 0, 0},
        {"99999999999x1", 2147483647, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        DisplaySize size = parseDisplaySize(c.text);
        EXPECT_EQ(size.width, c.width);
        EXPECT_EQ(size.height, c.height);
    }
}

TEST(DisplaySizeText, FormatRoundTrips) {
    const DisplaySize sizes[] = {{1024, 768}, {240, 320}, {0, 0}, {1, 99999}};
    for (const DisplaySize& size : sizes) {
        std::string text = formatDisplaySize(size);
        EXPECT_EQ(text, std::to_string(size.width) + "x" + std::to_string(size.height));
        EXPECT_EQ(parseDisplaySize(text), size);
    }
    EXPECT_EQ(formatDisplaySize(800, 600), "800x600");
}

TEST(DisplaySizeOrder, PixelCountThenWidth) {
    struct Case {
        DisplaySize a;
        DisplaySize b;
        bool less;
    };
    // The product decides before the width does: 2000x10 has 20000 pixels and 100x300 has 30000,
    // so the wider size is the lesser one. 65536 times 65536 is 2 to the power of 32, which would
    // wrap to 0 in 32 bits and sort below 1x1.
    const Case cases[] = {
        {{800, 600}, {1024, 768}, true},
        {{1024, 768}, {800, 600}, false},
        {{240, 320}, {320, 240}, true}, // equal pixel counts: narrower first
        {{320, 240}, {240, 320}, false},
        {{640, 480}, {640, 480}, false},
        {{2000, 10}, {100, 300}, true},
        {{65536, 65536}, {1, 1}, false}, // pixel counts beyond 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(formatDisplaySize(c.a) + " < " + formatDisplaySize(c.b));
        EXPECT_EQ(c.a < c.b, c.less);
    }
}

TEST(DisplaySizeList, StandardSizesAlone) {
    EXPECT_EQ(texts(standardDisplaySizes()),
              (std::vector<std::string>{"1600x1200", "1280x1024", "1024x768", "800x600", "640x480", "320x240"}));
    EXPECT_EQ(texts(displaySizeList({})), texts(standardDisplaySizes()));
}

TEST(DisplaySizeList, CustomSizesAreMergedLargestFirst) {
    struct Case {
        const char* name;
        std::vector<DisplaySize> custom;
        std::vector<std::string> expected;
    };
    // 320x240 comes before 240x320: both have 76800 pixels, and of two equal counts the wider one
    // ranks as larger.
    const Case cases[] = {
        {"two between",
         {{1152, 864}, {1400, 1050}},
         {"1600x1200", "1400x1050", "1280x1024", "1152x864", "1024x768", "800x600", "640x480", "320x240"}},
        {"equal count, wider first",
         {{240, 320}},
         {"1600x1200", "1280x1024", "1024x768", "800x600", "640x480", "320x240", "240x320"}},
        {"larger and smaller than all",
         {{100, 100}, {2560, 1600}},
         {"2560x1600", "1600x1200", "1280x1024", "1024x768", "800x600", "640x480", "320x240", "100x100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(displaySizeList(c.custom)), c.expected);
    }
}

} // namespace
} // namespace trelvane
