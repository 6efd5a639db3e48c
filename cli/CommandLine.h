#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace trelvane::cli {

// Runs trelvane-compress with the given arguments (without the program name), writing to out and
// err. Returns the exit status: 0 when every file was compressed or could not be made smaller,
// 1 when any failed, 2 for a usage error.
int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err);

// The output name the command line uses without -o: " (Trelvane)" before the extension.
std::string defaultOutputPath(const std::string& inputPath);

// "%.1f %s" in MB, KB or bytes.
std::string sizeText(unsigned long long bytes);

} // namespace trelvane::cli
