#pragma once

#include "pictures/QvRectangle.h"

#include <cstdint>

namespace trelvane {

// The part of a metafile's drawing state that decides whether a bitmap fills the picture: the
// window (origin in x1, y1; origin + extent in x2, y2), the viewport origin, and whether a window
// extent has been set. The default context has window and viewport (0, 0, 1, 1) and no extent.
class MetafileContext {
public:
    MetafileContext() = default;
    MetafileContext(const MetafileContext&) = default;
    MetafileContext& operator=(const MetafileContext&) = default;
    virtual ~MetafileContext() = default;

    // Moves the window's top-left corner; the far corner stays where it is.
    void setWindowOrg(std::int32_t x, std::int32_t y);
    // Places the far corner at origin + extent and records that an extent was set.
    void setWindowExt(std::int32_t cx, std::int32_t cy);
    void setViewportOrg(std::int32_t x, std::int32_t y);

    bool hasWindowExt() const { return hasWindowExt_; }
    const QvRectangle<std::int32_t>& window() const { return window_; }
    const QvRectangle<std::int32_t>& viewport() const { return viewport_; }

private:
    QvRectangle<std::int32_t> window_{0, 0, 1, 1};
    QvRectangle<std::int32_t> viewport_{0, 0, 1, 1};
    bool hasWindowExt_ = false;
};

} // namespace trelvane
