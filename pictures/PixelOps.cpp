#include "pictures/PixelOps.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

namespace trelvane::pixelops {

namespace {

std::size_t count(int value) {
    return value > 0 ? static_cast<std::size_t>(value) : 0;
}

} // namespace

void copyRegion(ConstRows source, Rows target, int width, int height, int channels) {
    std::size_t rowBytes = count(width) * count(channels);
    if (rowBytes == 0)
        return;
    for (std::size_t y = 0; y < count(height); ++y)
        std::memcpy(target.data + y * target.stride, source.data + y * source.stride, rowBytes);
}

void copyRgbIntoRgba(ConstRows source, Rows target, int width, int height) {
    for (std::size_t y = 0; y < count(height); ++y) {
        const std::uint8_t* from = source.data + y * source.stride;
        std::uint8_t* to = target.data + y * target.stride;
        for (std::size_t x = 0; x < count(width); ++x, from += 3, to += 4) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
}

void copyGreyIntoRgba(ConstRows source, Rows target, int width, int height) {
    for (std::size_t y = 0; y < count(height); ++y) {
        const std::uint8_t* from = source.data + y * source.stride;
        std::uint8_t* to = target.data + y * target.stride;
        for (std::size_t x = 0; x < count(width); ++x, to += 4) {
            std::uint8_t grey = from[x];
            to[0] = grey;
            to[1] = grey;
            to[2] = grey;
        }
    }
}

void copyPlaneIntoAlpha(ConstRows source, Rows target, int width, int height) {
    for (std::size_t y = 0; y < count(height); ++y) {
        const std::uint8_t* from = source.data + y * source.stride;
        std::uint8_t* to = target.data + y * target.stride;
        for (std::size_t x = 0; x < count(width); ++x)
            to[4 * x + 3] = from[x];
    }
}

void swapRedBlue(Rows image, int width, int height) {
    for (std::size_t y = 0; y < count(height); ++y) {
        std::uint8_t* pixel = image.data + y * image.stride;
        for (std::size_t x = 0; x < count(width); ++x, pixel += 3)
            std::swap(pixel[0], pixel[2]);
    }
}

void compareEqual(ConstRows source, int channels, const std::uint8_t* value, Rows mask, int width,
                  int height) {
    std::size_t bytes = count(channels);
    for (std::size_t y = 0; y < count(height); ++y) {
        const std::uint8_t* pixel = source.data + y * source.stride;
        std::uint8_t* to = mask.data + y * mask.stride;
        for (std::size_t x = 0; x < count(width); ++x, pixel += bytes)
            to[x] = std::memcmp(pixel, value, bytes) == 0 ? 255 : 0;
    }
}

void invert(Rows plane, int width, int height) {
    for (std::size_t y = 0; y < count(height); ++y) {
        std::uint8_t* row = plane.data + y * plane.stride;
        for (std::size_t x = 0; x < count(width); ++x)
            row[x] = static_cast<std::uint8_t>(~row[x]);
    }
}

void lookupPalette(ConstRows indices, const PaletteTable& table, int channels, Rows target, int width,
                   int height) {
    std::size_t bytes = count(channels);
    for (std::size_t y = 0; y < count(height); ++y) {
        const std::uint8_t* index = indices.data + y * indices.stride;
        std::uint8_t* to = target.data + y * target.stride;
        for (std::size_t x = 0; x < count(width); ++x, to += bytes)
            std::memcpy(to, table[index[x]].data(), bytes);
    }
}

// ---- Area-averaging resize ----
//
// Along one axis, with S source pixels and T target pixels, coordinates are scaled by T so that
// source pixel j covers [j * T, (j + 1) * T) and target pixel i covers [i * S, (i + 1) * S). The
// overlap lengths are whole numbers; dividing them by g = gcd(S, T) keeps them whole and small. The
// weights of one target pixel then add up to S / g, a source pixel lying wholly inside a target pixel
// weighs T / g, and only the first and the last source pixel of a target pixel can weigh less.
// The 2-D weight of a source pixel is the product of its two axis weights, so that the weighted sum
// of a target pixel divided by (Sx / gx) * (Sy / gy) is the exact average of the area it covers.

namespace {

struct Span {
    std::size_t first;         // first source pixel under the target pixel
    std::size_t count;         // source pixels under it (at least 1)
    std::uint64_t firstWeight; // weight of the first one (the only one when count is 1)
    std::uint64_t lastWeight;  // weight of the last one when count > 1
};

struct Axis {
    std::vector<Span> spans;  // one per target pixel
    std::uint64_t fullWeight; // weight of a source pixel lying wholly inside a target pixel
    std::uint64_t total;      // sum of the weights of each target pixel
};

// Target pixels over the part [offset, offset + length) of a row of source pixels, all three counted
// in units of 1 / unit of a source pixel. Scaled by target, source pixel j covers
// [j * unit * target, (j + 1) * unit * target) and target pixel i covers
// [offset * target + i * length, offset * target + (i + 1) * length); every boundary is a multiple
// of g, the gcd of length, unit * target and offset * target, which divides the weights out.
Axis planAxis(std::uint64_t offset, std::uint64_t length, std::uint64_t unit, std::size_t target) {
    const std::uint64_t t = target;
    const std::uint64_t pixel = unit * t; // one source pixel
    const std::uint64_t start = offset * t;
    const std::uint64_t g = std::gcd(std::gcd(length, pixel), start);
    Axis axis{std::vector<Span>(target), pixel / g, length / g};
    for (std::uint64_t i = 0; i < t; ++i) {
        std::uint64_t low = start + i * length;
        std::uint64_t high = low + length;
        std::uint64_t first = low / pixel;
        std::uint64_t last = (high - 1) / pixel;
        Span& span = axis.spans[i];
        span.first = static_cast<std::size_t>(first);
        span.count = static_cast<std::size_t>(last - first + 1);
        span.firstWeight = (std::min(high, (first + 1) * pixel) - low) / g;
        span.lastWeight = (high - std::max(low, last * pixel)) / g;
    }
    return axis;
}

Axis planAxis(std::size_t source, std::size_t target) { return planAxis(0, source, 1, target); }

// Weighted sums of one source row for every target column: `sums` gets targetWidth x C values.
template <int C, typename Acc> void reduceRow(const std::uint8_t* row, const Axis& axis, Acc* sums) {
    const Acc full = static_cast<Acc>(axis.fullWeight);
    for (const Span& span : axis.spans) {
        const std::uint8_t* pixel = row + span.first * C;
        const Acc firstWeight = static_cast<Acc>(span.firstWeight);
        Acc sum[C];
        for (int c = 0; c < C; ++c)
            sum[c] = static_cast<Acc>(pixel[c]) * firstWeight;
        if (span.count > 1) {
            Acc inner[C] = {};
            const std::uint8_t* last = pixel + (span.count - 1) * C;
            for (const std::uint8_t* p = pixel + C; p < last; p += C)
                for (int c = 0; c < C; ++c)
                    inner[c] += p[c];
            const Acc lastWeight = static_cast<Acc>(span.lastWeight);
            for (int c = 0; c < C; ++c)
                sum[c] += inner[c] * full + static_cast<Acc>(last[c]) * lastWeight;
        }
        for (int c = 0; c < C; ++c)
            sums[c] = sum[c];
        sums += C;
    }
}

// Acc must hold 255 x (total horizontal weight) x (total vertical weight) plus half the latter
// product.
template <int C, typename Acc>
void resizeWith(ConstRows source, Rows target, const Axis& across, const Axis& down) {
    const std::size_t values = across.spans.size() * C;
    std::vector<Acc> rowSums(values); // weighted sums of source row `cachedRow`
    std::vector<Acc> totals(values);  // weighted sums of the target row being made
    std::size_t cachedRow = std::numeric_limits<std::size_t>::max();
    const Acc divisor = static_cast<Acc>(across.total * down.total);
    const Acc half = divisor / 2;
    const Acc full = static_cast<Acc>(down.fullWeight);

    // The source rows asked for never go backwards, so one cached row computes each row once.
    auto sumsOf = [&](std::size_t y) -> const Acc* {
        if (y != cachedRow) {
            reduceRow<C, Acc>(source.data + y * source.stride, across, rowSums.data());
            cachedRow = y;
        }
        return rowSums.data();
    };
    auto add = [&](std::size_t y, Acc weight) {
        const Acc* sums = sumsOf(y);
        for (std::size_t k = 0; k < values; ++k)
            totals[k] += sums[k] * weight;
    };

    for (std::size_t i = 0; i < down.spans.size(); ++i) {
        const Span& span = down.spans[i];
        std::fill(totals.begin(), totals.end(), Acc{0});
        add(span.first, static_cast<Acc>(span.firstWeight));
        if (span.count > 1) {
            std::size_t last = span.first + span.count - 1;
            for (std::size_t y = span.first + 1; y < last; ++y)
                add(y, full);
            add(last, static_cast<Acc>(span.lastWeight));
        }
        std::uint8_t* out = target.data + i * target.stride;
        for (std::size_t k = 0; k < values; ++k)
            out[k] = static_cast<std::uint8_t>((totals[k] + half) / divisor);
    }
}

template <int C> void resizeChannels(ConstRows source, Rows target, const Axis& across, const Axis& down) {
    // The weights are reduced by the gcd, so most reductions fit 32-bit sums.
    std::uint64_t divisor = across.total * down.total;
    if (divisor <= (std::uint64_t{std::numeric_limits<std::uint32_t>::max()} >> 8))
        resizeWith<C, std::uint32_t>(source, target, across, down);
    else
        resizeWith<C, std::uint64_t>(source, target, across, down);
}

} // namespace


// The area average for 1 to 4 interleaved channels (anything above 3 taken as 4).
void resizeAnyChannels(ConstRows source, Rows target, const Axis& across, const Axis& down, int channels) {
    switch (channels) {
    case 1: resizeChannels<1>(source, target, across, down); break;
    case 2: resizeChannels<2>(source, target, across, down); break;
    case 3: resizeChannels<3>(source, target, across, down); break;
    default: resizeChannels<4>(source, target, across, down); break;
    }
}

void resizeArea(ConstRows source, int sourceWidth, int sourceHeight, Rows target, int targetWidth,
                int targetHeight, int channels) {
    if (sourceWidth < 1 || sourceHeight < 1 || targetWidth < 1 || targetHeight < 1 || channels < 1 ||
        channels > 4)
        return;
    if (sourceWidth == targetWidth && sourceHeight == targetHeight) {
        copyRegion(source, target, targetWidth, targetHeight, channels);
        return;
    }
    Axis across = planAxis(count(sourceWidth), count(targetWidth));
    Axis down = planAxis(count(sourceHeight), count(targetHeight));
    resizeAnyChannels(source, target, across, down, channels);
}

} // namespace trelvane::pixelops

namespace trelvane::pixelops {

void resizeAreaRegion(ConstRows source, int sourceWidth, int sourceHeight, const Region& region, Rows target,
                      int targetWidth, int targetHeight, int channels) {
    if (sourceWidth < 1 || sourceHeight < 1 || targetWidth < 1 || targetHeight < 1 || channels < 1 ||
        channels > 4 || region.unit < 1 || region.x0 >= region.x1 || region.y0 >= region.y1 ||
        region.x1 > std::uint64_t{count(sourceWidth)} * region.unit ||
        region.y1 > std::uint64_t{count(sourceHeight)} * region.unit)
        return;
    Axis across = planAxis(region.x0, region.x1 - region.x0, region.unit, count(targetWidth));
    Axis down = planAxis(region.y0, region.y1 - region.y0, region.unit, count(targetHeight));
    resizeAnyChannels(source, target, across, down, channels);
}

} // namespace trelvane::pixelops
