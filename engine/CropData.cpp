/*
 * Hands a crop to its shape and rounds symmetrically about zero.
 */
#include "engine/CropData.h"

#include "engine/ShapePropertyTable.h"

#include <cmath>

namespace trelvane {

void CropData::applyToShape() const {
    if (shape_)
        shape_->setCrop(left_, top_, right_, bottom_);
}

// 2.5 gives 3 and -2.5 gives -3; floor(value + 0.5) alone would give -2.
double roundHalfAwayFromZero(double value) { return value >= 0 ? std::floor(value + 0.5) : std::ceil(value - 0.5); }

} // namespace trelvane
