// Packs files into a ZIP archive with the archive writer, as Zip & Email does.
// Usage: zip_bench ARCHIVE FILE...   (each file under its own name)
#include "mail/ZipWriter.h"

#include <cstdio>
#include <filesystem>

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "Usage: zip_bench ARCHIVE FILE...\n");
        return 2;
    }
    std::uint32_t result = 0;
    auto writer = trelvane::mail::ZipWriter::create(argv[1], &result);
    if (!writer) {
        std::fprintf(stderr, "zip_bench: cannot create %s (0x%X)\n", argv[1], result);
        return 1;
    }
    for (int index = 2; index < argc; ++index) {
        const std::string name = std::filesystem::path(argv[index]).filename().string();
        if ((result = writer->addFile(name, argv[index])) != 0) {
            std::fprintf(stderr, "zip_bench: %s: 0x%X\n", argv[index], result);
            return 1;
        }
    }
    return trelvane::mail::close(writer) == 0 ? 0 : 1;
}
