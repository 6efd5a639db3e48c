#pragma once

// Picture fixtures for the codec tests, made and read back with libpng and libjpeg directly so
// that the codecs are checked against the libraries rather than against themselves.

#include "pictures/FastImage.h"
#include "streams/InputStream.h"
#include "streams/OutputStream.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trelvane::test {

using Bytes = std::vector<std::uint8_t>;

// ---- PNG ----

// A PNG to write: samples are unpacked, one value per channel of the colour type (the index for a
// palette image), rows top first.
struct PngFixture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_GRAY;
    std::vector<std::uint16_t> samples;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha; // tRNS of a palette image
    std::optional<png_color_16> colourKey; // tRNS of a grey or RGB image
    bool interlaced = false;
};

int pngChannels(int colourType);

// width x height x channels samples: sample(x, y, c) = (3x + 5y + 7c) modulo `modulus` for small
// moduli, spread over the whole range for 16-bit images.
std::vector<std::uint16_t> patternSamples(std::uint32_t width, std::uint32_t height, int channels,
                                          std::uint32_t modulus);

// A fixture of the given layout with patterned samples (and a patterned palette of 2^depth
// entries, limited to 256, for palette images).
PngFixture pngFixture(int colourType, int bitDepth, std::uint32_t width = 7, std::uint32_t height = 5);

Bytes encodePngFixture(const PngFixture& fixture);

// A PNG as stored: header values, unpacked samples at the file's own depth, palette and tRNS.
struct PngContents {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;
    std::vector<std::uint16_t> samples;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    bool hasColourKey = false;
    png_color_16 colourKey{};
};

// Fails the current test (and returns empty contents) when libpng refuses the bytes.
PngContents readPngFixture(const Bytes& bytes);

// Chunk-level surgery for damaged fixtures.
struct PngChunk {
    std::string type;
    Bytes data;
};
std::vector<PngChunk> pngChunks(const Bytes& png);
Bytes pngFromChunks(const std::vector<PngChunk>& chunks); // with fresh checksums

// ---- JPEG ----

struct JpegFixture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 3;
    J_COLOR_SPACE inputSpace = JCS_RGB;
    std::optional<J_COLOR_SPACE> fileSpace; // the library's default for the input when absent
    Bytes samples;                          // width x height x components, rows top first
    int quality = 90;
    bool progressive = false;
    int lumaSampling[2] = {2, 2};   // horizontal, vertical factor of the first component (2, 2: 4:2:0)
    int restartRows = 0;            // a restart marker every this many MCU rows (0: none)
    std::vector<Bytes> app2Markers; // written as given, right after the header
};

// Smooth ramps (no value above 250), so that the lossy round trips have a high PSNR.
Bytes smoothSamples(std::uint32_t width, std::uint32_t height, int components);
JpegFixture jpegFixture(int components, J_COLOR_SPACE inputSpace, std::uint32_t width = 32,
                        std::uint32_t height = 24);

// APP2 marker data carrying an ICC profile the usual way: pieces of at most 65519 bytes.
std::vector<Bytes> iccMarkers(const Bytes& profile);
Bytes iccMarker(int sequence, int count, const Bytes& piece);

Bytes encodeJpegFixture(const JpegFixture& fixture);

struct JpegContents {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 0;
    J_COLOR_SPACE fileSpace = JCS_UNKNOWN;
    Bytes samples; // decoded to grey, RGB or CMYK by the file's colour space
};

// Fails the current test (and returns empty contents) when libjpeg refuses the bytes.
JpegContents readJpegFixture(const Bytes& bytes);

// The markers of a JPEG from SOI up to the first SOS: code and data (without the length field).
struct JpegMarker {
    int code = 0;
    std::size_t offset = 0; // of the 0xFF byte
    Bytes data;
};
std::vector<JpegMarker> jpegMarkers(const Bytes& jpeg);

// ---- Comparisons and streams ----

// Peak signal-to-noise ratio in dB; infinite for equal inputs.
double psnr(const Bytes& a, const Bytes& b);

// The pixel bytes of an image without row padding (bytesPerPixel x width per row); palette
// images give their indices.
Bytes packedPixels(const FastImage& image);

// Accepts `allowed` bytes, then throws IOException; flush throws when asked to.
class FailingOutputStream : public OutputStream {
public:
    FailingOutputStream(std::size_t allowed, bool failFlush) : allowed_(allowed), failFlush_(failFlush) {}
    void writeByte(std::uint8_t value) override { write(&value, 1); }
    void write(const void* buffer, std::size_t length) override;
    void flush() override;

private:
    std::size_t allowed_;
    bool failFlush_;
    std::size_t written_ = 0;
};

// Delivers `allowed` bytes of a block, then throws IOException.
class FailingInputStream : public InputStream {
public:
    FailingInputStream(const Bytes& bytes, std::size_t allowed) : bytes_(bytes), allowed_(allowed) {}
    std::size_t read(void* buffer, std::size_t length) override;
    int readByte() override;
    std::uint64_t tell() override { return position_; }

private:
    const Bytes& bytes_;
    std::size_t allowed_;
    std::size_t position_ = 0;
};

// Names a parameterised test after the `name` of its case.
struct CaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& param) const {
        return param.param.name;
    }
};

// Decodes through the codecs from a MemoryInputStream.
std::unique_ptr<FastImage> decodePngBytes(const Bytes& bytes);
std::unique_ptr<FastImage> decodeJpegBytes(const Bytes& bytes);
// Encodes through the codecs into a MemoryOutputStream.
Bytes encodePngBytes(const FastImage& image);
Bytes encodeJpegBytes(const FastImage& image);

} // namespace trelvane::test
