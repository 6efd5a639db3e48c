#include "pictures/PictureDisplay.h"

namespace trelvane {

DisplayFit fitSlideIntoDisplay(int displayWidth, int displayHeight, double slideWidth, double slideHeight) {
    double w = displayWidth;
    double h = displayHeight;
    if (!(slideWidth > 0) || !(slideHeight > 0) || h <= 0)
        return {w, h}; // no usable slide size: the display itself is the best guess
    double aspect = slideWidth / slideHeight;
    if (w / h > aspect)
        return {h * aspect, h};
    return {w, w / aspect};
}

} // namespace trelvane
