/*
 * Keeps the raw 36-byte entry body and reads or changes its fields in place, with the numbers in
 * little-endian order. Bytes that no setter touches therefore keep the values they were built
 * with. The constructor copies a full bodySize bytes, so body must point to at least 36 readable
 * bytes.
 */
#include "engine/FileBlipStoreEntry.h"

#include "engine/ByteOrder.h"

#include <algorithm>

namespace trelvane {

FileBlipStoreEntry::FileBlipStoreEntry(const std::uint8_t* body, std::uint16_t instance) : instance_(instance) {
    std::copy(body, body + bodySize, body_.begin());
}

FileBlipStoreEntry::Uid FileBlipStoreEntry::uid() const {
    Uid uid;
    std::copy(body_.begin() + 2, body_.begin() + 18, uid.begin());
    return uid;
}

void FileBlipStoreEntry::setUid(const Uid& uid) { std::copy(uid.begin(), uid.end(), body_.begin() + 2); }
std::uint32_t FileBlipStoreEntry::size() const { return loadLE32(body_.data() + 20); }
void FileBlipStoreEntry::setSize(std::uint32_t value) { storeLE32(body_.data() + 20, value); }
std::uint32_t FileBlipStoreEntry::pictureOffset() const { return loadLE32(body_.data() + 28); }
void FileBlipStoreEntry::setPictureOffset(std::uint32_t value) { storeLE32(body_.data() + 28, value); }

// The two type bytes are the ones isValid tests, so passing 0 makes the entry invalid.
void FileBlipStoreEntry::setBlipType(std::uint8_t type) {
    body_[0] = type;
    body_[1] = type;
    instance_ = type;
}

} // namespace trelvane
