/*
 * Keeps a stack of drawing states and hands the top one to a bitmap's record when that bitmap is
 * added.
 */
#include "pictures/MetafileReader.h"

namespace trelvane {

MetafileReader::MetafileReader(InputStream& in) : start_(in.tell()), in_(in) {
    // currentContext() reads the back of the stack, so it must never be empty.
    contexts_.push_back(std::make_unique<MetafileContext>());
}

MetafileReader::~MetafileReader() = default;

bool MetafileReader::saveContext() {
    if (savedContextCount() >= maxSavedContexts)
        return false;
    // Later changes touch only this copy, so popping it brings the saved state back.
    contexts_.push_back(std::make_unique<MetafileContext>(currentContext()));
    return true;
}

bool MetafileReader::restoreContext() {
    if (contexts_.size() <= 1)
        return false;
    contexts_.pop_back();
    return true;
}

void MetafileReader::addBitmapRecord(std::uint32_t rasterOperation, std::uint64_t dibPosition,
                                     const QvRectangle<std::int32_t>& source,
                                     const QvRectangle<std::int32_t>& destination) {
    lastBitmap_ = std::make_unique<BitmapRecord>(currentContext(), rasterOperation, dibPosition, source, destination);
}

// While the total size is still 0, this is already true at the start position.
bool MetafileReader::atEnd() {
    return in_.tell() >= endPosition();
}

} // namespace trelvane
