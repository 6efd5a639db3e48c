/*
 * Puts together the entries of small presentation packages, and the streams of an encrypted one,
 * out of strings. photoPackage lets the content types, the relationship lists and a list of
 * further entries grow side by side as its options ask, and completes the XML from them at the
 * end. A part that is added or renamed has to be followed through all three, and through
 * partsCopiedAsTheyAre, whose names are compared after a run.
 */
#include "tests/unit/package/PackageFixtures.h"

#include "tests/support/TestFiles.h"
#include "tests/unit/picturepass/PicturePassSupport.h"

namespace trelvane::test {

namespace {

const std::string relsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
const std::string docRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The target is relative to the part that owns the list, which is why a slide reaches its picture
// through "../media/".
struct Rel {
    std::string id;
    std::string type;
    std::string target;
};

// The values go into the attributes without escaping, so they must hold no quotes, < or &.
std::string relsXml(const std::vector<Rel>& rels) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\"" + relsNs + "\">";
    for (const Rel& rel : rels)
        xml += "<Relationship Id=\"" + rel.id + "\" Type=\"" + rel.type + "\" Target=\"" + rel.target + "\"/>";
    return xml + "</Relationships>";
}

std::string text(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

} // namespace

std::vector<ZipEntry> photoPackage(const PhotoPackage& spec) {
    // Begins with a space, as it is pasted right behind an element's name.
    const char* ns = " xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\""
                     " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""
                     " xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
    // Left without its closing tag, which is added with the entries below, so that the options can
    // append to it.
    std::string types = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types "
                        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                        "<Default Extension=\"rels\" "
                        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
                        "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"" +
                        spec.mainType +
                        "\"/><Override PartName=\"/ppt/slides/slide1.xml\" "
                        "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>";
    std::vector<Rel> packageRels = {{"rId1", docRel + "officeDocument", "ppt/presentation.xml"}};
    std::vector<Rel> presentationRels = {{"rId1", docRel + "slide", "slides/slide1.xml"}};
    std::vector<ZipEntry> extra;
    // The package leads to an origin part, and the origin's own relationships lead to the
    // signature. SignedInfo is empty: the tests need the structure, not a signature that verifies.
    if (spec.signedPackage) {
        types += "<Default Extension=\"sigs\" "
                 "ContentType=\"application/vnd.openxmlformats-package.digital-signature-origin\"/>"
                 "<Override PartName=\"/_xmlsignatures/sig1.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-package.digital-signature-xmlsignature+xml\"/>";
        packageRels.push_back(
            {"rId9", "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/origin",
             "_xmlsignatures/origin.sigs"});
        extra.push_back({"_xmlsignatures/origin.sigs", ""});
        extra.push_back({"_xmlsignatures/_rels/origin.sigs.rels",
                         relsXml({{"rId1",
                                   "http://schemas.openxmlformats.org/package/2006/relationships/"
                                   "digital-signature/signature",
                                   "sig1.xml"}})});
        extra.push_back({"_xmlsignatures/sig1.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Signature "
                         "xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo/>"
                         "<SignatureValue>c2lnbmVk</SignatureValue></Signature>"});
    }
    if (spec.macrosAndCustomXml) {
        types += "<Default Extension=\"bin\" ContentType=\"application/vnd.ms-office.vbaProject\"/>";
        presentationRels.push_back(
            {"rId7", "http://schemas.microsoft.com/office/2006/relationships/vbaProject", "vbaProject.bin"});
        // Relative to /ppt/, where the presentation is, hence the step up.
        presentationRels.push_back({"rId8", docRel + "customXml", "../customXml/item1.xml"});
        // The bytes run 3, 10, 17 and so on modulo 256. As 7 is odd, 256 steps go through all byte
        // values, so a copy that treats the part as text would show.
        std::string project(3000, '\0');
        for (std::size_t i = 0; i < project.size(); ++i)
            project[i] = static_cast<char>(i * 7 + 3);
        extra.push_back({"ppt/vbaProject.bin", project});
        extra.push_back({"customXml/item1.xml", "<?xml version=\"1.0\"?>\n<data><item>kept</item></data>"});
    }
    // rId1 has to match the relationship to the slide above. At 914400 units an inch the slide is
    // 10 x 7.5 in.
    const std::string presentation = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<p:presentation") +
                                     ns +
                                     "><p:sldIdLst><p:sldId id=\"256\" r:id=\"rId1\"/></p:sldIdLst>"
                                     "<p:sldSz cx=\"9144000\" cy=\"6858000\"/><p:notesSz cx=\"6858000\" "
                                     "cy=\"9144000\"/></p:presentation>";
    // The picture is 2286000 / 914400 = 2.5 in wide, so 1600 pixels make 640 an inch there. rId2
    // has to match the slide's relationship below.
    const std::string slide =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<p:sld") + ns +
        "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
        "<p:grpSpPr/><p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"Photo\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
        "<p:blipFill><a:blip r:embed=\"rId2\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>"
        "<a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"2286000\" cy=\"1714500\"/></a:xfrm>"
        "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic></p:spTree></p:cSld></p:sld>";
    // [Content_Types].xml stays first, as a test removes it by position. The JPEG is stored with
    // method 0 instead of deflated.
    std::vector<ZipEntry> entries = {
        {"[Content_Types].xml", types + "</Types>"},
        {"_rels/.rels", relsXml(packageRels)},
        {"ppt/presentation.xml", presentation},
        {"ppt/_rels/presentation.xml.rels", relsXml(presentationRels)},
        {"ppt/slides/slide1.xml", slide},
        {"ppt/slides/_rels/slide1.xml.rels", relsXml({{"rId2", docRel + "image", "../media/image1.jpeg"}})},
        {"ppt/media/image1.jpeg", text(passtest::jpegRgb(spec.width, spec.height, passtest::photoSamples(spec.width, spec.height), spec.quality)),
         0},
    };
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
}

void writePhotoPackage(const std::string& path, const PhotoPackage& spec) {
    writeZip(path, photoPackage(spec));
}

// The package's own relationships are listed too, though they exist without the options: they are
// what leads to the signature.
std::vector<std::string> partsCopiedAsTheyAre() {
    return {"_xmlsignatures/origin.sigs", "_xmlsignatures/_rels/origin.sigs.rels", "_xmlsignatures/sig1.xml",
            "ppt/vbaProject.bin", "customXml/item1.xml", "_rels/.rels"};
}

CompoundContent encryptedPackage() {
    CompoundContent content;
    // EncryptedPackage has to stay last: a test drops the last stream to leave EncryptionInfo
    // alone.
    content.streams = {{"EncryptionInfo", patternBytes(200, 4)}, {"EncryptedPackage", patternBytes(5000, 5)}};
    return content;
}

} // namespace trelvane::test
