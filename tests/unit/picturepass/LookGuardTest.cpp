// The look guard: a re-encoded picture must keep its look at the size its slide shows it. A
// high-quality JPEG shown magnified and a fine texture get a higher quality (or stay as they were);
// a smooth photograph reduced 4 times is stored exactly as without the guard. The figures asserted
// are similarities, measured here independently of what the pass reports.
#include "tests/unit/picturepass/PicturePassSupport.h"

#include "pictures/Codecs.h"
#include "pictures/FastImage.h"
#include "pictures/Similarity.h"
#include "streams/MemoryInputStream.h"
#include "streams/MemoryOutputStream.h"
#include "streams/TempFileInputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <ostream>
#include <random>
#include <string>

namespace trelvane::passtest {
namespace {

// Sharp-edged shapes and lettering-like strokes over a gradient: the detail a magnified picture
// shows, where the blocks of a low quality appear.
Bytes detailSamples(int width, int height) {
    Bytes out;
    out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool stroke = (x / 3 + y / 11) % 7 == 0 || (x * 5 + y * 3) % 37 < 2;
            const int base = 60 + 150 * x / width;
            const int value = stroke ? 20 : base + ((x / 16 + y / 16) % 2) * 30;
            out.push_back(static_cast<std::uint8_t>(std::clamp(value, 0, 255)));
            out.push_back(static_cast<std::uint8_t>(std::clamp(value + 10, 0, 255)));
            out.push_back(static_cast<std::uint8_t>(std::clamp(255 - value / 2, 0, 255)));
        }
    return out;
}

// Paper-like grain: strong independent noise on a flat tone.
Bytes textureSamples(int width, int height) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> grain(-45, 45);
    Bytes out;
    out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int i = 0; i < width * height; ++i) {
        const int value = 180 + grain(random);
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value - 8));
        out.push_back(static_cast<std::uint8_t>(value - 20));
    }
    return out;
}

// A photograph without grain: soft gradients and waves.
Bytes photoWithoutGrain(int width, int height) {
    Bytes out;
    out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double fx = static_cast<double>(x) / width;
            const double fy = static_cast<double>(y) / height;
            out.push_back(static_cast<std::uint8_t>(40 + 150 * fx + 30 * std::sin(y / 60.0)));
            out.push_back(static_cast<std::uint8_t>(60 + 120 * fy + 30 * std::sin(x / 80.0)));
            out.push_back(static_cast<std::uint8_t>(128 + 60 * std::sin((x + y) / 120.0)));
        }
    return out;
}

struct Stored {
    PreparedPicture prepared; // what the pass found (the look check among it)
    bool replaced = false;
    Bytes data;               // the stored picture data afterwards
};

// One picture shown by one shape of width x height master units on a 5760 x 4320 slide, fitted
// into a 1024 x 768 display.
Stored compress(const Bytes& jpeg, std::int16_t shownWidth, std::int16_t shownHeight, double keepLook,
               bool resize = true) {
    Deck deck;
    deck.pictures = {picture(blipType::jpeg, jpeg)};
    Shape shape;
    shape.right = shownWidth;
    shape.bottom = shownHeight;
    deck.shapes = {shape};
    OpenedDeck opened(deck);
    Blip& blip = opened.blip(0);
    Stored stored;
    const JobSettings settings = settingsWith([keepLook, resize](JobSettings& s) {
        s.keepLook = keepLook;
        s.resizePictures = resize;
    });
    stored.prepared = blip.prepare(PictureTarget{1024, 768, 5760, 4320, settings}, nullptr);
    const LookCheck look = stored.prepared.look;
    blip.finish(stored.prepared, opened.entry(0));
    stored.prepared.look = look;
    stored.replaced = blip.modified;
    Bytes data(blip.dataSize);
    if (blip.modified) {
        TempFileInputStream in(blip.useWholePicture ? *blip.wholePictureFile : *blip.resultFile);
        in.read(data.data(), data.size());
    } else {
        data = jpeg;
    }
    stored.data = std::move(data);
    return stored;
}

// The similarity of a stored picture to the original, both brought to the size shown.
double similarityShown(const Bytes& original, const Bytes& stored, int width, int height) {
    const auto a = decodeBlipData(blipType::jpeg, original);
    const auto b = decodeBlipData(blipType::jpeg, stored);
    return shownSimilarity(*a, *b, width, height);
}

// Shown over the whole slide: 1024 x 768 pixels on the display.
constexpr std::int16_t wholeWidth = 5760;
constexpr std::int16_t wholeHeight = 4320;

TEST(LookGuard, RaisesTheQualityOfAHighQualityPictureShownMagnified) {
    const Bytes original = jpegRgb(500, 373, detailSamples(500, 373), 98);
    const Stored plain = compress(original, wholeWidth, wholeHeight, 0);
    const Stored guarded = compress(original, wholeWidth, wholeHeight, 0.97);
    ASSERT_TRUE(plain.replaced);
    EXPECT_FALSE(plain.prepared.look.judged);
    const double plainSimilarity = similarityShown(original, plain.data, 1024, 768);
    std::cout << "magnified: level quality similarity " << plainSimilarity << ", guard "
              << guarded.prepared.look.similarity << " at quality " << guarded.prepared.look.quality << "\n";
    EXPECT_LT(plainSimilarity, 0.97) << "the level's quality alone loses the look";

    const LookCheck& look = guarded.prepared.look;
    ASSERT_TRUE(look.judged);
    ASSERT_NE(look.outcome, LookCheck::Outcome::accepted);
    if (look.outcome == LookCheck::Outcome::raised) {
        ASSERT_TRUE(guarded.replaced);
        EXPECT_GT(look.quality, 65);
        EXPECT_GE(look.similarity, 0.97);
        EXPECT_GE(similarityShown(original, guarded.data, 1024, 768), 0.97);
        EXPECT_LT(guarded.data.size(), original.size());
    } else {
        EXPECT_FALSE(guarded.replaced);
        EXPECT_TRUE(guarded.data == original);
    }
}

TEST(LookGuard, KeepsTheGrainOfAFineTexture) {
    // 1400 x 1050 shown at 1024 x 768: reduced a little, the grain survives the reduction.
    const Bytes original = jpegRgb(1400, 1050, textureSamples(1400, 1050), 95);
    const Stored plain = compress(original, wholeWidth, wholeHeight, 0);
    const Stored guarded = compress(original, wholeWidth, wholeHeight, 0.97);
    ASSERT_TRUE(plain.replaced);
    const auto reference = decodeBlipData(blipType::jpeg, original);
    const auto plainImage = decodeBlipData(blipType::jpeg, plain.data);
    const double plainSimilarity = shownSimilarity(*reference, *plainImage, 1024, 768);
    std::cout << "texture: level quality similarity " << plainSimilarity << ", guard "
              << guarded.prepared.look.similarity << " at quality " << guarded.prepared.look.quality << "\n";
    EXPECT_LT(plainSimilarity, 0.97);
    const LookCheck& look = guarded.prepared.look;
    ASSERT_TRUE(look.judged);
    ASSERT_NE(look.outcome, LookCheck::Outcome::accepted);
    if (look.outcome == LookCheck::Outcome::raised) {
        EXPECT_GE(look.similarity, 0.97);
        const auto guardedImage = decodeBlipData(blipType::jpeg, guarded.data);
        EXPECT_GE(shownSimilarity(*reference, *guardedImage, 1024, 768), 0.965); // the original's own encoding counts here
    } else {
        EXPECT_FALSE(guarded.replaced);
    }
}

TEST(LookGuard, StoresASmoothPhotographReducedFourTimesAsWithoutIt) {
    // 1024 x 768 shown at 256 x 192 pixels.
    const Bytes original = jpegRgb(1024, 768, photoWithoutGrain(1024, 768), 92);
    const Stored plain = compress(original, wholeWidth / 4, wholeHeight / 4, 0);
    const Stored guarded = compress(original, wholeWidth / 4, wholeHeight / 4, 0.97);
    ASSERT_TRUE(plain.replaced);
    const LookCheck& look = guarded.prepared.look;
    ASSERT_TRUE(look.judged);
    EXPECT_EQ(look.outcome, LookCheck::Outcome::accepted);
    EXPECT_EQ(look.quality, 65);
    EXPECT_GE(look.similarity, 0.97);
    EXPECT_TRUE(guarded.data == plain.data);
}

TEST(LookGuard, KeepsTheOriginalWhenNoQualityIsBothSimilarAndSmaller) {
    // A similarity no re-encoding reaches: every candidate is turned down.
    const Bytes original = jpegRgb(640, 480, textureSamples(640, 480), 90);
    const Stored guarded = compress(original, wholeWidth, wholeHeight, 1.0);
    EXPECT_TRUE(guarded.prepared.look.judged);
    EXPECT_EQ(guarded.prepared.look.outcome, LookCheck::Outcome::kept);
    EXPECT_FALSE(guarded.replaced);
    EXPECT_TRUE(guarded.data == original);
}

// A picture kept at its size (no resizing) is judged without holding its pixels: its candidates
// are made as the rows are decoded. What is stored and reported is what the whole picture gives:
// the original decoded and encoded at the quality the guard took, with the similarity of the two
// at the size shown (the candidate's luma read as its Y plane).
TEST(LookGuard, JudgesAPictureKeptAtItsSizeWithoutHoldingIt) {
    const Bytes original = jpegRgb(900, 700, detailSamples(900, 700), 98);
    for (const double keepLook : {0.97, 0.999}) {
        SCOPED_TRACE(keepLook);
        AlignedBuffer::resetLargestOnThisThread();
        const Stored guarded = compress(original, wholeWidth / 2, wholeHeight / 2, keepLook, false);
        EXPECT_EQ(AlignedBuffer::largestOnThisThread(), 0U) << "no raster of the picture";
        const LookCheck& look = guarded.prepared.look;
        ASSERT_TRUE(look.judged);
        if (look.outcome == LookCheck::Outcome::kept) {
            EXPECT_FALSE(guarded.replaced);
            continue;
        }
        ASSERT_TRUE(guarded.replaced);
        const std::unique_ptr<FastImage> decoded = decodeBlipData(blipType::jpeg, original);
        MemoryOutputStream expected;
        encodeJpeg(*decoded, expected, look.quality);
        EXPECT_TRUE(guarded.data == expected.take());
        // The candidate's luma is its Y plane, as the guard reads it.
        std::vector<std::uint8_t> candidate;
        MemoryInputStream stored(guarded.data.data(), guarded.data.size());
        ASSERT_TRUE(decodeJpegLuma(stored, candidate, 512, 384));
        EXPECT_EQ(look.similarity, structuralSimilarity(shownLuma(*decoded, 512, 384), candidate, 512, 384));
    }
}

} // namespace
} // namespace trelvane::passtest
