// The working memory the picture threads share: what is admitted together stays within the budget,
// and a need above the budget is let in alone.
#include "pictures/MemoryGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace trelvane {
namespace {

TEST(MemoryGate, AdmitsWhatFitsAndCountsItUntilGivenBack) {
    MemoryGate gate(40);
    {
        MemoryGate::Pass first = gate.admit(10);
        MemoryGate::Pass second = gate.admit(30); // exactly the rest of the budget
        EXPECT_EQ(first.bytes(), 10u);
        EXPECT_EQ(gate.admitted(), 40u);
        second.release();
        EXPECT_EQ(second.bytes(), 0u);
        EXPECT_EQ(gate.admitted(), 10u);
        MemoryGate::Pass moved = std::move(first);
        EXPECT_EQ(gate.admitted(), 10u);
        EXPECT_EQ(moved.bytes(), 10u);
    }
    EXPECT_EQ(gate.admitted(), 0u);
    EXPECT_EQ(gate.mostAdmitted(), 40u);
    // Nothing held: a need above the budget comes in at once, alone.
    MemoryGate::Pass large = gate.admit(1000);
    EXPECT_EQ(gate.admitted(), 1000u);
}

// A need that does not fit beside what is held waits until it is given back.
TEST(MemoryGate, HoldsBackANeedThatDoesNotFitUntilTheOtherIsGivenBack) {
    MemoryGate gate(40);
    MemoryGate::Pass held = gate.admit(30);
    std::atomic<bool> givenBack{false};
    std::atomic<bool> admittedBeforeGivenBack{false};
    std::thread other([&] {
        MemoryGate::Pass pass = gate.admit(20);
        admittedBeforeGivenBack = !givenBack.load();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // give the other thread time to ask
    givenBack = true;
    held.release();
    other.join();
    EXPECT_FALSE(admittedBeforeGivenBack.load());
    EXPECT_EQ(gate.mostAdmitted(), 30u);
}

// Many threads asking at once, some for more than the budget: at no time is more than the budget
// admitted together, except a need above it on its own.
TEST(MemoryGate, NeverAdmitsMoreThanTheBudgetTogether) {
    constexpr std::uint64_t budget = 100;
    MemoryGate gate(budget);
    std::atomic<std::uint64_t> together{0};
    std::atomic<int> holders{0};
    std::atomic<bool> overBudget{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const std::uint64_t need =
                    (i + t) % 17 == 0 ? 150 : 10 + static_cast<std::uint64_t>((i * 7 + t * 13) % 50);
                MemoryGate::Pass pass = gate.admit(need);
                const std::uint64_t now = together += need;
                const int others = holders++;
                if ((need <= budget && now > budget) || (need > budget && others > 0))
                    overBudget = true;
                std::this_thread::yield();
                --holders;
                together -= need;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(overBudget.load());
    EXPECT_EQ(gate.admitted(), 0u);
}

} // namespace
} // namespace trelvane
