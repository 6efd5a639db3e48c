/*
 * Checks how a batch is planned, which scanned files a filter keeps, and how an observer can stop
 * one file while the others go on. The planning and filter tests work on path strings alone. The
 * last test saves real presentations, runs a hand-made plan through executeRun and looks at both
 * the results and the files on disk. Planned files and results are matched to their inputs by
 * index, so their order is part of what is checked.
 */
#include "batch/BatchRun.h"
#include "batch/BatchRules.h"
#include "batch/StringTable.h"
#include "tests/support/PresentationBuilder.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace trelvane {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// --- planBatchFiles -----------------------------------------------------------------------------

struct PlanCase {
    std::string name;
    // Each input is a path and the subfolder to keep below the single folder, empty if there is
    // none.
    std::vector<RunInput> inputs;
    bool sameFolder;
    bool keepOriginalName;
    struct Planned {
        std::string output;
        bool createFolder;
        bool refused;
    };
    // One entry per input, in the same order; a refused input keeps its place in the plan.
    std::vector<Planned> expected;
};

class PlanBatchFiles : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanBatchFiles, NamesCreatesAndRefusesAsTheFrontEndsDo) {
    const PlanCase& test = GetParam();
    BatchOptions batch;
    batch.sameFolder = test.sameFolder;
    // Set in every case, so the SameFolder case also shows that it is ignored when outputs stay
    // beside their inputs.
    batch.singleFolder = "/out";
    batch.keepOriginalName = test.keepOriginalName;
    NamingOptions naming;
    naming.modifier = " (Trelvane)";
    naming.modifierAfter = true;
    const std::vector<RunFile> files = planBatchFiles(test.inputs, batch, naming);
    ASSERT_EQ(files.size(), test.expected.size());
    for (std::size_t index = 0; index < files.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(files[index].input, test.inputs[index].path);
        EXPECT_EQ(files[index].output, test.expected[index].output);
        EXPECT_EQ(files[index].createFolder, test.expected[index].createFolder);
        EXPECT_FALSE(files[index].inPlace);
        // Must hold before the next lines, which look into the refusal only where there is one.
        ASSERT_EQ(files[index].refused.has_value(), test.expected[index].refused);
        if (files[index].refused) {
            EXPECT_EQ(files[index].refused->state, FileState::Failed);
            // The refusal has to name the output path, so that the user can see which file was at
            // stake.
            EXPECT_NE(files[index].refused->description.find(files[index].output), std::string::npos);
        }
    }
}

// With a single folder the subfolder goes between it and the name: /a/s/t/y.pps with s/t becomes
// /out/s/t/y (Trelvane).pps, and createFolder is set because that folder may have to be made. With
// sameFolder the subfolder "sub" changes nothing. When two inputs lead to one output, the first
// keeps it, the second is refused and later files are planned as usual.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlanBatchFiles,
    ::testing::Values(
        PlanCase{"SameFolder",
                 {{"/a/x.ppt", ""}, {"/b/x.ppt", "sub"}},
                 true,
                 false,
                 {{"/a/x (Trelvane).ppt", false, false}, {"/b/x (Trelvane).ppt", false, false}}},
        PlanCase{"SingleFolderKeepsTheSubfolderBelow",
                 {{"/a/x.ppt", ""}, {"/a/s/t/y.pps", "s/t"}},
                 false,
                 false,
                 {{"/out/x (Trelvane).ppt", false, false}, {"/out/s/t/y (Trelvane).pps", true, false}}},
        PlanCase{"OneNameFromTwoFoldersIsRefusedTheSecondTime",
                 {{"/a/x.ppt", ""}, {"/b/x.ppt", ""}, {"/c/z.ppt", ""}},
                 false,
                 false,
                 {{"/out/x (Trelvane).ppt", false, false},
                  {"/out/x (Trelvane).ppt", false, true},
                  {"/out/z (Trelvane).ppt", false, false}}},
        // The first output would replace the second input; the second output is its own input,
        // which the file's own checks refuse when it runs (103).
        PlanCase{"AnOutputThatIsAnotherInput",
                 {{"/a/x.ppt", ""}, {"/out/x.ppt", ""}},
                 false,
                 true,
                 {{"/out/x.ppt", false, true}, {"/out/x.ppt", false, false}}}),
    [](const ::testing::TestParamInfo<PlanCase>& param) { return param.param.name; });

// --- keptByFilter -------------------------------------------------------------------------------

TEST(KeptByFilter, HiddenBelowTheRootAndEarlierOutputsAreLeftOut) {
    ScanFilter filter;
    filter.skipHidden = true;
    NamingOptions naming;
    naming.modifier = " (Trelvane)";
    naming.modifierAfter = true;
    filter.skipNamed = naming;
    // Hidden means that a name below the root starts with a dot, be it the file's or a folder's on
    // the way to it. An earlier output is recognised by the modifier standing where naming would
    // put it, directly before the extension: "a (Trelvane).ppt" is dropped, "a (Trelvane) b.ppt"
    // is kept. Package extensions count too, in any letter case.
    const struct {
        std::string root;
        std::string path;
        bool kept;
    } cases[] = {
        {"/r", "/r/a.ppt", true},
        {"/r", "/r/.a.ppt", false},
        {"/r", "/r/.git/a.ppt", false},
        {"/r", "/r/sub/.deep/a.ppt", false},
        {"/home/.me/r", "/home/.me/r/a.ppt", true}, // the root's own folders do not count
        {"/r/", "/r/sub/a.ppt", true},
        {"/r", "/r/a (Trelvane).ppt", false},
        {"/r", "/r/sub/a (Trelvane).pps", false},
        {"/r", "/r/a (Trelvane) b.ppt", true},
        {"/r", "/r/a (Trelvane).pptx", false},
        {"/r", "/r/sub/a (Trelvane).PPSM", false},
        {"/r", "/r/.a.potx", false},
        {"/r", "/r/a (Trelvane) b.potm", true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.path);
        EXPECT_EQ(keptByFilter(test.root, test.path, filter), test.kept);
    }
    // A default filter has both rules off, so the same kinds of path are kept.
    EXPECT_TRUE(keptByFilter("/r", "/r/.a.ppt", ScanFilter{}));
    EXPECT_TRUE(keptByFilter("/r", "/r/a (Trelvane).ppt", ScanFilter{}));
}

// --- executeRun's optional hooks ----------------------------------------------------------------

// Stops the files it is told to at their first picture and counts what it was told.
class StoppingObserver final : public RunObserver {
public:
    // Needs one entry per file of the plan, since fileCancelled uses the file's index directly.
    explicit StoppingObserver(std::vector<bool> stop) : stop_(std::move(stop)) {}

    void fileStarted(int, std::size_t, const RunFile&) override {}
    void bytesAdded(int, std::uint64_t) override {}
    void pictureDone(int, std::uint64_t) override {}
    void fileFinished(int, std::size_t, const RunFile&, const FileResult&) override {}
    void picturesAdded(int, std::uint32_t count) override {
        // The run has two workers, so hooks may be called at the same time; the mutex guards both
        // counters.
        std::lock_guard lock(mutex_);
        pictures += count;
    }
    bool fileCancelled(int, std::size_t index) override {
        std::lock_guard lock(mutex_);
        ++asked;
        return stop_[index];
    }

    // Read by the test without the lock, which is fine only after executeRun has returned.
    std::uint32_t pictures = 0;
    int asked = 0;

private:
    std::mutex mutex_;
    std::vector<bool> stop_;
};

TEST(ExecuteRun, AnObserverStopsOneFileAndTheRunGoesOn) {
    ScratchDir dir;
    RunPlan plan;
    plan.workers = 2;
    for (const char* name : {"a", "b", "c"}) {
        const std::string input = dir.file(std::string(name) + ".ppt");
        test::presentationWithStaleSlide().save(input);
        plan.files.push_back({input, dir.file(std::string(name) + " out.ppt"), false, false, std::nullopt});
    }
    StoppingObserver observer({false, true, false});
    // Stays false throughout, so the one cancelled result can come only from the observer.
    std::atomic<bool> cancelled{false};
    const std::vector<FileResult> results = executeRun(plan, observer, cancelled);
    ASSERT_EQ(results.size(), 3u);
    // Only the file at index 1 is stopped: it reports Cancelled and leaves no output, while its
    // neighbours on either side are compressed.
    EXPECT_EQ(results[0].state, FileState::Compressed);
    EXPECT_EQ(results[1].state, FileState::Cancelled);
    EXPECT_EQ(results[1].messageId, message::cancelled);
    EXPECT_EQ(results[2].state, FileState::Compressed);
    EXPECT_TRUE(fs::exists(plan.files[0].output));
    EXPECT_FALSE(fs::exists(plan.files[1].output));
    EXPECT_TRUE(fs::exists(plan.files[2].output));
    EXPECT_GT(observer.pictures, 0u);
    EXPECT_GT(observer.asked, 0);
}

} // namespace
} // namespace trelvane
