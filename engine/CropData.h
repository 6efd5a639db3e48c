#pragma once

#include "pictures/PicturePlan.h" // roundHalfAwayFromZero, as pixel rectangles are rounded
#include "pictures/PictureUse.h"

namespace trelvane {

class ShapePropertyTable;

// One shape's crop of one picture, as fractions of the picture as stored: 0 cuts nothing, 0.25
// a quarter; negative values frame the picture with space around it.
class CropData {
public:
    CropData(double left, double top, double right, double bottom, ShapePropertyTable* shape)
        : crop_{left, top, right, bottom}, shape_(shape) {}
    virtual ~CropData() = default;

    double left() const { return crop_.left; }
    double top() const { return crop_.top; }
    double right() const { return crop_.right; }
    double bottom() const { return crop_.bottom; }
    const PictureCrop& crop() const { return crop_; }
    void setCrop(const PictureCrop& crop) { crop_ = crop; }
    ShapePropertyTable* shape() const { return shape_; }

    // Each fraction below 1 (opposite sides may still overlap).
    bool isValid() const { return crop_.isValid(); }
    // Writes the four fractions into the shape's crop properties; nothing for a shape without one.
    void applyToShape() const;

private:
    PictureCrop crop_;
    ShapePropertyTable* shape_;
};

} // namespace trelvane
