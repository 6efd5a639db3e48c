#pragma once

#include "batch/StringTable.h"

#include <atomic>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace trelvane::cli {

// Where the command line runs: whether a live progress line may be drawn on the error stream,
// and whether the output stream is that same terminal.
// columns gives the terminal's width when asked (0 or none: unknown).
struct Terminal {
    bool progress = false;
    bool outputIsTerminal = false;
    std::function<int()> columns;
};

// Runs trelvane-compress with the given arguments (without the program name), writing results to
// out and failures and errors to err; "-" as the input reads in, "-o -" writes the compressed
// presentation to out. Returns the exit status: 0 when every file was compressed or could not be
// made smaller, 1 when any failed or out could not be written, 2 for a usage error, 130
// (interruptedStatus) when interrupted; the program reports 129 instead when SIGHUP interrupted it.
int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, Terminal terminal = {},
        std::istream* in = nullptr);

// Set by the interrupt handler (Ctrl-C, SIGTERM, SIGHUP): running jobs stop at their next
// picture, files not yet started are not started.
std::atomic<bool>& interruptFlag();

// What run() returns when the run was interrupted.
inline constexpr int interruptedStatus = 130;

// The output name without -o and --output-dir: " (Trelvane)" before the extension.
std::string defaultOutputPath(const std::string& inputPath);

// The size text of both front ends (batch/StringTable.h).
using trelvane::sizeText;

} // namespace trelvane::cli
