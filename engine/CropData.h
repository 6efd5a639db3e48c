#pragma once

namespace trelvane {

class ShapePropertyTable;

// One shape's crop of one picture, as fractions of the picture as stored: 0 cuts nothing, 0.25
// a quarter; negative values frame the picture with space around it.
class CropData {
public:
    CropData(double left, double top, double right, double bottom, ShapePropertyTable* shape)
        : bottom_(bottom), left_(left), shape_(shape), right_(right), top_(top) {}
    virtual ~CropData() = default;

    double left() const { return left_; }
    double top() const { return top_; }
    double right() const { return right_; }
    double bottom() const { return bottom_; }
    void setLeft(double value) { left_ = value; }
    void setTop(double value) { top_ = value; }
    void setRight(double value) { right_ = value; }
    void setBottom(double value) { bottom_ = value; }
    ShapePropertyTable* shape() const { return shape_; }

    // Each fraction below 1 (opposite sides may still overlap).
    bool isValid() const { return left_ < 1 && top_ < 1 && right_ < 1 && bottom_ < 1; }
    // Writes the four fractions into the shape's crop properties; nothing for a shape without one.
    void applyToShape() const;

private:
    double bottom_;
    double left_;
    ShapePropertyTable* shape_;
    double right_;
    double top_;
};

// Half away from zero, as pixel rectangles are rounded.
double roundHalfAwayFromZero(double value);

} // namespace trelvane
