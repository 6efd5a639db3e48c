// libFuzzer target for the compound-file reader: open, walk every storage, read every stream,
// and copy the whole tree into a writer that is then discarded.
#include "engine/OLEStorage.h"
#include "engine/cfb/CompoundFileReader.h"
#include "engine/cfb/StorageError.h"
#include "engine/cfb/StreamReader.h"
#include "streams/Exception.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string scratchPath(const char* suffix) {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/trelvane-fuzz-" + std::to_string(::getpid()) + suffix;
}

void readAll(const trelvane::cfb::CompoundFileReader& file, std::uint32_t storage) {
    std::vector<std::uint8_t> buffer(4096);
    for (std::uint32_t id : file.children(storage)) {
        if (file.entry(id).isStorage()) {
            readAll(file, id);
            continue;
        }
        try {
            auto stream = file.openStream(id);
            while (stream->read(buffer.data(), buffer.size()) == buffer.size()) {
            }
        } catch (const trelvane::cfb::StorageError&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string input = scratchPath(".in");
    static const std::string output = scratchPath(".out");
    static const int cleanup = std::atexit([] { std::remove(input.c_str()); });
    (void)cleanup;
    if (FILE* f = std::fopen(input.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    try {
        trelvane::OLEStorage storage;
        storage.openStorage(input);
        readAll(storage.readHandle(), trelvane::cfb::CompoundFileReader::rootId);
        storage.createStorage(output);
        storage.copyRemainingStreams();
        storage.hasSubStorage("PP97_DUALSTORAGE");
    } catch (const trelvane::Exception&) {
    } catch (const trelvane::cfb::StorageError&) {
    }
    return 0;
}
