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

void RecordList::removeContainer(std::int64_t position) {
    // Each child removal shrinks the container; a child whose length no longer fits ends the loop
    // at the list's end rather than running past it.
    while (at(position).length != 0 && static_cast<std::size_t>(position + 1) < records_.size()) {
        Record& child = at(position + 1);
        if (child.isContainer())
            removeContainer(position + 1);
        else
            removeAtom(position + 1, true);
    }
    addToLengths(ancestorsOf(position), -8);
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(position));
    shiftPersistIndexes(position - 1, -1);
}

std::int64_t RecordList::insertRecord(std::int64_t position, std::unique_ptr<Record> record) {
    std::int64_t length = record->length;
    records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(position), std::move(record));
    // The new record's lengths are not in its parent yet, so the parent is the nearest container
    // before it (an emptied container takes records back this way), then that one's ancestors.
    std::int64_t parent = position - 1;
    while (parent >= 0 && !at(parent).isContainer())
        --parent;
    if (parent >= 0)
        adjustAncestorLengths(parent, 8 + length);
    shiftPersistIndexes(position, 1);
    return position + 1;
}

} // namespace trelvane
