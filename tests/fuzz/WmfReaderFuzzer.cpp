// libFuzzer target for the Windows metafile reader: copy the bytes into a metafile, parse it, and
// take out the bitmap when it is one.
#include "pictures/FastImage.h"
#include "pictures/Metafile.h"
#include "pictures/RasterImage.h"
#include "streams/Exception.h"
#include "streams/MemoryInputStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        trelvane::MemoryInputStream in(data, size);
        trelvane::Metafile metafile(in, size);
        std::unique_ptr<trelvane::RasterImage> image = metafile.reader().extractBitmap();
        if (image && (image->width() <= 0 || image->height() <= 0))
            __builtin_trap(); // a returned bitmap always has pixels
    } catch (const trelvane::Exception&) {
    } catch (const trelvane::PixelError&) {
    }
    return 0;
}
