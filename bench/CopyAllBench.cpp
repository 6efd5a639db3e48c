// Copies one stream from a compound file to a new compound file with OLEStream::copyAll.
//
//   copyall_bench make FILE MEGABYTES   writes a compound file with one stream "Data" of that size
//   copyall_bench copy IN OUT            copies "Data" from IN into a new file OUT
//
// bench/copyall.sh times "copy" side by side with cp of a plain file of the same size.
#include "engine/OLEStorage.h"
#include "engine/OLEStream.h"
#include "streams/Exception.h"

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

using namespace trelvane;

namespace {

int make(const std::string& path, long megabytes) {
    OLEStorage storage;
    storage.createStorage(path);
    OLEStream stream;
    if (!stream.create(storage, "Data"))
        return 1;
    std::vector<std::uint8_t> block(1 << 20);
    std::uint32_t state = 2463534242u;
    for (auto& byte : block) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<std::uint8_t>(state);
    }
    for (long i = 0; i < megabytes; ++i)
        stream.write(block.data(), block.size());
    stream.closeWrite();
    storage.commitOutput();
    return 0;
}

int copy(const std::string& from, const std::string& to) {
    OLEStorage storage;
    storage.openStorage(from);
    storage.createStorage(to);
    OLEStream stream;
    if (!stream.openForRead(storage, "Data") || !stream.create(storage, "Data"))
        return 1;
    stream.copyAll();
    stream.closeWrite();
    storage.commitOutput();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        std::string command = argc > 1 ? argv[1] : "";
        if (argc == 4 && command == "make")
            return make(argv[2], std::strtol(argv[3], nullptr, 10));
        if (argc == 4 && command == "copy")
            return copy(argv[2], argv[3]);
        std::cerr << "usage: copyall_bench make FILE MEGABYTES | copy IN OUT\n";
        return 2;
    } catch (const Exception& error) {
        std::cerr << describeException(error) << "\n";
        return 1;
    }
}
