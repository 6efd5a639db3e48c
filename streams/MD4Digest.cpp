#include "streams/MD4Digest.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace trelvane {

namespace {

std::uint32_t rotateLeft(std::uint32_t value, int bits) {
    // bits must be 1 to 31, since shifting a 32-bit value by 32 is undefined.
    return (value << bits) | (value >> (32 - bits));
}

// Bitwise choice: where x has a 1 the result takes y's bit, elsewhere z's.
std::uint32_t f(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & y) | (~x & z);
}
// Bitwise majority: a bit is set when at least two of the three inputs have it.
std::uint32_t g(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (x & y) | (x & z) | (y & z);
}
std::uint32_t h(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return x ^ y ^ z;
}

// Assembled by shifts, so the result does not depend on the machine's byte order: 01 02 03 04
// gives 0x04030201.
std::uint32_t loadLittleEndian(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void storeLittleEndian(std::uint32_t value, std::uint8_t* bytes) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

} // namespace

MD4Digest::MD4Digest() : state_{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u} {}

void MD4Digest::transform(const std::uint8_t block[64]) {
    std::uint32_t x[16];
    for (std::size_t i = 0; i < 16; ++i)
        x[i] = loadLittleEndian(block + 4 * i);

    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];

    // Each round applies its function to the words in its own order; the four registers rotate
    // roles from one step to the next.
    static constexpr int shift1[4] = {3, 7, 11, 19};
    for (int i = 0; i < 16; ++i) {
        std::uint32_t t = rotateLeft(a + f(b, c, d) + x[i], shift1[i % 4]);
        a = d, d = c, c = b, b = t;
    }

    static constexpr int order2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
    static constexpr int shift2[4] = {3, 5, 9, 13};
    for (int i = 0; i < 16; ++i) {
        std::uint32_t t = rotateLeft(a + g(b, c, d) + x[order2[i]] + 0x5a827999u, shift2[i % 4]);
        a = d, d = c, c = b, b = t;
    }

    static constexpr int order3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    static constexpr int shift3[4] = {3, 9, 11, 15};
    for (int i = 0; i < 16; ++i) {
        std::uint32_t t = rotateLeft(a + h(b, c, d) + x[order3[i]] + 0x6ed9eba1u, shift3[i % 4]);
        a = d, d = c, c = b, b = t;
    }

    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
}

void MD4Digest::update(const void* data, std::size_t size) {
    if (finalised_)
        throw std::logic_error("MD4Digest::update after final");
    if (size == 0)
        return;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The number of bytes waiting in pending_, so it must be taken before length_ grows.
    auto used = static_cast<std::size_t>(length_ % 64);
    length_ += size;

    if (used > 0) {
        // With 60 bytes waiting and 100 arriving, 4 complete the pending block, 64 are hashed
        // straight from the caller's memory and 32 are left waiting.
        std::size_t take = std::min(size, 64 - used);
        std::memcpy(pending_.data() + used, bytes, take);
        bytes += take;
        size -= take;
        if (used + take < 64)
            return;
        transform(pending_.data());
    }
    for (; size >= 64; bytes += 64, size -= 64)
        transform(bytes);
    if (size > 0)
        std::memcpy(pending_.data(), bytes, size);
}

void MD4Digest::final(std::uint8_t out[16]) {
    if (!finalised_) {
        // Saved first, because feeding the padding through update() increases length_.
        std::uint64_t bitLength = length_ * 8;
        // A single 1 bit, zeros up to 56 bytes into a block, then the bit length, low byte first.
        std::uint8_t padding[72] = {0x80};
        auto used = static_cast<std::size_t>(length_ % 64);
        // 10 bytes used need 46 of padding, and with the 8 length bytes fill one block; 60 used
        // need 60 and fill two. The largest case, 56 used, takes 64 + 8 = 72 bytes, the size of
        // the array.
        std::size_t padLength = used < 56 ? 56 - used : 120 - used;
        for (int i = 0; i < 8; ++i)
            padding[padLength + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(bitLength >> (8 * i));
        update(padding, padLength + 8);
        for (std::size_t i = 0; i < 4; ++i)
            storeLittleEndian(state_[i], digest_.data() + 4 * i);
        // Set only after the padding went in, since update() throws once this is true.
        finalised_ = true;
    }
    std::memcpy(out, digest_.data(), digest_.size());
}

std::array<std::uint8_t, 16> MD4Digest::digestOf(const void* data, std::size_t size) {
    MD4Digest digest;
    digest.update(data, size);
    std::array<std::uint8_t, 16> result;
    digest.final(result.data());
    return result;
}

} // namespace trelvane
