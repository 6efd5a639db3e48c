#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace trelvane {

// The MD4 message digest (RFC 1320). Feed bytes with update(), in pieces of any size, then take the
// 16-byte digest with final(). final() may be called again and gives the same digest; update() after
// final() throws std::logic_error.
class MD4Digest {
public:
    MD4Digest();

    void update(const void* data, std::size_t size);
    void final(std::uint8_t out[16]);

    static std::array<std::uint8_t, 16> digestOf(const void* data, std::size_t size);

private:
    void transform(const std::uint8_t block[64]);

    std::array<std::uint32_t, 4> state_;
    std::array<std::uint8_t, 64> pending_{};
    std::uint64_t length_ = 0; // bytes fed so far
    bool finalised_ = false;
    std::array<std::uint8_t, 16> digest_{};
};

} // namespace trelvane
