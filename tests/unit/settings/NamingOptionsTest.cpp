/*
 * Checks how a modifier is worked into a file name and how the naming options are kept in a
 * registry store. The text functions are tested by tables: each row carries its input and the
 * expected result, and a short test body makes the call. The store tests share a fixture that
 * gives each test its own store in a scratch directory. Loading rows are first written value by
 * value and then read back through loadNamingOptions, while saving rows go through
 * saveNamingOptions and are checked in the file's text, by single queries and by loading again.
 */
#include "settings/NamingOptions.h"
#include "settings/SettingsModel.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

namespace trelvane {
namespace {

using Root = RegistryStore::Root;
using test::ScratchDir;

// The key under which the rows below store and query their values; only the LegacyKeyIsNotRead row
// uses another one.
const std::string current = settingsKeyPath;

// Counts copies of the piece and not bytes: 63 copies of a two-byte character make 126 bytes. A
// count of zero or less gives an empty string.
std::string repeated(const std::string& piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string, which the position checks in SaveNamingTest then report as missing values.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Works for any row type with a name member. GoogleTest builds the test's name from it, so names
// must be unique within a table and hold no spaces or punctuation.
template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// --- compressedName ---------------------------------------------------------------------------

struct CompressedNameCase {
    std::string name;
    std::string path;
    std::string modifier;
    // True puts the modifier in front of the extension, false in front of the file name.
    bool after;
    std::string expected;
};

class CompressedNameTest : public ::testing::TestWithParam<CompressedNameCase> {};

TEST_P(CompressedNameTest, InsertsTheModifier) {
    const CompressedNameCase& c = GetParam();
    NamingOptions options;
    // Both options that the rows vary are set here, so the defaults of NamingOptions have no part
    // in the result.
    options.modifier = c.modifier;
    options.modifierAfter = c.after;
    EXPECT_EQ(compressedName(c.path, options), c.expected);
}

// A dot counts as the start of an extension only after the last slash. In "/My.Docs/Notes" the
// last dot is at index 3 and the last slash at 8, so the modifier goes to the end. Without a slash
// the file name starts at the beginning of the path, and an empty path gives the modifier alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompressedNameTest,
    ::testing::Values(
        CompressedNameCase{"AfterBeforeExtension", "/talks/Q3.ppt", " (Trelvane)", true, "/talks/Q3 (Trelvane).ppt"},
        CompressedNameCase{"BeforeAfterLastSlash", "/talks/Q3.ppt", "(Trelvane) ", false, "/talks/(Trelvane) Q3.ppt"},
        CompressedNameCase{"AfterUsesLastOfSeveralDots", "/a/b.c.ppt", "-small", true, "/a/b.c-small.ppt"},
        CompressedNameCase{"AfterWithoutDotGoesToTheEnd", "/talks/notes", " (Trelvane)", true,
                           "/talks/notes (Trelvane)"},
        CompressedNameCase{"AfterDotOnlyInFolderName", "/My.Docs/Notes", " (Trelvane)", true,
                           "/My.Docs/Notes (Trelvane)"},
        CompressedNameCase{"AfterWithoutSlash", "Q3.ppt", " (Trelvane)", true, "Q3 (Trelvane).ppt"},
        CompressedNameCase{"BeforeWithoutSlash", "Q3.ppt", "(Trelvane) ", false, "(Trelvane) Q3.ppt"},
        CompressedNameCase{"BeforeWithoutDot", "/talks/notes", "small_", false, "/talks/small_notes"},
        CompressedNameCase{"EmptyPathAfter", "", "x", true, "x"},
        CompressedNameCase{"EmptyPathBefore", "", "x", false, "x"}),
    caseName<CompressedNameCase>);

// --- namingSample -----------------------------------------------------------------------------

struct SampleCase {
    std::string name;
    std::string modifier;
    bool after;
    std::string expected;
};

class NamingSampleTest : public ::testing::TestWithParam<SampleCase> {};

// The sample is built on the fixed name File.ppt, so an empty modifier must give that name
// unchanged on either side.
TEST_P(NamingSampleTest, ShowsFilePpt) {
    const SampleCase& c = GetParam();
    EXPECT_EQ(namingSample(c.modifier, c.after), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, NamingSampleTest,
                         ::testing::Values(SampleCase{"After", " (Trelvane)", true, "File (Trelvane).ppt"},
                                           SampleCase{"Before", "(Trelvane) ", false, "(Trelvane) File.ppt"},
                                           SampleCase{"EmptyAfter", "", true, "File.ppt"},
                                           SampleCase{"EmptyBefore", "", false, "File.ppt"}),
                         caseName<SampleCase>);

// --- moveSeparator ----------------------------------------------------------------------------

struct SeparatorCase {
    std::string name;
    std::string text;
    // The side the modifier is moving to: true takes a separator from the start of the text to its
    // end, false takes one from the end to the start.
    bool before;
    std::string expected;
};

class MoveSeparatorTest : public ::testing::TestWithParam<SeparatorCase> {};

TEST_P(MoveSeparatorTest, MovesToTheOtherEnd) {
    const SeparatorCase& c = GetParam();
    EXPECT_EQ(moveSeparator(c.text, c.before), c.expected);
}

// The order in which separators are tried shows in the results. " - Small" becomes "Small - ", so
// the three-character dash is matched before a single space, which would have given "- Small ".
// One call moves one separator: "-_v2" becomes "_v2-" and the underscore stays in front. Text
// whose separator is already at the wanted end, or that has none, comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveSeparatorTest,
    ::testing::Values(SeparatorCase{"SpaceToEnd", " (Trelvane)", true, "(Trelvane) "},
                      SeparatorCase{"SpaceToStart", "(Trelvane) ", false, " (Trelvane)"},
                      SeparatorCase{"SpacedDashToEnd", " - Small", true, "Small - "},
                      SeparatorCase{"SpacedDashToStart", "Small - ", false, " - Small"},
                      SeparatorCase{"DashToEnd", "-Small", true, "Small-"},
                      SeparatorCase{"DashToStart", "Small-", false, "-Small"},
                      SeparatorCase{"UnderscoreToEnd", "_v2", true, "v2_"},
                      SeparatorCase{"UnderscoreToStart", "v2_", false, "_v2"},
                      SeparatorCase{"DashTriedBeforeUnderscore", "-_v2", true, "_v2-"},
                      SeparatorCase{"SeparatorAtTheOtherEndStaysBefore", "(Trelvane) ", true, "(Trelvane) "},
                      SeparatorCase{"SeparatorAtTheOtherEndStaysAfter", " (Trelvane)", false, " (Trelvane)"},
                      SeparatorCase{"NoSeparatorBefore", "(Trelvane)", true, "(Trelvane)"},
                      SeparatorCase{"NoSeparatorAfter", "(Trelvane)", false, "(Trelvane)"},
                      SeparatorCase{"EmptyText", "", true, ""}),
    caseName<SeparatorCase>);

// Moving twice in the same direction moves only once when the text has a single separator.
class MoveSeparatorTwiceTest : public ::testing::TestWithParam<SeparatorCase> {};

// After the first call the separator is no longer at the end it is taken from, so the second call
// has nothing to move. This needs a single separator: "-_v2" does not belong in this table,
// because its first result "_v2-" still begins with one.
TEST_P(MoveSeparatorTwiceTest, SecondMoveChangesNothing) {
    const SeparatorCase& c = GetParam();
    EXPECT_EQ(moveSeparator(moveSeparator(c.text, c.before), c.before), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveSeparatorTwiceTest,
                         ::testing::Values(SeparatorCase{"SpaceToEnd", " (Trelvane)", true, "(Trelvane) "},
                                           SeparatorCase{"SpaceToStart", "(Trelvane) ", false, " (Trelvane)"},
                                           SeparatorCase{"SpacedDashToEnd", " - Small", true, "Small - "},
                                           SeparatorCase{"SpacedDashToStart", "Small - ", false, " - Small"},
                                           SeparatorCase{"DashToEnd", "-Small", true, "Small-"},
                                           SeparatorCase{"UnderscoreToStart", "v2_", false, "_v2"}),
                         caseName<SeparatorCase>);

// Moving to the end and back restores the text.
struct RoundTripCase {
    std::string name;
    std::string text;
};

class MoveSeparatorRoundTripTest : public ::testing::TestWithParam<RoundTripCase> {};

// The rows begin with their separator or have none, and the round trip depends on that. "Small-"
// would stay as it is in the first call and turn into "-Small" in the second.
TEST_P(MoveSeparatorRoundTripTest, BeforeThenAfterRestoresTheText) {
    EXPECT_EQ(moveSeparator(moveSeparator(GetParam().text, true), false), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, MoveSeparatorRoundTripTest,
                         ::testing::Values(RoundTripCase{"Space", " (Trelvane)"},
                                           RoundTripCase{"SpacedDash", " - Small"}, RoundTripCase{"Dash", "-Small"},
                                           RoundTripCase{"Underscore", "_v2"}, RoundTripCase{"None", "(Trelvane)"}),
                         caseName<RoundTripCase>);

// --- isUsableModifier -------------------------------------------------------------------------

struct UsableCase {
    std::string name;
    std::string modifier;
    bool usable;
};

class UsableModifierTest : public ::testing::TestWithParam<UsableCase> {};

TEST_P(UsableModifierTest, NeedsSomethingBesidesWhiteSpace) {
    EXPECT_EQ(isUsableModifier(GetParam().modifier), GetParam().usable);
}

// Space, tab, carriage return, line feed, vertical tab and form feed all count as white space. One
// other character is enough, even a lone dash or a padded letter.
INSTANTIATE_TEST_SUITE_P(Cases, UsableModifierTest,
                         ::testing::Values(UsableCase{"Empty", "", false}, UsableCase{"Spaces", "   ", false},
                                           UsableCase{"TabsAndBreaks", "\t\r\n \v\f", false},
                                           UsableCase{"PaddedLetter", "  x  ", true},
                                           UsableCase{"Default", " (Trelvane)", true},
                                           UsableCase{"SingleDash", "-", true}),
                         caseName<UsableCase>);

// --- loading ----------------------------------------------------------------------------------

struct Boolean {
    // A type of its own, so that a row says which kind of value it stores: Boolean{false} goes
    // through setBoolean, while std::uint32_t{0} goes through setInteger.
    bool value;
};

// One value to be written before a load; the alternative held by the variant decides which setter
// put calls.
struct Stored {
    std::string key;
    std::string name;
    std::variant<std::uint32_t, std::string, Boolean> value;
};

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failed write
// therefore skips the remaining values and marks the test as failed, but the calling test still
// runs on.
void put(RegistryStore& store, const std::vector<Stored>& values) {
    for (const Stored& v : values) {
        if (auto* number = std::get_if<std::uint32_t>(&v.value))
            ASSERT_TRUE(store.setInteger(v.key, v.name, *number));
        else if (auto* text = std::get_if<std::string>(&v.value))
            ASSERT_TRUE(store.setString(v.key, v.name, *text));
        else
            ASSERT_TRUE(store.setBoolean(v.key, v.name, std::get<Boolean>(v.value).value));
    }
}

class NamingStoreTest : public ::testing::Test {
protected:
    // Must stay declared before store: members are built in this order and the store's paths come
    // from dir. They are destroyed in reverse, so the store goes while dir still exists.
    ScratchDir dir;
    RegistryStore store{dir.path() / "registry.reg", dir.path() / "system.reg"};
};

struct LoadCase {
    std::string name;
    std::vector<Stored> stored;
    NamingOptions expected;
    int flattenMode; // what the record holds afterwards; it starts as flattenAsk
};

class LoadNamingTest : public NamingStoreTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadNamingTest, ReadsTheSettingsKey) {
    const LoadCase& c = GetParam();
    put(store, c.stored);
    JobSettings settings;
    // The mode starts from a known value, so a row without a stored "Flatten mode" shows that
    // loading leaves the field alone.
    settings.flattenMode = JobSettings::flattenAsk;
    EXPECT_EQ(loadNamingOptions(store, &settings), c.expected);
    EXPECT_EQ(settings.flattenMode, c.flattenMode);
    // The record is optional: without it the naming options must come out the same.
    EXPECT_EQ(loadNamingOptions(store), c.expected);
}

// These sit on both sides of the limit: a modifier of 63 characters is read, one of 64 is treated
// as if it were not stored.
const std::string chars63 = repeated("m", 63);
const std::string chars64 = repeated("m", 64);
// Tells a limit in characters from one in bytes: accented63 is 126 bytes long and must still be
// accepted.
const std::string accented63 = repeated("\xC3\xA9", 63); // U+00E9, one UTF-16 unit each
const std::string accented64 = repeated("\xC3\xA9", 64);

// Each value falls back by itself. With only the two switches stored, the modifier is still the
// default " (Trelvane)", and a modifier that is too long leaves the other two options at their
// defaults of true and false. A stored empty modifier is not the same as a missing one: it is read
// as empty, and white space is kept too.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadNamingTest,
    ::testing::Values(
        LoadCase{"EmptyStoreGivesDefaults", {}, NamingOptions{}, JobSettings::flattenAsk},
        LoadCase{"AllValuesStored",
                 {{current, "Modifier", std::string("-small")},
                  {current, "Modifier After", Boolean{false}},
                  {current, "Original DateTime", Boolean{true}},
                  {current, "Flatten mode", std::uint32_t{1}}},
                 NamingOptions{"-small", false, true},
                 JobSettings::flattenAlways},
        LoadCase{"FlattenModeNeverIsCopied",
                 {{current, "Flatten mode", std::uint32_t{0}}},
                 NamingOptions{},
                 JobSettings::flattenNever},
        LoadCase{"BooleansStoredAsIntegers",
                 {{current, "Modifier After", std::uint32_t{0}}, {current, "Original DateTime", std::uint32_t{1}}},
                 NamingOptions{" (Trelvane)", false, true},
                 JobSettings::flattenAsk},
        LoadCase{"EmptyModifierIsRead", {{current, "Modifier", std::string()}}, NamingOptions{"", true, false},
                 JobSettings::flattenAsk},
        LoadCase{"WhiteSpaceKept", {{current, "Modifier", std::string("  x  ")}}, NamingOptions{"  x  ", true, false},
                 JobSettings::flattenAsk},
        LoadCase{"Modifier63CharsAccepted", {{current, "Modifier", chars63}}, NamingOptions{chars63, true, false},
                 JobSettings::flattenAsk},
        LoadCase{"Modifier64CharsCountsAsAbsent", {{current, "Modifier", chars64}}, NamingOptions{},
                 JobSettings::flattenAsk},
        LoadCase{"Accented63CharsAccepted", {{current, "Modifier", accented63}},
                 NamingOptions{accented63, true, false}, JobSettings::flattenAsk},
        LoadCase{"Accented64CharsCountsAsAbsent", {{current, "Modifier", accented64}}, NamingOptions{},
                 JobSettings::flattenAsk},
        LoadCase{"LegacyKeyIsNotRead",
                 {{legacyKeyPath, "Modifier", std::string("-old")},
                  {legacyKeyPath, "Modifier After", Boolean{false}},
                  {legacyKeyPath, "Flatten mode", std::uint32_t{1}}},
                 NamingOptions{},
                 JobSettings::flattenAsk}),
    caseName<LoadCase>);

// --- saving -----------------------------------------------------------------------------------

struct SaveCase {
    // The options written and the options read back are separate members because a modifier of 64
    // characters is saved but not accepted on loading.
    std::string name;
    NamingOptions options;
    int flattenMode;
    NamingOptions loaded; // what loadNamingOptions gives back
};

class SaveNamingTest : public NamingStoreTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveNamingTest, WritesInOrderAndReadsBack) {
    const SaveCase& c = GetParam();
    ASSERT_TRUE(saveNamingOptions(store, c.options, c.flattenMode));

    // The order of the values can only be seen in the file's text; the queries further down find a
    // value wherever it stands.
    const std::string text = readText(store.userFile().string());
    // Each pattern takes in the closing quote, the equals sign and the start of the value. That
    // keeps "Modifier" from matching "Modifier After", and it checks the stored kind as well:
    // dword for the mode, hex for the switches, quoted text for the modifier.
    const std::string::size_type flatten = text.find("\"Flatten mode\"=dword:");
    const std::string::size_type after = text.find("\"Modifier After\"=hex:");
    const std::string::size_type modifier = text.find("\"Modifier\"=\"");
    const std::string::size_type dateTime = text.find("\"Original DateTime\"=hex:");
    // These come before the order checks because npos is the largest value of its type: a missing
    // last entry would otherwise pass as being in order.
    ASSERT_NE(flatten, std::string::npos) << text;
    ASSERT_NE(after, std::string::npos) << text;
    ASSERT_NE(modifier, std::string::npos) << text;
    ASSERT_NE(dateTime, std::string::npos) << text;
    EXPECT_LT(flatten, after) << text;
    EXPECT_LT(after, modifier) << text;
    EXPECT_LT(modifier, dateTime) << text;

    EXPECT_EQ(store.queryInteger(Root::currentUser, current, "Flatten mode"),
              static_cast<std::uint32_t>(c.flattenMode));
    // The switches were written as hex data, yet an integer query must give 1 or 0 for them.
    EXPECT_EQ(store.queryInteger(Root::currentUser, current, "Modifier After"), c.options.modifierAfter ? 1u : 0u);
    EXPECT_EQ(store.queryInteger(Root::currentUser, current, "Original DateTime"),
              c.options.preserveDateTime ? 1u : 0u);
    // Looks at what was stored, not at what loading accepts: the 64-character modifier must be
    // found here in full although the load below ignores it.
    EXPECT_EQ(store.queryString(Root::currentUser, current, "Modifier", 4096), c.options.modifier);

    JobSettings settings;
    // Starts from -1 so that the check on the mode passes only if loading has copied the saved
    // number.
    settings.flattenMode = -1;
    EXPECT_EQ(loadNamingOptions(store, &settings), c.loaded);
    EXPECT_EQ(settings.flattenMode, c.flattenMode);
}

// In the last row saving succeeds with 64 characters, and loading then gives the default modifier
// together with the two switches as saved.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveNamingTest,
    ::testing::Values(SaveCase{"Defaults", NamingOptions{}, JobSettings::flattenNever, NamingOptions{}},
                      SaveCase{"BeforeWithDateTime", NamingOptions{"(Trelvane) ", false, true},
                               JobSettings::flattenAsk, NamingOptions{"(Trelvane) ", false, true}},
                      SaveCase{"WhiteSpaceKeptAsTyped", NamingOptions{"  x  ", true, true}, JobSettings::flattenAlways,
                               NamingOptions{"  x  ", true, true}},
                      SaveCase{"TooLongModifierIsWrittenButNotReadBack", NamingOptions{chars64, false, false},
                               JobSettings::flattenNever, NamingOptions{" (Trelvane)", false, false}}),
    caseName<SaveCase>);

// The second save changes all four values, so one left over from the first would show up.
TEST_F(NamingStoreTest, SaveOverwritesEarlierValues) {
    ASSERT_TRUE(saveNamingOptions(store, NamingOptions{"-a", false, true}, 1));
    ASSERT_TRUE(saveNamingOptions(store, NamingOptions{"-b", true, false}, 2));
    JobSettings settings;
    EXPECT_EQ(loadNamingOptions(store, &settings), (NamingOptions{"-b", true, false}));
    EXPECT_EQ(settings.flattenMode, 2);
}

// The store's folder is a regular file of one byte, so registry.reg cannot be created inside it.
// Unlike taking away write permission, this also works when the tests run as an administrator. The
// failure has to come back as false and not as an exception.
TEST(NamingStoreFailure, UnwritableStoreReportsFalse) {
    ScratchDir dir;
    const std::string blocker = dir.file("blocker");
    test::writeFile(blocker, {1});
    RegistryStore store{std::filesystem::path(blocker) / "registry.reg", dir.path() / "system.reg"};
    EXPECT_FALSE(saveNamingOptions(store, NamingOptions{}, 0));
}

// The text holds letters, so the white-space rule of isUsableModifier would not stop it; saving
// itself has to turn it down.
TEST_F(NamingStoreTest, ModifierWithLineBreakIsRefused) {
    EXPECT_FALSE(saveNamingOptions(store, NamingOptions{"x\ny", true, false}, 0));
}

} // namespace
} // namespace trelvane
