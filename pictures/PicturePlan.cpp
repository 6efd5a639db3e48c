/*
 * Turns a picture's pixel size and its uses into one plan, then carries that plan out on an image.
 * Planning first takes the union of the areas the uses show, re-expresses each crop against it,
 * and only then derives the resampled size from those new crops, so the two stages cannot be
 * swapped. Crops that are not valid are passed over in both stages but keep their place in the
 * list, which stays parallel to the uses.
 */
#include "pictures/PicturePlan.h"

#include "engine/api/JobSettings.h"
#include "pictures/RasterImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace trelvane {

namespace {

struct Rectangle {
    double x1, y1, x2, y2;
};

// Right and bottom are cut from the far side: with a width of 400, left 0.25 and right 0.25 give
// x1 = 100 and x2 = 300. Negative fractions put an edge outside the picture.
Rectangle visibleArea(const PictureCrop& crop, double width, double height) {
    return {crop.left * width, crop.top * height, (1 - crop.right) * width, (1 - crop.bottom) * height};
}

// Clamped before the cast, because converting a double beyond the range of int is undefined.
int toPixels(double value) {
    double rounded = roundHalfAwayFromZero(value);
    constexpr double limit = std::numeric_limits<int>::max();
    return static_cast<int>(std::clamp(rounded, -limit, limit));
}

// Drops the fraction, so 960.7 gives 960, and never returns less than 1.
int toTargetSize(double value) {
    if (!(value >= 1)) // below 1, and NaN
        return 1;
    return static_cast<int>(std::min(value, static_cast<double>(std::numeric_limits<int>::max())));
}

} // namespace

// Each sign needs its own branch: -2.5 becomes ceil(-3) = -3, where floor(value + 0.5) would give
// -2.
double roundHalfAwayFromZero(double value) {
    return value >= 0 ? std::floor(value + 0.5) : std::ceil(value - 0.5);
}

// The sums are made in 64 bits, as left + width can exceed an int.
bool PicturePlan::partFits(int pictureWidth, int pictureHeight) const {
    return width >= 1 && height >= 1 && left >= 0 && top >= 0 &&
           static_cast<std::int64_t>(left) + width <= pictureWidth &&
           static_cast<std::int64_t>(top) + height <= pictureHeight;
}

PicturePlan PicturePlan::make(int imageWidth, int imageHeight, const std::vector<PictureUse>& uses,
                              const PictureDisplay& display, const JobSettings& settings) {
    PicturePlan plan;
    plan.width = imageWidth;
    plan.height = imageHeight;
    plan.crops.reserve(uses.size());
    for (const PictureUse& use : uses)
        plan.crops.push_back(use.crop);

    if (settings.cropPictures) {
        const double width = imageWidth;
        const double height = imageHeight;
        bool any = false;
        Rectangle area{};
        for (const PictureCrop& crop : plan.crops) {
            if (!crop.isValid())
                continue;
            Rectangle visible = visibleArea(crop, width, height);
            if (!any)
                area = visible;
            area = {std::min(area.x1, visible.x1), std::min(area.y1, visible.y1),
                    std::max(area.x2, visible.x2), std::max(area.y2, visible.y2)};
            any = true;
        }
        if (!any)
            return plan;
        // Space that a negative crop adds around the picture holds no pixels, so the union stops
        // at the picture's edges.
        if (!(area.x1 > 0))
            area.x1 = 0;
        if (!(area.y1 > 0))
            area.y1 = 0;
        if (!(width > area.x2))
            area.x2 = width;
        if (!(height > area.y2))
            area.y2 = height;
        if (!(width == area.x2 - area.x1 && height == area.y2 - area.y1)) {
            // Invalid crops are included here, so that index j means the same use in both lists.
            std::vector<Rectangle> visible;
            visible.reserve(plan.crops.size());
            for (const PictureCrop& crop : plan.crops)
                visible.push_back(visibleArea(crop, width, height));
            // The edges are rounded and the size taken between them: rounding the size on its own
            // can put the right or bottom edge one pixel outside the picture.
            plan.crop = true;
            plan.left = toPixels(area.x1);
            plan.top = toPixels(area.y1);
            plan.width = toPixels(area.x2) - plan.left;
            plan.height = toPixels(area.y2) - plan.top;
            // The crop itself refuses an empty or outside rectangle; nothing further is planned.
            if (!plan.partFits(imageWidth, imageHeight))
                return plan;
            const double newWidth = plan.width;
            const double newHeight = plan.height;
            // With a width of 400 and uses showing 100 to 300 and 200 to 400, the part kept is 300
            // wide: the first use gets left 0 and right 1/3, the second left 1/3 and right 0.
            for (std::size_t j = 0; j < plan.crops.size(); ++j)
                plan.crops[j] = {(visible[j].x1 - area.x1) / newWidth, (visible[j].y1 - area.y1) / newHeight,
                                 1 - (visible[j].x2 - area.x1) / newWidth,
                                 1 - (visible[j].y2 - area.y1) / newHeight};
        }
    }

    double maxWidth = 0;
    double maxHeight = 0;
    bool any = false;
    for (std::size_t j = 0; j < uses.size(); ++j) {
        const PictureCrop& crop = plan.crops[j];
        if (!crop.isValid())
            continue;
        double shownWidth = uses[j].width / display.slideWidth * display.fittedWidth;
        double shownHeight = uses[j].height / display.slideHeight * display.fittedHeight;
        // A shape half as wide as the slide, on a fitted width of 1920, is shown at 960; if its
        // crop leaves half the picture, the whole needs 1920 pixels.
        double neededWidth = shownWidth / ((1 - crop.right) - crop.left);
        double neededHeight = shownHeight / ((1 - crop.bottom) - crop.top);
        // Each axis keeps its own maximum, possibly from different uses. Starting at 0 discards
        // the negative size that overlapping opposite crops produce.
        if (neededWidth > maxWidth)
            maxWidth = neededWidth;
        if (neededHeight > maxHeight)
            maxHeight = neededHeight;
        any = true;
    }
    if (!any)
        return plan;
    plan.shownWidth = toTargetSize(maxWidth); // as the resampled size: a reduced picture is shown at it
    plan.shownHeight = toTargetSize(maxHeight);
    // One such use is enough to stop resampling, since all uses share the same pixels; the shown
    // size is already set by then.
    const bool transparentColour =
        std::any_of(uses.begin(), uses.end(), [](const PictureUse& use) { return use.transparentColour; });
    if (transparentColour || !settings.resizePictures)
        return plan;
    const double width = plan.width;
    const double height = plan.height;
    plan.resample = true;
    // A width of 3000 needed at 960.7 becomes 960, while a width of 500 stays 500.
    plan.newWidth = toTargetSize(width > maxWidth ? maxWidth : width);
    plan.newHeight = toTargetSize(height > maxHeight ? maxHeight : height);
    return plan;
}

// The crop must come first: its rectangle is in the original picture's pixels, and the new size
// was worked out for the cropped part.
void PicturePlan::apply(RasterImage& image) const {
    if (crop)
        image.crop(left, top, width, height);
    if (resample)
        image.resample(newWidth, newHeight);
}

} // namespace trelvane
