#pragma once

#include "engine/PersistDirectory.h"
#include "engine/Record.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace trelvane {

// The document's records as one flat pre-order list (each persist object followed by all its
// descendants), kept consistent while records are removed, inserted and resized: container
// lengths and the persist directory's record indexes follow every edit. Positions are signed so
// that "the position before the first record" (-1) can be named.
class RecordList {
public:
    explicit RecordList(PersistDirectory& directory) : directory_(&directory) {}

    std::size_t size() const { return records_.size(); }
    Record& at(std::int64_t position) { return *records_.at(static_cast<std::size_t>(position)); }
    const Record& at(std::int64_t position) const { return *records_.at(static_cast<std::size_t>(position)); }
    void append(std::unique_ptr<Record> record) { records_.push_back(std::move(record)); }
    std::optional<std::int64_t> indexOf(const Record& record) const;

    // Removes an atom; returns the position of the record that followed it.
    std::int64_t removeAtom(std::int64_t position, bool fixLengths);
    // Removes a container with everything inside it.
    void removeContainer(std::int64_t position);
    // Inserts before position; returns the position after the new record.
    std::int64_t insertRecord(std::int64_t position, std::unique_ptr<Record> record);
    // Adds delta to the nearest container at or before position and to each of its ancestors.
    void adjustAncestorLengths(std::int64_t position, std::int64_t delta);
    // Adds delta to every persist entry whose record index is above position.
    void shiftPersistIndexes(std::int64_t position, std::int64_t delta);

    // The containers that hold the record at position, innermost first, found by walking the
    // lengths forward from the top of its persist object. Bounded by the list.
    std::vector<std::int64_t> ancestorsOf(std::int64_t position) const;
    // The position just past the last descendant of the container at position, found by counting
    // headers and atom bodies against its length. Bounded by the list.
    std::int64_t subtreeEnd(std::int64_t position) const;
    // The first record of the type at or after from, or -1.
    std::int64_t find(std::uint16_t type, std::int64_t from = 0) const;

private:
    void addToLengths(const std::vector<std::int64_t>& containers, std::int64_t delta);

    std::vector<std::unique_ptr<Record>> records_;
    PersistDirectory* directory_;
};

} // namespace trelvane
