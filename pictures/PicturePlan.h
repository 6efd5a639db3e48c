#pragma once

#include "pictures/PictureDisplay.h"
#include "pictures/PictureUse.h"

#include <vector>

namespace trelvane {

struct JobSettings;
class RasterImage;

// Half away from zero, as pixel rectangles are rounded.
double roundHalfAwayFromZero(double value);

// Where a picture is cropped and the size it is resampled to, worked out from its pixel size and
// its uses alone: the part kept is the union of what the uses show (each fraction clamped to the
// picture), and the size is the largest any use shows it at on the display, never above the
// part's own. Every container format plans its pictures with it.
struct PicturePlan {
    bool crop = false;
    int left = 0;
    int top = 0;
    int width = 0; // after the crop (the picture's size when there is none)
    int height = 0;
    bool resample = false;
    int newWidth = 0;
    int newHeight = 0;
    // The pixel size at which the largest use shows the (cropped) picture on the display; 0 when
    // no use says.
    int shownWidth = 0;
    int shownHeight = 0;
    // Each use's crop, in the order of the uses, re-expressed against the cropped picture when
    // there is a crop (the uses' own otherwise).
    std::vector<PictureCrop> crops;

    // The plan for a picture of width x height pixels. Without cropping (JobSettings::cropPictures)
    // the picture keeps every pixel; without resizing (resizePictures), or when a use makes a
    // colour transparent, it keeps its size. A union the crop would refuse (empty, or outside the
    // picture: fractions of opposite sides that overlap) is planned as it is and nothing further:
    // apply then throws.
    static PicturePlan make(int width, int height, const std::vector<PictureUse>& uses,
                            const PictureDisplay& display, const JobSettings& settings);

    // The planned part is not empty and lies inside a picture of width x height.
    bool partFits(int pictureWidth, int pictureHeight) const;
    // Crops and resamples the image as planned. Throws RasterImageException as RasterImage::crop
    // and RasterImage::resample do.
    void apply(RasterImage& image) const;
};

} // namespace trelvane
