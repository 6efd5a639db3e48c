#pragma once

#include "pictures/MetafileReader.h"

#include <cstdint>
#include <memory>

namespace trelvane {

// Reads a Windows metafile [MS-WMF] (without the placeable header) far enough to tell whether it
// only draws one device-independent bitmap over its whole frame. Only the window and viewport
// origin, the window extent, saving and restoring the state, STRETCHDIB and the drawing records
// that could cover a bitmap are interpreted; the parse stops at the first record that makes the
// answer "no" (or that the reader does not follow) and keeps what it found up to there.
class WMFReader : public MetafileReader {
public:
    // Parses the whole metafile from the stream's position. Throws UnexpectedEOFException when
    // the metafile ends early, a record is shorter than its 6-byte header or than the parameters
    // read from it, or a record runs past the metafile's declared size; other stream errors pass
    // through.
    explicit WMFReader(InputStream& in);

    std::unique_ptr<RasterImage> extractBitmap() override;

    // The raster operation that copies the source unchanged.
    static constexpr std::uint32_t srcCopy = 0x00CC0020;

private:
    void parse();
    std::unique_ptr<RasterImage> imageOfDib(const BitmapRecord& record);
};

} // namespace trelvane
