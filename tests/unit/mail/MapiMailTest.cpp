#include "mail/MapiMail.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace trelvane::mail {
namespace {

using test::ScratchDir;

// PATH set to the given folders for the life of the object, then put back as it was.
class PathSetting {
public:
    explicit PathSetting(const std::string& folders) {
        if (const char* path = std::getenv("PATH"))
            previous_ = path;
        setenv("PATH", folders.c_str(), 1);
    }
    PathSetting(const PathSetting&) = delete;
    PathSetting& operator=(const PathSetting&) = delete;
    ~PathSetting() {
        if (previous_)
            setenv("PATH", previous_->c_str(), 1);
        else
            unsetenv("PATH");
    }

private:
    std::optional<std::string> previous_;
};

// A file named xdg-email in folder, with the given mode.
std::filesystem::path helperIn(const ScratchDir& folder, mode_t mode) {
    const std::string script = folder.file("xdg-email");
    std::ofstream(script) << "#!/bin/sh\nexit 0\n";
    chmod(script.c_str(), mode);
    return script;
}

TEST(MailHelper, TheLocaleGivesTheCharacterSet) {
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    const std::string utf8 = currentCharacterSet();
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

TEST(MailHelper, TheHelperIsTheFirstExecutableOnPath) {
    ScratchDir first;
    ScratchDir second;
    const std::filesystem::path helper = helperIn(second, 0755);
    {
        // An empty entry and a relative one are passed over.
        PathSetting path("::relative:" + first.path().string() + ":" + second.path().string());
        EXPECT_EQ(findProgramOnPath("xdg-email"), helper);
        // A file of that name that may not be run is not the helper.
        helperIn(first, 0644);
        EXPECT_EQ(findProgramOnPath("xdg-email"), helper);
    }
    PathSetting path(first.path().string());
    EXPECT_TRUE(findProgramOnPath("xdg-email").empty());
}

TEST(MailHelper, PathsTheCharacterSetCannotEncode) {
    struct Case {
        const char* path;
        const char* characterSet;
        const char* encoded; // nullptr: cannot be encoded
    };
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
    EXPECT_FALSE(encodeText("bad \xFF byte", "UTF-8", encoded));
}

} // namespace
} // namespace trelvane::mail
