// libFuzzer target for the compression job: open and classify a presentation, count and walk its
// pictures, and save it to a scratch path.
#include "engine/api/CompressionJob.h"
#include "tests/fuzz/ScratchFile.h"

#include <cstdint>
#include <string>

namespace {

class QuietHost : public trelvane::JobHost {
public:
    bool shouldFlatten(const std::string&) override { return false; }
    void addPictures(std::uint32_t) override {}
    void addBytes(std::uint64_t) override {}
    bool pictureDone(std::uint64_t) override { return false; }
    bool retryLockedFile(int) override { return false; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const trelvane::fuzzing::ScratchFile input("job.ppt");
    static const trelvane::fuzzing::ScratchFile output("job-out.ppt");
    if (!input.write(data, size))
        return 0;
    trelvane::JobSettings settings;
    QuietHost host;
    trelvane::runCompressionJob(input.path(), output.path(), settings, host);
    return 0;
}
