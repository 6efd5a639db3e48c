/*
 * Copies crop fractions into the shape's property table.
 */
#include "engine/CropData.h"

#include "engine/ShapePropertyTable.h"

namespace trelvane {

// Until this runs, setCrop changes only crop_.
void CropData::applyToShape() const {
    if (shape_)
        shape_->setCrop(crop_.left, crop_.top, crop_.right, crop_.bottom);
}

} // namespace trelvane
