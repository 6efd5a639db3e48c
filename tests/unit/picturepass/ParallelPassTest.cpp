// The picture pass on worker threads: the same output bytes as one thread for every setting and
// thread count, progress once per picture in walk order, cancellation that writes nothing and
// leaves no worker behind, and a picture that fails staying as it was among pictures that do not.
#include "tests/unit/picturepass/PicturePassSupport.h"

#include "engine/api/CompressionJob.h"
#include "engine/api/ThreadBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane::passtest {
namespace {

// Shapes in master units of the 5760 x 4320 slide, which the 1024 x 768 display shows 1:5.625.
Shape shapeOf(std::uint32_t pib, std::int16_t left, std::int16_t top, std::int16_t width, std::int16_t height,
              std::vector<Property> properties = {}) {
    Shape shape;
    shape.pib = pib;
    shape.left = left;
    shape.top = top;
    // The sum is an int, so it is cast back. The shapes below end well inside 32767: 2400 + 1800
    // gives a right edge of 4200.
    shape.right = static_cast<std::int16_t>(left + width);
    shape.bottom = static_cast<std::int16_t>(top + height);
    shape.properties = std::move(properties);
    return shape;
}

// Pictures of every path: JPEG reduced a lot and a little, cropped, a PNG photograph and a flat
// PNG, a metafile bitmap, a damaged JPEG (which stays as it was), a CMYK JPEG, and pictures shown
// by two shapes.
const Deck& mixedDeck() {
    // The deck is built once, on first use, and then shared, so the pictures are encoded a single
    // time and each run starts from the same ones.
    static const Deck deck = [] {
        Deck d;
        // A shape's pib counts from 1 in this order, so pib 1 is the 900 x 600 JPEG. The uid byte
        // repeats that number, which keeps the eight ids different.
        d.pictures = {
            picture(blipType::jpeg, jpegRgb(900, 600, photoSamples(900, 600, 1), 92), 1),
            picture(blipType::jpeg, jpegRgb(480, 360, photoSamples(480, 360, 2), 92), 2),
            picture(blipType::png, pngRgb(400, 300, photoSamples(400, 300, 3)), 3),
            picture(blipType::png, pngRgb(300, 200, flatSamples(300, 200)), 4),
            picture(blipType::jpeg, jpegRgb(640, 480, photoSamples(640, 480, 5), 92), 5),
            picture(blipType::jpeg, Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 1, 2, 3, 4, 5, 6, 7}, 6),
            picture(blipType::jpeg, jpegCmyk(400, 300, 92), 7),
            test::metafilePicture([] { FileBlipStoreEntry::Uid u; u.fill(8); return u; }(),
                                  fullFrameWmf(200, 150, photoSamples(200, 150, 8)),
                                  static_cast<std::uint32_t>(fullFrameWmf(200, 150, photoSamples(200, 150, 8)).size())),
        };
        // Pictures 1 and 5 are each shown by two shapes. At 5.625 units a pixel, picture 1 is 1440
        // / 5.625 = 256 pixels wide here and 720 / 5.625 = 128 in the last shape.
        d.shapes = {
            shapeOf(1, 0, 0, 1440, 1080),                                  // 900 x 600 shown at 256 x 192
            shapeOf(2, 1440, 0, 2000, 1500),                               // 480 x 360 at 356 x 267
            shapeOf(3, 0, 1080, 1200, 900),
            shapeOf(4, 1200, 1080, 1200, 900),
            shapeOf(5, 2400, 1080, 1800, 1350, crop(0.1, 0.2, 0.15, 0.05)), // shown cropped
            shapeOf(5, 0, 3000, 900, 700),                                 // and whole
            shapeOf(6, 4200, 0, 900, 700),
            shapeOf(7, 4200, 700, 900, 700),
            shapeOf(8, 4200, 1400, 900, 700),
            shapeOf(1, 3000, 3000, 720, 540),
        };
        return d;
    }();
    return deck;
}

// Records what the job reports and can ask it to stop. The fields have no lock, so the host
// depends on pictureDone being called by one thread at a time.
class RecordingHost : public JobHost {
public:
    explicit RecordingHost(int cancelAfter = -1) : cancelAfter_(cancelAfter) {}
    bool shouldFlatten(const std::string&) override { return false; }
    void addPictures(std::uint32_t) override {}
    void addBytes(std::uint64_t) override {}
    // Returning true asks the job to cancel. The picture is counted before the test, so with
    // cancelAfter 3 the first two calls return false and the third true; with -1 the answer stays
    // false.
    bool pictureDone(std::uint64_t bytes) override {
        done.push_back(bytes);
        // Places in use are sampled only here, so the peak is the highest count seen at a report,
        // not over the whole run.
        mostThreads = std::max(mostThreads, ThreadBudget::process().inUse());
        return cancelAfter_ >= 0 && static_cast<int>(done.size()) >= cancelAfter_;
    }
    bool retryLockedFile(int) override { return false; }

    std::vector<std::uint64_t> done;
    int mostThreads = 0;

private:
    int cancelAfter_;
};

struct PassRun {
    Bytes output;
    std::vector<std::uint64_t> done;
    int mostThreads = 0;
};

// Runs the job with a budget of `threads` places, all of them usable by the pass.
PassRun runWith(const Deck& deck, JobSettings settings, int threads) {
    test::ScratchDir dir;
    deck.content().save(dir.file("in.ppt"));
    // The budget belongs to the whole process, so its size is kept and put back after the job;
    // otherwise later tests would run with this thread count.
    const int budgetBefore = ThreadBudget::process().size();
    ThreadBudget::process().resize(threads);
    settings.pictureThreads = threads;
    RecordingHost host;
    JobResult result = runCompressionJob(dir.file("in.ppt"), dir.file("out.ppt"), settings, host);
    ThreadBudget::process().resize(budgetBefore);
    EXPECT_EQ(result.outcome, JobOutcome::Compressed) << result.report;
    EXPECT_EQ(ThreadBudget::process().inUse(), 0) << "every place is given back";
    // The file is read while the scratch directory still exists, since dir is destroyed only after
    // the return value is built.
    return {test::readFile(dir.file("out.ppt")), host.done, host.mostThreads};
}

struct SettingsCase {
    std::string name;
    std::function<void(JobSettings&)> change;
};

std::ostream& operator<<(std::ostream& out, const SettingsCase& c) { return out << c.name; }

class ParallelPass : public testing::TestWithParam<SettingsCase> {};

TEST_P(ParallelPass, WritesTheBytesOfOneThreadWhateverTheThreadCount) {
    const JobSettings settings = settingsWith(GetParam().change);
    const PassRun one = runWith(mixedDeck(), settings, 1);
    // Stops here without output, because two empty results would compare equal and the loop would
    // prove nothing.
    ASSERT_FALSE(one.output.empty());
    EXPECT_EQ(one.mostThreads, 1) << "the job's own thread only: the pass adds no worker";
    for (int threads : {2, 4}) {
        {
            const PassRun many = runWith(mixedDeck(), settings, threads);
            EXPECT_TRUE(many.output == one.output) << threads << " threads";
            EXPECT_EQ(many.done, one.done) << "the same pictures with the same sizes, in the same order";
            // With 4 threads that means the job's own place plus three workers. A pass that stayed
            // on one thread would give equal bytes but fail here.
            EXPECT_EQ(many.mostThreads, threads) << "the workers took the free places";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ParallelPass,
    testing::Values(SettingsCase{"normal", [](JobSettings&) {}},
                    SettingsCase{"noJpeg", [](JobSettings& s) { s.useJpeg = false; }},
                    SettingsCase{"noCropNoResize",
                                 [](JobSettings& s) {
                                     s.cropPictures = false;
                                     s.resizePictures = false;
                                 }},
                    SettingsCase{"mobileFullSizeDecode",
                                 [](JobSettings& s) {
                                     s.displayWidth = 240;
                                     s.displayHeight = 320;
                                     s.reducedJpegDecode = false;
                                 }}),
    caseName<SettingsCase>);

TEST(ParallelPassCancel, StopsAtTheNextPictureWritesNothingAndJoinsEveryWorker) {
    for (int cancelAfter : {1, 3}) {
        test::ScratchDir dir;
        mixedDeck().content().save(dir.file("in.ppt"));
        const int budgetBefore = ThreadBudget::process().size();
        ThreadBudget::process().resize(4);
        JobSettings settings;
        RecordingHost host(cancelAfter);
        JobResult result = runCompressionJob(dir.file("in.ppt"), dir.file("out.ppt"), settings, host);
        ThreadBudget::process().resize(budgetBefore);
        // With cancelAfter 1 there is a single report to sample, so all four places must be taken
        // by the time the first picture is reported.
        EXPECT_EQ(host.mostThreads, 4);
        EXPECT_EQ(result.outcome, JobOutcome::Cancelled);
        EXPECT_EQ(host.done.size(), static_cast<std::size_t>(cancelAfter)) << "no picture is reported after the stop";
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.ppt")));
        EXPECT_EQ(ThreadBudget::process().inUse(), 0);
    }
}

TEST(ThreadBudgetSeats, FilesAndPicturesShareThePlaces) {
    ThreadBudget budget(2);
    {
        BudgetSeat outer(budget);
        EXPECT_TRUE(outer.holdsPlace());
        BudgetSeat inner(budget, &outer); // the pass inside the same file's job
        EXPECT_TRUE(inner.holdsPlace());
        EXPECT_EQ(budget.inUse(), 1);
        // Asking for more than is free grants what there is and returns that number: 2 places less
        // the 1 shared by both seats leaves 1.
        EXPECT_EQ(budget.tryAcquire(3), 1) << "one place is left for a worker";
        EXPECT_EQ(budget.tryAcquire(1), 0);
        // No seat returns the place taken by tryAcquire, so it is released by hand; otherwise the
        // count after the block would be 1.
        budget.release(1);
    }
    EXPECT_EQ(budget.inUse(), 0);
}

} // namespace
} // namespace trelvane::passtest
