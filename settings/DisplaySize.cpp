/*
 * Converts display sizes to and from text and builds the sorted list of sizes. Parsing first
 * rejects foreign characters and then reads digits from two positions, so leadingNumber can simply
 * stop at the first non-digit. The list joins the fixed standard sizes with the caller's custom
 * ones.
 */
#include "settings/DisplaySize.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace trelvane {

namespace {

// The decimal number at text[pos] (0 when there is no digit), saturating at INT_MAX.
int leadingNumber(const std::string& text, std::size_t pos) {
    long long value = 0;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        value = value * 10 + (text[pos] - '0');
        // Checked after each digit, so value stays far below the long long limit however long the
        // text is.
        if (value > INT_MAX)
            return INT_MAX;
    }
    return static_cast<int>(value);
}

} // namespace

std::string formatDisplaySize(int width, int height) {
    char text[32];
    std::snprintf(text, sizeof text, "%dx%d", width, height);
    return text;
}

std::string formatDisplaySize(const DisplaySize& size) { return formatDisplaySize(size.width, size.height); }

DisplaySize parseDisplaySize(const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789x") != std::string::npos)
        return {};
    // "12x34x56" gives 12 x 56, and "x600" gives 0 x 600.
    std::size_t lastX = text.rfind('x');
    if (lastX == std::string::npos)
        return {};
    return {leadingNumber(text, 0), leadingNumber(text, lastX + 1)};
}

const std::vector<DisplaySize>& standardDisplaySizes() {
    static const std::vector<DisplaySize> sizes = {{1600, 1200}, {1280, 1024}, {1024, 768},
                                                   {800, 600},   {640, 480},   {320, 240}};
    return sizes;
}

std::vector<DisplaySize> displaySizeList(const std::vector<DisplaySize>& customSizes) {
    std::vector<DisplaySize> list = standardDisplaySizes();
    list.insert(list.end(), customSizes.begin(), customSizes.end());
    std::stable_sort(list.begin(), list.end());
    // Reversing the ascending stable sort puts a custom size ahead of an equal standard one.
    std::reverse(list.begin(), list.end());
    return list;
}

} // namespace trelvane
