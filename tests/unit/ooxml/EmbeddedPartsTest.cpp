// Embedded objects in the package pass over small computed packages: presentations embedded in
// presentations compressed by the package pass itself at every depth (and the depth bound),
// damaged and foreign embeddings left as they are with their reasons, and OLE object frames
// flattened to their preview pictures or kept with theirs. Every output is read by the
// independent Python checker.
#include "ooxml/EmbeddedParts.h"

#include "engine/api/JobSettings.h"
#include "ooxml/Package.h"
#include "ooxml/PresentationPass.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestFiles.h"
#include "tests/unit/codecs/CodecFixtures.h"
#include "tests/unit/ooxml/ZipBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace trelvane::ooxml {
namespace {

using test::caseName;
using test::PrintTo;

// The slide size in English Metric Units, 914400 to the inch: 10 by 7.5 inches.
constexpr long long slideCx = 9144000;
constexpr long long slideCy = 6858000;

// The trailing slash lets relationshipsXml append a kind such as "image" directly. entriesOf cuts
// the slash off again, because the namespace bound to the prefix r has none.
const std::string documentRelationships =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string presentationType =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation";

// Encodes a three-component RGB JPEG of the given size in pixels and returns it as a string, the
// form in which ZIP entries hold their data.
std::string photo(std::uint32_t width, std::uint32_t height) {
    test::JpegFixture fixture = test::jpegFixture(3, JCS_RGB, width, height);
    const test::Bytes bytes = test::encodeJpegFixture(fixture);
    return {bytes.begin(), bytes.end()};
}

// One relationship of a source part. The target is written as given, so a relative one resolves
// against the folder of the part that owns the relationships: "../media/image2.jpeg" on a slide
// means /ppt/media/image2.jpeg.
struct Link {
    std::string id;
    std::string kind; // the last segment of a document relationship type
    std::string target;
    bool external = false;
};

// Values are pasted in without XML escaping, so ids and targets must not contain characters such
// as & or a quotation mark. An empty list still gives a valid, empty relationships part.
std::string relationshipsXml(const std::vector<Link>& links) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
                      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const Link& link : links)
        xml += "<Relationship Id=\"" + link.id + "\" Type=\"" + documentRelationships + link.kind +
               "\" Target=\"" + link.target + "\"" + (link.external ? " TargetMode=\"External\"" : "") + "/>";
    return xml + "</Relationships>";
}

// A one-slide deck: its shapes and their relationships, and the parts they lead to.
struct Deck {
    // The shapes refer to the relationships by id, so each r:id or r:embed used here needs a Link
    // of that id below, unless a case wants it missing.
    std::string shapes;
    std::vector<Link> links;
    std::vector<test::ZipEntry> parts = {}; // under their item names
    std::string overrides = {};             // Override elements for [Content_Types].xml
};

// Builds the whole package around a deck. Six fixed entries come first and the deck's parts
// follow, so the first part has index 6, on which WithoutCallbackEmbeddingsAreCopied relies. Parts
// ending in jpeg, bin, pptx or docx get their type from the Defaults here; another kind, such as a
// VML drawing, needs an entry in deck.overrides.
std::vector<test::ZipEntry> entriesOf(const Deck& deck) {
    const std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
        "<Default Extension=\"bin\" ContentType=\"application/vnd.openxmlformats-officedocument.oleObject\"/>"
        "<Default Extension=\"pptx\" ContentType=\"" +
        presentationType +
        "\"/><Default Extension=\"docx\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document\"/>"
        "<Override PartName=\"/ppt/presentation.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/>"
        "<Override PartName=\"/ppt/slides/slide1.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>" +
        deck.overrides + "</Types>";
    // These prefixes are declared on the root elements, so fragments in deck.shapes may use a, r
    // and p freely but have to declare others, such as mc or v, themselves.
    const std::string ns = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" +
                           documentRelationships.substr(0, documentRelationships.size() - 1) +
                           "\" xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
    std::vector<test::ZipEntry> entries = {
        {"[Content_Types].xml", types},
        {"_rels/.rels", relationshipsXml({{"rId1", "officeDocument", "ppt/presentation.xml"}})},
        {"ppt/presentation.xml",
         "<?xml version=\"1.0\"?>\n<p:presentation" + ns +
             "><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId1\"/></p:sldIdLst><p:sldSz cx=\"" +
             std::to_string(slideCx) + "\" cy=\"" + std::to_string(slideCy) + "\"/></p:presentation>"},
        {"ppt/_rels/presentation.xml.rels", relationshipsXml({{"rId1", "slide", "slides/slide1.xml"}})},
        {"ppt/slides/slide1.xml",
         "<?xml version=\"1.0\"?>\n<p:sld" + ns +
             "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/>"
             "<p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>" +
             deck.shapes + "</p:spTree></p:cSld></p:sld>"},
        {"ppt/slides/_rels/slide1.xml.rels", relationshipsXml(deck.links)},
    };
    entries.insert(entries.end(), deck.parts.begin(), deck.parts.end());
    return entries;
}

// The element name is a parameter because a graphic frame holds its position in p:xfrm and a
// picture in a:xfrm, while the children are a:off and a:ext in both.
std::string xfrm(const std::string& element, long long x, long long y, long long cx, long long cy) {
    return "<" + element + "><a:off x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
           "\"/><a:ext cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/></" + element +
           ">";
}

// A picture shape; `geometry` is its a:xfrm, or "" for none.
std::string picture(const std::string& blipId, const std::string& geometry, const std::string& id = "0",
                    const std::string& crop = "") {
    // The crop, an a:srcRect, must stand between a:blip and a:stretch, the order the schema
    // demands. The default id "0" differs from the frame's "7", so a test can tell whether a
    // picture took over the id of the frame it replaced.
    return "<p:pic><p:nvPicPr><p:cNvPr id=\"" + id +
           "\" name=\"Preview\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"" + blipId +
           "\"/>" + crop + "<a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>" + geometry +
           "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
}

// The body decides what the object is: p:embed for an embedded one or p:link for a linked one,
// followed by a preview picture if it has one. The default id is the one documentObject and
// embedding use.
std::string oleObject(const std::string& progId, const std::string& body, const std::string& id = "rId3") {
    return "<p:oleObj name=\"Object\" r:id=\"" + id + "\" imgW=\"914400\" imgH=\"771480\" progId=\"" +
           progId + "\">" + body + "</p:oleObj>";
}

// The form most writers use: a VML-only choice, and the fallback with its preview picture.
std::string alternateObject(const std::string& progId, const std::string& preview,
                            const std::string& declarations = "") {
    // Both branches name the same embedded part through rId3, but only the fallback holds the
    // preview. Extra declarations go on the mc:AlternateContent element, so they are lost once
    // flattening keeps just the picture from inside it.
    return "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"" +
           declarations + "><mc:Choice xmlns:v=\"urn:schemas-microsoft-com:vml\" Requires=\"v\">" +
           oleObject(progId, "<p:embed/>") + "</mc:Choice><mc:Fallback>" +
           oleObject(progId, "<p:embed/>" + preview) + "</mc:Fallback></mc:AlternateContent>";
}

// The defaults put the frame 1 inch from the left and 0.5 inch from the top, 3 inches wide and 2
// high. The flatten cases expect a picture at exactly these numbers, and vmlDeck states the same
// box in points, so the three must change together.
std::string frame(const std::string& content, long long x = 914400, long long y = 457200,
                  long long cx = 2743200, long long cy = 1828800, const std::string& id = "7") {
    return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"" + id +
           "\" name=\"Object\"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>" +
           xfrm("p:xfrm", x, y, cx, cy) +
           "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/presentationml/2006/ole\">" +
           content + "</a:graphicData></a:graphic></p:graphicFrame>";
}

// A deck with a photograph shown at a quarter of the slide: the pass reduces it.
std::vector<test::ZipEntry> photoDeck() {
    // A quarter of the slide's width is 2286000 units, or 2.5 inches, so 1200 pixels across it
    // make 480 per inch, enough for the pass to have something to reduce.
    return entriesOf({picture("rId2", xfrm("a:xfrm", 0, 0, slideCx / 4, slideCy / 4), "4"),
                      {{"rId2", "image", "../media/image1.jpeg"}},
                      {{"ppt/media/image1.jpeg", photo(1200, 900), 0}}});
}

// A deck that embeds `inner` as an embedded presentation object (optionally with relationships
// of the embedded part itself).
std::vector<test::ZipEntry> embedding(const std::string& innerBytes,
                                      const std::vector<test::ZipEntry>& more = {}) {
    // The embedded bytes are stored as given, which lets a case pass a damaged package or one that
    // embeds another in turn.
    Deck deck{frame(oleObject("PowerPoint.Show.12", "<p:embed/>")),
              {{"rId3", "package", "../embeddings/Presentation1.pptx"}},
              {{"ppt/embeddings/Presentation1.pptx", innerBytes, 0}}};
    deck.parts.insert(deck.parts.end(), more.begin(), more.end());
    return entriesOf(deck);
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so the caller can read it or hand it to another process at once.
void saveText(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Exit status zero means the checker accepted the package. Its standard output is sent to standard
// error, and a failure is recorded without ending the test.
void expectCheckerPasses(const std::string& path) {
    const std::string command = std::string("python3 ") + TRELVANE_PACKAGE_CHECK + " " + path + " >&2";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

// The name partOf takes for a ZipBuilder entry.
std::string partNameOf(const test::ZipEntry& entry) {
    // The content types item is looked up by its bare item name because it is no part; the other
    // entries become part names by a leading slash.
    return entry.name == Package::contentTypesItem ? entry.name : "/" + entry.name;
}

// A part that does not exist gives an empty string, and the flatten tests use this to see whether
// a part has left the package. A part that exists but is empty would look the same. Reading is
// limited to 64 << 20 bytes, which is 64 MiB.
std::string partOf(const std::string& packagePath, const std::string& partName) {
    const Package package(packagePath);
    const Package::Entry* entry =
        partName == Package::contentTypesItem ? &package.contentTypes() : package.findPart(partName);
    return entry ? package.read(*entry, 64 << 20) : std::string();
}

// The package pass recursing into embedded packages through itself, recording every request.
// Compound files are reported as not handled: no 97-2003 engine here.
struct Recursion {
    // The callback holds a pointer to this object and hands its own options to the nested pass, so
    // an embedding inside an embedding comes back to the same callback and the same list. A copy
    // would carry a callback that still points to the first object, hence the deleted copy
    // operations.
    JobSettings settings;
    std::vector<EmbeddedRequest> requests;
    PassOptions options;
    // Must be set before the pass runs, since the callback writes there on each request.
    std::string scratch; // where each request's input is kept for the test to look at

    Recursion() {
        options.compressEmbedded = [this](const EmbeddedRequest& request) {
            // The request is recorded before the recursion starts, so the list runs from the
            // outside in. Its new length numbers the saved file: "request1" is the outermost
            // embedding, and "request2" in the two-level case is the one inside it.
            requests.push_back(request);
            saveText(scratch + "/request" + std::to_string(requests.size()),
                     test::readFileText(request.inputPath));
            if (request.kind != EmbeddedRequest::Kind::package)
                return EmbeddedCompression{false, false, "no engine for compound files here"};
            // The nested pass takes its depth from request.levelsLeft, so the chain ends even
            // though the same options are passed on each time.
            return compressEmbeddedPackage(request, settings, options);
        };
    }
    Recursion(const Recursion&) = delete;
    Recursion& operator=(const Recursion&) = delete;
};

// A case gives the deck, the depth allowed and the expected result. The deck is a function so that
// the package is put together when the test runs.
struct EmbeddingCase {
    std::string name;
    std::function<std::vector<test::ZipEntry>()> deck;
    int levels = maxEmbeddingLevels;
    // With either, the test does not check whether the part was replaced or whether a reason was
    // given, for a case where that depends on the size of the rewritten copy.
    enum Outcome { kept, replaced, either } outcome = kept;
    // An empty string is found in any text, so a case that leaves this empty makes no claim about
    // the wording.
    std::string reason; // a part of it when the embedding stays
    // Counts pictures replaced at whatever depth within the outer embedding: the picture two
    // levels down still gives 1.
    std::uint32_t pictures = 0;
    // Each request carries one level less than the pass that made it had. Starting from 16, the
    // outer embedding is asked for with 15 and the one inside it with 14.
    std::vector<int> requestLevels; // levelsLeft of each request, in order
};

std::vector<EmbeddingCase> embeddingCases() {
    const auto packageText = [](const std::vector<test::ZipEntry>& entries) {
        return test::zipArchive(entries);
    };
    // These archives are captured by value in the lambdas below, which are called long after this
    // function has returned; a capture by reference would dangle.
    const std::string inner = packageText(photoDeck());
    const std::string middle = packageText(embedding(inner));
    // The depth bound in numbers: with one level the middle package is requested with 0 left, its
    // own pass may request nothing, and the list is {0} with no picture replaced. With no level at
    // all even the first request is missing. The damaged package does reach the callback, so it
    // shows 15, and then stays because it cannot be opened.
    return {
        {"PackageWithAPictureIsCompressed",
         [=] { return embedding(inner); },
         maxEmbeddingLevels,
         EmbeddingCase::replaced,
         "",
         1,
         {15}},
        {"PackageTwoLevelsDownIsCompressed",
         [=] { return embedding(middle); },
         maxEmbeddingLevels,
         EmbeddingCase::replaced,
         "",
         1,
         {15, 14}},
        // One level allowed: the middle package is passed (whether its copy is smaller is the
        // writer's affair), its own embedding is not.
        {"DepthBoundStopsTheRecursion",
         [=] { return embedding(middle); },
         1,
         EmbeddingCase::either,
         "",
         0,
         {0}},
        {"NoLevelsLeftCopiesTheEmbedding",
         [=] { return embedding(inner); },
         0,
         EmbeddingCase::kept,
         "nested more than 16",
         0,
         {}},
        {"DamagedPackageStays",
         [] { return embedding(std::string("PK\x03\x04", 4) + std::string(200, 'x')); },
         maxEmbeddingLevels,
         EmbeddingCase::kept,
         "",
         0,
         {15}},
        {"EmbeddingWithRelationshipsOfItsOwnIsCompressed",
         [=] {
             // The outer package now has an image1.jpeg of its own, used only by the embedded
             // part's relationships. The expected count of 1 is still the picture inside the
             // embedding, which has the same name in a different package.
             return embedding(inner, {{"ppt/embeddings/_rels/Presentation1.pptx.rels",
                                       relationshipsXml({{"rId1", "image", "../media/image1.jpeg"}})},
                                      {"ppt/media/image1.jpeg", photo(64, 48), 0}});
         },
         maxEmbeddingLevels,
         EmbeddingCase::replaced,
         "",
         1,
         {15}},
        {"CompoundFileIsLeftToTheCallback",
         [] {
             // The signature and the padding make 8 + 504 = 512 bytes. The callback is asked, with
             // 15 levels left, and the reason it returns must reach the result.
             return entriesOf(
                 {frame(oleObject("Word.Document.8", "<p:embed/>")),
                  {{"rId3", "oleObject", "../embeddings/oleObject1.bin"}},
                  {{"ppt/embeddings/oleObject1.bin",
                    std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'), 0}}});
         },
         maxEmbeddingLevels,
         EmbeddingCase::kept,
         "no engine for compound files",
         0,
         {15}},
        {"WorkbookIsNoPresentation",
         [] {
             // The refusal rests on the content type that the docx Default gives the part, and it
             // comes before the callback: the expected list of requests is empty.
             return entriesOf(
                 {frame(oleObject("Word.Document.12", "<p:embed/>")),
                  {{"rId3", "package", "../embeddings/Document1.docx"}},
                  {{"ppt/embeddings/Document1.docx", std::string("PK\x03\x04", 4) + "word", 0}}});
         },
         maxEmbeddingLevels,
         EmbeddingCase::kept,
         "not a presentation (application/vnd.openxmlformats-officedocument."
         "wordprocessingml.document)",
         0,
         {}},
    };
}

// GoogleTest names the instantiated suite Cases/EmbeddingTest, so the plain tests below can use
// the name EmbeddingTest as a suite of their own.
class EmbeddingTest : public testing::TestWithParam<EmbeddingCase> {};

TEST_P(EmbeddingTest, EmbeddedPresentationsAreCompressedThroughTheCallback) {
    const EmbeddingCase& c = GetParam();
    const test::ScratchDir dir;
    const std::string in = dir.file("in.pptx");
    const std::string out = dir.file("out.pptx");
    // The entries are kept because the loop at the end compares the output with their original
    // data.
    const std::vector<test::ZipEntry> entries = c.deck();
    test::writeZip(in, entries);
    Recursion recursion;
    recursion.scratch = dir.path().string();
    recursion.options.embeddingLevels = c.levels;

    const PresentationPassResult result = runPresentationPass(in, out, recursion.settings, recursion.options);

    ASSERT_FALSE(result.cancelled);
    // This stops the test on failure, since front() needs an element. Only embeddings of the outer
    // package are listed here, so the count is 1 even when that embedding contains another.
    ASSERT_EQ(result.embedded.size(), 1u);
    const EmbeddedResult& part = result.embedded.front();
    if (c.outcome != EmbeddingCase::either) {
        EXPECT_EQ(part.replaced, c.outcome == EmbeddingCase::replaced) << part.reason;
        // A reason is present exactly when the embedding stayed.
        EXPECT_EQ(part.reason.empty(), part.replaced) << part.reason;
    }
    EXPECT_NE(part.reason.find(c.reason), std::string::npos) << part.reason;
    EXPECT_EQ(part.picturesReplaced, c.pictures);
    std::vector<int> levels;
    for (const EmbeddedRequest& request : recursion.requests)
        levels.push_back(request.levelsLeft);
    EXPECT_EQ(levels, c.requestLevels);
    // The first request's input is the embedded part, byte for byte.
    if (!recursion.requests.empty()) {
        EXPECT_EQ(recursion.requests.front().partName, part.partName);
        EXPECT_EQ(test::readFileText(dir.file("request1")), partOf(in, part.partName));
    }
    const std::string bytes = partOf(out, part.partName);
    // newSize describes the part in the output in both outcomes, so for an embedding that was kept
    // it is the size of the copy.
    EXPECT_EQ(bytes.size(), part.newSize);
    if (part.replaced) {
        // A replacement has to be strictly smaller than the part it replaces.
        EXPECT_LT(part.newSize, part.oldSize);
        EXPECT_GE(part.pictureBytesBefore, part.pictureBytesAfter);
        // The new part is a package the checker accepts.
        const std::string embedded = dir.file("embedded.pptx");
        saveText(embedded, bytes);
        expectCheckerPasses(embedded);
    } else {
        EXPECT_EQ(bytes, partOf(in, part.partName));
    }
    // Everything the pass had no cause to touch must come out byte for byte. The prefix test,
    // rfind at position 0, leaves out the embedded presentation, and image1.jpeg is left out
    // because a picture may be recompressed.
    for (const test::ZipEntry& entry : entries)
        if (entry.name.rfind("ppt/embeddings/Presentation1.pptx", 0) != 0 &&
            entry.name != "ppt/media/image1.jpeg") {
            EXPECT_EQ(partOf(out, partNameOf(entry)), entry.data) << entry.name;
        }
    expectCheckerPasses(out);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmbeddingTest, testing::ValuesIn(embeddingCases()), caseName<EmbeddingCase>);

// Default options carry no callback. The embedding is still reported, with a reason, and copied
// unchanged.
TEST(EmbeddingTest, WithoutCallbackEmbeddingsAreCopied) {
    const test::ScratchDir dir;
    const std::vector<test::ZipEntry> entries = embedding(test::zipArchive(photoDeck()));
    test::writeZip(dir.file("in.pptx"), entries);
    const PresentationPassResult result =
        runPresentationPass(dir.file("in.pptx"), dir.file("out.pptx"), JobSettings{});
    ASSERT_EQ(result.embedded.size(), 1u);
    EXPECT_FALSE(result.embedded.front().replaced);
    EXPECT_NE(result.embedded.front().reason.find("not compressed"), std::string::npos);
    // Index 6 is the embedded presentation, the first entry behind the six that entriesOf writes
    // for each deck.
    EXPECT_EQ(partOf(dir.file("out.pptx"), "/ppt/embeddings/Presentation1.pptx"), entries[6].data);
}

TEST(EmbeddingTest, ACallbackThatStopsStopsThePass) {
    const test::ScratchDir dir;
    test::writeZip(dir.file("in.pptx"), embedding(test::zipArchive(photoDeck())));
    PassOptions options;
    // The second flag asks for a stop, and the whole pass then ends as cancelled without leaving
    // an output file, rather than keeping this one embedding and going on.
    options.compressEmbedded = [](const EmbeddedRequest&) { return EmbeddedCompression{false, true, ""}; };
    const PresentationPassResult result =
        runPresentationPass(dir.file("in.pptx"), dir.file("out.pptx"), JobSettings{}, options);
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.pptx")));
}

// ---- flattening ----

const Link documentObject{"rId3", "package", "../embeddings/Document1.docx"};
// The ids here and in documentObject match the defaults in oleObject and the blip ids in the
// cases. A flattened slide drops rId3 and keeps rId4.
const Link preview{"rId4", "image", "../media/image2.jpeg"};
// Not a real document, just a ZIP signature and some text, which is enough to tell whether the
// part was kept or removed.
const test::ZipEntry documentPart{"ppt/embeddings/Document1.docx", std::string("PK\x03\x04", 4) + "document",
                                  0};
// The docx Default already types the part. The Override is there so that removing the part has to
// remove this entry as well, or the content types would name a part that no longer exists.
const std::string documentOverride = "<Override PartName=\"/ppt/embeddings/Document1.docx\" "
                                     "ContentType=\"application/vnd.openxmlformats-officedocument."
                                     "wordprocessingml.document\"/>";

// One slide and what should become of its first object frame. The slide and relationship texts are
// checked only when the frame is flattened; a frame that stays must leave the relationships
// identical.
struct FlattenCase {
    std::string name;
    Deck deck;
    bool flattened = false;
    std::string reason;        // a part of it when the frame stays
    // Can be false although the frame was flattened, when another frame still refers to the same
    // part.
    bool partRemoved = false;  // the embedded part left the package
    std::string slideHas = {}; // markup the output slide holds
    int mode = JobSettings::flattenAlways;
    // The usual preview already has a relationship on the slide. The VML cases override this,
    // because there a new relationship must be added.
    std::string relsHas = "Id=\"rId4\""; // what the output slide's relationships hold
};

// A legacy VML drawing with the shape an OLE object shows (its id or o:spid "_x0000_s1025"),
// whose picture is the preview, and the slide's relationship to it.
Deck vmlDeck(const std::string& shapeId, const std::string& imageData) {
    // The box in points equals the default frame: 72pt is 1 inch or 914400 units, and 36, 216 and
    // 144pt give 457200, 2743200 and 1828800.
    const std::string vml =
        "<xml xmlns:v=\"urn:schemas-microsoft-com:vml\" xmlns:o=\"urn:schemas-microsoft-com:office:office\">"
        "<v:shape " +
        shapeId +
        " type=\"#_x0000_t75\" style='position:absolute;left:72pt;top:36pt;width:216pt;height:144pt'>" +
        imageData + "</v:shape></xml>";
    // The object names its shape by spid. The two rId1 are unrelated: on the slide it leads to the
    // drawing, in the drawing's relationships to the picture. A flattened slide therefore cannot
    // reuse the relid and needs a relationship of its own; rId1 and rId3 are taken, so rId2 is
    // expected.
    return {frame("<p:oleObj spid=\"_x0000_s1025\" name=\"Object\" r:id=\"rId3\" progId=\"Word.Document.8\">"
                  "<p:embed/></p:oleObj>"),
            {documentObject, {"rId1", "vmlDrawing", "../drawings/vmlDrawing1.vml"}},
            {documentPart,
             {"ppt/drawings/vmlDrawing1.vml", vml},
             {"ppt/drawings/_rels/vmlDrawing1.vml.rels",
              relationshipsXml({{"rId1", "image", "../media/image2.jpeg"}})},
             {"ppt/media/image2.jpeg", photo(96, 64), 0}},
            "<Override PartName=\"/ppt/drawings/vmlDrawing1.vml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.vmlDrawing\"/>"};
}

// Each case varies one property of an otherwise flattenable frame. A frame that stays is expected
// to say why, so the fragment of the reason also proves that the intended rule stopped it.
std::vector<FlattenCase> flattenCases() {
    const test::ZipEntry previewPart{"ppt/media/image2.jpeg", photo(96, 64), 0};
    // The same box as the frame's defaults, while the next one lies elsewhere. In both cases the
    // resulting picture must sit at the frame's position, and so must a picture with no a:xfrm at
    // all.
    const std::string shown = xfrm("a:xfrm", 914400, 457200, 2743200, 1828800);
    const std::string elsewhere = xfrm("a:xfrm", 0, 0, 100, 100);
    const std::vector<Link> links{documentObject, preview};
    const std::vector<test::ZipEntry> parts{documentPart, previewPart};
    // The start of a picture that carries the frame's id 7 instead of its own "0". It stops right
    // after the id so that a case can append the rest of the markup.
    const std::string picAtFrame = "<p:pic><p:nvPicPr><p:cNvPr id=\"7\"";
    // Some refusals are less obvious. The object called PowerPoint.Show.12 leads to a docx part,
    // so its program id alone must prevent flattening. The x14 prefix is declared on the
    // AlternateContent element that flattening would cut away, leaving the kept picture with an
    // undeclared prefix. The rotated frame turns by 5400000 / 60000 = 90 degrees. The crop of
    // 25000 on both sides takes 25% each, so 800 of 1600 columns remain visible, and the a:srcRect
    // must be gone afterwards.
    return {
        {"FallbackPreviewReplacesTheFrame",
         {frame(alternateObject("Word.Document.12", picture("rId4", shown))), links, parts, documentOverride},
         true,
         "",
         true,
         picAtFrame},
        {"PreviewElsewhereIsMovedToTheFrame",
         {frame(alternateObject("Word.Document.12", picture("rId4", elsewhere))), links, parts,
          documentOverride},
         true,
         "",
         true,
         "<a:off x=\"914400\" y=\"457200\"/><a:ext cx=\"2743200\" cy=\"1828800\"/>"},
        {"PictureInsideTheObjectGetsTheFramePosition",
         {frame(oleObject("Word.Document.12", "<p:embed/>" + picture("rId4", ""))), links, parts},
         true,
         "",
         true,
         "<p:spPr><a:xfrm><a:off x=\"914400\" y=\"457200\"/><a:ext cx=\"2743200\" cy=\"1828800\"/></a:xfrm>"},
        // Keeping one branch's preview would cut out the other, whose use the picture pass may
        // still rewrite.
        {"PreviewsInBothBranchesStay",
         {frame("<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
                "<mc:Choice xmlns:v=\"urn:schemas-microsoft-com:vml\" Requires=\"v\">" +
                oleObject("Word.Document.12", "<p:embed/>" + picture("rId4", shown, "0",
                                                                     "<a:srcRect l=\"25000\"/>")) +
                "</mc:Choice><mc:Fallback>" + oleObject("Word.Document.12", "<p:embed/>" + picture("rId4", shown)) +
                "</mc:Fallback></mc:AlternateContent>"),
          links,
          {documentPart, {"ppt/media/image2.jpeg", photo(1600, 1200), 0}}},
         false,
         "more than one preview picture"},
        {"ObjectWithoutPreviewStays",
         {frame(oleObject("Word.Document.12", "<p:embed/>")), {documentObject}, {documentPart}},
         false,
         "no preview picture"},
        {"LinkedObjectStays",
         {frame(oleObject("Word.Document.12", "<p:link updateAutomatic=\"1\"/>" + picture("rId4", shown))),
          {{"rId3", "oleObject", "file:///C:/report.docx", true}, preview},
          {previewPart}},
         false,
         "a linked object"},
        {"EmbeddedPresentationIsNeverFlattened",
         {frame(alternateObject("PowerPoint.Show.12", picture("rId4", shown))), links, parts},
         false,
         "never flattened"},
        {"NamespaceOnlyTheFrameDeclaresKeepsIt",
         {frame(
              alternateObject("Word.Document.12",
                              "<p:pic><p:nvPicPr><p:cNvPr id=\"0\" name=\"x\" x14:hidden=\"0\"/><p:cNvPicPr/>"
                              "<p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId4\"/><a:stretch>"
                              "<a:fillRect/></a:stretch></p:blipFill><p:spPr>" +
                                  shown + "</p:spPr></p:pic>",
                              " xmlns:x14=\"urn:example:extension\"")),
          links, parts},
         false,
         "namespace"},
        {"RotatedFrameStays",
         {"<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"7\" "
          "name=\"Object\"/><p:cNvGraphicFramePr/><p:nvPr/>"
          "</p:nvGraphicFramePr><p:xfrm rot=\"5400000\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"10\" "
          "cy=\"10\"/></p:xfrm>"
          "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/presentationml/2006/ole\">" +
              oleObject("Word.Document.12", "<p:embed/>" + picture("rId4", shown)) +
              "</a:graphicData></a:graphic></p:graphicFrame>",
          links, parts},
         false,
         "rotated"},
        // The part stays while the second frame, which cannot be flattened, still shows it.
        {"PartStillReferencedStays",
         {frame(alternateObject("Word.Document.12", picture("rId4", shown))) +
              frame(oleObject("Word.Document.12", "<p:embed/>", "rId5"), 0, 0, 10, 10, "8"),
          {documentObject, preview, {"rId5", "package", "../embeddings/Document1.docx"}},
          parts},
         true,
         "",
         false,
         picAtFrame},
        // The picture pass then crops the preview inside what flattening kept.
        {"PreviewIsAlsoCroppedByThePicturePass",
         {frame(alternateObject(
              "Word.Document.12",
              picture("rId4", shown, "0", "<a:srcRect l=\"25000\" t=\"0\" r=\"25000\" b=\"0\"/>"))),
          links,
          {documentPart, {"ppt/media/image2.jpeg", photo(1600, 1200), 0}}},
         true,
         "",
         true,
         picAtFrame + " name=\"Preview\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill><a:blip "
                      "r:embed=\"rId4\"/><a:stretch>"},
        // Older writers keep the preview only in the VML drawing: a new picture shows it.
        {"VmlPreviewBecomesAPicture",
         vmlDeck("id=\"_x0000_s1025\"", "<v:imagedata o:relid=\"rId1\" o:title=\"\"/>"), true, "", true,
         "<p:pic><p:nvPicPr><p:cNvPr id=\"7\" name=\"Object\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr><p:blipFill>"
         "<a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr><a:xfrm><a:off "
         "x=\"914400\" y=\"457200\"/><a:ext cx=\"2743200\" cy=\"1828800\"/></a:xfrm>",
         JobSettings::flattenAlways,
         "<Relationship Id=\"rId2\" Type=\"" + documentRelationships +
             "image\" Target=\"../media/image2.jpeg\"/>"},
        {"VmlShapeFoundByItsSpid",
         vmlDeck("id=\"Object_x0020_1\" o:spid=\"_x0000_s1025\"", "<v:imagedata o:relid=\"rId1\"/>"), true,
         "", true, "<a:blip r:embed=\"rId2\"/>", JobSettings::flattenAlways, "Id=\"rId2\""},
        {"CroppedVmlPreviewStays",
         vmlDeck("id=\"_x0000_s1025\"", "<v:imagedata o:relid=\"rId1\" cropleft=\"0.25\"/>"), false,
         "VML preview picture is not understood"},
        {"CallerDeclines",
         {frame(alternateObject("Word.Document.12", picture("rId4", shown))), links, parts},
         false,
         "declined",
         false,
         "",
         JobSettings::flattenAsk},
    };
}

class FlattenTest : public testing::TestWithParam<FlattenCase> {};

TEST_P(FlattenTest, OleObjectFramesBecomeTheirPreviewPictures) {
    const FlattenCase& c = GetParam();
    const test::ScratchDir dir;
    const std::string in = dir.file("in.pptx");
    const std::string out = dir.file("out.pptx");
    test::writeZip(in, entriesOf(c.deck));
    JobSettings settings;
    settings.flattenMode = c.mode;
    PassOptions options;
    std::vector<std::string> asked;
    // The question is supplied only in ask mode and answered with no, while the program ids it was
    // asked about are collected for the check below.
    if (c.mode == JobSettings::flattenAsk)
        options.shouldFlatten = [&](const std::string& programId) {
            asked.push_back(programId);
            return false;
        };

    const PresentationPassResult result = runPresentationPass(in, out, settings, options);

    ASSERT_FALSE(result.flattened.empty());
    // The first result belongs to the frame with id 7, which comes first on the slide. In the case
    // with two frames the second result is not examined.
    const FlattenResult& first = result.flattened.front();
    EXPECT_EQ(first.sourcePart, "/ppt/slides/slide1.xml");
    EXPECT_EQ(first.flattened, c.flattened) << first.reason;
    EXPECT_NE(first.reason.find(c.reason), std::string::npos) << first.reason;
    if (c.mode == JobSettings::flattenAsk) {
        // Exactly one question per frame, although both branches of the AlternateContent name the
        // program.
        EXPECT_EQ(asked, std::vector<std::string>{"Word.Document.12"});
    }
    const std::string slide = partOf(out, "/ppt/slides/slide1.xml");
    const std::string rels = partOf(out, "/ppt/slides/_rels/slide1.xml.rels");
    const std::string types = partOf(out, std::string(Package::contentTypesItem));
    if (c.flattened) {
        // The search includes the id, because a second frame with id 8 may rightly remain on the
        // slide.
        EXPECT_EQ(slide.find("<p:graphicFrame>" + std::string("<p:nvGraphicFramePr><p:cNvPr id=\"7\"")),
                  std::string::npos);
        EXPECT_NE(slide.find(c.slideHas), std::string::npos) << slide;
        // The relationship to the object must go with its frame, even if the part itself stays for
        // another frame that uses rId5.
        EXPECT_EQ(rels.find("Id=\"rId3\""), std::string::npos) << rels;
        EXPECT_NE(rels.find(c.relsHas), std::string::npos) << rels;
    } else {
        EXPECT_NE(slide.find("<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"7\""), std::string::npos);
        EXPECT_EQ(rels, partOf(in, "/ppt/slides/_rels/slide1.xml.rels"));
    }
    // The part is missing from the output if flattening removed it or if the input had none, as
    // with the linked object.
    EXPECT_EQ(partOf(out, "/ppt/embeddings/Document1.docx").empty(),
              c.partRemoved || partOf(in, "/ppt/embeddings/Document1.docx").empty());
    if (c.partRemoved) {
        EXPECT_EQ(types.find("Document1.docx"), std::string::npos) << types;
    }
    // A linked object embeds nothing, so the list may be empty. Otherwise the report on the part
    // must agree with whether it left the package.
    if (!result.embedded.empty()) {
        EXPECT_EQ(result.embedded.front().removed, c.partRemoved);
    }
    expectCheckerPasses(out);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlattenTest, testing::ValuesIn(flattenCases()), caseName<FlattenCase>);

// Without a question to put, "ask" is "never", as for 97-2003 presentations with nobody to ask.
TEST(FlattenTest, NeverOrAskWithoutCallerMeansNoChange) {
    const test::ScratchDir dir;
    const std::vector<test::ZipEntry> entries =
        entriesOf({frame(alternateObject("Word.Document.12", picture("rId4", xfrm("a:xfrm", 0, 0, 10, 10)))),
                   {documentObject, preview},
                   {documentPart, {"ppt/media/image2.jpeg", photo(96, 64), 0}}});
    test::writeZip(dir.file("in.pptx"), entries);
    // The settings are passed without options, so ask mode has no shouldFlatten to call. Both
    // rounds write the same output file, the second replacing the first.
    for (const int mode : {JobSettings::flattenNever, JobSettings::flattenAsk}) {
        SCOPED_TRACE(mode);
        JobSettings settings;
        settings.flattenMode = mode;
        const PresentationPassResult result =
            runPresentationPass(dir.file("in.pptx"), dir.file("out.pptx"), settings);
        // The frame is not even listed with a reason, unlike one that was considered and kept.
        EXPECT_TRUE(result.flattened.empty());
        // The preview is left out of the comparison because the picture pass still runs and may
        // rewrite it.
        for (const test::ZipEntry& entry : entries)
            if (entry.name != "ppt/media/image2.jpeg") {
                EXPECT_EQ(partOf(dir.file("out.pptx"), partNameOf(entry)), entry.data) << entry.name;
            }
    }
}

} // namespace
} // namespace trelvane::ooxml
