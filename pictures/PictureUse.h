#pragma once

namespace trelvane {

// The fractions of a picture, as stored, that one use cuts off each side: 0 cuts nothing, 0.25 a
// quarter; negative values frame the picture with space around it.
struct PictureCrop {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    // Each fraction below 1 (opposite sides may still overlap). A use whose crop is not valid
    // neither widens the part kept nor asks for a size.
    bool isValid() const { return left < 1 && top < 1 && right < 1 && bottom < 1; }
};

// One place that shows a picture: a shape on a slide, a picture frame of a package part.
struct PictureUse {
    PictureCrop crop;
    // The size of the shape, in the unit of its slide's size (PictureDisplay): the part of the
    // picture its crop leaves is stretched over it.
    double width = 0;
    double height = 0;
    // The use makes one of the picture's colours transparent: the picture keeps its pixels (no
    // resampling) and is not made a JPEG.
    bool transparentColour = false;
};

} // namespace trelvane
