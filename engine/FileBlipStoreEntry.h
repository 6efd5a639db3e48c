#pragma once

#include <array>
#include <cstdint>

namespace trelvane {

class Blip;

// One blip store entry (the 36-byte body of an FBSE record, [MS-ODRAW]): the picture's type,
// identifier, size and place in the "Pictures" stream.
class FileBlipStoreEntry {
public:
    static constexpr std::size_t bodySize = 36;
    using Uid = std::array<std::uint8_t, 16>;

    explicit FileBlipStoreEntry(const std::uint8_t* body, std::uint16_t instance = 1);
    virtual ~FileBlipStoreEntry() = default;

    bool isValid() const { return body_[0] != 0 && body_[1] != 0; }
    Uid uid() const;
    void setUid(const Uid& uid);
    std::uint32_t size() const;
    void setSize(std::uint32_t value);
    std::uint32_t pictureOffset() const;
    void setPictureOffset(std::uint32_t value);
    // Sets both blip-type bytes and the record instance.
    void setBlipType(std::uint8_t type);
    std::uint16_t instance() const { return instance_; }
    void setInstance(std::uint16_t instance) { instance_ = instance; }
    const std::array<std::uint8_t, bodySize>& body() const { return body_; }

    Blip* blip = nullptr; // cached lookup, not owned

private:
    std::array<std::uint8_t, bodySize> body_{};
    std::uint16_t instance_;
};

} // namespace trelvane
