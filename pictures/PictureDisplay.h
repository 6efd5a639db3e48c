#pragma once

namespace trelvane {

// The width and height of the slide fitted into the display, keeping the slide's aspect.
struct DisplayFit {
    double width;
    double height;
};
// The slide's size is in any unit (master units, EMU); a slide without a usable size takes the
// whole display.
DisplayFit fitSlideIntoDisplay(int displayWidth, int displayHeight, double slideWidth, double slideHeight);

// How the size a picture is shown at maps to display pixels: the slide, in the unit its container
// measures shapes in, is shown as fittedWidth x fittedHeight pixels (fitSlideIntoDisplay).
struct PictureDisplay {
    double fittedWidth = 0;
    double fittedHeight = 0;
    double slideWidth = 0;
    double slideHeight = 0;
};

} // namespace trelvane
