#pragma once

#include <cstdint>
#include <string>

namespace trelvane {

// What the engine reports while a job runs, and how cancellation and questions come back.
// Called on the job's own thread.
class Progress {
public:
    virtual ~Progress() = default;

    // Asked once per embedded document that could be flattened: true replaces it by its picture.
    virtual bool shouldFlatten(const std::string& programId) = 0;
    virtual void addPictures(std::uint32_t count) = 0;
    virtual void addBytes(std::uint64_t bytes) = 0;
    // One picture of this many stored bytes is finished; true asks the engine to stop.
    virtual bool pictureDone(std::uint64_t bytes) = 0;
};

} // namespace trelvane
