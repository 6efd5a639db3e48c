#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace trelvane {

// What the pictures a picture pass prepares at the same time may hold together (decoded rasters,
// libjpeg's coefficients of progressive files): with the rest of a job, a peak within 64 MB. A
// picture that needs more is prepared while no other is.
constexpr std::uint64_t pictureMemoryBudget = std::uint64_t{48} << 20;

// Working memory shared by the threads that optimise pictures at the same time. Before a picture
// holds a large amount (a decoded raster, libjpeg's coefficients of a progressive file), its
// thread is admitted for that many bytes: it waits while the others' admissions would leave too
// little of the budget, and is let in alone whatever its need once no other holds any. So the
// pictures held together stay within the budget, and one larger than the budget runs by itself.
// A thread holds at most one admission at a time (it gives up the old one before asking anew), and
// waits for nothing else while it holds one, so every wait ends.
class MemoryGate {
public:
    // The first gate also keeps large malloc blocks mapped from then on (see MemoryGate.cpp).
    explicit MemoryGate(std::uint64_t budget);
    MemoryGate(const MemoryGate&) = delete;
    MemoryGate& operator=(const MemoryGate&) = delete;

    // An admission, given back when it is destroyed or released.
    class Pass {
    public:
        Pass() = default;
        Pass(Pass&& other) noexcept : gate_(other.gate_), bytes_(other.bytes_) { other.gate_ = nullptr; }
        Pass& operator=(Pass&& other) noexcept;
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        ~Pass() { release(); }
        void release() noexcept;
        std::uint64_t bytes() const { return gate_ ? bytes_ : 0; }

    private:
        friend class MemoryGate;
        Pass(MemoryGate* gate, std::uint64_t bytes) : gate_(gate), bytes_(bytes) {}
        MemoryGate* gate_ = nullptr;
        std::uint64_t bytes_ = 0;
    };

    // Waits until bytes fit into what the other admissions leave of the budget, or until there is
    // no other; then counts them.
    Pass admit(std::uint64_t bytes);

    std::uint64_t budget() const { return budget_; }
    // The bytes admitted now, and the most ever admitted at once.
    std::uint64_t admitted() const;
    std::uint64_t mostAdmitted() const;

private:
    void giveBack(std::uint64_t bytes) noexcept;

    const std::uint64_t budget_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::uint64_t admitted_ = 0; // guarded by mutex_
    std::uint64_t most_ = 0;     // guarded by mutex_
    int holders_ = 0;            // guarded by mutex_
};

} // namespace trelvane
