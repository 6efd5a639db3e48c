// The work of the picture pass on JPEG photographs, done alone: decode with libjpeg-turbo, reduce
// to a target size with the area-averaging routine, encode as JPEG at quality 65. bench/pictures.sh
// times it side by side with a whole compression job on a deck of the same pictures.
//
//   picture_baseline WIDTH HEIGHT PICTURE.jpg...
#include "pictures/Codecs.h"
#include "pictures/FastImage.h"
#include "streams/FileInputStream.h"
#include "streams/MemoryOutputStream.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: picture_baseline WIDTH HEIGHT PICTURE.jpg...\n");
        return 2;
    }
    int width = std::atoi(argv[1]);
    int height = std::atoi(argv[2]);
    try {
        std::size_t total = 0;
        for (int i = 3; i < argc; ++i) {
            trelvane::FileInputStream in(argv[i]);
            trelvane::FastImage image(in, trelvane::FormatCode::jpeg);
            image.resize(width, height);
            image.jpegQuality = 65;
            trelvane::MemoryOutputStream out;
            image.write(out, trelvane::FormatCode::jpeg);
            total += out.data().size();
        }
        std::printf("%zu bytes\n", total);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "picture_baseline: %s\n", error.what());
        return 1;
    }
}
