/*
 * Pins the exact wording of what the command line tool tells its user: the line for each file, the
 * closing summary, the JSON report, the time estimates, the progress line, and the board behind
 * its percentage. Most groups share one shape: a struct holds a case name, inputs and expected
 * output, a fixture takes it as parameter, one test body compares, and a table supplies the cases.
 * Small builders at the top make the file results that the line tests and report tests both use.
 * Report tests also pass their output through a tiny JSON syntax checker, which has its own table
 * of good and bad texts. The tests of the time estimate and of the board feed one object step by
 * step, because its answer depends on the calls before.
 */
#include "cli/Report.h"

#include "cli/ProgressDisplay.h"
#include "tests/cli/CommandLineTestSupport.h"
#include "batch/StringTable.h"
#include "streams/Utf8.h"
#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace trelvane::cli {
namespace {

using test::caseName;
using test::PrintTo; // cases print as their names

// The reduction is taken as given and not worked out from the sizes. 2 MB to 300 KB would really
// be about 85.35%, yet the cases pass 85.0 and expect "85.0%", which shows that the line prints
// the stored field.
FileResult resultOf(FileState state, std::uint64_t original, std::uint64_t compressed, double reduction) {
    FileResult result;
    result.state = state;
    result.originalSize = original;
    result.compressedSize = compressed;
    result.reduction = reduction;
    return result;
}

// Takes the description from the string table, so it can hold the line breaks of the original
// message. Sizes and countedAsFailed keep their defaults; the exact report test relies on that
// when it expects a failed file but "failed": 0 in the summary.
FileResult messageResult(FileState state, int messageId) {
    FileResult result;
    result.state = state;
    result.messageId = messageId;
    result.description = stringText(messageId);
    return result;
}

// Works on a copy, so one result can be built with and without dropped parts.
FileResult withDropped(FileResult result) {
    result.dropped = {{"Thumbnail", "cannot be read: sector chain leaves the file"},
                      {"\x05SummaryInformation", "damaged property set: cannot be read"}};
    return result;
}

// A package whose pass replaced one picture (renamed to PNG) and kept another, signed.
FileResult packageResult(FileResult result) {
    // The values are, in order, the part, its new name, the number of uses, whether it was
    // replaced, the reason it stayed, and the bytes before and after. A kept picture repeats its
    // own name and size and has a reason; a replaced one has an empty reason.
    result.media = {{"/ppt/media/image1.tiff", "/ppt/media/image1.png", 2, true, "", 90000, 30000},
                    {"/ppt/media/image2.emf", "/ppt/media/image2.emf", 1, false, "vector picture", 4000, 4000}};
    // Adds the signature clause to the end of the file line, and the signatureInvalidated key to
    // the JSON entry.
    result.signatureInvalidated = true;
    return result;
}

// A failure that carries free text and no message number. Unlike messageResult it sets
// countedAsFailed, so the two builders are not interchangeable where the summary counts matter.
FileResult describedFailure(const std::string& description) {
    FileResult result;
    result.state = FileState::Failed;
    result.countedAsFailed = true;
    result.description = description;
    return result;
}

// ---- one file's line ----

struct LineCase {
    // Feeds the name generator at the end of the table. Googletest needs these names to be unique
    // within a suite and made of letters, digits and underscores, hence the run-together words.
    const char* name;
    std::string input;
    std::string output;
    FileResult result;
    // Chooses how a finished file's line ends: an arrow and the output path when false,
    // "(replaced)" or "(kept)" when true.
    bool inPlace;
    std::string line;
};

// Empty on purpose: googletest needs a fixture class to tie the parameter type to the tests, and
// there is nothing to set up.
class FileLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(FileLineTest, DescribesTheOutcome) {
    const LineCase& c = GetParam();
    EXPECT_EQ(fileLine(c.input, c.output, c.result, c.inPlace), c.line);
}

// Sizes are shown in steps of 1024, so this value prints as "2.0 MB" and the next as "300.0 KB".
// That is also why 1000 stays "1000.0 bytes" while 1100 becomes "1.1 KB" (1100 / 1024 = 1.07).
constexpr std::uint64_t megabytes2 = 2u * 1048576u;
constexpr std::uint64_t kilobytes300 = 300u * 1024u;

// The input appears by its last path component, the output by its whole path. Failed and cancelled
// files show neither sizes nor output. Each carriage return and line feed in a description becomes
// one space, so "\r\n" leaves two, and the message for a missing input loses its break the same
// way. Clauses about dropped parts or a signature come last, after a semicolon, whichever ending
// the line has.
INSTANTIATE_TEST_SUITE_P(
    States, FileLineTest,
    testing::Values(
        LineCase{"Compressed", "/talks/deck.ppt", "/out/deck (Trelvane).ppt",
                 resultOf(FileState::Compressed, megabytes2, kilobytes300, 85.0), false,
                 "deck.ppt: compressed, 2.0 MB -> 300.0 KB, 85.0% -> /out/deck (Trelvane).ppt"},
        LineCase{"CompressedRoundsThePercentage", "deck.ppt", "small.ppt",
                 resultOf(FileState::Compressed, 1000, 333, 66.7), false,
                 "deck.ppt: compressed, 1000.0 bytes -> 333.0 bytes, 66.7% -> small.ppt"},
        LineCase{"NotReduced", "/talks/deck.ppt", "/talks/deck (Trelvane).ppt",
                 resultOf(FileState::NotReduced, 1000, 1100, -10.0), false,
                 "deck.ppt: not reduced, 1000.0 bytes -> 1.1 KB, -10.0% -> /talks/deck (Trelvane).ppt"},
        LineCase{"NotReducedSameSize", "a/b/deck.pps", "a/b/deck x.pps", resultOf(FileState::NotReduced, 512, 512, 0.0),
                 false, "deck.pps: not reduced, 512.0 bytes -> 512.0 bytes, 0.0% -> a/b/deck x.pps"},
        LineCase{"InPlaceReplaced", "/talks/deck.ppt", "/talks/deck.ppt",
                 resultOf(FileState::Compressed, megabytes2, kilobytes300, 85.0), true,
                 "deck.ppt: compressed, 2.0 MB -> 300.0 KB, 85.0% (replaced)"},
        LineCase{"InPlaceKept", "/talks/deck.ppt", "/talks/deck.ppt",
                 resultOf(FileState::NotReduced, 1000, 1100, -10.0), true,
                 "deck.ppt: not reduced, 1000.0 bytes -> 1.1 KB, -10.0% (kept)"},
        LineCase{"FailedWithAMessageOnOneLine", "/talks/missing.ppt", "/talks/missing (Trelvane).ppt",
                 messageResult(FileState::Failed, message::inputMissing), false,
                 "missing.ppt: failed: The presentation to compress does not exist. Please select a valid "
                 "presentation."},
        LineCase{"FailedInPlace", "/talks/deck.ppt", "/talks/deck.ppt",
                 messageResult(FileState::Failed, message::notPowerPoint), true,
                 std::string("deck.ppt: failed: ") + stringText(message::notPowerPoint)},
        LineCase{"FailedWithTheEnginesDescription", "deck.ppt", "out.ppt",
                 describedFailure("Bad record\r\nat offset 12"), false,
                 "deck.ppt: failed: Bad record  at offset 12"},
        LineCase{"Cancelled", "/talks/deck.ppt", "/talks/deck (Trelvane).ppt",
                 messageResult(FileState::Cancelled, message::cancelled), false,
                 "deck.ppt: cancelled: Compression was cancelled"},
        LineCase{"CancelledInPlace", "/talks/deck.ppt", "/talks/deck.ppt",
                 messageResult(FileState::Cancelled, message::cancelled), true,
                 "deck.ppt: cancelled: Compression was cancelled"},
        LineCase{"CompressedWithoutParts", "/talks/deck.ppt", "/out/deck.ppt",
                 withDropped(resultOf(FileState::Compressed, megabytes2, kilobytes300, 85.0)), false,
                 "deck.ppt: compressed, 2.0 MB -> 300.0 KB, 85.0% -> /out/deck.ppt; left out of the output: "
                 "Thumbnail (cannot be read: sector chain leaves the file), \\x05SummaryInformation (damaged "
                 "property set: cannot be read)"},
        LineCase{
            "InPlaceWithoutParts", "/talks/deck.ppt", "/talks/deck.ppt",
            withDropped(resultOf(FileState::NotReduced, 1000, 1100, -10.0)), true,
            "deck.ppt: not reduced, 1000.0 bytes -> 1.1 KB, -10.0% (kept); left out of the output: Thumbnail "
            "(cannot be read: sector chain leaves the file), \\x05SummaryInformation (damaged property set: "
            "cannot be read)"},
        LineCase{"SignedPackageThatChanged", "/talks/deck.pptx", "/out/deck (Trelvane).pptx",
                 packageResult(resultOf(FileState::Compressed, megabytes2, kilobytes300, 85.0)), false,
                 "deck.pptx: compressed, 2.0 MB -> 300.0 KB, 85.0% -> /out/deck (Trelvane).pptx; its digital "
                 "signature no longer holds (the signed package changed)"}),
    caseName<LineCase>);

// A file's name in its line: below the folder given, quoted when it holds what a line cannot show.
struct ShownCase {
    const char* name;
    std::string input;
    // Folder put in front of the file name, so that files of the same name in different folders
    // can be told apart. When empty, the bare name is shown.
    std::string below;
    std::string output;
    // Failed gives a result with the description "Bad record"; any other state gives 1000 to 500
    // bytes and 50.0%, so the expected lines below must use those figures.
    FileState state;
    std::string line;
};

class ShownNameTest : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownNameTest, IsOneLineThatTellsFilesApart) {
    const ShownCase& c = GetParam();
    const FileResult result = c.state == FileState::Failed ? describedFailure("Bad record")
                                                           : resultOf(c.state, 1000, 500, 50.0);
    const std::string line = fileLine(c.input, c.output, result, false, c.below);
    EXPECT_EQ(line, c.line);
    // Checks the rule apart from the table: a raw line break written by mistake into an expected
    // line would still fail here.
    EXPECT_EQ(line.find('\n'), std::string::npos);
}

// Folder and name are joined before quoting, so "s\nt" and "x.ppt" give one quoted text,
// 's'$'\n''t/x.ppt'. The output path is quoted separately, by the same rule. The first two cases
// hold nothing that needs quoting and stay bare.
INSTANTIATE_TEST_SUITE_P(
    Names, ShownNameTest,
    testing::Values(
        ShownCase{"BelowTheFolderGiven", "top/a/x.ppt", "a", "top/a/x (T).ppt", FileState::Compressed,
                  "a/x.ppt: compressed, 1000.0 bytes -> 500.0 bytes, 50.0% -> top/a/x (T).ppt"},
        ShownCase{"TwoLevelsBelow", "/t/a/b/x.ppt", "a/b", "/o/a/b/x.ppt", FileState::Failed,
                  "a/b/x.ppt: failed: Bad record"},
        ShownCase{"LineBreakInTheName", "/t/a\nb.ppt", "", "/t/a\nb (T).ppt", FileState::Compressed,
                  "'a'$'\\n''b.ppt': compressed, 1000.0 bytes -> 500.0 bytes, 50.0% -> '/t/a'$'\\n''b (T).ppt'"},
        ShownCase{"LineBreakInTheFolderBelow", "/t/s\nt/x.ppt", "s\nt", "/o/x.ppt", FileState::Failed,
                  "'s'$'\\n''t/x.ppt': failed: Bad record"}),
    caseName<ShownCase>);

struct QuoteCase {
    const char* name;
    std::string text;
    std::string quoted;
};

class QuotedNameTest : public testing::TestWithParam<QuoteCase> {};

// Quoting follows shell syntax: pasted into a shell that knows $'...', the pieces join up again
// into the original name.
TEST_P(QuotedNameTest, QuotesOnlyWhatALineCannotShow) {
    EXPECT_EQ(quotedName(GetParam().text), GetParam().quoted);
}

// A control character or a byte that is not UTF-8 makes the whole name quoted; spaces, brackets,
// UTF-8 letters and a lone apostrophe do not. Printable runs then go in '...' and the rest in
// $'...', with neighbouring controls sharing one piece and no empty piece at either end. Bytes
// without a short escape are written in octal: 0x1b is 033, 0x7f is 177, 0xe9 is 351. An
// apostrophe is escaped as '\'' once the name is quoted for another reason.
INSTANTIATE_TEST_SUITE_P(
    Names, QuotedNameTest,
    testing::Values(QuoteCase{"Plain", "deck.ppt", "deck.ppt"}, QuoteCase{"Empty", "", ""},
                    QuoteCase{"SpacesAndBrackets", "a b (Trelvane).ppt", "a b (Trelvane).ppt"},
                    QuoteCase{"QuoteAloneIsPlain", "it's.ppt", "it's.ppt"},
                    QuoteCase{"Utf8IsPlain", "caf\xc3\xa9.ppt", "caf\xc3\xa9.ppt"},
                    QuoteCase{"LineBreak", "a\nb.ppt", "'a'$'\\n''b.ppt'"},
                    QuoteCase{"LeadingTab", "\tx", "$'\\t''x'"},
                    QuoteCase{"TrailingReturn", "x\r", "'x'$'\\r'"},
                    QuoteCase{"TwoControlsInARow", "a\n\nb", "'a'$'\\n\\n''b'"},
                    QuoteCase{"EscapeAsOctal", "x\x1b[0m", "'x'$'\\033''[0m'"},
                    QuoteCase{"Delete", "x\x7f", "'x'$'\\177'"},
                    QuoteCase{"QuoteBesideAControl", "it's\n", "'it'\\''s'$'\\n'"},
                    QuoteCase{"NotUtf8", "caf\xe9.ppt", "'caf'$'\\351''.ppt'"},
                    QuoteCase{"Utf8BesideAControl", "caf\xc3\xa9\n", "'caf\xc3\xa9'$'\\n'"}),
    caseName<QuoteCase>);

struct Base64Case {
    const char* name;
    // Raw bytes, which need not be text; the report uses this encoding for paths that are not
    // UTF-8.
    std::string bytes;
    std::string text;
};

class Base64Test : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64Test, EncodesWithPadding) {
    EXPECT_EQ(base64(GetParam().bytes), GetParam().text);
}

// One, two and three bytes cover the three padding lengths: "==", "=" and none. The bytes ff fe
// split into the six-bit groups 63, 63 and 56, giving "//4=", which shows that high bytes are not
// read as negative numbers. The Nul case passes a length, since a string built from the bare
// literal would stop at the zero and be empty.
INSTANTIATE_TEST_SUITE_P(Bytes, Base64Test,
                         testing::Values(Base64Case{"Empty", "", ""}, Base64Case{"One", "f", "Zg=="},
                                         Base64Case{"Two", "fo", "Zm8="}, Base64Case{"Three", "foo", "Zm9v"},
                                         Base64Case{"HighBytes", "\xff\xfe", "//4="},
                                         Base64Case{"NotUtf8Name", "caf\xe9.ppt", "Y2Fm6S5wcHQ="},
                                         Base64Case{"Nul", std::string("\0", 1), "AA=="}),
                         caseName<Base64Case>);

// ---- the summary ----

struct SummaryCase {
    const char* name;
    RunSummary summary;
    std::string text;
};

// Fills the counters directly instead of adding results, so a case can combine any values, such as
// a failed count with no file behind it. The notReduced counter keeps its default.
RunSummary summaryOf(int processed, int failed, int compressed, double reductionSum, std::int64_t bytesSaved,
                     double wallSeconds, bool interrupted) {
    RunSummary summary;
    summary.counters.processed = processed;
    summary.counters.failed = failed;
    summary.counters.compressed = compressed;
    // The sum of the percentages, not their average. The summary divides it by the compressed
    // count: 80 over 2 files prints as 40.0%.
    summary.counters.reductionSum = reductionSum;
    // Signed, because files that grew can make the total negative: -2048 prints as "-2.0 KB".
    summary.counters.bytesSaved = bytesSaved;
    summary.wallSeconds = wallSeconds;
    summary.interrupted = interrupted;
    return summary;
}

class SummaryTextTest : public testing::TestWithParam<SummaryCase> {};

TEST_P(SummaryTextTest, PrintsEveryCounterOnItsLine) {
    EXPECT_EQ(summaryText(GetParam().summary), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SummaryTextTest,
    testing::Values(
        SummaryCase{"Ordinary", summaryOf(3, 1, 2, 80, 1536, 75.4, false),
                    "Number of files processed: 3\n"
                    "Number of files that failed to compress: 1\n"
                    "Total reduction: 1.5 KB\n"
                    "Average reduction: 40.0%\n"
                    "Elapsed time: 01:15\n"},
        SummaryCase{"NegativeTotal", summaryOf(2, 0, 2, -20, -2048, 1, false),
                    "Number of files processed: 2\n"
                    "Number of files that failed to compress: 0\n"
                    "Total reduction: -2.0 KB\n"
                    "Average reduction: -10.0%\n"
                    "Elapsed time: 00:01\n"},
        SummaryCase{"NegativeFewBytes", summaryOf(1, 0, 1, -0.5, -5, 0, false),
                    "Number of files processed: 1\n"
                    "Number of files that failed to compress: 0\n"
                    "Total reduction: -5.0 bytes\n"
                    "Average reduction: -0.5%\n"
                    "Elapsed time: 00:00\n"},
        SummaryCase{"NothingCompressed", summaryOf(2, 2, 0, 0, 0, 3599.6, false),
                    "Number of files processed: 2\n"
                    "Number of files that failed to compress: 2\n"
                    "Total reduction: 0.0 bytes\n"
                    "Average reduction: 0.0%\n"
                    "Elapsed time: 60:00\n"},
        SummaryCase{"Megabytes", summaryOf(4, 0, 4, 300, 3 * 1048576 + 524288, 12, false),
                    "Number of files processed: 4\n"
                    "Number of files that failed to compress: 0\n"
                    "Total reduction: 3.5 MB\n"
                    "Average reduction: 75.0%\n"
                    "Elapsed time: 00:12\n"},
        SummaryCase{"Interrupted", summaryOf(5, 0, 1, 50, 100, 2, true),
                    "Interrupted: files not started were left as they are.\n"
                    "Number of files processed: 5\n"
                    "Number of files that failed to compress: 0\n"
                    "Total reduction: 100.0 bytes\n"
                    "Average reduction: 50.0%\n"
                    "Elapsed time: 00:02\n"}),
    caseName<SummaryCase>);

// ---- JSON strings ----

struct StringCase {
    const char* name;
    std::string text;
    // The complete literal, with its surrounding quotes.
    std::string literal;
};

class JsonStringTest : public testing::TestWithParam<StringCase> {};

TEST_P(JsonStringTest, EscapesWhatJsonRequires) {
    EXPECT_EQ(jsonString(GetParam().text), GetParam().literal);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, JsonStringTest,
    testing::Values(StringCase{"Plain", "deck.ppt", "\"deck.ppt\""}, StringCase{"Empty", "", "\"\""},
                    StringCase{"Quotes", "say \"hi\"", "\"say \\\"hi\\\"\""},
                    StringCase{"Backslash", "C:\\talks\\deck.ppt", "\"C:\\\\talks\\\\deck.ppt\""},
                    StringCase{"Slash", "/talks/deck.ppt", "\"/talks/deck.ppt\""},
                    StringCase{"LineBreaks", "a\nb\r\n", "\"a\\nb\\r\\n\""}, StringCase{"Tab", "a\tb", "\"a\\tb\""},
                    StringCase{"Nul", std::string("a\0b", 3), "\"a\\u0000b\""},
                    StringCase{"StartOfHeading", "\x01", "\"\\u0001\""},
                    StringCase{"Backspace", "\b", "\"\\u0008\""}, StringCase{"FormFeed", "\f", "\"\\u000c\""},
                    StringCase{"Escape", "\x1b[0m", "\"\\u001b[0m\""},
                    StringCase{"UnitSeparator", "\x1f", "\"\\u001f\""},
                    StringCase{"SpaceIsKept", " ", "\" \""}, StringCase{"DeleteIsKept", "\x7f", "\"\x7f\""},
                    StringCase{"TwoByteUtf8", "caf\xc3\xa9.ppt", "\"caf\xc3\xa9.ppt\""},
                    StringCase{"ThreeByteUtf8", "\xe6\x97\xa5\xe6\x9c\xac.ppt", "\"\xe6\x97\xa5\xe6\x9c\xac.ppt\""},
                    StringCase{"FourByteUtf8", "\xf0\x9f\x93\x8a", "\"\xf0\x9f\x93\x8a\""}),
    caseName<StringCase>);

// ---- the JSON report ----

// A small JSON reader that only says whether the text is one JSON value and nothing else.
class JsonChecker {
public:
    // Keeps a reference and no copy, so the text must outlive the checker. isJson meets this by
    // building and using the checker within one expression.
    explicit JsonChecker(const std::string& text) : text_(text) {}

    // Reads one value with optional space around it, then demands the end of the text. For "{} {}"
    // the position stops at 3 of 5, so the second value makes it false. Starting again from 0 lets
    // the call be repeated.
    bool valid() {
        pos_ = 0;
        skipSpace();
        if (!value(0))
            return false;
        skipSpace();
        return pos_ == text_.size();
    }

private:
    // Picks the reader from the first character. Each reader starts on that character and, on
    // success, leaves the position just past what it read, which is what lets them call one
    // another.
    bool value(int depth) {
        // The depth limit ends the recursion on deeply nested text, which is then judged invalid.
        // The outermost value has depth 0, and the position check makes the access below valid.
        if (depth > 64 || pos_ >= text_.size())
            return false;
        switch (text_[pos_]) {
        case '{': return object(depth);
        case '[': return array(depth);
        case '"': return string();
        case 't': return word("true");
        case 'f': return word("false");
        case 'n': return word("null");
        // Whatever starts no other value is tried as a number, which also turns away stray words:
        // "yes" has neither a minus sign nor a digit in front.
        default: return number();
        }
    }
    bool object(int depth) {
        ++pos_;
        skipSpace();
        // The empty object is accepted here, before the loop. Inside the loop a key is required,
        // so in {"a": 1,} the brace after the comma is refused.
        if (peek('}'))
            return close();
        for (;;) {
            skipSpace();
            // The quote must be checked first, because string() steps over its first character
            // without looking at it.
            if (!peek('"') || !string())
                return false;
            skipSpace();
            if (!peek(':'))
                return false;
            ++pos_;
            skipSpace();
            // Nesting is counted here and in array(), the two places where a value can hold
            // another.
            if (!value(depth + 1))
                return false;
            skipSpace();
            if (peek('}'))
                return close();
            if (!peek(','))
                return false;
            ++pos_;
        }
    }
    bool array(int depth) {
        ++pos_;
        skipSpace();
        // As with objects, the empty list is handled outside the loop. After a comma a closing
        // bracket would reach value(), which tries it as a number and fails.
        if (peek(']'))
            return close();
        for (;;) {
            skipSpace();
            if (!value(depth + 1))
                return false;
            skipSpace();
            if (peek(']'))
                return close();
            if (!peek(','))
                return false;
            ++pos_;
        }
    }
    // Expects the position on the opening quote and ends just past the closing one.
    bool string() {
        ++pos_;
        while (pos_ < text_.size()) {
            // Without the cast, UTF-8 bytes could be negative where char is signed, and would be
            // taken for control characters by the comparison with 0x20.
            unsigned char c = static_cast<unsigned char>(text_[pos_++]);
            if (c == '"')
                return true;
            // JSON allows no raw control characters inside a string. This is the check that would
            // expose a line break in a file name written without its escape.
            if (c < 0x20)
                return false;
            if (c != '\\')
                continue;
            if (pos_ >= text_.size())
                return false;
            char e = text_[pos_++];
            if (e == 'u') {
                for (int i = 0; i < 4; ++i)
                    if (pos_ >= text_.size() || !std::isxdigit(static_cast<unsigned char>(text_[pos_++])))
                        return false;
            } else if (std::string("\"\\/bfnrt").find(e) == std::string::npos) {
                // Any other letter after a backslash is refused, as the x in the BadEscape case
                // is.
                return false;
            }
        }
        // Reached when the text ends before a closing quote.
        return false;
    }
    bool number() {
        std::size_t start = pos_;
        if (peek('-'))
            ++pos_;
        // A leading zero stands alone, as JSON demands. Of "01" only the 0 is read, and the 1 left
        // over makes the caller fail.
        if (peek('0')) {
            ++pos_;
        } else if (!digits()) {
            return false;
        }
        if (peek('.')) {
            ++pos_;
            // A point must be followed by a digit, so "1." is not a number.
            if (!digits())
                return false;
        }
        if (peek('e') || peek('E')) {
            ++pos_;
            // The sign of the exponent is optional but its digits are not: "1e-3" passes and "1e-"
            // does not.
            if (peek('+') || peek('-'))
                ++pos_;
            if (!digits())
                return false;
        }
        return pos_ > start;
    }
    // Steps over a run of digits and tells whether there was at least one. The cast is needed
    // because isdigit has no defined result for negative values.
    bool digits() {
        std::size_t start = pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
        return pos_ > start;
    }
    bool word(const char* w) {
        std::string expected = w;
        // compare() shortens the range at the end of the text, so a cut-off "tru" is merely
        // unequal. Letters that follow a matched word are left for the caller, which finds no
        // comma, bracket or end there and fails.
        if (text_.compare(pos_, expected.size(), expected) != 0)
            return false;
        pos_ += expected.size();
        return true;
    }
    // Steps over a closing bracket.
    bool close() {
        ++pos_;
        return true;
    }
    // False at the end of the text, which spares the callers a bounds check of their own.
    bool peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }
    // Steps over the four characters that JSON counts as white space; isspace would also let form
    // feeds and vertical tabs through.
    void skipSpace() {
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\n' || text_[pos_] == '\r' ||
                                       text_[pos_] == '\t'))
            ++pos_;
    }

    const std::string& text_;
    // Index of the next unread character. It moves only after a check that a character is there,
    // so it never passes the end of the text.
    std::size_t pos_ = 0;
};

// The temporary checker is gone when the expression ends, so its reference to the text cannot
// dangle.
bool isJson(const std::string& text) {
    return JsonChecker(text).valid();
}

// The checker itself must turn away what is not JSON, or the report tests would prove nothing.
struct CheckerCase {
    const char* name;
    std::string text;
    bool valid;
};

class JsonCheckerTest : public testing::TestWithParam<CheckerCase> {};

TEST_P(JsonCheckerTest, TellsJsonFromText) {
    EXPECT_EQ(isJson(GetParam().text), GetParam().valid);
}

// The bad texts fail at different points: the trailing comma where a key is due, the raw break and
// bad escape inside a string, "nan" when compared with "null", "yes" as a number, and "{} {}" at
// the final check for the end. Texts such as "nan" matter because they are what careless printing
// of a double can produce.
INSTANTIATE_TEST_SUITE_P(
    Texts, JsonCheckerTest,
    testing::Values(CheckerCase{"Object", "{\"a\": [1, -2.5, true, null, \"x\\n\"]}\n", true},
                    CheckerCase{"EmptyArray", "[]", true}, CheckerCase{"Exponent", "1e-3", true},
                    CheckerCase{"TrailingComma", "{\"a\": 1,}", false},
                    CheckerCase{"RawLineBreakInString", "\"a\nb\"", false},
                    CheckerCase{"BadEscape", "\"\\x41\"", false}, CheckerCase{"Unclosed", "{\"a\": 1", false},
                    CheckerCase{"TwoValues", "{} {}", false}, CheckerCase{"NaN", "nan", false},
                    CheckerCase{"BareWord", "{\"a\": yes}", false}, CheckerCase{"DotWithoutDigits", "1.", false}),
    caseName<CheckerCase>);

TEST(JsonReportTest, TwoFilesGiveTheExactText) {
    FileResult compressed = resultOf(FileState::Compressed, 2000, 500, 75.0);
    // Differs from the wall time below on purpose, so the report cannot mix up compressionSeconds,
    // summed from the files, with elapsedSeconds.
    compressed.seconds = 1.5;
    // Three pictures replaced, the bytes before and after, and an empty list of looks.
    compressed.pictures = PictureTotals{3, 900000, 120000, {}};
    FileResult missing = messageResult(FileState::Failed, message::inputMissing);
    RunSummary summary;
    // The summary handed to jsonReport must already be filled; each test adds its results to the
    // counters first.
    summary.counters.add(compressed);
    summary.counters.add(missing);
    summary.wallSeconds = 2.25;

    // Paths and results are matched by position, so both lists need the same order and length. The
    // quote in the second path must come out escaped.
    const std::string report = jsonReport({{"/in/a.ppt", "/out/a.ppt"}, {"/in/b\"q.ppt", "/out/b\"q.ppt"}},
                                          {compressed, missing}, summary);

    // Comparing the whole text pins key order, spacing and the three decimals. A success has a
    // null message and a failure a null output. The description keeps its line break as \n, where
    // the file line would show a space. The average is 75.000 because only one file was
    // compressed, and the bytes saved are 2000 - 500 = 1500.
    EXPECT_EQ(report,
              "{\n"
              "  \"files\": [\n"
              "    {\"input\": \"/in/a.ppt\", \"output\": \"/out/a.ppt\", \"outcome\": \"compressed\", \"message\": "
              "null, \"description\": \"\", \"originalSize\": 2000, \"compressedSize\": 500, \"reduction\": 75.000, "
              "\"seconds\": 1.500, \"pictures\": {\"replaced\": 3, \"bytesBefore\": 900000, \"bytesAfter\": 120000}},\n"
              "    {\"input\": \"/in/b\\\"q.ppt\", \"output\": null, \"outcome\": \"failed\", "
              "\"message\": 102, \"description\": \"The presentation to compress does not exist.\\nPlease select a "
              "valid presentation.\", \"originalSize\": 0, \"compressedSize\": 0, \"reduction\": 0.000, \"seconds\": 0.000, "
              "\"pictures\": {\"replaced\": 0, \"bytesBefore\": 0, \"bytesAfter\": 0}}\n"
              "  ],\n"
              "  \"summary\": {\"processed\": 2, \"failed\": 0, \"compressed\": 1, \"notReduced\": 0, \"bytesSaved\": 1500, "
              "\"averageReduction\": 75.000, \"compressionSeconds\": 1.500, \"elapsedSeconds\": 2.250, "
              "\"interrupted\": false}\n"
              "}\n");
    EXPECT_TRUE(isJson(report)) << report;
}

TEST(JsonReportTest, PartsLeftOutAreListedAfterThePictures) {
    FileResult compressed = withDropped(resultOf(FileState::Compressed, 2000, 500, 75.0));
    RunSummary summary;
    summary.counters.add(compressed);

    const std::string report = jsonReport({{"/in/a.ppt", "/out/a.ppt"}}, {compressed}, summary);

    EXPECT_TRUE(isJson(report)) << report;
    // The searched text runs on to the end of the file's entry, so it proves that the dropped list
    // directly follows the pictures and that nothing comes after it.
    EXPECT_NE(
        report.find("\"pictures\": {\"replaced\": 0, \"bytesBefore\": 0, \"bytesAfter\": 0}, \"dropped\": "
                    "[{\"stream\": \"Thumbnail\", \"reason\": \"cannot be read: sector chain leaves the "
                    "file\"}, {\"stream\": \"\\u0005SummaryInformation\", \"reason\": \"damaged property "
                    "set: cannot be read\"}]}\n"),
        std::string::npos)
        << report;
}

TEST(JsonReportTest, PackageListsEveryMediaPartWithItsSizesOrWhyItStayed) {
    FileResult compressed = packageResult(resultOf(FileState::Compressed, 200000, 140000, 30.0));
    // packageResult fills the list of media but not these totals, so they are set by hand to match
    // the one replaced picture.
    compressed.pictures.replaced = 1;
    compressed.pictures.bytesBefore = 90000;
    compressed.pictures.bytesAfter = 30000;
    RunSummary summary;
    summary.counters.add(compressed);

    const std::string report = jsonReport({{"/in/a.pptx", "/out/a.pptx"}}, {compressed}, summary);

    EXPECT_TRUE(isJson(report)) << report;
    // The two kinds of entry have different keys: a replaced part gives newPart with bytesBefore
    // and bytesAfter, a kept one gives a reason and a single bytes value. The signature key closes
    // the entry.
    EXPECT_NE(report.find("\"pictures\": {\"replaced\": 1, \"bytesBefore\": 90000, \"bytesAfter\": 30000}, "
                          "\"media\": [{\"part\": \"/ppt/media/image1.tiff\", \"uses\": 2, \"replaced\": true, "
                          "\"newPart\": \"/ppt/media/image1.png\", \"bytesBefore\": 90000, \"bytesAfter\": 30000}, "
                          "{\"part\": \"/ppt/media/image2.emf\", \"uses\": 1, \"replaced\": false, "
                          "\"reason\": \"vector picture\", \"bytes\": 4000}], \"signatureInvalidated\": true}\n"),
              std::string::npos)
        << report;
}

// A 97-2003 presentation's report has neither: it stays as it was.
TEST(JsonReportTest, PresentationOf97HasNoMediaList) {
    FileResult compressed = resultOf(FileState::Compressed, 2000, 500, 75.0);
    RunSummary summary;
    summary.counters.add(compressed);

    const std::string report = jsonReport({{"/in/a.ppt", "/out/a.ppt"}}, {compressed}, summary);

    // A search for the bare word is enough, because neither the paths nor the other keys of this
    // report contain it.
    EXPECT_EQ(report.find("media"), std::string::npos) << report;
    EXPECT_EQ(report.find("signature"), std::string::npos) << report;
}

TEST(JsonReportTest, TheLookGuardListsWhatItJudgedAndCountsIt) {
    FileResult compressed = resultOf(FileState::Compressed, 2000, 500, 75.0);
    compressed.pictures = PictureTotals{2, 900000, 120000, {}};
    // The other two checks are copied from this one, so they are marked as judged as well.
    LookCheck raised;
    raised.judged = true;
    raised.outcome = LookCheck::Outcome::raised;
    raised.quality = 85;
    // More decimals than the report shows: it must print 0.9712.
    raised.similarity = 0.97123;
    LookCheck kept = raised;
    kept.outcome = LookCheck::Outcome::kept;
    kept.quality = 95;
    kept.similarity = 0.9512;
    LookCheck accepted = raised;
    accepted.outcome = LookCheck::Outcome::accepted;
    accepted.quality = 65;
    accepted.similarity = 0.99;
    compressed.pictures.looks = {raised, kept, accepted};
    // A second file with one more raised picture shows that the counts run over all files: two
    // raised and one kept. Accepted pictures enter neither count.
    FileResult other = resultOf(FileState::Compressed, 1000, 900, 10.0);
    other.pictures.looks = {raised};
    RunSummary summary;
    summary.lookGuard = true;
    // Fills picturesRaised and picturesKept from the results, so it must run before the report and
    // the summary text are made.
    countLooks({compressed, other}, summary);
    EXPECT_EQ(summary.picturesRaised, 2u);
    EXPECT_EQ(summary.picturesKept, 1u);

    const std::string report = jsonReport({{"/in/a.ppt", "/out/a.ppt"}, {"/in/b.ppt", "/out/b.ppt"}},
                                          {compressed, other}, summary);
    EXPECT_TRUE(isJson(report)) << report;
    // Starting the search at bytesAfter and ending it with the closing brace shows that the list
    // sits inside the pictures object.
    EXPECT_NE(report.find("\"bytesAfter\": 120000, \"looks\": [{\"quality\": 85, \"similarity\": 0.9712, \"outcome\": "
                          "\"raised\"}, {\"quality\": 95, \"similarity\": 0.9512, \"outcome\": \"kept\"}, "
                          "{\"quality\": 65, \"similarity\": 0.9900, \"outcome\": \"accepted\"}]}"),
              std::string::npos)
        << report;
    // The counts form the last member of the summary, after the interrupted flag.
    EXPECT_NE(report.find("\"interrupted\": false, \"lookGuard\": {\"raised\": 2, \"kept\": 1}}"), std::string::npos)
        << report;
    const std::string text = summaryText(summary);
    EXPECT_NE(text.find("Pictures raised to a higher quality to keep their look: 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Pictures kept as they were to keep their look: 1\n"), std::string::npos) << text;

    // Without the guard neither the lists nor the counts appear.
    summary.lookGuard = false;
    // The result still holds its looks and the summary its counts of 2 and 1, so it is the flag
    // alone that hides them. The paths must not contain "look", or the search would find it there.
    const std::string plain = jsonReport({{"/in/a.ppt", "/out/a.ppt"}}, {compressed}, summary);
    EXPECT_EQ(plain.find("look"), std::string::npos) << plain;
    EXPECT_EQ(summaryText(summary).find("look"), std::string::npos);
}

// With no entries the list is written as [] on one line, without the line breaks used around
// entries, and the average is 0.000 rather than a division of zero by zero.
TEST(JsonReportTest, NoFilesGiveAnEmptyList) {
    RunSummary summary;
    summary.interrupted = true;
    const std::string report = jsonReport({}, {}, summary);

    EXPECT_EQ(report,
              "{\n"
              "  \"files\": [],\n"
              "  \"summary\": {\"processed\": 0, \"failed\": 0, \"compressed\": 0, \"notReduced\": 0, \"bytesSaved\": 0, "
              "\"averageReduction\": 0.000, \"compressionSeconds\": 0.000, \"elapsedSeconds\": 0.000, "
              "\"interrupted\": true}\n"
              "}\n");
    EXPECT_TRUE(isJson(report)) << report;
}

struct ReportCase {
    const char* name;
    // Input and output of each file, in the order of the results. The test uses one index for both
    // lists, so they must be equally long.
    std::vector<std::pair<std::string, std::string>> paths;
    std::vector<FileResult> results;
    double wallSeconds;
};

class JsonReportValidityTest : public testing::TestWithParam<ReportCase> {};

// Checks what must hold for any report, whatever the names and numbers, instead of comparing whole
// texts. The expected pieces are built with jsonString and base64, which have their own tables
// above.
TEST_P(JsonReportValidityTest, IsOneJsonObjectListingEveryFile) {
    const ReportCase& c = GetParam();
    RunSummary summary;
    for (const FileResult& result : c.results)
        summary.counters.add(result);
    summary.wallSeconds = c.wallSeconds;

    const std::string report = jsonReport(c.paths, c.results, summary);

    EXPECT_TRUE(isJson(report)) << report;
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
        const auto& [input, output] = c.paths[i];
        // Only these two states leave an output to name; for the others the report must give null.
        const bool written = c.results[i].state == FileState::Compressed || c.results[i].state == FileState::NotReduced;
        EXPECT_NE(report.find("\"input\": " + jsonString(input)), std::string::npos) << input;
        // A file that failed has no output.
        // A path that is not UTF-8 also comes as its bytes in base64, so that it can be recovered.
        auto bytesOf = [](const char* field, const std::string& path) {
            // Returns the extra field with its leading comma, or nothing for a UTF-8 path, so it
            // can be placed straight after the path it belongs to.
            return isValidUtf8(path) ? std::string() : ", \"" + std::string(field) + "\": \"" + base64(path) + "\"";
        };
        EXPECT_NE(report.find("\"input\": " + jsonString(input) + bytesOf("inputBytes", input) + ", \"output\": " +
                              (written ? jsonString(output) + bytesOf("outputBytes", output) : std::string("null"))),
                  std::string::npos)
            << output;
    }
    std::size_t files = 0;
    // Counts the entries by their opening text. A path cannot add a false match, since its quotes
    // are escaped, and moving on by one character each time keeps the search from finding the same
    // place again.
    for (std::size_t at = report.find("{\"input\": "); at != std::string::npos; at = report.find("{\"input\": ", at + 1))
        ++files;
    EXPECT_EQ(files, c.results.size());
}

// JSON has no way to write NaN or infinity, and the checker refuses "nan" and "inf", so the report
// has to replace such a value with something valid.
FileResult notFinite(double reduction) {
    return resultOf(FileState::NotReduced, 0, 10, reduction);
}

// In the name with control characters the tab also ends the hex escape: a b straight after \x01
// would be read as another hex digit. The names that are not UTF-8 mix both kinds of path within a
// file, and their last file failed, so its output bytes must not appear either. The infinite case
// also passes an infinite wall time, which tests the summary's numbers.
INSTANTIATE_TEST_SUITE_P(
    Reports, JsonReportValidityTest,
    testing::Values(
        ReportCase{"OneFile", {{"a.ppt", "b.ppt"}}, {resultOf(FileState::Compressed, 100, 50, 50)}, 1},
        ReportCase{"ControlCharactersInNames",
                   {{"a\x01\tb.ppt", "out\nb.ppt"}, {"c\\d.ppt", "e\x1f.ppt"}},
                   {resultOf(FileState::Compressed, 100, 50, 50), messageResult(FileState::Cancelled, 173)},
                   0.5},
        ReportCase{"Utf8Names",
                   {{"caf\xc3\xa9.ppt", "\xe6\x97\xa5.ppt"}},
                   {resultOf(FileState::NotReduced, 100, 150, -50)},
                   0},
        ReportCase{"NamesThatAreNotUtf8",
                   {{"caf\xe9.ppt", "caf\xe9 (T).ppt"}, {"\xff\n.ppt", "x.ppt"}, {"\xc3.ppt", "\xc3.ppt"}},
                   {resultOf(FileState::Compressed, 100, 50, 50), resultOf(FileState::NotReduced, 100, 150, -50),
                    describedFailure("Bad record")},
                   0},
        ReportCase{"NotFiniteNumbers",
                   {{"a.ppt", "a2.ppt"}, {"b.ppt", "b2.ppt"}, {"c.ppt", "c2.ppt"}},
                   {notFinite(std::numeric_limits<double>::quiet_NaN()),
                    notFinite(-std::numeric_limits<double>::infinity()),
                    notFinite(std::numeric_limits<double>::infinity())},
                   std::numeric_limits<double>::infinity()},
        ReportCase{"EngineDescriptionWithLineBreaks",
                   {{"a.ppt", "b.ppt"}},
                   {describedFailure("Input file:  a\r\nOutput file: b\r\n\"bad\" record")},
                   3}),
    caseName<ReportCase>);

// ---- the remaining time ----

struct EstimateStep {
    double elapsed;
    // Share of the work done, from 0 to 1.
    double fraction;
    // What update() must return at this step, not only at the end.
    std::string text;
};

struct EstimateCase {
    const char* name;
    std::vector<EstimateStep> steps;
    // Whether the estimate must count as settled after the last step.
    bool settled;
};

class TimeEstimateTest : public testing::TestWithParam<EstimateCase> {};

TEST_P(TimeEstimateTest, PromisesNothingUntilTwoEstimatesAgree) {
    // One object takes all the steps of a case, because it compares each estimate with the one
    // before.
    TimeEstimate estimate;
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const EstimateStep& step = GetParam().steps[i];
        EXPECT_EQ(estimate.update(step.elapsed, step.fraction), step.text) << "step " << i;
    }
    EXPECT_EQ(estimate.settled(), GetParam().settled);
}

// Remaining time is elapsed * (1 - fraction) / fraction: 10 seconds at 0.1 leave 90, then 20 at
// 0.2 leave 80, close enough to settle. The limit is a ratio of 0.8 between two estimates: 60 then
// 75 settles, 60 then 76 does not, but 77 after 76 does, so the latest estimate is the one
// compared. A fraction of 0 gives no estimate and leaves the earlier one in place; a fraction of 1
// settles at once. Once settled, later jumps are shown as they come.
const std::string calculating = "calculating...";

// With half the work done the remaining time equals the elapsed time.
INSTANTIATE_TEST_SUITE_P(
    Runs, TimeEstimateTest,
    testing::Values(
        EstimateCase{"Nothing", {}, false},
        EstimateCase{"OneEstimateIsNotEnough", {{10, 0.5, calculating}}, false},
        EstimateCase{"NoWorkDoneYet", {{5, 0, calculating}, {10, 0, calculating}, {15, 0, calculating}}, false},
        EstimateCase{"TwoAgreeingEstimates", {{20, 0.5, calculating}, {21, 0.5, "Less than 20 seconds"}}, true},
        EstimateCase{"ExactlyTheRatioSettles", {{60, 0.5, calculating}, {75, 0.5, "About a minute"}}, true},
        EstimateCase{"JustBelowTheRatioWaits",
                     {{60, 0.5, calculating}, {76, 0.5, calculating}, {77, 0.5, "About a minute"}},
                     true},
        EstimateCase{"FallingEstimatesSettle", {{10, 0.1, calculating}, {20, 0.2, "About a minute"}}, true},
        EstimateCase{"DisagreeingEstimatesKeepWaiting",
                     {{10, 0.5, calculating}, {40, 0.5, calculating}, {10, 0.5, calculating}, {11, 0.5,
                                                                                                "Less than 10 seconds"}},
                     true},
        EstimateCase{"OnceSettledFollowsEveryEstimate",
                     {{20, 0.5, calculating},
                      {21, 0.5, "Less than 20 seconds"},
                      {31, 0.1, "About 5 minutes"},
                      {40, 0.8, "Less than 10 seconds"}},
                     true},
        EstimateCase{"AllDoneAtTheFirstLookIsNotCalculating", {{3, 1.0, "Less than 10 seconds"}}, true},
        EstimateCase{"AllDoneBeforeTwoEstimatesAgreed",
                     {{10, 0.1, calculating}, {40, 0.5, calculating}, {41, 1.0, "Less than 10 seconds"}},
                     true},
        EstimateCase{"NoWorkDoneDoesNotResetTheFirstEstimate",
                     {{30, 0.5, calculating}, {31, 0, calculating}, {32, 0.5, "Less than 30 seconds"}},
                     true}),
    caseName<EstimateCase>);

struct RemainingCase {
    const char* name;
    double seconds;
    const char* text;
};

class RemainingTextTest : public testing::TestWithParam<RemainingCase> {};

TEST_P(RemainingTextTest, RoundsTheWayPeopleSayIt) {
    EXPECT_EQ(remainingText(GetParam().seconds), GetParam().text);
}

// Below a minute the time is rounded to the nearest ten seconds, with ten as the least: 14 gives
// 10, 15 gives 20, 55 gives 60. From 60 on it is rounded to whole minutes, so 89 is still one
// minute, 90 is two, 149 is two and 150 is three. Zero and negative times share the lowest text,
// and an hour stays in minutes.
INSTANTIATE_TEST_SUITE_P(
    Seconds, RemainingTextTest,
    testing::Values(RemainingCase{"Zero", 0, "Less than 10 seconds"},
                    RemainingCase{"Negative", -5, "Less than 10 seconds"},
                    RemainingCase{"Five", 5, "Less than 10 seconds"},
                    RemainingCase{"JustBelowTen", 9.9, "Less than 10 seconds"},
                    RemainingCase{"Fourteen", 14, "Less than 10 seconds"},
                    RemainingCase{"Fifteen", 15, "Less than 20 seconds"},
                    RemainingCase{"TwentyFour", 24, "Less than 20 seconds"},
                    RemainingCase{"TwentyFive", 25, "Less than 30 seconds"},
                    RemainingCase{"FiftyFive", 55, "Less than 60 seconds"},
                    RemainingCase{"FiftyNine", 59, "Less than 60 seconds"},
                    RemainingCase{"Sixty", 60, "About a minute"},
                    RemainingCase{"SeventyFive", 75, "About a minute"},
                    RemainingCase{"EightyNine", 89, "About a minute"},
                    RemainingCase{"Ninety", 90, "About 2 minutes"},
                    RemainingCase{"JustBelowTwoAndAHalfMinutes", 149, "About 2 minutes"},
                    RemainingCase{"TwoAndAHalfMinutes", 150, "About 3 minutes"},
                    RemainingCase{"AnHour", 3600, "About 60 minutes"}),
    caseName<RemainingCase>);

struct ClockCase {
    const char* name;
    double seconds;
    const char* text;
};

class ClockTextTest : public testing::TestWithParam<ClockCase> {};

TEST_P(ClockTextTest, ShowsMinutesAndSeconds) {
    EXPECT_EQ(clockText(GetParam().seconds), GetParam().text);
}

// Rounding comes before the split into minutes and seconds, so 59.6 becomes 60 and prints 01:00,
// never 00:60. Negative times count as zero. Minutes are not carried into hours and may take a
// third digit.
INSTANTIATE_TEST_SUITE_P(Seconds, ClockTextTest,
                         testing::Values(ClockCase{"Zero", 0, "00:00"}, ClockCase{"Negative", -3, "00:00"},
                                         ClockCase{"HalfSecondRoundsUp", 0.5, "00:01"},
                                         ClockCase{"JustBelowAMinute", 59.4, "00:59"},
                                         ClockCase{"RoundsToAMinute", 59.6, "01:00"},
                                         ClockCase{"MinuteAndASecond", 61, "01:01"},
                                         ClockCase{"AnHour", 3600, "60:00"},
                                         ClockCase{"MoreThanNinetyNineMinutes", 6000, "100:00"}),
                         caseName<ClockCase>);

// ---- the progress line ----

struct ProgressCase {
    const char* name;
    std::string counter;
    std::string fileName;
    int percent;
    std::string remaining;
    // Width of the terminal, not of the line, which has to be shorter.
    int columns;
};

class ProgressLineTest : public testing::TestWithParam<ProgressCase> {};

// The line fits with a column to spare, and every word it shows, other than the bar, the file
// name and a last word cut with "...", is a whole word of the line at full width.
TEST_P(ProgressLineTest, FitsAndKeepsWholeWords) {
    const ProgressCase& c = GetParam();
    constexpr int barWidth = 24;
    // Whole cells, rounded down: 40% of 24 is 9.6 and fills 9.
    const int filled = c.percent * barWidth / 100;
    // At 1000 columns nothing in these cases needs shortening, so this line supplies the
    // vocabulary that the narrow one is checked against.
    const std::string full =
        progressLine(c.counter, c.fileName, filled, barWidth, c.percent, "00:42", c.remaining, 1000);
    const std::string line =
        progressLine(c.counter, c.fileName, filled, barWidth, c.percent, "00:42", c.remaining, c.columns);

    EXPECT_LE(line.size(), static_cast<std::size_t>(c.columns - 1)) << line;
    // Splits at white space. The bar contains none, so it comes out as a single word starting with
    // a bracket.
    auto words = [](const std::string& text) {
        std::vector<std::string> result;
        std::istringstream in(text);
        for (std::string word; in >> word;)
            result.push_back(word);
        return result;
    };
    const std::vector<std::string> fullWords = words(full);
    std::vector<std::string> shown = words(line);
    // Trailing dots can be the mark of a cut or belong to the text, as in "calculating...". They
    // are removed only if the full line lacks the word as it stands, so "00:42..." is checked as
    // "00:42".
    if (!shown.empty() && endsWith(shown.back(), "...") &&
        std::find(fullWords.begin(), fullWords.end(), shown.back()) == fullWords.end()) {
        const std::string cut = shown.back().substr(0, shown.back().size() - 3);
        shown.back() = cut;
    }
    for (const std::string& word : shown) {
        // Skips a last word that was nothing but dots, the bar, a name shortened like "quart...",
        // and pieces of a file name that contains spaces.
        if (word.empty() || word.front() == '[' || word.find("...") != std::string::npos ||
            c.fileName.find(word) != std::string::npos)
            continue;
        EXPECT_NE(std::find(fullWords.begin(), fullWords.end(), word), fullWords.end())
            << "'" << word << "' of '" << line << "' is not a whole word of '" << full << "'";
    }
}

// The widths run from one where everything fits down to 20 columns, where little more than the
// counter has room. The remaining time varies as well, because "calculating..." ends in dots of
// its own.
INSTANTIATE_TEST_SUITE_P(
    Widths, ProgressLineTest,
    testing::Values(ProgressCase{"WideTerminal", "2 of 5", "deck.ppt", 40, "About 2 minutes", 120},
                    ProgressCase{"SixtyColumnsCalculating", "2 of 5", "deck.ppt", 40, "calculating...", 60},
                    ProgressCase{"SixtyColumnsMinutes", "2 of 5", "quarterly results.ppt", 40, "About 12 minutes", 60},
                    ProgressCase{"SixtyColumnsLongName", "12 of 340", "a name far longer than thirty letters.ppt", 99,
                                 "Less than 10 seconds", 60},
                    ProgressCase{"FortyColumns", "2 of 5", "deck.ppt", 40, "About 2 minutes", 40},
                    ProgressCase{"TwentyColumns", "123 of 456", "deck.ppt", 40, "About 2 minutes", 20}),
    caseName<ProgressCase>);

struct ExactProgressCase {
    const char* name;
    std::string counter;
    std::string fileName;
    std::string remaining;
    int columns;
    std::string line;
};

class ExactProgressLineTest : public testing::TestWithParam<ExactProgressCase> {};

// 40% of a 24-cell bar.
TEST_P(ExactProgressLineTest, ShortensTheBarThenTheNameThenWholeWords) {
    const ExactProgressCase& c = GetParam();
    EXPECT_EQ(progressLine(c.counter, c.fileName, 9, 24, 40, "00:42", c.remaining, c.columns), c.line);
}

// The wide line takes 73 characters. At 60 columns 59 may be used, so the bar shrinks from 24
// cells to 10 and its fill from 9 to 3 (9 * 10 / 24, rounded down), which fits exactly. The longer
// name must then shrink to 8 characters, "quart...". At 40 columns the name goes entirely, leaving
// the four spaces that stood around it, and the text stops after the clock, because "Less..."
// would need 42 characters where 39 are allowed.
INSTANTIATE_TEST_SUITE_P(
    Widths, ExactProgressLineTest,
    testing::Values(
        ExactProgressCase{"Wide", "2 of 5", "deck.ppt", "About 12 minutes", 80,
                          "2 of 5  deck.ppt  [#########---------------] 40%  00:42  About 12 minutes"},
        ExactProgressCase{"SixtyColumnsShortenTheBar", "2 of 5", "deck.ppt", "About 12 minutes", 60,
                          "2 of 5  deck.ppt  [###-------] 40%  00:42  About 12 minutes"},
        ExactProgressCase{"SixtyColumnsThenTheName", "2 of 5", "quarterly results.ppt", "About 12 minutes", 60,
                          "2 of 5  quart...  [###-------] 40%  00:42  About 12 minutes"},
        ExactProgressCase{"FortyColumnsCutAtAWord", "2 of 5", "deck.ppt", "Less than 10 seconds", 40,
                          "2 of 5    [###-------] 40%  00:42..."}),
    caseName<ExactProgressCase>);

// ---- the board the display reads ----

TEST(RunBoardTest, NoFilesIsAllDone) {
    // With no files there is nothing to divide by, and the answer is a full bar rather than an
    // empty one.
    RunBoard board(0, 1);
    EXPECT_DOUBLE_EQ(board.fraction(), 1.0);
}

TEST(RunBoardTest, FinishedFilesAndTheShareOfRunningOnes) {
    // Four files in all. The index given to the calls below names a place that is used again and
    // not a file: place 1 runs b.ppt and then c.ppt.
    RunBoard board(4, 2);
    EXPECT_DOUBLE_EQ(board.fraction(), 0.0);
    EXPECT_EQ(board.runningName(), "");

    board.start(0, "a.ppt");
    board.finish(0);
    EXPECT_EQ(board.finished(), 1);
    EXPECT_DOUBLE_EQ(board.fraction(), 0.25);

    board.start(1, "b.ppt");
    EXPECT_EQ(board.runningName(), "b.ppt");
    EXPECT_DOUBLE_EQ(board.fraction(), 0.25) << "no bytes known yet";
    // A running file counts by its share of bytes: 50 of 100 makes half a file, so the board
    // stands at (1 + 0.5) / 4 = 0.375.
    board.addBytes(1, 100);
    board.pictureDone(1, 50);
    EXPECT_DOUBLE_EQ(board.fraction(), 0.375);
    // Brings the bytes done to 550 of 100. The share is capped at one whole file, which gives (1 +
    // 1) / 4.
    board.pictureDone(1, 500);
    EXPECT_DOUBLE_EQ(board.fraction(), 0.5) << "a file counts at most once";

    // Starting another file in the same place without finishing the first clears its bytes and
    // does not count it as finished, so the fraction falls back to 1 / 4.
    board.start(1, "c.ppt");
    EXPECT_EQ(board.runningName(), "c.ppt");
    EXPECT_DOUBLE_EQ(board.fraction(), 0.25) << "a new file starts from nothing";
    // Finishing counts the file as whole, though no bytes were ever reported for it, and clears
    // the running name.
    board.finish(1);
    EXPECT_EQ(board.runningName(), "");
    EXPECT_EQ(board.finished(), 2);
    EXPECT_DOUBLE_EQ(board.fraction(), 0.5);
    EXPECT_EQ(board.files(), 4);
}

TEST(RunBoardTest, NeverMoreThanEverything) {
    RunBoard board(1, 1);
    board.start(0, "a.ppt");
    board.finish(0);
    // Runs the same place a second time, so two files are finished on a board of one. The fraction
    // must stop at 1 and not reach 2.
    board.start(0, "a.ppt");
    board.finish(0);
    EXPECT_DOUBLE_EQ(board.fraction(), 1.0);
}

} // namespace
} // namespace trelvane::cli
