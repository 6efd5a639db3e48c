// The picture-use walk over small computed packages: for every kind of place a presentation shows
// a picture (charts, SmartArt, theme backgrounds, OLE previews, poster frames, an artistic
// effect's original, an SVG's fallback, mc:AlternateContent branches, Strict namespaces), the
// uses it finds (shown size in EMU, crop, whether a reader shows them) or the reason the picture
// stays; and the bounds that keep a hostile package from costing without end.
#include "ooxml/PictureUses.h"

#include "ooxml/ContentTypes.h"
#include "ooxml/Package.h"
#include "tests/support/NamedCases.h"
#include "tests/support/TestFiles.h"
#include "tests/unit/ooxml/ZipBuilder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace trelvane::ooxml {
namespace {

using test::caseName;
using test::PrintTo;

// These serve twice: as the namespace bound to the relationships prefix, and as the base that
// packageOf puts before a short relationship type. A case must use the same one for both to be
// consistently Transitional or Strict.
const std::string transitional = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const std::string strict = "http://purl.oclc.org/ooxml/officeDocument/relationships";

// The usual prefixes on a root element (relationships bound to `relationships`, as "r").
std::string namespaces(const std::string& relationships = transitional) {
    // Only the relationships namespace varies. The a and p prefixes keep the same URIs in the
    // Strict case too.
    return " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:r=\"" + relationships +
           "\" xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
}

std::string number(long long value) {
    return std::to_string(value);
}

// This a:ext is a size in EMU. The a:ext elements with a uri further down are extension list
// entries that share the tag name.
std::string ext(long long cx, long long cy) {
    return "<a:ext cx=\"" + number(cx) + "\" cy=\"" + number(cy) + "\"/>";
}

// The result must start with exactly "<a:blipFill" and end with "</a:blipFill>", because picture()
// swaps those tags by length. `inside` lands within the blip, where extension lists belong; `crop`
// is an a:srcRect, which comes between the blip and the fill mode.
std::string blipFillXml(const std::string& id, const std::string& inside = "", const std::string& crop = "",
                        const std::string& mode = "<a:stretch><a:fillRect/></a:stretch>") {
    return "<a:blipFill><a:blip r:embed=\"" + id + "\">" + inside + "</a:blip>" + crop + mode +
           "</a:blipFill>";
}

// A p:pic wants its fill in the p namespace, while a shape or chart wants it in a. So the 11
// characters of the opening tag and the 13 of the closing one are replaced, and the blip inside
// stays as it is. `nvPr` takes a placeholder or media element.
std::string picture(const std::string& blipFill, long long cx, long long cy, const std::string& nvPr = "") {
    std::string p = blipFill;
    p.replace(0, 11, "<p:blipFill");
    p.replace(p.size() - 13, 13, "</p:blipFill>");
    return "<p:pic><p:nvPicPr><p:cNvPr id=\"2\" name=\"P\"/><p:cNvPicPr/><p:nvPr>" + nvPr +
           "</p:nvPr></p:nvPicPr>" + p + "<p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>" + ext(cx, cy) +
           "</a:xfrm></p:spPr></p:pic>";
}

// A group that shows its children at `scale` times their size.
std::string group(const std::string& children, double scale) {
    // The scale is the ratio of the group's a:ext to its a:chExt. With 0.5 the group is 500000
    // wide over a child space of 1000000, so a child of 4000000 shows at 2000000. The cast cuts
    // off fractions, which the scales used here (0.5, 1 and 2) don't produce.
    const long long child = 1000000;
    const auto shown = static_cast<long long>(static_cast<double>(child) * scale);
    return "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"3\" "
           "name=\"G\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr>"
           "<a:xfrm><a:off x=\"0\" y=\"0\"/>" +
           ext(shown, shown) + "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"" + number(child) + "\" cy=\"" +
           number(child) + "\"/></a:xfrm></p:grpSpPr>" + children + "</p:grpSp>";
}

// A graphic frame carries its size in p:xfrm, not in an a:xfrm inside p:spPr as pictures do.
// Charts, SmartArt, tables and OLE objects are all wrapped by this.
std::string frame(const std::string& graphicData, long long cx, long long cy) {
    return "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"4\" name=\"F\"/><p:cNvGraphicFramePr/><p:nvPr/>"
           "</p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/>" +
           ext(cx, cy) + "</p:xfrm><a:graphic>" + graphicData + "</a:graphic></p:graphicFrame>";
}

// Layouts and masters are built here too, by passing another root, since they hold the same shape
// tree. themed() relies on the literal "<p:cSld>" to find where a background goes.
std::string slide(const std::string& shapes, const std::string& relationships = transitional,
                  const std::string& root = "p:sld") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + namespaces(relationships) +
           "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" "
           "name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
           "<p:grpSpPr/>" +
           shapes + "</p:spTree></p:cSld></" + root + ">";
}

// One entry of a relationships part. The target is relative to the folder of the part that owns
// it, hence the ../ in most cases but not in those of presentation.xml.
struct Rel {
    std::string id;
    std::string type; // the last segment of a document relationship's type, or a whole type
    std::string target;
};

// A part to be written as it stands, with its own relationships. Ids are local to a part: rId1 in
// a chart and rId1 in presentation.xml are unrelated.
struct Part {
    std::string name; // without the leading slash
    std::string xml;
    // Left empty, no relationships part is written at all.
    std::vector<Rel> rels = {};
};

// Written as the presentation's p:sldSz, and also the size a background picture is expected to
// have.
const long long slideCx = 9144000;
const long long slideCy = 6858000;

// The package: presentation.xml leads to every part the case names under "pres:" relationships
// (slides and masters); every other part is reached through the relationships of the parts.
std::vector<test::ZipEntry> packageOf(const std::vector<Part>& parts,
                                      const std::vector<Rel>& presentationRels,
                                      const std::string& relationshipBase = transitional) {
    // A type with a colon is taken as a whole URI and written unchanged, as the Microsoft types
    // need. Any other gets the base in front: "image" becomes the Transitional or Strict image
    // type, depending on the case.
    const auto relsXml = [&](const std::vector<Rel>& rels) {
        std::string xml = "<?xml version=\"1.0\"?>\n<Relationships "
                          "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
        for (const Rel& rel : rels)
            xml += "<Relationship Id=\"" + rel.id + "\" Type=\"" +
                   (rel.type.find(':') == std::string::npos ? relationshipBase + "/" + rel.type : rel.type) +
                   "\" Target=\"" + rel.target + "\"/>";
        return xml + "</Relationships>";
    };
    // Parts get their content type from their extension alone. Slides, charts and themes are
    // therefore all plain application/xml, and what tells them apart is their relationships and
    // their root elements.
    std::vector<test::ZipEntry> entries{
        {"[Content_Types].xml", "<?xml version=\"1.0\"?>\n<Types "
                                "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                "<Default Extension=\"rels\" "
                                "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                                "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
                                "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                                "<Default Extension=\"svg\" ContentType=\"image/svg+xml\"/>"
                                "<Default Extension=\"wdp\" ContentType=\"image/vnd.ms-photo\"/></Types>"},
        {"_rels/.rels", relsXml({{"rId1", "officeDocument", "ppt/presentation.xml"}})},
        {"ppt/presentation.xml", "<?xml version=\"1.0\"?>\n<p:presentation" + namespaces(relationshipBase) +
                                     "><p:sldSz cx=\"" + number(slideCx) + "\" cy=\"" + number(slideCy) +
                                     "\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>"},
        {"ppt/_rels/presentation.xml.rels", relsXml(presentationRels)},
    };
    // Every package holds all five pictures, whether the case uses them or not. That is why a case
    // lists just the pictures it is about. The content is plain text, so a walk that tried to
    // decode a picture would fail here.
    for (const char* media : {"ppt/media/image1.jpeg", "ppt/media/image2.jpeg", "ppt/media/image3.png",
                              "ppt/media/image4.svg", "ppt/media/hdphoto1.wdp"})
        entries.push_back({media, "not decoded by the walk"});
    for (const Part& part : parts) {
        entries.push_back({part.name, part.xml});
        if (part.rels.empty())
            continue;
        // Turns ppt/slides/slide1.xml into ppt/slides/_rels/slide1.xml.rels. The name must contain
        // a slash, as those of all the cases do; without one, rfind gives npos and the split makes
        // no sense.
        const std::size_t slash = part.name.rfind('/');
        entries.push_back({part.name.substr(0, slash) + "/_rels/" + part.name.substr(slash + 1) + ".rels",
                           relsXml(part.rels)});
    }
    // Targets that are not among the entries, such as media1.mp4, oleObject1.bin and layout1.xml,
    // stay dangling: the walk has to cope with relationships that lead to no part.
    return entries;
}

// One use the walk should report. A width of -1 expects the use to be listed but not measured, and
// then the sizes are not compared; the crop and `shown` still are.
struct ExpectedUse {
    std::string where; // a part of MediaUse::where
    long long width;   // EMU, when measured (-1: not measured)
    long long height;
    // A fraction of the picture's width, where the XML has thousandths of a percent: l="10000" is
    // 0.1.
    double cropLeft = 0;
    bool shown = true;
};

// What the walk should say of one picture. An empty reason demands that there be no reasons at
// all. A reason with no uses leaves the uses unchecked, which suits the cases where a bound cuts
// the walk short.
struct ExpectedPicture {
    std::string part;
    std::string reason; // a part of one reason; "" when it may change
    // In the order the walk reports them, which the test compares index by index.
    std::vector<ExpectedUse> uses;
    bool keepCrop = false;
};

// One package and what is expected of it. The defaults describe the usual case, a Transitional
// presentation with a single slide, so most cases give the first three members only.
struct WalkCase {
    std::string name;
    std::vector<Part> parts;
    std::vector<ExpectedPicture> pictures; // those the case is about (others may be there)
    std::vector<Rel> presentationRels = {{"rId1", "slide", "slides/slide1.xml"}};
    std::string relationshipBase = transitional;
};

// The ids used on slides: blipFillXml("rId2") shows image1 and "rId3" shows image2, unless the
// case gives its part other relationships.
const Rel image1{"rId2", "image", "../media/image1.jpeg"};
const Rel image2{"rId3", "image", "../media/image2.jpeg"};

const std::string chartNs = " xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"";

// The r:id must match chartRel, which the slide that holds this frame has to list among its
// relationships.
std::string chartFrame(long long cx, long long cy) {
    return frame("<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart" +
                     chartNs + " r:id=\"rId5\"/></a:graphicData>",
                 cx, cy);
}

std::string chart(const std::string& inside) {
    // The blip declares the relationships prefix itself, as charts are written.
    std::string text = inside;
    // The root declares no "r", so without this the r:embed of a blip would have an unbound
    // prefix. The space in the searched text keeps a:blipFill from matching, and the 8 is its
    // length. The insertion goes behind the match, so searching on from at + 1 finds the next blip
    // and the loop ends.
    for (std::size_t at = text.find("<a:blip "); at != std::string::npos; at = text.find("<a:blip ", at + 1))
        text.insert(at + 8, "xmlns:r=\"" + transitional + "\" ");
    return "<?xml version=\"1.0\"?>\n<c:chartSpace" + chartNs +
           " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">" + text + "</c:chartSpace>";
}

// chartRel belongs to the slide and leads to the chart; chartImage belongs to the chart and leads
// to the picture.
const Rel chartRel{"rId5", "chart", "../charts/chart1.xml"};
const Rel chartImage{"rId1", "image", "../media/image1.jpeg"};

// SmartArt: a frame naming the data model, which names its drawing by the slide's rId9.
std::string diagramFrame(long long cx, long long cy) {
    // Two steps lead from here to the shapes: r:dm gives the data model, and the extension at the
    // end of the data model gives the drawing.
    return frame(
        "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\"><dgm:relIds "
        "xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" r:dm=\"rId6\" "
        "r:lo=\"rId7\"/></a:graphicData>",
        cx, cy);
}

std::string diagramData(const std::string& points) {
    // The relId of rId9 is not among the data model's own relationships. Those hold the pictures
    // of its points, so looking the id up there would find nothing.
    return "<?xml version=\"1.0\"?>\n<dgm:dataModel "
           "xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/"
           "diagram\"" +
           namespaces() + "><dgm:ptLst>" + points +
           "</dgm:ptLst><dgm:extLst><a:ext uri=\"http://schemas.microsoft.com/office/drawing/2008/diagram\">"
           "<dsp:dataModelExt xmlns:dsp=\"http://schemas.microsoft.com/office/drawing/2008/diagram\" "
           "relId=\"rId9\" minVer=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\"/></a:ext>"
           "</dgm:extLst></dgm:dataModel>";
}

std::string diagramDrawing(const std::string& shapes) {
    return "<?xml version=\"1.0\"?>\n<dsp:drawing "
           "xmlns:dsp=\"http://schemas.microsoft.com/office/drawing/2008/"
           "diagram\"" +
           namespaces() +
           "><dsp:spTree><dsp:nvGrpSpPr><dsp:cNvPr id=\"0\" name=\"\"/><dsp:cNvGrpSpPr/></dsp:nvGrpSpPr>"
           "<dsp:grpSpPr/>" +
           shapes + "</dsp:spTree></dsp:drawing>";
}

// `model` is the modelId of the data model's point this shape draws. For a point's fill to be
// measured, a shape must carry the id of the presentation point, not that of the content point it
// presents.
std::string drawingShape(const std::string& model, long long cx, long long cy, const std::string& blipFill) {
    return "<dsp:sp modelId=\"" + model +
           "\"><dsp:nvSpPr><dsp:cNvPr id=\"0\" name=\"\"/><dsp:cNvSpPr/></dsp:nvSpPr>"
           "<dsp:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>" +
           ext(cx, cy) + "</a:xfrm>" + blipFill + "</dsp:spPr></dsp:sp>";
}

// For the slide, not for the data model. The drawing has a Microsoft type, written in full because
// the short form would be put under the document relationships base.
const std::vector<Rel> diagramRels{{"rId6", "diagramData", "../diagrams/data1.xml"},
                                   {"rId7", "diagramLayout", "../diagrams/layout1.xml"},
                                   {"rId9",
                                    "http://schemas.microsoft.com/office/2007/relationships/diagramDrawing",
                                    "../diagrams/drawing1.xml"}};

// A master with the theme whose fill style lists are given, and a background naming one.
std::vector<Part> themed(const std::string& fillStyles, const std::string& backgroundStyles,
                         const std::string& masterBackground, const std::string& slideShapes = "") {
    // `slideShapes` lets a case put shapes on the master, which can then refer to the theme's
    // styles.
    std::string master = slide(slideShapes, transitional, "p:sldMaster");
    // p:bg has to come before the shape tree, so it goes directly behind the opening tag, whose 8
    // characters are written again. An empty background leaves the master unchanged.
    master.replace(master.find("<p:cSld>"), 8, "<p:cSld>" + masterBackground);
    // A fill in the theme is resolved through the theme's relationships, so its rId2 is the image1
    // listed there. The master has no rId2.
    return {{"ppt/slideMasters/slideMaster1.xml", master, {{"rId1", "theme", "../theme/theme1.xml"}}},
            {"ppt/theme/theme1.xml",
             "<?xml version=\"1.0\"?>\n<a:theme" + namespaces() +
                 "><a:themeElements><a:fmtScheme name=\"F\"><a:fillStyleLst>" + fillStyles +
                 "</a:fillStyleLst><a:lnStyleLst/><a:effectStyleLst/><a:bgFillStyleLst>" + backgroundStyles +
                 "</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>",
             {{"rId2", "image", "../media/image1.jpeg"}}}};
}

// Fills the places in a style list that hold no picture, so that a case can choose the picture's
// position.
const std::string solid = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
// Indexes above 1000 count through the background styles from one: 1003 is the third entry of
// a:bgFillStyleLst. Lower ones refer to a:fillStyleLst.
const std::string bgRef3 = "<p:bg><p:bgRef idx=\"1003\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg>";

// Expected sizes are worked out by hand from the XML: an extent, times the scales of the groups
// around it, widened or narrowed by the fill rectangle. In the first case a chart frame of 4000000
// by 3000000 in a group of 0.5 gives 2000000 by 1500000 for both fills, and l="10000" gives the
// plot area's crop of 0.1. The plot area comes first, as it does in the chart.
std::vector<WalkCase> walkCases() {
    std::vector<WalkCase> cases;
    // With no slide in the package, the master is reached from the presentation directly.
    const std::vector<Rel> masterOnly{{"rId1", "slideMaster", "slideMasters/slideMaster1.xml"}};

    // Charts: the chart area and the plot area are shown within the frame, here half its size
    // through the group around it.
    cases.push_back({"ChartFillsAreShownAtTheFrameExtent",
                     {{"ppt/slides/slide1.xml", slide(group(chartFrame(4000000, 3000000), 0.5)), {chartRel}},
                      {"ppt/charts/chart1.xml",
                       chart("<c:chart><c:plotArea><c:layout/><c:spPr>" +
                             blipFillXml("rId1", "", "<a:srcRect l=\"10000\"/>") +
                             "</c:spPr></c:plotArea></c:chart><c:spPr>" + blipFillXml("rId1") + "</c:spPr>"),
                       {chartImage}}},
                     {{"/ppt/media/image1.jpeg",
                       "",
                       {{"chart's fill of c:plotArea", 2000000, 1500000, 0.1},
                        {"chart's fill of c:chartSpace", 2000000, 1500000}}}}});
    // A stacked picture is repeated along the bar, so the frame's extent says nothing about the
    // size of one copy. The frame does have an extent here, which leaves the picture format as the
    // one reason for not measuring.
    cases.push_back(
        {"StackedChartFillCannotBeMeasured",
         {{"ppt/slides/slide1.xml", slide(chartFrame(4000000, 3000000)), {chartRel}},
          {"ppt/charts/chart1.xml",
           chart("<c:chart><c:plotArea><c:barChart><c:ser><c:spPr>" + blipFillXml("rId1") +
                 "</c:spPr><c:pictureOptions><c:pictureFormat val=\"stack\"/></c:pictureOptions></c:ser>"
                 "</c:barChart></c:plotArea></c:chart>"),
           {chartImage}}},
         {{"/ppt/media/image1.jpeg",
           "a stacked picture fill in /ppt/charts/chart1.xml",
           {{"chart", -1, -1}}}}});
    // A chart that no frame measures (the frame has no extent) leaves its pictures unmeasured.
    std::string unsized = chartFrame(1, 1);
    // ext(1, 1) builds the same text that chartFrame wrote, so its length removes exactly that
    // element and leaves a p:xfrm with a position only.
    unsized.replace(unsized.find("<a:ext"), ext(1, 1).size(), "");
    cases.push_back(
        {"ChartOfAFrameWithoutExtentCannotBeMeasured",
         {{"ppt/slides/slide1.xml", slide(unsized), {chartRel}},
          {"ppt/charts/chart1.xml", chart("<c:spPr>" + blipFillXml("rId1") + "</c:spPr>"), {chartImage}}},
         {{"/ppt/media/image1.jpeg", "cannot measure a chart's fill", {{"chart", -1, -1}}}}});

    // SmartArt: the drawing's shape at its extent (the fill rectangle widening it by half) in a
    // group showing the frame at twice its size; the data model's point through the
    // presentation point that names it.
    const std::string points =
        "<dgm:pt modelId=\"{N1}\"><dgm:prSet phldr=\"1\"/><dgm:spPr>" + blipFillXml("rId1") +
        "</dgm:spPr></dgm:pt><dgm:pt modelId=\"{P1}\" type=\"pres\"><dgm:prSet presAssocID=\"{N1}\" "
        "presName=\"Image\"/><dgm:spPr/></dgm:pt><dgm:pt modelId=\"{N2}\"><dgm:spPr>" +
        blipFillXml("rId2") + "</dgm:spPr></dgm:pt>";
    // The shape is 1000000 by 800000. Its fill rectangle reaches 25% past both sides, so the
    // picture is 1500000 wide, and the group's 2 makes that 3000000 by 1600000. The point's own
    // fill has a plain rectangle, hence 2000000 by 1600000: {N1} is found through {P1}, whose
    // presAssocID names it, and {P1} is the shape's modelId. {N2} has no presentation point, so
    // image2 has no size.
    cases.push_back(
        {"SmartArtShapesAndPointsAreShownAtTheDrawingsExtents",
         {{"ppt/slides/slide1.xml", slide(group(diagramFrame(3000000, 2000000), 2)), diagramRels},
          {"ppt/diagrams/data1.xml",
           diagramData(points),
           {chartImage, {"rId2", "image", "../media/image2.jpeg"}}},
          {"ppt/diagrams/drawing1.xml",
           diagramDrawing(
               drawingShape("{P1}", 1000000, 800000,
                            blipFillXml("rId1", "", "",
                                        "<a:stretch><a:fillRect l=\"-25000\" r=\"-25000\"/></a:stretch>"))),
           {chartImage}}},
         {{"/ppt/media/image1.jpeg",
           "",
           {{"SmartArt shape fill", 3000000, 1600000}, {"SmartArt point's fill", 2000000, 1600000}}},
          {"/ppt/media/image2.jpeg",
           "a SmartArt point no drawing shows in /ppt/diagrams/data1.xml",
           {{"SmartArt", -1, -1}}}}});

    // The theme's background styles: the master's p:bgRef names the third (idx 1003) of them.
    const std::string picturePlain = blipFillXml("rId2");
    // The picture is third in the list, which is the entry bgRef3 names, and a background covers
    // the slide: 9144000 by 6858000.
    cases.push_back({"ThemeBackgroundStyleIsShownAtTheSlideSize",
                     themed(solid, solid + solid + picturePlain, bgRef3),
                     {{"/ppt/media/image1.jpeg", "", {{"theme's background style", slideCx, slideCy}}}},
                     masterOnly});
    // The same background reference, but the picture is now second. Index 1003 reaches a solid
    // fill and nothing names 1002.
    cases.push_back({"ThemeBackgroundStyleNoBackgroundNamesCannotBeMeasured",
                     themed(solid, solid + picturePlain + solid, bgRef3),
                     {{"/ppt/media/image1.jpeg", "a theme's style no background uses", {{"theme", -1, -1}}}},
                     masterOnly});
    // A shape without a fill of its own that takes the second fill style through a:fillRef. In the
    // case below that entry is the picture.
    const std::string styled =
        "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"S\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
        "<p:spPr/><p:style><a:lnRef idx=\"1\"/><a:fillRef idx=\"2\"/><a:effectRef idx=\"0\"/>"
        "<a:fontRef idx=\"minor\"/></p:style></p:sp>";
    // A fill style has as many sizes as there are shapes that use it, so the picture must stay. No
    // background is given, which keeps this apart from the two cases above.
    cases.push_back(
        {"ThemeFillStyleShapesUseCannotBeMeasured",
         themed(solid + picturePlain, solid, "", styled),
         {{"/ppt/media/image1.jpeg", "a theme's fill style that shapes use", {{"theme", -1, -1}}}},
         masterOnly});

    // An OLE object: PowerPoint's branch (VML) holds no picture; the fallback's preview is shown
    // by other readers over the frame, whatever its own extent says.
    const std::string ole =
        "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
        "<mc:Choice xmlns:v=\"urn:schemas-microsoft-com:vml\" Requires=\"v\"><p:oleObj spid=\"_x0000_s1\" "
        "r:id=\"rId4\" progId=\"Package\"><p:embed/></p:oleObj></mc:Choice><mc:Fallback><p:oleObj "
        "r:id=\"rId4\" "
        "progId=\"Package\"><p:embed/>" +
        picture(blipFillXml("rId2"), 100, 100) + "</p:oleObj></mc:Fallback></mc:AlternateContent>";
    // The preview's own extent is 100 by 100, and the expected 2000000 by 1000000 is the frame's.
    // `shown` is false because the preview sits in the fallback, while the branch with
    // Requires="v" is the one PowerPoint takes.
    cases.push_back(
        {"OlePreviewIsShownOverItsFrame",
         {{"ppt/slides/slide1.xml",
           slide(frame("<a:graphicData uri=\"http://schemas.openxmlformats.org/presentationml/2006/ole\">" +
                           ole + "</a:graphicData>",
                       2000000, 1000000)),
           {image1, {"rId4", "oleObject", "../embeddings/oleObject1.bin"}}}},
         {{"/ppt/media/image1.jpeg", "", {{"OLE object's preview", 2000000, 1000000, 0, false}}}}});
    // A branch for a reader we do not know of (Requires names a namespace no reader we know
    // understands): the fallback is what readers show.
    std::string branches = picture(blipFillXml("rId2"), 1739900, 1000000);
    // picture() has already put the fill in the p namespace, so these tags occur once each. The 13
    // takes in the closing tag.
    const std::size_t start = branches.find("<p:blipFill>");
    const std::size_t end = branches.find("</p:blipFill>") + 13;
    const std::string first = branches.substr(start, end - start);
    // The same fill with another picture, so that each branch can be recognised by the picture it
    // shows.
    std::string second = first;
    second.replace(second.find("rId2"), 4, "rId3");
    // The alternatives replace just the fill inside the p:pic. Both branches therefore share the
    // one p:spPr, and with it the extent of 1739900 by 1000000.
    branches.replace(
        start, end - start,
        "<mc:AlternateContent xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">"
        "<mc:Choice xmlns:ma=\"http://schemas.microsoft.com/office/mac/drawingml/2008/main\" "
        "Requires=\"ma\">" +
            first + "</mc:Choice><mc:Fallback>" + second + "</mc:Fallback></mc:AlternateContent>");
    // The picture of the branch not taken is still measured and listed, with `shown` false: some
    // reader may show it, so its size matters too.
    cases.push_back({"AlternateContentFallbackIsTheShownBranch",
                     {{"ppt/slides/slide1.xml", slide(branches), {image1, image2}}},
                     {{"/ppt/media/image1.jpeg", "", {{"picture", 1739900, 1000000, 0, false}}},
                      {"/ppt/media/image2.jpeg", "", {{"picture", 1739900, 1000000, 0, true}}}}});

    // A video's poster frame is a picture like any other; the clip is another part.
    cases.push_back(
        {"PosterFrameIsMeasured",
         {{"ppt/slides/slide1.xml",
           slide(picture(blipFillXml("rId2"), 3000000, 2000000,
                         "<a:videoFile r:link=\"rId4\"/><p:extLst><p:ext "
                         "uri=\"{DAA4B4D4-6D71-4841-9C94-3DE7FCFB9230}\">"
                         "<p14:media xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\" "
                         "r:embed=\"rId5\"/></p:ext></p:extLst>")),
           {image1,
            {"rId4", "video", "../media/media1.mp4"},
            {"rId5", "http://schemas.microsoft.com/office/2007/relationships/media",
             "../media/media1.mp4"}}}},
         {{"/ppt/media/image1.jpeg", "", {{"picture", 3000000, 2000000}}}}});

    // A placeholder without an extent of its own takes its layout's (by idx), or through the
    // layout's its master's (by type).
    const auto placeholder = [](const std::string& tag, const std::string& ph, const std::string& spPr) {
        // Builds a p:pic or a p:sp from one template; `tag` chooses the element names, such as
        // nvPicPr or nvSpPr. A "pic" always shows rId2. An "sp" has a picture only if `spPr`
        // brings a fill.
        return "<p:" + tag + "><p:nv" + (tag == "pic" ? "Pic" : "Sp") +
               "Pr><p:cNvPr id=\"2\" name=\"P\"/><p:c" + (tag == "pic" ? "NvPic" : "NvSp") + "Pr/><p:nvPr>" +
               ph + "</p:nvPr></p:nv" + (tag == "pic" ? "Pic" : "Sp") + "Pr>" +
               (tag == "pic" ? "<p:blipFill><a:blip "
                               "r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill>"
                             : "") +
               "<p:spPr>" + spPr + "</p:spPr></p:" + tag + ">";
    };
    const std::string sized = "<a:xfrm><a:off x=\"0\" y=\"0\"/>" + ext(3000000, 2000000) + "</a:xfrm>";
    // Used as a whole p:spPr: a fill with no a:xfrm, so the shape has no extent of its own.
    const std::string filled = blipFillXml("rId3");
    // The picture with idx 1 finds the layout's idx 1 and its 3000000 by 2000000. The shape with
    // idx 2 finds a layout placeholder without an extent and goes on to the master's body
    // placeholder, 5000000 by 4000000. That one has idx 1, so matching by idx at this step would
    // miss it. Layout and master are reached from the slide, not from the presentation.
    cases.push_back(
        {"PlaceholdersTakeTheirLayoutsOrMastersExtent",
         {{"ppt/slides/slide1.xml",
           slide(placeholder("pic", "<p:ph type=\"pic\" idx=\"1\"/>", "") +
                 placeholder("sp", "<p:ph idx=\"2\"/>", filled)),
           {image1, image2, {"rId9", "slideLayout", "../slideLayouts/slideLayout1.xml"}}},
          {"ppt/slideLayouts/slideLayout1.xml",
           slide(placeholder("sp", "<p:ph type=\"pic\" idx=\"1\"/>", sized) +
                     placeholder("sp", "<p:ph idx=\"2\"/>", ""),
                 transitional, "p:sldLayout"),
           {{"rId1", "slideMaster", "../slideMasters/slideMaster1.xml"}}},
          {"ppt/slideMasters/slideMaster1.xml",
           slide(placeholder("sp", "<p:ph type=\"body\" idx=\"1\"/>",
                             "<a:xfrm><a:off x=\"0\" y=\"0\"/>" + ext(5000000, 4000000) + "</a:xfrm>"),
                 transitional, "p:sldMaster")}},
         {{"/ppt/media/image1.jpeg", "", {{"picture", 3000000, 2000000}}},
          {"/ppt/media/image2.jpeg", "", {{"shape fill", 5000000, 4000000}}}}});

    // An artistic effect's original and an SVG are shown where their picture is, cropped alike.
    const std::string crop = "<a:srcRect l=\"25000\"/>";
    // The a14:imgLayer embeds the original in the extension list of the blip. It has no size or
    // crop of its own, so it takes the picture's: 2000000 by 1000000 with 0.25 off the left. One
    // a:srcRect crops both pictures, and both are expected to have keepCrop set.
    cases.push_back(
        {"ArtisticEffectOriginalHasThePicturesUses",
         {{"ppt/slides/slide1.xml",
           slide(picture(
               blipFillXml(
                   "rId2",
                   "<a:extLst><a:ext uri=\"{BEBA8EAE-BF5A-486C-A8C5-ECC9F3942E4B}\"><a14:imgProps "
                   "xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\"><a14:imgLayer "
                   "r:embed=\"rId3\"><a14:imgEffect><a14:artisticBlur/></a14:imgEffect></a14:imgLayer>"
                   "</a14:imgProps></a:ext></a:extLst>",
                   crop),
               2000000, 1000000)),
           {image1,
            {"rId3", "http://schemas.microsoft.com/office/2007/relationships/hdphoto",
             "../media/image2.jpeg"}}}},
         {{"/ppt/media/image1.jpeg", "", {{"picture", 2000000, 1000000, 0.25}}, true},
          {"/ppt/media/image2.jpeg",
           "",
           {{"artistic effect's original of a picture", 2000000, 1000000, 0.25}},
           true}}});
    // The PNG is the blip's own picture and the SVG hangs in its extension list. The SVG has a
    // reason to stay and yet is measured, so a reason doesn't replace the uses. keepCrop is
    // expected on both although nothing is cropped here.
    cases.push_back(
        {"SvgFallbackMayBeFittedAndTheSvgStays",
         {{"ppt/slides/slide1.xml",
           slide(picture(
               blipFillXml("rId2",
                           "<a:extLst><a:ext uri=\"{96DAC541-7B7A-43D3-8B79-37D633B846F1}\"><asvg:svgBlip "
                           "xmlns:asvg=\"http://schemas.microsoft.com/office/drawing/2016/SVG/main\" "
                           "r:embed=\"rId3\"/></a:ext></a:extLst>"),
               2000000, 1000000)),
           {{"rId2", "image", "../media/image3.png"}, {"rId3", "image", "../media/image4.svg"}}}},
         {{"/ppt/media/image3.png", "", {{"picture", 2000000, 1000000}}, true},
          {"/ppt/media/image4.svg", "vector picture", {{"SVG of a picture", 2000000, 1000000}}, true}}});

    // Strict: the relationships namespace and types of Strict, under a prefix of the part's own.
    std::string strictSlide = slide(picture(blipFillXml("rId2"), 3000000, 2000000), strict);
    // The first pair spells out its type so that the list's element type can be deduced. Only the
    // first occurrence is replaced, which is enough: the slide declares the prefix once and has
    // one r:embed.
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"xmlns:r=", "xmlns:rel="}, {"r:embed=", "rel:embed="}})
        strictSlide.replace(strictSlide.find(from), from.size(), to);
    // The strict base is passed on as well, so the types in every relationships part and the
    // namespace in presentation.xml match the slide's.
    cases.push_back({"StrictNamespacesAreRead",
                     {{"ppt/slides/slide1.xml", strictSlide, {image1}}},
                     {{"/ppt/media/image1.jpeg", "", {{"picture", 3000000, 2000000}}}},
                     {{"rId1", "slide", "slides/slide1.xml"}},
                     strict});
    // A prefix bound to some other namespace is no relationship attribute, even named "r".
    std::string foreign = slide(picture(blipFillXml("rId2"), 3000000, 2000000));
    // The declaration on the blip hides the root's, so r:embed there is in urn:other. A walk that
    // compared the text "r:embed" instead of the namespace would wrongly find a use.
    foreign.replace(foreign.find("<a:blip "), 8, "<a:blip xmlns:r=\"urn:other\" ");
    cases.push_back({"PrefixBoundElsewhereIsNoRelationship",
                     {{"ppt/slides/slide1.xml", foreign, {image1}}},
                     {{"/ppt/media/image1.jpeg", "no use found", {}}}});

    // Bounds: a picture shown more often than the walk records, cells beyond the count, groups
    // nested deeper than a part may be.
    std::string many;
    // Every copy is a measurable use of the same picture, so it is their number alone that makes
    // it stay. The expected uses are left empty, which means their count is not checked.
    for (int i = 0; i < 10001; ++i)
        many += picture(blipFillXml("rId2"), 1000, 1000);
    cases.push_back({"PictureShownTooOftenStays",
                     {{"ppt/slides/slide1.xml", slide(many), {image1}}},
                     {{"/ppt/media/image1.jpeg", "shown more often than the walk counts", {}}}});
    std::string cells;
    // The empty cells push the one with the picture to place 5001. Its use is still listed, but
    // without a size, so the picture stays instead of being fitted to a wrong one.
    for (int i = 0; i < 5000; ++i)
        cells += "<a:tc><a:tcPr/></a:tc>";
    cells += "<a:tc><a:tcPr>" + blipFillXml("rId2") + "</a:tcPr></a:tc>";
    cases.push_back(
        {"CellBeyondTheCountCannotBeMeasured",
         {{"ppt/slides/slide1.xml",
           slide(frame("<a:graphicData "
                       "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblGrid>"
                       "<a:gridCol w=\"1000\"/></a:tblGrid><a:tr h=\"1000\">" +
                           cells + "</a:tr></a:tbl></a:graphicData>",
                       1000, 1000)),
           {image1}}},
         {{"/ppt/media/image1.jpeg", "cannot measure a table cell", {{"table cell", -1, -1}}}}});
    // A shape of more children than any property list has is not searched to its end.
    std::string crowded = picture(blipFillXml("rId2"), 1000, 1000);
    // The filler goes in front of p:spPr, so the picture's extent lies behind 2000 siblings. The
    // extent is there and valid; the search gives up before it gets that far.
    std::string junk;
    for (int i = 0; i < 2000; ++i)
        junk += "<p:extLst/>";
    crowded.insert(crowded.find("<p:spPr>"), junk);
    cases.push_back({"ShapeOfTooManyChildrenCannotBeMeasured",
                     {{"ppt/slides/slide1.xml", slide(crowded), {image1}}},
                     {{"/ppt/media/image1.jpeg", "cannot measure a picture", {{"picture", -1, -1}}}}});
    std::string deep = picture(blipFillXml("rId2"), 1000, 1000);
    // A scale of 1 leaves the size alone, so depth is the only thing this tests. The whole part is
    // given up, and the reason names it, since the walk can't tell what else the part would have
    // shown.
    for (int i = 0; i < 300; ++i)
        deep = group(deep, 1);
    cases.push_back(
        {"GroupsNestedTooDeepLeaveThePartNotUnderstood",
         {{"ppt/slides/slide1.xml", slide(deep), {image1}}},
         {{"/ppt/media/image1.jpeg", "used by a part not understood (/ppt/slides/slide1.xml)", {}}}});
    std::string nested = picture(blipFillXml("rId2"), 1000000, 1000000);
    // Twenty doublings and twenty halvings multiply to 1, so the picture keeps its 1000000. Powers
    // of two are exact in floating point, which adds no rounding over the 40 levels. A walk that
    // used just the nearest or the outermost group would give half or double the size.
    for (int i = 0; i < 40; ++i)
        nested = group(nested, i % 2 == 0 ? 2 : 0.5);
    cases.push_back({"NestedGroupsMultiplyTheirScales",
                     {{"ppt/slides/slide1.xml", slide(nested), {image1}}},
                     {{"/ppt/media/image1.jpeg", "", {{"picture", 1000000, 1000000}}}}});
    return cases;
}

// Holds no state: everything a run needs comes from its WalkCase.
class PictureUsesTest : public testing::TestWithParam<WalkCase> {};

// Writes the case's package to a real file and reads it back through Package and ContentTypes, so
// the walk sees what it would see of a presentation on disk.
TEST_P(PictureUsesTest, UsesAreMeasuredOrThePictureStays) {
    const WalkCase& c = GetParam();
    // Declared before the package, so it is destroyed after it.
    const test::ScratchDir dir;
    const std::string path = dir.file("in.pptx");
    test::writeZip(path, packageOf(c.parts, c.presentationRels, c.relationshipBase));
    const Package package(path);
    const ContentTypes contentTypes = ContentTypes::read(package);
    const PictureUses uses(package, contentTypes);

    for (const ExpectedPicture& want : c.pictures) {
        SCOPED_TRACE(want.part);
        // Stays null if the walk doesn't list the picture at all, which is a failure even for a
        // picture without uses: that one should be listed with a reason.
        const MediaPicture* got = nullptr;
        for (const MediaPicture& picture : uses.pictures())
            if (picture.partName == want.part)
                got = &picture;
        // Ends the test here, as the checks below read through the pointer.
        ASSERT_NE(got, nullptr);
        // Joined so that one search covers all the reasons, and a failure prints every one of
        // them.
        std::string reasons;
        for (const std::string& reason : got->reasons)
            reasons += reason + "; ";
        if (want.reason.empty())
            EXPECT_TRUE(got->reasons.empty()) << reasons;
        else
            EXPECT_NE(reasons.find(want.reason), std::string::npos) << reasons;
        EXPECT_EQ(got->keepCrop, want.keepCrop);
        // Skips the uses when the case gives only a reason. With no reason and no uses it goes on,
        // and demands that the walk found none.
        if (want.uses.empty() && !want.reason.empty())
            continue;
        // An assertion, because the loop below indexes both lists and must not run past the
        // shorter.
        ASSERT_EQ(got->uses.size(), want.uses.size());
        for (std::size_t i = 0; i < want.uses.size(); ++i) {
            const MediaUse& use = got->uses[i];
            const ExpectedUse& expected = want.uses[i];
            EXPECT_NE(use.where.find(expected.where), std::string::npos) << use.where;
            // Checked before the sizes, which mean nothing for a use that wasn't measured.
            EXPECT_EQ(use.measured, expected.width >= 0) << use.where;
            if (expected.width >= 0) {
                EXPECT_DOUBLE_EQ(use.use.width, static_cast<double>(expected.width)) << use.where;
                EXPECT_DOUBLE_EQ(use.use.height, static_cast<double>(expected.height)) << use.where;
            }
            // Compared for unmeasured uses as well, whose expected crop is the default 0.
            EXPECT_DOUBLE_EQ(use.use.crop.left, expected.cropLeft) << use.where;
            EXPECT_EQ(use.shown, expected.shown) << use.where;
        }
    }
}

// The case's name becomes part of the test's name, so names must be unique and hold only letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, PictureUsesTest, testing::ValuesIn(walkCases()), caseName<WalkCase>);

} // namespace
} // namespace trelvane::ooxml
