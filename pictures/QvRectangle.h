#pragma once

namespace trelvane {

// An axis-aligned rectangle: left (x1), top (y1), right (x2), bottom (y2). Right and bottom are
// exclusive ends, so the width is x2 - x1 and the height y2 - y1. Used with double (anchor
// rectangles and visible areas) and with std::int32_t (metafile windows and bitmap rectangles).
// Users do the arithmetic; the type itself only holds the four values.
template <typename T> class QvRectangle {
public:
    QvRectangle() = default;
    QvRectangle(T left, T top, T right, T bottom) : x1(left), y1(top), x2(right), y2(bottom) {}
    QvRectangle(const QvRectangle&) = default;
    QvRectangle& operator=(const QvRectangle&) = default;
    virtual ~QvRectangle() = default;

    T x1{};
    T y1{};
    T x2{};
    T y2{};
};

} // namespace trelvane
