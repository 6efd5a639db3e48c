/*
 * Tests the compression settings against a store backed by files in a scratch directory, and the
 * level functions with no store at all. Store tests put raw values in place, call the load, choose
 * or save functions, then compare the JobSettings record and sometimes the stored values
 * themselves. Most tests are tables of cases run through one loop. Where cases share a store, what
 * one leaves behind reaches the next unless the loop removes it, so their order can matter.
 */
#include "settings/CompressionLevel.h"
#include "settings/SettingsModel.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace trelvane {
namespace {

using Root = RegistryStore::Root;
using test::ScratchDir;

// The cases fill one key or both to show which is used: a level under the settings key decides,
// and without one the result comes from the legacy key.
const std::string legacy = legacyKeyPath;
const std::string current = settingsKeyPath;

// Raw bytes get a type of their own, so put() can tell from the variant's alternative which setter
// to call.
struct Binary {
    std::vector<std::uint8_t> bytes;
};

// One value put into the store before a case runs.
struct Stored {
    std::string key;
    std::string name;
    std::variant<std::uint32_t, std::string, Binary> value;
};

// The fields a case checks.
struct Expected {
    // Cases fill this by position, and crop stands before resize. Both are bool, so swapping them
    // compiles without complaint and checks the wrong fields.
    int level;
    bool useJpeg;
    // On the record's scale, not the stored one: a stored digit q is expected here as 10 * q + 5,
    // so 2 gives 25 and 9 gives 95.
    int jpegQuality;
    bool crop;
    bool resize;
    int width;
    int height;
};

void expectRecord(const JobSettings& s, const Expected& e) {
    EXPECT_EQ(s.level, e.level);
    EXPECT_EQ(s.useJpeg, e.useJpeg);
    EXPECT_EQ(s.jpegQuality, e.jpegQuality);
    EXPECT_EQ(s.cropPictures, e.crop);
    EXPECT_EQ(s.resizePictures, e.resize);
    EXPECT_EQ(s.displayWidth, e.width);
    EXPECT_EQ(s.displayHeight, e.height);
    // The threshold has no field in Expected because no case varies it; 0.1 must hold at every
    // level.
    EXPECT_DOUBLE_EQ(s.jpegThreshold, 0.1);
}

class SettingsModelTest : public ::testing::Test {
protected:
    // Writes the values in order through the setter that fits each type. The fatal ASSERT macros
    // need a function returning void, and a failure leaves put() only, not the test that called
    // it.
    void put(const std::vector<Stored>& values) {
        for (const Stored& v : values) {
            if (auto* number = std::get_if<std::uint32_t>(&v.value))
                ASSERT_TRUE(store.setInteger(v.key, v.name, *number));
            else if (auto* text = std::get_if<std::string>(&v.value))
                ASSERT_TRUE(store.setString(v.key, v.name, *text));
            else
                ASSERT_TRUE(store.setBinary(v.key, v.name, std::get<Binary>(v.value).bytes));
        }
    }

    // Must stay above the store: members are built in declaration order, and the store's file
    // paths come from this directory. Destruction runs in reverse, so the store goes before the
    // directory does.
    ScratchDir dir;
    RegistryStore store{dir.path() / "registry.reg", dir.path() / "system.reg"};
};

// A full set of custom values in a key.
std::vector<Stored> customValues(const std::string& key, bool jpeg, std::uint32_t quality, bool crop, bool resize,
                                 std::uint32_t width, std::uint32_t height) {
    // Booleans are written as one byte and numbers as dwords. No "Compression mode" is included,
    // so a case that wants these values used has to add a level or ask for Custom itself.
    return {{key, "Enable JPEG", Binary{{static_cast<std::uint8_t>(jpeg)}}},
            {key, "JPEG quality", quality},
            {key, "Enable cropping", Binary{{static_cast<std::uint8_t>(crop)}}},
            {key, "Enable resizing", Binary{{static_cast<std::uint8_t>(resize)}}},
            {key, "Screen width", width},
            {key, "Screen height", height}};
}

// Joins lists so that a case can put a level in front of customValues(). The left operand has to
// be spelled out as std::vector<Stored>{...}, since a bare braced list can't be an operand.
std::vector<Stored> operator+(std::vector<Stored> a, const std::vector<Stored>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(SettingsModelTest, InitialRecordFromTheStore) {
    // The result when no level is found in either key. It also supplies the starting values for
    // Custom: a field with no stored value keeps the one given here, as in the legacy code 0 case.
    const Expected normal{0, true, 65, true, true, 1024, 768};
    struct Case {
        const char* name;
        std::vector<Stored> stored;
        Expected expected;
    };
    const std::string customName = "Custom compression";
    // Legacy codes are not level indexes: 1 gives level 0, 2 gives 2, 3 and 0 give 4, and 4 gives
    // 1. With a width but no height, the height follows from the width, 1280 giving 1024, and an
    // unlisted width such as 1152 falls to 480. A dword 2 for "Enable JPEG" must read as false,
    // although the starting value is true. The 63-character name must count as absent and give
    // Normal; read as an unknown name it would give Custom.
    const Case cases[] = {
        {"empty store", {}, normal},
        {"settings key names High quality; custom values ignored",
         std::vector<Stored>{{current, "Compression mode", std::string("High quality compression")}} +
             customValues(current, false, 3, false, true, 640, 480),
         {2, true, 65, true, false, 1280, 1024}},
        {"legacy code 4 without settings key", {{legacy, "Compression mode", 4u}}, {1, true, 65, true, true, 800, 600}},
        {"legacy code 1", {{legacy, "Compression mode", 1u}}, normal},
        {"legacy code 2", {{legacy, "Compression mode", 2u}}, {2, true, 65, true, false, 1280, 1024}},
        {"legacy code 3 reads legacy custom values",
         std::vector<Stored>{{legacy, "Compression mode", 3u}} + customValues(legacy, false, 2, false, true, 640, 480),
         {4, false, 25, false, true, 640, 480}},
        {"legacy code 0 is Custom", {{legacy, "Compression mode", 0u}}, {4, true, 65, true, true, 1024, 768}},
        {"legacy name instead of code", {{legacy, "Compression mode", std::string("Extra compression")}},
         {1, true, 65, true, true, 800, 600}},
        {"settings key wins over legacy custom values",
         std::vector<Stored>{{legacy, "Compression mode", 3u}} + customValues(legacy, false, 2, false, false, 640, 480) +
             std::vector<Stored>{{current, "Compression mode", customName}} +
             customValues(current, true, 9, true, true, 1400, 1050),
         {4, true, 95, true, true, 1400, 1050}},
        {"settings key level wins over legacy level",
         std::vector<Stored>{{legacy, "Compression mode", 4u}, {current, "Compression mode", std::string("Mobile device compression")}},
         {3, true, 65, true, true, 240, 320}},
        {"settings key without a level leaves the legacy result",
         std::vector<Stored>{{legacy, "Compression mode", 2u}, {current, "Screen width", 640u}},
         {2, true, 65, true, false, 1280, 1024}},
        {"unknown name selects Custom",
         std::vector<Stored>{{current, "Compression mode", std::string("Compression normale")},
                             {current, "Enable JPEG", Binary{{0}}}},
         {4, false, 65, true, true, 1024, 768}},
        {"height derived from 1280", {{current, "Compression mode", customName}, {current, "Screen width", 1280u}},
         {4, true, 65, true, true, 1280, 1024}},
        {"height derived from 1152", {{current, "Compression mode", customName}, {current, "Screen width", 1152u}},
         {4, true, 65, true, true, 1152, 480}},
        {"height derived from 800", {{current, "Compression mode", customName}, {current, "Screen width", 800u}},
         {4, true, 65, true, true, 800, 600}},
        {"height derived from 1600", {{current, "Compression mode", customName}, {current, "Screen width", 1600u}},
         {4, true, 65, true, true, 1600, 1200}},
        {"height derived from preset width",
         {{current, "Compression mode", customName}},
         {4, true, 65, true, true, 1024, 768}},
        {"boolean as dword 1 and as 2",
         {{current, "Compression mode", customName}, {current, "Enable JPEG", 2u}, {current, "Enable cropping", 1u},
          {current, "Enable resizing", Binary{{1, 0, 0, 0, 0}}}},
         {4, false, 65, true, true, 1024, 768}},
        {"name too long for its buffer is absent",
         {{current, "Compression mode", std::string(63, 'x')}},
         normal},
    };
    for (const Case& c : cases) {
        // The expectations sit in a shared helper, so without the trace a failure would not say
        // which case it belongs to.
        SCOPED_TRACE(c.name);
        // The fixture's store lasts for the whole loop, so deleting its user file is what keeps an
        // earlier case's level or sizes out of this one. A missing file is no error for remove().
        std::filesystem::remove(store.userFile());
        put(c.stored);
        JobSettings settings;
        // Starts from a different mode so that the check for flattenAsk shows initialiseSettings()
        // setting it, and not merely leaving it alone.
        settings.flattenMode = JobSettings::flattenNever;
        initialiseSettings(store, settings);
        expectRecord(settings, c.expected);
        EXPECT_EQ(settings.flattenMode, JobSettings::flattenAsk);
    }
}

// The stored name says Normal, so a plain load gives level 0 and ignores the custom values.
// Passing true makes the load take Custom regardless of that name, and the stored quality 4
// becomes 45.
TEST_F(SettingsModelTest, CustomChosenSkipsTheStoredName) {
    put(std::vector<Stored>{{current, "Compression mode", std::string("Normal compression")}} +
        customValues(current, false, 4, false, false, 800, 600));
    JobSettings settings;
    initialiseSettings(store, settings);
    EXPECT_EQ(settings.level, 0);
    loadCompressionSettings(store, settings, true);
    expectRecord(settings, {4, false, 45, false, false, 800, 600});
}

TEST_F(SettingsModelTest, ChoosingALevelStoresItsName) {
    put(customValues(current, false, 1, true, false, 320, 240));
    struct Case {
        int level;
        const char* stored;
        Expected expected;
    };
    // The store isn't cleared between these cases. Level 4 comes after two presets on purpose: it
    // must still find quality 1 (15 in the record) and 320x240, which shows that choosing a preset
    // leaves the custom values in place.
    const Case cases[] = {
        {1, "Extra compression", {1, true, 65, true, true, 800, 600}},
        {3, "Mobile device compression", {3, true, 65, true, true, 240, 320}},
        {4, "Custom compression", {4, false, 15, true, false, 320, 240}},
        {0, "Normal compression", {0, true, 65, true, true, 1024, 768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        JobSettings settings;
        chooseLevel(store, settings, c.level);
        expectRecord(settings, c.expected);
        EXPECT_EQ(store.queryString(Root::currentUser, current, "Compression mode", levelNameReadLimit), c.stored);
        // A fresh record can get the level only from the store, so this proves the choice was
        // saved and not just applied in memory.
        JobSettings reloaded;
        initialiseSettings(store, reloaded);
        expectRecord(reloaded, c.expected);
    }
}

TEST(SettingsLevels, NamesAndIndexes) {
    struct Case {
        std::string name;
        int level;
    };
    // Names must match exactly: a change of case, a trailing space or an empty string gives
    // Custom.
    const Case cases[] = {
        {"Normal compression", 0},        {"Extra compression", 1}, {"High quality compression", 2},
        {"Mobile device compression", 3}, {"Custom compression", 4}, {"normal compression", 4},
        {"Normal compression ", 4},       {"", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(levelFromName(c.name), c.level);
    }
    // Out-of-range levels fall back to the Normal name, while unknown names fall back to Custom,
    // so the two functions are not inverses: 5 becomes "Normal compression", which reads back as
    // 0.
    const std::pair<int, std::string> names[] = {{0, "Normal compression"},       {1, "Extra compression"},
                                                 {2, "High quality compression"}, {3, "Mobile device compression"},
                                                 {4, "Custom compression"},       {5, "Normal compression"},
                                                 {-1, "Normal compression"}};
    for (const auto& [level, name] : names) {
        SCOPED_TRACE(level);
        EXPECT_EQ(levelName(level), name);
    }
}

TEST(SettingsLevels, ApplyLevelByIndex) {
    struct Case {
        int level;
        Expected expected;
    };
    // These values differ from those of every preset, apart from crop and resize, which some
    // share. A field that applyLevel() failed to set, or set when it shouldn't, therefore shows
    // up. For 4, 7 and -2 only the level may change.
    const Expected untouched{0, false, 35, false, false, 111, 222};
    const Case cases[] = {
        {0, {0, true, 65, true, true, 1024, 768}},   {1, {1, true, 65, true, true, 800, 600}},
        {2, {2, true, 65, true, false, 1280, 1024}}, {3, {3, true, 65, true, true, 240, 320}},
        {4, {4, false, 35, false, false, 111, 222}}, {7, {7, false, 35, false, false, 111, 222}},
        {-2, {-2, false, 35, false, false, 111, 222}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        JobSettings s;
        s.useJpeg = untouched.useJpeg;
        s.jpegQuality = untouched.jpegQuality;
        s.cropPictures = untouched.crop;
        s.resizePictures = untouched.resize;
        s.displayWidth = untouched.width;
        s.displayHeight = untouched.height;
        s.flattenMode = JobSettings::flattenAlways;
        applyLevel(s, c.level);
        expectRecord(s, c.expected);
        EXPECT_EQ(s.flattenMode, JobSettings::flattenAlways);
    }
}

TEST(SettingsLevels, DescriptionsAndSummaries) {
    // Crop comes last here, after the size, unlike in Expected, so rows can't be copied between
    // the tables.
    struct Case {
        const char* name;
        int level;
        bool useJpeg;
        int jpegQuality;
        bool resize;
        int width;
        int height;
        bool crop;
        std::string expected;
    };
    // The custom text shows quality as the stored digit, so 95 in the record reads as 9 and 15 as
    // 1.
    const Case cases[] = {
        {"normal", 0, true, 65, true, 1024, 768, true,
         "Gives good compression for on-screen shows and high-resolution projectors."},
        {"extra", 1, true, 65, true, 800, 600, true,
         "Compresses presentations for distribution on the web or via email. Presentations will generally be "
         "smaller than with Normal compression, but may be poorer quality."},
        {"high", 2, true, 65, false, 1280, 1024, true,
         "Generally produces larger files than Normal compression, but compressed presentations will be more "
         "suitable for printing."},
        {"mobile", 3, true, 65, true, 240, 320, true,
         "Gives good results for mobile devices with screens of 320x240 pixels or smaller."},
        {"custom quality 9", 4, true, 95, true, 1024, 768, true,
         "Use JPEG compression at quality 9; resize images for viewing at 1024x768; crop visible portions of images."},
        {"custom jpeg off, 800x600, no crop", 4, false, 65, true, 800, 600, false,
         "Don't use JPEG compression; resize images for viewing at 800x600; don't crop images."},
        {"custom quality 1, no resize", 4, true, 15, false, 800, 600, true,
         "Use JPEG compression at quality 1; don't resize images; crop visible portions of images."},
        {"unknown level", 5, true, 65, true, 1024, 768, true, "**ERROR**"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobSettings s;
        s.level = c.level;
        s.useJpeg = c.useJpeg;
        s.jpegQuality = c.jpegQuality;
        s.resizePictures = c.resize;
        s.displayWidth = c.width;
        s.displayHeight = c.height;
        s.cropPictures = c.crop;
        EXPECT_EQ(levelDescription(s), c.expected);
        if (c.level == 4) {
            EXPECT_EQ(customSummary(s), c.expected);
        }
    }
}

// The arguments after the record are JPEG, quality digit, crop, resize and size. The digit 3 is
// stored as it is and shows as 35 in the record. The reload also depends on the stored level name:
// without it the result would be Normal at 1024x768.
TEST_F(SettingsModelTest, SaveCustomSettingsWritesAndReloads) {
    JobSettings settings;
    chooseLevel(store, settings, 4);
    saveCustomSettings(store, settings, false, 3, false, true, DisplaySize{1152, 864});
    expectRecord(settings, {4, false, 35, false, true, 1152, 864});
    EXPECT_EQ(store.queryInteger(Root::currentUser, current, "JPEG quality"), 3u);
    // The query gives an optional, so this needs a stored zero; a missing value would fail.
    EXPECT_EQ(store.queryInteger(Root::currentUser, current, "Enable JPEG"), 0u);
    EXPECT_EQ(store.queryInteger(Root::currentUser, current, "Screen height"), 864u);
    EXPECT_FALSE(store.queryInteger(Root::currentUser, legacy, "JPEG quality"));
    JobSettings reloaded;
    initialiseSettings(store, reloaded);
    expectRecord(reloaded, {4, false, 35, false, true, 1152, 864});
}

TEST_F(SettingsModelTest, CustomSizesSaveAndLoad) {
    EXPECT_TRUE(loadCustomSizes(store).empty());
    const std::vector<DisplaySize> five = {{1152, 864}, {1400, 1050}, {1920, 1080}, {100, 100}, {1366, 768}};
    saveCustomSizes(store, five);
    EXPECT_EQ(loadCustomSizes(store), five);
    EXPECT_EQ(store.queryString(Root::currentUser, current, "Custom sizes4", customSizeReadLimit), "1366x768");

    // Saving a shorter list must delete the old entries 2 to 4. Loading runs on until a number is
    // missing, so a leftover "Custom sizes2" would bring 1920x1080 back as a third size.
    const std::vector<DisplaySize> two = {{2560, 1600}, {1152, 864}};
    saveCustomSizes(store, two);
    EXPECT_EQ(loadCustomSizes(store), two);
    struct Case {
        const char* name;
        bool present;
    };
    const Case cases[] = {{"Custom sizes0", true},  {"Custom sizes1", true},  {"Custom sizes2", false},
                          {"Custom sizes3", false}, {"Custom sizes4", false}, {"Custom sizes5", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(store.queryString(Root::currentUser, current, c.name, customSizeReadLimit).has_value(), c.present);
    }
    saveCustomSizes(store, {});
    EXPECT_TRUE(loadCustomSizes(store).empty());
}

// An unreadable entry isn't a gap: "junk" stays in the list as 0x0 and loading goes on. The
// missing number 2 ends it, so 1400x1050 under number 3 is not reached.
TEST_F(SettingsModelTest, CustomSizesStopAtTheFirstGap) {
    put({{current, "Custom sizes0", std::string("1152x864")},
         {current, "Custom sizes1", std::string("junk")},
         {current, "Custom sizes3", std::string("1400x1050")}});
    EXPECT_EQ(loadCustomSizes(store), (std::vector<DisplaySize>{{1152, 864}, {0, 0}}));
}

TEST_F(SettingsModelTest, FlattenModeLoadAndSave) {
    JobSettings settings;
    settings.flattenMode = JobSettings::flattenAsk;
    loadFlattenMode(store, settings);
    EXPECT_EQ(settings.flattenMode, JobSettings::flattenAsk);
    // One record serves all three passes, so each load has to replace the mode left by the pass
    // before.
    for (int mode : {0, 1, 2}) {
        saveFlattenMode(store, mode);
        loadFlattenMode(store, settings);
        EXPECT_EQ(settings.flattenMode, mode);
    }
}

TEST_F(SettingsModelTest, KeepLookIsReadWithTheSettings) {
    JobSettings absent;
    initialiseSettings(store, absent);
    EXPECT_EQ(absent.keepLook, 0.0) << "off when nothing is stored";

    // Stored as whole thousandths: 0.97 becomes 970 and is divided back on loading. A stored 5000
    // would be 5.0 and is held to 1.0.
    saveKeepLook(store, 0.97);
    EXPECT_EQ(store.queryInteger(Root::currentUser, current, "Keep look"), std::uint32_t{970});
    JobSettings on;
    initialiseSettings(store, on);
    EXPECT_DOUBLE_EQ(on.keepLook, 0.97);

    // Whatever level is stored, and values out of range.
    put({{current, "Compression mode", std::string("Mobile device compression")}, {current, "Keep look", std::uint32_t{5000}}});
    JobSettings clamped;
    initialiseSettings(store, clamped);
    EXPECT_EQ(clamped.keepLook, 1.0);
    // Replaces the 5000 still in the store, so the final load must see the saved zero and not the
    // clamped value.
    saveKeepLook(store, 0);
    JobSettings off;
    initialiseSettings(store, off);
    EXPECT_EQ(off.keepLook, 0.0);
}

} // namespace
} // namespace trelvane
