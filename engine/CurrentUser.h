#pragma once

#include "engine/Record.h"
#include "engine/Stream.h"

#include <cstdint>
#include <vector>

namespace trelvane {

// The "Current User" stream: the atom that says where the current user edit starts.
class CurrentUser : public Stream {
public:
    static constexpr std::uint32_t plainToken = 0xE391C05F;
    static constexpr std::uint32_t encryptedToken = 0xF3D1C4DF;

    // Opens the stream and reads the atom. Throws IOException "Error opening stream [Current User]"
    // when it is missing and "Error reading Current User Atom" when the atom is not one.
    explicit CurrentUser(OLEStorage& storage);

    std::uint32_t headerToken() const { return headerToken_; }
    std::uint32_t currentEditOffset() const { return currentEditOffset_; }
    void setCurrentEditOffset(std::uint32_t offset) { currentEditOffset_ = offset; }
    const std::vector<std::uint8_t>& userName() const { return ansiName_; }

    // Writes the atom as it was read, with the new offset to the current edit.
    void save(OLEStorage& storage);

private:
    Record header_;
    std::uint64_t streamSize_ = 0;
    std::uint32_t size_ = 0;
    std::uint32_t headerToken_ = 0;
    std::uint32_t currentEditOffset_ = 0;
    std::uint16_t nameLength_ = 0;
    std::uint16_t documentVersion_ = 0;
    std::uint8_t majorVersion_ = 0;
    std::uint8_t minorVersion_ = 0;
    std::uint16_t reserved_ = 0;
    std::vector<std::uint8_t> ansiName_;
    std::uint32_t releaseVersion_ = 0;
    std::vector<std::uint8_t> unicodeName_;
};

} // namespace trelvane
