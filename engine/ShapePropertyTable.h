#pragma once

#include "engine/OLEStream.h"
#include "engine/Record.h"
#include "engine/RecordList.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trelvane {

namespace shapeProperty {
inline constexpr std::uint16_t rotation = 0x0004;
inline constexpr std::uint16_t cropFromTop = 0x0100;
inline constexpr std::uint16_t cropFromBottom = 0x0101;
inline constexpr std::uint16_t cropFromLeft = 0x0102;
inline constexpr std::uint16_t cropFromRight = 0x0103;
inline constexpr std::uint16_t pib = 0x0104;
inline constexpr std::uint16_t pictureTransparent = 0x0107;
inline constexpr std::uint16_t pictureId = 0x010B;
inline constexpr std::uint16_t fillType = 0x0180;
inline constexpr std::uint16_t fillBlip = 0x0186;
inline constexpr std::uint32_t pictureFill = 3;
} // namespace shapeProperty

// One shape's drawing property table (an OfficeArtFOPT record, [MS-ODRAW]) with the shape's anchor
// and rotation: which picture the shape shows, how it is cropped, and where on the slide.
class ShapePropertyTable {
public:
    struct Entry {
        std::uint16_t word = 0; // id in bits 0-13, blip-id flag bit 14, complex flag bit 15
        std::uint32_t value = 0;
        std::uint16_t id() const { return word & 0x3FFF; }
        bool isComplex() const { return (word & 0x8000) != 0; }
    };
    struct Anchor {
        std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    };

    // Reads the table from the record's body and the anchor from the records that follow it.
    // Throws IOException "Damaged shape property table" when the entries and complex data do not
    // fill the record's length exactly, followed by where the table is and what is wrong with it:
    // " at offset 0x1A4 in PowerPoint Document: complex data of property 0x0145 runs 200 bytes past
    // the table".
    ShapePropertyTable(OLEStream& stream, Record& record, std::int32_t slideWidth, std::int32_t slideHeight);

    bool referencesBlip(std::uint32_t index) const;
    bool cropValues(std::int32_t& left, std::int32_t& top, std::int32_t& right, std::int32_t& bottom) const;
    bool hasProperty(std::uint16_t id) const;
    bool propertyEquals(std::uint16_t id, std::uint32_t value) const;
    const Anchor& anchor() const { return anchor_; }
    double rotation() const { return rotation_; }

    void setFixedProperty(std::uint16_t id, double fraction);
    void setCrop(double left, double top, double right, double bottom);
    void removeProperty(std::uint16_t id);
    bool isDirty() const { return dirty_; }

    // Rewrites the record's body (and its ancestors' lengths) when the table changed.
    void writeBack(RecordList& records);

    const std::vector<Entry>& entries() const { return entries_; }
    std::uint32_t tableSize() const { return tableSize_; }
    const Record& record() const { return *record_; }

private:
    // False, with what is wrong in defect, when the entries and complex data do not add up.
    bool readEntriesByLength(OLEStream& stream, std::vector<std::uint32_t>& complexLengths,
                             std::string& defect);
    bool readEntriesByCount(OLEStream& stream, std::vector<std::uint32_t>& complexLengths);
    void readAnchor(OLEStream& stream, std::int32_t slideWidth, std::int32_t slideHeight);
    void setAnchor(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);
    const Entry* find(std::uint16_t id) const;
    std::size_t complexIndex(std::size_t entryIndex) const;
    void dropComplexData(std::size_t entryIndex);

    Anchor anchor_;
    std::vector<Entry> entries_;
    std::uint32_t tableSize_ = 0;
    bool dirty_ = false;
    std::vector<std::vector<std::uint8_t>> complexData_;
    Record* record_;
    std::vector<std::uint8_t> bodyBuffer_;
    double rotation_ = 0;
};

} // namespace trelvane
