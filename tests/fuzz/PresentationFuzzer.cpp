// libFuzzer target for the compression job on 97-2003 presentations: open and classify a file,
// count and walk its pictures, and save it to a scratch path.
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
    // Packages (a ZIP archive's first entry) have fuzz targets of their own, for the package reader
    // and the picture walk; through the whole job a package's full-size pictures would take most of
    // the time this target has.
    if (size >= 4 && data[0] == 'P' && data[1] == 'K' && data[2] == 3 && data[3] == 4)
        return 0;
    static const trelvane::fuzzing::ScratchFile input("job.ppt");
    static const trelvane::fuzzing::ScratchFile output("job-out.ppt");
    if (!input.write(data, size))
        return 0;
    trelvane::JobSettings settings;
    QuietHost host;
    trelvane::runCompressionJob(input.path(), output.path(), settings, host);
    return 0;
}
