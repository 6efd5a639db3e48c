// TIFF decoding through libtiff, reading from an InputStream through libtiff's client procedures.
//
// libtiff reports errors and warnings through handlers; the ones given to each opened file record
// the first error (and swallow the warnings), and the library's process-wide handlers are cleared
// once, so that nothing reaches stderr. The stream callbacks never let a C++ exception travel
// through libtiff: they catch it, remember it and report a failed read or seek, and the exception
// is raised again once libtiff has been left.
//
// Only the first page of a file of one page is decoded, through libtiff's RGBA interface (every
// photometric interpretation, bit depth and compression scheme it has, palette, YCbCr and 16-bit
// samples brought to 8 bits), a band of rows at a time, into a grey, RGB or RGBA image (alpha kept
// and unpremultiplied). CMYK and other ink separations are refused: without their profile their
// colours are not known.
#include "pictures/Codecs.h"

#include "streams/CopyStream.h"
#include "streams/Exception.h"
#include "streams/TempFile.h"
#include "streams/TempFileInputStream.h"
#include "streams/TempFileOutputStream.h"

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace trelvane {
namespace {

// The largest block libtiff may allocate at once (a strip or tile of data, its own tables).
constexpr tmsize_t maxLibtiffAllocation = tmsize_t{64} << 20;
constexpr std::uint32_t maxStripsOrTiles = 1u << 20;
constexpr std::uint16_t maxSamplesPerPixel = 16;

[[noreturn]] void refuse(const std::string& text) {
    throw PixelError(text);
}

// What one opened file's callbacks work with.
struct TiffContext {
    InputStream* in = nullptr;
    std::uint64_t base = 0; // the stream position of the file's first byte
    std::uint64_t size = 0;
    std::exception_ptr streamFailure;
    std::string error; // libtiff's first error
};

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t length) {
    auto* context = static_cast<TiffContext*>(handle);
    if (length < 0 || context->streamFailure)
        return -1;
    try {
        std::size_t done = 0;
        const auto wanted = static_cast<std::size_t>(length);
        while (done < wanted) {
            const std::size_t got = context->in->read(static_cast<char*>(buffer) + done, wanted - done);
            if (got == 0)
                break;
            done += got;
        }
        return static_cast<tmsize_t>(done);
    } catch (...) {
        context->streamFailure = std::current_exception();
        return -1;
    }
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) {
    return -1; // opened for reading only
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* context = static_cast<TiffContext*>(handle);
    constexpr auto failed = static_cast<toff_t>(-1);
    if (context->streamFailure)
        return failed;
    try {
        const std::uint64_t current = context->in->tell() - context->base;
        std::uint64_t target = 0;
        const auto signedOffset = static_cast<std::int64_t>(offset);
        switch (whence) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = current + static_cast<std::uint64_t>(signedOffset);
            break;
        case SEEK_END:
            target = context->size + static_cast<std::uint64_t>(signedOffset);
            break;
        default:
            return failed;
        }
        // Past the end is where a writer would go; a reader has nothing there.
        if (target > context->size)
            return failed;
        context->in->seek(static_cast<std::int64_t>(context->base + target), SeekOrigin::Begin);
        return target;
    } catch (...) {
        context->streamFailure = std::current_exception();
        return failed;
    }
}

int closeProc(thandle_t) {
    return 0;
}

toff_t sizeProc(thandle_t handle) {
    return static_cast<TiffContext*>(handle)->size;
}

int mapProc(thandle_t, void**, toff_t*) {
    return 0; // never mapped
}

void unmapProc(thandle_t, void*, toff_t) {}

int errorHandler(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* context = static_cast<TiffContext*>(user);
    if (context->error.empty()) {
        std::array<char, 512> text{};
        std::vsnprintf(text.data(), text.size(), format, arguments);
        context->error = text.data();
        if (context->error.empty())
            context->error = module != nullptr && *module != '\0' ? module : "unknown error";
    }
    return 1; // handled: the process-wide handlers are not called
}

int warningHandler(TIFF*, void*, const char*, const char*, va_list) {
    return 1; // unknown tags and the like: the picture is still read
}

void clearProcessHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

class TiffFile {
public:
    explicit TiffFile(TiffContext& context) : context_(context) {
        clearProcessHandlers();
        TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
        if (options == nullptr)
            throw std::bad_alloc();
        TIFFOpenOptionsSetMaxSingleMemAlloc(options, maxLibtiffAllocation);
        TIFFOpenOptionsSetErrorHandlerExtR(options, errorHandler, &context);
        TIFFOpenOptionsSetWarningHandlerExtR(options, warningHandler, &context);
        // "m": never mapped; "h": the first directory is read at open.
        tiff_ = TIFFClientOpenExt("picture", "rm", &context, readProc, writeProc, seekProc, closeProc,
                                  sizeProc, mapProc, unmapProc, options);
        TIFFOpenOptionsFree(options);
        // libtiff may open the file and still report an error (a damaged first directory).
        try {
            check(tiff_ != nullptr);
        } catch (...) {
            if (tiff_ != nullptr)
                TIFFClose(tiff_);
            throw;
        }
    }
    ~TiffFile() {
        if (tiff_ != nullptr)
            TIFFClose(tiff_);
    }
    TiffFile(const TiffFile&) = delete;
    TiffFile& operator=(const TiffFile&) = delete;

    TIFF* get() const { return tiff_; }

    // Raises what a libtiff call left behind: a stream failure, then libtiff's error; `ok` false
    // without either is a refusal of its own.
    void check(bool ok) const {
        if (context_.streamFailure)
            std::rethrow_exception(context_.streamFailure);
        if (!context_.error.empty())
            refuse("TIFF read error: " + context_.error);
        if (!ok)
            refuse("TIFF read error");
    }

private:
    TiffContext& context_;
    TIFF* tiff_ = nullptr;
};

template <typename T> T field(TIFF* tiff, ttag_t tag, T fallback) {
    T value = fallback;
    if (TIFFGetFieldDefaulted(tiff, tag, &value) != 1)
        return fallback;
    return value;
}

// The checks that bound what decoding the page may cost, before any pixel is read.
void checkPage(const TiffFile& file, std::uint32_t& width, std::uint32_t& height) {
    TIFF* tiff = file.get();
    if (TIFFLastDirectory(tiff) == 0)
        refuse("TIFF of several pages");
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1)
        refuse("TIFF without its size");
    if (width < 1 || height < 1 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > FastImage::maxPixels)
        throw PixelError("Out of memory");
    const auto samples = field<std::uint16_t>(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    const auto bits = field<std::uint16_t>(tiff, TIFFTAG_BITSPERSAMPLE, 1);
    const auto photometric = field<std::uint16_t>(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    const auto compression = field<std::uint16_t>(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    if (samples < 1 || samples > maxSamplesPerPixel)
        refuse("TIFF with too many samples per pixel");
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
        refuse("TIFF bit depth not supported");
    if (photometric == PHOTOMETRIC_SEPARATED)
        refuse("CMYK TIFF");
    if (TIFFIsCODECConfigured(compression) == 0)
        refuse("TIFF compression not supported");
    // libtiff's RGBA interface misplaces the samples of grey 16-bit tiles (its strips are right).
    if (TIFFIsTiled(tiff) != 0 && bits == 16 &&
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE))
        refuse("16-bit grey TIFF in tiles");
    const std::uint32_t pieces = TIFFIsTiled(tiff) != 0 ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    if (pieces < 1 || pieces > maxStripsOrTiles)
        refuse("TIFF with too many strips or tiles");
    file.check(true);
}

ColourType colourTypeOf(const TIFFRGBAImage& reader) {
    if (reader.alpha != 0)
        return ColourType::rgba;
    const bool grey =
        reader.photometric == PHOTOMETRIC_MINISBLACK || reader.photometric == PHOTOMETRIC_MINISWHITE;
    return grey && reader.samplesperpixel == 1 ? ColourType::grey : ColourType::rgb;
}

// Rows of the band, as libtiff's RGBA interface packs them (red in the low byte), into the image.
void storeBand(const std::vector<std::uint32_t>& band, std::uint32_t rows, std::uint32_t firstRow,
               bool associated, FastImage& image) {
    const auto width = static_cast<std::size_t>(image.width);
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::uint32_t* from = band.data() + static_cast<std::size_t>(r) * width;
        std::uint8_t* to = image.pixels.row(firstRow + r);
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t pixel = from[x];
            const auto red = static_cast<std::uint8_t>(TIFFGetR(pixel));
            const auto green = static_cast<std::uint8_t>(TIFFGetG(pixel));
            const auto blue = static_cast<std::uint8_t>(TIFFGetB(pixel));
            switch (image.colourType) {
            case ColourType::grey:
                to[x] = red;
                break;
            case ColourType::rgb:
                to[x * 3] = red;
                to[x * 3 + 1] = green;
                to[x * 3 + 2] = blue;
                break;
            default: {
                const auto alpha = static_cast<std::uint8_t>(TIFFGetA(pixel));
                // The interface premultiplies; PNG and the pixel routines keep straight alpha.
                const auto straight = [alpha, associated](std::uint8_t value) -> std::uint8_t {
                    if (!associated || alpha == 255)
                        return value;
                    if (alpha == 0)
                        return 0;
                    return static_cast<std::uint8_t>(std::min(255u, (value * 255u + alpha / 2u) / alpha));
                };
                to[x * 4] = straight(red);
                to[x * 4 + 1] = straight(green);
                to[x * 4 + 2] = straight(blue);
                to[x * 4 + 3] = alpha;
                break;
            }
            }
        }
    }
}

// Ends the RGBA reader however the decode ends.
class RgbaReader {
public:
    explicit RgbaReader(const TiffFile& file) {
        std::array<char, 1024> message{};
        // TIFFRGBAImageBegin checks first that the reader can take the file (TIFFRGBAImageOK).
        begun_ = TIFFRGBAImageBegin(&reader_, file.get(), 1, message.data()) != 0;
        if (!begun_) {
            file.check(true);
            refuse("TIFF not supported: " + std::string(message.data()));
        }
        reader_.req_orientation = ORIENTATION_TOPLEFT;
    }
    ~RgbaReader() {
        if (begun_)
            TIFFRGBAImageEnd(&reader_);
    }
    RgbaReader(const RgbaReader&) = delete;
    RgbaReader& operator=(const RgbaReader&) = delete;

    TIFFRGBAImage& get() { return reader_; }

private:
    TIFFRGBAImage reader_{};
    bool begun_ = false;
};

// The context of a file read from the stream's position to its end.
TiffContext contextOf(InputStream& in) {
    TiffContext context;
    context.in = &in;
    context.base = in.tell();
    in.seek(0, SeekOrigin::End);
    const std::uint64_t end = in.tell();
    in.seek(static_cast<std::int64_t>(context.base), SeekOrigin::Begin);
    if (end < context.base + 8)
        refuse("Not a TIFF file");
    context.size = end - context.base;
    return context;
}

void decodeSeekable(InputStream& in, FastImage& image) {
    TiffContext context = contextOf(in);
    const TiffFile file(context);
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    checkPage(file, width, height);
    RgbaReader rgba(file);
    TIFFRGBAImage& reader = rgba.get();

    // Bands follow the strips (or rows of tiles), so that each is decoded once, as far as the
    // band's bound allows.
    std::uint32_t bandRows = 0;
    if (TIFFIsTiled(file.get()) != 0)
        bandRows = field<std::uint32_t>(file.get(), TIFFTAG_TILELENGTH, 0);
    else
        bandRows = field<std::uint32_t>(file.get(), TIFFTAG_ROWSPERSTRIP, height);
    const std::uint64_t rowBytes = std::uint64_t{width} * 4;
    const auto mostRows = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, tiffBandBytes / rowBytes));
    bandRows = std::clamp<std::uint32_t>(bandRows, 1, std::min(height, mostRows));

    image.allocate(colourTypeOf(reader), static_cast<int>(width), static_cast<int>(height));
    image.bitDepth = 8;
    const bool associated = reader.alpha == EXTRASAMPLE_ASSOCALPHA || reader.alpha == EXTRASAMPLE_UNASSALPHA;
    // A file stored bottom first is flipped by the reader within the rows of each call: the band
    // of rows [row, row + rows) from the top is then read from as many rows from the bottom.
    const std::uint16_t orientation = reader.orientation;
    const bool bottomFirst = orientation == ORIENTATION_BOTLEFT || orientation == ORIENTATION_BOTRIGHT ||
                             orientation == ORIENTATION_LEFTBOT || orientation == ORIENTATION_RIGHTBOT;
    std::vector<std::uint32_t> band(static_cast<std::size_t>(width) * bandRows);
    for (std::uint32_t row = 0; row < height; row += bandRows) {
        const std::uint32_t rows = std::min(bandRows, height - row);
        reader.row_offset = static_cast<int>(bottomFirst ? height - row - rows : row);
        reader.col_offset = 0;
        const int ok = TIFFRGBAImageGet(&reader, band.data(), width, rows);
        file.check(ok != 0);
        storeBand(band, rows, row, associated, image);
    }
}

} // namespace

bool readTiffSize(InputStream& in, int& width, int& height) {
    try {
        TiffContext context = contextOf(in);
        const TiffFile file(context);
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        checkPage(file, w, h);
        width = static_cast<int>(w);
        height = static_cast<int>(h);
        return true;
    } catch (const PixelError&) {
        return false;
    }
}

void decodeTiff(InputStream& in, FastImage& image) {
    try {
        decodeSeekable(in, image);
        return;
    } catch (const SeekNotSupportedException&) {
    }
    // A stream that cannot seek is read through a working copy.
    TempFile copy("mwl");
    {
        TempFileOutputStream out(copy);
        copyStream(in, out);
        out.flush();
    }
    TempFileInputStream stream(copy);
    decodeSeekable(stream, image);
}

} // namespace trelvane
