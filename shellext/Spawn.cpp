#include "shellext/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

extern char** environ;

namespace trelvane::shellext {

namespace {

// Only async-signal-safe calls run in the children: the caller may have other threads.
[[noreturn]] void execProgram(const char* path, char* const* argv, int errorPipe) {
    ::setsid();
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &deflt, nullptr); // fails harmlessly for SIGKILL, SIGSTOP and gaps
    sigset_t none;
    ::sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
    // The file manager's own descriptors stay with it; the error pipe closes on a good exec.
    if (errorPipe > 3)
        ::close_range(3, static_cast<unsigned>(errorPipe - 1), 0);
    ::close_range(static_cast<unsigned>(errorPipe + 1), UINT_MAX, 0);
    ::execve(path, argv, environ);
    const int error = errno;
    [[maybe_unused]] ssize_t ignored = ::write(errorPipe, &error, sizeof error);
    ::_exit(127);
}

} // namespace

bool startDetached(const std::string& path, const std::vector<std::string>& arguments) {
    // Everything the children need is built before forking.
    std::vector<std::string> strings;
    strings.reserve(arguments.size() + 1);
    strings.push_back(path);
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    for (std::string& text : strings)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return false;
    }
    if (child == 0) {
        ::close(errorPipe[0]);
        const pid_t program = ::fork();
        if (program == 0)
            execProgram(path.c_str(), argv.data(), errorPipe[1]);
        if (program < 0) {
            const int error = errno;
            [[maybe_unused]] ssize_t ignored = ::write(errorPipe[1], &error, sizeof error);
        }
        ::_exit(0);
    }
    ::close(errorPipe[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // End of file without a word means the program's exec succeeded (the pipe closed on exec).
    int error = 0;
    ssize_t got;
    do
        got = ::read(errorPipe[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    ::close(errorPipe[0]);
    return got == 0;
}

} // namespace trelvane::shellext
