/*
 * Makes small PNG and JPEG files for the codec tests and takes files apart again, calling libpng
 * and libjpeg directly so that a codec is not checked only against itself. A fixture describes the
 * picture and its format; the encode functions turn it into bytes, and the read functions turn
 * bytes back into samples and format details. Chunk and marker functions work on the raw file
 * structure, for tests that inspect or rebuild it. Library errors jump back into a small function
 * that returns false, and the caller then frees the library's state and records a test failure.
 * The rest compares pictures, simulates failing streams and wraps the codecs to work on byte
 * vectors.
 */
#include "tests/unit/codecs/CodecFixtures.h"

#include "pictures/Codecs.h"
#include "streams/Exception.h"
#include "streams/MemoryInputStream.h"
#include "streams/MemoryOutputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace trelvane::test {
namespace {

// ---- libpng plumbing. As in the codecs, every setjmp lives in a function with plain locals. ----

[[noreturn]] void pngJump(png_structp png, png_const_charp) {
    // An error handler must not return to libpng. The jump lands in the setjmp of whichever
    // plumbing function is running.
    png_longjmp(png, 1);
}

// Keeps warnings out of the test output.
void pngQuiet(png_structp, png_const_charp) {}

void appendPng(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    // An exception must not pass through libpng's C frames, and png_error jumps away, so it is
    // called only once the catch block has been left.
    bool appended = false;
    try {
        out->insert(out->end(), data, data + length);
        appended = true;
    } catch (...) {
    }
    if (!appended)
        png_error(png, "append failed");
}

// Memory needs no flush, but a null pointer would make libpng use its own, which takes the target
// for a FILE.
void pngNoFlush(png_structp) {}

// Returns false after a libpng error. The vectors and the output belong to the caller, because a
// jump past objects with destructors is undefined.
bool writePngFile(png_structp png, png_infop info, const PngFixture* fixture, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    // Lifts libpng's default limit of a million pixels per side to the format's own maximum.
    png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_IHDR(png, info, fixture->width, fixture->height, fixture->bitDepth, fixture->colourType,
                 fixture->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!fixture->palette.empty())
        png_set_PLTE(png, info, fixture->palette.data(), static_cast<int>(fixture->palette.size()));
    if (!fixture->paletteAlpha.empty())
        png_set_tRNS(png, info, fixture->paletteAlpha.data(), static_cast<int>(fixture->paletteAlpha.size()),
                     nullptr);
    // For colour types without a palette, transparency is one colour instead of a list of alphas.
    if (fixture->colourKey)
        png_set_tRNS(png, info, nullptr, 0, &*fixture->colourKey);
    png_write_info(png, info);
    // Takes the whole image at once and goes through the Adam7 passes itself when the fixture is
    // interlaced.
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// A read position in bytes owned by the caller, which must outlive the reading.
struct MemorySource {
    const Bytes* bytes = nullptr;
    std::size_t position = 0;
};

void readMemory(png_structp png, png_bytep data, size_t length) {
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    // Compares with what is left. The position never passes the size, so the subtraction cannot
    // wrap.
    if (source->bytes->size() - source->position < length)
        png_error(png, "end of data");
    std::memcpy(data, source->bytes->data() + source->position, length);
    source->position += length;
}

// Reads up to the first row and reports the row size. Reading stops here so that the caller can
// allocate the rows outside any function with a setjmp.
bool readPngHeader(png_structp png, png_infop info, PngContents* contents, size_t* rowBytes) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    png_get_IHDR(png, info, &contents->width, &contents->height, &contents->bitDepth, &contents->colourType,
                 nullptr, nullptr, nullptr);
    png_colorp palette = nullptr;
    int paletteSize = 0;
    // The palette belongs to libpng and goes away with its structures, so it is copied.
    if (png_get_PLTE(png, info, &palette, &paletteSize) != 0)
        contents->palette.assign(palette, palette + paletteSize);
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    png_color_16p key = nullptr;
    if (png_get_tRNS(png, info, &alpha, &alphaCount, &key) != 0) {
        // The same chunk holds a list of alphas for a palette picture and a single transparent
        // colour for the others.
        if (contents->colourType == PNG_COLOR_TYPE_PALETTE) {
            contents->paletteAlpha.assign(alpha, alpha + alphaCount);
        } else {
            contents->hasColourKey = true;
            contents->colourKey = *key;
        }
    }
    png_set_interlace_handling(png);
    // Must come before the row size is asked for. No transformation is requested, so rows keep the
    // file's bit depth, with small samples still packed.
    png_read_update_info(png, info);
    *rowBytes = png_get_rowbytes(png, info);
    return true;
}

// Sets its own jump target, since the one from readPngHeader died when that function returned.
bool readPngRows(png_structp png, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    // Reads on to the end of the file, so damage after the picture data is noticed too.
    png_read_end(png, nullptr);
    return true;
}

// The checksum of a PNG chunk, which covers the type and the data but not the length. For "IEND"
// without data it is 0xAE426082.
std::uint32_t crc32(const std::string& type, const Bytes& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    auto add = [&crc](std::uint8_t byte) {
        crc ^= byte;
        // The negated low bit is a mask of all ones or all zeros, so the polynomial is applied
        // only when the bit shifted out is 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    };
    for (char c : type)
        add(static_cast<std::uint8_t>(c));
    for (std::uint8_t byte : data)
        add(byte);
    return crc ^ 0xFFFFFFFFu;
}

// Highest byte first: 13 is written as 00 00 00 0D.
void putBigEndian32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Widens the bytes before shifting, so that a high first byte does not run into the sign bit of an
// int.
std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// ---- libjpeg plumbing ----

struct JpegErrors {
    // Has to stay the first member: cinfo->err points to it and is cast back to the whole struct
    // to reach the jump buffer.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Replaces libjpeg's own handler, which would end the process.
[[noreturn]] void jpegJump(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

void jpegQuiet(j_common_ptr) {}

void setUpJpegErrors(JpegErrors& errors) {
    // Fills in the complete handler table, so the two replacements have to follow it.
    jpeg_std_error(&errors.pub);
    errors.pub.error_exit = jpegJump;
    errors.pub.output_message = jpegQuiet;
}

// Writes the fixture into a buffer that libjpeg allocates. Buffer and size live in the caller,
// which can still free the memory after a jump.
bool writeJpegFile(j_compress_ptr cinfo, const JpegFixture* fixture, unsigned char** buffer, unsigned long* size) {
    if (setjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump))
        return false;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, buffer, size);
    cinfo->image_width = fixture->width;
    cinfo->image_height = fixture->height;
    cinfo->input_components = fixture->components;
    cinfo->in_color_space = fixture->inputSpace;
    // Needs the input colour space set above, and chooses the file's colour space and sampling
    // from it.
    jpeg_set_defaults(cinfo);
    // Has to follow the defaults, which would overwrite it, and precede the sampling factors,
    // which it resets.
    if (fixture->fileSpace)
        jpeg_set_colorspace(cinfo, *fixture->fileSpace);
    jpeg_set_quality(cinfo, fixture->quality, TRUE);
    if (cinfo->num_components > 1) {
        cinfo->comp_info[0].h_samp_factor = fixture->lumaSampling[0];
        cinfo->comp_info[0].v_samp_factor = fixture->lumaSampling[1];
    }
    cinfo->restart_in_rows = fixture->restartRows;
    // Comes after the colour space is final, because the scan script depends on the components.
    if (fixture->progressive)
        jpeg_simple_progression(cinfo);
    jpeg_start_compress(cinfo, TRUE);
    // Extra markers are accepted only between the start of compression and the first row.
    for (const Bytes& marker : fixture->app2Markers)
        jpeg_write_marker(cinfo, JPEG_APP0 + 2, marker.data(), static_cast<unsigned int>(marker.size()));
    const std::size_t rowBytes = std::size_t{fixture->width} * static_cast<std::size_t>(fixture->components);
    while (cinfo->next_scanline < cinfo->image_height) {
        // The const is cast away because libjpeg's row type lacks it; compression only reads the
        // row.
        JSAMPROW row = const_cast<JSAMPROW>(fixture->samples.data() + cinfo->next_scanline * rowBytes);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

bool readJpegHeader(j_decompress_ptr cinfo, const Bytes* bytes) {
    if (setjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump))
        return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, bytes->data(), static_cast<unsigned long>(bytes->size()));
    jpeg_read_header(cinfo, TRUE);
    // Undoes the file's luma and chroma encoding but goes no further: YCbCr is read as RGB, and
    // YCCK as CMYK. Greyscale keeps the library's default.
    switch (cinfo->jpeg_color_space) {
    case JCS_YCbCr:
    case JCS_RGB:
        cinfo->out_color_space = JCS_RGB;
        break;
    case JCS_YCCK:
    case JCS_CMYK:
        cinfo->out_color_space = JCS_CMYK;
        break;
    default:
        break;
    }
    // Makes the output size known before decompression starts, so that the caller can allocate the
    // samples.
    jpeg_calc_output_dimensions(cinfo);
    return true;
}

// Expects room for width * height * components bytes, taken from the dimensions computed by
// readJpegHeader.
bool readJpegRows(j_decompress_ptr cinfo, std::uint8_t* samples) {
    if (setjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump))
        return false;
    jpeg_start_decompress(cinfo);
    const std::size_t rowBytes = std::size_t{cinfo->output_width} * static_cast<std::size_t>(cinfo->output_components);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = samples + cinfo->output_scanline * rowBytes;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

} // namespace

// ---- PNG ----

int pngChannels(int colourType) {
    switch (colourType) {
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    // Greyscale and palette pictures both have one sample per pixel.
    default:
        return 1;
    }
}

// A repeatable pattern, row by row with the channels interleaved, in which neighbouring pixels and
// channels normally differ.
std::vector<std::uint16_t> patternSamples(std::uint32_t width, std::uint32_t height, int channels,
                                          std::uint32_t modulus) {
    std::vector<std::uint16_t> samples;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (std::uint32_t c = 0; c < static_cast<std::uint32_t>(channels); ++c) {
                // Values for 16 bits take larger steps so that both bytes are exercised. At x = y
                // = c = 1 the sample is 15 for a modulus of 256 but 19921 for 65536; a modulus of
                // 4 leaves 3, which fits in 2 bits.
                const std::uint32_t value = modulus > 256 ? x * 9001 + y * 3001 + c * 7919 : 3 * x + 5 * y + 7 * c;
                samples.push_back(static_cast<std::uint16_t>(value % modulus));
            }
    return samples;
}

PngFixture pngFixture(int colourType, int bitDepth, std::uint32_t width, std::uint32_t height) {
    PngFixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.bitDepth = bitDepth;
    fixture.colourType = colourType;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        const int entries = std::min(1 << bitDepth, 256);
        // The factors spread the colours and the remainder keeps them in a byte: entry 2 is 74,
        // 182, 253.
        for (int i = 0; i < entries; ++i)
            fixture.palette.push_back(png_color{static_cast<png_byte>(i * 37 % 256), static_cast<png_byte>(i * 91 % 256),
                                                static_cast<png_byte>(255 - i)});
        // The number of entries is the modulus, so no sample points outside the palette.
        fixture.samples = patternSamples(width, height, 1, static_cast<std::uint32_t>(entries));
    } else {
        fixture.samples = patternSamples(width, height, pngChannels(colourType), 1u << bitDepth);
    }
    return fixture;
}

Bytes encodePngFixture(const PngFixture& fixture) {
    const std::size_t samplesPerRow = std::size_t{fixture.width} * static_cast<std::size_t>(pngChannels(fixture.colourType));
    // Rounds up to whole bytes: five samples of 2 bits are 10 bits and take 2 bytes.
    const std::size_t rowBytes = (samplesPerRow * static_cast<std::size_t>(fixture.bitDepth) + 7) / 8;
    // Starts at zero, which the packing below relies on when it ORs small samples into a shared
    // byte.
    std::vector<Bytes> packed(fixture.height, Bytes(rowBytes));
    for (std::size_t y = 0; y < fixture.height; ++y) {
        for (std::size_t i = 0; i < samplesPerRow; ++i) {
            // Throws if the fixture has fewer samples than its size calls for.
            const std::uint16_t value = fixture.samples.at(y * samplesPerRow + i);
            Bytes& row = packed[y];
            if (fixture.bitDepth == 16) {
                // PNG stores 16-bit samples with the high byte first.
                row[2 * i] = static_cast<std::uint8_t>(value >> 8);
                row[2 * i + 1] = static_cast<std::uint8_t>(value);
            } else if (fixture.bitDepth == 8) {
                row[i] = static_cast<std::uint8_t>(value);
            } else {
                const std::size_t bit = i * static_cast<std::size_t>(fixture.bitDepth);
                // The leftmost sample goes into the highest bits. At depth 2, sample 1 starts at
                // bit 2 and is shifted by 8 - 2 - 2 = 4.
                const int shift = 8 - fixture.bitDepth - static_cast<int>(bit % 8);
                row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | (value << shift));
            }
        }
    }
    // These point into packed, which must not be resized from here on.
    std::vector<png_bytep> rows;
    for (Bytes& row : packed)
        rows.push_back(row.data());

    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngJump, pngQuiet);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, appendPng, pngNoFlush);
    const bool written = writePngFile(png, info, &fixture, rows.data());
    png_destroy_write_struct(&png, &info);
    EXPECT_TRUE(written) << "libpng refused the fixture";
    // A refused fixture fails the test and gives empty bytes, never a half-written file.
    return written ? out : Bytes{};
}

PngContents readPngFixture(const Bytes& bytes) {
    PngContents contents;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngJump, pngQuiet);
    png_infop info = png_create_info_struct(png);
    MemorySource source{&bytes, 0};
    png_set_read_fn(png, &source, readMemory);
    size_t rowBytes = 0;
    // First the header, then the allocation, then the rows: the buffers need the sizes, and they
    // have to exist before libpng writes into them.
    bool read = readPngHeader(png, info, &contents, &rowBytes);
    std::vector<Bytes> packed;
    std::vector<png_bytep> rows;
    if (read) {
        packed.assign(contents.height, Bytes(rowBytes));
        for (Bytes& row : packed)
            rows.push_back(row.data());
        read = readPngRows(png, rows.data());
    }
    png_destroy_read_struct(&png, &info, nullptr);
    EXPECT_TRUE(read) << "libpng refused the output";
    if (!read)
        return {};
    const std::size_t samplesPerRow = std::size_t{contents.width} * static_cast<std::size_t>(pngChannels(contents.colourType));
    for (const Bytes& row : packed) {
        for (std::size_t i = 0; i < samplesPerRow; ++i) {
            if (contents.bitDepth == 16) {
                contents.samples.push_back(static_cast<std::uint16_t>((row[2 * i] << 8) | row[2 * i + 1]));
            } else {
                // The reverse of the packing in encodePngFixture. For 8 bits the shift is 0 and
                // the mask 255, so the byte comes out unchanged.
                const std::size_t bit = i * static_cast<std::size_t>(contents.bitDepth);
                const int shift = 8 - contents.bitDepth - static_cast<int>(bit % 8);
                contents.samples.push_back(
                    static_cast<std::uint16_t>((row[bit / 8] >> shift) & ((1 << contents.bitDepth) - 1)));
            }
        }
    }
    return contents;
}

std::vector<PngChunk> pngChunks(const Bytes& png) {
    std::vector<PngChunk> chunks;
    // Skips the signature.
    std::size_t position = 8;
    // Twelve bytes are the least a chunk takes: length, type and checksum at four each. A header
    // with 13 bytes of data therefore takes 25, and the next chunk starts at 33.
    while (position + 12 <= png.size()) {
        const std::uint32_t length = bigEndian32(&png[position]);
        PngChunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(&png[position + 4]), 4);
        chunk.data.assign(png.begin() + static_cast<std::ptrdiff_t>(position + 8),
                          png.begin() + static_cast<std::ptrdiff_t>(position + 8 + length));
        chunks.push_back(std::move(chunk));
        position += 12 + length;
    }
    return chunks;
}

// Lengths and checksums are computed afresh, so chunks from pngChunks can be changed, dropped or
// reordered and still carry matching ones.
Bytes pngFromChunks(const std::vector<PngChunk>& chunks) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const PngChunk& chunk : chunks) {
        putBigEndian32(out, static_cast<std::uint32_t>(chunk.data.size()));
        out.insert(out.end(), chunk.type.begin(), chunk.type.end());
        out.insert(out.end(), chunk.data.begin(), chunk.data.end());
        putBigEndian32(out, crc32(chunk.type, chunk.data));
    }
    return out;
}

// ---- JPEG ----

Bytes smoothSamples(std::uint32_t width, std::uint32_t height, int components) {
    // A gentle slope that lossy compression changes little. The largest value, with four
    // components, is 10 + 119 + 59 + 60 = 248, so no sample wraps around in its byte.
    Bytes samples;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                samples.push_back(static_cast<std::uint8_t>(10 + x * 120 / width + y * 60 / height +
                                                            20 * static_cast<std::uint32_t>(c)));
    return samples;
}

JpegFixture jpegFixture(int components, J_COLOR_SPACE inputSpace, std::uint32_t width, std::uint32_t height) {
    JpegFixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.components = components;
    fixture.inputSpace = inputSpace;
    fixture.samples = smoothSamples(width, height, components);
    return fixture;
}

// Sequence and count are written as given, without a check, so a marker can also be made that does
// not fit its neighbours.
Bytes iccMarker(int sequence, int count, const Bytes& piece) {
    Bytes data = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    data.push_back(static_cast<std::uint8_t>(sequence));
    data.push_back(static_cast<std::uint8_t>(count));
    data.insert(data.end(), piece.begin(), piece.end());
    return data;
}

std::vector<Bytes> iccMarkers(const Bytes& profile) {
    // A marker's length field reaches 65535 and counts its own two bytes; the 14 bytes iccMarker
    // puts in front leave 65519 for the profile.
    constexpr std::size_t piece = 65519;
    // Rounds up: 65520 bytes need two markers, the second with a single byte. An empty profile
    // gives none.
    const std::size_t count = (profile.size() + piece - 1) / piece;
    std::vector<Bytes> markers;
    for (std::size_t i = 0; i < count; ++i) {
        const auto from = profile.begin() + static_cast<std::ptrdiff_t>(i * piece);
        const auto to = profile.begin() + static_cast<std::ptrdiff_t>(std::min(profile.size(), (i + 1) * piece));
        // Sequence numbers start at 1.
        markers.push_back(iccMarker(static_cast<int>(i + 1), static_cast<int>(count), Bytes(from, to)));
    }
    return markers;
}

Bytes encodeJpegFixture(const JpegFixture& fixture) {
    // Zeroed, so that destroying it works even if creating it failed.
    jpeg_compress_struct cinfo{};
    JpegErrors errors{};
    setUpJpegErrors(errors);
    cinfo.err = &errors.pub;
    // Null makes libjpeg allocate the buffer with malloc. It stays the caller's after the destroy
    // call, so it is copied and then freed here.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool written = writeJpegFile(&cinfo, &fixture, &buffer, &size);
    jpeg_destroy_compress(&cinfo);
    Bytes out;
    if (written && buffer != nullptr)
        out.assign(buffer, buffer + size);
    std::free(buffer);
    EXPECT_TRUE(written) << "libjpeg refused the fixture";
    return out;
}

JpegContents readJpegFixture(const Bytes& bytes) {
    JpegContents contents;
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    setUpJpegErrors(errors);
    cinfo.err = &errors.pub;
    bool read = readJpegHeader(&cinfo, &bytes);
    if (read) {
        contents.width = cinfo.output_width;
        contents.height = cinfo.output_height;
        contents.components = cinfo.output_components;
        contents.fileSpace = cinfo.jpeg_color_space;
        // Sized between the two steps, from the output dimensions that the header step computed.
        contents.samples.resize(std::size_t{contents.width} * contents.height * static_cast<std::size_t>(contents.components));
        read = readJpegRows(&cinfo, contents.samples.data());
    }
    jpeg_destroy_decompress(&cinfo);
    EXPECT_TRUE(read) << "libjpeg refused the output";
    return read ? contents : JpegContents{};
}

// Lists the segments up to and including the start of scan. It stops without an error at the first
// thing that is not a complete segment and returns what it has.
std::vector<JpegMarker> jpegMarkers(const Bytes& jpeg) {
    std::vector<JpegMarker> markers;
    std::size_t position = 2; // after SOI
    while (position + 4 <= jpeg.size()) {
        if (jpeg[position] != 0xFF)
            break;
        const std::size_t start = position;
        // A marker code may follow more than one 0xFF; the recorded offset is that of the first.
        while (position < jpeg.size() && jpeg[position] == 0xFF)
            ++position;
        if (position + 3 > jpeg.size())
            break;
        const int code = jpeg[position];
        // The length counts its own two bytes but not the marker code. In FF E2 00 05 01 02 03 it
        // is 5, which leaves three bytes of data.
        const std::size_t length = (std::size_t{jpeg[position + 1]} << 8) | jpeg[position + 2];
        if (length < 2 || position + 1 + length > jpeg.size())
            break;
        JpegMarker marker;
        marker.code = code;
        marker.offset = start;
        marker.data.assign(jpeg.begin() + static_cast<std::ptrdiff_t>(position + 3),
                           jpeg.begin() + static_cast<std::ptrdiff_t>(position + 1 + length));
        markers.push_back(std::move(marker));
        position += 1 + length;
        // Compressed picture data follows the start of scan and has no length to step over.
        if (code == 0xDA)
            break;
    }
    return markers;
}

// ---- Comparisons and streams ----

double psnr(const Bytes& a, const Bytes& b) {
    // Pictures of different sizes get the worst score, so a test that asks for a minimum fails.
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double difference = static_cast<double>(a[i]) - static_cast<double>(b[i]);
        sum += difference * difference;
    }
    // Equal pictures would otherwise divide by zero.
    if (sum == 0.0)
        return std::numeric_limits<double>::infinity();
    // A mean squared error of 1 gives about 48.1.
    return 10.0 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size())));
}

// Copies the rows without the padding the stride may add, so that two images can be compared byte
// by byte. A palette image gives its indices, one byte per pixel, and not its colours.
Bytes packedPixels(const FastImage& image) {
    Bytes out;
    const bool palette = image.colourType == ColourType::palette;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * (palette ? 1 : static_cast<std::size_t>(image.bytesPerPixel()));
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = palette ? image.indices.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.stride)
                                          : image.pixels.row(static_cast<std::size_t>(y));
        out.insert(out.end(), row, row + rowBytes);
    }
    return out;
}

void FailingOutputStream::write(const void* buffer, std::size_t length) {
    // A write that ends exactly at the limit still succeeds. One that would pass it throws and
    // counts nothing.
    if (written_ + length > allowed_)
        throw IOException(textDetail("no room left"));
    written_ += length;
    (void)buffer;
}

void FailingOutputStream::flush() {
    if (failFlush_)
        throw IOException(textDetail("flush failed"));
}

std::size_t FailingInputStream::read(void* buffer, std::size_t length) {
    // Shortened to what is left, so at the end the count is 0 and the read returns 0 instead of
    // failing.
    const std::size_t count = std::min(length, bytes_.size() - position_);
    // The whole read fails if it would cross the limit, and the position stays where it was.
    if (position_ + count > allowed_)
        throw IOException(textDetail("read failed"));
    std::memcpy(buffer, bytes_.data() + position_, count);
    position_ += count;
    return count;
}

int FailingInputStream::readByte() {
    std::uint8_t value = 0;
    // The unsigned byte becomes an int, so 0xFF is returned as 255 and cannot be mistaken for the
    // end, which is -1.
    return read(&value, 1) == 1 ? value : -1;
}

// Runs the decoder under test, unlike readPngFixture, which asks libpng. An exception from the
// decoder reaches the calling test.
std::unique_ptr<FastImage> decodePngBytes(const Bytes& bytes) {
    auto image = std::make_unique<FastImage>();
    MemoryInputStream in(bytes.data(), bytes.size());
    decodePng(in, *image);
    return image;
}

std::unique_ptr<FastImage> decodeJpegBytes(const Bytes& bytes) {
    auto image = std::make_unique<FastImage>();
    MemoryInputStream in(bytes.data(), bytes.size());
    decodeJpeg(in, *image);
    return image;
}

// Encodes into memory with the codec under test; readPngFixture can then check the result
// independently.
Bytes encodePngBytes(const FastImage& image) {
    MemoryOutputStream out;
    encodePng(image, out);
    return out.take();
}

Bytes encodeJpegBytes(const FastImage& image) {
    MemoryOutputStream out;
    encodeJpeg(image, out);
    return out.take();
}

} // namespace trelvane::test
