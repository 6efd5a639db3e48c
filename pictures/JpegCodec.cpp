// JPEG decoding and encoding through libjpeg (the 6b interface, library version 62), reading from
// an InputStream and writing to an OutputStream, with an embedded ICC profile carried in APP2
// markers.
//
// libjpeg reports errors through error_exit, which here jumps back (longjmp) to the last setjmp.
// Every libjpeg call that can fail runs inside a small function whose own locals are plain
// values, so a jump skips no destructor; the C++ objects are owned by the caller. The source and
// destination managers never let a C++ exception travel through libjpeg: they catch it, remember
// it and raise a libjpeg error once the catch block has been left. After an error the library
// state is only destroyed, never used again.
//
// Hostile input: the image is allocated (and so bounded by FastImage::maxPixels) before
// jpeg_start_decompress makes libjpeg's own whole-image buffers, and a progress monitor stops a
// file with more than maxScans scans, since each scan of a progressive file costs a pass over
// every block and this library version has no scan limit of its own.
#include "pictures/Codecs.h"

#include "pictures/PixelOps.h"
#include "streams/Exception.h"
#include "streams/TempFile.h"

#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

static_assert(JPEG_LIB_VERSION == 62, "the libjpeg 6b interface is expected");

namespace trelvane {
namespace {

constexpr std::size_t bufferSize = 4096;
constexpr int maxScans = 1000;

constexpr int iccMarker = JPEG_APP0 + 2;
constexpr std::array<JOCTET, 12> iccIdentifier = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr std::size_t iccHeaderBytes = iccIdentifier.size() + 2; // identifier, sequence number, count
constexpr std::size_t maxIccPiece = 65533 - iccHeaderBytes;      // largest marker data less the header

// ---- Error handling shared by both directions ----

struct ErrorManager {
    jpeg_error_mgr pub; // first, so that the library's pointer is also a pointer to this
    std::jmp_buf jump;
};

[[noreturn]] void jumpBack(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

// Warnings and traces are counted by the library but not printed.
void discardMessage(j_common_ptr) {}

void setUpErrors(ErrorManager& error) {
    jpeg_std_error(&error.pub);
    error.pub.error_exit = jumpBack;
    error.pub.output_message = discardMessage;
}

// ---- Decoding ----

struct DecodeState {
    DecodeState() = default;
    DecodeState(const DecodeState&) = delete;
    DecodeState& operator=(const DecodeState&) = delete;
    ~DecodeState() { jpeg_destroy_decompress(&cinfo); } // valid in every state, also when zeroed

    jpeg_decompress_struct cinfo{};
    ErrorManager error{};
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
    InputStream* in = nullptr;
    std::exception_ptr streamFailure; // rethrown once libjpeg has been left
    bool startOfFile = true;
    std::array<JOCTET, bufferSize> buffer{};
};

DecodeState& decodeState(j_decompress_ptr cinfo) {
    return *static_cast<DecodeState*>(cinfo->client_data);
}

void initSource(j_decompress_ptr cinfo) {
    decodeState(cinfo).startOfFile = true;
}

boolean fillInputBuffer(j_decompress_ptr cinfo) {
    DecodeState& state = decodeState(cinfo);
    std::size_t count = 0;
    bool failed = false;
    try {
        count = state.in->read(state.buffer.data(), state.buffer.size());
    } catch (...) {
        state.streamFailure = std::current_exception();
        failed = true;
    }
    if (failed)
        ERREXIT(cinfo, JERR_FILE_READ);
    if (count == 0) {
        if (state.startOfFile)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // Premature end: warn and insert an end-of-image marker so that what was read decodes.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        state.buffer[0] = 0xFF;
        state.buffer[1] = JPEG_EOI;
        count = 2;
    }
    state.source.next_input_byte = state.buffer.data();
    state.source.bytes_in_buffer = count;
    state.startOfFile = false;
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0)
        return;
    jpeg_source_mgr& source = *cinfo->src;
    auto remaining = static_cast<std::size_t>(count);
    while (remaining > source.bytes_in_buffer) {
        remaining -= source.bytes_in_buffer;
        fillInputBuffer(cinfo); // never suspends
    }
    source.next_input_byte += remaining;
    source.bytes_in_buffer -= remaining;
}

void termSource(j_decompress_ptr) {}

void monitorScans(j_common_ptr cinfo) {
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > maxScans)
        ERREXIT(cinfo, JERR_BAD_PROGRESSION);
}

// Creates the decompressor and reads the header; chooses the output colour space. False on any
// error or for a colour space this codec does not take. Locals are plain.
bool readHeader(DecodeState* state) {
    if (setjmp(state->error.jump))
        return false;
    jpeg_CreateDecompress(&state->cinfo, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    state->cinfo.src = &state->source;
    state->cinfo.progress = &state->progress;
    jpeg_save_markers(&state->cinfo, iccMarker, 0xFFFF);
    if (jpeg_read_header(&state->cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    switch (state->cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
        state->cinfo.out_color_space = JCS_GRAYSCALE;
        return true;
    case JCS_RGB:
    case JCS_YCbCr:
        state->cinfo.out_color_space = JCS_RGB;
        return true;
    case JCS_CMYK:
    case JCS_YCCK:
        state->cinfo.out_color_space = JCS_CMYK;
        return true;
    default:
        // Other colour spaces (two components, or more than four) would not fit any colour type.
        return false;
    }
}

// Decodes every row into the image buffer. Locals are plain.
bool readPixels(DecodeState* state, std::uint8_t* pixels, std::size_t stride, int components) {
    if (setjmp(state->error.jump))
        return false;
    j_decompress_ptr cinfo = &state->cinfo;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_width != cinfo->image_width || cinfo->output_height != cinfo->image_height ||
        cinfo->output_components != components)
        return false;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = pixels + static_cast<std::size_t>(cinfo->output_scanline) * stride;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// Decodes every row at full size into the one row buffer, handing the rows the reducer asks for to
// it: the same rows, and the same failures, as readPixels. Locals are plain.
bool readReducedRows(DecodeState* state, pixelops::AreaReducer* reducer, JSAMPLE* row) {
    if (setjmp(state->error.jump))
        return false;
    j_decompress_ptr cinfo = &state->cinfo;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_width != cinfo->image_width || cinfo->output_height != cinfo->image_height ||
        cinfo->output_components != 1)
        return false;
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION y = cinfo->output_scanline;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
            return false;
        if (reducer->nextRow() == y)
            reducer->addRow(y, row);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// The scaled, cropped decode of a part of the picture, prepared beforehand as plain values.
struct RegionJob {
    unsigned int scaleEighths = 8;
    JDIMENSION expectedWidth = 0;  // the scaled picture's size, as computed beforehand
    JDIMENSION expectedHeight = 0;
    JDIMENSION firstColumn = 0;    // the scaled columns and rows wanted
    JDIMENSION columns = 0;
    JDIMENSION firstRow = 0;
    JDIMENSION rows = 0;
    int components = 0;
    bool plainUpsampling = false;             // repeat colour samples rather than interpolate them
    pixelops::AreaReducer* reducer = nullptr; // takes the wanted rows, the first wanted column first
    JSAMPLE* scanline = nullptr;    // one scaled row of expectedWidth pixels
};

// Whether the file has more than one scan, read after the header. Locals are plain.
bool hasMultipleScans(DecodeState* state, bool* multiple) {
    if (setjmp(state->error.jump))
        return false;
    *multiple = jpeg_has_multiple_scans(&state->cinfo) != FALSE;
    return true;
}

// The scaled size of the picture, computed without decoding. Locals are plain.
bool scaledSize(DecodeState* state, unsigned int scaleEighths, JDIMENSION* width, JDIMENSION* height) {
    if (setjmp(state->error.jump))
        return false;
    state->cinfo.scale_num = scaleEighths;
    state->cinfo.scale_denom = 8;
    jpeg_calc_output_dimensions(&state->cinfo);
    *width = state->cinfo.output_width;
    *height = state->cinfo.output_height;
    return true;
}

// Starts the decode of the job's rows and columns: the rows above are skipped and the columns
// outside are left out where libjpeg can (whole iMCU columns); skipped is set to the samples of
// each decoded row before the job's first column. False when the decode does not match the job.
// Runs under the caller's setjmp.
bool startRegion(j_decompress_ptr cinfo, const RegionJob* job, std::size_t* skipped) {
    cinfo->scale_num = job->scaleEighths;
    cinfo->scale_denom = 8;
    cinfo->do_fancy_upsampling = job->plainUpsampling ? FALSE : TRUE;
    jpeg_start_decompress(cinfo);
    if (cinfo->output_width != job->expectedWidth || cinfo->output_height != job->expectedHeight ||
        cinfo->output_components != job->components)
        return false;
    JDIMENSION x = job->firstColumn;
    JDIMENSION width = job->columns;
    if (width < cinfo->output_width)
        jpeg_crop_scanline(cinfo, &x, &width); // widens to whole iMCU columns
    else
        x = 0;
    if (x > job->firstColumn || x + width < job->firstColumn + job->columns || x + width > job->expectedWidth)
        return false;
    if (job->firstRow > 0 && jpeg_skip_scanlines(cinfo, job->firstRow) != job->firstRow)
        return false;
    *skipped = static_cast<std::size_t>(job->firstColumn - x) * static_cast<std::size_t>(job->components);
    return true;
}

// Decodes the job's rows and columns, the rest dropped while copying. Locals are plain.
bool readRegion(DecodeState* state, RegionJob* job) {
    if (setjmp(state->error.jump))
        return false;
    j_decompress_ptr cinfo = &state->cinfo;
    std::size_t skipped = 0;
    if (!startRegion(cinfo, job, &skipped))
        return false;
    // Each row goes to the reducer as it is decoded; no more of the picture is ever held.
    for (JDIMENSION y = 0; y < job->rows && job->reducer->nextRow() != std::numeric_limits<std::size_t>::max(); ++y) {
        JSAMPROW row = job->scanline;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1)
            return false;
        job->reducer->addRow(y, job->scanline + skipped);
    }
    jpeg_abort_decompress(cinfo); // the rows below are not wanted
    return true;
}

// Joins the ICC profile pieces among the saved APP2 markers: every piece must name the same
// count, each sequence number from 1 to the count must occur once, and the total must not be 0.
// Returns an empty block otherwise.
std::vector<std::uint8_t> assembleIccProfile(jpeg_saved_marker_ptr markers) {
    struct Piece {
        const JOCTET* data = nullptr;
        std::size_t length = 0;
    };
    std::array<Piece, 256> pieces{};
    int count = 0;
    int found = 0;
    for (jpeg_saved_marker_ptr marker = markers; marker != nullptr; marker = marker->next) {
        if (marker->marker != iccMarker || marker->data_length < iccHeaderBytes ||
            std::memcmp(marker->data, iccIdentifier.data(), iccIdentifier.size()) != 0)
            continue;
        const int sequence = marker->data[iccIdentifier.size()];
        const int markerCount = marker->data[iccIdentifier.size() + 1];
        if (count == 0)
            count = markerCount;
        if (markerCount != count || sequence < 1 || sequence > count || pieces[sequence].data != nullptr)
            return {};
        pieces[sequence] = Piece{marker->data + iccHeaderBytes, marker->data_length - iccHeaderBytes};
        ++found;
    }
    if (found == 0 || found != count)
        return {};
    std::size_t total = 0;
    for (int i = 1; i <= count; ++i)
        total += pieces[i].length;
    std::vector<std::uint8_t> profile;
    profile.reserve(total);
    for (int i = 1; i <= count; ++i)
        profile.insert(profile.end(), pieces[i].data, pieces[i].data + pieces[i].length);
    return profile;
}

// ---- Encoding ----

struct EncodeState {
    EncodeState() = default;
    EncodeState(const EncodeState&) = delete;
    EncodeState& operator=(const EncodeState&) = delete;
    ~EncodeState() { jpeg_destroy_compress(&cinfo); } // valid in every state, also when zeroed

    jpeg_compress_struct cinfo{};
    ErrorManager error{};
    jpeg_destination_mgr destination{};
    OutputStream* out = nullptr;
    std::exception_ptr streamFailure; // rethrown once libjpeg has been left
    std::array<JOCTET, bufferSize> buffer{};
};

EncodeState& encodeState(j_compress_ptr cinfo) {
    return *static_cast<EncodeState*>(cinfo->client_data);
}

void initDestination(j_compress_ptr cinfo) {
    EncodeState& state = encodeState(cinfo);
    state.destination.next_output_byte = state.buffer.data();
    state.destination.free_in_buffer = state.buffer.size();
}

// Writes the first `count` bytes of the buffer (and flushes the stream when asked); a stream
// exception stops the library with its write error. A temporary folder that cannot be written is
// kept for encodeJpeg to pass on: it fails the whole file, not just this picture.
void writeOut(j_compress_ptr cinfo, std::size_t count, bool flush) {
    EncodeState& state = encodeState(cinfo);
    bool written = false;
    try {
        state.out->write(state.buffer.data(), count);
        if (flush)
            state.out->flush();
        written = true;
    } catch (const TemporaryFolderException&) {
        state.streamFailure = std::current_exception();
    } catch (...) {
    }
    if (!written)
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    writeOut(cinfo, bufferSize, false);
    initDestination(cinfo);
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    writeOut(cinfo, bufferSize - encodeState(cinfo).destination.free_in_buffer, true);
}

void writeIccProfile(j_compress_ptr cinfo, const JOCTET* profile, std::size_t length) {
    const std::size_t count = (length + maxIccPiece - 1) / maxIccPiece;
    for (std::size_t sequence = 1; sequence <= count; ++sequence) {
        const std::size_t piece = std::min(maxIccPiece, length);
        jpeg_write_m_header(cinfo, iccMarker, static_cast<unsigned int>(piece + iccHeaderBytes));
        for (JOCTET byte : iccIdentifier)
            jpeg_write_m_byte(cinfo, byte);
        jpeg_write_m_byte(cinfo, static_cast<int>(sequence));
        jpeg_write_m_byte(cinfo, static_cast<int>(count));
        for (std::size_t i = 0; i < piece; ++i)
            jpeg_write_m_byte(cinfo, profile[i]);
        profile += piece;
        length -= piece;
    }
}

// Everything the compression needs, prepared beforehand as plain values and pointers.
struct JpegWriteJob {
    JDIMENSION width = 0;
    JDIMENSION height = 0;
    int components = 0;
    J_COLOR_SPACE colourSpace = JCS_UNKNOWN;
    int quality = 0;
    const JOCTET* iccProfile = nullptr;
    std::size_t iccLength = 0;
    const std::uint8_t* rows = nullptr; // pixel rows, or index rows for a palette image
    std::size_t stride = 0;
    const PaletteEntry* palette = nullptr; // set for a palette image, expanded row by row
    std::size_t paletteSize = 0;
    JSAMPLE* expanded = nullptr; // one RGB row
};

// Sets the compressor up for the job's picture and writes its header. Runs under the caller's
// setjmp.
void startCompress(j_compress_ptr cinfo, const JpegWriteJob* job) {
    jpeg_CreateCompress(cinfo, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
    cinfo->dest = &encodeState(cinfo).destination;
    cinfo->image_width = job->width;
    cinfo->image_height = job->height;
    cinfo->input_components = job->components;
    cinfo->in_color_space = job->colourSpace;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, job->quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    if (job->iccLength > 0)
        writeIccProfile(cinfo, job->iccProfile, job->iccLength);
}

// Compresses the whole image. Locals are plain.
bool writeJpeg(EncodeState* state, const JpegWriteJob* job) {
    if (setjmp(state->error.jump))
        return false;
    j_compress_ptr cinfo = &state->cinfo;
    startCompress(cinfo, job);
    while (cinfo->next_scanline < cinfo->image_height) {
        const std::uint8_t* source = job->rows + static_cast<std::size_t>(cinfo->next_scanline) * job->stride;
        JSAMPROW row = const_cast<JSAMPROW>(source);
        if (job->palette != nullptr) {
            for (JDIMENSION x = 0; x < job->width; ++x) {
                // An index beyond the palette is written black.
                const std::size_t index = source[x];
                const PaletteEntry entry = index < job->paletteSize ? job->palette[index] : PaletteEntry{0, 0, 0, 255};
                job->expanded[3 * std::size_t{x}] = entry.red;
                job->expanded[3 * x + 1] = entry.green;
                job->expanded[3 * x + 2] = entry.blue;
            }
            row = job->expanded;
        }
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
    return true;
}

// Decodes the region's rows and hands the wanted ones straight to the compressor, and to `rows` as
// well when it is not null: the rows from region->firstRow + dropRows on, each from dropSamples
// after the region's first column. The decode is finished (every marker after the data read) when
// the whole picture is written, as readPixels does, and abandoned after the last wanted row
// otherwise. Locals are plain.
bool transcodeRows(DecodeState* in, EncodeState* out, const RegionJob* region, JDIMENSION dropRows,
                   std::size_t dropSamples, const JpegWriteJob* write, bool wholePicture,
                   JpegPartRows* rows) {
    if (setjmp(in->error.jump))
        return false;
    if (setjmp(out->error.jump))
        return false;
    j_decompress_ptr decoder = &in->cinfo;
    std::size_t skipped = 0;
    if (!startRegion(decoder, region, &skipped))
        return false;
    startCompress(&out->cinfo, write);
    for (JDIMENSION y = 0; y < dropRows + write->height; ++y) {
        JSAMPROW row = region->scanline;
        if (jpeg_read_scanlines(decoder, &row, 1) != 1)
            return false;
        row += skipped + dropSamples;
        if (y >= dropRows) {
            jpeg_write_scanlines(&out->cinfo, &row, 1);
            if (rows != nullptr)
                rows->row(y - dropRows, row);
        }
    }
    jpeg_finish_compress(&out->cinfo);
    if (wholePicture)
        jpeg_finish_decompress(decoder);
    else
        jpeg_abort_decompress(decoder);
    return true;
}

} // namespace

namespace {

// What both directions' states take first: the error handling and the way back to the state.
template <typename State> void setUpState(State& state) {
    setUpErrors(state.error);
    state.cinfo.err = &state.error.pub;
    state.cinfo.client_data = &state;
}

void setUpDecoding(DecodeState& state, InputStream& in) {
    setUpState(state);
    state.in = &in;
    state.source.init_source = initSource;
    state.source.fill_input_buffer = fillInputBuffer;
    state.source.skip_input_data = skipInputData;
    state.source.resync_to_restart = jpeg_resync_to_restart;
    state.source.term_source = termSource;
    state.progress.progress_monitor = monitorScans;
}

void setUpEncoding(EncodeState& state, OutputStream& out) {
    setUpState(state);
    state.out = &out;
    state.destination.init_destination = initDestination;
    state.destination.empty_output_buffer = emptyOutputBuffer;
    state.destination.term_destination = termDestination;
}

std::uint64_t floorDiv8(std::uint64_t value) { return value / 8; }
std::uint64_t ceilDiv8(std::uint64_t value) { return (value + 7) / 8; }

// The answer of a decode that stopped: a failure of the stream passes, anything else is false.
bool refusal(const DecodeState& state) {
    if (state.streamFailure)
        std::rethrow_exception(state.streamFailure);
    return false;
}

} // namespace

bool readJpegHeader(InputStream& in, JpegHeaderInfo& info) {
    DecodeState state;
    setUpDecoding(state, in);
    if (!readHeader(&state))
        return refusal(state);
    info.width = static_cast<int>(state.cinfo.image_width);
    info.height = static_cast<int>(state.cinfo.image_height);
    info.cmyk = state.cinfo.out_color_space == JCS_CMYK;
    info.coefficientBytes = 0;
    bool multipleScans = false;
    if (!hasMultipleScans(&state, &multipleScans))
        return refusal(state);
    if (multipleScans)
        for (int i = 0; i < state.cinfo.num_components; ++i) {
            const jpeg_component_info& component = state.cinfo.comp_info[i];
            info.coefficientBytes +=
                std::uint64_t{component.width_in_blocks} * component.height_in_blocks * sizeof(JBLOCK);
        }
    return true;
}

// Columns and rows next to the part are decoded too, so that the kept pixels never sit at the edge
// of what libjpeg decoded, where smoothing of the colour planes would lack its neighbours.
constexpr JDIMENSION contextPixels = 2;

// The first column or row decoded for a part that starts at `first`.
std::uint64_t withContext(std::uint64_t first) {
    return first > contextPixels ? first - contextPixels : 0;
}

bool decodeJpegReduced(InputStream& in, const JpegReduction& plan, FastImage& image) {
    if (plan.scaleEighths < 1 || plan.scaleEighths > 8 || plan.left < 0 || plan.top < 0 || plan.width < 1 ||
        plan.height < 1 || plan.targetWidth < 1 || plan.targetHeight < 1)
        return false;
    DecodeState state;
    setUpDecoding(state, in);
    if (!readHeader(&state))
        return refusal(state);
    if (state.cinfo.out_color_space == JCS_CMYK)
        return false; // CMYK pictures keep the full-size path
    const std::uint64_t fullWidth = state.cinfo.image_width;
    const std::uint64_t fullHeight = state.cinfo.image_height;
    const auto left = static_cast<std::uint64_t>(plan.left);
    const auto top = static_cast<std::uint64_t>(plan.top);
    const std::uint64_t right = left + static_cast<std::uint64_t>(plan.width);
    const std::uint64_t bottom = top + static_cast<std::uint64_t>(plan.height);
    if (right > fullWidth || bottom > fullHeight)
        return false;

    const auto scale = static_cast<unsigned int>(plan.scaleEighths);
    JDIMENSION scaledWidth = 0;
    JDIMENSION scaledHeight = 0;
    if (!scaledSize(&state, scale, &scaledWidth, &scaledHeight))
        return refusal(state);
    // Pixel i of the scaled picture stands for [8 i / scale, 8 (i + 1) / scale) of the full size.
    if (scaledWidth != ceilDiv8(fullWidth * scale) || scaledHeight != ceilDiv8(fullHeight * scale))
        return false;
    const std::uint64_t firstColumn = withContext(floorDiv8(left * scale));
    const std::uint64_t endColumn =
        std::min<std::uint64_t>(ceilDiv8(right * scale) + contextPixels, scaledWidth);
    const std::uint64_t firstRow = withContext(floorDiv8(top * scale));
    const std::uint64_t endRow =
        std::min<std::uint64_t>(ceilDiv8(bottom * scale) + contextPixels, scaledHeight);

    const ColourType type = state.cinfo.out_color_space == JCS_RGB ? ColourType::rgb : ColourType::grey;
    const int components = type == ColourType::rgb ? 3 : 1;
    // The part in eighths of a scaled pixel, from the first decoded column and row.
    pixelops::Region region;
    region.unit = 8;
    region.x0 = left * scale - firstColumn * 8;
    region.x1 = right * scale - firstColumn * 8;
    region.y0 = top * scale - firstRow * 8;
    region.y1 = bottom * scale - firstRow * 8;
    FastImage reduced;
    reduced.allocate(type, plan.targetWidth, plan.targetHeight);
    pixelops::AreaReducer reducer(static_cast<int>(endColumn - firstColumn), static_cast<int>(endRow - firstRow),
                                  region, {reduced.pixels.data(), static_cast<std::size_t>(reduced.stride)},
                                  reduced.width, reduced.height, components);
    std::vector<JSAMPLE> scanline(static_cast<std::size_t>(scaledWidth) * static_cast<std::size_t>(components));
    RegionJob job;
    job.scaleEighths = scale;
    job.expectedWidth = scaledWidth;
    job.expectedHeight = scaledHeight;
    job.firstColumn = static_cast<JDIMENSION>(firstColumn);
    job.columns = static_cast<JDIMENSION>(endColumn - firstColumn);
    job.firstRow = static_cast<JDIMENSION>(firstRow);
    job.rows = static_cast<JDIMENSION>(endRow - firstRow);
    job.components = components;
    // Where every target pixel averages at least two decoded pixels across and two down, it also
    // averages whole colour samples of a subsampled picture, so interpolating them first changes
    // next to nothing; repeating them is libjpeg's faster path (about a tenth of a decode).
    job.plainUpsampling =
        !plan.asWholeDecode &&
        static_cast<std::uint64_t>(plan.width) * scale >= 16 * static_cast<std::uint64_t>(plan.targetWidth) &&
        static_cast<std::uint64_t>(plan.height) * scale >= 16 * static_cast<std::uint64_t>(plan.targetHeight);
    job.reducer = &reducer;
    job.scanline = scanline.data();
    std::vector<std::uint8_t> profile;
    if (plan.asWholeDecode)
        profile = assembleIccProfile(state.cinfo.marker_list); // before the decode frees the markers
    if (!readRegion(&state, &job) || reducer.nextRow() != std::numeric_limits<std::size_t>::max())
        return refusal(state);
    if (!plan.asWholeDecode)
        profile = assembleIccProfile(state.cinfo.marker_list);

    image.width = reduced.width;
    image.height = reduced.height;
    image.bitDepth = 8;
    image.stride = reduced.stride;
    image.colourType = reduced.colourType;
    image.pixels = std::move(reduced.pixels);
    image.iccProfile = std::move(profile);
    return true;
}

namespace {

// A part of a JPEG kept at its size, decoded at full size with its context columns and rows.
struct PartDecode {
    RegionJob region;
    std::vector<JSAMPLE> scanline;
    JDIMENSION dropRows = 0;     // context rows above the part
    std::size_t dropSamples = 0; // samples of the context columns before it
    int components = 0;
    bool wholePicture = false;
};

// Reads the header and plans the part's decode. False when libjpeg refuses the header, for CMYK
// or YCCK, a picture above FastImage::maxPixels or a part outside the picture.
bool preparePart(DecodeState& state, const PartReduction& part, PartDecode& decode) {
    if (part.left < 0 || part.top < 0 || part.width < 1 || part.height < 1)
        return false;
    if (!readHeader(&state))
        return refusal(state);
    if (state.cinfo.out_color_space == JCS_CMYK)
        return false;
    const std::uint64_t fullWidth = state.cinfo.image_width;
    const std::uint64_t fullHeight = state.cinfo.image_height;
    const auto left = static_cast<std::uint64_t>(part.left);
    const auto top = static_cast<std::uint64_t>(part.top);
    const std::uint64_t right = left + static_cast<std::uint64_t>(part.width);
    const std::uint64_t bottom = top + static_cast<std::uint64_t>(part.height);
    if (right > fullWidth || bottom > fullHeight || fullWidth * fullHeight > FastImage::maxPixels)
        return false;
    decode.components = state.cinfo.out_color_space == JCS_RGB ? 3 : 1;
    const std::uint64_t firstColumn = withContext(left);
    const std::uint64_t firstRow = withContext(top);
    decode.scanline.resize(static_cast<std::size_t>(fullWidth) * static_cast<std::size_t>(decode.components));
    RegionJob& region = decode.region;
    region.expectedWidth = static_cast<JDIMENSION>(fullWidth);
    region.expectedHeight = static_cast<JDIMENSION>(fullHeight);
    region.firstColumn = static_cast<JDIMENSION>(firstColumn);
    region.columns =
        static_cast<JDIMENSION>(std::min<std::uint64_t>(right + contextPixels, fullWidth) - firstColumn);
    region.firstRow = static_cast<JDIMENSION>(firstRow);
    region.rows =
        static_cast<JDIMENSION>(std::min<std::uint64_t>(bottom + contextPixels, fullHeight) - firstRow);
    region.components = decode.components;
    region.scanline = decode.scanline.data();
    decode.dropRows = static_cast<JDIMENSION>(top - firstRow);
    decode.dropSamples =
        static_cast<std::size_t>(left - firstColumn) * static_cast<std::size_t>(decode.components);
    decode.wholePicture = right - left == fullWidth && bottom - top == fullHeight;
    return true;
}

} // namespace

bool transcodeJpegPart(InputStream& in, const PartReduction& part, OutputStream& out, int quality,
                       JpegPartRows* rows) {
    DecodeState state;
    setUpDecoding(state, in);
    PartDecode decode;
    if (!preparePart(state, part, decode))
        return false;
    const std::vector<std::uint8_t> profile = assembleIccProfile(state.cinfo.marker_list);
    JpegWriteJob write;
    write.width = static_cast<JDIMENSION>(part.width);
    write.height = static_cast<JDIMENSION>(part.height);
    write.components = decode.components;
    write.colourSpace = decode.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    write.quality = quality;
    write.iccProfile = profile.data();
    write.iccLength = profile.size() <= 255 * maxIccPiece ? profile.size() : 0;
    EncodeState encoder;
    setUpEncoding(encoder, out);
    // The context rows above the part and the context columns before it are dropped.
    if (rows != nullptr)
        rows->begin(decode.components);
    if (!transcodeRows(&state, &encoder, &decode.region, decode.dropRows, decode.dropSamples, &write,
                       decode.wholePicture, rows)) {
        if (encoder.streamFailure)
            std::rethrow_exception(encoder.streamFailure);
        return refusal(state);
    }
    return true;
}

void decodeJpeg(InputStream& in, FastImage& image) {
    DecodeState state;
    setUpDecoding(state, in);

    const auto fail = [&state] {
        refusal(state);
        throw PixelError("JPEG read error");
    };

    if (!readHeader(&state))
        fail();
    ColourType type = ColourType::grey;
    if (state.cinfo.out_color_space == JCS_RGB)
        type = ColourType::rgb;
    else if (state.cinfo.out_color_space == JCS_CMYK)
        type = ColourType::cmyk;

    // Before jpeg_start_decompress, so that the size bound also holds for libjpeg's own buffers.
    // A JPEG dimension is below 65536 and fits an int.
    FastImage decoded;
    decoded.allocate(type, static_cast<int>(state.cinfo.image_width), static_cast<int>(state.cinfo.image_height));
    decoded.bitDepth = 8;
    decoded.iccProfile = assembleIccProfile(state.cinfo.marker_list);
    if (!readPixels(&state, decoded.pixels.data(), static_cast<std::size_t>(decoded.stride), decoded.bytesPerPixel()))
        fail();

    image.width = decoded.width;
    image.height = decoded.height;
    image.bitDepth = decoded.bitDepth;
    image.stride = decoded.stride;
    image.colourType = decoded.colourType;
    image.pixels = std::move(decoded.pixels);
    image.iccProfile = std::move(decoded.iccProfile);
}

bool decodeJpegLuma(InputStream& in, std::vector<std::uint8_t>& plane, int width, int height) {
    if (width < 1 || height < 1 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > FastImage::maxPixels)
        return false;
    DecodeState state;
    setUpDecoding(state, in);
    if (!readHeader(&state) || state.cinfo.out_color_space == JCS_CMYK)
        return refusal(state);
    const std::uint64_t pixels = std::uint64_t{state.cinfo.image_width} * state.cinfo.image_height;
    if (pixels == 0 || pixels > FastImage::maxPixels)
        return false;
    // libjpeg takes the Y plane of a YCbCr file as it is and skips the colour planes altogether.
    state.cinfo.out_color_space = JCS_GRAYSCALE;
    const auto size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (state.cinfo.image_width == static_cast<JDIMENSION>(width) &&
        state.cinfo.image_height == static_cast<JDIMENSION>(height)) {
        plane.resize(size);
        return readPixels(&state, plane.data(), state.cinfo.image_width, 1) || refusal(state);
    }
    // Brought to the size as the rows come, over the whole picture (pixelops::resizeArea).
    std::vector<std::uint8_t> result(size);
    pixelops::Region whole;
    whole.x1 = state.cinfo.image_width;
    whole.y1 = state.cinfo.image_height;
    pixelops::AreaReducer reducer(static_cast<int>(state.cinfo.image_width),
                                  static_cast<int>(state.cinfo.image_height), whole,
                                  {result.data(), static_cast<std::size_t>(width)}, width, height, 1);
    std::vector<JSAMPLE> row(state.cinfo.image_width);
    if (!readReducedRows(&state, &reducer, row.data()))
        return refusal(state);
    plane = std::move(result);
    return true;
}

void encodeJpeg(const FastImage& image, OutputStream& out) { encodeJpeg(image, out, image.jpegQuality); }

void encodeJpeg(const FastImage& image, OutputStream& out, int quality) {
    if (image.hasTransparency())
        throw PixelError("Can't write JPEGs with transparency information");

    JpegWriteJob job;
    job.width = image.width > 0 ? static_cast<JDIMENSION>(image.width) : 0;
    job.height = image.height > 0 ? static_cast<JDIMENSION>(image.height) : 0;
    job.quality = quality;
    job.iccProfile = image.iccProfile.data();
    // A profile needing more than 255 markers cannot be numbered and is left out.
    job.iccLength = image.iccProfile.size() <= 255 * maxIccPiece ? image.iccProfile.size() : 0;
    job.stride = image.stride > 0 ? static_cast<std::size_t>(image.stride) : 0;
    switch (image.colourType) {
    case ColourType::rgb:
    case ColourType::palette:
        job.components = 3;
        job.colourSpace = JCS_RGB;
        break;
    case ColourType::cmyk:
        job.components = 4;
        job.colourSpace = JCS_CMYK;
        break;
    default:
        job.components = 1;
        job.colourSpace = JCS_GRAYSCALE;
        break;
    }

    // The rows must be there in full; libjpeg itself refuses an empty image.
    std::vector<JSAMPLE> expanded;
    const std::size_t width = job.width;
    const std::size_t height = job.height;
    if (image.colourType == ColourType::palette) {
        if (width > 0 && height > 0 && (job.stride < width || image.indices.size() < height * job.stride))
            throw PixelError("JPEG write error");
        expanded.resize(width * 3);
        job.rows = image.indices.data();
        job.palette = image.palette.data();
        job.paletteSize = image.palette.size();
        job.expanded = expanded.data();
    } else {
        if (width > 0 && height > 0 &&
            (image.pixels.empty() || job.stride < width * static_cast<std::size_t>(image.bytesPerPixel())))
            throw PixelError("JPEG write error");
        job.rows = image.pixels.data();
    }

    EncodeState state;
    setUpEncoding(state, out);
    if (!writeJpeg(&state, &job)) {
        if (state.streamFailure)
            std::rethrow_exception(state.streamFailure);
        throw PixelError("JPEG write error");
    }
}

} // namespace trelvane
