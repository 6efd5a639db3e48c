// libFuzzer target for the compound-file reader: open, walk every storage, read every stream,
// and copy the whole tree into a writer that is then discarded.
#include "engine/OLEStorage.h"
#include "engine/cfb/CompoundFileReader.h"
#include "engine/cfb/StorageError.h"
#include "engine/cfb/StreamReader.h"
#include "streams/Exception.h"
#include "tests/fuzz/ScratchFile.h"

#include <cstdint>
#include <vector>

namespace {

// Walks depth first from the given storage. A StorageError from opening or reading a stream is
// dropped here so its siblings are still read, while one from listing children or looking up an
// entry ends the whole walk in the caller's handler.
void readAll(const trelvane::cfb::CompoundFileReader& file, std::uint32_t storage) {
    std::vector<std::uint8_t> buffer(4096);
    for (std::uint32_t id : file.children(storage)) {
        if (file.entry(id).isStorage()) {
            readAll(file, id);
            continue;
        }
        try {
            auto stream = file.openStream(id);
            // A full buffer means there may be more, and the first short read ends the loop: 10000
            // bytes come as 4096, 4096 and 1808.
            while (stream->read(buffer.data(), buffer.size()) == buffer.size()) {
            }
        } catch (const trelvane::cfb::StorageError&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so both scratch files are set up on the first input and reused by later ones.
    static const trelvane::fuzzing::ScratchFile input("cfb.in");
    static const trelvane::fuzzing::ScratchFile output("cfb.out");
    if (!input.write(data, size))
        return 0;
    try {
        trelvane::OLEStorage storage;
        storage.openStorage(input.path());
        readAll(storage.readHandle(), trelvane::cfb::CompoundFileReader::rootId);
        storage.createStorage(output.path());
        // No handler per stream here, unlike in readAll: an exception skips the lookup below and
        // ends this input.
        storage.copyRemainingStreams();
        storage.hasSubStorage("PP97_DUALSTORAGE");
    } catch (const trelvane::Exception&) {
    } catch (const trelvane::cfb::StorageError&) {
    }
    return 0;
}
