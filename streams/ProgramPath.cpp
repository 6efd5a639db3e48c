/*
 * Walks the PATH entries in order and returns the first candidate that passes the file check.
 */
#include "streams/ProgramPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace trelvane {

bool isExecutableFile(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link to a program passes; the type test keeps out folders,
    // whose execute bit means search.
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string findProgramOnPath(const std::string& name) {
    const char* variable = std::getenv("PATH");
    const std::string folders = variable ? variable : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        if (!folder.empty() && folder[0] == '/') {
            // An absolute name would replace the folder here, as operator/ does.
            std::string candidate = (std::filesystem::path(folder) / name).string();
            if (isExecutableFile(candidate))
                return candidate;
        }
        // With "/bin:/usr", end is 4, then 9 (the size), so start becomes 10 and the loop stops.
        start = end + 1;
    }
    return {};
}

} // namespace trelvane
