#include "cli/CommandLine.h"

#include <csignal>
#include <iostream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// The first signal that asked the run to stop.
volatile std::sig_atomic_t stoppedBy = 0;

// Ctrl-C, SIGTERM and SIGHUP (the terminal closed) ask the run to stop cleanly: running jobs end
// at their next picture and leave nothing partial behind. Later signals are not needed and are
// taken the same way.
void onInterrupt(int signal) {
    if (stoppedBy == 0)
        stoppedBy = signal;
    trelvane::cli::interruptFlag().store(true);
}

// The width of the terminal on the error stream, where the progress line is drawn; 0 when unknown.
int terminalColumns() {
    winsize size {};
    return ::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

} // namespace

int main(int argc, char** argv) {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal the caller made us ignore stays ignored: nohup, or Ctrl-C for a background job.
        struct sigaction inherited {};
        if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
    // A reader that went away (a closed pipe, "| head -1") is a write error that the run reports
    // and ends on with status 1, not a silent death midway through a file.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);

    std::vector<std::string> arguments(argv + 1, argv + argc);
    trelvane::cli::Terminal terminal;
    terminal.progress = ::isatty(STDERR_FILENO) == 1;
    terminal.outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    terminal.columns = terminalColumns;
    // run() reports every failure of a file itself; what still arrives here ends the run with a
    // message instead of an abort.
    int status = 1;
    try {
        status = trelvane::cli::run(arguments, std::cout, std::cerr, terminal, &std::cin);
    } catch (const std::exception& error) {
        std::cerr << "trelvane-compress: " << error.what() << "\n";
        return 1;
    } catch (...) {
        std::cerr << "trelvane-compress: unexpected error\n";
        return 1;
    }
    // A run stopped by SIGHUP says so: 128 + 1, where Ctrl-C and SIGTERM give 130.
    if (status == trelvane::cli::interruptedStatus && stoppedBy == SIGHUP)
        return 128 + SIGHUP;
    return status;
}
