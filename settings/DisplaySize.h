#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace trelvane {

// A display size in pixels; 0 x 0 stands for an invalid size.
class DisplaySize {
public:
    DisplaySize() = default;
    DisplaySize(int widthPixels, int heightPixels) : width(widthPixels), height(heightPixels) {}
    DisplaySize(const DisplaySize&) = default;
    DisplaySize& operator=(const DisplaySize&) = default;
    virtual ~DisplaySize() = default;

    std::int64_t pixelCount() const { return static_cast<std::int64_t>(width) * height; }

    // Smaller pixel count first; equal counts are ordered by width.
    friend bool operator<(const DisplaySize& a, const DisplaySize& b) {
        if (a.pixelCount() != b.pixelCount())
            return a.pixelCount() < b.pixelCount();
        return a.width < b.width;
    }
    friend bool operator==(const DisplaySize& a, const DisplaySize& b) {
        return a.width == b.width && a.height == b.height;
    }

    int width = 0;
    int height = 0;
};

// "<width>x<height>" in decimal, for example "1024x768".
std::string formatDisplaySize(const DisplaySize& size);
std::string formatDisplaySize(int width, int height);

// The inverse of formatDisplaySize, tolerant in one way only: a text of digits and "x" whose
// width is the leading number and whose height is the number after the last "x" (a missing
// number is 0). Any other character, an empty text or a text without "x" gives 0 x 0.
DisplaySize parseDisplaySize(const std::string& text);

// 1600x1200, 1280x1024, 1024x768, 800x600, 640x480, 320x240, in this order.
const std::vector<DisplaySize>& standardDisplaySizes();

// The standard and the custom sizes, largest first (by pixel count, then by width).
std::vector<DisplaySize> displaySizeList(const std::vector<DisplaySize>& customSizes);

} // namespace trelvane
