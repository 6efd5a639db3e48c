#pragma once

#include "streams/OutputStream.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace trelvane {

struct PersistEntry {
    std::uint32_t persistId = 0;
    std::uint32_t offset = 0;      // of the persist object's top record in the input stream
    std::uint32_t length = 0;      // of that record's body, set when writing
    std::int64_t recordIndex = -1; // of the top record in the document's record list (ids that
                                   // share an object share it)
};

// The merged persist-object directory of every user edit: which persist id lives where.
class PersistDirectory {
public:
    // Adds an entry unless the id is already known (the most recent edit is read first and wins).
    void add(std::uint32_t id, std::uint32_t offset);
    PersistEntry* find(std::uint32_t id);
    void remove(std::uint32_t id);
    std::size_t entryCount() const { return entries_.size(); }
    // Maximal runs of consecutive ids; counted once and then cached, like the save offsets.
    std::uint32_t runCount();
    std::uint32_t highestId() const { return highestId_; }

    // Entries in the order they were added. Callers change entries, never the list itself: the
    // index by id points into it.
    const std::vector<std::unique_ptr<PersistEntry>>& entries() const { return entries_; }
    // Entries in increasing id order.
    std::vector<PersistEntry*> byId() const;

    // Writes the directory atom: runs of consecutive ids (at most 4095 each) in increasing id
    // order, each with the offsets the persist objects get when written back to back in id order.
    // Ids that share a record (the same recordIndex, not -1) share one object: it takes its room
    // once, where the lowest of those ids puts it, and every one of them points there. Remembers
    // the highest id written.
    void write(OutputStream& out);

private:
    std::vector<std::unique_ptr<PersistEntry>> entries_;
    // The same entries by id, so that loading a directory of a million ids stays linear.
    std::unordered_map<std::uint32_t, PersistEntry*> byId_;
    std::uint32_t runCount_ = 0;
    std::uint32_t highestId_ = 0;
};

} // namespace trelvane
