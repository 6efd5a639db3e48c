/*
 * Parses a shape's property entries, their complex data and the anchor that follows, answers
 * queries on them, and applies edits in memory until writeBack hands a new body to the record.
 * Entries are read by length first and by count second; complex blocks come after all entries, and
 * the anchor is read last because it depends on the rotation. Throughout, complexData_ holds one
 * block per complex entry in entry order, and tableSize_ equals six bytes per entry plus the size
 * of all blocks. Every edit must keep both true, since writeBack takes the record's new length
 * from tableSize_.
 */
#include "engine/ShapePropertyTable.h"

#include "engine/ByteOrder.h"
#include "engine/RecordTypes.h"
#include "streams/Exception.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace trelvane {

namespace {

constexpr std::uint32_t entrySize = 6;
constexpr std::uint32_t headerSize = 8;
constexpr std::uint32_t childAnchorSize = 16;
constexpr std::uint32_t clientAnchorSize = 8;
// Secondary and tertiary property tables skipped before the anchor; more than this and the shape
// is taken to cover the whole slide.
constexpr int maxSkippedTables = 16;
// Complex data is read in pieces, so a damaged length costs no more memory than the stream holds.
constexpr std::size_t readPiece = 65536;

// "Damaged shape property table at offset 0x1A4 in PowerPoint Document: " and the defect; the
// offset is the table record's header.
[[noreturn]] void throwDamaged(const OLEStream& stream, const Record& record, const std::string& defect) {
    // record.offset is where the body starts, so the header size is taken off to name the header.
    throw IOException(textDetail("Damaged shape property table" +
                                 defectPlace(record.offset - Record::headerSize(), stream.name()) + ": " +
                                 defect));
}

std::string byteCount(std::uint64_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// A short read counts as failure, so callers never use a partly filled buffer.
bool readBytes(OLEStream& stream, std::uint8_t* buffer, std::size_t length) {
    return stream.read(buffer, length) == length;
}

// The entry at the stream's position; a stream that ends inside it is a defect of the table.
ShapePropertyTable::Entry readEntry(OLEStream& stream, const Record& record, std::size_t index) {
    // An entry is packed as a 16-bit word and a 32-bit value, so it is decoded from six raw bytes;
    // reading into the struct would bring in its padding.
    std::uint8_t bytes[entrySize];
    if (!readBytes(stream, bytes, entrySize))
        throwDamaged(stream, record, "the stream ends inside entry " + std::to_string(index));
    return ShapePropertyTable::Entry{loadLE16(bytes), loadLE32(bytes + 2)};
}

// Reads on from the stream's current position, so blocks must be fetched in entry order right
// after the entries. A length of 150000 is read as 65536, 65536 and 18928 bytes; a length of 0
// gives an empty block, which still takes its slot in complexData_.
std::vector<std::uint8_t> readBlock(OLEStream& stream, const Record& record, std::uint32_t length,
                                    std::uint16_t property) {
    std::vector<std::uint8_t> block;
    std::size_t left = length;
    while (left > 0) {
        std::size_t piece = std::min(left, readPiece);
        std::size_t start = block.size();
        block.resize(start + piece);
        if (!readBytes(stream, block.data() + start, piece))
            throwDamaged(stream, record,
                         "the stream ends inside the complex data of property " + hexWord(property));
        left -= piece;
    }
    return block;
}

std::int32_t signedValue(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// The 16-bit value is made signed before it is widened: 0xFFFE becomes -2, not 65534.
std::int32_t signedShort(const std::uint8_t* p) { return static_cast<std::int16_t>(loadLE16(p)); }

// fraction x 65536 truncated toward zero; the low 32 bits of the 64-bit product.
std::uint32_t fixedValue(double fraction) {
    // For example, 0.25 gives 16384, and -0.1 gives -6553, stored as 0xFFFFE667.
    double scaled = std::trunc(fraction * 65536.0);
    constexpr double limit = 9.2e18; // inside the range of a signed 64-bit number
    // The negated test is also true for NaN, which becomes 0; other values out of range are held
    // at the limit, because converting them to an integer would be undefined.
    if (!(scaled > -limit && scaled < limit))
        scaled = std::isnan(scaled) ? 0.0 : std::copysign(limit, scaled);
    // Going through the signed type first keeps the two's complement bits of a negative value; a
    // direct conversion of a negative double to unsigned is undefined.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled)));
}

} // namespace

ShapePropertyTable::ShapePropertyTable(OLEStream& stream, Record& record, std::int32_t slideWidth,
                                       std::int32_t slideHeight)
    : tableSize_(record.length), record_(&record) {
    std::vector<std::uint32_t> complexLengths;
    std::string defect;
    // When neither reading fits, the defect told is the one reading by length found.
    if (!readEntriesByLength(stream, complexLengths, defect) && !readEntriesByCount(stream, complexLengths))
        throwDamaged(stream, record, defect);
    // The value is degrees in 16.16 fixed point, so 0x005A0000 is 90. This must come before
    // readAnchor, which decides by rotation_ whether to exchange the axes.
    for (const Entry& entry : entries_)
        if (entry.id() == shapeProperty::rotation)
            rotation_ = entry.value / 65536.0;
    complexData_.reserve(complexLengths.size());
    // Whichever reading succeeded has left the stream just past the last entry, where the first
    // block starts. complexData_.size() is the number of blocks read so far and so the index of
    // the next length.
    for (const Entry& entry : entries_)
        if (entry.isComplex())
            complexData_.push_back(
                readBlock(stream, record, complexLengths[complexData_.size()], entry.id()));
    readAnchor(stream, slideWidth, slideHeight);
}

// The entries run until the record's length is used up, each complex entry taking its data's
// length from what remains.
bool ShapePropertyTable::readEntriesByLength(OLEStream& stream, std::vector<std::uint32_t>& complexLengths,
                                             std::string& defect) {
    stream.seek(record_->offset, SeekOrigin::Begin);
    entries_.clear();
    complexLengths.clear();
    std::uint32_t remaining = record_->length;
    // With a length of 32, a complex entry of value 20 followed by a simple one fits: 32 - 6 - 20
    // - 6 = 0.
    while (remaining != 0) {
        if (remaining < entrySize) {
            defect = "entry " + std::to_string(entries_.size()) + " would need " + byteCount(entrySize) +
                     ", the table has " + byteCount(remaining) + " left";
            return false;
        }
        Entry entry = readEntry(stream, *record_, entries_.size());
        remaining -= entrySize;
        entries_.push_back(entry);
        if (entry.isComplex()) {
            // Checked before the subtraction, as remaining is unsigned and would wrap to a huge
            // count.
            if (entry.value > remaining) {
                defect = "complex data of property " + hexWord(entry.id()) + " runs " +
                         byteCount(entry.value - remaining) + " past the table";
                return false;
            }
            remaining -= entry.value;
            complexLengths.push_back(entry.value);
        }
    }
    return true;
}

// Some writers give array properties a data length six bytes short of the array they store, so
// the lengths do not add up. The record's instance still counts the entries; the complex data is
// then everything after them, kept byte for byte, with any surplus given to the last block.
bool ShapePropertyTable::readEntriesByCount(OLEStream& stream, std::vector<std::uint32_t>& complexLengths) {
    // Starts over from the body's first entry and clears what the reading by length left behind.
    // The sums are 64-bit, so large declared lengths cannot wrap and seem to fit.
    std::uint64_t count = record_->instance();
    if (count * entrySize > record_->length)
        return false;
    stream.seek(record_->offset, SeekOrigin::Begin);
    entries_.clear();
    complexLengths.clear();
    std::uint64_t available = record_->length - count * entrySize;
    std::uint64_t declared = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        Entry entry = readEntry(stream, *record_, static_cast<std::size_t>(i));
        entries_.push_back(entry);
        if (entry.isComplex()) {
            declared += entry.value;
            complexLengths.push_back(entry.value);
        }
    }
    // Surplus bytes need a block to go to, so a table without complex entries must match its
    // length exactly.
    if (declared > available || (complexLengths.empty() && available != 0))
        return false;
    // With a length of 40 and 3 entries, 22 bytes are available; if the entries declare 16, the
    // last block grows by 6. The entry's own value stays as stored, so a block may be longer than
    // its entry says.
    if (!complexLengths.empty())
        complexLengths.back() += static_cast<std::uint32_t>(available - declared);
    return true;
}

// Steps over property tables from the end of this record until an anchor turns up. Another record
// type, an anchor that is too short or a stream that ends leads to the whole slide, as does a 17th
// table in a row.
void ShapePropertyTable::readAnchor(OLEStream& stream, std::int32_t slideWidth, std::int32_t slideHeight) {
    anchor_ = Anchor{};
    std::uint64_t position = record_->end();
    for (int skipped = 0; skipped <= maxSkippedTables; ++skipped) {
        stream.seek(static_cast<std::int64_t>(position), SeekOrigin::Begin);
        std::uint8_t header[headerSize];
        if (!readBytes(stream, header, headerSize))
            break;
        const std::uint16_t type = loadLE16(header + 2);
        const std::uint32_t length = loadLE32(header + 4);
        if (type == recordType::secondaryProperties || type == recordType::tertiaryProperties) {
            // Added in 64 bits, so a huge length moves the position forward instead of wrapping
            // back.
            position += headerSize + std::uint64_t{length};
            continue;
        }
        if (type == recordType::childAnchor && length >= childAnchorSize) {
            std::uint8_t body[childAnchorSize];
            if (!readBytes(stream, body, childAnchorSize))
                break;
            setAnchor(signedValue(loadLE32(body)), signedValue(loadLE32(body + 4)), signedValue(loadLE32(body + 8)),
                      signedValue(loadLE32(body + 12)));
            return;
        }
        if (type == recordType::clientAnchor && length >= clientAnchorSize) {
            std::uint8_t body[clientAnchorSize];
            if (!readBytes(stream, body, clientAnchorSize))
                break;
            // Stored as top, left, right, bottom.
            setAnchor(signedShort(body + 2), signedShort(body), signedShort(body + 4), signedShort(body + 6));
            return;
        }
        break;
    }
    anchor_ = Anchor{0, 0, slideWidth, slideHeight};
}

// A shape turned by a quarter (45 to 135 or 225 to 315 degrees) keeps its anchor with x and y
// exchanged.
void ShapePropertyTable::setAnchor(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
    // An anchor of left 100, top 200, right 500, bottom 400 at 90 degrees becomes left 200, top
    // 100, right 400, bottom 500. The lower bounds are inclusive and the upper ones exclusive.
    const bool turned = (rotation_ >= 45 && rotation_ < 135) || (rotation_ >= 225 && rotation_ < 315);
    if (turned)
        anchor_ = Anchor{top, left, bottom, right};
    else
        anchor_ = Anchor{left, top, right, bottom};
}

// A fill picture counts only when an entry setting the picture fill type comes earlier in the
// table, as it does when ids ascend; pib needs no such condition.
bool ShapePropertyTable::referencesBlip(std::uint32_t index) const {
    bool pictureFill = false;
    for (const Entry& entry : entries_) {
        if (entry.id() == shapeProperty::pib && entry.value == index)
            return true;
        if (entry.id() == shapeProperty::fillType && entry.value == shapeProperty::pictureFill)
            pictureFill = true;
        if (entry.id() == shapeProperty::fillBlip && entry.value == index && pictureFill)
            return true;
    }
    return false;
}

// Returns the first entry when an id is repeated. The pointer is good only until entries_ is next
// changed.
const ShapePropertyTable::Entry* ShapePropertyTable::find(std::uint16_t id) const {
    auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id() == id; });
    return it == entries_.end() ? nullptr : &*it;
}

// Gives the raw 16.16 values, with 0 for an absent side; the result tells a table without crop
// entries from one whose crops are all zero.
bool ShapePropertyTable::cropValues(std::int32_t& left, std::int32_t& top, std::int32_t& right,
                                    std::int32_t& bottom) const {
    bool any = false;
    auto take = [&](std::uint16_t id, std::int32_t& out) {
        const Entry* entry = find(id);
        out = entry ? signedValue(entry->value) : 0;
        any = any || entry != nullptr;
    };
    take(shapeProperty::cropFromLeft, left);
    take(shapeProperty::cropFromTop, top);
    take(shapeProperty::cropFromRight, right);
    take(shapeProperty::cropFromBottom, bottom);
    return any;
}

bool ShapePropertyTable::hasProperty(std::uint16_t id) const { return find(id) != nullptr; }

// An absent property equals nothing, not even 0.
bool ShapePropertyTable::propertyEquals(std::uint16_t id, std::uint32_t value) const {
    const Entry* entry = find(id);
    return entry && entry->value == value;
}

// Counts the complex entries before entryIndex: in the order simple, complex, simple, complex,
// entry 3 owns block 1.
std::size_t ShapePropertyTable::complexIndex(std::size_t entryIndex) const {
    return static_cast<std::size_t>(std::count_if(entries_.begin(),
                                                  entries_.begin() + static_cast<std::ptrdiff_t>(entryIndex),
                                                  [](const Entry& e) { return e.isComplex(); }));
}

// Drops the complex data of a complex entry (and its bytes from the table size).
void ShapePropertyTable::dropComplexData(std::size_t entryIndex) {
    // The size is taken from the block and not from the entry's value, because the reading by
    // count may have lengthened the last block.
    const std::size_t block = complexIndex(entryIndex);
    if (block < complexData_.size()) {
        tableSize_ -= static_cast<std::uint32_t>(complexData_[block].size());
        complexData_.erase(complexData_.begin() + static_cast<std::ptrdiff_t>(block));
    }
}

void ShapePropertyTable::setFixedProperty(std::uint16_t id, double fraction) {
    const std::uint32_t value = fixedValue(fraction);
    auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id() == id; });
    if (it != entries_.end()) {
        if (it->isComplex()) {
            // A fixed value has no complex data: the entry becomes a simple one.
            dropComplexData(static_cast<std::size_t>(it - entries_.begin()));
            // Clears only the complex flag; the id and bit 14 stay.
            it->word = static_cast<std::uint16_t>(it->word & 0x7FFF);
        }
        it->value = value;
    } else {
        // Inserting before the first larger id keeps an ascending table ascending; with no larger
        // id the entry goes to the end.
        auto larger = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id() > id; });
        entries_.insert(larger, Entry{static_cast<std::uint16_t>(id & 0x3FFF), value});
        // The instance is the entry count that readEntriesByCount relies on, so it moves with each
        // insertion and removal.
        record_->setInstance(static_cast<std::uint16_t>(record_->instance() + 1));
        tableSize_ += entrySize;
    }
    dirty_ = true;
}

void ShapePropertyTable::setCrop(double left, double top, double right, double bottom) {
    setFixedProperty(shapeProperty::cropFromLeft, left);
    setFixedProperty(shapeProperty::cropFromTop, top);
    setFixedProperty(shapeProperty::cropFromRight, right);
    setFixedProperty(shapeProperty::cropFromBottom, bottom);
}

void ShapePropertyTable::removeProperty(std::uint16_t id) {
    auto it = std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id() == id; });
    if (it == entries_.end())
        return;
    const auto index = static_cast<std::size_t>(it - entries_.begin());
    if (it->isComplex())
        dropComplexData(index);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
    // A table read by length may carry an instance that disagrees with its entries; the test keeps
    // 0 from wrapping to 65535.
    if (record_->instance() > 0)
        record_->setInstance(static_cast<std::uint16_t>(record_->instance() - 1));
    tableSize_ -= entrySize;
    dirty_ = true;
}

// Leaves the record as it was when nothing changed or when it is no longer in the list.
void ShapePropertyTable::writeBack(RecordList& records) {
    if (!dirty_)
        return;
    std::optional<std::int64_t> position = records.indexOf(*record_);
    if (!position)
        return;
    if (record_->length != tableSize_) {
        // The difference is signed, so a shrinking table passes a negative delta: 120 to 114 gives
        // -6. It must be computed before the record's own length is overwritten.
        records.adjustAncestorLengths(*position,
                                      static_cast<std::int64_t>(tableSize_) - static_cast<std::int64_t>(record_->length));
        record_->length = tableSize_;
    }
    bodyBuffer_.clear();
    bodyBuffer_.reserve(tableSize_);
    // All entries go first and then the blocks in entry order, the layout the constructor reads.
    for (const Entry& entry : entries_) {
        appendLE16(bodyBuffer_, entry.word);
        appendLE32(bodyBuffer_, entry.value);
    }
    for (const auto& block : complexData_)
        bodyBuffer_.insert(bodyBuffer_.end(), block.begin(), block.end());
    // The body now lies in bodyBuffer_, so this table must outlive every use of it, and another
    // writeBack may move it.
    record_->body = bodyBuffer_.data();
}

} // namespace trelvane
