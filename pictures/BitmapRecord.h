#pragma once

#include "pictures/MetafileContext.h"
#include "pictures/QvRectangle.h"

#include <cstdint>

namespace trelvane {

// One bitmap drawn by a metafile: the drawing state at the time, the raster operation, where the
// device-independent bitmap starts in the metafile stream, the part of the bitmap drawn (source,
// in bitmap pixels) and where it is drawn (destination, in logical units), and whether later
// drawing covers it.
class BitmapRecord {
public:
    BitmapRecord(const MetafileContext& context, std::uint32_t rasterOperation, std::uint64_t dibPosition,
                 const QvRectangle<std::int32_t>& source, const QvRectangle<std::int32_t>& destination)
        : context_(context), rasterOperation_(rasterOperation), dibPosition_(dibPosition), source_(source),
          destination_(destination) {}

    const MetafileContext& context() const { return context_; }
    std::uint32_t rasterOperation() const { return rasterOperation_; }
    std::uint64_t dibPosition() const { return dibPosition_; }
    const QvRectangle<std::int32_t>& source() const { return source_; }
    const QvRectangle<std::int32_t>& destination() const { return destination_; }
    bool isOverdrawn() const { return overdrawn_; }
    void setOverdrawn() { overdrawn_ = true; }

private:
    MetafileContext context_;
    std::uint32_t rasterOperation_;
    std::uint64_t dibPosition_;
    QvRectangle<std::int32_t> source_;
    QvRectangle<std::int32_t> destination_;
    bool overdrawn_ = false;
};

} // namespace trelvane
