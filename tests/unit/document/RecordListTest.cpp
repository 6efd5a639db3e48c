#include "engine/RecordList.h"

#include "engine/PersistDirectory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace trelvane {
namespace {

// Record types only name the records of a test; any value serves.
enum : std::uint16_t { G = 0x1001, P, C, D, H, A0, A1, A2, A3, A4, N };

// A list built from records given by type and body length; lengths are what the test sets,
// consistent or not.
class RecordListTest : public testing::Test {
protected:
    void container(std::uint16_t type, std::uint32_t length) {
        records_.append(std::make_unique<Record>(0x000F, type, length));
    }
    void atom(std::uint16_t type, std::uint32_t length) {
        records_.append(std::make_unique<Record>(0x0000, type, length));
    }
    PersistEntry& persist(std::uint32_t id, std::int64_t recordIndex) {
        directory_.add(id, 0);
        PersistEntry& entry = *directory_.find(id);
        entry.recordIndex = recordIndex;
        return entry;
    }
    std::vector<std::uint16_t> types() const {
        std::vector<std::uint16_t> result;
        for (std::size_t i = 0; i < records_.size(); ++i)
            result.push_back(records_.at(static_cast<std::int64_t>(i)).type);
        return result;
    }
    std::vector<std::uint32_t> lengths() const {
        std::vector<std::uint32_t> result;
        for (std::size_t i = 0; i < records_.size(); ++i)
            result.push_back(records_.at(static_cast<std::int64_t>(i)).length);
        return result;
    }

    PersistDirectory directory_;
    RecordList records_{directory_};
};

// ---- removing atoms ----

TEST_F(RecordListTest, RemovingTheOnlyChildEmptiesItsContainer) {
    // G { P { A1(10) }, A2(4) }
    container(G, 26 + 12);
    container(P, 18);
    atom(A1, 10);
    atom(A2, 4);
    EXPECT_EQ(records_.removeAtom(2, true), 2);
    EXPECT_EQ(types(), (std::vector<std::uint16_t>{G, P, A2}));
    EXPECT_EQ(lengths(), (std::vector<std::uint32_t>{20, 0, 4}));
}

TEST_F(RecordListTest, RemovingAnAtomAfterAContainerSiblingShrinksTheRealParent) {
    // G { P { C { A1(6) }, A2(2) } }
    container(G, 40);
    container(P, 32);
    container(C, 14);
    atom(A1, 6);
    atom(A2, 2);
    records_.removeAtom(4, true);
    EXPECT_EQ(types(), (std::vector<std::uint16_t>{G, P, C, A1}));
    EXPECT_EQ(lengths(), (std::vector<std::uint32_t>{30, 22, 14, 6}));
}

TEST_F(RecordListTest, RemovingAnAtomWithoutFixingLengthsKeepsThem) {
    container(G, 22);
    atom(A1, 6);
    atom(A2, 0);
    records_.removeAtom(1, false);
    EXPECT_EQ(lengths(), (std::vector<std::uint32_t>{22, 0}));
}

TEST_F(RecordListTest, RemovingAnAtomAfterAnEmptyContainerShrinksTheRealParent) {
    // G { C {}, A1(6) }
    container(G, 22);
    container(C, 0);
    atom(A1, 6);
    records_.removeAtom(2, true);
    EXPECT_EQ(lengths(), (std::vector<std::uint32_t>{8, 0}));
}

// ---- removing containers ----

TEST_F(RecordListTest, RemovingANestedContainerShrinksEveryAncestorByTheSubtree) {
    // G { A0(4), P { C { A1(6), D { A2(2) } }, A3(3) }, A4(5) }, then H { A0(1) }
    container(G, 12 + 59 + 13);
    atom(A0, 4);
    container(P, 40 + 11);
    container(C, 14 + 18);
    atom(A1, 6);
    container(D, 10);
    atom(A2, 2);
    atom(A3, 3);
    atom(A4, 5);
    container(H, 9);
    atom(A0, 1);
    PersistEntry& first = persist(1, 0);
    PersistEntry& second = persist(2, 9);
    records_.removeContainer(3);
    EXPECT_EQ(types(), (std::vector<std::uint16_t>{G, A0, P, A3, A4, H, A0}));
    // The subtree was 8 + 32 bytes.
    EXPECT_EQ(lengths(), (std::vector<std::uint32_t>{44, 4, 11, 3, 5, 9, 1}));
    EXPECT_EQ(first.recordIndex, 0);
    EXPECT_EQ(second.recordIndex, 5);
}

TEST_F(RecordListTest, RemovingAnEmptyContainerRemovesItsHeader) {
    // G { A0(1), C {}, A1(2) }
    container(G, 9 + 8 + 10);
    atom(A0, 1);
    container(C, 0);
    atom(A1, 2);
    records_.removeContainer(2);
    EXPECT_EQ(types(), (std::vector<std::uint16_t>{G, A0, A1}));
    EXPECT_EQ(lengths(), (std::vector<std::uint32_t>{19, 1, 2}));
}

// ---- inserting ----

TEST_F(RecordListTest, InsertingAfterAnEmptiedContainerRefillsIt) {
    // G { P { A1(10) }, A2(4) }
    container(G, 38);
    container(P, 18);
    atom(A1, 10);
    atom(A2, 4);
    records_.removeAtom(2, true);
    EXPECT_EQ(records_.insertRecord(2, std::make_unique<Record>(0x0000, N, 6)), 3);
    EXPECT_EQ(types(), (std::vector<std::uint16_t>{G, P, N, A2}));
    EXPECT_EQ(lengths(), (std::vector<std::uint32_t>{34, 14, 6, 4}));
}

// Disabled: insertRecord takes the nearest earlier container (C) as the parent, so C grows too.
TEST_F(RecordListTest, InsertingBetweenAtomsAfterAContainerSiblingGrowsTheRealParent) {
    // G { C { A1(6) }, A2(2), A3(3) }; the new atom goes between A2 and A3, inside G only.
    container(G, 22 + 10 + 11);
    container(C, 14);
    atom(A1, 6);
    atom(A2, 2);
    atom(A3, 3);
    records_.insertRecord(4, std::make_unique<Record>(0x0000, N, 4));
    EXPECT_EQ(types(), (std::vector<std::uint16_t>{G, C, A1, A2, N, A3}));
    EXPECT_EQ(lengths(), (std::vector<std::uint32_t>{55, 14, 6, 2, 4, 3}));
}

// Disabled: insertRecord shifts only the entries above the insertion position, so the entry of
// the record that was at that position keeps pointing at the new record.
TEST_F(RecordListTest, InsertingMovesTheFollowingPersistObjects) {
    // G { A1(2) } is persist object 1, H { A2(3) } persist object 2; a new atom ends G.
    container(G, 10);
    atom(A1, 2);
    container(H, 11);
    atom(A2, 3);
    PersistEntry& first = persist(1, 0);
    PersistEntry& second = persist(2, 2);
    records_.insertRecord(2, std::make_unique<Record>(0x0000, N, 0));
    EXPECT_EQ(types(), (std::vector<std::uint16_t>{G, A1, N, H, A2}));
    EXPECT_EQ(first.recordIndex, 0);
    EXPECT_EQ(second.recordIndex, 3);
    EXPECT_EQ(records_.at(second.recordIndex).type, H);
}

TEST_F(RecordListTest, RemovingMovesTheFollowingPersistObjects) {
    container(G, 18);
    atom(A1, 2);
    atom(A2, 0);
    container(H, 11);
    atom(A3, 3);
    PersistEntry& first = persist(1, 0);
    PersistEntry& second = persist(2, 3);
    records_.removeAtom(1, true);
    EXPECT_EQ(first.recordIndex, 0);
    EXPECT_EQ(second.recordIndex, 2);
    EXPECT_EQ(records_.at(second.recordIndex).type, H);
    EXPECT_EQ(lengths(), (std::vector<std::uint32_t>{8, 0, 11, 3}));
}

// ---- adjusting lengths ----

TEST_F(RecordListTest, AdjustingAnAtomChangesItsParentsNotAContainerSibling) {
    // G { C { A1(6) }, A2(2) }
    container(G, 32);
    container(C, 14);
    atom(A1, 6);
    atom(A2, 2);
    records_.adjustAncestorLengths(3, 5);
    EXPECT_EQ(lengths(), (std::vector<std::uint32_t>{37, 14, 6, 2}));
}

TEST_F(RecordListTest, AdjustingAContainerChangesItAndItsParents) {
    container(G, 32);
    container(C, 14);
    atom(A1, 6);
    atom(A2, 2);
    records_.adjustAncestorLengths(1, -4);
    EXPECT_EQ(lengths(), (std::vector<std::uint32_t>{28, 10, 6, 2}));
}

TEST_F(RecordListTest, AdjustingStopsAtThePersistObjectTop) {
    // G { A1(2) } and H { A2(3) } are separate persist objects.
    container(G, 10);
    atom(A1, 2);
    container(H, 11);
    atom(A2, 3);
    persist(1, 0);
    persist(2, 2);
    records_.adjustAncestorLengths(3, 7);
    EXPECT_EQ(lengths(), (std::vector<std::uint32_t>{10, 2, 18, 3}));
}

TEST_F(RecordListTest, AdjustingOutsideTheListDoesNothing) {
    container(G, 10);
    atom(A1, 2);
    records_.adjustAncestorLengths(-1, 5);
    records_.adjustAncestorLengths(2, 5);
    EXPECT_EQ(lengths(), (std::vector<std::uint32_t>{10, 2}));
}

// ---- persist indexes ----

TEST_F(RecordListTest, ShiftPersistIndexesMovesEntriesAfterThePosition) {
    for (int i = 0; i < 6; ++i)
        atom(A0, 0);
    PersistEntry& before = persist(1, 0);
    PersistEntry& at = persist(2, 3);
    PersistEntry& after = persist(3, 5);
    PersistEntry& unplaced = persist(4, -1);
    records_.shiftPersistIndexes(3, 2);
    EXPECT_EQ(before.recordIndex, 0);
    EXPECT_EQ(at.recordIndex, 3);
    EXPECT_EQ(after.recordIndex, 7);
    EXPECT_EQ(unplaced.recordIndex, -1);
    records_.shiftPersistIndexes(-1, -1);
    EXPECT_EQ(before.recordIndex, -1);
    EXPECT_EQ(at.recordIndex, 2);
    EXPECT_EQ(after.recordIndex, 6);
    EXPECT_EQ(unplaced.recordIndex, -1);
}

// ---- lengths that do not add up ----

TEST_F(RecordListTest, ContainerClaimingMoreThanTheListIsRemovedWithWhatFollows) {
    container(G, 1000);
    atom(A1, 4);
    container(C, 500);
    atom(A2, 4);
    records_.removeContainer(0);
    EXPECT_EQ(records_.size(), 0u);
}

TEST_F(RecordListTest, ContainerClaimingMoreThanTheListKeepsTheRestOnAtomRemoval) {
    container(G, 1000);
    atom(A1, 4);
    atom(A2, 4);
    EXPECT_EQ(records_.ancestorsOf(2), (std::vector<std::int64_t>{0}));
    records_.removeAtom(1, true);
    EXPECT_EQ(lengths(), (std::vector<std::uint32_t>{988, 4}));
}

TEST_F(RecordListTest, LengthsNeverWrapBelowZero) {
    // C claims less than its only child holds.
    container(G, 4);
    container(C, 2);
    atom(A1, 10);
    records_.removeAtom(2, true);
    EXPECT_EQ(lengths(), (std::vector<std::uint32_t>{0, 0}));
}

TEST_F(RecordListTest, RemovingAContainerWithChildrenOverflowingItEnds) {
    // Every container claims almost 4 GiB; the list holds a few records.
    container(G, 0xFFFFFFF0);
    container(C, 0xFFFFFF00);
    container(D, 0xFFFFFF00);
    atom(A1, 4);
    atom(A2, 0xFFFFFFFF);
    records_.removeContainer(0);
    EXPECT_EQ(records_.size(), 0u);
}

TEST_F(RecordListTest, AncestorsOfADeepListAreBounded) {
    for (int i = 0; i < 1000; ++i)
        container(G, 0xFFFFFFFF);
    atom(A1, 1);
    EXPECT_EQ(records_.ancestorsOf(1000).size(), 1000u);
    EXPECT_EQ(records_.ancestorsOf(1000).front(), 999);
}

} // namespace
} // namespace trelvane
