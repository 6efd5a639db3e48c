/*
 * Streams one archive entry to its caller while checking the byte count against the declared size.
 * The constructor opens the entry, read counts in position_ and sets ended_ when the data is over,
 * and the destructor closes the entry. The archive handle is borrowed and is not closed here.
 */
#include "ooxml/PartInputStream.h"

#include "ooxml/ZipErrors.h"
#include "streams/Exception.h"

#include <zip.h>

#include <algorithm>

namespace trelvane::ooxml {

PartInputStream::PartInputStream(zip* archive, std::uint64_t index, std::string name,
                                 std::uint64_t declaredSize)
    : name_(std::move(name)), declaredSize_(declaredSize) {
    file_ = zip_fopen_index(archive, index, 0);
    // The message uses name_ because name has already been moved from. A throw here skips the
    // destructor, and there is no entry handle to close.
    if (!file_)
        throwZipError(*zip_get_error(archive), "opening " + name_);
}

PartInputStream::~PartInputStream() {
    if (file_)
        zip_fclose(file_);
}

std::size_t PartInputStream::read(void* buffer, std::size_t length) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < length && !ended_) {
        // Never more than one byte past the declared size: enough to see that the data lies.
        const std::uint64_t allowed = declaredSize_ - position_ + 1;
        // With 10 bytes declared and 8 read, a request for 100 asks for 3; if all 3 arrive,
        // position_ becomes 11 and the check below throws.
        const auto ask = static_cast<zip_uint64_t>(std::min<std::uint64_t>(length - done, allowed));
        const zip_int64_t got = zip_fread(file_, bytes + done, ask);
        if (got < 0)
            throwZipError(*zip_file_get_error(file_), "reading " + name_);
        if (got == 0) {
            // Set before the throw, so a later read returns 0 without asking libzip again.
            ended_ = true;
            if (position_ < declaredSize_)
                throw PackageFormatException(textDetail(name_ + " ends after " + std::to_string(position_) +
                                                        " of the " + std::to_string(declaredSize_) +
                                                        " bytes its entry declares"));
            break;
        }
        position_ += static_cast<std::uint64_t>(got);
        done += static_cast<std::size_t>(got);
        if (position_ > declaredSize_)
            throw PackageLimitException(textDetail(name_ + " inflates to more than the " +
                                                   std::to_string(declaredSize_) +
                                                   " bytes its entry declares"));
    }
    return done;
}

int PartInputStream::readByte() {
    unsigned char byte = 0;
    return read(&byte, 1) == 1 ? byte : -1;
}

} // namespace trelvane::ooxml
