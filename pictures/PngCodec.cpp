// PNG decoding and encoding through libpng, reading from an InputStream and writing to an
// OutputStream.
//
// libpng reports errors by jumping back (longjmp) to the last setjmp. Every libpng call that can
// fail therefore runs inside a small function whose own locals are plain values, so a jump skips
// no destructor; the C++ objects (library state, row pointers, temporary rows, the image) belong
// to the caller. The stream callbacks never let a C++ exception travel through libpng: they
// catch it, remember it and raise a libpng error once the catch block has been left. After an
// error the library state is only destroyed, never used again.
#include "pictures/Codecs.h"

#include "pictures/PixelOps.h"
#include "streams/Exception.h"
#include "streams/TempFile.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

namespace trelvane {
namespace {

// libpng refuses larger dimensions itself; the pixel count is bounded by FastImage::allocate.
constexpr png_uint_32 maxDimension = 1000000;
// Largest block libpng may allocate for one ancillary chunk. libpng 1.6 only warns about a longer
// chunk and still tries to allocate it, so the ancillary chunks are also skipped unread (below).
constexpr png_alloc_size_t maxChunkBytes = png_alloc_size_t{8} * 1024 * 1024;

[[noreturn]] void jumpBack(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// ---- Decoding ----

// What the read callback works with: the stream, and a stream exception to rethrow once libpng
// has been left.
struct ReadSource {
    InputStream* in = nullptr;
    std::exception_ptr streamFailure;
};

void readCallback(png_structp png, png_bytep data, size_t length) {
    auto* source = static_cast<ReadSource*>(png_get_io_ptr(png));
    bool complete = false;
    try {
        complete = source->in->read(data, length) == length;
    } catch (...) {
        source->streamFailure = std::current_exception();
    }
    if (!complete)
        png_error(png, "Read error");
}

// Owns the read state; destroying it is valid in every state, including after an error.
class ReadState {
public:
    ReadState() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpBack, ignoreWarning);
        if (png != nullptr) {
            info = png_create_info_struct(png);
            endInfo = png_create_info_struct(png);
        }
    }
    ReadState(const ReadState&) = delete;
    ReadState& operator=(const ReadState&) = delete;
    ~ReadState() { png_destroy_read_struct(&png, &info, &endInfo); }

    bool created() const { return png != nullptr && info != nullptr && endInfo != nullptr; }

    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
};

// The file's description after the header, and the layout libpng will deliver rows in.
struct PngHeader {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    ColourType type = ColourType::grey;
    std::array<PaletteEntry, 256> palette{};
    int paletteSize = 0;
    bool paletteHasAlpha = false;
    bool hasColourKey = false;
    std::array<std::uint8_t, 4> colourKey{};
    size_t rowBytes = 0;
};

enum class HeaderOutcome { ok, libraryError, noPalette, sixteenBitKey };

// Reads the chunks up to the image data and sets up the transformations. Locals are plain: a
// libpng error jumps back to the setjmp here.
HeaderOutcome readHeader(png_structp png, png_infop info, PngHeader* header) {
    if (setjmp(png_jmpbuf(png)))
        return HeaderOutcome::libraryError;

    png_set_sig_bytes(png, 8);
    png_set_user_limits(png, maxDimension, maxDimension);
    png_set_chunk_malloc_max(png, maxChunkBytes);
    // Only IHDR, PLTE, tRNS, IDAT and IEND are processed; every other chunk is passed over in small
    // pieces. None of them changes the pixels read here, and so a chunk claiming gigabytes (or a
    // compressed text or profile that would inflate to them) costs no memory.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);

    int pngType = 0;
    png_get_IHDR(png, info, &header->width, &header->height, &header->bitDepth, &pngType, nullptr,
                 nullptr, nullptr);
    if (header->bitDepth == 16)
        png_set_strip_16(png);

    if ((pngType & PNG_COLOR_MASK_PALETTE) != 0) {
        if (header->bitDepth < 8)
            png_set_packing(png);
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) == 0 || entries == nullptr)
            return HeaderOutcome::noPalette;
        header->paletteSize = std::clamp(count, 0, 256);
        for (int i = 0; i < header->paletteSize; ++i)
            header->palette[i] = PaletteEntry{entries[i].red, entries[i].green, entries[i].blue, 255};
        png_bytep alpha = nullptr;
        int alphaCount = 0;
        if (png_get_tRNS(png, info, &alpha, &alphaCount, nullptr) != 0 && alpha != nullptr) {
            for (int i = 0; i < std::min(alphaCount, header->paletteSize); ++i)
                header->palette[i].alpha = alpha[i];
            header->paletteHasAlpha = true;
        }
        header->type = ColourType::palette;
    } else {
        png_color_16p key = nullptr;
        if (png_get_tRNS(png, info, nullptr, nullptr, &key) != 0 && key != nullptr) {
            if (header->bitDepth == 16)
                return HeaderOutcome::sixteenBitKey;
            header->hasColourKey = true;
            header->colourKey = {static_cast<std::uint8_t>(key->red & 0xFF),
                                 static_cast<std::uint8_t>(key->green & 0xFF),
                                 static_cast<std::uint8_t>(key->blue & 0xFF),
                                 static_cast<std::uint8_t>(key->gray & 0xFF)};
        }
        if (pngType == PNG_COLOR_TYPE_GRAY && header->bitDepth < 8) {
            // Grey to 8 bits, and a key to an alpha channel.
            png_set_expand(png);
            if (header->hasColourKey) {
                header->hasColourKey = false;
                pngType = PNG_COLOR_TYPE_GRAY_ALPHA;
            }
        }
        if (pngType == PNG_COLOR_TYPE_GRAY_ALPHA)
            png_set_gray_to_rgb(png);
        header->type = static_cast<ColourType>(pngType);
    }

    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header->rowBytes = png_get_rowbytes(png, info);
    return HeaderOutcome::ok;
}

// Reads every row and the chunks after the image data. Locals are plain.
bool readRows(png_structp png, png_infop endInfo, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, endInfo);
    return true;
}

// Reads every row into the one row buffer, handing the rows the reducer asks for to it, and then
// the chunks after the image data: a file the whole-picture decode refuses is refused alike.
// Locals are plain.
bool readRowsReduced(png_structp png, png_infop endInfo, png_uint_32 height, png_bytep row,
                     pixelops::AreaReducer* reducer) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row, nullptr);
        if (reducer->nextRow() == y)
            reducer->addRow(y, row);
    }
    png_read_end(png, endInfo);
    return true;
}

// ---- Encoding ----

struct WriteSink {
    OutputStream* out = nullptr;
    // A temporary folder that cannot be written fails the whole file, not just this picture: it is
    // passed on once libpng has been left.
    std::exception_ptr folderFailure;
};

void writeCallback(png_structp png, png_bytep data, size_t length) {
    auto* sink = static_cast<WriteSink*>(png_get_io_ptr(png));
    bool written = false;
    try {
        sink->out->write(data, length);
        written = true;
    } catch (const TemporaryFolderException&) {
        sink->folderFailure = std::current_exception();
    } catch (...) {
    }
    if (!written)
        png_error(png, "Write error");
}

void flushCallback(png_structp png) {
    auto* sink = static_cast<WriteSink*>(png_get_io_ptr(png));
    bool flushed = false;
    try {
        sink->out->flush();
        flushed = true;
    } catch (const TemporaryFolderException&) {
        sink->folderFailure = std::current_exception();
    } catch (...) {
    }
    if (!flushed)
        png_error(png, "Flush error");
}

class WriteState {
public:
    WriteState() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, jumpBack, ignoreWarning);
        if (png != nullptr)
            info = png_create_info_struct(png);
    }
    WriteState(const WriteState&) = delete;
    WriteState& operator=(const WriteState&) = delete;
    ~WriteState() { png_destroy_write_struct(&png, &info); }

    bool created() const { return png != nullptr && info != nullptr; }

    png_structp png = nullptr;
    png_infop info = nullptr;
};

// Everything the writing needs, prepared beforehand as plain values and pointers.
struct PngWriteJob {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int pngType = 0;
    png_const_colorp palette = nullptr;
    int paletteSize = 0;
    png_const_bytep alpha = nullptr;
    int alphaCount = 0;
    bool hasColourKey = false;
    png_color_16 colourKey{};
    png_bytepp rows = nullptr;
};

bool writePng(png_structp png, png_infop info, const PngWriteJob* job) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, job->width, job->height, job->bitDepth, job->pngType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (job->pngType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, job->palette, job->paletteSize);
    if (job->alphaCount > 0)
        png_set_tRNS(png, info, job->alpha, job->alphaCount, nullptr);
    if (job->hasColourKey)
        png_set_tRNS(png, info, nullptr, 0, &job->colourKey);
    png_write_info(png, info);
    if (job->bitDepth < 8)
        png_set_packing(png);
    png_write_image(png, job->rows);
    png_write_end(png, info);
    return true;
}

// The image's size in unsigned terms (negative values as 0).
struct ImageExtent {
    size_t width = 0;
    size_t height = 0;
    size_t stride = 0;
};

// The extent of an image whose rows are there in full; libpng itself refuses an empty image.
ImageExtent writableExtent(const FastImage& image) {
    ImageExtent extent;
    extent.width = image.width > 0 ? static_cast<size_t>(image.width) : 0;
    extent.height = image.height > 0 ? static_cast<size_t>(image.height) : 0;
    extent.stride = image.stride > 0 ? static_cast<size_t>(image.stride) : 0;
    const size_t pixelBytes = extent.width * static_cast<size_t>(image.bytesPerPixel());
    const bool rowsPresent = image.colourType == ColourType::palette
                                 ? extent.stride >= extent.width &&
                                       image.indices.size() >= extent.height * extent.stride
                                 : !image.pixels.empty() && extent.stride >= pixelBytes;
    if (!rowsPresent && extent.width > 0 && extent.height > 0)
        throw PixelError("PNG write error");
    return extent;
}

// What a PngWriteJob points into: the palette and its alpha values in the file's form, grey and
// alpha rows repacked, and the row pointers.
struct WriteBuffers {
    std::vector<png_color> entries;
    std::vector<png_byte> alpha;
    std::vector<png_byte> greyAlpha;
    std::vector<png_bytep> rows;
};

void setPalette(const FastImage& image, PngWriteJob& job, WriteBuffers& buffers) {
    for (const PaletteEntry& entry : image.palette)
        buffers.entries.push_back(png_color{entry.red, entry.green, entry.blue});
    job.palette = buffers.entries.data();
    job.paletteSize = static_cast<int>(buffers.entries.size());
    if (!image.paletteHasAlpha)
        return;
    // Entries up to the last one that is not opaque.
    auto last = std::find_if(image.palette.rbegin(), image.palette.rend(),
                             [](const PaletteEntry& entry) { return entry.alpha != 255; });
    for (auto it = image.palette.begin(); it != last.base(); ++it)
        buffers.alpha.push_back(it->alpha);
    job.alpha = buffers.alpha.data();
    job.alphaCount = static_cast<int>(buffers.alpha.size());
}

// The colour key of a grey or colour image.
void setColourKey(const FastImage& image, PngWriteJob& job) {
    if (!image.hasColourKey || (image.colourType != ColourType::grey && image.colourType != ColourType::rgb))
        return;
    job.hasColourKey = true;
    job.colourKey.red = image.colourKey[0];
    job.colourKey.green = image.colourKey[1];
    job.colourKey.blue = image.colourKey[2];
    job.colourKey.gray = image.colourKey[3];
    // A low-depth grey image holds its samples scaled to 8 bits, and so does its key.
    if (image.colourType == ColourType::grey && job.bitDepth > 0 && job.bitDepth < 8)
        job.colourKey.gray = static_cast<png_uint_16>(image.colourKey[3] >> (8 - job.bitDepth));
}

// Grey with alpha is held as four bytes per pixel; the file wants grey and alpha only.
std::vector<png_byte> packGreyAlpha(const FastImage& image, const ImageExtent& extent) {
    std::vector<png_byte> packed(extent.width * 2 * extent.height);
    for (size_t y = 0; y < extent.height; ++y) {
        const std::uint8_t* from = image.pixels.data() + y * extent.stride;
        png_byte* to = packed.data() + y * extent.width * 2;
        for (size_t x = 0; x < extent.width; ++x) {
            to[2 * x] = from[4 * x + 1];
            to[2 * x + 1] = from[4 * x + 3];
        }
    }
    return packed;
}

void pointRows(const FastImage& image, const ImageExtent& extent, PngWriteJob& job, WriteBuffers& buffers) {
    if (image.colourType == ColourType::greyAlpha)
        buffers.greyAlpha = packGreyAlpha(image, extent);
    buffers.rows.resize(extent.height);
    for (size_t y = 0; y < extent.height; ++y) {
        if (!buffers.greyAlpha.empty())
            buffers.rows[y] = buffers.greyAlpha.data() + y * extent.width * 2;
        else if (image.colourType == ColourType::palette)
            buffers.rows[y] = const_cast<png_bytep>(image.indices.data() + y * extent.stride);
        else
            buffers.rows[y] = const_cast<png_bytep>(image.pixels.data() + y * extent.stride);
    }
    job.rows = buffers.rows.data();
}

// Everything libpng is given to write the image, pointing into buffers.
PngWriteJob writeJob(const FastImage& image, const ImageExtent& extent, WriteBuffers& buffers) {
    PngWriteJob job;
    job.width = static_cast<png_uint_32>(extent.width);
    job.height = static_cast<png_uint_32>(extent.height);
    job.pngType = static_cast<int>(image.colourType);
    // Only palette and grey images are written below 8 bits; the other types hold 8-bit samples
    // whatever the source's depth was.
    const bool palette = image.colourType == ColourType::palette;
    job.bitDepth = palette || image.colourType == ColourType::grey ? image.bitDepth : 8;
    if (palette)
        setPalette(image, job, buffers);
    else
        setColourKey(image, job);
    pointRows(image, extent, job, buffers);
    return job;
}

} // namespace

void decodePng(InputStream& in, FastImage& image) {
    std::array<png_byte, 8> signature{};
    if (in.read(signature.data(), signature.size()) != signature.size() ||
        png_sig_cmp(signature.data(), 0, signature.size()) != 0)
        throw PixelError("Not a PNG file");

    ReadState state;
    if (!state.created())
        throw PixelError("Out of memory");
    ReadSource source;
    source.in = &in;
    png_set_read_fn(state.png, &source, readCallback);

    PngHeader header;
    switch (readHeader(state.png, state.info, &header)) {
    case HeaderOutcome::ok:
        break;
    case HeaderOutcome::noPalette:
        throw PixelError("Palette not found");
    case HeaderOutcome::sixteenBitKey:
        throw PixelError("Can't handle 16-bit PNG with simple transparency");
    case HeaderOutcome::libraryError:
        if (source.streamFailure)
            std::rethrow_exception(source.streamFailure);
        throw PixelError("PNG read error");
    }

    // Decoded aside, so that a failure leaves the image as it was. libpng's limits keep both
    // dimensions far below the int range.
    FastImage decoded;
    decoded.allocate(header.type, static_cast<int>(header.width), static_cast<int>(header.height));
    if (header.rowBytes != header.width * static_cast<size_t>(decoded.bytesPerPixel()))
        throw PixelError("PNG read error");
    std::uint8_t* base = header.type == ColourType::palette ? decoded.indices.data() : decoded.pixels.data();
    std::vector<png_bytep> rows(header.height);
    for (png_uint_32 y = 0; y < header.height; ++y)
        rows[y] = base + static_cast<size_t>(y) * static_cast<size_t>(decoded.stride);
    if (!readRows(state.png, state.endInfo, rows.data())) {
        if (source.streamFailure)
            std::rethrow_exception(source.streamFailure);
        throw PixelError("PNG read error");
    }

    image.width = decoded.width;
    image.height = decoded.height;
    image.bitDepth = header.bitDepth == 16 ? 8 : header.bitDepth;
    image.stride = decoded.stride;
    image.colourType = decoded.colourType;
    image.pixels = std::move(decoded.pixels);
    image.indices = std::move(decoded.indices);
    if (header.type == ColourType::palette) {
        image.palette.assign(header.palette.begin(), header.palette.begin() + header.paletteSize);
        image.paletteHasAlpha = header.paletteHasAlpha;
    }
    image.hasColourKey = header.hasColourKey;
    image.colourKey = header.colourKey;
}

namespace {

// Reads the signature and the header; false when either is refused. Stream errors pass.
bool startReading(InputStream& in, ReadState& state, ReadSource& source, PngHeader& header) {
    std::array<png_byte, 8> signature{};
    if (in.read(signature.data(), signature.size()) != signature.size() ||
        png_sig_cmp(signature.data(), 0, signature.size()) != 0 || !state.created())
        return false;
    source.in = &in;
    png_set_read_fn(state.png, &source, readCallback);
    if (readHeader(state.png, state.info, &header) == HeaderOutcome::ok)
        return true;
    if (source.streamFailure)
        std::rethrow_exception(source.streamFailure);
    return false;
}

} // namespace

bool readPngSize(InputStream& in, int& width, int& height) {
    ReadState state;
    ReadSource source;
    PngHeader header;
    if (!startReading(in, state, source, header))
        return false;
    // libpng's limits keep both dimensions far below the int range.
    width = static_cast<int>(header.width);
    height = static_cast<int>(header.height);
    return true;
}

bool decodePngReduced(InputStream& in, const PartReduction& plan, FastImage& image,
                      std::uint64_t& fullRawSize) {
    if (plan.left < 0 || plan.top < 0 || plan.width < 1 || plan.height < 1 || plan.targetWidth < 1 ||
        plan.targetHeight < 1 ||
        (!plan.resample && (plan.targetWidth != plan.width || plan.targetHeight != plan.height)))
        return false;
    ReadState state;
    ReadSource source;
    PngHeader header;
    if (!startReading(in, state, source, header))
        return false;
    // Palette and colour-key pictures are expanded before they are reduced, and an interlaced
    // picture's rows come in passes: those keep the whole-picture decode.
    if (header.type == ColourType::palette || header.hasColourKey ||
        png_get_interlace_type(state.png, state.info) != PNG_INTERLACE_NONE)
        return false;
    // The whole-picture decode refuses what it cannot allocate; so does this one.
    if (static_cast<std::uint64_t>(header.width) * header.height > FastImage::maxPixels)
        return false;
    if (static_cast<std::uint64_t>(plan.left) + static_cast<std::uint64_t>(plan.width) > header.width ||
        static_cast<std::uint64_t>(plan.top) + static_cast<std::uint64_t>(plan.height) > header.height)
        return false;
    const int channels = FastImage::bytesPerPixel(header.type);
    if (header.rowBytes != header.width * static_cast<size_t>(channels))
        return false;

    FastImage reduced;
    reduced.allocate(header.type, plan.targetWidth, plan.targetHeight);
    pixelops::Region region;
    region.x0 = static_cast<std::uint64_t>(plan.left);
    region.x1 = region.x0 + static_cast<std::uint64_t>(plan.width);
    region.y0 = static_cast<std::uint64_t>(plan.top);
    region.y1 = region.y0 + static_cast<std::uint64_t>(plan.height);
    pixelops::AreaReducer reducer(static_cast<int>(header.width), static_cast<int>(header.height), region,
                                  {reduced.pixels.data(), static_cast<std::size_t>(reduced.stride)},
                                  reduced.width, reduced.height, channels);
    std::vector<png_byte> row(header.rowBytes);
    if (!readRowsReduced(state.png, state.endInfo, header.height, row.data(), &reducer)) {
        if (source.streamFailure)
            std::rethrow_exception(source.streamFailure);
        return false;
    }
    if (reducer.nextRow() != std::numeric_limits<std::size_t>::max())
        return false;

    FastImage whole; // the whole picture's description, without its pixels
    whole.width = static_cast<int>(header.width);
    whole.height = static_cast<int>(header.height);
    whole.bitDepth = header.bitDepth == 16 ? 8 : header.bitDepth;
    whole.colourType = header.type;
    fullRawSize = whole.rawSize();
    image.width = reduced.width;
    image.height = reduced.height;
    image.bitDepth = plan.resample ? 8 : whole.bitDepth;
    image.stride = reduced.stride;
    image.colourType = reduced.colourType;
    image.pixels = std::move(reduced.pixels);
    image.indices.clear();
    return true;
}

void encodePng(const FastImage& image, OutputStream& out) {
    if (image.colourType == ColourType::cmyk)
        throw CMYKJpegNotSupportedException();
    const ImageExtent extent = writableExtent(image);

    WriteState state;
    if (!state.created())
        throw PixelError("Out of memory");
    WriteSink sink;
    sink.out = &out;
    png_set_write_fn(state.png, &sink, writeCallback, flushCallback);

    WriteBuffers buffers;
    const PngWriteJob job = writeJob(image, extent, buffers);
    if (!writePng(state.png, state.info, &job)) {
        if (sink.folderFailure)
            std::rethrow_exception(sink.folderFailure);
        throw PixelError("PNG write error");
    }
}

} // namespace trelvane
