// libFuzzer target for the list file of "/files": the bytes are parsed as the program parses a
// list, and written and read back through the checked reader as the extension and the program
// do. A list that parses gives paths the writer can carry and writes back to the same paths; the
// reader agrees with the parser and deletes exactly the lists it used.
#include "shellext/ListFile.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A folder of this process's own in TMPDIR, removed when the fuzzer exits.
class ScratchFolder {
public:
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/trelvane-fuzz-list-XXXXXX";
        if (::mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace shellext = trelvane::shellext;
    static const ScratchFolder folder;

    const auto parsed = shellext::parseListFile(data, size);
    if (parsed.ok != parsed.problem.empty())
        __builtin_trap(); // a refusal always says why, a list never does
    if (parsed.ok) {
        for (const std::string& path : parsed.paths)
            if (path.empty() || !shellext::fitsListFile(path))
                __builtin_trap(); // every path read back is one the writer can carry
        const auto bytes = shellext::listFileBytes(parsed.paths);
        const auto again = shellext::parseListFile(bytes.data(), bytes.size());
        if (!again.ok || again.paths != parsed.paths)
            __builtin_trap(); // the paths write back to the same list
    } else if (!parsed.paths.empty()) {
        __builtin_trap(); // a refused list gives no paths at all
    }

    if (folder.path().empty() || size > 65536)
        return 0;
    const std::string list =
        shellext::writeListFile(folder.path(), std::vector<std::uint8_t>(data, data + size));
    if (list.empty())
        return 0;
    const auto read = shellext::readListFile(list, folder.path(), static_cast<unsigned>(::getuid()));
    if (read.ok != parsed.ok || read.paths != parsed.paths)
        __builtin_trap(); // the checked reader reads what the parser parses
    const bool left = std::filesystem::exists(list);
    if (left == read.ok)
        __builtin_trap(); // a used list is deleted, a refused one is left
    if (left)
        std::remove(list.c_str());
    return 0;
}
