/*
 * Turns a list of entries into the bytes of a ZIP archive, taking method, flags and declared size
 * from the entry even where they contradict its data. zipArchive walks the entries once and fills
 * two strings side by side, the local part and the central directory, then joins them and adds the
 * end record. writeZip puts the result on disk. withEntry alters a list taken by value, so the
 * caller's own list stays as it was.
 */
#include "tests/unit/ooxml/ZipBuilder.h"

#include <zlib.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace trelvane::test {
namespace {

// Low byte first, as ZIP fields are little-endian. Higher bits are dropped without an error: 70000
// is written as 4464.
void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

std::string deflateRaw(const std::string& data, int level) {
    z_stream stream{};
    // Negative window bits ask zlib for raw deflate with a 32 KB window. With 15 the data would
    // begin with a zlib header and end with a checksum, which ZIP's method 8 does not have.
    if (deflateInit2(&stream, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // Ended before the result is looked at, so that the throw below does not leave zlib's memory
    // behind.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

} // namespace

std::string zipArchive(const std::vector<ZipEntry>& entries) {
    std::string out;
    std::string directory;
    for (const ZipEntry& entry : entries) {
        // Only method 8 compresses. Another number, 99 say, goes into both headers over the data
        // as given.
        const std::string stored = entry.method == 8 ? deflateRaw(entry.data, entry.level) : entry.data;
        // The CRC is of the inflated contents, not of the stored bytes, and stays right when the
        // declared size lies.
        const auto crc = static_cast<std::uint32_t>(crc32(
            0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size())));
        // From 0 up the declared size wins: 5000 bytes with declaredSize 10 are announced as 10,
        // with 0 as empty. The compressed size below is still the real one.
        const auto size =
            static_cast<std::uint32_t>(entry.declaredSize >= 0 ? entry.declaredSize : entry.data.size());
        // Taken before the local header is added, so that the directory points at its first byte;
        // 0 for the first entry.
        const auto offset = static_cast<std::uint32_t>(out.size());
        // The fields that both kinds of header share in the same order. Writing them in one place
        // keeps the two from disagreeing.
        auto common = [&](std::string& header) {
            put16(header, 20); // version needed
            put16(header, entry.flags);
            put16(header, entry.method);
            put16(header, 0);    // time
            put16(header, 0x21); // date: 1980-01-01
            put32(header, crc);
            put32(header, static_cast<std::uint32_t>(stored.size()));
            put32(header, size);
            put16(header, static_cast<std::uint32_t>(entry.name.size()));
            put16(header, 0); // extra field
        };
        put32(out, 0x04034B50);
        common(out);
        out += entry.name;
        out += stored;
        put32(directory, 0x02014B50);
        put16(directory, 20); // version made by
        common(directory);
        put16(directory, 0); // comment
        put16(directory, 0); // disk
        put16(directory, 0); // internal attributes
        put32(directory, 0); // external attributes
        put32(directory, offset);
        directory += entry.name;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    out += directory;
    put32(out, 0x06054B50);
    // Both disk numbers are 0, as the archive is in one piece, so the count for this disk and the
    // total are the same number.
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put16(out, static_cast<std::uint32_t>(entries.size()));
    put32(out, static_cast<std::uint32_t>(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

void writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << zipArchive(entries);
    // One test covers opening, writing and flushing, since a failed stream stays failed. Without
    // the flush a full disk might show only in the destructor, which reports nothing.
    if (!file.flush())
        throw std::runtime_error("cannot write " + path);
}

std::vector<ZipEntry> minimalPackage(int level) {
    const std::string relationships = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::vector<ZipEntry> entries = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
         "<Override PartName=\"/ppt/presentation.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/"
         ">"
         "<Override PartName=\"/ppt/slides/slide1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>"
         "</Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             relationships +
             "officeDocument\" Target=\"ppt/presentation.xml\"/>"
             "</Relationships>"},
        {"ppt/presentation.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<p:presentation xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\">"
         "<p:sldIdLst><p:sldId id=\"256\"/></p:sldIdLst></p:presentation>"},
        {"ppt/_rels/presentation.xml.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId2\" Type=\"" +
             relationships +
             "slide\" Target=\"slides/slide1.xml\"/>"
             "</Relationships>"},
        {"ppt/slides/slide1.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<p:sld xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree/>"
         "</p:cSld></p:sld>"},
        {"ppt/slides/_rels/slide1.xml.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             relationships +
             "image\" Target=\"../media/image1.jpeg\"/>"
             "</Relationships>"},
        {"ppt/media/image1.jpeg", std::string(3000, 'J') + std::string(2000, 'P'), 8},
    };
    for (ZipEntry& entry : entries)
        entry.level = level;
    return entries;
}

std::vector<ZipEntry> withEntry(std::vector<ZipEntry> entries, ZipEntry entry) {
    // A replacement keeps the place of the old entry, so [Content_Types].xml stays first, but
    // takes nothing else from it: method, level and flags are those of the new one.
    for (ZipEntry& existing : entries) {
        if (existing.name == entry.name) {
            existing = std::move(entry);
            return entries;
        }
    }
    entries.push_back(std::move(entry));
    return entries;
}

std::string readFileText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

} // namespace trelvane::test
