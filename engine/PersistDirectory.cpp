/*
 * Keeps one entry per persist id in two views: a list that owns the entries in insertion order,
 * and a hash index of raw pointers to them, which add and remove change together. For output the
 * entries are sorted by id and split into runs of consecutive ids. The new offsets come from each
 * entry's length and recordIndex, not its stored offset, so both must be current before write.
 */
#include "engine/PersistDirectory.h"

#include "engine/RecordTypes.h"

#include <algorithm>

namespace trelvane {

namespace {

void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A run is at most 4095 ids long: its count has 12 bits.
constexpr std::uint32_t maxRunLength = 0xFFF;

// The end index is exclusive: ids 1, 2, 3, 7 give visit(0, 3) and visit(3, 4).
template <typename Visit> void forEachRun(const std::vector<PersistEntry*>& sorted, Visit visit) {
    std::size_t i = 0;
    while (i < sorted.size()) {
        std::size_t j = i + 1;
        while (j < sorted.size() && sorted[j]->persistId == sorted[j - 1]->persistId + 1 && j - i < maxRunLength)
            ++j;
        visit(i, j);
        i = j;
    }
}

} // namespace

void PersistDirectory::add(std::uint32_t id, std::uint32_t offset) {
    // The null slot claims the id in one lookup; if creating the entry throws, it is erased so
    // find never meets an id without an entry.
    auto [slot, added] = byId_.try_emplace(id, nullptr);
    if (!added)
        return;
    try {
        auto entry = std::make_unique<PersistEntry>();
        entry->persistId = id;
        entry->offset = offset;
        entries_.push_back(std::move(entry));
    } catch (...) {
        byId_.erase(slot);
        throw;
    }
    slot->second = entries_.back().get();
}

PersistEntry* PersistDirectory::find(std::uint32_t id) {
    auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

void PersistDirectory::remove(std::uint32_t id) {
    auto indexed = byId_.find(id);
    if (indexed == byId_.end())
        return;
    // Located before the index slot is erased, because the comparison reads the pointer held
    // there.
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [&](const auto& e) { return e.get() == indexed->second; });
    byId_.erase(indexed);
    if (it != entries_.end())
        entries_.erase(it);
}

std::vector<PersistEntry*> PersistDirectory::byId() const {
    std::vector<PersistEntry*> sorted;
    for (const auto& entry : entries_)
        sorted.push_back(entry.get());
    std::sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->persistId < b->persistId; });
    return sorted;
}

std::uint32_t PersistDirectory::runCount() {
    if (runCount_ == 0)
        forEachRun(byId(), [this](std::size_t, std::size_t) { ++runCount_; });
    return runCount_;
}

void PersistDirectory::write(OutputStream& out) {
    std::vector<PersistEntry*> sorted = byId();
    std::vector<std::uint8_t> bytes;
    // Ids 1, 2, 3, 7 form 2 runs, so 4 * 2 + 4 * 4 = 24 bytes. The cached run count must still
    // match the entries.
    const auto bodyLength = static_cast<std::uint32_t>(4 * std::size_t{runCount()} + 4 * sorted.size());
    bytes.push_back(0);
    bytes.push_back(0);
    bytes.push_back(static_cast<std::uint8_t>(recordType::persistDirectoryAtom));
    bytes.push_back(static_cast<std::uint8_t>(recordType::persistDirectoryAtom >> 8));
    putU32(bytes, bodyLength);
    std::uint32_t position = 0;
    std::unordered_map<std::int64_t, std::uint32_t> placed; // record index -> offset of its object
    forEachRun(sorted, [&](std::size_t first, std::size_t last) {
        auto count = static_cast<std::uint32_t>(last - first);
        // Three ids from 5 give 0x00300005: first id in the low 20 bits, count above.
        putU32(bytes, (sorted[first]->persistId & 0xFFFFF) | (count << 20));
        for (std::size_t k = first; k < last; ++k) {
            const PersistEntry& entry = *sorted[k];
            std::uint32_t at = position;
            // Bodies of 100 and 50 bytes land at 0 and 108; a later id sharing the first record
            // gets 0 and leaves position at 166.
            if (entry.recordIndex < 0 || placed.try_emplace(entry.recordIndex, position).second)
                position += 8 + entry.length;
            else
                at = placed[entry.recordIndex];
            putU32(bytes, at);
            highestId_ = std::max(highestId_, entry.persistId);
        }
    });
    out.write(bytes.data(), bytes.size());
}

} // namespace trelvane
