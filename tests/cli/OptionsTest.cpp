/*
 * Checks parseArguments by tables: each row gives the words of a command line and what must come
 * of them. A list that is accepted has an empty error and its options are compared, while a
 * refused one is judged by its error text alone. Compression options are collected as changes to a
 * JobSettings, so one group of tests applies them to settings and looks at the result. The input
 * list, the look threshold and the help text have small groups of their own. No deck or list file
 * is opened, so the file names in the rows need not exist.
 */
#include "cli/Options.h"

#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace trelvane::cli {
namespace {

using test::caseName;
using test::PrintTo; // cases print as their names

// The fields of Options that can be compared, and how many compression changes were collected.
struct Fields {
    // The defaults are part of every expectation: a row such as {.inputs = deck} also demands jobs
    // 0, no level and no changes. Designated initializers must follow the order of these
    // declarations, and fieldsOf fills them by position, so a field that is moved here has to be
    // moved there too.
    std::vector<std::string> inputs{};
    bool recursive = false;
    std::string output{};
    std::string outputDir{};
    bool inPlace = false;
    bool sameName = false;
    bool overwrite = false;
    bool copyUncompressed = false;
    bool preserveTime = false;
    // Empty optional means that the option was not given, which differs from any text that was
    // given. The text is kept as typed, so " v2 " stays with both of its spaces.
    std::optional<std::string> modifier{};
    // Has three states: no value when neither side was asked for, false after --before and true
    // after --after. The later option replaces the earlier one, so --after --before ends as false.
    std::optional<bool> modifierAfter{};
    bool savedSettings = false;
    std::optional<CompressionLevel> level{};
    // Holds one of the JobSettings constants, flattenAlways or flattenNever, or no value when
    // --flatten was not given.
    std::optional<int> flattenMode{};
    // Zero means that no number was given. It cannot be confused with a request, because the
    // parser accepts 1 to 256 and refuses -j 0.
    int jobs = 0;
    bool json = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    // The changes are callables, which have no useful equality, so only their number is kept here.
    // What they do to the settings is checked by CompressionChangesTest.
    std::size_t changes = 0;

    // The defaulted comparison covers each member, so a field added above takes part at once. It
    // then holds its default on both sides until fieldsOf fills it.
    bool operator==(const Fields&) const = default;
};

// The initializer is positional. Many neighbours are bools, so two swapped entries would still
// compile and the rows would compare the wrong options. The fields filesFrom, nullSeparated and
// keepLook are not copied; FilesFromTest and KeepLookTest compare those directly.
Fields fieldsOf(const Options& o) {
    return Fields{o.inputs,        o.recursive,     o.output,        o.outputDir,   o.inPlace,
                  o.sameName,      o.overwrite,     o.copyUncompressed, o.preserveTime, o.modifier,
                  o.modifierAfter, o.savedSettings, o.level,         o.flattenMode, o.jobs,
                  o.json,          o.quiet,         o.help,          o.version,     o.changes.size()};
}

// Writes "none" for a missing value, so that a missing modifierAfter can be told from a false one,
// which prints as 0. It streams the value itself and therefore needs a type that has an output
// operator.
template <typename T> void printOptional(std::ostream& os, const char* name, const std::optional<T>& value) {
    os << " " << name << "=";
    if (value)
        os << *value;
    else
        os << "none";
}

// Used by googletest, which finds it through the namespace of Fields, to print both sides of a
// failed comparison. Bools come out as 0 or 1. A field left out here would still make the
// comparison fail, but the two printed texts could look the same.
std::ostream& operator<<(std::ostream& os, const Fields& f) {
    os << "inputs=[";
    // The quotes make an empty input and spaces at the ends visible: one empty argument prints as
    // ['' ], no input at all as [].
    for (const std::string& input : f.inputs)
        os << "'" << input << "' ";
    os << "] recursive=" << f.recursive << " output='" << f.output << "' outputDir='" << f.outputDir
       << "' inPlace=" << f.inPlace << " sameName=" << f.sameName << " overwrite=" << f.overwrite
       << " copyUncompressed=" << f.copyUncompressed << " preserveTime=" << f.preserveTime;
    printOptional(os, "modifier", f.modifier);
    printOptional(os, "modifierAfter", f.modifierAfter);
    os << " savedSettings=" << f.savedSettings;
    // The level is written as the number of its enumerator through a cast, and so does not go
    // through printOptional, which would stream the enumerator itself.
    os << " level=";
    if (f.level)
        os << static_cast<int>(*f.level);
    else
        os << "none";
    printOptional(os, "flattenMode", f.flattenMode);
    return os << " jobs=" << f.jobs << " json=" << f.json << " quiet=" << f.quiet << " help=" << f.help
              << " version=" << f.version << " changes=" << f.changes;
}

// ---- accepted argument lists ----

struct AcceptedCase {
    // Becomes part of the test's name through caseName. Googletest needs these names to be unique
    // within one instantiation and refuses characters such as spaces and dashes.
    const char* name;
    // The words after the program name. The row {"deck.ppt"} yields exactly one input, so a
    // program name put in front would be counted as an input as well.
    std::vector<std::string> arguments;
    // The whole state after parsing, not only the field the row is about. An option that also
    // changed some other field listed in Fields would fail its row.
    Fields expected;
};

class AcceptedArgumentsTest : public testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedArgumentsTest, FillsTheOptions) {
    ParseResult parsed = parseArguments(GetParam().arguments);
    // An empty error is how the parser reports success. The check does not end the test, so when a
    // list is wrongly refused the comparison below still shows how far the options were filled.
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(fieldsOf(parsed.options), GetParam().expected);
}

// The expected inputs of the rows whose only input is deck.ppt, so that what remains in such a row
// is the effect of its option.
const std::vector<std::string> deck{"deck.ppt"};

// An option that needs a value takes the next word even if it starts with a dash: --modifier
// --json sets the modifier to "--json" and leaves json false. In a group of short options the
// first one with a value takes the rest of the word, so -qoout.ppt is -q and then -o with out.ppt.
// Numbers are decimal despite a leading zero, so 08 gives 8. Help and version switch off the
// checks for conflicts and for a missing input, yet the other options are still recorded.
INSTANTIATE_TEST_SUITE_P(
    Arguments, AcceptedArgumentsTest,
    testing::Values(
        AcceptedCase{"OneInput", {"deck.ppt"}, {.inputs = deck}},
        AcceptedCase{"InputsInOrder", {"b.ppt", "a.ppt", "talks"}, {.inputs = {"b.ppt", "a.ppt", "talks"}}},
        AcceptedCase{"SameInputTwice", {"a.ppt", "a.ppt"}, {.inputs = {"a.ppt", "a.ppt"}}},
        AcceptedCase{"DashAloneIsAnInput", {"-o", "out.ppt", "-"}, {.inputs = {"-"}, .output = "out.ppt"}},
        AcceptedCase{"EmptyArgumentIsAnInput", {""}, {.inputs = {""}}},
        AcceptedCase{"EndOfOptionsThenDashName", {"--", "-x.ppt"}, {.inputs = {"-x.ppt"}}},
        AcceptedCase{"EndOfOptionsThenOptionName", {"a.ppt", "--", "--json", "-q"}, {.inputs = {"a.ppt", "--json", "-q"}}},
        AcceptedCase{"SecondEndOfOptionsIsAnInput", {"--", "--", "a.ppt"}, {.inputs = {"--", "a.ppt"}}},
        AcceptedCase{"RecursiveShort", {"-r", "talks"}, {.inputs = {"talks"}, .recursive = true}},
        AcceptedCase{"RecursiveLongAfterTheInput", {"talks", "--recursive"}, {.inputs = {"talks"}, .recursive = true}},
        AcceptedCase{"OutputFile", {"-o", "small.ppt", "deck.ppt"}, {.inputs = deck, .output = "small.ppt"}},
        AcceptedCase{"OutputFileNamedLikeAnOption", {"deck.ppt", "-o", "-small.ppt"},
                     {.inputs = deck, .output = "-small.ppt"}},
        AcceptedCase{"OutputDir", {"--output-dir", "out", "deck.ppt"}, {.inputs = deck, .outputDir = "out"}},
        AcceptedCase{"InPlace", {"--in-place", "deck.ppt"}, {.inputs = deck, .inPlace = true}},
        AcceptedCase{"SameNameWithOutputDir",
                     {"--output-dir", "out", "--same-name", "deck.ppt"},
                     {.inputs = deck, .outputDir = "out", .sameName = true}},
        AcceptedCase{"Overwrite", {"--overwrite", "deck.ppt"}, {.inputs = deck, .overwrite = true}},
        AcceptedCase{"CopyUncompressedWithOutputDir",
                     {"deck.ppt", "--copy-uncompressed", "--output-dir", "out"},
                     {.inputs = deck, .outputDir = "out", .copyUncompressed = true}},
        AcceptedCase{"PreserveTime", {"--preserve-time", "deck.ppt"}, {.inputs = deck, .preserveTime = true}},
        AcceptedCase{"Modifier", {"--modifier", "_small", "deck.ppt"}, {.inputs = deck, .modifier = "_small"}},
        AcceptedCase{"ModifierKeepsItsSpaces", {"--modifier", " v2 ", "deck.ppt"},
                     {.inputs = deck, .modifier = " v2 "}},
        AcceptedCase{"ModifierNamedLikeAnOption", {"--modifier", "--json", "deck.ppt"},
                     {.inputs = deck, .modifier = "--json"}},
        AcceptedCase{"LastModifierWins", {"--modifier", "a", "--modifier", "b", "deck.ppt"},
                     {.inputs = deck, .modifier = "b"}},
        AcceptedCase{"Before", {"--before", "deck.ppt"}, {.inputs = deck, .modifierAfter = false}},
        AcceptedCase{"After", {"--after", "deck.ppt"}, {.inputs = deck, .modifierAfter = true}},
        AcceptedCase{"LastSideWins", {"--after", "--before", "deck.ppt"}, {.inputs = deck, .modifierAfter = false}},
        AcceptedCase{"SavedSettings", {"--saved-settings", "deck.ppt"}, {.inputs = deck, .savedSettings = true}},
        AcceptedCase{"LevelNormal", {"--level", "normal", "deck.ppt"},
                     {.inputs = deck, .level = CompressionLevel::normal}},
        AcceptedCase{"LevelExtra", {"--level", "extra", "deck.ppt"}, {.inputs = deck, .level = CompressionLevel::extra}},
        AcceptedCase{"LevelHigh", {"--level", "high", "deck.ppt"}, {.inputs = deck, .level = CompressionLevel::high}},
        AcceptedCase{"LevelMobile", {"--level", "mobile", "deck.ppt"},
                     {.inputs = deck, .level = CompressionLevel::mobile}},
        AcceptedCase{"FlattenAlways", {"--flatten", "always", "deck.ppt"},
                     {.inputs = deck, .flattenMode = JobSettings::flattenAlways}},
        AcceptedCase{"FlattenNever", {"--flatten", "never", "deck.ppt"},
                     {.inputs = deck, .flattenMode = JobSettings::flattenNever}},
        AcceptedCase{"CompressionChangesAreCollected",
                     {"--no-jpeg", "--no-crop", "--no-resize", "--jpeg-quality", "3", "--display", "800x600", "deck.ppt"},
                     {.inputs = deck, .changes = 5}},
        AcceptedCase{"JobsShortSeparate", {"-j", "4", "deck.ppt"}, {.inputs = deck, .jobs = 4}},
        AcceptedCase{"JobsShortJoined", {"-j3", "deck.ppt"}, {.inputs = deck, .jobs = 3}},
        AcceptedCase{"JobsLong", {"--jobs", "2", "deck.ppt"}, {.inputs = deck, .jobs = 2}},
        AcceptedCase{"JobsOne", {"-j", "1", "deck.ppt"}, {.inputs = deck, .jobs = 1}},
        AcceptedCase{"JobsMost", {"-j256", "deck.ppt"}, {.inputs = deck, .jobs = 256}},
        AcceptedCase{"JobsLeadingZero", {"-j", "08", "deck.ppt"}, {.inputs = deck, .jobs = 8}},
        AcceptedCase{"LastJobsWins", {"-j", "8", "-j2", "deck.ppt"}, {.inputs = deck, .jobs = 2}},
        AcceptedCase{"Json", {"--json", "deck.ppt"}, {.inputs = deck, .json = true}},
        AcceptedCase{"LongOptionWithEquals", {"--jobs=2", "deck.ppt"}, {.inputs = deck, .jobs = 2}},
        AcceptedCase{"FolderWithEquals", {"--output-dir=out", "deck.ppt"}, {.inputs = deck, .outputDir = "out"}},
        AcceptedCase{"GroupedShortFlags", {"-rq", "deck.ppt"}, {.inputs = deck, .recursive = true, .quiet = true}},
        AcceptedCase{"OutputJoined", {"-oout.ppt", "deck.ppt"}, {.inputs = deck, .output = "out.ppt"}},
        AcceptedCase{"GroupedThenJoinedOutput", {"-qoout.ppt", "deck.ppt"},
                     {.inputs = deck, .output = "out.ppt", .quiet = true}},
        AcceptedCase{"OutputToStandardOutput", {"-o", "-", "deck.ppt"}, {.inputs = deck, .output = "-"}},
        AcceptedCase{"QuietShort", {"-q", "deck.ppt"}, {.inputs = deck, .quiet = true}},
        AcceptedCase{"QuietLong", {"--quiet", "deck.ppt"}, {.inputs = deck, .quiet = true}},
        AcceptedCase{"HelpAlone", {"--help"}, {.help = true}},
        AcceptedCase{"HelpShortAfterAnInput", {"deck.ppt", "-h"}, {.inputs = deck, .help = true}},
        AcceptedCase{"HelpOverridesConflicts", {"--help", "--json", "--quiet", "--same-name"},
                     {.sameName = true, .json = true, .quiet = true, .help = true}},
        AcceptedCase{"VersionAlone", {"--version"}, {.version = true}},
        AcceptedCase{"VersionOverridesConflicts", {"--version", "-o", "a.ppt", "--in-place"},
                     {.output = "a.ppt", .inPlace = true, .version = true}},
        AcceptedCase{"Everything",
                     {"-r", "--output-dir", "out", "--same-name", "--overwrite", "--copy-uncompressed",
                      "--preserve-time", "--modifier", "-x", "--before", "--saved-settings", "--level", "extra",
                      "--flatten", "always", "--no-jpeg", "-j", "7", "--json", "talks", "deck.ppt"},
                     {.inputs = {"talks", "deck.ppt"},
                      .recursive = true,
                      .outputDir = "out",
                      .sameName = true,
                      .overwrite = true,
                      .copyUncompressed = true,
                      .preserveTime = true,
                      .modifier = "-x",
                      .modifierAfter = false,
                      .savedSettings = true,
                      .level = CompressionLevel::extra,
                      .flattenMode = JobSettings::flattenAlways,
                      .jobs = 7,
                      .json = true,
                      .changes = 1}}),
    caseName<AcceptedCase>);

// ---- the compression changes ----

struct ChangeCase {
    const char* name;
    // Only the compression options; the test adds the input itself.
    std::vector<std::string> options;
    // This and the fields below are the settings expected after the changes have been applied,
    // including those that the row's options must leave alone.
    bool useJpeg;
    bool crop;
    bool resize;
    // The quality in the settings, not the digit on the command line. The rows fix digit times ten
    // plus five: 1 gives 15, 4 gives 45, 7 gives 75 and 9 gives 95.
    int quality;
    int width;
    int height;
};

class CompressionChangesTest : public testing::TestWithParam<ChangeCase> {};

TEST_P(CompressionChangesTest, ChangeTheSettingsInTheOrderGiven) {
    const ChangeCase& c = GetParam();
    std::vector<std::string> arguments = c.options;
    // Without an input the parser would answer "no input", and the row would fail for a reason
    // that has nothing to do with its options.
    arguments.push_back("deck.ppt");
    ParseResult parsed = parseArguments(arguments);
    // Ends the test here on an error, since the changes collected from a refused list say nothing
    // about the settings.
    ASSERT_EQ(parsed.error, "");

    JobSettings settings;
    // Quality and display size get known starting values, so the rows do not depend on the
    // defaults of JobSettings for them. The three switches are not set, so the row None also fixes
    // that they start as true.
    settings.jpegQuality = 65;
    settings.displayWidth = 1024;
    settings.displayHeight = 768;
    // The changes run in the order they were given, which is what makes the last one win: 800x600
    // followed by 320x240 leaves 320 by 240. Running them in another order would break the rows
    // with a repeated option.
    for (const auto& change : parsed.options.changes)
        change(settings);
    EXPECT_EQ(settings.useJpeg, c.useJpeg);
    EXPECT_EQ(settings.cropPictures, c.crop);
    EXPECT_EQ(settings.resizePictures, c.resize);
    EXPECT_EQ(settings.jpegQuality, c.quality);
    EXPECT_EQ(settings.displayWidth, c.width);
    EXPECT_EQ(settings.displayHeight, c.height);
}

// The row All mixes the order of the options to show that each touches its own fields: quality 4
// becomes 45, the display becomes 1 by 1 and the three switches turn false. A display side may be
// as large as 100000; 100001 is refused in the table of errors. The separator may be x or X.
INSTANTIATE_TEST_SUITE_P(
    Options, CompressionChangesTest,
    testing::Values(ChangeCase{"None", {}, true, true, true, 65, 1024, 768},
                    ChangeCase{"NoJpeg", {"--no-jpeg"}, false, true, true, 65, 1024, 768},
                    ChangeCase{"NoCrop", {"--no-crop"}, true, false, true, 65, 1024, 768},
                    ChangeCase{"NoResize", {"--no-resize"}, true, true, false, 65, 1024, 768},
                    ChangeCase{"LowestQuality", {"--jpeg-quality", "1"}, true, true, true, 15, 1024, 768},
                    ChangeCase{"BestQuality", {"--jpeg-quality", "9"}, true, true, true, 95, 1024, 768},
                    ChangeCase{"Display", {"--display", "800x600"}, true, true, true, 65, 800, 600},
                    ChangeCase{"DisplayCapitalX", {"--display", "640X480"}, true, true, true, 65, 640, 480},
                    ChangeCase{"DisplayLargest", {"--display", "100000x100000"}, true, true, true, 65, 100000, 100000},
                    ChangeCase{"LastDisplayWins", {"--display", "800x600", "--display", "320x240"}, true, true, true,
                               65, 320, 240},
                    ChangeCase{"LastQualityWins", {"--jpeg-quality", "2", "--jpeg-quality", "7"}, true, true, true, 75,
                               1024, 768},
                    ChangeCase{"All",
                               {"--no-crop", "--jpeg-quality", "4", "--no-resize", "--display", "1x1", "--no-jpeg"},
                               false, false, false, 45, 1, 1}),
    caseName<ChangeCase>);

// ---- usage errors ----

struct ErrorCase {
    const char* name;
    std::vector<std::string> arguments;
    // The complete message, compared character by character. A change of wording in the parser
    // therefore has to be made here too.
    std::string error;
};

class UsageErrorTest : public testing::TestWithParam<ErrorCase> {};

TEST_P(UsageErrorTest, ReportsTheProblem) {
    // The options are not looked at, so what they hold after an error is left open by these tests.
    EXPECT_EQ(parseArguments(GetParam().arguments).error, GetParam().error);
}

// Follows the option's name, hence the space at the front. The rows prepend "-j" or "--jobs",
// whichever form was used. It has to be a std::string, because two string literals cannot be
// joined with +.
const std::string jobsError = " takes a number of files from 1 to 256";
// Zero is outside the range and 1 is inside it: --keep-look=1 is accepted in KeepLookTest, while
// 1.01 is refused here.
const std::string keepLookError = "--keep-look takes a similarity above 0 and at most 1, for example 0.97";
// For a modifier that was given but is empty or holds only spaces and tabs. A --modifier with no
// word after it gets the shorter "--modifier needs a text".
const std::string modifierError =
    "--modifier: you must enter some text to distinguish the compressed filename from the original filename";

// The first bad word decides the message, and conflicts between options come after that: -j 0
// --json --quiet reports the number, not the conflict. Long options may be shortened while they
// stay unique, and the message then gives the full name, as --qui=1 does with --quiet. The prefix
// --n fits four options, but --no fits three, since --null drops out. The width 4294967297 is 2 to
// the power 32 plus 1, which would pass as 1 if it were cut to 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageErrorTest,
    testing::Values(
        ErrorCase{"NoArguments", {}, "no input"},
        ErrorCase{"OnlyOptions", {"-r", "--json"}, "no input"},
        ErrorCase{"OnlyEndOfOptions", {"--"}, "no input"},
        ErrorCase{"OutputAndOutputDir", {"-o", "small.ppt", "--output-dir", "out", "deck.ppt"},
                  "choose one of -o, --output-dir and --in-place"},
        ErrorCase{"OutputAndInPlace", {"--in-place", "-o", "small.ppt", "deck.ppt"},
                  "choose one of -o, --output-dir and --in-place"},
        ErrorCase{"OutputDirAndInPlace", {"--output-dir", "out", "--in-place", "deck.ppt"},
                  "choose one of -o, --output-dir and --in-place"},
        ErrorCase{"SameNameWithoutOutputDir", {"--same-name", "deck.ppt"}, "--same-name needs --output-dir"},
        ErrorCase{"SameNameWithOutputFile", {"--same-name", "-o", "small.ppt", "deck.ppt"},
                  "--same-name needs --output-dir"},
        ErrorCase{"CopyUncompressedWithoutOutputDir", {"--copy-uncompressed", "deck.ppt"},
                  "--copy-uncompressed needs --output-dir"},
        ErrorCase{"CopyUncompressedInPlace", {"--in-place", "--copy-uncompressed", "deck.ppt"},
                  "--copy-uncompressed needs --output-dir"},
        ErrorCase{"JsonWithQuiet", {"--json", "--quiet", "deck.ppt"}, "choose one of --json and --quiet"},
        ErrorCase{"JsonWithShortQuiet", {"-q", "--json", "deck.ppt"}, "choose one of --json and --quiet"},
        ErrorCase{"ModifierBlank", {"--modifier", "   ", "deck.ppt"}, modifierError},
        ErrorCase{"ModifierEmpty", {"--modifier", "", "deck.ppt"}, modifierError},
        ErrorCase{"ModifierTabs", {"--modifier", "\t \t", "deck.ppt"}, modifierError},
        ErrorCase{"ModifierMissing", {"deck.ppt", "--modifier"}, "--modifier needs a text"},
        ErrorCase{"OutputMissing", {"deck.ppt", "-o"}, "-o needs a file name"},
        ErrorCase{"OutputEmpty", {"-o", "", "deck.ppt"}, "-o needs a file name"},
        ErrorCase{"OutputDirMissing", {"deck.ppt", "--output-dir"}, "--output-dir needs a folder"},
        ErrorCase{"OutputDirEmpty", {"--output-dir", "", "deck.ppt"}, "--output-dir needs a folder"},
        ErrorCase{"JobsZero", {"-j", "0", "deck.ppt"}, "-j" + jobsError},
        ErrorCase{"JobsTooMany", {"-j", "257", "deck.ppt"}, "-j" + jobsError},
        ErrorCase{"JobsLetter", {"-j", "x", "deck.ppt"}, "-j" + jobsError},
        ErrorCase{"JobsNegative", {"-j", "-1", "deck.ppt"}, "-j" + jobsError},
        ErrorCase{"JobsFraction", {"-j", "1.5", "deck.ppt"}, "-j" + jobsError},
        ErrorCase{"JobsFiveDigits", {"-j", "00004", "deck.ppt"}, "-j" + jobsError},
        ErrorCase{"JobsEmpty", {"-j", "", "deck.ppt"}, "-j" + jobsError},
        ErrorCase{"JobsMissing", {"deck.ppt", "-j"}, "-j" + jobsError},
        ErrorCase{"JobsLongZero", {"--jobs", "0", "deck.ppt"}, "--jobs" + jobsError},
        ErrorCase{"JobsLongMissing", {"deck.ppt", "--jobs"}, "--jobs" + jobsError},
        ErrorCase{"JobsJoinedZero", {"-j0", "deck.ppt"}, "-j" + jobsError},
        ErrorCase{"JobsJoinedTooMany", {"-j257", "deck.ppt"}, "-j" + jobsError},
        ErrorCase{"JobsJoinedLetter", {"-jx", "deck.ppt"}, "-j" + jobsError},
        ErrorCase{"JobsJoinedNegative", {"-j-3", "deck.ppt"}, "-j" + jobsError},
        ErrorCase{"UnknownShortOption", {"-x", "deck.ppt"}, "unknown option -x"},
        ErrorCase{"UnknownLongOption", {"deck.ppt", "--fast"}, "unknown option --fast"},
        ErrorCase{"DashNameWithoutEndOfOptions", {"-x.ppt"}, "unknown option -x"},
        ErrorCase{"OptionsAreCaseSensitive", {"--JSON", "deck.ppt"}, "unknown option --JSON"},
        ErrorCase{"LongOptionWithEqualsChecked", {"--jobs=0", "deck.ppt"}, "--jobs" + jobsError},
        ErrorCase{"DisplayPastTheRangeOfInt", {"--display", "4294967297x99999", "deck.ppt"},
                  "--display takes WIDTHxHEIGHT, for example 1024x768"},
        ErrorCase{"DashAloneWithoutOutput", {"-"}, "- (standard input) must be the only input and needs -o FILE or -o -"},
        ErrorCase{"DashAmongOtherInputs", {"-o", "x.ppt", "-", "a.ppt"},
                  "- (standard input) must be the only input and needs -o FILE or -o -"},
        ErrorCase{"JsonToStandardOutput", {"--json", "-o", "-", "a.ppt"},
                  "choose one of --json and -o - (both write to standard output)"},
        ErrorCase{"FirstErrorWins", {"--fast", "-j", "0", "--json", "--quiet"}, "unknown option --fast"},
        ErrorCase{"ValueErrorBeforeConflicts", {"-j", "0", "--json", "--quiet"}, "-j" + jobsError},
        ErrorCase{"LevelUnknown", {"--level", "huge", "deck.ppt"}, "--level takes normal, extra, high or mobile"},
        ErrorCase{"LevelCustomIsNotANamedLevel", {"--level", "custom", "deck.ppt"},
                  "--level takes normal, extra, high or mobile"},
        ErrorCase{"LevelMissing", {"deck.ppt", "--level"}, "--level takes normal, extra, high or mobile"},
        ErrorCase{"JpegQualityZero", {"--jpeg-quality", "0", "deck.ppt"}, "--jpeg-quality takes a number from 1 to 9"},
        ErrorCase{"JpegQualityTwoDigits", {"--jpeg-quality", "10", "deck.ppt"},
                  "--jpeg-quality takes a number from 1 to 9"},
        ErrorCase{"DisplayWithoutHeight", {"--display", "800x", "deck.ppt"},
                  "--display takes WIDTHxHEIGHT, for example 1024x768"},
        ErrorCase{"DisplayTooLarge", {"--display", "100001x600", "deck.ppt"},
                  "--display takes WIDTHxHEIGHT, for example 1024x768"},
        ErrorCase{"FlattenAsk", {"--flatten", "ask", "deck.ppt"}, "--flatten takes never or always"},
        ErrorCase{"KeepLookZero", {"--keep-look=0", "deck.ppt"}, keepLookError},
        ErrorCase{"KeepLookAboveOne", {"--keep-look=1.01", "deck.ppt"}, keepLookError},
        ErrorCase{"KeepLookEmpty", {"--keep-look=", "deck.ppt"}, keepLookError},
        ErrorCase{"KeepLookNegative", {"--keep-look=-0.9", "deck.ppt"}, keepLookError},
        ErrorCase{"KeepLookExponent", {"--keep-look=9e-1", "deck.ppt"}, keepLookError},
        ErrorCase{"KeepLookTwoPoints", {"--keep-look=0.9.7", "deck.ppt"}, keepLookError},
        ErrorCase{"KeepLookWord", {"--keep-look=high", "deck.ppt"}, keepLookError},
        // Option errors name the option as the user meant it.
        ErrorCase{"FlagWithAValue", {"--json=1", "deck.ppt"}, "--json does not take a value"},
        ErrorCase{"ShortFlagsLongNameWithAValue", {"--recursive=yes", "deck.ppt"}, "--recursive does not take a value"},
        ErrorCase{"AbbreviatedFlagWithAValue", {"--qui=1", "deck.ppt"}, "--quiet does not take a value"},
        ErrorCase{"AmbiguousPrefixOfTheNewOptions", {"--n", "deck.ppt"},
                  "option '--n' is ambiguous; possibilities: '--no-jpeg' '--no-crop' '--no-resize' '--null'"},
        ErrorCase{"AmbiguousPrefix", {"--o", "out", "deck.ppt"},
                  "option '--o' is ambiguous; possibilities: '--output-dir' '--overwrite'"},
        ErrorCase{"AmbiguousPrefixWithAValue", {"--no=1", "deck.ppt"},
                  "option '--no' is ambiguous; possibilities: '--no-jpeg' '--no-crop' '--no-resize'"},
        ErrorCase{"AbbreviationMissingItsValue", {"deck.ppt", "--lev"}, "--level takes normal, extra, high or mobile"},
        ErrorCase{"DisplayMissing", {"deck.ppt", "--display"}, "--display takes WIDTHxHEIGHT, for example 1024x768"},
        ErrorCase{"FlattenMissing", {"deck.ppt", "--flatten"}, "--flatten takes never or always"},
        ErrorCase{"JpegQualityMissing", {"deck.ppt", "--jpeg-quality"}, "--jpeg-quality takes a number from 1 to 9"},
        ErrorCase{"PictureThreadsMissing", {"deck.ppt", "--picture-threads"},
                  "--picture-threads takes a number of threads from 1 to 256"},
        ErrorCase{"FilesFromMissing", {"--files-from"}, "--files-from needs a file name (- for standard input)"},
        ErrorCase{"FilesFromEmpty", {"--files-from", "", "deck.ppt"},
                  "--files-from needs a file name (- for standard input)"},
        ErrorCase{"NullWithoutFilesFrom", {"--null", "deck.ppt"}, "--null needs --files-from"},
        ErrorCase{"ListAndDataBothOnStandardInput", {"--files-from", "-", "-o", "x.ppt", "-"},
                  "- (standard input) must be the only input and needs -o FILE or -o -"}),
    caseName<ErrorCase>);

// ---- a list of inputs ----

struct ListCase {
    const char* name;
    std::vector<std::string> arguments;
    // Only the inputs named on the command line. Names inside the list are not expected here,
    // because parsing records the list's own name without reading it.
    std::vector<std::string> inputs;
    // The name as given, where "-" stands for standard input.
    std::string filesFrom;
    bool nullSeparated;
};

class FilesFromTest : public testing::TestWithParam<ListCase> {};

TEST_P(FilesFromTest, TakesTheListBesideTheInputs) {
    ParseResult parsed = parseArguments(GetParam().arguments);
    // A list counts as a source of input, so the row ListAlone has no inputs and still must not
    // end in "no input".
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.inputs, GetParam().inputs);
    EXPECT_EQ(parsed.options.filesFrom, GetParam().filesFrom);
    EXPECT_EQ(parsed.options.nullSeparated, GetParam().nullSeparated);
}

// The order of --null and --files-from is free: --null comes first in one row, though it is an
// error without the other. So the parser can judge the pair only after it has seen the whole line.
INSTANTIATE_TEST_SUITE_P(
    Arguments, FilesFromTest,
    testing::Values(ListCase{"ListAlone", {"--files-from", "list.txt"}, {}, "list.txt", false},
                    ListCase{"StandardInputWithNull", {"--null", "--files-from=-"}, {}, "-", true},
                    ListCase{"ListAndInputs", {"a.ppt", "--files-from", "list", "b"}, {"a.ppt", "b"}, "list", false},
                    ListCase{"ListToStandardOutput", {"--files-from", "list", "-o", "-"}, {}, "list", false}),
    caseName<ListCase>);

// ---- the look guard's threshold ----

struct KeepLookCase {
    const char* name;
    std::vector<std::string> arguments;
    // No value means that the option was not given. A bare --keep-look gives 0.97, also when an
    // earlier --keep-look=0.9 had set something else.
    std::optional<double> expected;
};

class KeepLookTest : public testing::TestWithParam<KeepLookCase> {};

TEST_P(KeepLookTest, SetsTheThreshold) {
    ParseResult parsed = parseArguments(GetParam().arguments);
    // Also guards the optional value: if the bare option took deck.ppt as its threshold, the list
    // would be refused and the error would not be empty.
    EXPECT_EQ(parsed.error, "");
    // The doubles are compared exactly, without a tolerance. The parser must therefore arrive at
    // the same double as the literal in the row, for ".9" the same as 0.9.
    EXPECT_EQ(parsed.options.keepLook, GetParam().expected);
}

// A separate word after --keep-look is an input, not its value (the value is optional).
INSTANTIATE_TEST_SUITE_P(Arguments, KeepLookTest,
                         testing::Values(KeepLookCase{"Off", {"deck.ppt"}, std::nullopt},
                                         KeepLookCase{"Default", {"--keep-look", "deck.ppt"}, 0.97},
                                         KeepLookCase{"Given", {"--keep-look=0.95", "deck.ppt"}, 0.95},
                                         KeepLookCase{"One", {"--keep-look=1", "deck.ppt"}, 1.0},
                                         KeepLookCase{"LeadingPoint", {"--keep-look=.9", "deck.ppt"}, 0.9},
                                         KeepLookCase{"LastWins", {"--keep-look=0.9", "--keep-look", "deck.ppt"}, 0.97}),
                         caseName<KeepLookCase>);

// ---- the help text ----

class UsageTextTest : public testing::TestWithParam<const char*> {};

TEST_P(UsageTextTest, NamesTheOption) {
    // Looks for the text anywhere in the help. These instantiations pass no name generator, so the
    // tests are only numbered, and the streamed parameter tells which text was not found.
    EXPECT_NE(std::string(usageText).find(GetParam()), std::string::npos) << GetParam();
}

// The texts must stand as the help prints them, with both forms and the placeholder for the value,
// such as "-j, --jobs N". Renaming a placeholder or changing the spacing in the help breaks its
// row. The suite is instantiated twice, and the prefixes Options and Kinds keep the two sets of
// numbered tests apart.
INSTANTIATE_TEST_SUITE_P(Options, UsageTextTest,
                         testing::Values("-r, --recursive", "-o FILE", "--output-dir DIR", "--in-place",
                                         "--modifier TEXT", "--before, --after", "--same-name", "--overwrite",
                                         "--copy-uncompressed", "--preserve-time", "--level LEVEL",
                                         "--jpeg-quality N", "--no-jpeg", "--no-crop", "--no-resize",
                                         "--display WxH", "--flatten WHEN", "--saved-settings", "-j, --jobs N",
                                         "--json", "-q, --quiet", "-h, --help", "--version", "--keep-look[=S]",
                                         "--files-from LIST", "--null"));

// Every kind of file the command line compresses.
INSTANTIATE_TEST_SUITE_P(Kinds, UsageTextTest,
                         testing::Values(".ppt", ".pps", ".pptx", ".pptm", ".ppsx", ".ppsm", ".potx", ".potm"));

} // namespace
} // namespace trelvane::cli
