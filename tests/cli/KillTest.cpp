// The real trelvane-compress as a child process, ended by signals at chosen moments of a job and
// run with standard output or TMPDIR that cannot be used. Whatever ends it, nothing of the job
// may stay in its private TMPDIR, at most the one hidden file of a save in progress may stay
// beside the output, and an input compressed in place is either as it was or wholly replaced.
#include "engine/Blip.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestFiles.h"
#include "tests/unit/picturepass/PicturePassSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace trelvane::test {
namespace {

namespace fs = std::filesystem;

using test::caseName;
using test::PrintTo;

constexpr auto runLimit = std::chrono::seconds(120);

// A deck whose job takes a while at each stage: photographs shown small (every one is decoded,
// reduced and encoded again) and a large stream the save copies.
const fs::path& deckFile() {
    static const fs::path file = [] {
        static ScratchDir folder; // lives as long as the test program
        passtest::Deck deck;
        constexpr int count = 24;
        for (int i = 0; i < count; ++i) {
            const int width = 1200 + 16 * i;
            const int height = 900;
            deck.pictures.push_back(passtest::picture(
                blipType::jpeg,
                passtest::jpegRgb(width, height,
                                  passtest::photoSamples(width, height, static_cast<std::uint32_t>(i + 1)),
                                  92),
                static_cast<std::uint8_t>(i + 1)));
            passtest::Shape shape;
            shape.pib = static_cast<std::uint32_t>(i + 1);
            shape.left = static_cast<std::int16_t>(200 * (i % 6));
            shape.top = static_cast<std::int16_t>(200 * (i / 6));
            shape.right = static_cast<std::int16_t>(shape.left + 480);
            shape.bottom = static_cast<std::int16_t>(shape.top + 360);
            deck.shapes.push_back(shape);
        }
        CompoundContent content = deck.content();
        content.streams.push_back({"Attachment", patternBytes(std::size_t{24} << 20, 7)});
        const fs::path path = folder.path() / "deck.ppt";
        content.save(path.string());
        return path;
    }();
    return file;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What each open descriptor of a process names ("/dir/#1234 (deleted)" for an unnamed file).
std::vector<std::string> openFiles(pid_t pid) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        fs::path target = fs::read_symlink(entry.path(), linkError);
        if (!linkError)
            names.push_back(target.string());
    }
    return names;
}

// The moments a signal is sent at.
enum class Moment {
    started,  // the program is running (its image is the program's)
    pictures, // the job has a working file open in TMPDIR: the picture pass runs or the save
    saving,   // the job has a new file open beside the input (the output being written)
};

struct Layout {
    fs::path folder; // the input, the output and nothing else
    fs::path tmp;    // TMPDIR
    fs::path input() const { return folder / "deck.ppt"; }
    fs::path output() const { return folder / "out.ppt"; }
};

bool reached(Moment moment, pid_t pid, const Layout& layout) {
    if (moment == Moment::started) {
        std::error_code error;
        return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) ==
               fs::canonical(TRELVANE_COMPRESS_BINARY, error);
    }
    for (const std::string& name : openFiles(pid)) {
        const fs::path path(name);
        if (moment == Moment::pictures && name.rfind(layout.tmp.string() + "/", 0) == 0)
            return true;
        if (moment == Moment::saving && path.parent_path() == layout.folder && path != layout.input())
            return true;
    }
    return false;
}

// A child running the program in folder with TMPDIR set; its standard output goes to out (a
// descriptor) and its error stream to a file.
class Child {
public:
    // fileSizeLimit: when not 0, the largest file the child may write (RLIMIT_FSIZE, SIGXFSZ
    // ignored), so that a write past it fails as on a full disk.
    Child(const std::vector<std::string>& arguments, const Layout& layout, const std::string& tmpdir, int out,
          const fs::path& errFile, rlim_t fileSizeLimit = 0, int ignoredSignal = 0) {
        std::vector<std::string> environment{"TMPDIR=" + tmpdir};
        for (char** variable = environ; *variable; ++variable)
            if (std::strncmp(*variable, "TMPDIR=", 7) != 0)
                environment.emplace_back(*variable);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::vector<std::string> argumentCopy{TRELVANE_COMPRESS_BINARY};
        argumentCopy.insert(argumentCopy.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : argumentCopy)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const std::string folder = layout.folder.string();
        const std::string errPath = errFile.string();
        pid_ = ::fork();
        if (pid_ == 0) {
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int in = ::open("/dev/null", O_RDONLY);
            if (err < 0 || in < 0 || ::chdir(folder.c_str()) != 0 || ::dup2(in, 0) < 0 ||
                ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
                ::_exit(120);
            if (ignoredSignal != 0 && ::signal(ignoredSignal, SIG_IGN) == SIG_ERR)
                ::_exit(123);
            if (fileSizeLimit != 0) {
                struct rlimit limit {};
                ::getrlimit(RLIMIT_FSIZE, &limit);
                limit.rlim_cur = fileSizeLimit;
                if (::signal(SIGXFSZ, SIG_IGN) == SIG_ERR || ::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    ::_exit(122);
            }
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(121);
        }
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }

    // Whether the child has ended (reaping it).
    bool ended() {
        if (status_)
            return true;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_)
            status_ = status;
        return status_.has_value();
    }

    // Waits for the end; the raw wait status, or nullopt when it did not end in time (then killed).
    std::optional<int> wait() {
        const auto deadline = std::chrono::steady_clock::now() + runLimit;
        while (!ended()) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return status_;
    }

    // Waits until the moment is reached while the child runs; false when it ended first.
    bool waitFor(Moment moment, const Layout& layout) {
        const auto deadline = std::chrono::steady_clock::now() + runLimit;
        while (!ended() && std::chrono::steady_clock::now() < deadline) {
            if (reached(moment, pid_, layout))
                return true;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Files of the folder (not below it), sorted.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class KillTest : public testing::Test {
protected:
    void SetUp() override {
        layout_.folder = dir_.path() / "work";
        layout_.tmp = dir_.path() / "tmp";
        fs::create_directory(layout_.folder);
        fs::create_directory(layout_.tmp);
        fs::copy_file(deckFile(), layout_.input());
        original_ = readText(layout_.input());
    }

    // The output of a whole run, to tell a finished output from a partial one.
    const std::string& reference() {
        static const std::string bytes = [this] {
            ScratchDir other;
            const int out = ::open("/dev/null", O_WRONLY);
            Child child({"-o", (other.path() / "reference.ppt").string(), deckFile().string()}, layout_,
                        layout_.tmp.string(), out, other.path() / "err.txt");
            ::close(out);
            const std::optional<int> status = child.wait();
            EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
                << readText(other.path() / "err.txt");
            return readText(other.path() / "reference.ppt");
        }();
        return bytes;
    }

    fs::path errFile() const { return dir_.path() / "err.txt"; }

    // Nothing in TMPDIR; beside the input at most `hidden` hidden files and, besides the input,
    // only the output named.
    void expectNothingLeft(std::size_t hidden, const std::vector<std::string>& mayExist) {
        EXPECT_TRUE(fs::is_empty(layout_.tmp))
            << "left in TMPDIR: " << ::testing::PrintToString(namesIn(layout_.tmp));
        std::size_t hiddenFound = 0;
        for (const std::string& name : namesIn(layout_.folder)) {
            if (name.front() == '.')
                ++hiddenFound;
            else
                EXPECT_TRUE(name == "deck.ppt" ||
                            std::find(mayExist.begin(), mayExist.end(), name) != mayExist.end())
                    << "left beside the output: " << name;
        }
        EXPECT_LE(hiddenFound, hidden) << ::testing::PrintToString(namesIn(layout_.folder));
    }

    ScratchDir dir_;
    Layout layout_;
    std::string original_;
};

struct SignalCase {
    const char* name;
    int signal;
    Moment moment;
    bool inPlace;
    bool toStandardOutput;
    int status;                   // the exit status; -1: ended by the signal itself
    bool ignoredByCaller = false; // the signal is ignored when the program starts (nohup)
};

class KillAtMoment : public KillTest, public testing::WithParamInterface<SignalCase> {};

TEST_P(KillAtMoment, LeavesNothingOfTheJob) {
    const SignalCase& c = GetParam();
    std::vector<std::string> arguments;
    if (c.inPlace)
        arguments = {"--in-place", "deck.ppt"};
    else
        arguments = {"-o", c.toStandardOutput ? "-" : "out.ppt", "deck.ppt"};
    const fs::path standardOutput = dir_.path() / "stdout.ppt";
    const int out = ::open(standardOutput.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(out, 0);
    std::optional<int> status;
    {
        Child child(arguments, layout_, layout_.tmp.string(), out, errFile(), 0,
                    c.ignoredByCaller ? c.signal : 0);
        ::close(out);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.waitFor(c.moment, layout_)) << "the job ended before the moment came";
        ASSERT_EQ(::kill(child.pid(), c.signal), 0);
        status = child.wait();
    }
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    const std::string err = readText(errFile());
    if (c.status < 0) {
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << err;
    } else {
        ASSERT_TRUE(WIFEXITED(*status)) << err;
        EXPECT_EQ(WEXITSTATUS(*status), c.status) << err;
    }

    // A hidden file is the save's, made only once the job saves.
    const bool killed = c.signal == SIGKILL;
    if (c.ignoredByCaller) {
        EXPECT_TRUE(readText(layout_.output()) == reference()) << "the run did not go on to the end";
        expectNothingLeft(0, {"out.ppt"});
        return;
    }
    expectNothingLeft(killed && c.moment == Moment::saving ? 1 : 0,
                      killed ? std::vector<std::string>{"out.ppt"} : std::vector<std::string>{});
    // A kill that came after the output was complete leaves the whole output, never a part.
    if (fs::exists(layout_.output())) {
        EXPECT_TRUE(readText(layout_.output()) == reference()) << "a partial output";
    }
    const std::string input = readText(layout_.input());
    EXPECT_TRUE(input == original_ || (c.inPlace && killed && input == reference())) << "the input changed";
}

INSTANTIATE_TEST_SUITE_P(
    Signals, KillAtMoment,
    testing::Values(SignalCase{"KillRightAfterStart", SIGKILL, Moment::started, false, false, -1},
                    SignalCase{"KillDuringThePictures", SIGKILL, Moment::pictures, false, false, -1},
                    SignalCase{"KillDuringTheSave", SIGKILL, Moment::saving, false, false, -1},
                    SignalCase{"KillInPlaceRightAfterStart", SIGKILL, Moment::started, true, false, -1},
                    SignalCase{"KillInPlaceDuringThePictures", SIGKILL, Moment::pictures, true, false, -1},
                    SignalCase{"KillInPlaceDuringTheSave", SIGKILL, Moment::saving, true, false, -1},
                    SignalCase{"KillWritingToStandardOutput", SIGKILL, Moment::pictures, false, true, -1},
                    // Asked to stop: the job ends at its next picture and nothing partial is left.
                    SignalCase{"InterruptDuringThePictures", SIGINT, Moment::pictures, false, false, 130},
                    SignalCase{"TerminateDuringThePictures", SIGTERM, Moment::pictures, false, false, 130},
                    SignalCase{"HangUpDuringThePictures", SIGHUP, Moment::pictures, false, false, 129},
                    SignalCase{"HangUpInPlaceDuringThePictures", SIGHUP, Moment::pictures, true, false, 129},
                    // Run under nohup (SIGHUP ignored from the start) the run goes on to the end.
                    SignalCase{"HangUpIgnoredByTheCaller", SIGHUP, Moment::pictures, false, false, 0, true}),
    caseName<SignalCase>);

struct FailureCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string tmpdir; // below the scratch folder, which holds a regular file "plain"
    bool closedStandardOutput;
    std::string errHas;                // "@" stands for the scratch folder
    std::vector<std::string> mayExist; // beside the input
    rlim_t fileSizeLimit = 0;          // see Child
};

class RunThatFails : public KillTest, public testing::WithParamInterface<FailureCase> {};

// Ends with status 1 and a message on the error stream, and leaves nothing of the job.
TEST_P(RunThatFails, SaysWhyWithStatusOne) {
    const FailureCase& c = GetParam();
    writeFile((dir_.path() / "plain").string(), Bytes{1});
    int out = -1;
    if (c.closedStandardOutput) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        ::close(ends[0]); // no reader: every write fails
        out = ends[1];
    } else {
        out = ::open("/dev/null", O_WRONLY);
    }
    ASSERT_GE(out, 0);
    std::optional<int> status;
    {
        Child child(c.arguments, layout_, (dir_.path() / c.tmpdir).string(), out, errFile(), c.fileSizeLimit);
        ::close(out);
        status = child.wait();
    }
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    const std::string err = readText(errFile());
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n" << err;
    EXPECT_EQ(WEXITSTATUS(*status), 1) << err;
    std::string expected = c.errHas;
    if (const std::string::size_type at = expected.find('@'); at != std::string::npos)
        expected.replace(at, 1, dir_.path().string());
    EXPECT_NE(err.find(expected), std::string::npos) << err;
    expectNothingLeft(0, c.mayExist);
    EXPECT_TRUE(readText(layout_.input()) == original_);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RunThatFails,
    testing::Values(
        // A reader that went away: the write error is reported, not a silent death.
        FailureCase{"ClosedPipeForTheLines",
                    {"deck.ppt"},
                    "tmp",
                    true,
                    "cannot write to standard output: Broken pipe",
                    {"deck (Trelvane).ppt"}},
        FailureCase{"ClosedPipeForThePresentation",
                    {"-o", "-", "deck.ppt"},
                    "tmp",
                    true,
                    "cannot write to standard output: Broken pipe",
                    {}},
        // A temporary folder that cannot be used fails the file, naming the folder.
        FailureCase{
            "MissingTemporaryFolder",
            {"-o", "out.ppt", "deck.ppt"},
            "missing",
            false,
            "deck.ppt: failed: The temporary folder cannot be used [@/missing: No such file or directory]",
            {}},
        FailureCase{"TemporaryFolderIsAFile",
                    {"-o", "out.ppt", "deck.ppt"},
                    "plain",
                    false,
                    "deck.ppt: failed: The temporary folder cannot be used [@/plain: Not a directory]",
                    {}},
        FailureCase{"InPlaceWithAMissingTemporaryFolder",
                    {"--in-place", "deck.ppt"},
                    "missing",
                    false,
                    "The temporary folder cannot be used [@/missing: No such file or directory]",
                    {}},
        // A working file that cannot grow (as in a full folder) while the pictures are done.
        FailureCase{"WorkingFileRefusedWhileRunning",
                    {"-o", "out.ppt", "deck.ppt"},
                    "tmp",
                    false,
                    "deck.ppt: failed: The temporary folder cannot be used [@/tmp: File too large]",
                    {},
                    64 * 1024}),
    caseName<FailureCase>);

} // namespace
} // namespace trelvane::test
