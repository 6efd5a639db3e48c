// Content types: Overrides before Defaults, case-insensitive lookups, Defaults added in place.
#include "ooxml/ContentTypes.h"

#include "ooxml/Package.h"
#include "streams/Exception.h"
#include "tests/support/TestFiles.h"
#include "tests/unit/ooxml/ZipBuilder.h"

#include <gtest/gtest.h>

namespace trelvane::test {
namespace {

using ooxml::ContentTypes;

// The mixed case is deliberate: the Default says "XML" and the Override "/PPT/Presentation.xml",
// while the tests ask in lower or other case, so a lookup that compares bytes exactly fails. The
// line breaks and indentation count too, because the tests below compare whole tables byte for
// byte after an edit.
const std::string types = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                          "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
                          "  <Default Extension=\"XML\" ContentType=\"application/xml\"/>\n"
                          "  <Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>\n"
                          "  <Override PartName=\"/PPT/Presentation.xml\" ContentType=\"main\"/>\n"
                          "</Types>\n";

TEST(ContentTypes, OverridesWinOverDefaultsAndBothIgnoreCase) {
    const ContentTypes contentTypes(types);
    EXPECT_EQ(contentTypes.contentTypeOf("/ppt/presentation.xml"), "main");
    // No Override names this slide, so the answer comes from its extension. An extension without a
    // Default, or a name without an extension, gives nullopt rather than an exception.
    EXPECT_EQ(contentTypes.contentTypeOf("/ppt/slides/slide1.xml"), "application/xml");
    EXPECT_EQ(contentTypes.contentTypeOf("/ppt/media/a.JPEG"), "image/jpeg");
    EXPECT_EQ(contentTypes.contentTypeOf("/ppt/media/a.png"), std::nullopt);
    EXPECT_EQ(contentTypes.contentTypeOf("/ppt/media/noextension"), std::nullopt);
    EXPECT_EQ(contentTypes.defaultFor("Xml"), "application/xml");
}

TEST(ContentTypes, ADefaultIsAddedAndNothingElseChanges) {
    ContentTypes contentTypes(types);
    // The same extension with the same type is no change: false is returned and the table stays
    // byte for byte as it was read. A different type for a known extension throws instead, as
    // ConflictingOrBadDefaultsAreRefused shows.
    EXPECT_FALSE(contentTypes.addDefault("JPEG", "image/jpeg")); // there already
    EXPECT_FALSE(contentTypes.changed());
    EXPECT_EQ(contentTypes.bytes(), types);
    EXPECT_TRUE(contentTypes.addDefault("png", "image/png"));
    EXPECT_TRUE(contentTypes.addDefault("emf", "image/x-emf"));
    EXPECT_FALSE(contentTypes.addDefault("PNG", "image/png"));
    EXPECT_EQ(contentTypes.contentTypeOf("/ppt/media/b.png"), "image/png");
    std::string expected = types;
    const std::string start = "content-types\">";
    // New Defaults go directly behind the root's start tag, in the order they were added, so png
    // comes before emf. The text searched for ends with the ">" of that tag, which makes find plus
    // its length the insertion point.
    expected.insert(expected.find(start) + start.size(),
                    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                    "<Default Extension=\"emf\" ContentType=\"image/x-emf\"/>");
    EXPECT_EQ(contentTypes.bytes(), expected);
    // Parsing the edited bytes again shows that the result is a well-formed table and not merely
    // the expected text.
    const ContentTypes reread(contentTypes.bytes());
    EXPECT_EQ(reread.contentTypeOf("/a.png"), "image/png");
    EXPECT_EQ(reread.contentTypeOf("/a.emf"), "image/x-emf");
}

TEST(ContentTypes, AnOverrideIsRemovedAndNothingElseChanges) {
    ContentTypes contentTypes(types);
    EXPECT_FALSE(contentTypes.removeOverride("/ppt/slides/slide1.xml")); // none: the Default stays
    EXPECT_FALSE(contentTypes.changed());
    EXPECT_TRUE(contentTypes.removeOverride("/ppt/presentation.XML"));
    // With the Override gone, the lookup falls back to the Default for "xml", so the part still
    // has a type, but a different one.
    EXPECT_EQ(contentTypes.contentTypeOf("/ppt/presentation.xml"), "application/xml");
    EXPECT_FALSE(contentTypes.removeOverride("/ppt/presentation.xml")); // gone already
    std::string expected = types;
    // Only the element itself goes. Its two spaces of indentation and the line break behind it
    // stay, so the table ends in "  \n</Types>".
    expected.erase(expected.find("<Override"), expected.find("\n</Types>") - expected.find("<Override"));
    EXPECT_EQ(contentTypes.bytes(), expected);
    // An Override with a child element is readable, but removing it throws, and the failed removal
    // must leave the entry in force.
    ContentTypes withContent(R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
                             R"(<Override PartName="/a.xml" ContentType="t"><x/></Override></Types>)");
    EXPECT_THROW(withContent.removeOverride("/a.xml"), std::invalid_argument);
    EXPECT_EQ(withContent.contentTypeOf("/a.xml"), "t");
}

TEST(ContentTypes, AddingKeepsThePrefixAndOpensASelfClosedRoot) {
    // An added element has to take the root's prefix, since an unprefixed Default would lie
    // outside the namespace bound to "ct". The self-closed root must also become a start and an
    // end tag to hold it.
    ContentTypes prefixed("<ct:Types xmlns:ct=\"urn:ct\"/>");
    prefixed.addDefault("png", "image/png");
    EXPECT_EQ(
        prefixed.bytes(),
        "<ct:Types xmlns:ct=\"urn:ct\"><ct:Default Extension=\"png\" ContentType=\"image/png\"/></ct:Types>");
}

TEST(ContentTypes, ConflictingOrBadDefaultsAreRefused) {
    ContentTypes contentTypes(types);
    EXPECT_THROW(contentTypes.addDefault("jpeg", "image/png"), std::invalid_argument);
    EXPECT_THROW(contentTypes.addDefault("", "image/png"), std::invalid_argument);
    EXPECT_THROW(contentTypes.addDefault(".png", "image/png"), std::invalid_argument);
    EXPECT_THROW(contentTypes.addDefault("a/png", "image/png"), std::invalid_argument);
    // A refused Default leaves no trace, so a caller may catch the exception and go on with the
    // same table.
    EXPECT_FALSE(contentTypes.changed());
}

TEST(ContentTypes, DamagedTablesAreRefused) {
    // In order: a foreign root, a Default without Extension, one without ContentType, an Override
    // without PartName, two Defaults and then two Overrides whose names differ only in case, and a
    // root that is not closed.
    for (const std::string bytes : {
             "<Relationships/>",
             "<Types><Default ContentType=\"a\"/></Types>",
             "<Types><Default Extension=\"a\"/></Types>",
             "<Types><Override ContentType=\"a\"/></Types>",
             "<Types><Default Extension=\"png\" ContentType=\"a\"/><Default Extension=\"PNG\" "
             "ContentType=\"b\"/></Types>",
             "<Types><Override PartName=\"/a\" ContentType=\"a\"/><Override PartName=\"/A\" "
             "ContentType=\"b\"/></Types>",
             "<Types>",
         }) {
        // The braces matter: ContentTypes(bytes) as a statement would declare a new variable named
        // bytes instead of parsing the string.
        EXPECT_THROW(ContentTypes{bytes}, PackageFormatException) << bytes;
    }
}

TEST(ContentTypes, AreReadFromThePackage) {
    ScratchDir dir;
    writeZip(dir.file("p.pptx"), minimalPackage());
    const ooxml::Package package(dir.file("p.pptx"));
    const ContentTypes contentTypes = ContentTypes::read(package);
    EXPECT_EQ(contentTypes.contentTypeOf("/ppt/media/image1.jpeg"), "image/jpeg");
    EXPECT_EQ(contentTypes.contentTypeOf("/_rels/.rels"),
              "application/vnd.openxmlformats-package.relationships+xml");
    // Exceeding the limit passed to read is reported by an exception type of its own, distinct
    // from the one for a damaged table.
    EXPECT_THROW(ContentTypes::read(package, 10), PackageLimitException);
}

} // namespace
} // namespace trelvane::test
