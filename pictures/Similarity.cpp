#include "pictures/Similarity.h"

#include "pictures/PixelOps.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <utility>

namespace trelvane {

namespace {

[[noreturn]] void outOfMemory() {
    throw PixelError("Out of memory");
}

[[noreturn]] void emptyPicture() {
    throw PixelError("Similarity of an empty picture");
}

bool fitsPlane(int width, int height) {
    return width >= 1 && height >= 1 &&
           static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= FastImage::maxPixels;
}

// A colour sample composited over white with its alpha, rounded to nearest.
inline std::uint32_t overWhite(std::uint32_t value, std::uint32_t alpha) {
    return (value * alpha + 255u * (255u - alpha) + 127u) / 255u;
}

// Thousandths of each sample's luma share; the red table also holds the 500 that rounds the sum.
struct LumaShares {
    std::array<std::uint32_t, 256> red{}, green{}, blue{};
};

constexpr LumaShares makeLumaShares() {
    LumaShares shares;
    for (std::uint32_t value = 0; value < 256; ++value) {
        shares.red[value] = 299u * value + 500u;
        shares.green[value] = 587u * value;
        shares.blue[value] = 114u * value;
    }
    return shares;
}

constexpr LumaShares lumaShares = makeLumaShares();

// BT.601 luma of 8-bit red, green and blue, (299 R + 587 G + 114 B + 500) / 1000: rounded to
// nearest, halves upwards. Table look-ups beat the three multiplications here.
inline std::uint8_t lumaOf(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return static_cast<std::uint8_t>((lumaShares.red[red] + lumaShares.green[green] + lumaShares.blue[blue]) /
                                     1000u);
}

// Ink removed from white: (255 - ink) (255 - black) / 255, rounded to nearest.
inline std::uint32_t fromInk(std::uint32_t ink, std::uint32_t black) {
    return ((255u - ink) * (255u - black) + 127u) / 255u;
}

// Makes the shown luma of one source row at a time, reading only width pixels of that row.
class LumaRows {
public:
    explicit LumaRows(const FastImage& image) : image_(image), width_(static_cast<std::size_t>(image.width)) {
        if (image.colourType == ColourType::palette) {
            // Indices beyond the palette show as opaque black, as expandPalette makes them.
            paletteLuma_.fill(0);
            const std::size_t entries = std::min(image.palette.size(), paletteLuma_.size());
            for (std::size_t i = 0; i < entries; ++i) {
                const PaletteEntry& entry = image.palette[i];
                const std::uint32_t alpha = image.paletteHasAlpha ? entry.alpha : 255u;
                paletteLuma_[i] = lumaOf(overWhite(entry.red, alpha), overWhite(entry.green, alpha),
                                         overWhite(entry.blue, alpha));
            }
        }
    }

    void make(std::size_t y, std::uint8_t* out) const {
        const std::size_t n = width_;
        if (image_.colourType == ColourType::palette) {
            const std::uint8_t* from = image_.indices.data() + y * n;
            for (std::size_t x = 0; x < n; ++x)
                out[x] = paletteLuma_[from[x]];
            return;
        }
        const std::uint8_t* from = image_.pixels.data() + y * static_cast<std::size_t>(image_.stride);
        switch (image_.colourType) {
        case ColourType::grey:
            if (image_.hasColourKey) {
                const std::uint8_t key = image_.colourKey[3];
                for (std::size_t x = 0; x < n; ++x)
                    out[x] = from[x] == key ? std::uint8_t{255} : from[x];
            } else {
                std::memcpy(out, from, n);
            }
            break;
        case ColourType::rgb:
            if (image_.hasColourKey) {
                const std::uint8_t red = image_.colourKey[0], green = image_.colourKey[1],
                                   blue = image_.colourKey[2];
                for (std::size_t x = 0; x < n; ++x, from += 3) {
                    const bool key = from[0] == red && from[1] == green && from[2] == blue;
                    out[x] = key ? std::uint8_t{255} : lumaOf(from[0], from[1], from[2]);
                }
            } else {
                for (std::size_t x = 0; x < n; ++x, from += 3)
                    out[x] = lumaOf(from[0], from[1], from[2]);
            }
            break;
        case ColourType::greyAlpha:
        case ColourType::rgba:
            // Opaque and fully transparent pixels, the common ones, skip the compositing (whose
            // result they equal).
            for (std::size_t x = 0; x < n; ++x, from += 4) {
                const std::uint32_t alpha = from[3];
                if (alpha == 255)
                    out[x] = lumaOf(from[0], from[1], from[2]);
                else if (alpha == 0)
                    out[x] = 255;
                else
                    out[x] = lumaOf(overWhite(from[0], alpha), overWhite(from[1], alpha),
                                    overWhite(from[2], alpha));
            }
            break;
        case ColourType::cmyk:
            for (std::size_t x = 0; x < n; ++x, from += 4) {
                const std::uint32_t black = from[3];
                out[x] = lumaOf(fromInk(from[0], black), fromInk(from[1], black), fromInk(from[2], black));
            }
            break;
        case ColourType::palette:
            break; // handled above
        }
    }

private:
    const FastImage& image_;
    std::size_t width_;
    std::array<std::uint8_t, 256> paletteLuma_{};
};

// Refuses an image whose rows cannot be read in full.
void checkSource(const FastImage& image) {
    if (image.width < 1 || image.height < 1)
        emptyPicture();
    if (!fitsPlane(image.width, image.height))
        outOfMemory();
    const auto pixelCount = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    if (image.colourType == ColourType::palette) {
        if (image.indices.size() < pixelCount)
            emptyPicture();
        return;
    }
    const int bytes = image.bytesPerPixel();
    if (bytes < 1 || image.pixels.empty() || image.stride < 1 ||
        static_cast<std::uint64_t>(image.stride) <
            static_cast<std::uint64_t>(image.width) * static_cast<std::uint64_t>(bytes))
        emptyPicture();
}

// ---- structural similarity ----

// Window starts along one axis: every `step` from 0 while the window fits, then one flush with the
// far edge if the last does not reach it.
std::vector<std::size_t> windowStarts(std::size_t extent, std::size_t window, std::size_t step) {
    std::vector<std::size_t> starts;
    for (std::size_t start = 0; start + window <= extent; start += step)
        starts.push_back(start);
    if (starts.back() + window < extent)
        starts.push_back(extent - window);
    return starts;
}

// Sums over a block of pixels.
struct Sums {
    std::int64_t x = 0, y = 0, xx = 0, yy = 0, xy = 0;
};

using SumRow = std::vector<Sums>; // width + 1 running sums: entry c covers columns [0, c)

constexpr double c1 = (0.01 * 255) * (0.01 * 255);
constexpr double c2 = (0.03 * 255) * (0.03 * 255);

// The window's SSIM from its exact integer sums over n pixels. With means s / n, population
// variances (n sxx - sx^2) / n^2 and covariance (n sxy - sx sy) / n^2, the n^2 in every factor
// cancels, so the integer parts are exact and equal planes give equal numerator and denominator.
inline double windowSimilarity(const Sums& s, std::int64_t n) {
    const std::int64_t crossMeans = 2 * s.x * s.y;
    const std::int64_t squareMeans = s.x * s.x + s.y * s.y;
    const std::int64_t covariance = 2 * (n * s.xy - s.x * s.y);
    const std::int64_t variances = n * s.xx - s.x * s.x + n * s.yy - s.y * s.y;
    const auto n2 = static_cast<double>(n * n);
    const double numerator =
        (static_cast<double>(crossMeans) + c1 * n2) * (static_cast<double>(covariance) + c2 * n2);
    const double denominator =
        (static_cast<double>(squareMeans) + c1 * n2) * (static_cast<double>(variances) + c2 * n2);
    return numerator / denominator;
}

} // namespace

std::vector<std::uint8_t> shownLuma(const FastImage& image, int width, int height) {
    if (!fitsPlane(width, height))
        outOfMemory();
    checkSource(image);
    try {
        const auto targetWidth = static_cast<std::size_t>(width);
        const auto targetHeight = static_cast<std::size_t>(height);
        std::vector<std::uint8_t> plane(targetWidth * targetHeight);
        const LumaRows rows(image);
        if (image.width == width && image.height == height) {
            for (std::size_t y = 0; y < targetHeight; ++y)
                rows.make(y, plane.data() + y * targetWidth);
            return plane;
        }
        pixelops::Region whole;
        whole.x1 = static_cast<std::uint64_t>(image.width);
        whole.y1 = static_cast<std::uint64_t>(image.height);
        // Every size was checked above, so the reducer takes the whole source.
        pixelops::AreaReducer reducer(image.width, image.height, whole, {plane.data(), targetWidth}, width,
                                      height, 1);
        std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width));
        const auto sourceHeight = static_cast<std::size_t>(image.height);
        std::size_t made = std::numeric_limits<std::size_t>::max(); // the source row held in `row`
        for (std::size_t y = reducer.nextRow(); y < sourceHeight; y = reducer.nextRow()) {
            if (y != made) {
                rows.make(y, row.data());
                made = y;
            }
            reducer.addRow(y, row.data());
        }
        return plane;
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
}

ShownLumaRows::ShownLumaRows(int sourceWidth, int sourceHeight, int components, int width, int height)
    : sourceWidth_(static_cast<std::size_t>(std::max(sourceWidth, 0))),
      sourceHeight_(static_cast<std::size_t>(std::max(sourceHeight, 0))), components_(components),
      width_(static_cast<std::size_t>(std::max(width, 0))) {
    if (!fitsPlane(width, height))
        outOfMemory();
    if (sourceWidth < 1 || sourceHeight < 1 || (components != 1 && components != 3))
        emptyPicture();
    if (!fitsPlane(sourceWidth, sourceHeight))
        outOfMemory();
    try {
        plane_.resize(width_ * static_cast<std::size_t>(height));
        if (sourceWidth == width && sourceHeight == height)
            return;
        row_.resize(sourceWidth_);
        pixelops::Region whole;
        whole.x1 = sourceWidth_;
        whole.y1 = sourceHeight_;
        reducer_ = std::make_unique<pixelops::AreaReducer>(sourceWidth, sourceHeight, whole,
                                                           pixelops::Rows{plane_.data(), width_}, width,
                                                           height, 1);
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
}

ShownLumaRows::~ShownLumaRows() = default;

void ShownLumaRows::addRow(std::size_t y, const std::uint8_t* samples) noexcept {
    std::uint8_t* out = nullptr;
    if (reducer_) {
        if (reducer_->nextRow() != y)
            return;
        out = row_.data();
    } else {
        if (y != nextRow_ || y >= sourceHeight_)
            return;
        out = plane_.data() + y * width_;
        ++nextRow_;
    }
    if (components_ == 1) {
        std::memcpy(out, samples, sourceWidth_);
    } else {
        for (std::size_t x = 0; x < sourceWidth_; ++x, samples += 3)
            out[x] = lumaOf(samples[0], samples[1], samples[2]);
    }
    if (reducer_)
        reducer_->addRow(y, out);
}

bool ShownLumaRows::complete() const {
    if (reducer_)
        return reducer_->nextRow() == std::numeric_limits<std::size_t>::max();
    return nextRow_ == sourceHeight_;
}

std::vector<std::uint8_t> ShownLumaRows::take() {
    if (!complete())
        emptyPicture();
    return std::move(plane_);
}

double structuralSimilarity(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width,
                            int height) {
    if (!fitsPlane(width, height))
        outOfMemory();
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (a.size() != w * h || b.size() != w * h)
        throw PixelError("Similarity of pictures of different sizes");
    try {
        const std::size_t windowWidth = std::min<std::size_t>(8, w);
        const std::size_t windowHeight = std::min<std::size_t>(8, h);
        const auto n = static_cast<std::int64_t>(windowWidth * windowHeight);
        const std::vector<std::size_t> lefts = windowStarts(w, windowWidth, 4);
        const std::vector<std::size_t> tops = windowStarts(h, windowHeight, 4);

        // The summed-area table is built one row at a time in `running` (its row r covers source rows
        // [0, r)); the rows at window tops are copied aside until the window's bottom row is reached.
        SumRow running(w + 1);
        std::deque<std::pair<std::size_t, SumRow>> held; // (table row, its sums), oldest first
        std::vector<SumRow> spare;
        std::size_t nextHeld = 0; // the next top whose table row is to be kept
        std::size_t nextBand = 0; // the next top whose windows are to be measured
        double total = 0;
        for (std::size_t r = 0;; ++r) {
            if (nextHeld < tops.size() && tops[nextHeld] == r) {
                SumRow copy;
                if (!spare.empty()) {
                    copy = std::move(spare.back());
                    spare.pop_back();
                }
                copy.assign(running.begin(), running.end());
                held.emplace_back(r, std::move(copy));
                ++nextHeld;
            }
            while (nextBand < tops.size() && tops[nextBand] + windowHeight == r) {
                const SumRow& top = held.front().second;
                for (std::size_t left : lefts) {
                    const std::size_t right = left + windowWidth;
                    Sums s;
                    s.x = running[right].x - running[left].x - top[right].x + top[left].x;
                    s.y = running[right].y - running[left].y - top[right].y + top[left].y;
                    s.xx = running[right].xx - running[left].xx - top[right].xx + top[left].xx;
                    s.yy = running[right].yy - running[left].yy - top[right].yy + top[left].yy;
                    s.xy = running[right].xy - running[left].xy - top[right].xy + top[left].xy;
                    total += windowSimilarity(s, n);
                }
                spare.push_back(std::move(held.front().second));
                held.pop_front();
                ++nextBand;
            }
            if (r == h)
                break;
            const std::uint8_t* rowA = a.data() + r * w;
            const std::uint8_t* rowB = b.data() + r * w;
            Sums line;
            for (std::size_t c = 0; c < w; ++c) {
                const std::int64_t x = rowA[c];
                const std::int64_t y = rowB[c];
                line.x += x;
                line.y += y;
                line.xx += x * x;
                line.yy += y * y;
                line.xy += x * y;
                Sums& cell = running[c + 1];
                cell.x += line.x;
                cell.y += line.y;
                cell.xx += line.xx;
                cell.yy += line.yy;
                cell.xy += line.xy;
            }
        }
        return total / static_cast<double>(lefts.size() * tops.size());
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
}

double shownSimilarity(const FastImage& a, const FastImage& b, int width, int height) {
    const std::vector<std::uint8_t> first = shownLuma(a, width, height);
    const std::vector<std::uint8_t> second = shownLuma(b, width, height);
    return structuralSimilarity(first, second, width, height);
}

} // namespace trelvane
