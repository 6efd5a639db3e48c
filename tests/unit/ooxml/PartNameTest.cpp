// Part names: which are valid, how they compare, their folders, extensions and relationship parts.
#include "ooxml/PartName.h"

#include <gtest/gtest.h>

#include <string>

namespace trelvane::test {
namespace {

using namespace trelvane::ooxml;

// An empty string from partNameProblem means the name is valid.
TEST(PartName, ValidNamesHaveNoProblem) {
    // Covers what might be refused by mistake: %20 and %e2%82%ac escape characters that need it, a
    // lower-case escape is fine, and /.a starts with a dot but doesn't end in one.
    for (const char* name : {"/a", "/ppt/slides/slide1.xml", "/_rels/.rels", "/ppt/media/image%20one.png",
                             "/x/!$&'()*+,;=:@-._~", "/ppt/media/caf\xC3\xA9.png", "/a/\xF0\x9F\x98\x80.xml",
                             "/a/%e2%82%ac.xml", "/a/b.c.d", "/.a"}) {
        EXPECT_EQ(partNameProblem(name), "") << name;
    }
}

// Where a name breaks two rules, the row fixes which one is reported. "/" is told that it ends
// with a slash, not that its segment is empty, and /a/.. is told of dots only, not of a final dot.
TEST(PartName, InvalidNamesSayWhy) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "is empty"},
        {"a.xml", "does not start with a slash"},
        {"/", "ends with a slash"},
        {"/ppt/", "ends with a slash"},
        {"//a", "has an empty segment"},
        {"/a//b", "has an empty segment"},
        {"/a/./b", "has a segment of dots only"},
        {"/a/../b", "has a segment of dots only"},
        {"/a/...", "has a segment of dots only"},
        {"/a/b.", "has a segment that ends in a dot"},
        {"/a\\b", "holds a backslash"},
        {"/a%2fb", "holds a percent-encoded slash or backslash"},
        {"/a%5Cb", "holds a percent-encoded slash or backslash"},
        {"/a%7e", "holds a percent escape of a character that needs none"},
        {"/a%", "holds a percent sign that starts no escape"},
        {"/a%g0", "holds a percent sign that starts no escape"},
        {"/a b", "holds the character ' '"},
        {"/a#b", "holds the character '#'"},
        {"/a[b]", "holds the character '['"},
        {"/a\tb", "holds a control character"},
        {"/a\xFF", "is not valid UTF-8"},
        {"/a\xC3", "is not valid UTF-8"},
        {"/a\xE0\x80\xAF", "is not valid UTF-8"},
        {"/a\xF4\x90\x80\x80", "is not valid UTF-8"},
    };
    for (const auto& [name, problem] : cases)
        EXPECT_EQ(partNameProblem(name), problem) << name;
}

// The key folds as the comparison does, so it can stand for the name in a lookup; bytes outside
// ASCII pass through unchanged.
TEST(PartName, ComparesAsciiLettersWithoutCase) {
    EXPECT_TRUE(samePartName("/PPT/Slides/A.XML", "/ppt/slides/a.xml"));
    // One name being the start of the other isn't enough.
    EXPECT_FALSE(samePartName("/ppt/a.xml", "/ppt/a.xm"));
    EXPECT_FALSE(samePartName("/a/\xC3\xA9", "/a/\xC3\x89")); // é and É differ: only ASCII folds
    EXPECT_EQ(partNameKey("/Ab/\xC3\x89"), "/ab/\xC3\x89");
}

TEST(PartName, FoldersExtensionsAndRelationshipParts) {
    // The folder keeps its final slash, so a relative target can be appended directly.
    EXPECT_EQ(folderOf("/ppt/slides/slide1.xml"), "/ppt/slides/");
    EXPECT_EQ(folderOf("/a.xml"), "/");
    EXPECT_EQ(folderOf("/"), "/");
    // The last dot decides, and the case is kept.
    EXPECT_EQ(extensionOf("/ppt/media/a.b.PNG"), "PNG");
    // A dot in a folder's name gives no extension.
    EXPECT_EQ(extensionOf("/ppt.d/media/noext"), "");
    EXPECT_EQ(extensionOf("/_rels/.rels"), "rels");
    // "/" stands for the package itself.
    EXPECT_EQ(relationshipsPartOf("/"), "/_rels/.rels");
    EXPECT_EQ(relationshipsPartOf("/ppt/slides/slide1.xml"), "/ppt/slides/_rels/slide1.xml.rels");
    EXPECT_EQ(relationshipsPartOf("/a.xml"), "/_rels/a.xml.rels");
    // The two functions must undo each other, the package root included.
    for (const char* source : {"/", "/ppt/slides/slide1.xml", "/a.xml", "/ppt/media/image1.png"})
        EXPECT_EQ(sourceOfRelationshipsPart(relationshipsPartOf(source)), source);
    // _rels and .rels match in any case.
    EXPECT_EQ(sourceOfRelationshipsPart("/ppt/slides/_RELS/slide1.xml.RELS"), "/ppt/slides/slide1.xml");
    // /ppt/_rels/.rels is refused because its source would be a folder, which only the root may
    // be.
    for (const char* notRelationships : {"/ppt/slides/slide1.xml", "/ppt/_rels/x.xml", "/ppt/rels/x.xml.rels",
                                         "/ppt/_rels/.rels", "/_rels/", "/.rels"})
        EXPECT_EQ(sourceOfRelationshipsPart(notRelationships), "") << notRelationships;
}

} // namespace
} // namespace trelvane::test
