#include "cli/CommandLine.h"

#include <csignal>
#include <iostream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Ctrl-C asks the run to stop cleanly: running jobs end at their next picture and leave nothing
// partial behind. A second Ctrl-C is not needed and is ignored the same way.
void onInterrupt(int) { trelvane::cli::interruptFlag().store(true); }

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
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    std::vector<std::string> arguments(argv + 1, argv + argc);
    trelvane::cli::Terminal terminal;
    terminal.progress = ::isatty(STDERR_FILENO) == 1;
    terminal.outputIsTerminal = ::isatty(STDOUT_FILENO) == 1;
    terminal.columns = terminalColumns;
    // run() reports every failure of a file itself; what still arrives here ends the run with a
    // message instead of an abort.
    try {
        return trelvane::cli::run(arguments, std::cout, std::cerr, terminal, &std::cin);
    } catch (const std::exception& error) {
        std::cerr << "trelvane-compress: " << error.what() << "\n";
    } catch (...) {
        std::cerr << "trelvane-compress: unexpected error\n";
    }
    return 1;
}
