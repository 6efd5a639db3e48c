// libFuzzer target for the compression job: open and classify a presentation, count and walk its
// pictures, and save it to a scratch path.
#include "engine/CompressionJob.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

class QuietHost : public trelvane::JobHost {
public:
    bool shouldFlatten(const std::string&) override { return false; }
    void addPictures(std::uint32_t) override {}
    void addBytes(std::uint64_t) override {}
    bool pictureDone(std::uint64_t) override { return false; }
    bool retryLockedFile(int) override { return false; }
};

std::string scratchPath(const char* suffix) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/trelvane-fuzz-job-" + std::to_string(::getpid()) + suffix;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string input = scratchPath(".ppt");
    static const std::string output = scratchPath("-out.ppt");
    static const int cleanup = std::atexit([] {
        std::remove(input.c_str());
        std::remove(output.c_str());
    });
    (void)cleanup;
    FILE* f = std::fopen(input.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    trelvane::PPSettings settings;
    QuietHost host;
    trelvane::runCompressionJob(input, output, settings, host);
    return 0;
}
