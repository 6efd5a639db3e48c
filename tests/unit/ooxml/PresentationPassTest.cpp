// The picture pass of a presentation package over small computed packages: which pictures change,
// how their uses' crops and names follow, and why the others stay. Every output is also read by
// the independent Python checker as a rewrite of its input.
#include "ooxml/PresentationPass.h"

#include "engine/api/JobSettings.h"
#include "ooxml/ContentTypes.h"
#include "ooxml/Package.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestFiles.h"
#include "tests/unit/codecs/CodecFixtures.h"
#include "tests/unit/codecs/TiffFixtures.h"
#include "tests/unit/ooxml/ZipBuilder.h"
#include "tests/unit/pixels/PixelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace trelvane::ooxml {
namespace {

using test::caseName;
using test::PrintTo;

// Lengths are in EMU, 914400 to the inch. The pixel widths the cases expect derive from this one:
// a picture a quarter of the slide wide is shown 1024 / 4 = 256 pixels across, so changing the
// slide's size shifts almost all the bounds below.
constexpr long long slideCx = 9144000; // 10 in: 1024 px of the default display
constexpr long long slideCy = 6858000; // 7.5 in: 768 px

// Package entries are held as strings, so encoded bytes are copied by iterator range, which keeps
// the zero bytes inside them.
std::string text(const test::Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// A photograph-like RGB picture: ramps under noise, so that PNG keeps much of its size.
test::Bytes noisySamples(std::uint32_t width, std::uint32_t height) {
    // The noise has a fixed seed, so the same size gives the same samples on each run, and two
    // calls with equal arguments describe the same picture.
    test::Bytes samples = test::smoothSamples(width, height, 3);
    std::uint32_t state = 7;
    for (std::uint8_t& sample : samples) {
        // A linear congruential step that relies on unsigned 32-bit wrap-around. From the seed 7
        // the first state is 7 * 1664525 + 1013904223 = 1025555898.
        state = state * 1664525u + 1013904223u;
        // The top four bits give noise of 0 to 15, here 1025555898 >> 28 = 3 for the first sample;
        // the low bits of such a generator repeat after short periods. The sum is cut back to a
        // byte, so 250 + 10 becomes 4.
        sample = static_cast<std::uint8_t>(sample + (state >> 28));
    }
    return samples;
}

// Encodes three-component RGB samples. The same arguments give the same picture, so a case's
// outcome depends on the shown size and the crop, not on chance.
std::string jpeg(std::uint32_t width, std::uint32_t height) {
    test::JpegFixture fixture = test::jpegFixture(3, JCS_RGB, width, height);
    // Replaces the fixture's own samples. Their number has to stay width * height * 3 to match the
    // three components asked for above.
    fixture.samples = noisySamples(width, height);
    return text(test::encodeJpegFixture(fixture));
}

// Opaque RGB without an alpha channel, which is what lets the pass turn these photographs into
// JPEG in the cases below.
std::string png(std::uint32_t width, std::uint32_t height) {
    test::PngFixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.colourType = PNG_COLOR_TYPE_RGB;
    const test::Bytes samples = noisySamples(width, height);
    fixture.samples.assign(samples.begin(), samples.end());
    return text(test::encodePngFixture(fixture));
}

// A photograph-like TIFF, and one whose right half is transparent.
std::string tiff(std::uint32_t width, std::uint32_t height, bool alpha = false, int pages = 1) {
    // Four samples a pixel with alpha, three without. The loop below has to append exactly as many
    // for each pixel, or the rows would no longer match the fixture's width.
    test::TiffFixture fixture = test::tiffFixture(PHOTOMETRIC_RGB, alpha ? 4 : 3, 8, COMPRESSION_LZW);
    fixture.width = width;
    fixture.height = height;
    fixture.rowsPerStrip = 16;
    fixture.pages = pages;
    const test::Bytes samples = noisySamples(width, height);
    fixture.samples.clear();
    // Goes pixel by pixel through the RGB triples and puts an alpha sample behind each one when
    // asked, since the noise is made without alpha.
    for (std::size_t i = 0; i < samples.size(); i += 3) {
        fixture.samples.insert(fixture.samples.end(), samples.begin() + static_cast<std::ptrdiff_t>(i),
                               samples.begin() + static_cast<std::ptrdiff_t>(i + 3));
        // i / 3 is the pixel's index and its remainder by width the column. At a width of 600,
        // columns 0 to 299 get 255 (opaque) and 300 to 599 get 0 (transparent).
        if (alpha)
            fixture.samples.push_back((i / 3) % width < width / 2 ? 255 : 0);
    }
    // Declares the fourth sample as unassociated alpha: the colours are not multiplied by it,
    // which fits the noise that stays in the transparent half.
    if (alpha)
        fixture.extraSample = EXTRASAMPLE_UNASSALPHA;
    return text(test::encodeTiffFixture(fixture));
}

// Takes signed sizes as the fixture does, but both have to be positive because they are cast to
// unsigned for the samples.
std::string bmp(std::int32_t width, std::int32_t height) {
    pixeltest::BmpFixture fixture;
    fixture.width = width;
    fixture.height = height;
    fixture.pixels = noisySamples(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    return text(pixeltest::buildBmp(fixture));
}

// A small valid EMF: the header record and EOF.
std::string emf() {
    // The header record fills all 108 bytes; with the 20 bytes of the EOF record the file has 128.
    std::string data(108, '\0');
    data[0] = 1;   // EMR_HEADER
    data[4] = 108; // its size
    // The signature " EMF", with its leading space, stands at byte 40 of the header.
    data[40] = ' ', data[41] = 'E', data[42] = 'M', data[43] = 'F';
    // The explicit length of 20 is needed because the record is full of zero bytes; a string built
    // from the bare literal would end after the first byte. The record's size, 0x14 = 20, is given
    // at its start and again at its end.
    data += std::string("\x0e\0\0\0\x14\0\0\0\0\0\0\0\x10\0\0\0\x14\0\0\0", 20); // EMR_EOF
    return data;
}

// Starts with a space so that it can follow an element's name directly, as in "<p:sld" + ns.
const char* const ns = R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
                       R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")"
                       R"( xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
const char* const relsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// Ends with a slash so that a relationship's kind can be appended. The chart fixture cuts that
// slash off again to get the namespace bound to the r prefix.
const std::string relBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// Crops are in thousandths of a percent of the picture, measured inwards from each edge: 25000 on
// the left and on the right leaves the middle half. Checks search the output for this exact text,
// so the attribute order and the written zeros matter.
std::string srcRect(int l, int t, int r, int b) {
    return "<a:srcRect l=\"" + std::to_string(l) + "\" t=\"" + std::to_string(t) + "\" r=\"" +
           std::to_string(r) + "\" b=\"" + std::to_string(b) + "\"/>";
}

// The extent is what gives a shape its shown size; the offset stays at zero because no case
// depends on a position.
std::string xfrm(long long cx, long long cy) {
    return "<a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + std::to_string(cx) + "\" cy=\"" +
           std::to_string(cy) + "\"/></a:xfrm>";
}

// Builds a picture shape from its parts. The crop has to stand between the blip and the fill mode,
// the order the schema asks for; an empty crop leaves no element at all.
std::string pic(const std::string& blip, long long cx, long long cy, const std::string& crop = "",
                const std::string& mode = "<a:stretch><a:fillRect/></a:stretch>") {
    return "<p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"Picture\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
           "<p:blipFill>" +
           blip + crop + mode + "</p:blipFill><p:spPr>" + xfrm(cx, cy) +
           "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>";
}

// The id is resolved through the relationships of the part that holds the blip, so the same rId2
// on two slides can lead to different pictures.
std::string embed(const std::string& id) {
    return "<a:blip r:embed=\"" + id + "\"/>";
}

// Inserts the shapes unchanged after the tree's own group properties. An empty string gives a
// valid slide without shapes.
std::string slideXml(const std::string& shapes) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<p:sld") + ns +
           "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" "
           "name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
           "<p:grpSpPr/>" +
           shapes + "</p:spTree></p:cSld></p:sld>";
}

struct Rel {
    std::string id;
    std::string kind; // the last segment of a document relationship's type, or a whole type
    std::string target;
    // Writes TargetMode="External", so that the target is taken as an address outside the package
    // and not as a part.
    bool external = false;
};

// Values go into the attributes without escaping, so ids and targets must be free of quotes and
// ampersands. Targets are copied as given, which lets cases use relative and absolute ones.
std::string relsXml(const std::vector<Rel>& rels) {
    std::string xml =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"") + relsNs + "\">";
    for (const Rel& rel : rels)
        xml += "<Relationship Id=\"" + rel.id + "\" Type=\"" + relBase + rel.kind + "\" Target=\"" +
               rel.target + "\"" + (rel.external ? " TargetMode=\"External\"" : "") + "/>";
    return xml + "</Relationships>";
}

// One slide's shapes with the relationships that their ids refer to. Its place in the fixture's
// list gives its number: the first is slide1.xml.
struct Slide {
    std::string shapes;
    std::vector<Rel> rels;
};

// Filled by position in the cases, so the order of these fields must not change without changing
// the initialisers.
struct Fixture {
    std::vector<Slide> slides;
    // Sorted by name, and written to the package in that order. The pictures of a case are
    // expected in the order in which the pass reports them, which can differ.
    std::map<std::string, std::string> media; // file name in ppt/media -> bytes
    std::vector<test::ZipEntry> extra = {};   // other parts (a chart and its relationships)
    // Needed for parts whose type does not follow from their extension, such as the chart, and for
    // media that are to have an Override of their own.
    std::vector<std::string> overrides = {};  // extra Override elements
    std::vector<Rel> presentationRels = {};   // besides the slides'
};

// Assembles a complete package: content types, root relationships, the presentation with its list
// of slides, the slides, the media and the extra parts. Content types and slide entries are
// collected first, because both grow with the slides while the content types are written at the
// front.
std::vector<test::ZipEntry> packageOf(const Fixture& f) {
    // A set, so that several pictures with one extension share a single Default element.
    std::set<std::string> extensions;
    for (const auto& [name, bytes] : f.media)
        extensions.insert(name.substr(name.rfind('.') + 1));
    std::string types =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types xmlns=\"http://schemas.openxmlformats.org/"
        "package/2006/content-types\"><Default Extension=\"rels\" ContentType=\"application/"
        "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/>";
    // A fixture's media may use just these extensions. Note that JPEG files are named .jpeg; .jpg
    // is not in the table.
    const std::map<std::string, std::string> typeOf{
        {"jpeg", "image/jpeg"}, {"png", "image/png"},  {"emf", "image/x-emf"}, {"wmf", "image/x-wmf"},
        {"gif", "image/gif"},   {"tif", "image/tiff"}, {"bmp", "image/bmp"},   {"wdp", "image/vnd.ms-photo"}};
    // at() throws for an extension without an entry above, so a mistyped media name ends the test
    // instead of writing a package without the type.
    for (const std::string& extension : extensions)
        types += "<Default Extension=\"" + extension + "\" ContentType=\"" + typeOf.at(extension) + "\"/>";
    // The Default for xml says plain application/xml, so the main part needs an Override to be
    // known as a presentation; the slides get theirs in the loop below.
    types += "<Override PartName=\"/ppt/presentation.xml\" "
             "ContentType=\"application/vnd.openxmlformats-officedocument."
             "presentationml.presentation.main+xml\"/>";
    std::vector<test::ZipEntry> entries;
    std::string ids;
    std::vector<Rel> presentationRels;
    std::vector<test::ZipEntry> slideEntries;
    for (std::size_t i = 0; i < f.slides.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        types += "<Override PartName=\"/ppt/slides/slide" + n +
                 ".xml\" ContentType=\"application/vnd.openxmlformats-"
                 "officedocument.presentationml.slide+xml\"/>";
        // Slide ids start at 256, the lowest value the format allows. The relationship id has to
        // equal the one added to presentationRels on the next line, or the slide could not be
        // found.
        ids += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" + n + "\"/>";
        presentationRels.push_back({"rId" + n, "slide", "slides/slide" + n + ".xml"});
        slideEntries.push_back({"ppt/slides/slide" + n + ".xml", slideXml(f.slides[i].shapes)});
        slideEntries.push_back({"ppt/slides/_rels/slide" + n + ".xml.rels", relsXml(f.slides[i].rels)});
    }
    // These share one id space with the slides' rId1, rId2 and so on, so an extra relationship
    // needs an id beyond them, as the master's rId9 is in a package of one slide.
    presentationRels.insert(presentationRels.end(), f.presentationRels.begin(), f.presentationRels.end());
    // Added after the generated elements and before the closing tag, which is not appended until
    // the entry is made.
    for (const std::string& o : f.overrides)
        types += o;
    entries.push_back({"[Content_Types].xml", types + "</Types>"});
    entries.push_back({"_rels/.rels", relsXml({{"rId1", "officeDocument", "ppt/presentation.xml"}})});
    entries.push_back(
        {"ppt/presentation.xml", std::string("<?xml version=\"1.0\"?>\n<p:presentation") + ns +
                                     "><p:sldIdLst>" + ids + "</p:sldIdLst><p:sldSz cx=\"" +
                                     std::to_string(slideCx) + "\" cy=\"" + std::to_string(slideCy) +
                                     "\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>"});
    entries.push_back({"ppt/_rels/presentation.xml.rels", relsXml(presentationRels)});
    entries.insert(entries.end(), slideEntries.begin(), slideEntries.end());
    for (const auto& [name, bytes] : f.media)
        entries.push_back({"ppt/media/" + name, bytes, 0});
    entries.insert(entries.end(), f.extra.begin(), f.extra.end());
    return entries;
}

// What a case expects of one picture.
struct Expected {
    std::string part;
    bool replaced = false;
    // Compared by searching, so an empty string matches whatever reason the pass gives.
    std::string reason; // a part of the reason when it stays
    // The part's name in the output, with its leading slash. It is compared for a replaced or a
    // merged picture; one that stays has to keep the name in part.
    std::string newPart = "";
    int maxWidth = 0; // of the new picture, when replaced (0: not checked)
    // Differs from maxWidth by a few pixels in most reductions, so that a case does not hang on
    // one exact width. Equal bounds demand an exact one.
    int minWidth = 0;
    std::string storedWith = ""; // the part it was merged into (then left out of the output)
};

// The paths of a case's input and output packages, with a reader of the output for the checks.
struct Output {
    std::string input;
    std::string output;
    // The text of an output entry ("" when it is not there).
    std::string entry(const std::string& name) const {
        // Opens the output anew on each call, so a check sees the file as written and not any
        // state of the pass.
        const Package package(output);
        // The content types item is not a part and has no part name, so it is fetched separately.
        // Other names are given as in the zip, without the slash that part names begin with.
        const Package::Entry* found =
            name == Package::contentTypesItem ? &package.contentTypes() : package.findPart("/" + name);
        // The second argument bounds the read at 64 MiB. A missing entry and an empty one both
        // give "", so a check that must tell them apart asks findPart instead.
        return found ? package.read(*found, 64 << 20) : "";
    }
};

struct PassCase {
    std::string name;
    Fixture fixture;
    std::vector<Expected> pictures;
    // Further checks on the output, run after the general ones; left empty when the pictures'
    // results say enough.
    std::function<void(const Output&)> check;
};

// The relative target works from any part that lies one folder below ppt, so slides and the master
// can share this relationship.
const Rel image1{"rId2", "image", "../media/image1.jpeg"};

std::vector<PassCase> passCases() {
    // Four to three like the slide, and much larger than the cases show it, so a picture that
    // stays as it is stays because of the rule under test and not for want of surplus pixels.
    const std::string big = jpeg(2000, 1500);
    std::vector<PassCase> cases;
    // Shown at a quarter of the slide's width, 1024 / 4 = 256 pixels, against 2000 stored.
    cases.push_back({"BigJpegShownSmallIsReduced",
                     {{{pic(embed("rId2"), slideCx / 4, slideCy / 4), {image1}}}, {{"image1.jpeg", big}}},
                     {{"/ppt/media/image1.jpeg", true, "", "/ppt/media/image1.jpeg", 256, 250}},
                     {}});
    // A quarter is cut off on both sides, which leaves 1200 * 0.5 = 600 pixels. The slide would
    // show them 1024 wide, but a picture is not enlarged, so the width is exactly 600.
    cases.push_back({"CroppedPictureIsCroppedAndItsCropRemoved",
                     {{{pic(embed("rId2"), slideCx, slideCy, srcRect(25000, 0, 25000, 0)), {image1}}},
                      {{"image1.jpeg", jpeg(1200, 900)}}},
                     {{"/ppt/media/image1.jpeg", true, "", "/ppt/media/image1.jpeg", 600, 600}},
                     [](const Output& out) {
                         const std::string slide = out.entry("ppt/slides/slide1.xml");
                         // The cut pixels are gone from the picture, so a crop left in the slide
                         // would cut a second time.
                         EXPECT_EQ(slide.find("srcRect"), std::string::npos) << slide;
                         EXPECT_NE(slide.find("<p:blipFill><a:blip r:embed=\"rId2\"/><a:stretch>"),
                                   std::string::npos);
                     }});
    // Both uses keep a tenth on the left at least: the union drops it, and the second use, half
    // the slide wide over 0.8 of the picture, asks for 512 / 0.8 * 0.9 = 576 pixels.
    cases.push_back(
        {"SharedPictureFitsTheLargerUseAndRewritesBothCrops",
         {{{pic(embed("rId2"), slideCx / 4, slideCy / 4, srcRect(10000, 0, 0, 0)), {image1}},
           {pic(embed("rId2"), slideCx / 2, slideCy / 2, srcRect(20000, 0, 0, 0)), {image1}}},
          {{"image1.jpeg", big}}},
         {{"/ppt/media/image1.jpeg", true, "", "/ppt/media/image1.jpeg", 578, 574}},
         [](const Output& out) {
             // The first use's crop of 10000 is exactly what the union removed, so nothing is left
             // of it to write.
             EXPECT_EQ(out.entry("ppt/slides/slide1.xml").find("srcRect"), std::string::npos);
             // The second crop is restated relative to the nine tenths that were kept: (20000 -
             // 10000) / (100000 - 10000) = 0.11111, written as 11111.
             EXPECT_NE(
                 out.entry("ppt/slides/slide2.xml").find("<a:srcRect l=\"11111\" t=\"0\" r=\"0\" b=\"0\"/>"),
                 std::string::npos)
                 << out.entry("ppt/slides/slide2.xml");
         }});
    // The group shows its children at half their size: a picture as wide as the slide in the
    // group's child space is 512 pixels wide.
    const std::string group = "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"3\" "
                              "name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>"
                              "<a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
                              std::to_string(slideCx / 2) + "\" cy=\"" + std::to_string(slideCy / 2) +
                              "\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"" + std::to_string(slideCx) +
                              "\" cy=\"" + std::to_string(slideCy) + "\"/></a:xfrm></p:grpSpPr>" +
                              pic(embed("rId2"), slideCx, slideCy) + "</p:grpSp>";
    cases.push_back({"GroupScalesItsPicture",
                     {{{group, {image1}}}, {{"image1.jpeg", big}}},
                     {{"/ppt/media/image1.jpeg", true, "", "/ppt/media/image1.jpeg", 512, 508}},
                     {}});
    // A tile is laid at 100 percent of the picture's own size, so fewer pixels could change the
    // pattern itself and not just its sharpness. The shape is a quarter of the slide wide, which
    // would otherwise allow a reduction.
    const std::string tiledFill =
        "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"S\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
        "<p:spPr>" +
        xfrm(slideCx / 4, slideCy / 4) +
        "<a:blipFill><a:blip r:embed=\"rId2\"/><a:tile tx=\"0\" ty=\"0\" sx=\"100000\" "
        "sy=\"100000\"/></a:blipFill></p:spPr></p:sp>";
    cases.push_back({"TiledFillStays",
                     {{{tiledFill, {image1}}}, {{"image1.jpeg", big}}},
                     {{"/ppt/media/image1.jpeg", false, "tiled fill"}},
                     {}});
    // The blip has both an embedded copy and a link to a file outside. Apart from the link this is
    // the first case again, so the link alone keeps the picture.
    cases.push_back({"LinkedPictureStays",
                     {{{pic("<a:blip r:embed=\"rId2\" r:link=\"rId3\"/>", slideCx / 4, slideCy / 4),
                        {image1, {"rId3", "image", "file:///pictures/big.jpeg", true}}}},
                      {{"image1.jpeg", big}}},
                     {{"/ppt/media/image1.jpeg", false, "external link"}},
                     {}});
    cases.push_back(
        {"VectorPictureStays",
         {{{pic(embed("rId2"), slideCx / 4, slideCy / 4), {{"rId2", "image", "../media/image1.emf"}}}},
          {{"image1.emf", emf()}}},
         {{"/ppt/media/image1.emf", false, "vector picture"}},
         {}});
    // The chart's area is filled with the picture that is also on the slide, smaller: the chart's
    // frame, half the slide wide, sets the size.
    Fixture chart{
        {{pic(embed("rId2"), slideCx / 8, slideCy / 8) +
              "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"6\" "
              "name=\"C\"/><p:cNvGraphicFramePr/><p:nvPr/>"
              "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
              std::to_string(slideCx / 2) + "\" cy=\"" + std::to_string(slideCy / 2) +
              "\"/></p:xfrm>"
              "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\">"
              "<c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" r:id=\"rId3\"/>"
              "</a:graphicData></a:graphic></p:graphicFrame>",
          {image1, {"rId3", "chart", "../charts/chart1.xml"}}}},
        {{"image1.jpeg", big}},
        {{"ppt/charts/chart1.xml",
          std::string("<?xml version=\"1.0\"?>\n<c:chartSpace xmlns:c=\"http://schemas."
                      "openxmlformats.org/drawingml/2006/chart\" xmlns:a=\"http://schemas.openxmlformats.org/"
                      "drawingml/2006/main\"><c:chart/><c:spPr><a:blipFill><a:blip xmlns:r=\"") +
              relBase.substr(0, relBase.size() - 1) +
              "\" "
              "r:embed=\"rId1\"/><a:stretch><a:fillRect/></a:stretch></a:blipFill></c:spPr></c:chartSpace>"},
         {"ppt/charts/_rels/chart1.xml.rels", relsXml({{"rId1", "image", "../media/image1.jpeg"}})}},
        {"<Override PartName=\"/ppt/charts/chart1.xml\" ContentType=\"application/vnd.openxmlformats-"
         "officedocument.drawingml.chart+xml\"/>"}};
    // The slide's own use asks for 1024 / 8 = 128 pixels and the chart's frame for 1024 / 2 = 512,
    // so the larger wins. The two uses reach the one media part through different relationships
    // parts, the slide's and the chart's.
    cases.push_back({"ChartFillIsFittedToItsFrame",
                     chart,
                     {{"/ppt/media/image1.jpeg", true, "", "/ppt/media/image1.jpeg", 512, 508}},
                     {}});
    // A photograph stored as PNG becomes a JPEG: the part is renamed, both relationships to it
    // follow and the package gains the JPEG extension's Default.
    cases.push_back(
        {"PngBecomingJpegIsRenamed",
         {{{pic(embed("rId2"), slideCx, slideCy), {{"rId2", "image", "../media/image1.png"}}},
           {pic(embed("rId7"), slideCx / 2, slideCy / 2), {{"rId7", "image", "/ppt/media/image1.png"}}}},
          {{"image1.png", png(1600, 1200)}}},
         {{"/ppt/media/image1.png", true, "", "/ppt/media/image1.jpeg", 1024, 1020}},
         [](const Output& out) {
             // The old part has to be gone and not left beside the new one.
             EXPECT_EQ(out.entry("ppt/media/image1.png"), "");
             // Each relationship keeps its own manner of writing the target: this one stays
             // relative, the second slide's stays absolute. Its width comes from the first slide,
             // where the picture fills all 1024 pixels.
             EXPECT_NE(out.entry("ppt/slides/_rels/slide1.xml.rels").find("Target=\"../media/image1.jpeg\""),
                       std::string::npos);
             EXPECT_NE(
                 out.entry("ppt/slides/_rels/slide2.xml.rels").find("Target=\"/ppt/media/image1.jpeg\""),
                 std::string::npos);
             const Package package(out.output);
             // The input has a Default for png but none for jpeg, so this type can be found just
             // because the pass added it.
             EXPECT_EQ(ContentTypes::read(package).contentTypeOf("/ppt/media/image1.jpeg"), "image/jpeg");
         }});
    // A table cell's fill is shown at its column's width and its row's height.
    const auto table = [](const std::string& cellAttributes) {
        // One row with two columns, each a quarter of the slide wide; the second cell holds the
        // fill and takes the attributes, which have to start with a space. The first cell is
        // plain.
        return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"7\" "
               "name=\"T\"/><p:cNvGraphicFramePr/><p:nvPr/>"
               "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" +
               std::to_string(slideCx / 2) + "\" cy=\"" + std::to_string(slideCy / 4) +
               "\"/></p:xfrm><a:graphic><a:graphicData "
               "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblGrid><a:gridCol "
               "w=\"" +
               std::to_string(slideCx / 4) + "\"/><a:gridCol w=\"" + std::to_string(slideCx / 4) +
               "\"/></a:tblGrid><a:tr h=\"" + std::to_string(slideCy / 4) +
               "\"><a:tc><a:txBody><a:bodyPr/><a:p/>"
               "</a:txBody><a:tcPr/></a:tc><a:tc" +
               cellAttributes +
               "><a:txBody><a:bodyPr/><a:p/></a:txBody><a:tcPr>"
               "<a:blipFill><a:blip "
               "r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch></a:blipFill></a:tcPr>"
               "</a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
    };
    // The column is 1024 / 4 = 256 pixels wide while the frame is 512, so measuring the frame
    // instead of the cell would break the upper bound.
    cases.push_back({"TableCellIsMeasured",
                     {{{table(""), {image1}}}, {{"image1.jpeg", big}}},
                     {{"/ppt/media/image1.jpeg", true, "", "/ppt/media/image1.jpeg", 256, 250}},
                     {}});
    // hMerge marks the cell as covered by the one to its left, so its own column no longer tells
    // the size shown. The expected reason also names the slide, which lets a user find the table.
    cases.push_back(
        {"MergedTableCellCannotBeMeasured",
         {{{table(" hMerge=\"1\""), {image1}}}, {{"image1.jpeg", big}}},
         {{"/ppt/media/image1.jpeg", false, "cannot measure a table cell in /ppt/slides/slide1.xml"}},
         {}});
    // An empty p:spPr has no extent: the size would come from the placeholder that this one refers
    // to in a layout, so the shape alone gives nothing to measure by.
    const std::string noSize =
        "<p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"P\"/><p:cNvPicPr/><p:nvPr><p:ph "
        "type=\"pic\" idx=\"1\"/></p:nvPr></p:nvPicPr><p:blipFill><a:blip r:embed=\"rId2\"/>"
        "<a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr/></p:pic>";
    cases.push_back({"PlaceholderWithoutItsOwnSizeCannotBeMeasured",
                     {{{noSize, {image1}}}, {{"image1.jpeg", big}}},
                     {{"/ppt/media/image1.jpeg", false, "cannot measure a picture"}},
                     {}});
    std::string poster = pic(embed("rId2"), slideCx / 4, slideCy / 4);
    // The 9 is the length of "<p:nvPr/>" and has to follow if pic() writes that element
    // differently. The external relationship belongs to the video and not to the blip, so unlike a
    // linked picture the poster may be changed.
    poster.replace(poster.find("<p:nvPr/>"), 9, "<p:nvPr><a:videoFile r:link=\"rId3\"/></p:nvPr>");
    cases.push_back(
        {"PosterOfAVideoIsFitted",
         {{{poster, {image1, {"rId3", "video", "file:///clip.mp4", true}}}}, {{"image1.jpeg", big}}},
         {{"/ppt/media/image1.jpeg", true, "", "/ppt/media/image1.jpeg", 256, 250}},
         {}});
    // The blip refers to two pictures: the one shown, through r:embed, and the layer under the
    // effect, through rId3 inside the extension list. Both are reported, the shown one first. The
    // layer's bytes are no real HD Photo, so its reason has to be given without decoding it.
    const std::string layered =
        "<a:blip r:embed=\"rId2\"><a:extLst><a:ext "
        "uri=\"{BEBA8EAE-BF5A-486C-A8C5-ECC9F3942E4B}\"><a14:imgProps "
        "xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\"><a14:imgLayer r:embed=\"rId3\"/>"
        "</a14:imgProps></a:ext></a:extLst></a:blip>";
    // The original under an artistic effect (HD Photo, which stays) is cropped by the same
    // a:srcRect: the picture is fitted whole, half of it shown 256 pixels wide, and keeps its crop.
    cases.push_back({"PictureOverAnHdPhotoOriginalIsFittedWholeAndKeepsItsCrop",
                     {{{pic(layered, slideCx / 4, slideCy / 4, srcRect(25000, 0, 25000, 0)),
                        {image1,
                         {"rId3", "http://schemas.microsoft.com/office/2007/relationships/hdphoto",
                          "../media/hdphoto1.wdp"}}}},
                      {{"image1.jpeg", big}, {"hdphoto1.wdp", "II\xbc\x01 not decoded"}}},
                     {{"/ppt/media/image1.jpeg", true, "", "/ppt/media/image1.jpeg", 512, 508},
                      {"/ppt/media/hdphoto1.wdp", false, "HD Photo"}},
                     [](const Output& out) {
                         // Searches for the crop exactly as the input had it; since no pixels were
                         // cut, the same fractions still hold.
                         EXPECT_NE(out.entry("ppt/slides/slide1.xml").find(srcRect(25000, 0, 25000, 0)),
                                   std::string::npos);
                     }});
    // The bytes hold a 1 by 1 screen and the NETSCAPE2.0 looping extension but no frame, so the
    // extension alone marks the file as animated. The length of 33 is explicit because of the zero
    // bytes inside.
    cases.push_back(
        {"AnimatedGifStays",
         {{{pic(embed("rId2"), slideCx / 4, slideCy / 4), {{"rId2", "image", "../media/image1.gif"}}}},
          {{"image1.gif", std::string("GIF89a\x01\0\x01\0\0\0\0!\xff\x0bNETSCAPE2.0\x03\x01\0\0\0;", 33)}}},
         {{"/ppt/media/image1.gif", false, "animated GIF"}},
         {}});
    // A master's background is shown at the slide's size: 1024 pixels wide.
    const std::string master =
        std::string("<?xml version=\"1.0\"?>\n<p:sldMaster") + ns +
        "><p:cSld><p:bg><p:bgPr><a:blipFill><a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch>"
        "</a:blipFill><a:effectLst/></p:bgPr></p:bg><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/>"
        "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld></p:sldMaster>";
    // The one slide is empty, so the picture's single use is the background. The master is reached
    // through the presentation's relationship rId9.
    Fixture withMaster{{{"", {}}},
                       {{"image1.jpeg", jpeg(2400, 1800)}},
                       {{"ppt/slideMasters/slideMaster1.xml", master},
                        {"ppt/slideMasters/_rels/slideMaster1.xml.rels", relsXml({image1})}},
                       {},
                       {{"rId9", "slideMaster", "slideMasters/slideMaster1.xml"}}};
    cases.push_back({"MasterBackgroundIsShownAtTheSlideSize",
                     withMaster,
                     {{"/ppt/media/image1.jpeg", true, "", "/ppt/media/image1.jpeg", 1024, 1020}},
                     {}});
    // TIFF and BMP pictures are re-encoded whole and renamed: a photograph becomes a JPEG, one with
    // transparent pixels a PNG; a TIFF of several pages stays with the decoder's reason.
    const auto single = [](const std::string& file, const std::string& bytes, long long cx) {
        // The height cx * 3 / 4 keeps the shape in the proportion of the pictures passed here, all
        // four to three, so width and height ask for the same reduction. The file's extension
        // picks the declared type.
        return Fixture{{{pic(embed("rId2"), cx, cx * 3 / 4), {{"rId2", "image", "../media/" + file}}}},
                       {{file, bytes}}};
    };
    cases.push_back({"TiffPhotographBecomesJpeg",
                     single("image1.tif", tiff(1200, 900), slideCx / 4),
                     {{"/ppt/media/image1.tif", true, "", "/ppt/media/image1.jpeg", 256, 250}},
                     {}});
    cases.push_back({"TransparentTiffBecomesPng",
                     single("image1.tif", tiff(600, 450, true), slideCx / 4),
                     {{"/ppt/media/image1.tif", true, "", "/ppt/media/image1.png", 256, 250}},
                     [](const Output& out) {
                         // The check on the width would also hold for a PNG that had lost its
                         // transparency, so the colour type is read from the data. The local
                         // variable hides the png() function above.
                         const std::string data = out.entry("ppt/media/image1.png");
                         const test::PngContents png =
                             test::readPngFixture(test::Bytes(data.begin(), data.end()));
                         EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_RGB_ALPHA);
                     }});
    // At 120 pixels across the picture is smaller than the 256 it is shown at, but it is the
    // second page that the reason has to name.
    cases.push_back({"TiffOfSeveralPagesStays",
                     single("image1.tif", tiff(120, 90, false, 2), slideCx / 4),
                     {{"/ppt/media/image1.tif", false, "TIFF of several pages"}},
                     {}});
    // Half the slide's width is 512 pixels, against 800 stored.
    cases.push_back({"BmpBecomesJpeg",
                     single("image1.bmp", bmp(800, 600), slideCx / 2),
                     {{"/ppt/media/image1.bmp", true, "", "/ppt/media/image1.jpeg", 512, 508}},
                     [](const Output& out) {
                         const Package package(out.output);
                         EXPECT_EQ(ContentTypes::read(package).contentTypeOf("/ppt/media/image1.jpeg"),
                                   "image/jpeg");
                         // Asks for the part itself, since entry() could not tell a missing part
                         // from an empty one.
                         EXPECT_EQ(package.findPart("/ppt/media/image1.bmp"), nullptr);
                     }});
    // A picture whose part has an Override of its own (as some writers give every media part)
    // loses it with its old name; the new name takes its type from the new extension's Default.
    Fixture bmpWithOverride = single("image1.bmp", bmp(800, 600), slideCx / 2);
    // Repeats what the Default for bmp already says, so the input's types are unchanged and the
    // Override's removal is the one thing this adds to the case before.
    bmpWithOverride.overrides = {"<Override PartName=\"/ppt/media/image1.bmp\" ContentType=\"image/bmp\"/>"};
    cases.push_back({"RenamedPictureLosesItsOverride",
                     bmpWithOverride,
                     {{"/ppt/media/image1.bmp", true, "", "/ppt/media/image1.jpeg", 512, 508}},
                     [](const Output& out) {
                         // Searches the raw text, because a leftover Override for a part that no
                         // longer exists would not show in a lookup of the new name.
                         EXPECT_EQ(out.entry("[Content_Types].xml").find("image1.bmp"), std::string::npos);
                         const Package package(out.output);
                         EXPECT_EQ(ContentTypes::read(package).contentTypeOf("/ppt/media/image1.jpeg"),
                                   "image/jpeg");
                     }});
    // The same bytes stored twice are stored once: the second slide's relationship leads to the
    // first copy, whose one re-encoding serves both uses (the union of their crops is the whole
    // picture, and the cropped use asks for 512 / 0.8 = 640 pixels across); the copy's Override goes.
    const std::string twice = jpeg(1600, 1200);
    // Both names get the same string, so the parts are equal byte for byte. The first use asks for
    // 256 pixels and the second for 640; the single picture has to serve the larger.
    cases.push_back(
        {"SamePictureStoredTwiceIsStoredOnce",
         {{{pic(embed("rId2"), slideCx / 4, slideCy / 4), {image1}},
           {pic(embed("rId2"), slideCx / 2, slideCy / 2, srcRect(20000, 0, 0, 0)),
            {{"rId2", "image", "../media/image2.jpeg"}}}},
          {{"image1.jpeg", twice}, {"image2.jpeg", twice}},
          {},
          {"<Override PartName=\"/ppt/media/image2.jpeg\" ContentType=\"image/jpeg\"/>"}},
         {{"/ppt/media/image1.jpeg", true, "", "/ppt/media/image1.jpeg", 642, 636},
          {"/ppt/media/image2.jpeg", false, "stored once with /ppt/media/image1.jpeg",
           "/ppt/media/image1.jpeg", 0, 0, "/ppt/media/image1.jpeg"}},
         [](const Output& out) {
             EXPECT_NE(out.entry("ppt/slides/_rels/slide2.xml.rels").find("Target=\"../media/image1.jpeg\""),
                       std::string::npos);
             // The union of the crops is the whole picture, so no pixels were cut and the second
             // slide's crop stays as it was.
             EXPECT_NE(out.entry("ppt/slides/slide2.xml").find("l=\"20000\""), std::string::npos);
             // The jpeg Default remains, since the first copy still needs it; just the second
             // copy's Override has to go.
             EXPECT_EQ(out.entry("[Content_Types].xml").find("image2"), std::string::npos);
         }});
    // A copy that is renamed for its new format takes the merged relationships along.
    const std::string photo = png(1200, 900);
    // The reason and storedWith give the kept copy's name in the input, image1.png, while the new
    // part name is the one it ends up with, image1.jpeg.
    cases.push_back(
        {"SamePngStoredTwiceBecomesOneJpeg",
         {{{pic(embed("rId2"), slideCx / 2, slideCy / 2), {{"rId2", "image", "../media/image1.png"}}},
           {pic(embed("rId2"), slideCx / 2, slideCy / 2), {{"rId2", "image", "../media/image2.png"}}}},
          {{"image1.png", photo}, {"image2.png", photo}}},
         {{"/ppt/media/image1.png", true, "", "/ppt/media/image1.jpeg", 512, 508},
          {"/ppt/media/image2.png", false, "stored once with /ppt/media/image1.png", "/ppt/media/image1.jpeg",
           0, 0, "/ppt/media/image1.png"}},
         [](const Output& out) {
             // Both slides have to arrive at the final name. A merge followed by a rename that
             // missed the merged relationship would leave the second slide pointing at image1.png,
             // which is gone.
             for (const char* rels : {"ppt/slides/_rels/slide1.xml.rels", "ppt/slides/_rels/slide2.xml.rels"})
                 EXPECT_NE(out.entry(rels).find("Target=\"../media/image1.jpeg\""), std::string::npos)
                     << rels;
         }});
    // Pictures that stay as they are are stored once too, when their types agree.
    const auto twoSlides = [](const std::string& first, const std::string& second) {
        // Two slides that show a picture at the same size, each from its own media file. Whether
        // the files are merged thus depends on their bytes and types alone.
        return std::vector<Slide>{
            {pic(embed("rId2"), slideCx / 4, slideCy / 4), {{"rId2", "image", "../media/" + first}}},
            {pic(embed("rId2"), slideCx / 4, slideCy / 4), {{"rId2", "image", "../media/" + second}}}};
    };
    // No picture is replaced here, yet the package changes: one copy and its relationship's target
    // go.
    cases.push_back({"SameVectorPictureStoredTwiceIsStoredOnce",
                     {twoSlides("image1.emf", "image2.emf"), {{"image1.emf", emf()}, {"image2.emf", emf()}}},
                     {{"/ppt/media/image1.emf", false, "vector picture"},
                      {"/ppt/media/image2.emf", false, "stored once with", "/ppt/media/image1.emf", 0, 0,
                       "/ppt/media/image1.emf"}},
                     {}});
    // The bytes are equal, but one part is declared as EMF and the other as WMF. Sharing one part
    // would give one of the uses the other's type.
    cases.push_back({"SameBytesOfDifferentTypesStayApart",
                     {twoSlides("image1.emf", "image2.wmf"), {{"image1.emf", emf()}, {"image2.wmf", emf()}}},
                     {{"/ppt/media/image1.emf", false, "vector picture"},
                      {"/ppt/media/image2.wmf", false, "vector picture"}},
                     {}});
    // The copy a chart refers to stays: the chart is not understood, its relationship not followed.
    Fixture chartCopy = chart;
    // The first slide uses one copy in a tiled fill, the second is the chart's slide. Assigning
    // copies of the slides leaves the chart fixture itself unchanged.
    chartCopy.slides = {{tiledFill, {image1}}, chart.slides[0]};
    // Entry 0 is the slide's picture relationship. Its id stays rId2, so the shapes need no
    // change.
    chartCopy.slides[1].rels[0].target = "../media/image2.jpeg";
    // Both names hold the same bytes, so the copies would be merged if all uses of the second were
    // known.
    chartCopy.media = {{"image1.jpeg", big}, {"image2.jpeg", big}};
    // Entry 1 of the extra parts is the chart's relationships; entry 0 is the chart itself and
    // stays.
    chartCopy.extra[1].data = relsXml({{"rId1", "image", "../media/image2.jpeg"}});
    // The copy's other use lies in a legacy drawing, which the walk does not read.
    chartCopy.slides[1].rels[1] = {"rId3", "vmlDrawing", "../charts/chart1.xml"};
    cases.push_back({"CopyUsedByAPartNotUnderstoodStays",
                     chartCopy,
                     {{"/ppt/media/image1.jpeg", false, "tiled fill"},
                      {"/ppt/media/image2.jpeg", false, "used by a part not understood"}},
                     {}});
    return cases;
}

class PresentationPassTest : public testing::TestWithParam<PassCase> {};

// Builds a case's package, runs the pass and compares each picture's report with the file written.
// It then checks that untouched entries are the same, and last has the outside checker read both
// packages.
TEST_P(PresentationPassTest, PicturesChangeOrStayWithTheirReasons) {
    const PassCase& c = GetParam();
    const test::ScratchDir dir;
    const Output out{dir.file("in.pptx"), dir.file("out.pptx")};
    const std::vector<test::ZipEntry> entries = packageOf(c.fixture);
    test::writeZip(out.input, entries);
    // Kept to prove after the run that the pass left its input file alone.
    const std::string before = test::readFileText(out.input);

    const PresentationPassResult result = runPresentationPass(out.input, out.output, JobSettings{});

    EXPECT_EQ(test::readFileText(out.input), before);
    // An assertion and not an expectation, because the loop below indexes the results by the
    // case's own count.
    ASSERT_EQ(result.pictures.size(), c.pictures.size());
    // Entries that may differ from the input, under their zip names without a slash. A name that a
    // package does not contain does no harm, since the final loop goes through the input's
    // entries.
    std::set<std::string> changed{"ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "[Content_Types].xml",
                                  "ppt/slides/_rels/slide1.xml.rels", "ppt/slides/_rels/slide2.xml.rels"};
    // With nothing replaced or merged there is no cause to rewrite slides, relationships or
    // content types, so even these have to come out identical.
    if (std::none_of(c.pictures.begin(), c.pictures.end(),
                     [](const Expected& e) { return e.replaced || !e.storedWith.empty(); }))
        changed.clear();
    for (std::size_t i = 0; i < c.pictures.size(); ++i) {
        const Expected& want = c.pictures[i];
        const PictureResult& got = result.pictures[i];
        // Compared by position, so the order in which the pass reports its pictures is part of
        // what is tested.
        EXPECT_EQ(got.partName, want.part);
        EXPECT_EQ(got.replaced, want.replaced) << got.reason;
        EXPECT_NE(got.reason.find(want.reason), std::string::npos) << got.reason;
        EXPECT_EQ(got.storedWith, want.storedWith);
        // A merged copy has no data of its own in the output: its new name is the kept part's, its
        // size is 0 and its old entry is gone. There is nothing to decode, so the loop goes on.
        if (!want.storedWith.empty()) {
            changed.insert(want.part.substr(1));
            EXPECT_EQ(got.newPartName, want.newPart);
            EXPECT_EQ(got.newSize, 0u);
            EXPECT_EQ(out.entry(want.part.substr(1)), "");
            continue;
        }
        if (!want.replaced) {
            // A picture that stays is not added to changed, so the loop over the entries below
            // also compares its bytes.
            EXPECT_EQ(got.newPartName, want.part);
            continue;
        }
        // The input's name is the one to leave out. The new name of a renamed picture is no entry
        // of the input and never comes up below.
        changed.insert(want.part.substr(1));
        EXPECT_EQ(got.newPartName, want.newPart);
        // A replacement has to be strictly smaller; one of equal size would gain nothing.
        EXPECT_LT(got.newSize, got.oldSize);
        const std::string data = out.entry(want.newPart.substr(1));
        EXPECT_EQ(data.size(), got.newSize);
        const test::Bytes bytes(data.begin(), data.end());
        // The new name's extension picks the reader, and whatever is not .png is read as JPEG. A
        // picture written in a format other than its name says thus fails here.
        const bool isPng = want.newPart.size() > 4 && want.newPart.substr(want.newPart.size() - 4) == ".png";
        const std::uint32_t width =
            isPng ? test::readPngFixture(bytes).width : test::readJpegFixture(bytes).width;
        // Both bounds are checked for each replaced picture, so a case that expects a replacement
        // has to give a maxWidth above 0.
        EXPECT_LE(static_cast<int>(width), want.maxWidth);
        EXPECT_GE(static_cast<int>(width), want.minWidth);
    }
    // Every entry the pass had no reason to touch is byte for byte the input's.
    for (const test::ZipEntry& entry : entries) {
        // Parts missing from changed, such as the chart, the master and the presentation, are held
        // to their input bytes even when a picture they use was replaced.
        if (changed.count(entry.name) == 0) {
            EXPECT_EQ(out.entry(entry.name), entry.data) << entry.name;
        }
    }
    if (c.check)
        c.check(out);

    // The macro has to expand to the checker's path as a string literal, and python3 has to be on
    // the search path. The checker's output goes to the error stream, where it appears beside the
    // test's messages.
    const std::string command = std::string("python3 ") + TRELVANE_PACKAGE_CHECK + " " + out.output +
                                " --original " + out.input + " >&2";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

INSTANTIATE_TEST_SUITE_P(Cases, PresentationPassTest, testing::ValuesIn(passCases()), caseName<PassCase>);

// Pictures optimised on several threads are stored in the walk's order: the output is the one of
// a single thread, every picture is reported once, and a stop writes nothing. The PNG photographs
// become JPEG: their renames read relationships parts while other pictures are being read.
TEST(PresentationPassThreadsTest, SameOutputWhateverTheThreadsAndAStopWritesNothing) {
    Fixture fixture;
    for (int i = 1; i <= 6; ++i) {
        // The widths run from 700 to 1200 and the shapes shrink from 1024 / 2 to 1024 / 7 pixels,
        // so all six photographs have pixels to lose.
        const auto width = static_cast<std::uint32_t>(600 + 100 * i);
        // Pictures 3 and 6 are PNG and the other four JPEG, so renames fall in the middle and at
        // the end of the photographs.
        const std::string name = "image" + std::to_string(i) + (i % 3 == 0 ? ".png" : ".jpeg");
        fixture.slides.push_back({pic(embed("rId2"), slideCx / (i + 1), slideCy / (i + 1)),
                                  {{"rId2", "image", "../media/" + name}}});
        fixture.media[name] = i % 3 == 0 ? png(width, 600) : jpeg(width, 600);
    }
    // A seventh picture that stays, so counting and reporting are also tested for one that is not
    // replaced.
    fixture.slides.push_back(
        {pic(embed("rId2"), slideCx / 4, slideCy / 4), {{"rId2", "image", "../media/v.emf"}}});
    fixture.media["v.emf"] = emf();
    const test::ScratchDir dir;
    const std::string input = dir.file("in.pptx");
    test::writeZip(input, packageOf(fixture));

    // Filled by the first round and compared in the later ones, so the thread count 1 has to stay
    // first in the list.
    std::string single;
    for (const unsigned threads : {1U, 2U, 4U}) {
        SCOPED_TRACE(threads);
        const std::string output = dir.file("out" + std::to_string(threads) + ".pptx");
        std::size_t counted = 0;
        // A plain counter without a lock, so the test relies on pictureDone not being called from
        // two threads at once.
        std::size_t done = 0;
        PassOptions options;
        options.picturesCounted = [&](std::size_t n, std::uint64_t) { counted = n; };
        // Returns true on each call, since the count is at least 1 after the increment: the pass
        // is to go on. Returning false would stop it, as the second loop does.
        options.pictureDone = [&] { return ++done > 0; };
        options.pictureThreads = threads;
        const PresentationPassResult result = runPresentationPass(input, output, JobSettings{}, options);
        EXPECT_FALSE(result.cancelled);
        EXPECT_EQ(counted, 7U);
        EXPECT_EQ(done, 7U);
        ASSERT_EQ(result.pictures.size(), 7U);
        EXPECT_EQ(std::count_if(result.pictures.begin(), result.pictures.end(),
                                [](const PictureResult& p) { return p.replaced; }),
                  6);
        // The two PNG photographs; the JPEG ones and the vector picture keep their names.
        EXPECT_EQ(std::count_if(result.pictures.begin(), result.pictures.end(),
                                [](const PictureResult& p) { return p.newPartName != p.partName; }),
                  2);
        // The files are compared inside EXPECT_TRUE so that a difference prints the short message
        // and not two whole packages.
        if (threads == 1)
            single = test::readFileText(output);
        else
            EXPECT_TRUE(test::readFileText(output) == single) << "the output differs from one thread's";
    }
    for (const unsigned threads : {1U, 3U}) {
        SCOPED_TRACE(threads);
        const std::string output = dir.file("stopped" + std::to_string(threads) + ".pptx");
        std::size_t done = 0;
        PassOptions options;
        // True after the first picture and false after the second, so the pass is told to stop
        // with five pictures still to come.
        options.pictureDone = [&] { return ++done < 2; };
        options.pictureThreads = threads;
        const PresentationPassResult result = runPresentationPass(input, output, JobSettings{}, options);
        EXPECT_TRUE(result.cancelled);
        // With three threads other pictures may already be in work when the stop comes; they must
        // be neither announced nor reported.
        EXPECT_EQ(done, 2U);
        EXPECT_EQ(result.pictures.size(), 2U);
        // The output must not exist at all, not even in part, so a caller cannot take a stopped
        // run's file for a finished one.
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

} // namespace
} // namespace trelvane::ooxml
