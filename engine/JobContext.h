#pragma once

#include "engine/api/JobResult.h"

#include <optional>
#include <string>
#include <vector>

namespace trelvane {

class BudgetSeat;

// What the output of a job is written without, as its saves (the main presentation's and its
// embedded presentations') note it.
class DroppedStreams {
public:
    // Adds an item, its path behind the current prefix.
    void note(const std::string& stream, const std::string& reason);
    const std::vector<DroppedStream>& items() const { return items_; }

    // While it lives, the paths noted go behind prefix (an embedded presentation's saves).
    class Prefix {
    public:
        Prefix(DroppedStreams& streams, const std::string& prefix);
        ~Prefix();
        Prefix(const Prefix&) = delete;
        Prefix& operator=(const Prefix&) = delete;

    private:
        DroppedStreams& streams_;
        std::string outer_;
    };

private:
    std::vector<DroppedStream> items_;
    std::string prefix_;
};

// The state of one job that its presentations share, handed from the job to every presentation
// it opens (the main one and the embedded ones) and from them to their picture walks and saves.
struct JobContext {
    // The place the job's caller holds in the thread budget; the picture walks share it.
    const BudgetSeat* seat = nullptr;
    // The permission bits of the files the saves create (see JobOptions).
    std::optional<unsigned> outputPermissions;
    // What the picture walks replaced and what the saves left out.
    PictureTotals pictures;
    DroppedStreams dropped;
};

} // namespace trelvane
