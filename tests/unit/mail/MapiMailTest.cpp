/*
 * Checks how the locale's character set is found and which UTF-8 text encodeText can convert to a
 * given set, where a false result means the text cannot be represented, is malformed, or names an
 * unknown set.
 */
#include "mail/MapiMail.h"

#include <gtest/gtest.h>

#include <clocale>

namespace trelvane::mail {
namespace {

TEST(MailHelper, TheLocaleGivesTheCharacterSet) {
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    const std::string utf8 = currentCharacterSet();
    // setlocale changes the whole process, so LC_CTYPE stays "C" after this test. ANSI_X3.4-1968
    // is the C library's name for ASCII.
    ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
    const std::string plain = currentCharacterSet();
    EXPECT_EQ(utf8, "UTF-8");
    EXPECT_EQ(plain, "ANSI_X3.4-1968");
    // What can be handed over depends on it.
    std::string encoded;
    EXPECT_TRUE(encodeText("/home/user/Caf\xC3\xA9.ppt", utf8, encoded));
    EXPECT_FALSE(encodeText("/home/user/Caf\xC3\xA9.ppt", plain, encoded));
    EXPECT_TRUE(encodeText("/a.ppt", plain, encoded));
}

TEST(MailHelper, PathsTheCharacterSetCannotEncode) {
    struct Case {
        const char* path;
        const char* characterSet;
        const char* encoded; // nullptr: cannot be encoded
    };
    // Latin-1 has é as the single byte E9, but neither the Japanese characters nor the euro sign.
    for (const Case c : {Case{"/home/user/Caf\xC3\xA9.ppt", "ISO-8859-1", "/home/user/Caf\xE9.ppt"},
                         Case{"/home/user/\xE6\x97\xA5\xE6\x9C\xAC.ppt", "ISO-8859-1", nullptr},
                         Case{"/home/user/\xE2\x82\xAC price.ppt", "ISO-8859-1", nullptr},
                         Case{"/a.ppt", "NO-SUCH-CHARSET", nullptr}}) {
        std::string encoded;
        EXPECT_EQ(encodeText(c.path, c.characterSet, encoded), c.encoded != nullptr) << c.path;
        if (c.encoded) {
            EXPECT_EQ(encoded, c.encoded);
        }
    }
}

TEST(MapiMail, EncodeText) {
    std::string encoded;
    EXPECT_TRUE(encodeText("plain", "ANSI_X3.4-1968", encoded));
    EXPECT_EQ(encoded, "plain");
    EXPECT_FALSE(encodeText("Caf\xC3\xA9", "ANSI_X3.4-1968", encoded));
    EXPECT_TRUE(encodeText("Caf\xC3\xA9", "UTF-8", encoded));
    EXPECT_EQ(encoded, "Caf\xC3\xA9");
    // The byte FF never occurs in UTF-8, so the input is validated even when source and target
    // sets are the same.
    EXPECT_FALSE(encodeText("bad \xFF byte", "UTF-8", encoded));
}

} // namespace
} // namespace trelvane::mail
