/*
 * Stores the window as two corners, so an extent becomes a far corner using the origin in force at
 * that moment.
 */
#include "pictures/MetafileContext.h"

#include <algorithm>
#include <limits>

namespace trelvane {

namespace {

// origin + extent, held to the 32-bit range instead of overflowing.
std::int32_t farEdge(std::int32_t origin, std::int32_t extent) {
    constexpr std::int64_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t highest = std::numeric_limits<std::int32_t>::max();
    // Widening origin makes the sum 64-bit, so 2147483647 + 1 clamps to 2147483647.
    return static_cast<std::int32_t>(std::clamp(std::int64_t{origin} + extent, lowest, highest));
}

} // namespace

void MetafileContext::setWindowOrg(std::int32_t x, std::int32_t y) {
    window_.x1 = x;
    window_.y1 = y;
}

// With origin 10, an extent of -30 puts x2 at -20, left of x1.
void MetafileContext::setWindowExt(std::int32_t cx, std::int32_t cy) {
    window_.x2 = farEdge(window_.x1, cx);
    window_.y2 = farEdge(window_.y1, cy);
    hasWindowExt_ = true;
}

void MetafileContext::setViewportOrg(std::int32_t x, std::int32_t y) {
    viewport_.x1 = x;
    viewport_.y1 = y;
}

} // namespace trelvane
