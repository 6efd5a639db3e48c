// The real trelvane-compress run as a separate process through the shell, for what only a process
// shows: standard input and output, a full disk behind standard output, the permission bits of
// the files it makes, whole folder runs and what is left in TMPDIR.
#include "tests/support/NamedCases.h"
#include "tests/support/PresentationBuilder.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

namespace trelvane::test {
namespace {

namespace fs = std::filesystem;

using test::PrintTo; // cases print as their names

struct Ran {
    int status = -1;
    std::string out; // only when the command does not redirect it itself
    std::string err;
};

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ProcessCase {
    const char* name;
    std::vector<std::string> files;  // made in the scratch folder: "x.ppt" reducible, "x.ppt=old" a 95 file
    std::string command;             // shell text run in the scratch folder; $B is the program
    int status;
    std::vector<std::string> present; // files that must exist afterwards
    std::vector<std::string> absent;  // files that must not
    std::string errHas;               // text the error stream must hold ("" for none)
    unsigned mode = 0;                // when not 0: the mode of present[0]
};

class ProcessTest : public testing::TestWithParam<ProcessCase> {
protected:
    Ran run(const std::string& command) {
        fs::create_directory(dir_.path() / "tmp");
        const std::string script = "cd '" + dir_.path().string() + "' && umask 022 && B='" TRELVANE_COMPRESS_BINARY
                                   "' && TMPDIR='" + (dir_.path() / "tmp").string() + "' && export TMPDIR && (" +
                                   command + ") >'" + (dir_.path() / "stdout.txt").string() + "' 2>'" +
                                   (dir_.path() / "stderr.txt").string() + "'";
        Ran ran;
        const int raw = std::system(script.c_str());
        ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        ran.out = readText(dir_.path() / "stdout.txt");
        ran.err = readText(dir_.path() / "stderr.txt");
        fs::remove(dir_.path() / "stdout.txt");
        fs::remove(dir_.path() / "stderr.txt");
        return ran;
    }

    void make(const std::string& entry) {
        const std::string::size_type equals = entry.find('=');
        const fs::path file = dir_.path() / entry.substr(0, equals);
        fs::create_directories(file.parent_path());
        if (equals == std::string::npos) {
            presentationWithStaleSlide().save(file.string());
        } else {
            CompoundContent content;
            content.streams = {{"PP40", patternBytes(700, 3)}, {"Current User", patternBytes(40, 4)}};
            content.save(file.string());
        }
    }

    ScratchDir dir_;
};

TEST_P(ProcessTest, BehavesAsAUnixToolShould) {
    const ProcessCase& c = GetParam();
    for (const std::string& entry : c.files)
        make(entry);

    Ran ran = run(c.command);

    EXPECT_EQ(ran.status, c.status) << "out: " << ran.out << "\nerr: " << ran.err;
    for (const std::string& name : c.present)
        EXPECT_TRUE(fs::exists(dir_.path() / name)) << name << "\n" << ran.out << ran.err;
    for (const std::string& name : c.absent)
        EXPECT_FALSE(fs::exists(dir_.path() / name)) << name;
    if (!c.errHas.empty()) {
        EXPECT_NE(ran.err.find(c.errHas), std::string::npos) << ran.err;
    }
    if (c.mode != 0) {
        struct stat status {};
        ASSERT_EQ(::stat((dir_.path() / c.present.at(0)).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.mode);
    }
    EXPECT_TRUE(fs::is_empty(dir_.path() / "tmp")) << "files left in TMPDIR";
}

INSTANTIATE_TEST_SUITE_P(
    Mends, ProcessTest,
    testing::Values(
        // Standard output that cannot be written ends with status 1 and says so.
        ProcessCase{"FullStandardOutput", {"a.ppt"}, "$B a.ppt >/dev/full", 1, {"a (Trelvane).ppt"}, {},
                    "cannot write to standard output: No space left on device"},
        ProcessCase{"FullStandardOutputWithJson", {"a.ppt"}, "$B --json a.ppt >/dev/full", 1, {}, {},
                    "cannot write to standard output"},
        // Failures on the error stream, results on standard output, even with --quiet.
        ProcessCase{"QuietKeepsTheFailures", {"a.ppt"}, "$B -q a.ppt missing.ppt 2>&1 >/dev/null | grep -q 'missing.ppt: failed'",
                    0, {"a (Trelvane).ppt"}, {}, ""},
        ProcessCase{"ResultsOnStandardOutputOnly", {"a.ppt"}, "$B a.ppt missing.ppt 2>/dev/null | grep -c ': failed' | grep -qx 0",
                    0, {"a (Trelvane).ppt"}, {}, ""},
        // Every failure counts as failed in the summary.
        ProcessCase{"SummaryCountsEveryFailure", {"a.ppt"},
                    "$B a.ppt missing.ppt | grep -qx 'Number of files that failed to compress: 1'", 0, {}, {}, ""},
        ProcessCase{"EmptyFolderStillGivesJson", {}, "mkdir empty && $B --json empty | python3 -c 'import json,sys; json.load(sys.stdin)'",
                    0, {}, {}, ""},
        // Two folders with a file of one name into one folder: the second fails naming the first.
        ProcessCase{"ClashBetweenFoldersFailsTheLater", {"a/x.ppt", "b/x.ppt"}, "$B -r --overwrite --output-dir out a b", 1,
                    {"out/x (Trelvane).ppt"}, {}, "would replace the compressed file of a/x.ppt"},
        ProcessCase{"SubfoldersKeptBelowTheOutputFolder", {"top/x.ppt", "top/sub/x.ppt"}, "$B -r --output-dir out top", 0,
                    {"out/x (Trelvane).ppt", "out/sub/x (Trelvane).ppt"}, {}, ""},
        // A second run over a folder takes neither its own outputs nor hidden files.
        ProcessCase{"SecondRecursiveRunSkipsItsOutputs", {"top/x.ppt", "top/.hidden.ppt"}, "$B -r top && $B -r --overwrite top", 0,
                    {"top/x (Trelvane).ppt"}, {"top/x (Trelvane) (Trelvane).ppt", "top/.hidden (Trelvane).ppt"}, ""},
        ProcessCase{"NamedFileIsAlwaysTaken", {"x (Trelvane).ppt"}, "$B 'x (Trelvane).ppt'", 0,
                    {"x (Trelvane) (Trelvane).ppt"}, {}, ""},
        // A private deck makes a private copy.
        ProcessCase{"OutputKeepsThePrivateMode", {"a.ppt"}, "chmod 600 a.ppt && $B a.ppt", 0, {"a (Trelvane).ppt"}, {}, "",
                    0600},
        ProcessCase{"OutputModeIsMaskedByTheUmask", {"a.ppt"}, "chmod 666 a.ppt && $B a.ppt", 0, {"a (Trelvane).ppt"}, {},
                    "", 0644},
        ProcessCase{"InPlaceKeepsTheMode", {"a.ppt"}, "chmod 640 a.ppt && $B --in-place a.ppt", 0, {"a.ppt"}, {}, "",
                    0640},
        // Messages that say what happened.
        ProcessCase{"OutputFolderThatIsAFile", {"a.ppt"}, "echo x >plain && $B --output-dir plain/sub a.ppt", 2, {}, {},
                    "--output-dir plain/sub: Not a directory"},
        ProcessCase{"OutputThatIsAFolder", {"a.ppt"}, "mkdir talks && $B -o talks a.ppt", 1, {}, {},
                    "(talks: Is a directory)"},
        ProcessCase{"PowerPoint95File", {"old.ppt=old"}, "$B old.ppt", 1, {}, {"old (Trelvane).ppt"},
                    "This file was created in an old version of PowerPoint."},
        // Standard input and output through temporary files, never a file named "-".
        ProcessCase{"StandardInputToStandardOutput", {"a.ppt"},
                    "$B -o - - <a.ppt >out.ppt && test $(stat -c %s out.ppt) -lt $(stat -c %s a.ppt) && "
                    "head -c 4 out.ppt | od -An -tx1 | grep -q 'd0 cf 11 e0'",
                    0, {"out.ppt"}, {"-", "- (Trelvane)"}, "-: compressed"},
        ProcessCase{"StandardInputToAFile", {"a.ppt"}, "$B -o b.ppt - <a.ppt", 0, {"b.ppt"}, {"-"}, ""},
        // An output made from standard input is a new file: 0666 less the umask.
        ProcessCase{"StandardInputOutputModeIsMaskedByTheUmask", {"a.ppt"}, "$B -o b.ppt - <a.ppt", 0, {"b.ppt"}, {}, "",
                    0644},
        ProcessCase{"StandardInputOutputModeWithAGroupUmask", {"a.ppt"}, "umask 002 && $B -o b.ppt - <a.ppt", 0,
                    {"b.ppt"}, {}, "", 0664},
        // A quoted name in a line reads back in the shell as the file's name.
        ProcessCase{"QuotedNameReadsBackInTheShell", {"a.ppt"},
                    "mv a.ppt \"$(printf 'x\\ny\\047s.ppt')\" && $B x*.ppt >line.txt && "
                    "bash -c 'eval \"name=$(sed -n \"s/: compressed.*//p\" line.txt)\" && test -f \"$name\" && "
                    "test \"$(wc -l <line.txt)\" -eq 1'",
                    0, {"line.txt"}, {}, ""},
        // A pipe named as an input is turned away at once rather than read or waited on.
        ProcessCase{"PipeAsInputIsNotWaitedOn", {}, "mkfifo p.ppt && $B p.ppt", 1, {}, {"p (Trelvane).ppt"},
                    "p.ppt: failed: not a regular file (use - to read standard input)"},
        // A list of files from find, NUL-separated, and a list spread over two runs with xargs.
        ProcessCase{"FindPrintZeroIntoFilesFrom", {"t/a.ppt", "t/s/b c.ppt"},
                    "find t -name '*.ppt' -print0 | $B --null --files-from - --output-dir out", 0,
                    {"out/a (Trelvane).ppt", "out/b c (Trelvane).ppt"}, {}, ""},
        ProcessCase{"XargsSpreadsTheFiles", {"t/a.ppt", "t/b.ppt", "t/c.ppt"},
                    "find t -name '*.ppt' -print0 | xargs -0 -n 2 $B -q", 0,
                    {"t/a (Trelvane).ppt", "t/b (Trelvane).ppt", "t/c (Trelvane).ppt"}, {}, ""},
        ProcessCase{"FolderThatCannotBeReadFails", {"t/a.ppt"}, "ln -s loop t/loop && $B -r t", 1, {"t/a (Trelvane).ppt"},
                    {}, "trelvane-compress: t/loop: Too many levels of symbolic links"},
        ProcessCase{"EmptyFolderIsNotAnError", {}, "mkdir empty && $B -r empty", 0, {}, {},
                    "no presentation found in the folders given"},
        ProcessCase{"StandardInputNeedsAnOutput", {"a.ppt"}, "$B - <a.ppt", 2, {}, {"-", "- (Trelvane)"},
                    "standard input"},
        // getopt_long: --opt=value, grouped flags, -oFILE; one-line usage errors; checked numbers.
        ProcessCase{"GnuOptionForms", {"a.ppt"}, "$B -qj1 --level=extra -ob.ppt a.ppt", 0, {"b.ppt"}, {}, ""},
        ProcessCase{"UsageErrorIsOneLine", {"a.ppt"}, "$B --bogus a.ppt 2>&1 | wc -l | grep -qx 2 && $B --bogus a.ppt",
                    2, {}, {"a (Trelvane).ppt"}, "Try 'trelvane-compress --help'"},
        ProcessCase{"DisplayPastTheRangeOfInt", {"a.ppt"}, "$B --display 4294967297x99999 a.ppt", 2, {},
                    {"a (Trelvane).ppt"}, "--display takes"}),
    caseName<ProcessCase>);


} // namespace
} // namespace trelvane::test
