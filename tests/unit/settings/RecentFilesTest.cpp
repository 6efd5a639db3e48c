/*
 * Checks how stored program settings and the list of recently opened presentations are read back.
 * Fixture tests share one registry store in a scratch folder and write through the store or a
 * settings object; a new object then reads, so a value has to pass through the file. Tests of the
 * recent list fill the store or a bookmark file first, then construct RecentFiles and call
 * readRecentFiles before looking at the result. The XML syntax tests skip files altogether and
 * pass text straight to the static parsing function.
 */
#include "settings/RecentFiles.h"
#include "settings/Registry.h"
#include "settings/SettingsModel.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trelvane {
namespace {

using Root = RegistryStore::Root;
using test::PrintTo;
using test::ScratchDir;

// googletest builds a new fixture object for each test, so settings written by one test are not
// seen by the next. Within a test the store is shared by the table's cases, which is why some
// loops delete files between cases.
class StoreFixture : public ::testing::Test {
protected:
    // The stream closes when the function returns, so the text is in the file before a reader
    // opens it. Truncation drops what an earlier case wrote.
    void writeBookmarks(const std::string& text) {
        std::ofstream out(bookmarks(), std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::filesystem::path bookmarks() const { return dir.path() / "recently-used.xbel"; }

    // Declared before the store because the store's initializer uses its path; members are built
    // in this order and destroyed in reverse, so the folder outlives the store.
    ScratchDir dir;
    RegistryStore store{dir.path() / "registry.reg", dir.path() / "system.reg"};
};

using RegistryValuesTest = StoreFixture;

TEST_F(RegistryValuesTest, BatchDirectory) {
    EXPECT_EQ(Registry(store).batchDirectory(), "");
    struct Case {
        std::string path;
        std::string readBack; // what a new Registry sees
    };
    const std::string longest(259, 'd');  // 518 bytes and a NUL fit the 520-byte buffer
    // One character more needs 260 * 2 + 2 = 522 bytes, over the 520, so a later read finds
    // nothing.
    const std::string tooLong(260, 'd');
    // The quotes, backslash and two-byte character must survive escaping and conversion in the
    // file. The too-long path comes right after the longest one that fits: reading back an empty
    // string there shows that the older stored path does not linger.
    const Case cases[] = {
        {"/home/user/Compressed", "/home/user/Compressed"},
        {"/tmp/caf\xC3\xA9 \"quoted\" \\dir", "/tmp/caf\xC3\xA9 \"quoted\" \\dir"},
        {longest, longest},
        {tooLong, ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.size());
        Registry registry(store);
        registry.setBatchDirectory(c.path);
        // The object that was given the path still answers with it, even the 260-character one
        // that a new object cannot read back. The limit therefore shows only after a reload.
        EXPECT_EQ(registry.batchDirectory(), c.path);
        EXPECT_EQ(Registry(store).batchDirectory(), c.readBack);
    }
}

TEST_F(RegistryValuesTest, FilesAtOnce) {
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1 and
    // also caps a machine with more processors than the program's maximum.
    const int processors =
        static_cast<int>(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, Registry::maxFilesAtOnce));
    EXPECT_EQ(Registry(store).filesAtOnce(), processors); // nothing stored
    struct Case {
        int set;
        int readBack; // what a new Registry gives
        std::uint32_t stored;
    };
    // Limits apply when a number is set: 1000 is stored as the maximum and -5 as 0. A stored 0
    // then reads back as the processor count, so -5 and 0 end up the same.
    const Case cases[] = {
        {1, 1, 1},
        {3, 3, 3},
        {0, processors, 0}, // 0: the processors
        {1000, static_cast<int>(Registry::maxFilesAtOnce), Registry::maxFilesAtOnce},
        {-5, processors, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        // One temporary object writes and another reads, so the number can only travel through the
        // store.
        Registry(store).setFilesAtOnce(c.set);
        EXPECT_EQ(Registry(store).filesAtOnce(), c.readBack);
        EXPECT_EQ(store.queryInteger(Root::currentUser, settingsKeyPath, "Files At Once"), c.stored);
    }
    // A number too large for the program, written by hand, is taken as the largest it runs.
    ASSERT_TRUE(store.setInteger(settingsKeyPath, "Files At Once", 100000));
    // This number went straight into the store without passing setFilesAtOnce, so the upper limit
    // has to be applied on reading as well.
    EXPECT_EQ(Registry(store).filesAtOnce(), static_cast<int>(Registry::maxFilesAtOnce));
}

using RecentFilesTest = StoreFixture;

const std::string branch11 = "Software\\Microsoft\\Office\\11.0\\PowerPoint";

TEST_F(RecentFilesTest, StoreBranches) {
    // One value to put in the store: an integer when number is set, otherwise the string in text.
    struct Setting {
        std::string key;
        std::string name;
        std::optional<std::uint32_t> number;
        std::string text;
    };
    // Entries live in a subkey of the version's branch and are numbered from 1: File1, File2 and
    // so on.
    auto file = [](const std::string& key, int i, const std::string& text) {
        return Setting{key + "\\Recent File List", "File" + std::to_string(i), std::nullopt, text};
    };
    auto option = [](const std::string& key, const std::string& name, std::uint32_t value) {
        return Setting{key + "\\Options", name, value, ""};
    };
    // Ten entries are stored but the size option says nine, so File10 must be left out.
    std::vector<Setting> nine;
    std::vector<std::string> nineFiles;
    for (int i = 1; i <= 10; ++i)
        nine.push_back(file(branch11, i, "C:\\f" + std::to_string(i) + ".ppt"));
    for (int i = 1; i <= 9; ++i)
        nineFiles.push_back("C:\\f" + std::to_string(i) + ".ppt");
    nine.push_back(option(branch11, "MRUListActive", 1));
    nine.push_back(option(branch11, "SizeOfMRUList", 9));

    const std::string branch9 = "Software\\Microsoft\\Office\\9.0\\PowerPoint";
    struct Case {
        const char* name;
        std::vector<Setting> settings;
        std::vector<std::string> expected;
    };
    // The stored size counts only together with an active flag of 1. If either option is missing,
    // File1 to File4 are tried: a, b and d are read across the gap at 3, and File5 is not. A size
    // of 1 without the flag still gives two files. An entry of 129 characters takes 129 * 2 + 2 =
    // 260 bytes and is read; 130 take 262 and are skipped without ending the list. Lists of two
    // versions are not merged.
    const Case cases[] = {
        {"nine entries", nine, nineFiles},
        {"no options reads four",
         {file(branch11, 1, "a.ppt"), file(branch11, 2, "b.ppt"), file(branch11, 4, "d.ppt"), file(branch11, 5, "e.ppt")},
         {"a.ppt", "b.ppt", "d.ppt"}},
        {"list inactive",
         {option(branch11, "MRUListActive", 0), option(branch11, "SizeOfMRUList", 9), file(branch11, 1, "a.ppt")},
         {}},
        {"active without size reads four",
         {option(branch11, "MRUListActive", 1), file(branch11, 1, "a.ppt"), file(branch11, 5, "e.ppt")},
         {"a.ppt"}},
        {"size zero reads none",
         {option(branch11, "MRUListActive", 1), option(branch11, "SizeOfMRUList", 0), file(branch11, 1, "a.ppt")},
         {}},
        {"options without active flag reads four",
         {option(branch11, "SizeOfMRUList", 1), file(branch11, 1, "a.ppt"), file(branch11, 2, "b.ppt")},
         {"a.ppt", "b.ppt"}},
        {"over-long entry skipped",
         {file(branch11, 1, std::string(130, 'x')), file(branch11, 2, std::string(129, 'y'))},
         {std::string(129, 'y')}},
        {"newest version wins",
         {file(branch9, 1, "old.ppt"), option(branch11, "MRUListActive", 1), file(branch11, 1, "new.ppt")},
         {"new.ppt"}},
        {"older version alone", {file(branch9, 1, "old.ppt")}, {"old.ppt"}},
    };
    // Bookmarks are present but never used while the store has a branch.
    writeBookmarks("<xbel><bookmark href=\"file:///home/u/x.ppt\" modified=\"2026-01-01T00:00:00Z\"/></xbel>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store object is reused, so the previous case's options and entries have to go with
        // its file. Removing a file that does not exist is no error, which covers the first case.
        std::filesystem::remove(store.userFile());
        for (const Setting& s : c.settings) {
            // A failed write ends the test here, because comparing lists from a half-filled store
            // would say nothing.
            if (s.number)
                ASSERT_TRUE(store.setInteger(s.key, s.name, *s.number));
            else
                ASSERT_TRUE(store.setString(s.key, s.name, s.text));
        }
        // The bookmark file names x.ppt, yet the inactive and size-zero cases expect an empty
        // list: a branch that yields no files still keeps the bookmarks out.
        RecentFiles recent(store, bookmarks());
        recent.readRecentFiles();
        EXPECT_EQ(recent.files(), c.expected);
        // Stops on a size mismatch, since the loop below indexes both lists by the same number.
        ASSERT_EQ(recent.size(), c.expected.size());
        for (std::size_t i = 0; i < recent.size(); ++i)
            EXPECT_EQ(recent[i], c.expected[i]);
    }
}

TEST_F(RecentFilesTest, Bookmarks) {
    struct Case {
        const char* name;
        // Empty means that no bookmark file is written at all.
        std::string xbel;
        std::vector<std::string> expected;
    };
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">\n";
    // Order comes from the modified time, newest first; notes.txt is the newest of its case but is
    // dropped for its ending. Endings match in any letter case, and localhost counts as this
    // machine. In the escapes case &#46; is the dot before ppt, so the ending can be judged only
    // after decoding. Several texts leave xbel open, and bookmarks completed before the end still
    // count. The garbage string carries its length of 32 because it starts with a NUL.
    const Case cases[] = {
        {"no file", "", {}},
        {"presentations newest first",
         head +
             "  <bookmark href=\"file:///home/u/old.ppt\" added=\"2026-01-01T00:00:00Z\" "
             "modified=\"2026-01-01T10:00:00Z\" visited=\"2026-01-01T00:00:00Z\">\n"
             "    <info><metadata><bookmark:applications><bookmark:application name=\"x\"/></bookmark:applications>"
             "</metadata></info>\n  </bookmark>\n"
             "  <bookmark href=\"file:///home/u/notes.txt\" modified=\"2026-05-01T00:00:00Z\"/>\n"
             "  <bookmark href=\"file:///home/u/New%20Deck.PPS\" modified=\"2026-03-01T00:00:00Z\"/>\n"
             "  <bookmark\n    modified=\"2026-02-01T00:00:00Z\"\n    href='file://localhost/home/u/t.Pot'/>\n"
             "</xbel>\n",
         {"/home/u/New Deck.PPS", "/home/u/t.Pot", "/home/u/old.ppt"}},
        {"entities and percent escapes",
         head + "<bookmark href=\"file:///a/b%26c/caf%C3%A9&amp;x&#46;ppt\" modified=\"1\"/>",
         {"/a/b&c/caf\xC3\xA9&x.ppt"}},
        {"other hosts and schemes skipped",
         head + "<bookmark href=\"file://server/share/a.ppt\"/><bookmark href=\"http://x/a.ppt\"/>"
                "<bookmark href=\"file:///ok.ppt\"/>",
         {"/ok.ppt"}},
        {"not presentations", head + "<bookmark href=\"file:///a.docx\"/><bookmark href=\"file:///ppt\"/>", {}},
        {"presentation packages",
         head + "<bookmark href=\"file:///a.pptx\"/><bookmark href=\"file:///b.PPSM\"/>"
                "<bookmark href=\"file:///c.potx\"/><bookmark href=\"file:///d.xlsx\"/>",
         {"/a.pptx", "/b.PPSM", "/c.potx"}},
        {"encoded NUL skipped", head + "<bookmark href=\"file:///a%00.ppt\"/>", {}},
        {"truncated file", head + "<bookmark href=\"file:///a.ppt\"/><bookmark href=\"file:///b.ppt", {"/a.ppt"}},
        {"garbage", std::string("\0\xff<bookmark<bookmark href=>&&#;%", 32), {}},
        {"equal times keep file order",
         head + "<bookmark href=\"file:///1.ppt\" modified=\"5\"/><bookmark href=\"file:///2.ppt\" modified=\"5\"/>",
         {"/1.ppt", "/2.ppt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(bookmarks());
        if (!c.xbel.empty())
            writeBookmarks(c.xbel);
        // Nothing is written to the store in this test, so it has no branch and the bookmark file
        // is used.
        RecentFiles recent(store, bookmarks());
        recent.readRecentFiles();
        EXPECT_EQ(recent.files(), c.expected);
    }
}

// What the bookmark file's XML syntax hides or spells differently.
struct XbelCase {
    // Handed to test::caseName for the test's name, where googletest accepts only letters, digits
    // and underscores.
    const char* name;
    std::string body; // inside <xbel>
    std::vector<std::string> expected;
};

// Bookmarks with equal or no times come out in the order of their start tags, so outer precedes
// inner; in the folders case times 3, 2 and 1 decide instead, whatever the depth. &#x10437; lies
// beyond 16 bits and becomes the four UTF-8 bytes F0 90 90 B7. A bookmark counts once its start
// tag is complete: b.ppt is lost when the cut falls inside the tag and kept when it falls after.
const XbelCase xbelCases[] = {
    {"commentsHideBookmarks",
     "<!-- <bookmark href=\"file:///hidden.ppt\"/> --><bookmark href=\"file:///shown.ppt\"/>"
     "<!--<bookmark href=\"file:///also-hidden.ppt\">-->",
     {"/shown.ppt"}},
    {"cdataIsText",
     "<bookmark href=\"file:///a.ppt\"><![CDATA[<bookmark href=\"file:///cdata.ppt\"/>]]></bookmark>"
     "<title><![CDATA[ <bookmark href='file:///title.ppt'> ]]></title>",
     {"/a.ppt"}},
    {"processingInstructionIsNoBookmark", "<?note <bookmark href=\"file:///pi.ppt\"/> ?><bookmark href=\"file:///b.ppt\"/>",
     {"/b.ppt"}},
    {"predefinedEntities", "<bookmark href=\"file:///x/&lt;&gt;&quot;&apos;&amp;.ppt\"/>", {"/x/<>\"'&.ppt"}},
    {"numericReferences", "<bookmark href=\"file:///&#x41;&#66;&#x10437;.p&#112;t\"/>", {"/AB\xF0\x90\x90\xB7.ppt"}},
    {"otherAttributeIsNoHref", "<bookmark xhref=\"file:///no.ppt\"/><bookmark\thref = 'file:///yes.ppt'/>", {"/yes.ppt"}},
    {"otherElementsAreNoBookmarks",
     "<info href=\"file:///info.ppt\"/><bookmarks href=\"file:///s.ppt\"/>"
     "<bookmark:applications href=\"file:///ns.ppt\"/>",
     {}},
    {"bookmarksInFolders",
     "<folder><title>Decks</title><bookmark href=\"file:///in-folder.ppt\" modified=\"2\"/>"
     "<folder><bookmark href=\"file:///deeper.ppt\" modified=\"3\"/></folder></folder>"
     "<bookmark href=\"file:///top.ppt\" modified=\"1\"/>",
     {"/deeper.ppt", "/in-folder.ppt", "/top.ppt"}},
    {"bookmarkInsideABookmark",
     "<bookmark href=\"file:///outer.ppt\" modified=\"1\"><bookmark href=\"file:///inner.ppt\" modified=\"1\"/>"
     "</bookmark>",
     {"/outer.ppt", "/inner.ppt"}},
    {"cutInsideAStartTag", "<bookmark href=\"file:///a.ppt\"/><bookmark href=\"file:///b.ppt\" modified=\"1\"", {"/a.ppt"}},
    {"cutAfterACompleteBookmark", "<bookmark href=\"file:///a.ppt\"/><bookmark href=\"file:///b.ppt\"><inf",
     {"/a.ppt", "/b.ppt"}},
};

class RecentFilesXbel : public testing::TestWithParam<XbelCase> {};

TEST_P(RecentFilesXbel, ReadsBookmarkElementsOnly) {
    // The closing tag is added to the cut bodies too, so their last tag runs into it, as in
    // "<inf</xbel>", and the parser must not take that for a finished element.
    const std::string xbel =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\">" + GetParam().body + "</xbel>\n";
    EXPECT_EQ(RecentFiles::bookmarkedPresentations(xbel), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RecentFilesXbel, testing::ValuesIn(xbelCases), test::caseName<XbelCase>);

// A document type's entities are never expanded, so a file cannot make itself larger or pull in
// other files; a reference to one stays as written.
TEST(RecentFilesXbelDoctype, EntitiesAreNotExpanded) {
    // The first href stays "&deck;", which is no file address, so that bookmark is dropped
    // although the declared value would have been a presentation. The second keeps "&big;"
    // literally inside its path. The reference in the third bookmark's text does not disturb its
    // href.
    const std::string xbel = "<?xml version=\"1.0\"?>\n<!DOCTYPE xbel [\n<!ENTITY deck \"file:///declared.ppt\">\n"
                             "<!ENTITY big \"&deck;&deck;&deck;&deck;\">\n"
                             "<!ENTITY outside SYSTEM \"file:///etc/passwd\">\n]>\n"
                             "<xbel><bookmark href=\"&deck;\"/><bookmark href=\"file:///a&big;.ppt\"/>"
                             "<bookmark href=\"file:///b.ppt\">&outside;</bookmark></xbel>\n";
    // The parentheses around the expected vector keep the preprocessor from splitting the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(RecentFiles::bookmarkedPresentations(xbel), (std::vector<std::string>{"/a&big;.ppt", "/b.ppt"}));
}

TEST(RecentFilesDefaults, DataHome) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied into a string because the pointer from getenv may no longer be valid once setenv or
    // unsetenv changes the variable.
    std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
    setenv("XDG_DATA_HOME", "/scratch/data", 1);
    EXPECT_EQ(RecentFiles::defaultRecentlyUsedFile(), std::filesystem::path("/scratch/data/recently-used.xbel"));
    unsetenv("XDG_DATA_HOME");
    // Only the tail is compared, since the part before it depends on the home folder of whoever
    // runs the test.
    EXPECT_NE(RecentFiles::defaultRecentlyUsedFile().string().find("/.local/share/recently-used.xbel"),
              std::string::npos);
    // If the variable was not set at the start, the unsetenv above has already restored that
    // state. The checks are EXPECTs, so a failed one still reaches this line.
    if (old)
        setenv("XDG_DATA_HOME", old->c_str(), 1);
}

} // namespace
} // namespace trelvane
