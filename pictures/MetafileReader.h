#pragma once

#include "pictures/BitmapRecord.h"
#include "pictures/MetafileContext.h"
#include "pictures/RasterImage.h"
#include "streams/InputStream.h"
#include "streams/NoEOFInputStream.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

namespace trelvane {

// What the metafile readers share: the metafile stream (every read and skip on it either delivers
// everything or throws UnexpectedEOFException), the stack of saved drawing states, the bitmap that
// a derived reader found, and the metafile's declared size. A derived reader parses in its
// constructor and decides in extractBitmap whether the whole picture is one bitmap.
class MetafileReader {
public:
    // Deepest stack of saved states a reader keeps; a parse stops at a save beyond it.
    static constexpr std::size_t maxSavedContexts = 1024;

    MetafileReader(const MetafileReader&) = delete;
    MetafileReader& operator=(const MetafileReader&) = delete;
    virtual ~MetafileReader() = 0;

    // The bitmap that makes up the whole picture, cut to the part the picture's frame shows, or
    // null when the metafile is not just one such bitmap. The caller owns the image.
    virtual std::unique_ptr<RasterImage> extractBitmap() = 0;

    // Pushes a copy of the current state. False, with nothing pushed, when maxSavedContexts states
    // are already saved.
    bool saveContext();
    // Pops the current state. False, with nothing popped, when only the default state is left.
    bool restoreContext();
    MetafileContext& currentContext() { return *contexts_.back(); }
    const MetafileContext& currentContext() const { return *contexts_.back(); }
    // States saved above the default one.
    std::size_t savedContextCount() const { return contexts_.size() - 1; }

    // Records a bitmap drawn with the current state. Only the last bitmap of a metafile decides
    // the outcome, so an earlier one is dropped when the next arrives.
    void addBitmapRecord(std::uint32_t rasterOperation, std::uint64_t dibPosition,
                         const QvRectangle<std::int32_t>& source, const QvRectangle<std::int32_t>& destination);
    // The last bitmap recorded, or null.
    BitmapRecord* lastBitmapRecord() { return lastBitmap_.get(); }
    const BitmapRecord* lastBitmapRecord() const { return lastBitmap_.get(); }

    // True once the stream position has reached (or passed) the end of the declared size.
    bool atEnd();
    std::uint64_t startPosition() const { return start_; }
    std::uint64_t totalSize() const { return totalSize_; }

protected:
    // Remembers the stream's position as the metafile's start.
    explicit MetafileReader(InputStream& in);

    InputStream& stream() { return in_; }
    void setTotalSize(std::uint64_t size) { totalSize_ = size; }
    // The stream position at which the declared size ends.
    std::uint64_t endPosition() const { return start_ + totalSize_; }

private:
    std::uint64_t start_;
    NoEOFInputStream in_;
    std::deque<std::unique_ptr<MetafileContext>> contexts_;
    std::unique_ptr<BitmapRecord> lastBitmap_;
    std::uint64_t totalSize_ = 0;
};

} // namespace trelvane
