#include "mail/MapiMail.h"

#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

namespace trelvane::mail {

namespace {

bool isExecutableFile(const std::filesystem::path& path) {
    struct stat status {};
    return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::string currentCharacterSet() {
    const char* name = nl_langinfo(CODESET);
    return name != nullptr && *name != '\0' ? name : "ANSI_X3.4-1968";
}

std::filesystem::path findProgramOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = folders.substr(start, end - start);
        // An empty entry or a relative one would depend on the working folder: skipped.
        if (!folder.empty() && folder.front() == '/') {
            const std::filesystem::path candidate = std::filesystem::path(folder) / name;
            if (isExecutableFile(candidate))
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

bool encodeText(const std::string& text, const std::string& characterSet, std::string& encoded) {
    const iconv_t converter = iconv_open(characterSet.c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string input = text;
    char* in = input.data();
    std::size_t inLeft = input.size();
    std::string output(input.size() * 4 + 16, '\0');
    char* out = output.data();
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    const bool complete = result != static_cast<std::size_t>(-1) && inLeft == 0 &&
                          iconv(converter, nullptr, nullptr, &out, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(converter);
    // iconv counts characters it replaced by its own choice in `result`: those could not be held.
    if (!complete || result != 0)
        return false;
    output.resize(output.size() - outLeft);
    encoded = std::move(output);
    return true;
}

} // namespace trelvane::mail
