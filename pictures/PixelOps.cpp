#include "pictures/PixelOps.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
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

// to[k] = (first ? 0 : to[k]) + weight * from[k] for k < count: the vertical pass's inner loop,
// where nearly all of a reduction's additions happen.
template <typename Acc>
inline __attribute__((always_inline)) void addWeightedBytesInto(const std::uint8_t* __restrict from,
                                                                Acc* __restrict to, std::size_t count, Acc weight,
                                                                bool first) {
    if (first)
        for (std::size_t k = 0; k < count; ++k)
            to[k] = static_cast<Acc>(from[k]) * weight;
    else
        for (std::size_t k = 0; k < count; ++k)
            to[k] += static_cast<Acc>(from[k]) * weight;
}

using AddWeightedBytes = void (*)(const std::uint8_t*, std::uint32_t*, std::size_t, std::uint32_t, bool);

void addWeightedBytesPlain(const std::uint8_t* from, std::uint32_t* to, std::size_t count, std::uint32_t weight,
                           bool first) {
    addWeightedBytesInto(from, to, count, weight, first);
}

#if defined(__x86_64__)
// The same loop with 8 lanes of 32-bit multiplies, where the processor has them (SSE2 has no
// 32-bit multiply and takes three times as long); chosen once, at start-up.
__attribute__((target("avx2"))) void addWeightedBytesAvx2(const std::uint8_t* from, std::uint32_t* to,
                                                         std::size_t count, std::uint32_t weight, bool first) {
    addWeightedBytesInto(from, to, count, weight, first);
}

AddWeightedBytes chooseAddWeightedBytes() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? addWeightedBytesAvx2 : addWeightedBytesPlain;
}
#else
AddWeightedBytes chooseAddWeightedBytes() { return addWeightedBytesPlain; }
#endif

const AddWeightedBytes addWeightedBytes = chooseAddWeightedBytes();

// The vertical pass comes first: each source row, multiplied by its weight for the target row being
// made, is added into one row of column sums; when the target row's last source row is in, the
// column sums are reduced across and divided once. Every sum is an exact integer, so the order of
// the additions changes nothing, and the horizontal pass runs once per target row rather than once
// per source row. Source rows arrive one at a time, so a decoder can feed them as it goes.
} // namespace

class ReducerWork {
public:
    virtual ~ReducerWork() = default;
    virtual void addRow(std::size_t y, const std::uint8_t* row) = 0;
    virtual std::size_t nextRow() const = 0;
};

namespace {

// Acc must hold 255 x (total horizontal weight) x (total vertical weight) plus half the latter
// product.
template <int C, typename Acc> class ReducerWith final : public ReducerWork {
public:
    ReducerWith(Axis across, Axis down, Rows target)
        : across_(std::move(across)), down_(std::move(down)), target_(target),
          firstColumn_(across_.spans.front().first),
          columns_(across_.spans.back().first + across_.spans.back().count - firstColumn_),
          taps_(mostTaps(across_)), sums_((columns_ + taps_) * C),
          divisor_(static_cast<Acc>(across_.total * down_.total)), half_(divisor_ / 2) {
        planTaps();
    }

    std::size_t nextRow() const override {
        if (next_ >= down_.spans.size())
            return std::numeric_limits<std::size_t>::max();
        const Span& span = down_.spans[next_];
        return open_ ? lastAdded_ + 1 : span.first;
    }

    void addRow(std::size_t y, const std::uint8_t* row) override {
        // Rows the target rows do not need are ignored, and so is a row out of turn.
        while (next_ < down_.spans.size() && y == nextRow()) {
            const Span& span = down_.spans[next_];
            const std::size_t last = span.first + span.count - 1;
            const std::uint64_t weight = y == span.first ? span.firstWeight : y == last ? span.lastWeight : down_.fullWeight;
            accumulate(row + firstColumn_ * C, static_cast<Acc>(weight), !open_);
            open_ = true;
            lastAdded_ = y;
            if (y != last)
                return;
            writeTargetRow(next_);
            open_ = false;
            ++next_; // an enlargement uses the same source row for the next target row too
        }
    }

private:
    void accumulate(const std::uint8_t* from, Acc weight, bool first) {
        if constexpr (sizeof(Acc) == 4)
            addWeightedBytes(from, sums_.data(), columns_ * C, weight, first);
        else
            addWeightedBytesInto(from, sums_.data(), columns_ * C, weight, first);
    }

    // Every target pixel of a row reads the same number of column sums (taps_, the most any of them
    // covers), its weights padded with zeros and its sums with the zero columns past the end: one
    // loop of fixed length without a branch per pixel, where walking each span's own count
    // mispredicted on nearly every pixel of a non-integer reduction. The weighted sum is the same
    // integer either way.
    static std::size_t mostTaps(const Axis& axis) {
        std::size_t most = 1;
        for (const Span& span : axis.spans)
            most = std::max(most, span.count);
        return most;
    }

    void planTaps() {
        const std::size_t targets = across_.spans.size();
        offsets_.resize(targets);
        weights_.assign(targets * taps_, 0);
        for (std::size_t i = 0; i < targets; ++i) {
            const Span& span = across_.spans[i];
            offsets_[i] = (span.first - firstColumn_) * C;
            Acc* weights = weights_.data() + i * taps_;
            weights[0] = static_cast<Acc>(span.firstWeight);
            for (std::size_t k = 1; k + 1 < span.count; ++k)
                weights[k] = static_cast<Acc>(across_.fullWeight);
            if (span.count > 1)
                weights[span.count - 1] = static_cast<Acc>(span.lastWeight);
        }
    }

    void writeTargetRow(std::size_t i) {
        switch (taps_) {
        case 1:
            writeTargetRowWith<1>(i);
            break;
        case 2:
            writeTargetRowWith<2>(i);
            break;
        case 3:
            writeTargetRowWith<3>(i);
            break;
        case 4:
            writeTargetRowWith<4>(i);
            break;
        case 5:
            writeTargetRowWith<5>(i);
            break;
        default:
            writeTargetRowWith<0>(i);
            break;
        }
    }

    // Taps > 0 fixes the count so the loop unrolls; 0 takes it from taps_. The members are read
    // into locals first: stores through the byte pointer may alias them, which would reload each
    // one for every pixel.
    template <std::size_t Taps> void writeTargetRowWith(std::size_t i) {
        std::uint8_t* out = target_.data + i * target_.stride;
        const Acc* weights = weights_.data();
        const Acc* sums = sums_.data();
        const std::size_t taps = Taps > 0 ? Taps : taps_;
        const Division division{divisor_, half_, reciprocal_};
        for (std::size_t offset : offsets_) {
            const Acc* pixel = sums + offset;
            Acc sum[C] = {};
            for (std::size_t k = 0; k < taps; ++k, pixel += C)
                for (int c = 0; c < C; ++c)
                    sum[c] += weights[k] * pixel[c];
            weights += taps;
            for (int c = 0; c < C; ++c)
                out[c] = static_cast<std::uint8_t>(division(sum[c]));
            out += C;
        }
    }
    // A 32-bit sum is divided by a multiplication with the divisor's rounded-up reciprocal, exact
    // for every dividend and divisor below 2^32 (the error stays under 1 / divisor); a hardware
    // division per value was a third of a photograph's reduction.
    struct Division {
        Acc divisor;
        Acc half;
        std::uint64_t reciprocal;

        Acc operator()(Acc sum) const {
            const Acc value = sum + half;
            if constexpr (sizeof(Acc) == 4) {
                if (divisor == 1)
                    return value;
                __extension__ using Wide = unsigned __int128;
                return static_cast<Acc>((static_cast<Wide>(value) * reciprocal) >> 64);
            } else {
                return value / divisor;
            }
        }
    };

    Axis across_;
    Axis down_;
    Rows target_;
    std::size_t firstColumn_; // first source column any target pixel covers
    std::size_t columns_;     // source columns covered
    std::size_t taps_;        // column sums each target pixel reads
    std::vector<Acc> sums_;   // weighted column sums of the target row being made, then taps_ zero columns
    std::vector<std::size_t> offsets_; // per target pixel, where its first column sum is in sums_
    std::vector<Acc> weights_;         // per target pixel, taps_ horizontal weights
    Acc divisor_;
    Acc half_;
    std::uint64_t reciprocal_ = divisor_ > 1 ? ~std::uint64_t{0} / divisor_ + 1 : 0;
    std::size_t next_ = 0;       // target row being made
    bool open_ = false;          // it has rows in sums_
    std::size_t lastAdded_ = 0;  // the last source row added to it
};

template <int C> std::unique_ptr<ReducerWork> reducerFor(Axis across, Axis down, Rows target) {
    // The weights are reduced by the gcd, so most reductions fit 32-bit sums.
    const std::uint64_t divisor = across.total * down.total;
    if (divisor <= (std::uint64_t{std::numeric_limits<std::uint32_t>::max()} >> 8))
        return std::make_unique<ReducerWith<C, std::uint32_t>>(std::move(across), std::move(down), target);
    return std::make_unique<ReducerWith<C, std::uint64_t>>(std::move(across), std::move(down), target);
}

std::unique_ptr<ReducerWork> reducerFor(Axis across, Axis down, Rows target, int channels) {
    switch (channels) {
    case 1: return reducerFor<1>(std::move(across), std::move(down), target);
    case 2: return reducerFor<2>(std::move(across), std::move(down), target);
    case 3: return reducerFor<3>(std::move(across), std::move(down), target);
    default: return reducerFor<4>(std::move(across), std::move(down), target);
    }
}

} // namespace

AreaReducer::AreaReducer(int sourceWidth, int sourceHeight, const Region& region, Rows target, int targetWidth,
                         int targetHeight, int channels) {
    if (sourceWidth < 1 || sourceHeight < 1 || targetWidth < 1 || targetHeight < 1 || channels < 1 ||
        channels > 4 || region.unit < 1 || region.x0 >= region.x1 || region.y0 >= region.y1 ||
        region.x1 > std::uint64_t{count(sourceWidth)} * region.unit ||
        region.y1 > std::uint64_t{count(sourceHeight)} * region.unit)
        return;
    Axis across = planAxis(region.x0, region.x1 - region.x0, region.unit, count(targetWidth));
    Axis down = planAxis(region.y0, region.y1 - region.y0, region.unit, count(targetHeight));
    work_ = reducerFor(std::move(across), std::move(down), target, channels);
}

AreaReducer::~AreaReducer() = default;

std::size_t AreaReducer::nextRow() const {
    return work_ ? work_->nextRow() : std::numeric_limits<std::size_t>::max();
}

void AreaReducer::addRow(std::size_t y, const std::uint8_t* row) {
    if (work_)
        work_->addRow(y, row);
}

namespace {

void feedRows(AreaReducer& reducer, ConstRows source, int sourceHeight) {
    for (std::size_t y = reducer.nextRow(); y < count(sourceHeight); y = reducer.nextRow())
        reducer.addRow(y, source.data + y * source.stride);
}

} // namespace

void resizeArea(ConstRows source, int sourceWidth, int sourceHeight, Rows target, int targetWidth,
                int targetHeight, int channels) {
    if (sourceWidth < 1 || sourceHeight < 1 || targetWidth < 1 || targetHeight < 1 || channels < 1 ||
        channels > 4)
        return;
    if (sourceWidth == targetWidth && sourceHeight == targetHeight) {
        copyRegion(source, target, targetWidth, targetHeight, channels);
        return;
    }
    Region whole;
    whole.x1 = count(sourceWidth);
    whole.y1 = count(sourceHeight);
    AreaReducer reducer(sourceWidth, sourceHeight, whole, target, targetWidth, targetHeight, channels);
    feedRows(reducer, source, sourceHeight);
}

void resizeAreaRegion(ConstRows source, int sourceWidth, int sourceHeight, const Region& region, Rows target,
                      int targetWidth, int targetHeight, int channels) {
    AreaReducer reducer(sourceWidth, sourceHeight, region, target, targetWidth, targetHeight, channels);
    feedRows(reducer, source, sourceHeight);
}

} // namespace trelvane::pixelops
