// XML parts: the bounds checked before parsing, DOCTYPE refused, and edits that change only their
// own bytes.
#include "ooxml/XmlPart.h"

#include "streams/Exception.h"

#include <gtest/gtest.h>

#include <string>

namespace trelvane::test {
namespace {

using ooxml::XmlLimits;
using ooxml::XmlPart;

// Exercises XmlPart as a reader with limits and as an editor that works on the original bytes.
// Refused and accepted inputs go through refusal(), which turns the exception into text to search;
// nested() supplies documents of a chosen depth, so nested(2) is two elements, one inside the
// other. The write tests parse a document, edit it through nodes of that part's own tree, and
// compare bytes() with the expected text byte for byte. Edits add up on a part until bytes() is
// called, and more can follow after that.
std::string nested(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i)
        text += "<a>";
    for (std::size_t i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

// Gives the description of the refusal, or an empty string when the part was accepted. Only
// PackageFormatException is caught, so any other exception type escapes and fails the calling
// test.
std::string refusal(const std::string& bytes, XmlLimits limits = {}) {
    try {
        XmlPart part("/ppt/x.xml", bytes, limits);
    } catch (const PackageFormatException& e) {
        return describeException(e);
    }
    return {};
}

TEST(XmlPartRead, RefusesWhatTheLimitsOrTheFormatForbid) {
    // The three limits are nesting depth, attribute value length and text length, in that order,
    // as the expected messages show. Inputs of 9, 17 and 33 each exceed one of them by one.
    const XmlLimits small{8, 16, 32};
    // CDATA counts towards the text limit, and both quote styles are measured. An empty part is
    // malformed, while a lone comment parses but leaves no root, hence the different messages. The
    // UTF-16 row passes its length of 6 because the literal contains NUL bytes, at which a string
    // built from the bare pointer would end.
    const std::pair<std::string, std::string> cases[] = {
        {nested(9), "deeper than 8 levels"},
        {"<a b=\"" + std::string(17, 'x') + "\"/>", "attribute value longer than 16"},
        {"<a b='" + std::string(17, 'x') + "'/>", "attribute value longer than 16"},
        {"<a>" + std::string(33, 'x') + "</a>", "text longer than 32"},
        {"<a><![CDATA[" + std::string(40, 'x') + "]]></a>", "text longer than 32"},
        {"<!DOCTYPE a [<!ENTITY e \"boom\">]><a>&e;</a>", "document type declaration"},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>",
         "document type declaration"},
        {"<a><b></a>", "not well-formed"},
        {"", "not well-formed"},
        {"<?xml version=\"1.0\"?><!-- only a comment -->", "No document element"},
        {std::string("\xFF\xFE<\0\x00\xDC", 6), "not valid UTF-16"}, // a lone low surrogate
    };
    for (const auto& [bytes, expected] : cases) {
        const std::string text = refusal(bytes, small);
        EXPECT_NE(text.find(expected), std::string::npos) << bytes << " -> " << text;
        // The message has to name the part as well as the reason.
        EXPECT_NE(text.find("/ppt/x.xml"), std::string::npos) << text;
    }
}

// The limits are inclusive: depth 8, a value of 16 and a text of 32 all pass.
TEST(XmlPartRead, AcceptsWhatIsJustWithinTheLimits) {
    const XmlLimits small{8, 16, 32};
    // The comment holds nine start tags and 42 characters, so it would break both the depth limit
    // of 8 and the text limit of 32 if it were counted as markup or text.
    for (const std::string& bytes :
         {nested(8), "<a b=\"" + std::string(16, 'x') + "\"/>", "<a>" + std::string(32, 'x') + "</a>",
          // Markup inside comments, values and CDATA neither nests nor declares.
          std::string("<a><!-- <!DOCTYPE x> <b><b><b><b><b><b><b><b><b> --></a>"),
          std::string("<a v=\"&lt;b&gt; > <\"/>"), std::string("<a><![CDATA[<b><b>]]></a>")}) {
        EXPECT_EQ(refusal(bytes, small), "") << bytes;
    }
    // Nesting far beyond the default limit is refused before pugixml sees it.
    EXPECT_NE(refusal(nested(100000)).find("deeper than 256"), std::string::npos);
}

TEST(XmlPartRead, ReadsUtf16AndLeavesCustomEntitiesUnexpanded) {
    // Eleven little-endian code units, the byte order mark included, make 22 bytes. The explicit
    // length keeps the NUL in every second byte from ending the string early.
    const std::string utf16("\xFF\xFE<\0a\0 \0b\0=\0\"\0\xE9\0\"\0/\0>\0", 22);
    const XmlPart part("/x.xml", utf16);
    // The tree holds UTF-8 whatever the encoding of the part: U+00E9 is read back as C3 A9.
    EXPECT_STREQ(part.root().attribute("b").value(), "\xC3\xA9");
    // A UTF-16 part can be read but not edited.
    EXPECT_THROW(const_cast<XmlPart&>(part).setAttribute(part.root(), "b", "c"), PackageFormatException);
    const XmlPart entities("/x.xml", "<a>&amp;&#65;&e;</a>");
    // The predefined entity and the character reference are decoded to "&" and "A", while the
    // undefined &e; stays as literal text.
    EXPECT_STREQ(entities.root().text().get(), "&A&e;");
}

// The layout is uneven on purpose of the comparison: CRLF beside LF, both quote styles, spaces
// around "=", a tab between attributes. Writing the tree out afresh would lose some of it. The
// comment contains cx="1", which an edit of the real cx must not touch.
const std::string original = "<?xml version='1.0' encoding='UTF-8'?>\r\n"
                             "<p:sld xmlns:p=\"urn:p\" xmlns:r=\"urn:r\">\r\n"
                             "  <p:pic   r:embed = 'rId1'  name=\"a &amp; b\" >\n"
                             "    <p:ext cx=\"100\"\tcy=\"200\"/><!-- cx=\"1\" -->\n"
                             "  </p:pic>\n"
                             "  <p:empty/>\n"
                             "</p:sld>";

TEST(XmlPartWrite, AnUneditedPartIsItsOriginalBytes) {
    const XmlPart part("/s.xml", original);
    EXPECT_FALSE(part.changed());
    EXPECT_EQ(part.bytes(), original);
}

TEST(XmlPartWrite, EditsChangeOnlyTheirOwnBytes) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas cannot capture anything and must find their
        // nodes through the part they are given.
        void (*edit)(XmlPart&);
        std::string expected;
    };
    // Only the first match is replaced, so the text to find must be unique or come first. If it is
    // absent, the expectation reports it before std::string::replace throws for the position npos.
    auto replaced = [](std::string text, const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // Both kinds of quote are escaped whichever one surrounds the value: x"<y>' is written as
    // x&quot;&lt;y&gt;&apos; between double quotes.
    const Case cases[] = {
        {"value in single quotes",
         [](XmlPart& p) { p.setAttribute(p.root().child("p:pic"), "r:embed", "rId7"); },
         replaced(original, "'rId1'", "'rId7'")},
        {"value with an entity",
         [](XmlPart& p) { p.setAttribute(p.root().child("p:pic"), "name", "x\"<y>'"); },
         replaced(original, "a &amp; b", "x&quot;&lt;y&gt;&apos;")},
        {"two values and the same value twice",
         [](XmlPart& p) {
             // One node handle serves three edits, so setAttribute() must leave the tree's nodes
             // in place.
             pugi::xml_node ext = p.root().child("p:pic").child("p:ext");
             p.setAttribute(ext, "cx", "5");
             p.setAttribute(ext, "cy", "6");
             // cx goes from 100 to 5 to 50. The later value replaces the pending one, so the
             // output holds a single cx with 50.
             p.setAttribute(ext, "cx", "50");
         },
         replaced(replaced(original, "cx=\"100\"\t", "cx=\"50\"\t"), "cy=\"200\"", "cy=\"6\"")},
        {"new attribute on a self-closed element",
         [](XmlPart& p) {
             p.setAttribute(p.root().child("p:empty"), "a", "1");
             p.setAttribute(p.root().child("p:empty"), "b", "2");
             // Setting a again changes its value but not its place: it stays ahead of b.
             p.setAttribute(p.root().child("p:empty"), "a", "3");
         },
         replaced(original, "<p:empty/>", "<p:empty a=\"3\" b=\"2\"/>")},
        {"new attribute and content on a self-closed element",
         [](XmlPart& p) {
             p.setAttribute(p.root().child("p:empty"), "a", "1");
             // Content forces the self-closed tag open: "/>" becomes ">", then come the insertions
             // in the order of the calls, then a new end tag. The attribute added before must
             // still land inside the start tag.
             p.insertAfterStartTag(p.root().child("p:empty"), "<x/>");
             p.insertAfterStartTag(p.root().child("p:empty"), "<y/>");
         },
         replaced(original, "<p:empty/>", "<p:empty a=\"1\"><x/><y/></p:empty>")},
        {"content after a start tag", [](XmlPart& p) { p.insertAfterStartTag(p.root(), "<p:new/>"); },
         replaced(original, "xmlns:r=\"urn:r\">", "xmlns:r=\"urn:r\"><p:new/>")},
        {"a self-closed element removed",
         [](XmlPart& p) { p.removeEmptyElement(p.root().child("p:pic").child("p:ext")); },
         replaced(original, "<p:ext cx=\"100\"\tcy=\"200\"/>", "")},
        {"an element removed next to an edit of its parent",
         [](XmlPart& p) {
             // The new name is 8 bytes shorter and lies before p:empty, so the removal must still
             // hit the right bytes after the text ahead of it has shrunk.
             p.setAttribute(p.root().child("p:pic"), "name", "c");
             p.removeEmptyElement(p.root().child("p:empty"));
         },
         replaced(replaced(original, "<p:empty/>", ""), "a &amp; b", "c")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh part for each case keeps edits from carrying over.
        XmlPart part("/s.xml", original);
        c.edit(part);
        EXPECT_TRUE(part.changed());
        EXPECT_EQ(part.bytes(), c.expected);
        // Edits leave the original bytes available next to the edited result.
        EXPECT_EQ(part.originalBytes(), original);
        // The result is XML that says what the edit said.
        EXPECT_NO_THROW(XmlPart("/s.xml", part.bytes()));
    }
}

// Whitespace alone still counts as empty, so d goes together with its line break and space. The
// end tag of b is removed whole, including the space before its ">".
TEST(XmlPartWrite, RemovesAnEmptyElementWithItsEndTag) {
    XmlPart part("/s.xml", "<a><b x=\"1\"></b ><c/><d>\r\n </d></a>");
    part.removeEmptyElement(part.root().child("b"));
    part.removeEmptyElement(part.root().child("d"));
    EXPECT_EQ(part.bytes(), "<a><c/></a>");
}

// An element with children is refused, and so is one with a pending edit, be it an added attribute
// or a changed value, since removal would silently drop that edit. The last line shows that the
// refusals leave earlier edits in force.
TEST(XmlPartWrite, RefusesToRemoveContentOrOtherEdits) {
    XmlPart part("/s.xml", original);
    EXPECT_THROW(part.removeEmptyElement(part.root().child("p:pic")), std::invalid_argument);
    part.setAttribute(part.root().child("p:empty"), "a", "1");
    EXPECT_THROW(part.removeEmptyElement(part.root().child("p:empty")), std::invalid_argument);
    part.setAttribute(part.root().child("p:pic").child("p:ext"), "cx", "5");
    EXPECT_THROW(part.removeEmptyElement(part.root().child("p:pic").child("p:ext")), std::invalid_argument);
    EXPECT_EQ(part.bytes().find("<p:empty a=\"1\"/>") != std::string::npos, true);
}

// keepOnly() takes the outer element first and the descendant to keep second. It removes the outer
// tags and everything inside them that is not the kept element.
TEST(XmlPartWrite, KeepsOnlyADescendantOfAnElement) {
    // End tags in comments, CDATA and quoted values are no end tags.
    const std::string text = "<r><f a=\"x>y\"><!-- </f> --><g><![CDATA[</f>]]></g><?pi </f>?>"
                             "<k b='>'><i/><m>t</m></k><n/></f><z/></r>";
    XmlPart part("/s.xml", text);
    const pugi::xml_node f = part.root().child("f");
    const pugi::xml_node k = f.child("k");
    // This edit lies inside k, so it survives the removal around it.
    part.setAttribute(k.child("m"), "c", "1");
    // With the arguments swapped, f is no descendant of k. The refusal leaves the part fit for the
    // correct call that follows.
    EXPECT_THROW(part.keepOnly(k, f), std::invalid_argument);
    part.keepOnly(f, k);
    EXPECT_EQ(part.bytes(), "<r><k b='>'><i/><m c=\"1\">t</m></k><z/></r>");
    // Nodes inside the kept element can still be edited after the removal, and bytes() can be
    // asked again.
    part.setAttribute(k.child("i"), "d", "2");
    EXPECT_EQ(part.bytes(), "<r><k b='>'><i d=\"2\"/><m c=\"1\">t</m></k><z/></r>");
    // An edit in the bytes removed, before or after: refused, or found when the bytes are made.
    XmlPart before("/s.xml", text);
    // n stands after k inside f, so this edit falls in the bytes that keepOnly() would remove.
    before.setAttribute(before.root().child("f").child("n"), "e", "3");
    EXPECT_THROW(before.keepOnly(before.root().child("f"), before.root().child("f").child("k")),
                 std::invalid_argument);
    // The refused call changed nothing, so only the attribute edit shows. Adding 2 steps over "<n"
    // to the place where an attribute goes.
    EXPECT_EQ(before.bytes(), std::string(text).insert(text.find("<n/>") + 2, " e=\"3\""));
    XmlPart after("/s.xml", text);
    after.keepOnly(after.root().child("f"), after.root().child("f").child("k"));
    // setAttribute() itself accepts the removed element; the conflict surfaces only in bytes(), as
    // a logic_error.
    after.setAttribute(after.root().child("f"), "e", "3");
    EXPECT_THROW((void)after.bytes(), std::logic_error);
    // A kept element that is the whole content: only the parent's tags go.
    XmlPart cut("/s.xml", "<r><f><k/></f></r>");
    EXPECT_NO_THROW(cut.keepOnly(cut.root().child("f"), cut.root().child("f").child("k")));
    EXPECT_EQ(cut.bytes(), "<r><k/></r>");
}

// An edit reaches the tree as well as the bytes: the handle taken beforehand sees both the changed
// and the added attribute, and parsing the output again gives the same values.
TEST(XmlPartWrite, TheTreeShowsNewValues) {
    XmlPart part("/s.xml", original);
    const pugi::xml_node pic = part.root().child("p:pic");
    part.setAttribute(pic, "r:embed", "rId9");
    part.setAttribute(pic, "added", "yes");
    EXPECT_STREQ(pic.attribute("r:embed").value(), "rId9");
    EXPECT_STREQ(pic.attribute("added").value(), "yes");
    const XmlPart reread("/s.xml", part.bytes());
    EXPECT_STREQ(reread.root().child("p:pic").attribute("r:embed").value(), "rId9");
    EXPECT_STREQ(reread.root().child("p:pic").attribute("added").value(), "yes");
}

// The mark takes three bytes, so an offset counted from behind it would land three bytes early in
// the original.
TEST(XmlPartWrite, ABomIsKeptAndOffsetsStillMatch) {
    const std::string withBom = "\xEF\xBB\xBF<a x=\"1\"><b y=\"2\"/></a>";
    XmlPart part("/s.xml", withBom);
    part.setAttribute(part.root().child("b"), "y", "3");
    EXPECT_EQ(part.bytes(), "\xEF\xBB\xBF<a x=\"1\"><b y=\"3\"/></a>");
}

TEST(XmlPartWrite, RefusesNodesAndNamesItCannotEdit) {
    XmlPart part("/s.xml", original);
    const XmlPart other("/o.xml", original);
    // Both parts hold the same text, so a node must be told apart by the tree it belongs to, not
    // by its content.
    EXPECT_THROW(part.setAttribute(other.root(), "a", "1"), std::invalid_argument);
    EXPECT_THROW(part.setAttribute(pugi::xml_node(), "a", "1"), std::invalid_argument);
    // A name that starts with a digit or contains a space would make the output malformed, so it
    // is refused before anything is recorded.
    EXPECT_THROW(part.setAttribute(part.root(), "1a", "1"), std::invalid_argument);
    EXPECT_THROW(part.setAttribute(part.root(), "a b", "1"), std::invalid_argument);
    // None of the refused calls leaves an edit behind.
    EXPECT_FALSE(part.changed());
}

} // namespace
} // namespace trelvane::test
