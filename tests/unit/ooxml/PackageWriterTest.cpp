// Writing packages: unchanged entries copied as stored, changed and new ones deflated, renames and
// removals, ZIP64 both ways, and all or nothing.
#include "ooxml/PackageWriter.h"

#include "ooxml/ContentTypes.h"
#include "ooxml/Package.h"
#include "streams/Exception.h"
#include "streams/TempFile.h"
#include "streams/TempFileOutputStream.h"
#include "tests/support/TestFiles.h"
#include "tests/unit/ooxml/ZipBuilder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace trelvane::test {
namespace {

using ooxml::Package;
using ooxml::PackageWriter;

struct RawEntry {
    int method = 0;
    std::string stored; // the compressed bytes as they are in the archive
};

// Every entry's stored bytes, read by libzip without inflating.
std::map<std::string, RawEntry> rawEntries(const std::string& path) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    // An expectation does not leave the function, so a failed open is recorded here and then
    // answered with an empty map.
    EXPECT_NE(archive, nullptr) << path << ": " << error;
    std::map<std::string, RawEntry> entries;
    if (!archive)
        return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        RawEntry entry{stat.comp_method, std::string(stat.comp_size, '\0')};
        // ZIP_FL_COMPRESSED makes libzip hand over the raw bytes, so the count read must equal
        // comp_size, for which the buffer was sized above.
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), ZIP_FL_COMPRESSED);
        EXPECT_EQ(zip_fread(file, entry.stored.data(), entry.stored.size()),
                  static_cast<zip_int64_t>(stat.comp_size));
        zip_fclose(file);
        // The name belongs to the archive handle; the map key copies it before the handle is
        // discarded.
        entries[stat.name] = std::move(entry);
    }
    // Closes the archive without writing anything back, which suits a read-only look at it.
    zip_discard(archive);
    return entries;
}

// The script's path comes from a macro that has to be defined outside this code, as a string.
std::string checkScript() {
    return TRELVANE_CHECK_PACKAGE;
}

// The shell splits the arguments, so one string carries the script's subcommand and its paths. The
// result is what std::system returns, a wait status on POSIX and not a plain exit code, so callers
// compare it with 0 only.
int python(const std::string& arguments) {
    const std::string command = "python3 " + checkScript() + " " + arguments;
    return std::system(command.c_str());
}

// A package whose entries are deflated at level 1, which libzip never chooses: a copy that
// inflated and deflated again would differ. One entry is stored.
std::vector<ZipEntry> sourcePackage() {
    std::vector<ZipEntry> entries = minimalPackage(1);
    // 20000 words in a cycle of 97: long and repetitive enough for the deflate level to change the
    // stored bytes, which the copy test relies on.
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "word" + std::to_string(i % 97) + " ";
    entries.push_back({"ppt/media/text.bin", text, 8, 1});
    entries.push_back({"ppt/media/stored.png", std::string(4000, 'p'), 0});
    return entries;
}

TEST(PackageWriter, ACopyKeepsEveryEntryAsStored) {
    ScratchDir dir;
    writeZip(dir.file("in.pptx"), sourcePackage());
    // Kept to show at the end that writing the copy left the source file untouched.
    const std::string before = readFileText(dir.file("in.pptx"));
    {
        // The inner block ends the writer and the package before the output is examined.
        const Package package(dir.file("in.pptx"));
        PackageWriter writer(package, dir.file("out.pptx"));
        writer.commit();
    }
    const auto original = rawEntries(dir.file("in.pptx"));
    const auto copy = rawEntries(dir.file("out.pptx"));
    ASSERT_EQ(copy.size(), original.size());
    for (const auto& [name, entry] : original) {
        SCOPED_TRACE(name);
        ASSERT_EQ(copy.count(name), 1u);
        EXPECT_EQ(copy.at(name).method, entry.method);
        EXPECT_EQ(copy.at(name).stored, entry.stored);
    }
    // Deflated again at another level, the text's stored bytes differ: the comparison above can fail.
    std::vector<ZipEntry> again = sourcePackage();
    for (ZipEntry& entry : again)
        entry.level = 6;
    writeZip(dir.file("again.zip"), again);
    EXPECT_NE(rawEntries(dir.file("again.zip")).at("ppt/media/text.bin").stored,
              original.at("ppt/media/text.bin").stored);
    // Removed so that the folder listing below can demand exactly the source and the copy, with no
    // working file left behind.
    std::filesystem::remove(dir.file("again.zip"));
    EXPECT_EQ(python("compare " + dir.file("in.pptx") + " " + dir.file("out.pptx")), 0);
    EXPECT_EQ(readFileText(dir.file("in.pptx")), before);
    EXPECT_EQ(folderListing(dir.path().string()), (std::vector<std::string>{"in.pptx", "out.pptx"}));
}

TEST(PackageWriter, ChangesTouchOnlyTheirEntries) {
    ScratchDir dir;
    writeZip(dir.file("in.pptx"), sourcePackage());
    const std::string newSlide = "<p:sld xmlns:p=\"urn:p\">" + std::string(3000, ' ') + "</p:sld>";
    // Bytes from 0 to 250, zeros included, so a copy that treated the data as text would be found
    // out.
    std::string fromFile(70000, '\0');
    for (std::size_t i = 0; i < fromFile.size(); ++i)
        fromFile[i] = static_cast<char>(i * 7 % 251);
    {
        const Package package(dir.file("in.pptx"));
        // Starts from the package's own content types, so adding png keeps the existing
        // declarations; the result is handed back to the writer further down.
        ooxml::ContentTypes types = ooxml::ContentTypes::read(package);
        types.addDefault("png", "image/png");
        PackageWriter writer(package, dir.file("out.pptx"));
        // The folder is spelled in another case than in the source, so the writer has to find the
        // part regardless of case.
        writer.replace("/PPT/slides/slide1.xml", newSlide);
        // A rename takes effect for the calls after it: the replacement that follows must use the
        // new name. The same holds for text.bin and moved.bin below.
        writer.rename("/ppt/media/image1.jpeg", "/ppt/media/image1.png");
        writer.replace("/ppt/media/image1.png", "PNG bytes");
        writer.rename("/ppt/media/text.bin", "/ppt/media/moved.bin");
        // Stays in scope until after the commit, so the file exists whenever the writer reads it.
        TempFile working;
        {
            // The stream is flushed and closed in its own block, so the file is complete before
            // its path is handed on.
            TempFileOutputStream out(working);
            out.write(fromFile.data(), fromFile.size());
            out.flush();
        }
        writer.replaceWithFile("/ppt/media/moved.bin", working.path());
        // Removing a part frees its name at once, so the add on the next line is accepted, though
        // the source archive still has an entry of that name.
        writer.remove("/ppt/media/stored.png");
        writer.add("/ppt/media/stored.png", "new");
        writer.add("/ppt/media/added.bin", std::string(5000, 'a'));
        // The content types item is no part, so it has a call of its own; replace refuses its
        // name.
        writer.replaceContentTypes(types.bytes());
        writer.commit();
    }
    const auto original = rawEntries(dir.file("in.pptx"));
    const auto result = rawEntries(dir.file("out.pptx"));
    EXPECT_EQ(result.count("ppt/media/image1.jpeg"), 0u);
    EXPECT_EQ(result.count("ppt/media/text.bin"), 0u);
    ASSERT_EQ(result.count("ppt/media/moved.bin"), 1u);
    // None of these was named in a change, so their compressed bytes must be identical to the
    // source's.
    for (const char* unchanged : {"_rels/.rels", "ppt/presentation.xml", "ppt/_rels/presentation.xml.rels",
                                  "ppt/slides/_rels/slide1.xml.rels"}) {
        SCOPED_TRACE(unchanged);
        EXPECT_EQ(result.at(unchanged).stored, original.at(unchanged).stored);
    }
    for (const char* changed : {"ppt/slides/slide1.xml", "ppt/media/added.bin", "[Content_Types].xml"})
        EXPECT_EQ(result.at(changed).method, ZIP_CM_DEFLATE) << changed;
    // A file's bytes (a picture or a presentation, compressed already) are stored.
    EXPECT_EQ(result.at("ppt/media/moved.bin").method, ZIP_CM_STORE);

    // Replaced parts keep their entries' time (the source's is 1980): the same changes written
    // at another time give the same bytes.
    const auto modified = [](const std::string& path, const char* name) {
        int error = 0;
        zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
        zip_stat_t stat;
        zip_stat_init(&stat);
        const bool found = archive != nullptr && zip_stat(archive, name, 0, &stat) == 0;
        if (archive != nullptr)
            zip_discard(archive);
        return found ? stat.mtime : time_t{-1};
    };
    // The renamed part has to be looked up under its old name in the source and under its new one
    // in the result.
    for (const auto& [from, to] : {std::pair{"ppt/slides/slide1.xml", "ppt/slides/slide1.xml"},
                                   std::pair{"ppt/media/text.bin", "ppt/media/moved.bin"}}) {
        SCOPED_TRACE(to);
        // Without this check, two failed lookups would both give -1 and count as equal times.
        EXPECT_NE(modified(dir.file("out.pptx"), to), time_t{-1});
        EXPECT_EQ(modified(dir.file("out.pptx"), to), modified(dir.file("in.pptx"), from));
    }

    const Package reread(dir.file("out.pptx"));
    // The source has 9 entries. Renames and replacements keep the count, stored.png is removed and
    // added again, and added.bin makes it 10.
    EXPECT_EQ(reread.entries().size(), original.size() + 1);
    EXPECT_EQ(reread.read(*reread.findPart("/ppt/slides/slide1.xml"), 1 << 20), newSlide);
    EXPECT_EQ(reread.read(*reread.findPart("/ppt/media/image1.png"), 1 << 20), "PNG bytes");
    EXPECT_EQ(reread.read(*reread.findPart("/ppt/media/stored.png"), 1 << 20), "new");
    EXPECT_EQ(reread.read(*reread.findPart("/ppt/media/moved.bin"), 1 << 20), fromFile);
    // The renamed picture gets its type from the default added for its new extension.
    EXPECT_EQ(ooxml::ContentTypes::read(reread).contentTypeOf("/ppt/media/image1.png"), "image/png");
    // The source order, new entries last.
    EXPECT_EQ(reread.entries().front().itemName, "[Content_Types].xml");
    EXPECT_EQ(reread.entries().back().itemName, "ppt/media/added.bin");
}

TEST(PackageWriter, RefusesChangesToPartsThatAreNotThere) {
    ScratchDir dir;
    writeZip(dir.file("in.pptx"), minimalPackage());
    const Package package(dir.file("in.pptx"));
    PackageWriter writer(package, dir.file("out.pptx"));
    // The refusals come from the call that asks for the change, not from the commit, which this
    // test never reaches.
    EXPECT_THROW(writer.replace("/ppt/none.xml", ""), std::invalid_argument);
    EXPECT_THROW(writer.remove("/ppt/none.xml"), std::invalid_argument);
    EXPECT_THROW(writer.rename("/ppt/none.xml", "/ppt/b.xml"), std::invalid_argument);
    // The name is taken already, as part names differing only in case are the same. The next two
    // names are refused for their form: a space, and no leading slash.
    EXPECT_THROW(writer.add("/PPT/Presentation.xml", ""), std::invalid_argument);
    EXPECT_THROW(writer.add("/ppt/a b.xml", ""), std::invalid_argument);
    EXPECT_THROW(writer.add("ppt/b.xml", ""), std::invalid_argument);
    EXPECT_THROW(writer.rename("/ppt/presentation.xml", "/ppt/slides/slide1.xml"), std::invalid_argument);
    EXPECT_THROW(writer.replace("[Content_Types].xml", ""), std::invalid_argument);
    // After the removal the part can no longer be replaced, but its name is free to be added.
    writer.remove("/ppt/presentation.xml");
    EXPECT_THROW(writer.replace("/ppt/presentation.xml", ""), std::invalid_argument);
    EXPECT_NO_THROW(writer.add("/ppt/presentation.xml", "<p/>"));
}

TEST(PackageWriter, AFailedCommitLeavesTheTargetAndTheFolderAsTheyWere) {
    ScratchDir dir;
    writeZip(dir.file("in.pptx"), sourcePackage());
    writeFile(dir.file("out.pptx"), {'o', 'l', 'd'});
    std::filesystem::create_directory(dir.path() / "folder");
    const Package package(dir.file("in.pptx"));
    // Builds a new writer for each target, so no attempt inherits state from the one before. The
    // exception may come from the constructor or from the commit.
    auto commitTo = [&](const std::string& target) {
        PackageWriter writer(package, target);
        writer.commit();
    };
    // Three targets that cannot be written: an existing folder, a path in a folder that does not
    // exist, and the source package itself.
    EXPECT_THROW(commitTo(dir.file("folder")), FileCreateException);
    EXPECT_THROW(commitTo(dir.file("missing/out.pptx")), FileCreateException);
    EXPECT_THROW(commitTo(dir.file("in.pptx")), FileCreateException);
    // The source's data gone while the copy reads it.
    std::filesystem::resize_file(dir.file("in.pptx"), 200);
    EXPECT_THROW(commitTo(dir.file("out.pptx")), Exception);
    EXPECT_EQ(readFileText(dir.file("out.pptx")), "old");
    // The listing proves that the failed attempts left no temporary file next to the target.
    EXPECT_EQ(folderListing(dir.path().string()),
              (std::vector<std::string>{"folder", "in.pptx", "out.pptx"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "folder"));
}

TEST(PackageWriter, ReplacingATargetKeepsItsPermissions) {
    ScratchDir dir;
    writeZip(dir.file("in.pptx"), minimalPackage());
    writeFile(dir.file("out.pptx"), {'o'});
    // 0640 differs from the 0644 that a new file gets under the common umask of 022, so a match
    // points to the old file's mode being carried over.
    ASSERT_EQ(::chmod(dir.file("out.pptx").c_str(), 0640), 0);
    const Package package(dir.file("in.pptx"));
    PackageWriter writer(package, dir.file("out.pptx"));
    writer.commit();
    struct stat status {};
    ASSERT_EQ(::stat(dir.file("out.pptx").c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also holds and keeps the permission bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // A writer commits once; a second commit is a logic error, and the file written first stays
    // readable.
    EXPECT_THROW(writer.commit(), std::logic_error);
    EXPECT_EQ(Package(dir.file("out.pptx")).entries().size(), minimalPackage().size());
}

// More entries than the plain format can count: libzip writes the input with ZIP64 records, we
// read it, and our copy must be one too.
TEST(PackageWriter, CopiesPackagesOfMoreThan65535Entries) {
    // Above 65535, the most that the 16-bit entry count of the plain end record can hold.
    constexpr int count = 70000;
    ScratchDir dir;
    {
        int error = 0;
        zip_t* archive = zip_open(dir.file("many.pptx").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        // libzip does not copy a buffer given to zip_source_buffer; it reads it in zip_close. The
        // data must stay alive and unmoved until then.
        static const std::string types = "<Types/>";
        zip_file_add(archive, "[Content_Types].xml",
                     zip_source_buffer(archive, types.data(), types.size(), 0), 0);
        // The names also serve as the entries' data. The vector is filled completely before the
        // first entry is added, because growing it would move the strings and leave libzip with
        // stale pointers. It is static, so it is cleared for a repeated run.
        static std::vector<std::string> names;
        names.clear();
        for (int i = 0; i < count; ++i)
            names.push_back("ppt/e/" + std::to_string(i) + ".txt");
        for (const std::string& name : names)
            zip_file_add(archive, name.c_str(), zip_source_buffer(archive, name.data(), name.size(), 0), 0);
        // The archive is written here, and only here are the buffers read.
        ASSERT_EQ(zip_close(archive), 0);
    }
    {
        const Package package(dir.file("many.pptx"));
        ASSERT_EQ(package.entries().size(), count + 1u);
        EXPECT_EQ(package.read(*package.findPart("/ppt/e/69999.txt"), 100), "ppt/e/69999.txt");
        // The package has 70001 entries with the content types, so a limit of 70000 is one too
        // few. The default limits, used above, let it through.
        EXPECT_THROW(Package(dir.file("many.pptx"), {count, 1 << 20, 1 << 30}), PackageLimitException);
        PackageWriter writer(package, dir.file("copy.pptx"));
        writer.commit();
    }
    EXPECT_EQ(python("compare " + dir.file("many.pptx") + " " + dir.file("copy.pptx")), 0);
    const Package copy(dir.file("copy.pptx"));
    EXPECT_EQ(copy.entries().size(), count + 1u);
    EXPECT_EQ(copy.read(*copy.findPart("/ppt/e/12345.txt"), 100), "ppt/e/12345.txt");
}

TEST(PackageWriter, ReadsAndCopiesZip64EntriesWrittenByAnotherProgram) {
    ScratchDir dir;
    // The archive comes from the Python script, so the reader meets ZIP64 records that libzip did
    // not write.
    ASSERT_EQ(python("make-zip64 " + dir.file("zip64.pptx")), 0);
    const Package package(dir.file("zip64.pptx"));
    // The 256 byte values in order, 40 times over: 10240 bytes, the content the script is expected
    // to put into a.bin.
    std::string expected;
    for (int i = 0; i < 40; ++i)
        for (int b = 0; b < 256; ++b)
            expected += static_cast<char>(b);
    EXPECT_EQ(package.read(*package.findPart("/ppt/media/a.bin"), 1 << 20), expected);
    PackageWriter writer(package, dir.file("copy.pptx"));
    // One changed part makes the commit mix a newly written entry with copied ones.
    writer.replace("/ppt/presentation.xml", "<p/>");
    writer.commit();
    const Package copy(dir.file("copy.pptx"));
    EXPECT_EQ(copy.read(*copy.findPart("/ppt/media/a.bin"), 1 << 20), expected);
    EXPECT_EQ(copy.read(*copy.findPart("/ppt/presentation.xml"), 1 << 20), "<p/>");
    // Equal content could also come from inflating and deflating again; equal stored bytes show
    // that the entry was copied as it was.
    EXPECT_EQ(rawEntries(dir.file("copy.pptx")).at("ppt/media/a.bin").stored,
              rawEntries(dir.file("zip64.pptx")).at("ppt/media/a.bin").stored);
}

} // namespace
} // namespace trelvane::test
