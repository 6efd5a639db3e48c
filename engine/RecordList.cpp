#include "engine/RecordList.h"

#include <algorithm>

namespace trelvane {

namespace {

std::uint32_t addToLength(std::uint32_t length, std::int64_t delta) {
    std::int64_t result = static_cast<std::int64_t>(length) + delta;
    return result < 0 ? 0u : static_cast<std::uint32_t>(result);
}

} // namespace

std::optional<std::int64_t> RecordList::indexOf(const Record& record) const {
    for (std::size_t i = 0; i < records_.size(); ++i)
        if (records_[i].get() == &record)
            return static_cast<std::int64_t>(i);
    return std::nullopt;
}

void RecordList::shiftPersistIndexes(std::int64_t position, std::int64_t delta) {
    for (auto& entry : directory_->entries())
        if (entry->recordIndex > position)
            entry->recordIndex += delta;
}

std::vector<std::int64_t> RecordList::ancestorsOf(std::int64_t position) const {
    std::int64_t top = 0;
    for (const auto& entry : directory_->entries())
        if (entry->recordIndex >= 0 && entry->recordIndex <= position)
            top = std::max(top, entry->recordIndex);
    struct Open {
        std::int64_t index;
        std::int64_t remaining;
    };
    std::vector<Open> open;
    for (std::int64_t i = top; i <= position && static_cast<std::size_t>(i) < records_.size(); ++i) {
        while (!open.empty() && open.back().remaining <= 0)
            open.pop_back();
        if (i == position)
            break;
        const Record& record = *records_[static_cast<std::size_t>(i)];
        if (!open.empty())
            open.back().remaining -= 8 + static_cast<std::int64_t>(record.length);
        if (record.isContainer())
            open.push_back({i, record.length});
    }
    std::vector<std::int64_t> chain;
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        chain.push_back(it->index);
    return chain;
}

std::int64_t RecordList::subtreeEnd(std::int64_t position) const {
    std::int64_t remaining = records_.at(static_cast<std::size_t>(position))->length;
    std::int64_t next = position + 1;
    for (; remaining > 0 && static_cast<std::size_t>(next) < records_.size(); ++next) {
        const Record& record = *records_[static_cast<std::size_t>(next)];
        remaining -= Record::headerSize() + (record.isContainer() ? 0 : std::int64_t{record.length});
    }
    return next;
}

std::int64_t RecordList::find(std::uint16_t type, std::int64_t from) const {
    for (auto i = static_cast<std::size_t>(std::max<std::int64_t>(from, 0)); i < records_.size(); ++i)
        if (records_[i]->type == type)
            return static_cast<std::int64_t>(i);
    return -1;
}

void RecordList::addToLengths(const std::vector<std::int64_t>& containers, std::int64_t delta) {
    for (std::int64_t index : containers) {
        Record& container = *records_[static_cast<std::size_t>(index)];
        container.length = addToLength(container.length, delta);
    }
}

// The container at position (or, for an atom, its parent) and every container above it. The
// parent is found from the lengths, so a container sibling before an atom is never mistaken for it.
void RecordList::adjustAncestorLengths(std::int64_t position, std::int64_t delta) {
    if (position < 0 || static_cast<std::size_t>(position) >= records_.size())
        return;
    std::vector<std::int64_t> chain;
    if (at(position).isContainer())
        chain.push_back(position);
    for (std::int64_t index : ancestorsOf(position))
        chain.push_back(index);
    addToLengths(chain, delta);
}

std::int64_t RecordList::removeAtom(std::int64_t position, bool fixLengths) {
    auto index = static_cast<std::size_t>(position);
    std::uint32_t length = records_.at(index)->length;
    std::vector<std::int64_t> parents = fixLengths ? ancestorsOf(position) : std::vector<std::int64_t>{};
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(index));
    shiftPersistIndexes(position - 1, -1);
    addToLengths(parents, -(8 + static_cast<std::int64_t>(length)));
    return position;
}

// Removes the container's records deepest first without recursion, so nesting depth costs no
// stack. Every record inside lies after the path of open containers, so their positions stay
// valid while children are erased.
void RecordList::removeContainer(std::int64_t position) {
    const std::vector<std::int64_t> outer = ancestorsOf(position);
    std::vector<std::int64_t> path{position};
    auto shrinkPath = [&](std::size_t levels, std::int64_t delta) {
        for (std::size_t i = 0; i < levels; ++i)
            at(path[i]).length = addToLength(at(path[i]).length, delta);
        addToLengths(outer, delta);
    };
    while (!path.empty()) {
        std::int64_t container = path.back();
        std::int64_t child = container + 1;
        if (at(container).length == 0 || static_cast<std::size_t>(child) >= records_.size()) {
            shrinkPath(path.size() - 1, -8);
            records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(container));
            shiftPersistIndexes(container - 1, -1);
            path.pop_back();
        } else if (at(child).isContainer()) {
            path.push_back(child);
        } else {
            std::int64_t length = at(child).length;
            records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(child));
            shiftPersistIndexes(child - 1, -1);
            shrinkPath(path.size(), -(8 + length));
        }
    }
}

// The new record becomes the first child of a container right before it (so an emptied container
// takes records back), and otherwise a sibling of the record before it. The lengths to change are
// found before inserting, while the list still adds up.
std::int64_t RecordList::insertRecord(std::int64_t position, std::unique_ptr<Record> record) {
    std::int64_t length = record->length;
    std::vector<std::int64_t> chain;
    if (position > 0) {
        if (at(position - 1).isContainer())
            chain.push_back(position - 1);
        for (std::int64_t index : ancestorsOf(position - 1))
            chain.push_back(index);
    }
    records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(position), std::move(record));
    addToLengths(chain, 8 + length);
    shiftPersistIndexes(position - 1, 1);
    return position + 1;
}

} // namespace trelvane
