#pragma once
// What the command-line tests share: a run in process with its output captured, and the texts they
// compare it with.
#include "cli/CommandLine.h"
#include "cli/Report.h"
#include "batch/StringTable.h"

#include <sstream>
#include <string>
#include <vector>

namespace trelvane::cli {

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline RunResult runWith(const std::vector<std::string>& arguments) {
    std::ostringstream out;
    std::ostringstream err;
    RunResult result;
    result.status = run(arguments, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
}

// A message as the command line prints it: on one line.
inline std::string messageLine(int id) {
    return oneLine(stringText(id));
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

inline bool startsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

inline bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace trelvane::cli
