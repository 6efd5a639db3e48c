/*
 * Checks the ZIP writer by taking its archives apart byte by byte and by giving one to independent
 * readers, and checks the conversion to and from code page 437. A typical test creates a writer,
 * adds files in order, closes it and only then reads the archive, because the directory and the
 * end record are written on closing. parse() follows the archive's own offsets from the end record
 * to the directory and on to each local header, so a wrong offset shows up as a wrong signature.
 * Operations report result codes, and a file that cannot be added must leave the entries before it
 * intact.
 */
#include "mail/CodePage437.h"
#include "mail/ZipWriter.h"

#include "tests/support/NamedCases.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestProcesses.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace trelvane::mail {
namespace {

using test::readFile;
using test::ScratchDir;
using test::writeFile;

// Little-endian: the bytes 50 4B give 0x4B50. at() throws beyond the end, so a truncated archive
// fails the test and is not read out of bounds.
std::uint32_t u16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes.at(at) | (static_cast<std::uint32_t>(bytes.at(at + 1)) << 8);
}
// Two 16-bit halves, the low one first. u16() already returns 32 bits, so the shift by 16 loses
// nothing.
std::uint32_t u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return u16(bytes, at) | (u16(bytes, at + 2) << 16);
}

// The fields of one entry as the archive's own bytes hold them, local header and central header.
struct ParsedEntry {
    std::uint32_t flag, method, time, date, crc, compressedSize, size, externalAttributes, offset;
    std::string name;
    std::vector<std::uint8_t> localExtra, centralExtra;
    std::uint32_t localFlag, localCrc, localCompressedSize, localSize;
};

struct ParsedArchive {
    std::vector<ParsedEntry> entries;
    std::uint32_t directorySize = 0, directoryOffset = 0, count = 0;
};

// Works backwards, as ZIP readers do: end record, directory, local headers. The checks are EXPECT
// and not ASSERT because ASSERT can only be used in a function that returns void; parsing
// therefore goes on after a mismatch.
ParsedArchive parse(const std::vector<std::uint8_t>& bytes) {
    ParsedArchive archive;
    // The end record has 22 bytes when the archive has no comment, and the check at offset 20
    // confirms that the comment length is zero. For fewer than 22 bytes the subtraction wraps and
    // the first read throws.
    const std::size_t end = bytes.size() - 22;
    EXPECT_EQ(u32(bytes, end), 0x06054B50u);
    archive.count = u16(bytes, end + 8);
    // The entries on this disk and the entries in total must agree, as the archive is a single
    // file.
    EXPECT_EQ(u16(bytes, end + 10), archive.count);
    archive.directorySize = u32(bytes, end + 12);
    archive.directoryOffset = u32(bytes, end + 16);
    EXPECT_EQ(u16(bytes, end + 20), 0u);
    std::size_t at = archive.directoryOffset;
    for (std::uint32_t index = 0; index < archive.count; ++index) {
        ParsedEntry entry{};
        EXPECT_EQ(u32(bytes, at), 0x02014B50u);
        // The low byte 0x17 is version 23 and the high byte 0x0B is host system 11, the
        // createVersion and createSystem that the independent readers are asked to confirm.
        EXPECT_EQ(u16(bytes, at + 4), 0x0B17u);
        // Version 2.0 of the format is needed to extract, the level that includes deflate.
        EXPECT_EQ(u16(bytes, at + 6), 20u);
        entry.flag = u16(bytes, at + 8);
        entry.method = u16(bytes, at + 10);
        entry.time = u16(bytes, at + 12);
        entry.date = u16(bytes, at + 14);
        entry.crc = u32(bytes, at + 16);
        entry.compressedSize = u32(bytes, at + 20);
        entry.size = u32(bytes, at + 24);
        const std::uint32_t nameLength = u16(bytes, at + 28);
        const std::uint32_t extraLength = u16(bytes, at + 30);
        // No entry has a comment, so a directory record is exactly 46 bytes, the name and the
        // extra field. The step to the next record relies on this.
        EXPECT_EQ(u16(bytes, at + 32), 0u);
        entry.externalAttributes = u32(bytes, at + 38);
        entry.offset = u32(bytes, at + 42);
        entry.name.assign(bytes.begin() + static_cast<long>(at + 46),
                          bytes.begin() + static_cast<long>(at + 46 + nameLength));
        entry.centralExtra.assign(bytes.begin() + static_cast<long>(at + 46 + nameLength),
                                  bytes.begin() + static_cast<long>(at + 46 + nameLength + extraLength));
        // From here on the local header is read, found through the offset in the directory and not
        // by scanning.
        const std::size_t local = entry.offset;
        EXPECT_EQ(u32(bytes, local), 0x04034B50u);
        EXPECT_EQ(u16(bytes, local + 4), 20u);
        entry.localFlag = u16(bytes, local + 6);
        entry.localCrc = u32(bytes, local + 14);
        entry.localCompressedSize = u32(bytes, local + 18);
        entry.localSize = u32(bytes, local + 22);
        EXPECT_EQ(u16(bytes, local + 26), nameLength);
        const std::uint32_t localExtraLength = u16(bytes, local + 28);
        // The local header has 30 fixed bytes and its own extra length, which differs from the
        // directory's: 17 bytes against 9 in these archives.
        entry.localExtra.assign(bytes.begin() + static_cast<long>(local + 30 + nameLength),
                                bytes.begin() + static_cast<long>(local + 30 + nameLength + localExtraLength));
        archive.entries.push_back(entry);
        at += 46 + nameLength + extraLength;
    }
    // The directory must end exactly where the end record starts, with no gap and no overlap.
    EXPECT_EQ(at, end);
    return archive;
}

std::uint32_t crcOf(const std::vector<std::uint8_t>& data) {
    return static_cast<std::uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// Sets the access and the modification time to the same whole second. A failed ASSERT here leaves
// only this helper; the calling test goes on.
void setModified(const std::string& path, std::int64_t seconds) {
    timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Repeats a line of 46 characters and cuts the result to the exact size, so the data compresses
// very well. A size of 0 gives an empty vector.
std::vector<std::uint8_t> textBytes(std::size_t size) {
    std::vector<std::uint8_t> bytes;
    const std::string line = "Slide text that repeats, as presentations do. ";
    while (bytes.size() < size)
        bytes.insert(bytes.end(), line.begin(), line.end());
    bytes.resize(size);
    return bytes;
}

struct NameCase {
    std::string name;
    std::string entryName;      // UTF-8, as given
    std::string storedName;     // bytes in the archive
    // 8 is deflate and 0 is stored.
    std::uint32_t method;
    // 2 is the deflate option bit for maximum compression and 0x800 marks a UTF-8 name, so a
    // deflated entry with a UTF-8 name has 0x802 and a stored one 0x800.
    std::uint32_t flag;
};

class EntryNames : public testing::TestWithParam<NameCase> {};
using test::caseName;
using test::PrintTo;

TEST_P(EntryNames, MethodFlagAndStoredName) {
    const NameCase& c = GetParam();
    ScratchDir dir;
    const std::vector<std::uint8_t> data = textBytes(20000);
    writeFile(dir.file("source"), data);
    std::uint32_t result = 1;
    auto writer = ZipWriter::create(dir.file("a.zip"), &result);
    ASSERT_TRUE(writer);
    EXPECT_EQ(result, zipOk);
    ASSERT_EQ(writer->addFile(c.entryName, dir.file("source")), zipOk);
    ASSERT_EQ(close(writer), zipOk);
    // The free close() empties the caller's pointer. The member close() leaves the object in
    // place, so later calls on it still get a result code.
    EXPECT_FALSE(writer);

    const ParsedArchive archive = parse(readFile(dir.file("a.zip")));
    ASSERT_EQ(archive.entries.size(), 1u);
    const ParsedEntry& entry = archive.entries[0];
    EXPECT_EQ(entry.name, c.storedName);
    EXPECT_EQ(entry.method, c.method);
    EXPECT_EQ(entry.flag, c.flag);
    EXPECT_EQ(entry.localFlag, c.flag);
    EXPECT_EQ(entry.crc, crcOf(data));
    // The local header holds the real checksum and sizes, not zeros with a data descriptor after
    // the data, so a reader that goes through the file from the front has them too.
    EXPECT_EQ(entry.localCrc, entry.crc);
    EXPECT_EQ(entry.size, data.size());
    EXPECT_EQ(entry.localSize, data.size());
    EXPECT_EQ(entry.localCompressedSize, entry.compressedSize);
    // A stored entry keeps its size. The 20000 bytes of repeating text must deflate to less than
    // 2000.
    if (c.method == 0)
        EXPECT_EQ(entry.compressedSize, data.size());
    else
        EXPECT_LT(entry.compressedSize, data.size() / 10);
}

// Only the last suffix chooses the method, in either case: "Old.ZIP" is stored but
// "archive.zip.ppt" is deflated. A name that fits code page 437 is stored in it, so the accented
// letters become 82 and 9A. One character outside it turns the whole name into UTF-8 with the flag
// 0x800. A byte that is not valid UTF-8 does not do that; it becomes a question mark and the name
// stays in the code page.
INSTANTIATE_TEST_SUITE_P(
    ZipWriter, EntryNames,
    testing::Values(NameCase{"DeflatedPresentation", "Deck.ppt", "Deck.ppt", 8, 2},
                    NameCase{"StoredZipUpperCase", "Old.ZIP", "Old.ZIP", 0, 0},
                    NameCase{"StoredTgz", "backup.tgz", "backup.tgz", 0, 0},
                    NameCase{"StoredCompressSuffix", "data.Z", "data.Z", 0, 0},
                    NameCase{"SuffixOnlyAfterLastDot", "archive.zip.ppt", "archive.zip.ppt", 8, 2},
                    NameCase{"NoSuffix", "README", "README", 8, 2},
                    NameCase{"BackslashIsPartOfTheName", "folder\\Deck.ppt", "folder_Deck.ppt", 8, 2},
                    NameCase{"ClimbingNameStaysAtTheTop", "..\\..\\.config\\autostart\\x.ppt",
                             ".._.._.config_autostart_x.ppt", 8, 2},
                    NameCase{"AbsoluteNameStaysAtTheTop", "/etc/x.ppt", "_etc_x.ppt", 8, 2},
                    NameCase{"DotDotAlone", "..", "__", 8, 2},
                    NameCase{"AccentsInCodePage437", "Caf\xC3\xA9 \xC3\x9C.ppt", "Caf\x82 \x9A.ppt", 8, 2},
                    NameCase{"OutsideCodePage437IsUtf8", "\xE6\x97\xA5\xE6\x9C\xAC.ppt",
                             "\xE6\x97\xA5\xE6\x9C\xAC.ppt", 8, 0x802},
                    NameCase{"PartlyOutsideCodePage437IsUtf8WithoutComposing",
                             "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xC3\x9C" "berblick.ZIP",
                             "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xC3\x9C" "berblick.ZIP", 0, 0x800},
                    NameCase{"EuroSignIsUtf8", "\xE2\x82\xAC 5.ppt", "\xE2\x82\xAC 5.ppt", 8, 0x802},
                    NameCase{"NotUtf8StaysCodePage437", "a\xFF" "b.ppt", "a?b.ppt", 8, 2}),
    caseName<NameCase>);

// Every file name is one name part of the archive: nothing a reader could take for a folder, a
// root or a drive survives.
struct NamePartCase {
    std::string name;
    std::string given;
    std::string part;
};

class EntryNameParts : public testing::TestWithParam<NamePartCase> {};

TEST_P(EntryNameParts, IsOneNamePart) {
    const NamePartCase& c = GetParam();
    // Each slash, backslash and colon becomes one underscore, and a name that is just one or two
    // dots has its dots replaced.
    const std::string part = entryNamePart(c.given);
    EXPECT_EQ(part, c.part);
    EXPECT_EQ(part.find_first_of("/\\:"), std::string::npos);
    EXPECT_NE(part, ".");
    EXPECT_NE(part, "..");
}

// The replacement is one for one, so the length stays the same: "C:\Windows\x.ppt" becomes
// "C__Windows_x.ppt". "../" becomes ".._" with its dots kept, since with the underscore it is no
// longer a bare "..". An empty name stays empty here; it is addFile() that refuses it.
INSTANTIATE_TEST_SUITE_P(
    ZipWriter, EntryNameParts,
    testing::Values(NamePartCase{"PlainName", "Deck.ppt", "Deck.ppt"},
                    NamePartCase{"BackslashClimb", "..\\..\\.config\\autostart\\x.ppt",
                                 ".._.._.config_autostart_x.ppt"},
                    NamePartCase{"SlashClimb", "../../x.ppt", ".._.._x.ppt"},
                    NamePartCase{"LeadingSlash", "/etc/passwd", "_etc_passwd"},
                    NamePartCase{"LeadingBackslash", "\\x.ppt", "_x.ppt"},
                    NamePartCase{"DriveLetter", "C:\\Windows\\x.ppt", "C__Windows_x.ppt"},
                    NamePartCase{"DriveRelative", "C:x.ppt", "C_x.ppt"},
                    NamePartCase{"UncPath", "\\\\server\\share\\x.ppt", "__server_share_x.ppt"},
                    NamePartCase{"Dot", ".", "_"}, NamePartCase{"DotDot", "..", "__"},
                    NamePartCase{"DotDotSlash", "../", ".._"}, NamePartCase{"ThreeDotsIsAName", "...", "..."},
                    NamePartCase{"DotFileIsAName", ".hidden.ppt", ".hidden.ppt"},
                    NamePartCase{"DotsInsideAName", "a..b.ppt", "a..b.ppt"}, NamePartCase{"Empty", "", ""},
                    NamePartCase{"NonAsciiKept", "Caf\xC3\xA9.ppt", "Caf\xC3\xA9.ppt"}),
    caseName<NamePartCase>);

TEST(ZipWriter, OffsetsAndSizesOfSeveralEntries) {
    ScratchDir dir;
    // One source that is deflated, one that is stored because of its .zip entry name, and one with
    // no bytes, so the sums below cover all three kinds.
    writeFile(dir.file("one"), textBytes(100000));
    writeFile(dir.file("two"), test::patternBytes(70000));
    writeFile(dir.file("empty"), {});
    auto writer = ZipWriter::create(dir.file("a.zip"));
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->addFile("One.ppt", dir.file("one")), zipOk);
    ASSERT_EQ(writer->addFile("Two.zip", dir.file("two")), zipOk);
    ASSERT_EQ(writer->addFile("Empty.ppt", dir.file("empty")), zipOk);
    ASSERT_EQ(writer->addFile("One.ppt", dir.file("one")), zipOk); // names are not checked
    // Taken before closing, when only local headers and data have been written; it must equal the
    // place where the directory starts.
    const std::uint64_t beforeDirectory = writer->written();
    ASSERT_EQ(writer->close(), zipOk);
    EXPECT_EQ(writer->close(), zipOk); // once only

    const std::vector<std::uint8_t> bytes = readFile(dir.file("a.zip"));
    const ParsedArchive archive = parse(bytes);
    ASSERT_EQ(archive.count, 4u);
    std::uint64_t localTotal = 0;
    std::uint64_t directoryTotal = 0;
    for (const ParsedEntry& entry : archive.entries) {
        EXPECT_EQ(entry.offset, localTotal);
        // A local record is 30 fixed bytes, the name, 17 bytes of extra field and the data, so the
        // header of "One.ppt" takes 54 bytes. A directory record is 46 fixed bytes and 9 of extra
        // field, 55 in all, and the name.
        localTotal += 30 + entry.name.size() + 17 + entry.compressedSize;
        directoryTotal += 55 + entry.name.size();
    }
    EXPECT_EQ(archive.directoryOffset, localTotal);
    EXPECT_EQ(archive.directoryOffset, beforeDirectory);
    EXPECT_EQ(archive.directorySize, directoryTotal);
    // Nothing but local records, the directory and the 22-byte end record may be in the file.
    EXPECT_EQ(bytes.size(), localTotal + directoryTotal + 22);
    EXPECT_EQ(archive.entries[3].name, "One.ppt");
    EXPECT_EQ(archive.entries[2].size, 0u);
    EXPECT_EQ(archive.entries[2].crc, 0u);
}

TEST(ZipWriter, EmptyArchiveIsTheEndRecordAlone) {
    ScratchDir dir;
    auto writer = ZipWriter::create(dir.file("empty.zip"));
    ASSERT_TRUE(writer);
    ASSERT_EQ(close(writer), zipOk);
    // The signature and 18 zero bytes: no entries, and a directory of size 0 at offset 0.
    const std::vector<std::uint8_t> expected = {0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 0, 0, 0,
                                                0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(readFile(dir.file("empty.zip")), expected);
}

TEST(ZipWriter, TimesAndAttributesFromTheSource) {
    ScratchDir dir;
    // 2024-03-05 10:15:37 UTC.
    const std::int64_t modified = 1709633737;
    const std::string writable = dir.file("writable.ppt");
    const std::string readOnly = dir.file("readonly.ppt");
    const std::string hidden = dir.file(".hidden.ppt");
    for (const std::string& path : {writable, readOnly, hidden}) {
        writeFile(path, textBytes(1000));
        setModified(path, modified);
    }
    // Made read-only after its contents are in place, as writing them needs write permission.
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    auto writer = ZipWriter::create(dir.file("a.zip"));
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->addFile("writable.ppt", writable), zipOk);
    ASSERT_EQ(writer->addFile("readonly.ppt", readOnly), zipOk);
    ASSERT_EQ(writer->addFile("hidden.ppt", hidden), zipOk);
    ASSERT_EQ(close(writer), zipOk);

    const ParsedArchive archive = parse(readFile(dir.file("a.zip")));
    ASSERT_EQ(archive.entries.size(), 3u);
    // The upper half is a Unix mode: 0x8180 is octal 100600, a regular file its owner may read and
    // write, and 0x8100 is 100400, read only. The lower half holds DOS bits: 0x20 archive, 0x01
    // read-only, 0x02 hidden. The third entry is called "hidden.ppt" without a dot, so the hidden
    // bit comes from the name of the source file, not from the entry name.
    EXPECT_EQ(archive.entries[0].externalAttributes, 0x81800020u);
    EXPECT_EQ(archive.entries[1].externalAttributes, 0x81000021u);
    EXPECT_EQ(archive.entries[2].externalAttributes, 0x81800022u);
    for (const ParsedEntry& entry : archive.entries) {
        // DOS counts seconds in steps of two, so 37 is stored as 18 and reads back as 36. The hour
        // expected is the UTC one.
        EXPECT_EQ(entry.time, (10u << 11) | (15u << 5) | 18u);
        // The year is counted from 1980, so 2024 is 44.
        EXPECT_EQ(entry.date, (44u << 9) | (3u << 5) | 5u);
        // Four bytes of tag and length, one flag byte and three times of four bytes make 17. Flag
        // 7 announces modification, access and creation time; the last is not compared, because
        // the test cannot set it.
        ASSERT_EQ(entry.localExtra.size(), 17u);
        EXPECT_EQ(u16(entry.localExtra, 0), 0x5455u);
        EXPECT_EQ(u16(entry.localExtra, 2), 13u);
        EXPECT_EQ(entry.localExtra[4], 7u);
        EXPECT_EQ(u32(entry.localExtra, 5), static_cast<std::uint32_t>(modified));
        EXPECT_EQ(u32(entry.localExtra, 9), static_cast<std::uint32_t>(modified)); // access, set above
        // The directory's copy holds only the modification time, so its length is 1 + 4 = 5 and
        // the whole field has 9 bytes. The flag byte stays 7, as it describes the times in the
        // local header.
        ASSERT_EQ(entry.centralExtra.size(), 9u);
        EXPECT_EQ(u16(entry.centralExtra, 0), 0x5455u);
        EXPECT_EQ(u16(entry.centralExtra, 2), 5u);
        EXPECT_EQ(entry.centralExtra[4], 7u);
        EXPECT_EQ(u32(entry.centralExtra, 5), static_cast<std::uint32_t>(modified));
    }
}

TEST(ZipWriter, DosDateTimeFields) {
    EXPECT_EQ(dosDateTime(1709633737).time, (10u << 11) | (15u << 5) | 18u);
    EXPECT_EQ(dosDateTime(1709633737).date, (44u << 9) | (3u << 5) | 5u);
    // Before 1980 and after 2107 DOS has no field value: the nearest it can hold.
    EXPECT_EQ(dosDateTime(0).date, (0u << 9) | (1u << 5) | 1u);
    // Time 0 is in 1970 and is raised to midnight on 1 January 1980, where the year field is 0 but
    // month and day are 1.
    EXPECT_EQ(dosDateTime(0).time, 0u);
    // The year field has seven bits, so the last date is 31 December of 1980 + 127 = 2107.
    EXPECT_EQ(dosDateTime(4481049600).date, (127u << 9) | (12u << 5) | 31u); // 2112
}

TEST(ZipWriter, SourcesThatCannotBeReadAreLeftOut) {
    ScratchDir dir;
    writeFile(dir.file("good"), textBytes(5000));
    // Opening a FIFO for reading normally waits for a writer. There is none here, so a plain
    // blocking open would hang the test.
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.path() / "folder");
    auto writer = ZipWriter::create(dir.file("a.zip"));
    ASSERT_TRUE(writer);
    ASSERT_EQ(writer->addFile("good.ppt", dir.file("good")), zipOk);
    const std::uint64_t written = writer->written();
    EXPECT_EQ(writer->addFile("missing.ppt", dir.file("missing")), zipCannotOpen);
    EXPECT_EQ(writer->addFile("fifo.ppt", dir.file("fifo")), zipCannotOpen);
    EXPECT_EQ(writer->addFile("folder.ppt", dir.file("folder")), zipCannotOpen);
    // A refused source must not leave even a local header behind, or the offsets of later entries
    // would no longer fit.
    EXPECT_EQ(writer->written(), written);
    // The source can be read, so the empty entry name alone is the reason for the refusal.
    EXPECT_EQ(writer->addFile("", dir.file("good")), zipBadArguments);
    ASSERT_EQ(writer->close(), zipOk);
    EXPECT_EQ(writer->addFile("late.ppt", dir.file("good")), zipAlreadyClosed);
    EXPECT_EQ(parse(readFile(dir.file("a.zip"))).entries.size(), 1u);
}

TEST(ZipWriter, NoWriterMeansBadArguments) {
    ScratchDir dir;
    std::uint32_t result = 0;
    // A missing parent folder is an error; it is not created.
    EXPECT_FALSE(ZipWriter::create(dir.path() / "no-such-folder" / "a.zip", &result));
    EXPECT_EQ(result, zipCannotOpen);
    EXPECT_FALSE(ZipWriter::create(dir.path(), &result)); // a folder
    EXPECT_EQ(result, zipCannotOpen);
    std::unique_ptr<ZipWriter> none;
    // The free functions accept a null writer and answer with a code, so a caller may pass on the
    // result of a failed create() unchecked.
    EXPECT_EQ(addFile(none.get(), "a.ppt", dir.file("a")), zipBadArguments);
    EXPECT_EQ(close(none), zipBadArguments);
}

TEST(ZipWriter, AnArchiveAnotherProcessHoldsIsNeitherOpenedNorTruncated) {
    ScratchDir dir;
    writeFile(dir.file("busy.zip"), {1, 2, 3});
    test::LockHolder holder(dir.file("busy.zip"));
    std::uint32_t result = 0;
    EXPECT_FALSE(ZipWriter::create(dir.file("busy.zip"), &result));
    EXPECT_EQ(result, zipCannotOpen);
    // The old bytes must survive, so the file may only be emptied once the lock has been obtained;
    // truncating it while opening would be too early.
    EXPECT_EQ(readFile(dir.file("busy.zip")), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(ZipWriter, CreateReplacesAnExistingFile) {
    ScratchDir dir;
    writeFile(dir.file("a.zip"), textBytes(10000));
    auto writer = ZipWriter::create(dir.file("a.zip"));
    ASSERT_TRUE(writer);
    ASSERT_EQ(close(writer), zipOk);
    // Only the new end record is left. Without truncation the old 10000 bytes would still set the
    // size.
    EXPECT_EQ(readFile(dir.file("a.zip")).size(), 22u);
}

// A temporary file made by mkstemp becomes the archive; a descriptor that is not a regular file is
// refused and closed.
TEST(ZipWriter, AdoptsAnOpenFile) {
    ScratchDir dir;
    writeFile(dir.file("source"), textBytes(5000));
    std::string pattern = dir.file(".a.zip.XXXXXX");
    // mkstemp() writes the name it chose into the pattern, which is why the pattern serves as the
    // archive's path below.
    const int descriptor = mkstemp(pattern.data());
    ASSERT_GE(descriptor, 0);
    // Leaves content in the file and the position at 4, so adopt() has to empty the file and go
    // back to the start; the entry offset of 0 below confirms it.
    ASSERT_EQ(::write(descriptor, "junk", 4), 4);
    std::uint32_t result = 1;
    auto writer = ZipWriter::adopt(descriptor, &result);
    ASSERT_TRUE(writer);
    EXPECT_EQ(result, zipOk);
    ASSERT_EQ(writer->addFile("Deck.ppt", dir.file("source")), zipOk);
    ASSERT_EQ(close(writer), zipOk);
    const ParsedArchive archive = parse(readFile(pattern));
    ASSERT_EQ(archive.entries.size(), 1u);
    EXPECT_EQ(archive.entries[0].offset, 0u);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // adopt() takes ownership even when it refuses, so the caller must not close that descriptor
    // again. The read end was never handed over and is closed by the test.
    EXPECT_FALSE(ZipWriter::adopt(ends[1], &result));
    EXPECT_EQ(result, zipCannotOpen);
    EXPECT_EQ(fcntl(ends[1], F_GETFD), -1); // closed by the refusal
    ::close(ends[0]);
    // The refusal before left zipCannotOpen here, so it is cleared to show that this call sets it
    // again.
    result = 0;
    EXPECT_FALSE(ZipWriter::adopt(-1, &result));
    EXPECT_EQ(result, zipCannotOpen);
}

TEST(ZipWriter, EveryResultHasAText) {
    EXPECT_EQ(zipResultText(zipOk), "");
    for (std::uint32_t result : {zipCannotOpen, zipWriteFailed, zipBadArguments, zipErrorState,
                                 zipAlreadyClosed, zipSeekFailed, zipCompressorError})
        EXPECT_FALSE(zipResultText(result).empty()) << result;
    // A code without a text of its own is still reported by its number.
    EXPECT_EQ(zipResultText(7), "archive error 7");
}

// A disk that fills up in the middle of an entry: the entry is removed again and the archive that
// close() completes holds the entries before it, intact.
TEST(ZipWriter, WriteFailureMidEntryLeavesAConsistentArchive) {
    ScratchDir dir;
    writeFile(dir.file("small"), textBytes(3000));
    writeFile(dir.file("large"), test::patternBytes(600000));
    const std::string archivePath = dir.file("a.zip");
    // The file size limit and the ignored signal apply to a whole process, so they are set in a
    // child. It leaves through _exit(), which skips the test program's exit handlers, and each
    // exit code from 10 to 15 names the step that failed.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Going over the limit raises SIGXFSZ, which would end the process; ignored, it lets
        // write() fail with EFBIG.
        signal(SIGXFSZ, SIG_IGN);
        auto writer = ZipWriter::create(archivePath);
        if (!writer || writer->addFile("small.ppt", dir.file("small")) != zipOk)
            _exit(10);
        // Set after the first entry is complete, so the failure falls into the large one: its
        // 600000 patterned bytes are expected to exceed 200000 even when deflated.
        const rlimit limit{200000, 200000};
        setrlimit(RLIMIT_FSIZE, &limit);
        if (writer->systemError() != 0)
            _exit(14);
        if (writer->addFile("large.ppt", dir.file("large")) != zipWriteFailed)
            _exit(11);
        if (writer->systemError() != EFBIG)
            _exit(15);
        // The file had grown up to the limit, so this entry only fits if the remains of the failed
        // one were cut off.
        if (writer->addFile("small again.ppt", dir.file("small")) != zipOk)
            _exit(12);
        _exit(close(writer) == zipOk ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const ParsedArchive archive = parse(readFile(archivePath));
    // The large entry must be missing from the directory, and parse() has checked that the local
    // headers of the other two are where it says.
    ASSERT_EQ(archive.entries.size(), 2u);
    EXPECT_EQ(archive.entries[0].name, "small.ppt");
    EXPECT_EQ(archive.entries[1].name, "small again.ppt");
}

// Independent readers: Python's zipfile and unzip -t read back every entry with its exact sizes,
// CRC, flags, method, attributes, times and content.
TEST(ZipWriter, IndependentReadersAgree) {
    ScratchDir dir;
    struct Source {
        std::string entry;
        std::string file;
        std::vector<std::uint8_t> data;
        int method;
        int flag;
    };
    // The two "Deck.ppt" entries share a name, so they are compared by position. The noise is
    // deflated although it hardly shrinks, because the method follows the suffix and not the data.
    // The accented name is stored in code page 437 but must read back as the same text, as must
    // the name stored in UTF-8.
    const std::vector<Source> sources = {
        {"Deck.ppt", "deck", textBytes(250000), 8, 2},
        {"Noise.pps", "noise", test::patternBytes(300000, 7), 8, 2},
        {"Old.ZIP", "old", test::patternBytes(40000, 3), 0, 0},
        {"Empty.ppt", "empty", {}, 8, 2},
        {"Caf\xC3\xA9.ppt", "cafe", textBytes(1234), 8, 2},
        {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xC3\x9C" "berblick.ppt", "overview", textBytes(999), 8, 0x802},
        {"Deck.ppt", "deck", textBytes(250000), 8, 2},
    };
    const std::int64_t modified = 1709633737;
    auto writer = ZipWriter::create(dir.file("a.zip"));
    ASSERT_TRUE(writer);
    std::string expected = "[";
    for (const Source& source : sources) {
        const std::string path = dir.file(source.file);
        writeFile(path, source.data);
        setModified(path, modified);
        ASSERT_EQ(writer->addFile(source.entry, path), zipOk) << source.entry;
    }
    ASSERT_EQ(close(writer), zipOk);
    const ParsedArchive archive = parse(readFile(dir.file("a.zip")));
    ASSERT_EQ(archive.entries.size(), sources.size());
    for (std::size_t index = 0; index < sources.size(); ++index) {
        const Source& source = sources[index];
        char entry[1024];
        // The entry name goes into the JSON unescaped, so the names above may not contain quotes
        // or backslashes. The compressed size is taken from parse(), since it depends on the
        // compressor; the other values come from the sources. The DOS time gives 36 seconds, while
        // the extra field keeps the exact second.
        std::snprintf(entry, sizeof entry,
                      "%s{\"name\": \"%s\", \"source\": \"%s\", \"size\": %zu, \"compressedSize\": %u, "
                      "\"crc\": %u, \"flag\": %d, \"method\": %d, \"externalAttributes\": %u, "
                      "\"dateTime\": [2024, 3, 5, 10, 15, 36], \"createSystem\": 11, \"createVersion\": 23, "
                      "\"modified\": %lld}",
                      index == 0 ? "" : ", ", source.entry.c_str(), dir.file(source.file).c_str(),
                      source.data.size(), archive.entries[index].compressedSize, crcOf(source.data), source.flag,
                      source.method, 0x81800020u, static_cast<long long>(modified));
        expected += entry;
    }
    expected += "]";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the command reads it.
    std::ofstream(dir.file("expected.json")) << expected;
    const std::string command = std::string("python3 ") + TRELVANE_CHECK_ZIP + " " + dir.file("a.zip") + " " +
                                dir.file("expected.json");
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(CodePage437, RoundTripAndReplacement) {
    EXPECT_EQ(toCodePage437("Deck 1.ppt", '-'), "Deck 1.ppt");
    EXPECT_EQ(toCodePage437("\xC3\xA9\xC3\xA8\xC3\x9F\xE2\x96\x88", '-'), "\x82\x8A\xE1\xDB");
    EXPECT_EQ(toCodePage437("\xE2\x82\xAC 5", '-'), "- 5");  // the euro sign is not in the code page
    // Each invalid byte gets one replacement, including a lead byte at the end whose continuation
    // is missing.
    EXPECT_EQ(toCodePage437("a\xFF" "b\xC3", '-'), "a-b-");  // bytes that are not UTF-8
    // The four bytes are one character and give one replacement, not four.
    EXPECT_EQ(toCodePage437("\xF0\x9F\x98\x80", '?'), "?"); // a character outside the BMP
    EXPECT_EQ(fromCodePage437("\x82\x8A\xE1\xDB"), "\xC3\xA9\xC3\xA8\xC3\x9F\xE2\x96\x88");
    // Every byte value must survive the way to UTF-8 and back, so no two of them may decode to the
    // same text.
    for (int byte = 0; byte < 256; ++byte) {
        // Built from a count and a character, so byte 0 gives a string of length one and not an
        // empty one.
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(toCodePage437(fromCodePage437(one), '?'), one) << byte;
    }
}

} // namespace
} // namespace trelvane::mail
