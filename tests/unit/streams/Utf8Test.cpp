#include "streams/Utf8.h"
#include "streams/XmlEscape.h"
#include "tests/support/NamedCases.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace trelvane {
namespace {

using test::caseName;
using test::PrintTo;

// One UTF-8 text and what each direction makes of it: the UTF-16 form under each contract (none
// under "reject" when the text is ill-formed) and the UTF-8 text the replacing form turns back into.
struct Utf8Case {
    const char* name;
    std::string utf8;
    std::optional<std::u16string> rejecting;
    std::u16string replacing;
};

const std::u16string fffd(1, u'\xFFFD');

const Utf8Case utf8Cases[] = {
    {"empty", "", u"", u""},
    {"ascii", "Deck 1.ppt", u"Deck 1.ppt", u"Deck 1.ppt"},
    {"twoBytes", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9", u"\u00E9t\u00E9"},
    {"threeBytes", "\xE2\x82\xAC", u"\u20AC", u"\u20AC"},
    {"fourBytesAsPair", "\xF0\x9F\x98\x80", u"\U0001F600", u"\U0001F600"},
    {"largestScalar", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", u"\U0010FFFF"},
    {"lastBeforeSurrogates", "\xED\x9F\xBF", u"\uD7FF", u"\uD7FF"},
    {"firstAfterSurrogates", "\xEE\x80\x80", u"\uE000", u"\uE000"},
    {"nulIsAScalar", std::string("a\0b", 3), std::u16string(u"a\0b", 3), std::u16string(u"a\0b", 3)},
    // Every byte of an ill-formed sequence becomes a replacement of its own.
    {"strayContinuation",
     "a\x80"
     "b",
     std::nullopt, u"a" + fffd + u"b"},
    {"invalidLeadFF", "\xFF", std::nullopt, fffd},
    {"invalidLeadF8", "\xF8\x88\x80\x80\x80", std::nullopt, fffd + fffd + fffd + fffd + fffd},
    {"truncatedAtEnd", "a\xE2\x82", std::nullopt, u"a" + fffd + fffd},
    {"truncatedBeforeAscii", "\xE2\x82z", std::nullopt, fffd + fffd + u"z"},
    {"truncatedFourBytes", "\xF0\x9F\x98", std::nullopt, fffd + fffd + fffd},
    {"overlongSlash", "\xC0\xAF", std::nullopt, fffd + fffd},
    {"overlongNul", "\xC0\x80", std::nullopt, fffd + fffd},
    {"overlongThreeBytes", "\xE0\x80\xAF", std::nullopt, fffd + fffd + fffd},
    {"overlongFourBytes", "\xF0\x80\x80\xAF", std::nullopt, fffd + fffd + fffd + fffd},
    {"encodedHighSurrogate", "\xED\xA0\x80", std::nullopt, fffd + fffd + fffd},
    {"encodedLowSurrogate", "\xED\xBF\xBF", std::nullopt, fffd + fffd + fffd},
    {"pastLargestScalar", "\xF4\x90\x80\x80", std::nullopt, fffd + fffd + fffd + fffd},
};

class Utf8ToUtf16 : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8ToUtf16, EachContractGivesItsForm) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(utf8ToUtf16(c.utf8), c.rejecting);
    EXPECT_EQ(utf8ToUtf16Replacing(c.utf8), c.replacing);
    EXPECT_EQ(isValidUtf8(c.utf8), c.rejecting.has_value());
    // What the replacing form holds is well-formed and goes back to UTF-8 unchanged: the text
    // itself when it was well-formed, the text with U+FFFD in place of each bad byte when not.
    EXPECT_EQ(utf16ToUtf8(c.replacing), utf16ToUtf8Replacing(c.replacing));
    EXPECT_EQ(utf16ToUtf8Replacing(c.replacing), validUtf8Replacing(c.utf8));
    if (c.rejecting) {
        EXPECT_EQ(validUtf8Replacing(c.utf8), c.utf8);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8ToUtf16, testing::ValuesIn(utf8Cases), caseName<Utf8Case>);

// One UTF-16 text and its UTF-8 form under each contract.
struct Utf16Case {
    const char* name;
    std::u16string utf16;
    std::optional<std::string> rejecting;
    std::string replacing;
};

const Utf16Case utf16Cases[] = {
    {"empty", u"", "", ""},
    {"ascii", u"Pictures", "Pictures", "Pictures"},
    {"bmp", u"\u00E9\u20AC\uFFFF", "\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF", "\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF"},
    {"pair", u"a\U0001F600b",
     "a\xF0\x9F\x98\x80"
     "b",
     "a\xF0\x9F\x98\x80"
     "b"},
    {"highestPair", u"\U0010FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
    {"loneHigh", std::u16string{u'a', char16_t(0xD800), u'b'}, std::nullopt,
     "a\xEF\xBF\xBD"
     "b"},
    {"loneHighAtEnd", std::u16string{u'a', char16_t(0xDBFF)}, std::nullopt, "a\xEF\xBF\xBD"},
    {"loneLow", std::u16string{char16_t(0xDC00)}, std::nullopt, "\xEF\xBF\xBD"},
    {"reversedPair", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, std::nullopt,
     "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"twoHighsThenLow", std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, std::nullopt,
     "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
};

class Utf16ToUtf8 : public testing::TestWithParam<Utf16Case> {};

TEST_P(Utf16ToUtf8, EachContractGivesItsForm) {
    const Utf16Case& c = GetParam();
    EXPECT_EQ(utf16ToUtf8(c.utf16), c.rejecting);
    EXPECT_EQ(utf16ToUtf8Replacing(c.utf16), c.replacing);
    // Well-formed text makes the round trip whole.
    if (c.rejecting) {
        EXPECT_EQ(utf8ToUtf16(*c.rejecting), c.utf16);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf16ToUtf8, testing::ValuesIn(utf16Cases), caseName<Utf16Case>);

// The single-step decoders say how far they read, and which surrogate stood alone.
TEST(Utf8Steps, DecodersReportLengthAndLoneSurrogates) {
    EXPECT_EQ(decodeUtf8At("\xE2\x82\xAC!", 0).length, 3u);
    EXPECT_EQ(decodeUtf8At("\xE2\x82\xAC!", 0).code, U'\u20AC');
    EXPECT_EQ(decodeUtf8At("\xE2\x82\xAC!", 3).code, U'!');
    EXPECT_EQ(decodeUtf8At("\xE2\x82\xAC!", 1).length, 0u);
    const std::u16string units{u'x', char16_t(0xD83D), char16_t(0xDE00), char16_t(0xDC01), char16_t(0xD800)};
    EXPECT_EQ(decodeUtf16At(units, 1).code, U'\U0001F600');
    EXPECT_EQ(decodeUtf16At(units, 1).length, 2u);
    EXPECT_TRUE(isLowSurrogate(decodeUtf16At(units, 3).code));
    EXPECT_TRUE(isHighSurrogate(decodeUtf16At(units, 4).code));
    EXPECT_EQ(decodeUtf16At(units, 4).length, 1u);
}

TEST(Utf16LittleEndian, BytesAndUnitsRoundTrip) {
    const std::u16string units = u"A\u20AC\U0001F600";
    const std::vector<std::uint8_t> bytes = utf16leBytes(units);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x41, 0x00, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE}));
    EXPECT_EQ(utf16leUnits(bytes.data(), bytes.size()), units);
    // An odd last byte is the low half of a unit.
    const std::uint8_t odd[] = {0x41, 0x00, 0x42};
    EXPECT_EQ(utf16leUnits(odd, sizeof odd), u"AB");
}

// What each kind of escape turns into entities: markup characters always, quotes for text that may
// stand in an attribute, and white space too for an attribute value that must read back unchanged.
TEST(XmlEscaped, EachKindEscapesItsCharacters) {
    const std::string text = "a&b<c>d\"e'f\tg\nh\ri \xC3\xA9";
    EXPECT_EQ(xmlEscaped(text), "a&amp;b&lt;c&gt;d\"e'f\tg\nh\ri \xC3\xA9");
    EXPECT_EQ(xmlEscaped(text, XmlEscape::quotes), "a&amp;b&lt;c&gt;d&quot;e&apos;f\tg\nh\ri \xC3\xA9");
    EXPECT_EQ(xmlEscaped(text, XmlEscape::attribute),
              "a&amp;b&lt;c&gt;d&quot;e&apos;f&#9;g&#10;h&#13;i \xC3\xA9");
    EXPECT_EQ(xmlEscaped("", XmlEscape::attribute), "");
}

} // namespace
} // namespace trelvane
