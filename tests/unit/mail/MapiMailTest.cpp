/*
 * Checks how MapiMail hands attachment paths to the xdg-email program, with a recording shell
 * script in the program's place. A test that uses the script makes it first, because that changes
 * PATH, and then makes the sender, which settles its program and character set on construction. It
 * then compares what send() returns with the arguments the script recorded: paths that cannot be
 * encoded come back as a list, while a helper that is missing or fails is reported by an
 * exception. PATH and the locale belong to the whole process, so the order of these steps matters.
 */
#include "mail/MapiMail.h"

#include "streams/Exception.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sys/stat.h>

namespace trelvane::mail {
namespace {

using test::ScratchDir;

// A stand-in for the desktop's mail helper, first on PATH: it writes each argument it received,
// NUL-terminated, to a record file and exits with the status it was made with.
class StandInHelper {
public:
    // The arguments are recorded before the body runs, so a helper that fails or is killed still
    // leaves its record. The temporary stream is closed at the end of its statement, so the script
    // is complete before anything runs it.
    explicit StandInHelper(const std::string& body = "exit 0") {
        const std::string script = dir_.file("xdg-email");
        std::ofstream(script) << "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > '"
                              << record() << "'\n" << body << "\n";
        chmod(script.c_str(), 0755);
        if (const char* path = std::getenv("PATH"))
            previousPath_ = path;
        // The script's folder goes in front, so it hides an installed helper, and the old value
        // stays behind it so that the script still finds commands such as sleep.
        setenv("PATH", (dir_.path().string() + ":" + previousPath_.value_or("/usr/bin:/bin")).c_str(), 1);
    }
    // A copy would restore PATH a second time when it is destroyed.
    StandInHelper(const StandInHelper&) = delete;
    StandInHelper& operator=(const StandInHelper&) = delete;
    // Runs before dir_ is destroyed, so PATH stops naming the folder first.
    ~StandInHelper() {
        if (previousPath_)
            setenv("PATH", previousPath_->c_str(), 1);
        else
            unsetenv("PATH");
    }

    std::string record() const { return dir_.file("arguments"); }
    // The redirection in the script creates the record even when there are no arguments, so its
    // existence alone shows a run.
    bool ran() const { return std::filesystem::exists(record()); }
    std::vector<std::string> arguments() const {
        std::vector<std::string> result;
        std::ifstream in(record(), std::ios::binary);
        std::string argument;
        // Each argument ends in a NUL, so spaces, quotes and line breaks inside it survive, and no
        // empty entry follows the last one.
        while (std::getline(in, argument, '\0'))
            result.push_back(argument);
        return result;
    }
    std::filesystem::path program() const { return dir_.path() / "xdg-email"; }

private:
    ScratchDir dir_;
    // Empty when PATH was not set at all, which the destructor must tell from a PATH set to an
    // empty string.
    std::optional<std::string> previousPath_;
};

TEST(MapiMail, AttachmentsArriveInOrderAsSingleArguments) {
    StandInHelper helper;
    // The character set of the locale in effect when the sender is made.
    ASSERT_NE(setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    MapiMail mail;
    // Going back to the C locale before send() shows that the sender keeps the character set it
    // was made with; under the C locale the accented path would be refused.
    setlocale(LC_CTYPE, "C");
    EXPECT_EQ(mail.program(), helper.program());
    // Each path would be changed, split, run or taken for an option if it passed through a shell
    // or lost its own --attach.
    const std::vector<std::string> paths = {
        "/home/user/Deck one.ppt",
        "/home/user/\"quoted\" 'deck'.ppt",
        "-starts-with-a-dash.ppt",
        "/tmp/$(touch injected) `id` ; rm -rf x | y & z.ppt",
        "/home/user/Caf\xC3\xA9.ppt",
    };
    EXPECT_TRUE(mail.send(paths).empty());
    std::vector<std::string> expected;
    for (const std::string& path : paths) {
        expected.emplace_back("--attach");
        expected.push_back(path);
    }
    EXPECT_EQ(helper.arguments(), expected);
    // The touch command in the fourth path names a relative file, so a shell that ran it would
    // leave the file in the working folder.
    EXPECT_FALSE(std::filesystem::exists("injected"));
}

TEST(MapiMail, TheLocaleDecidesWhatCanBeEncoded) {
    StandInHelper helper;
    ASSERT_NE(setlocale(LC_CTYPE, "C"), nullptr);
    MapiMail mail;
    // One path that cannot be encoded holds back the whole message: only that path is returned,
    // but "/a.ppt" is not sent either.
    EXPECT_EQ(mail.send({"/a.ppt", "/home/user/Caf\xC3\xA9.ppt"}),
              (std::vector<std::string>{"/home/user/Caf\xC3\xA9.ppt"}));
    EXPECT_FALSE(helper.ran());
}

TEST(MapiMail, PathsTheCharacterSetCannotEncodeAreReturnedAndNothingIsSent) {
    StandInHelper helper;
    MapiMail mail(helper.program(), "ISO-8859-1");
    const std::string japanese = "/home/user/\xE6\x97\xA5\xE6\x9C\xAC.ppt";
    const std::string euro = "/home/user/\xE2\x82\xAC price.ppt";
    const std::vector<std::string> unsent = mail.send({"/home/user/Caf\xC3\xA9.ppt", japanese, "/a.ppt", euro});
    // ISO-8859-1 has the accented letter but neither the Japanese characters nor the euro sign.
    // The refused paths come back in the order given, in their original UTF-8.
    EXPECT_EQ(unsent, (std::vector<std::string>{japanese, euro}));
    EXPECT_FALSE(helper.ran());
}

TEST(MapiMail, PathsAreHandedOverInTheCharacterSet) {
    StandInHelper helper;
    MapiMail mail(helper.program(), "ISO-8859-1");
    EXPECT_TRUE(mail.send({"/home/user/Caf\xC3\xA9.ppt"}).empty());
    // The two UTF-8 bytes C3 A9 arrive as the single byte E9.
    EXPECT_EQ(helper.arguments(), (std::vector<std::string>{"--attach", "/home/user/Caf\xE9.ppt"}));
}

TEST(MapiMail, FailuresOfTheHelperAreExceptions) {
    struct Case {
        const char* name;
        const char* body;
    };
    for (const Case c : {Case{"non-zero exit", "exit 3"}, Case{"killed by a signal", "kill -9 $$"}}) {
        StandInHelper helper(c.body);
        MapiMail mail;
        // The handler for a missing helper comes first, so a helper that ran and failed cannot
        // pass for one that was not found.
        try {
            mail.send({"/a.ppt"});
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const MAPINotLoadedException&) {
            ADD_FAILURE() << c.name << ": reported as missing";
        } catch (const MAPIException& exception) {
            EXPECT_EQ(exception.message(), "MAPI exception");
        }
        EXPECT_TRUE(helper.ran()) << c.name;
    }
}

TEST(MapiMail, AMissingHelperIsNotLoaded) {
    ScratchDir empty;
    // Copied into a string before setenv(), which may invalidate the pointer that getenv()
    // returned.
    const std::string previous = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", empty.path().c_str(), 1);
    EXPECT_THROW(MapiMail(), MAPINotLoadedException);
    // A file of that name that may not be run is not a helper either.
    std::ofstream(empty.file("xdg-email")) << "#!/bin/sh\nexit 0\n";
    chmod(empty.file("xdg-email").c_str(), 0644);
    EXPECT_THROW(MapiMail(), MAPINotLoadedException);
    setenv("PATH", previous.c_str(), 1);
    try {
        // A program named by its path is checked for permission to run as well, not just one
        // looked up on PATH.
        MapiMail(empty.path() / "xdg-email", "UTF-8");
        ADD_FAILURE() << "no exception";
    } catch (const MAPINotLoadedException& exception) {
        EXPECT_EQ(exception.message(), "MAPI not loaded exception");
    }
}

TEST(MapiMail, UnknownCharacterSetIsNotLoaded) {
    StandInHelper helper;
    // The helper itself is usable here, so the character set alone makes the constructor throw.
    EXPECT_THROW(MapiMail(helper.program(), "NO-SUCH-CHARSET"), MAPINotLoadedException);
}

// A helper that stays in the foreground (it started the e-mail program and waits for it) has taken
// the message: send() returns without waiting for it to end.
TEST(MapiMail, AHelperThatStaysRunningHasTakenTheMessage) {
    // Its output goes elsewhere: a sleeper holding the test's output open would keep ctest waiting.
    StandInHelper helper("exec sleep 30 >/dev/null 2>&1");
    MapiMail mail;
    // Far below the 30 seconds the helper sleeps, so send() has to return while it is still
    // running. The script records its arguments before it starts to sleep.
    mail.setHandOffLimit(std::chrono::milliseconds(200));
    EXPECT_TRUE(mail.send({"/a.ppt"}).empty());
    EXPECT_EQ(helper.arguments(), (std::vector<std::string>{"--attach", "/a.ppt"}));
}

// ANSI_X3.4-1968 is the name glibc gives to ASCII. Encoding from UTF-8 to UTF-8 still validates
// the text, so the stray byte FF is refused and not copied through.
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
