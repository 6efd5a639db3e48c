// Relationships: targets resolved against their source's folder, external ones kept as written,
// defects of single relationships recorded while the others stay usable.
#include "ooxml/Relationships.h"

#include "ooxml/Package.h"
#include "streams/Exception.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestFiles.h"
#include "tests/unit/ooxml/ZipBuilder.h"

#include <gtest/gtest.h>

namespace trelvane::test {
namespace {

using namespace trelvane::ooxml;
using test::caseName;
using test::PrintTo;

// Checks how relationship targets become part names, and how a relationships document turns into a
// list that can be searched by Id or by kind. A table of sources and targets drives
// resolveTarget() directly, with each row expecting either a part name or a piece of a problem
// text. The later tests build Relationships from XML text and look at the fields and lookups, and
// the last one goes the whole way through a zip on disk, opened as a Package.
struct ResolutionCase {
    std::string name;
    std::string source;
    std::string target;
    std::string partName; // "" when there is a problem
    std::string problem;  // a part of it
};

class TargetResolutionTest : public testing::TestWithParam<ResolutionCase> {};

// The part name is compared exactly and in both outcomes, so a refused target must also leave it
// empty. The problem is matched as a substring only, which lets the wording around it change.
TEST_P(TargetResolutionTest, GivesThePartOrWhyThereIsNone) {
    const ResolutionCase& c = GetParam();
    const TargetResolution resolution = resolveTarget(c.source, c.target);
    EXPECT_EQ(resolution.partName, c.partName);
    // An empty string is found at position 0 of any text, so find() would accept whatever problem
    // came back. Rows without a problem therefore need the exact comparison.
    if (c.problem.empty())
        EXPECT_EQ(resolution.problem, "");
    else
        EXPECT_NE(resolution.problem.find(c.problem), std::string::npos) << resolution.problem;
}

// With the source /ppt/slides/slide1.xml the base folder is /ppt/slides/: "../media/x.png" drops
// slides and gives /ppt/media/x.png, two steps up reach the root, and a third leaves the package.
// From "/" a single step up is already too many. Escapes such as %20 stay as written in the part
// name. A bare ".." names a folder just as a trailing slash does, and the check for the source's
// own relationships part ignores case.
INSTANTIATE_TEST_SUITE_P(
    Cases, TargetResolutionTest,
    testing::ValuesIn(std::vector<ResolutionCase>{
        {"RelativeInFolder", "/ppt/slides/slide1.xml", "slide2.xml", "/ppt/slides/slide2.xml", ""},
        {"RelativeUp", "/ppt/slides/slide1.xml", "../media/x.png", "/ppt/media/x.png", ""},
        {"Absolute", "/ppt/slides/slide1.xml", "/ppt/media/x.png", "/ppt/media/x.png", ""},
        {"FromPackage", "/", "ppt/presentation.xml", "/ppt/presentation.xml", ""},
        {"DotSegments", "/ppt/slides/slide1.xml", "./../media/./x.png", "/ppt/media/x.png", ""},
        {"UpToRoot", "/ppt/slides/slide1.xml", "../../docProps/app.xml", "/docProps/app.xml", ""},
        {"EscapedSpace", "/ppt/slides/slide1.xml", "../media/a%20b.png", "/ppt/media/a%20b.png", ""},
        {"OutsideThePackage", "/ppt/slides/slide1.xml", "../../../x.png", "", "outside the package"},
        {"OutsideFromPackage", "/", "../x.png", "", "outside the package"},
        {"AbsoluteUri", "/ppt/slides/slide1.xml", "http://example.com/x.png", "", "absolute URI"},
        {"FileUri", "/ppt/slides/slide1.xml", "file:///C:/x.png", "", "absolute URI"},
        {"NetworkPath", "/ppt/slides/slide1.xml", "//server/x.png", "", "absolute URI"},
        {"Fragment", "/ppt/slides/slide1.xml", "slide2.xml#top", "", "query or fragment"},
        {"Empty", "/ppt/slides/slide1.xml", "", "", "empty target"},
        {"Folder", "/ppt/slides/slide1.xml", "../media/", "", "ends with a slash"},
        {"DotDotToFolder", "/ppt/slides/slide1.xml", "..", "", "ends with a slash"},
        {"Backslashes", "/ppt/slides/slide1.xml", "..\\media\\x.png", "", "backslash"},
        {"ItsOwnRelationships", "/ppt/slides/slide1.xml", "_rels/slide1.xml.rels", "",
         "own relationships part"},
        {"ItsOwnRelationshipsOtherCase", "/", "/_RELS/.rels", "", "own relationships part"},
    }),
    caseName<ResolutionCase>);

// The kind is the one segment left after either of the two prefixes used here. Another prefix,
// nothing after the prefix, or a further slash in the rest gives an empty kind, not an exception.
TEST(RelationshipKind, ReadsTransitionalAndStrictTypes) {
    EXPECT_EQ(relationshipKind("http://schemas.openxmlformats.org/officeDocument/2006/relationships/image"),
              "image");
    EXPECT_EQ(relationshipKind("http://purl.oclc.org/ooxml/officeDocument/relationships/image"), "image");
    // This type ends in "relationships/" and a name just like the accepted ones, so it shows that
    // the whole prefix has to match.
    EXPECT_EQ(relationshipKind("http://schemas.microsoft.com/office/2007/relationships/hdphoto"), "");
    EXPECT_EQ(relationshipKind("http://schemas.openxmlformats.org/officeDocument/2006/relationships/"), "");
    EXPECT_EQ(relationshipKind("http://schemas.openxmlformats.org/officeDocument/2006/relationships/a/b"),
              "");
}

// The body goes in as it is, without escaping, so callers must pass well-formed markup.
std::string rels(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
           body + "</Relationships>";
}

// Four of the eight relationships are defective, yet the constructor must not throw. Each keeps
// its place in document order, which is what the indices below rely on.
TEST(Relationships, DefectsStayWithTheirRelationship) {
    // rId2 uses the second prefix and the others the first, so the search by kind further down has
    // to bring both together.
    const std::string t = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const std::string s = "http://purl.oclc.org/ooxml/officeDocument/relationships/";
    const Relationships relationships(
        "/ppt/slides/slide1.xml", rels("<Relationship Id=\"rId1\" Type=\"" + t +
                                       "image\" Target=\"../media/a.png\"/>"
                                       "<Relationship Id=\"rId2\" Type=\"" +
                                       s +
                                       "image\" Target=\"/ppt/media/b.png\"/>"
                                       "<Relationship Id=\"rId3\" Type=\"" +
                                       t +
                                       "hyperlink\" Target=\"http://example.com/\" "
                                       "TargetMode=\"External\"/>"
                                       "<Relationship Id=\"rId4\" Type=\"" +
                                       t +
                                       "image\" Target=\"../../../evil.png\"/>"
                                       "<Relationship Id=\"rId1\" Type=\"" +
                                       t +
                                       "image\" Target=\"../media/c.png\"/>"
                                       "<Relationship Id=\"rId5\" Type=\"" +
                                       t +
                                       "image\"/>"
                                       "<Relationship Id=\"rId6\" Type=\"" +
                                       t +
                                       "image\" Target=\"x.png\" TargetMode=\"Sideways\"/>"
                                       "<Relationship Id=\"rId7\" Type=\"" +
                                       t + "image\" Target=\"..\\media\\d.png\" TargetMode=\"External\"/>"));
    const auto& all = relationships.all();
    // ASSERT ends the test on a wrong count, because the indexed reads below would otherwise run
    // past the end.
    ASSERT_EQ(all.size(), 8u);
    EXPECT_EQ(all[0].targetPart, "/ppt/media/a.png");
    EXPECT_TRUE(all[0].isInternalPart());
    EXPECT_EQ(all[1].targetPart, "/ppt/media/b.png");
    EXPECT_TRUE(all[2].external);
    // An external target names no part, so targetPart stays empty and the address is found in
    // target, unchanged.
    EXPECT_EQ(all[2].targetPart, "");
    EXPECT_EQ(all[2].target, "http://example.com/");
    EXPECT_EQ(all[2].defect, "");
    EXPECT_NE(all[3].defect.find("outside the package"), std::string::npos);
    // The defect falls on the second holder of rId1; the first one stays usable.
    EXPECT_NE(all[4].defect.find("repeats the Id"), std::string::npos);
    EXPECT_NE(all[5].defect.find("lacks"), std::string::npos);
    EXPECT_NE(all[6].defect.find("unknown target mode"), std::string::npos);
    EXPECT_TRUE(all[7].external); // never resolved, so backslashes do not matter
    EXPECT_EQ(all[7].defect, "");

    // The first holder of an Id is returned, not the repeat at index 4. Comparing addresses shows
    // that byId() points into the list given by all(), not at a copy.
    EXPECT_EQ(relationships.byId("rId1"), &all[0]);
    EXPECT_EQ(relationships.byId("rId9"), nullptr);
    // Seven relationships have the image type, but only two come back. The four with a defect are
    // left out, and so is rId7, which has no defect but is external.
    const auto images = relationships.ofKind("image");
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0]->id, "rId1");
    EXPECT_EQ(images[1]->id, "rId2");
}

// A wrong root or malformed XML refuses the whole document, unlike a defect in one relationship.
// The last line passes with a prefix and the namespace "x", so the root is recognised by its local
// name, and a root without children is acceptable.
TEST(Relationships, APartThatIsNoRelationshipsDocumentIsRefused) {
    EXPECT_THROW(Relationships("/", "<Types/>"), PackageFormatException);
    EXPECT_THROW(Relationships("/", "<Relationships>"), PackageFormatException);
    EXPECT_NO_THROW(Relationships("/", "<r:Relationships xmlns:r=\"x\"/>"));
}

// dir is declared first and so destroyed last, after the package that was opened from a file in
// it.
TEST(Relationships, AreReadFromThePackage) {
    ScratchDir dir;
    writeZip(dir.file("p.pptx"), minimalPackage());
    const Package package(dir.file("p.pptx"));
    const Relationships top = Relationships::read(package, "/");
    ASSERT_EQ(top.all().size(), 1u);
    EXPECT_EQ(top.all()[0].targetPart, "/ppt/presentation.xml");
    const Relationships slide = Relationships::read(package, "/ppt/slides/slide1.xml");
    ASSERT_EQ(slide.ofKind("image").size(), 1u);
    EXPECT_EQ(slide.ofKind("image")[0]->targetPart, "/ppt/media/image1.jpeg");
    // targetPart can be handed to findPart() without any conversion.
    EXPECT_NE(package.findPart(slide.ofKind("image")[0]->targetPart), nullptr);
    // Asking for the relationships of the image must give an empty list, not an exception.
    EXPECT_TRUE(Relationships::read(package, "/ppt/media/image1.jpeg").all().empty());
}

} // namespace
} // namespace trelvane::test
