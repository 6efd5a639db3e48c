#pragma once

// Uses of a picture on a 4:3 slide of 5760 x 4320 master units shown as 1024 x 768 pixels, for the
// tests of the picture decisions.

#include "pictures/PictureDisplay.h"
#include "pictures/PictureUse.h"

namespace trelvane::decisiontest {

inline const PictureDisplay display{1024, 768, 5760, 4320};

inline PictureUse use(double width, double height, PictureCrop crop = {}, bool transparentColour = false) {
    return {crop, width, height, transparentColour};
}
inline PictureUse wholeSlide(PictureCrop crop = {}) {
    return use(5760, 4320, crop);
} // 1024 x 768 pixels
inline PictureUse halfSlide(PictureCrop crop = {}) {
    return use(2880, 2160, crop);
} // 512 x 384 pixels
inline PictureUse quarterSlide(PictureCrop crop = {}) {
    return use(1440, 1080, crop);
} // 256 x 192 pixels

} // namespace trelvane::decisiontest
