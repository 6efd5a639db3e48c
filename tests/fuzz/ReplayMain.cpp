// Runs a fuzz target's entry point once on each given file and on every file found (recursively,
// in name order) in each given folder, without libFuzzer: the test suite replays the saved
// findings and the seeds this way with any compiler. A failure is whatever the target does with
// a bad input (a trap, a sanitizer report, an escaped exception); the name of the file being run
// is printed first so that it can be found.
//
//   TARGET_replay [FILE | FOLDER]...
//
// Exits 0 when every input ran, 2 when an argument cannot be read or no input was found at all.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool collect(const std::filesystem::path& argument, std::vector<std::filesystem::path>& files) {
    std::error_code error;
    if (std::filesystem::is_regular_file(argument, error)) {
        files.push_back(argument);
        return true;
    }
    if (!std::filesystem::is_directory(argument, error))
        return false;
    std::vector<std::filesystem::path> found;
    std::filesystem::recursive_directory_iterator it(argument, error);
    if (error)
        return false;
    for (const std::filesystem::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error)
            return false;
        if (it->is_regular_file(error) && it->path().filename().string().front() != '.')
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

bool readFile(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    for (int i = 1; i < argc; ++i) {
        if (!collect(argv[i], files)) {
            std::fprintf(stderr, "replay: cannot read %s\n", argv[i]);
            return 2;
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "replay: no inputs\n");
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    for (const auto& path : files) {
        if (!readFile(path, bytes)) {
            std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
            return 2;
        }
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", path.c_str(), bytes.size());
        std::fflush(stderr);
        // Like libFuzzer, the target is given a valid pointer even for an empty input.
        static const std::uint8_t empty = 0;
        LLVMFuzzerTestOneInput(bytes.empty() ? &empty : bytes.data(), bytes.size());
    }
    std::printf("replay: %zu inputs, no failure\n", files.size());
    return 0;
}
