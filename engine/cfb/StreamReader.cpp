#include "engine/cfb/StreamReader.h"

#include "engine/cfb/CompoundFileReader.h"
#include "engine/cfb/StorageError.h"
#include "streams/Exception.h"

#include <algorithm>

namespace trelvane::cfb {

StreamReader::StreamReader(std::shared_ptr<const CompoundFileReader> file, std::vector<std::uint32_t> chain,
                           bool mini, std::uint64_t size, std::string name)
    : file_(std::move(file)), chain_(std::move(chain)), mini_(mini),
      unitSize_(mini ? miniSectorSize : file_->header().sectorSize()), size_(size), name_(std::move(name)) {}

// Where the byte at a stream position lives in the file.
std::uint64_t StreamReader::fileOffset(std::uint64_t position) const {
    std::uint64_t unit = chain_[static_cast<std::size_t>(position / unitSize_)];
    std::uint64_t within = position % unitSize_;
    if (!mini_)
        return file_->sectorOffset(static_cast<std::uint32_t>(unit)) + within;
    const auto& mini = file_->miniStream();
    std::uint64_t miniOffset = unit * miniSectorSize + within;
    std::uint32_t sectorSize = file_->header().sectorSize();
    return file_->sectorOffset(mini.chain[static_cast<std::size_t>(miniOffset / sectorSize)]) + miniOffset % sectorSize;
}

std::size_t StreamReader::read(void* buffer, std::size_t length) {
    if (position_ >= size_)
        return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::uint64_t wanted = std::min<std::uint64_t>(length, size_ - position_);
    if (wanted >= readAhead)
        return readFromFile(out, static_cast<std::size_t>(wanted));
    const bool buffered =
        (position_ >= aheadStart_ && position_ + wanted <= aheadStart_ + ahead_.size()) || fillReadAhead();
    if (!buffered)
        return readFromFile(out, static_cast<std::size_t>(wanted)); // reports the damage where it is
    std::copy_n(ahead_.begin() + static_cast<std::ptrdiff_t>(position_ - aheadStart_), wanted, out);
    position_ += wanted;
    return static_cast<std::size_t>(wanted);
}

// Reads the next block of the stream into the read-ahead buffer; false, with the buffer empty, when
// part of that block lies beyond the end of a cut file. The file is never written while it is
// read, so the bytes stay valid for any later position inside them.
bool StreamReader::fillReadAhead() {
    const std::uint64_t start = position_;
    ahead_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(readAhead, size_ - start)));
    try {
        readFromFile(ahead_.data(), ahead_.size());
    } catch (const StorageError& error) {
        if (error.code() != result::docfileCorrupt)
            throw;
        ahead_.clear();
        position_ = start;
        return false;
    }
    aheadStart_ = start;
    position_ = start;
    return true;
}

std::size_t StreamReader::readFromFile(std::uint8_t* out, std::size_t length) {
    const std::uint64_t total = length;
    std::uint64_t done = 0;
    // Gather runs of pieces that lie back to back in the file and read each run at once.
    while (done < total) {
        std::uint64_t start = fileOffset(position_ + done);
        std::uint64_t run = 0;
        std::uint64_t expected = start;
        while (done + run < total) {
            std::uint64_t position = position_ + done + run;
            std::uint64_t offset = fileOffset(position);
            if (offset != expected)
                break;
            std::uint64_t piece = std::min<std::uint64_t>(unitSize_ - position % unitSize_, total - done - run);
            if (mini_) // a mini sector may straddle the end of its regular sector
                piece = std::min<std::uint64_t>(piece, file_->header().sectorSize() - offset % file_->header().sectorSize());
            run += piece;
            expected = offset + piece;
        }
        std::size_t got = file_->file_.readAt(start, out + done, static_cast<std::size_t>(run));
        if (got < run) {
            // A cut file, not a failing disk (that throws from readAt): the stream is damaged.
            // The position is left at the first byte missing, for the caller's report.
            position_ += done + got;
            corrupt("stream data lies beyond the end of the file" + defectPlace(position_, name_));
        }
        done += run;
    }
    position_ += done;
    return static_cast<std::size_t>(done);
}

} // namespace trelvane::cfb
