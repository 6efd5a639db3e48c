// Opening and reading packages: every refusal of a hostile or damaged archive, made byte by byte,
// and reads whole, streamed and bounded.
#include "ooxml/Package.h"

#include "streams/Exception.h"
#include "streams/InputStream.h"
#include "streams/MemoryOutputStream.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestFiles.h"
#include "tests/unit/ooxml/ZipBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace trelvane::test {
namespace {

using ooxml::Package;
using ooxml::PackageLimits;
using test::caseName;
using test::PrintTo;

std::string describe(const Exception& e) {
    return describeException(e);
}

// Opens the archive and returns the text of the exception it was refused with ("" when opened).
template <typename ExpectedException>
std::string refusal(const std::string& path, PackageLimits limits = {}) {
    // The constructor does the opening and checking, so the object is needed for no more than this
    // line. The expected type is caught first; another Exception is recorded as a failure, yet its
    // text is still returned so that the caller can print it.
    try {
        Package package(path, limits);
    } catch (const ExpectedException& e) {
        return describe(e);
    } catch (const Exception& e) {
        ADD_FAILURE() << "refused with another exception: " << describe(e);
        return describe(e);
    }
    // An archive that opened gives the empty text. A search for a non-empty expected phrase in it
    // fails, so a wrongly accepted archive cannot pass.
    return {};
}

ZipEntry part(std::string name, std::string data = "<a/>") {
    return {std::move(name), std::move(data)};
}

// One archive to refuse: its entries, a phrase the refusal must contain, and the limits it is
// opened with. Cases that set no limits are opened with the defaults of PackageLimits.
struct RefusalCase {
    std::string name;
    std::vector<ZipEntry> entries;
    std::string expected; // a part of the exception's text
    bool limit = false;   // PackageLimitException, not only PackageFormatException
    // In the order used by the cases below: number of entries, bytes of one part, bytes of the
    // whole package.
    PackageLimits limits{};
};

// Takes the list by value, so the caller's base stays whole for the cases that follow. Names are
// compared exactly, case included.
std::vector<ZipEntry> without(std::vector<ZipEntry> entries, const std::string& name) {
    std::erase_if(entries, [&](const ZipEntry& e) { return e.name == name; });
    return entries;
}

// In the ZIP format, bit 0 of the flags marks encryption and bit 11 (0x0800) marks a UTF-8 name,
// so 0x0801 is an encrypted entry with a UTF-8 name. Only the header fields are set here; the data
// stays as given.
ZipEntry withFlags(ZipEntry entry, std::uint16_t flags, std::uint16_t method = 8) {
    entry.flags = flags;
    entry.method = method;
    return entry;
}

std::vector<RefusalCase> refusalCases() {
    const std::vector<ZipEntry> base = minimalPackage();
    // Copies the base on each call, so a case differs from the valid package by exactly the entry
    // added to it.
    auto plus = [&](ZipEntry entry) {
        std::vector<ZipEntry> entries = base;
        entries.push_back(std::move(entry));
        return entries;
    };
    // For names that are wrong in themselves: the entry has the default data, so the name is the
    // one thing to refuse.
    auto badName = [&](std::string caseName, std::string entryName, std::string why) {
        return RefusalCase{std::move(caseName), plus(part(std::move(entryName))), std::move(why)};
    };
    // The limit cases sit just past their bounds. Seven entries meet a limit of 6, and the
    // 5000-byte image meets 4999. In PackageTooLarge the image is allowed its 5000 bytes, so only
    // the sum over the parts can exceed 5500.
    return {
        {"NoContentTypes", without(base, "[Content_Types].xml"), "has no [Content_Types].xml"},
        {"Encrypted", plus(withFlags(part("ppt/secret.xml"), 0x0801)), "\"ppt/secret.xml\" is encrypted"},
        {"Bzip2Method", plus(withFlags(part("ppt/b.xml"), 0x0800, 12)), "compression method 12"},
        {"ImplodedMethod", plus(withFlags(part("ppt/i.xml"), 0x0800, 6)), "compression method 6"},
        {"DuplicateName", plus(part("ppt/presentation.xml")), "have the same name"},
        {"DuplicateNameOtherCase", plus(part("PPT/Presentation.XML")), "have the same name"},
        {"SecondContentTypesOtherCase", plus(part("[content_types].XML")), "have the same name"},
        {"PartUnderPart", plus(part("ppt/presentation.xml/extra.xml")), "lies under part"},
        badName("EmptySegment", "ppt//a.xml", "has an empty segment"),
        badName("DotSegment", "ppt/./a.xml", "segment of dots only"),
        badName("DotDotSegment", "ppt/../a.xml", "segment of dots only"),
        badName("LeadingDotDot", "../a.xml", "segment of dots only"),
        badName("Absolute", "/ppt/a.xml", "has an empty segment"),
        badName("Backslash", "ppt\\a.xml", "backslash"),
        badName("EncodedSlash", "ppt/a%2Fb.xml", "percent-encoded slash"),
        badName("EncodedBackslash", "ppt/a%5cb.xml", "percent-encoded slash or backslash"),
        badName("EncodedUnreserved", "ppt/%41.xml", "needs none"),
        badName("BrokenEscape", "ppt/a%4.xml", "starts no escape"),
        badName("TrailingDot", "ppt/a.", "ends in a dot"),
        badName("Space", "ppt/a b.xml", "the character ' '"),
        badName("QuestionMark", "ppt/a?.xml", "the character '?'"),
        // Without the UTF-8 flag: with it, libzip refuses such names itself.
        {"ControlCharacter", plus(withFlags(part("ppt/a\x01.xml"), 0)), "control character"},
        {"BadUtf8", plus(withFlags(part("ppt/\xC3(.xml"), 0)), "not valid UTF-8"},
        {"BadUtf8Flagged", plus(part("ppt/\xC3(.xml")), "inconsistent"},
        badName("OverlongUtf8", "ppt/\xC0\xAF.xml", "not valid UTF-8"),
        badName("Surrogate", "ppt/\xED\xA0\x80.xml", "not valid UTF-8"),
        badName("EmptyName", "", "not a valid part name"),
        {"FolderWithData", plus(part("ppt/folder/", "data")), "ends with a slash but holds data"},
        {"FolderOfBadName", plus(part("ppt/a\\b/", "")), "folder entry"},
        {"TooManyEntries", base, "holds 7 entries, more than the 6 allowed", true, {6, 1 << 20, 1 << 20}},
        {"PartTooLarge", base, "\"ppt/media/image1.jpeg\" declares 5000 bytes", true, {100, 4999, 1 << 20}},
        {"PackageTooLarge",
         base,
         "more than the 5500 bytes allowed for a whole package",
         true,
         {100, 5000, 5500}},
        {"DeclaredSizeTooLarge", plus([] {
             // One byte of data under a header that declares 0xFFFFFFF0, which is 4294967280. The
             // value stays below 0xFFFFFFFF, which ZIP reserves to point at a ZIP64 field. The
             // refusal comes at opening, from the declared size and the default limits.
             ZipEntry e = part("ppt/huge.bin", "x");
             e.declaredSize = 0xFFFFFFF0;
             return e;
         }()),
         "declares 4294967280 bytes", true},
    };
}

class PackageRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(PackageRefusal, IsThePackageFormatExceptionNamingTheEntry) {
    const RefusalCase& c = GetParam();
    ScratchDir dir;
    writeZip(dir.file("p.pptx"), c.entries);
    // The exception type is a template argument, fixed at compile time, so the flag has to choose
    // between two instantiations.
    const std::string text = c.limit ? refusal<PackageLimitException>(dir.file("p.pptx"), c.limits)
                                     : refusal<PackageFormatException>(dir.file("p.pptx"), c.limits);
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
}

// Googletest needs the generated names to be unique and made of letters, digits or underscores; a
// new case needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(Cases, PackageRefusal, testing::ValuesIn(refusalCases()), caseName<RefusalCase>);

TEST(PackageOpen, FilesThatAreNoArchivesAreRefused) {
    ScratchDir dir;
    EXPECT_THROW(Package(dir.file("missing.pptx")), FileNotFoundException);
    writeFile(dir.file("noise.pptx"), patternBytes(5000));
    EXPECT_THROW(Package(dir.file("noise.pptx")), PackageFormatException);
    writeFile(dir.file("empty.pptx"), {});
    EXPECT_THROW(Package(dir.file("empty.pptx")), PackageFormatException);
    // Cut inside the central directory.
    const std::string whole = zipArchive(minimalPackage());
    // Without an archive comment the end record takes 22 bytes, so dropping 30 removes it and the
    // last 8 bytes of the directory before it.
    writeFile(dir.file("cut.pptx"), std::vector<std::uint8_t>(whole.begin(), whole.end() - 30));
    EXPECT_THROW(Package(dir.file("cut.pptx")), PackageFormatException);
}

TEST(PackageOpen, ListsEntriesAndFindsPartsCaseInsensitively) {
    ScratchDir dir;
    // The folder entry goes last, at index 7, after the seven entries of the minimal package.
    writeZip(dir.file("p.pptx"), withEntry(minimalPackage(), part("ppt/media/", "")));
    const Package package(dir.file("p.pptx"));
    ASSERT_EQ(package.entries().size(), 8u);
    EXPECT_EQ(package.contentTypes().itemName, "[Content_Types].xml");
    EXPECT_EQ(package.contentTypes().kind, Package::EntryKind::ContentTypes);
    EXPECT_EQ(package.entries()[7].kind, Package::EntryKind::Folder);
    // A folder is listed among the entries but has no part name, which is why the search for
    // "/ppt/media" below finds nothing.
    EXPECT_EQ(package.entries()[7].partName, "");
    // The search ignores case, while the entry found keeps the archive's own spelling, with a
    // slash put in front. The content types item is no part and cannot be found this way.
    const Package::Entry* slide = package.findPart("/PPT/Slides/SLIDE1.xml");
    ASSERT_NE(slide, nullptr);
    EXPECT_EQ(slide->partName, "/ppt/slides/slide1.xml");
    EXPECT_EQ(slide->method, 8);
    EXPECT_EQ(package.findPart("/ppt/slides/slide2.xml"), nullptr);
    EXPECT_EQ(package.findPart("[Content_Types].xml"), nullptr);
    EXPECT_EQ(package.findPart("/ppt/media"), nullptr);
}

TEST(PackageRead, WholeStreamedAndCopiedGiveTheSameBytes) {
    ScratchDir dir;
    // About a megabyte of varied digits, far more than one read of the buffer below. The largest
    // product, 199999 * 7919 = 1583792081, still fits a 32-bit int.
    std::string big;
    for (int i = 0; i < 200000; ++i)
        big += std::to_string(i * 7919 % 10007) + ",";
    writeZip(dir.file("p.pptx"), withEntry(minimalPackage(), {"ppt/media/big.bin", big, 8}));
    const Package package(dir.file("p.pptx"));
    const Package::Entry& entry = *package.findPart("/ppt/media/big.bin");
    // The bound is inclusive: exactly the part's size is enough, and one byte less is refused.
    EXPECT_EQ(package.read(entry, big.size()), big);
    EXPECT_THROW(package.read(entry, big.size() - 1), PackageLimitException);

    std::string streamed;
    const auto in = package.open(entry);
    char buffer[1000];
    // A read may return less than the buffer holds, so only the count returned is appended; zero
    // ends the loop.
    while (const std::size_t got = in->read(buffer, sizeof buffer))
        streamed.append(buffer, got);
    EXPECT_EQ(streamed, big);
    // The position counts inflated bytes, not those taken from the archive.
    EXPECT_EQ(in->tell(), big.size());

    MemoryOutputStream out;
    package.copyTo(entry, out);
    EXPECT_EQ(std::string(out.data().begin(), out.data().end()), big);
}

// The declared size is checked while inflating: a read never runs past it.
TEST(PackageRead, DataThatDisagreesWithItsDeclaredSizeIsRefusedWhileReading) {
    struct Case {
        const char* name;
        std::int64_t declared;
        std::function<void(const Package&, const Package::Entry&)> read;
    };
    // 4194304 zero bytes, which deflate to a tiny fraction of that.
    const std::string zeros(4 << 20, '\0');
    // Two cases declare 1000 bytes for 4194304, one declares 5242880. The bound of 1 << 30 passed
    // to read is above all of these, so the declared size alone decides.
    const Case cases[] = {
        {"bomb read whole", 1000, [](const Package& p, const Package::Entry& e) { p.read(e, 1 << 30); }},
        {"bomb streamed", 1000,
         [](const Package& p, const Package::Entry& e) {
             MemoryOutputStream out;
             p.copyTo(e, out);
         }},
        {"shorter than declared", 5 << 20,
         [](const Package& p, const Package::Entry& e) { p.read(e, 1 << 30); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        ZipEntry bomb{"ppt/media/zeros.bin", zeros, 8};
        bomb.declaredSize = c.declared;
        writeZip(dir.file("p.pptx"), withEntry(minimalPackage(), bomb));
        // Outside the try block on purpose: opening has to succeed, and the mismatch may show only
        // when the data is read.
        const Package package(dir.file("p.pptx"));
        const Package::Entry& entry = *package.findPart("/ppt/media/zeros.bin");
        try {
            c.read(package, entry);
            ADD_FAILURE() << "read without complaint";
        } catch (const PackageLimitException& e) {
            // Too much data is the limit exception, so this handler is right only for the cases
            // declaring 1000 bytes.
            EXPECT_LT(c.declared, 4 << 20);
            EXPECT_NE(describe(e).find("inflates to more than the 1000 bytes"), std::string::npos)
                << describe(e);
        } catch (const PackageFormatException& e) {
            // Too little data is the format exception: 5242880 declared against 4194304 present.
            EXPECT_GT(c.declared, 4 << 20) << describe(e);
        }
    }
}

TEST(PackageRead, DamagedDataFailsItsCheck) {
    ScratchDir dir;
    // Method 0 stores the bytes as they are, so the run of 'S' can be found in the finished
    // archive and changed there.
    ZipEntry stored{"ppt/media/stored.bin", std::string(1000, 'S'), 0};
    std::string archive = zipArchive(withEntry(minimalPackage(), stored));
    const std::size_t at = archive.find(std::string(1000, 'S'));
    ASSERT_NE(at, std::string::npos);
    // One byte in the middle of the data changes; the length and headers, with the checksum in
    // them, stay. Only the CRC-32 can reveal it.
    archive[at + 500] = 'T';
    writeFile(dir.file("p.pptx"), std::vector<std::uint8_t>(archive.begin(), archive.end()));
    const Package package(dir.file("p.pptx"));
    EXPECT_THROW(package.read(*package.findPart("/ppt/media/stored.bin"), 1 << 20), PackageFormatException);
    // Damage to one entry leaves the others readable. Index 4 of the minimal package is the slide.
    EXPECT_EQ(package.read(*package.findPart("/ppt/slides/slide1.xml"), 1 << 20), minimalPackage()[4].data);
}

} // namespace
} // namespace trelvane::test
