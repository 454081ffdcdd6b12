// The small XML document library: what a load keeps, entity decoding,
// sorting that leaves comments in place, byte-for-byte round trips, and
// saves that fail without touching the old file.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/tests/FileTree.h"
#include "tests/support/ChildRun.h"
#include "xml/mini/MiniXmlDocumentC.h"

namespace {

// The attribute's decoded (or raw) value.
std::string Value(const MiniXmlElementC* element, const char* name, bool raw = false) {
  const int32_t index = element->FindAttribute(name);
  if (index < 0) return "<none>";
  const MiniXmlAttributeC* attribute = element->GetAttribute(index);
  // The first GetValue call passes no buffer and only asks for the length. The ten extra bytes
  // leave room for a terminator, and the substr below cuts the result to the length the second
  // call returns.
  std::string buffer(static_cast<size_t>(attribute->GetValue(nullptr, 0, raw)) + 10, '\0');
  const int32_t length = attribute->GetValue(buffer.data(), buffer.size(), raw);
  return buffer.substr(0, static_cast<size_t>(length));
}

// One line for an element: name, attributes as stored, and its items in
// the order they are written.
std::string Dump(const MiniXmlElementC* element) {
  // Raw names and values are used, so references show up undecoded. Items are grouped by kind, not
  // by place: comments, then texts, then CDATA, each with its position, which is the number of
  // child elements before it. In "<a/><![CDATA[<x>]]><?pi data?><b/>" both items have position 1,
  // and the instruction is listed first because it is kept among the comments.
  std::string out = element->GetName();
  for (int32_t i = 0; i < element->GetAttributeCount(); ++i) {
    out += " " + element->GetAttribute(i)->RawName() + "=" + element->GetAttribute(i)->RawValue();
  }
  for (const auto& comment : element->Comments()) {
    out += " c" + std::to_string(comment->GetPosition()) + ":" + comment->GetText();
  }
  for (const auto& text : element->Texts()) {
    out += " t" + std::to_string(text->GetPosition()) + ":" + text->GetText();
  }
  for (const auto& cdata : element->CDataSections()) {
    out += " d" + std::to_string(cdata->GetPosition()) + ":" + cdata->GetText();
  }
  if (element->GetChildCount() > 0) {
    out += " {";
    for (int32_t i = 0; i < element->GetChildCount(); ++i) {
      out += (i > 0 ? "," : "") + Dump(element->GetChild(i));
    }
    out += "}";
  }
  return out;
}

class MiniXml : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works on a folder that could
  // not be made.
  void SetUp() override { ASSERT_TRUE(tree_.Valid()); }
  // Loads bytes written to a file; whole is the load's answer.
  std::unique_ptr<MiniXmlDocumentC> Load(const std::string& bytes, bool* whole = nullptr) {
    // Every call writes the same doc.xml, so a second Load in one test replaces the file the first
    // document was read from.
    const std::string path = tree_.WriteFile("doc.xml", bytes);
    auto document = std::make_unique<MiniXmlDocumentC>();
    const bool loaded = document->Load(path.c_str(), kMiniXmlByteName);
    if (whole != nullptr) *whole = loaded;
    return document;
  }
  FileTreeC tree_;
};

TEST_F(MiniXml, LoadKeepsWhatTheFileHolds) {
  struct RowT {
    const char* name;
    std::string bytes;
    std::string declaration;
    // The expected Dump of the root; an empty string skips that comparison.
    std::string root;
    bool whole;
  };
  const std::string declaration = "<?xml version=\"1.0\"?>";
  // The declaration expected when the file has none. The rows that use it also expect a byte-order
  // mark in front.
  const std::string fallback = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";
  // 300 open elements, each properly closed, so the text is well formed and only its depth can
  // make the load fail.
  std::string nested;
  for (int i = 0; i < 300; ++i) nested += "<e>";
  for (int i = 0; i < 300; ++i) nested += "</e>";
  // The UTF-16 row passes its length, 32, because the literal contains zero bytes that would
  // otherwise end it: 2 for the mark and 2 for each of 15 characters. The cut rows show two
  // outcomes: a cut before the root is closed leaves a bare element named "root", while a cut
  // after it keeps the parsed "r" and only the answer turns false.
  const std::vector<RowT> rows = {
      {"byte-order mark kept in the declaration", "\xEF\xBB\xBF" + declaration + "<r/>",
       "\xEF\xBB\xBF" + declaration, "r", true},
      {"UTF-16LE read as UTF-8",
       std::string("\xFF\xFE<\0?\0x\0?\0>\0<\0r\0 \0a\0=\0\"\0\xE9\0\"\0/\0>\0", 32),
       "\xEF\xBB\xBF<?x?>", "r a=\xC3\xA9", true},
      {"no declaration", "<r/>", "\xEF\xBB\xBF" + fallback, "r", true},
      {"attributes with spaces around the equals sign", declaration + "<r x=\"1\" y = \"2\"/>",
       declaration, "r x=1 y=2", true},
      {"text trimmed, white space alone gives nothing",
       declaration + "<r>\r\n\t<a/>\r\n\t text here \r\n\t<b/>\r\n</r>", declaration,
       "r t1:text here {a,b}", true},
      {"comments, CDATA and a processing instruction in place",
       declaration + "<r><!--first--><a/><![CDATA[<x>]]><?pi data?><b/></r>", declaration,
       "r c0:first c1:<?pi data?> d1:<x> {a,b}", true},
      {"the last element with content is the root", declaration + "<a>x</a><b>y</b>", declaration,
       "b t0:y", true},
      {"names end at any white space",
       declaration + "<r\n  a=\"1\"><e\r\nx\t=\n\"2\"\r\n/><f\ty=\"3\"></f></r>", declaration,
       "r a=1 {e x=2,f y=3}", true},
      {"\">\" and \"/>\" inside quoted values",
       declaration + "<r a=\"x>y\"><e n=\"a/>b\" m='c>d'/><f n='/'>t</f></r>", declaration,
       "r a=x>y {e n=a/>b m=c>d,f n=/ t0:t}", true},
      {"single quotes hold double ones", declaration + "<r a='say \"hi\"' b=\"it's\"/>",
       declaration, "r a=say \"hi\" b=it's", true},
      {"empty file", "", "\xEF\xBB\xBF" + fallback, "root", true},
      {"cut inside the root", declaration + "<r><a x=\"1\"/><b>", declaration, "root", false},
      {"cut inside a tag", declaration + "<r><a x=\"1", declaration, "root", false},
      {"cut in a trailing comment", declaration + "<r/><!-- unfinished", declaration, "r", false},
      {"nested past the limit", declaration + nested, declaration, "", false},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.name);
    // Starting from the opposite of the expected answer means the comparison passes only if Load
    // really stores its result.
    bool whole = !row.whole;
    auto document = Load(row.bytes, &whole);
    EXPECT_EQ(whole, row.whole);
    EXPECT_EQ(document->IsWhole(), row.whole);
    EXPECT_EQ(document->GetHeader().declaration, row.declaration);
    // A root is expected even after a failed load. The assertion also guards the Dump below, which
    // dereferences the pointer.
    ASSERT_NE(document->GetRoot(), nullptr);
    if (!row.root.empty()) {
      EXPECT_EQ(Dump(document->GetRoot()), row.root);
    }
  }
}

TEST_F(MiniXml, ValuesDecodeOnRequest) {
  auto document = Load(
      "<?xml version=\"1.0\"?><r a=\"a&amp;b\" d=\"&#65;&#x41;&#x20AC;&#x1F600;\""
      " o=\"&other; &#xD800; &#65 &#12345678901;\" n=\" -42x\"/>");
  const MiniXmlElementC* root = document->GetRoot();
  EXPECT_EQ(Value(root, "a"), "a&b");
  EXPECT_EQ(Value(root, "a", true), "a&amp;b");
  // Decimal 65 and hexadecimal 41 are both "A". U+20AC becomes three UTF-8 bytes and U+1F600 four.
  EXPECT_EQ(Value(root, "d"), "AA\xE2\x82\xAC\xF0\x9F\x98\x80");
  // What is not a reference stays as it was.
  EXPECT_EQ(Value(root, "o"), "&other; &#xD800; &#65 &#12345678901;");
  // The number is read from " -42x" by skipping the leading space and stopping at the first
  // character that is not a digit.
  EXPECT_EQ(root->GetAttribute(root->FindAttribute("n"))->GetValueInt(), -42);
  // Attribute names are matched with regard to case: "n" exists, "N" does not.
  EXPECT_EQ(root->FindAttribute("N"), -1);
  // A buffer too small gets what fits.
  char small[3];
  // The decoded value "a&b" needs four bytes with its terminator. Three bytes hold "a&" and the
  // terminator, and the answer counts the characters stored, not the full length.
  EXPECT_EQ(root->GetAttribute(0)->GetValue(small, sizeof small, false), 2);
  EXPECT_STREQ(small, "a&");
  // The ampersand before "b" is escaped, but the one that starts "&#1;" is left alone, so an
  // existing numeric reference is not encoded twice.
  EXPECT_EQ(EncodeEntities("a&b<>\"'&#1;"), "a&amp;b&lt;&gt;&quot;&apos;&#1;");
}

int CompareByObjectId(const void* a, const void* b) {
  const auto* left = *static_cast<MiniXmlElementC* const*>(a);
  const auto* right = *static_cast<MiniXmlElementC* const*>(b);
  return Value(left, "ObjectID").compare(Value(right, "ObjectID"));
}

// The names in a folder.
std::vector<std::string> Entries(const std::string& folder) {
  // A folder that cannot be opened gives an empty list, just as an empty folder does. readdir
  // promises no order, so comparing the result with a fixed list is reliable only for a single
  // name.
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

// A catalogue in the library's own layout comes back byte for byte, and a
// sort leaves comments before the element now at their position.
TEST_F(MiniXml, RoundTripKeepsLayoutCommentsAndLineEnds) {
  // Package "z" stands before "a" so that the later sort has to swap them.
  const std::string catalogue =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<!DOCTYPE CachedPackages SYSTEM \"cache.dtd\">\r\n"
      "<!--before the root-->\r\n"
      "<CachedPackages Version=\"2\">\r\n"
      "\t<Package ObjectID=\"z\" Name=\"Z &amp; co\"/>\r\n"
      "\t<!--between the first and the second-->\r\n"
      "\t<Package ObjectID=\"a\">\r\n"
      "\t\t<Title>\r\n"
      "\t\t\tThe &lt;A&gt; package\r\n"
      "\t\t</Title>\r\n"
      "\t\t<![CDATA[raw <data>]]>\r\n"
      "\t</Package>\r\n"
      "\t<?reorder later?>\r\n"
      "</CachedPackages>\r\n"
      "<!--after the root-->\r\n";
  const std::string path = tree_.WriteFile("catalogue.xml", catalogue);
  MiniXmlDocumentC document(path.c_str());
  ASSERT_TRUE(document.IsWhole());
  // With no name given, the document is saved over the file it was loaded from.
  ASSERT_EQ(document.Save(nullptr, true, kMiniXmlByteName), 1);
  EXPECT_EQ(tree_.ReadFile("catalogue.xml"), catalogue);

  // The comment has position 1 and the instruction position 2, and sorting changes neither. With
  // "a" now first, the comment stands before "z" and the instruction still follows both. The title
  // and the CDATA section move along inside "a".
  document.GetRoot()->SortElements(CompareByObjectId);
  // The sorted tree goes to a file of its own, so catalogue.xml still holds the original bytes for
  // the check by wide name below.
  ASSERT_EQ(document.Save(tree_.Path("sorted.xml").c_str(), true, kMiniXmlByteName), 1);
  EXPECT_EQ(tree_.ReadFile("sorted.xml"),
            "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<!DOCTYPE CachedPackages SYSTEM \"cache.dtd\">\r\n"
            "<!--before the root-->\r\n"
            "<CachedPackages Version=\"2\">\r\n"
            "\t<Package ObjectID=\"a\">\r\n"
            "\t\t<Title>\r\n"
            "\t\t\tThe &lt;A&gt; package\r\n"
            "\t\t</Title>\r\n"
            "\t\t<![CDATA[raw <data>]]>\r\n"
            "\t</Package>\r\n"
            "\t<!--between the first and the second-->\r\n"
            "\t<Package ObjectID=\"z\" Name=\"Z &amp; co\"/>\r\n"
            "\t<?reorder later?>\r\n"
            "</CachedPackages>\r\n"
            "<!--after the root-->\r\n");

  // A wide name loads and saves alike.
  const std::u16string wide(path.begin(), path.end());
  // The wide name was made by widening each byte of the path, which gives the same name only for
  // an ASCII path.
  MiniXmlDocumentC byWide(wide.c_str());
  EXPECT_TRUE(byWide.IsWhole());
  EXPECT_EQ(byWide.Save(nullptr, true, kMiniXmlByteName), 1);
  EXPECT_EQ(tree_.ReadFile("catalogue.xml"), catalogue);

  // Tags written across lines and values in single quotes are written in
  // the fixed layout, a double quote of a value as its reference.
  auto spread = Load(
      "<?xml version=\"1.0\"?>\n<r>\n<Package\nName=\"Editor\"\r\n\tNote='a \"b\"/>'\n/>\n</r>\n");
  ASSERT_TRUE(spread->IsWhole());
  // The input has a declaration but no byte-order mark, and none is added. Its bare line feeds
  // come out as CR LF, and the "/>" inside the value of Note does not end the tag.
  EXPECT_EQ(spread->Serialise(true),
            "<?xml version=\"1.0\"?>\r\n<r>\r\n\t<Package Name=\"Editor\" Note=\"a "
            "&quot;b&quot;/>\"/>\r\n"
            "</r>\r\n");
}

TEST_F(MiniXml, LayoutOfElementsTextsAndItemsAfterTheLastChild) {
  auto document =
      Load("<?xml version=\"1.0\"?><r><t>only text</t><e/><!--end--><![CDATA[c]]>tail</r>");
  // The comment, the CDATA section and the tail all have position 2, behind both children, so they
  // test the items written after the last child. The indentation put around a text is trimmed off
  // again by the next load.
  ASSERT_EQ(document->Save(tree_.Path("out.xml").c_str(), true, kMiniXmlByteName), 1);
  EXPECT_EQ(tree_.ReadFile("out.xml"),
            "<?xml version=\"1.0\"?>\r\n"
            "<r>\r\n"
            "\t<t>\r\n"
            "\t\tonly text\r\n"
            "\t</t>\r\n"
            "\t<e/>\r\n"
            "\t<!--end-->\r\n"
            "\t<![CDATA[c]]>\r\n"
            "\ttail\r\n"
            "</r>\r\n");
}

TEST_F(MiniXml, FilesThatAreNotRegularAreNotRead) {
  // This file is complete and loads on its own, so the link to it can fail only for being a link.
  const std::string real = tree_.WriteFile("real.xml", "<?xml version=\"1.0\"?><r/>");
  ASSERT_EQ(symlink(real.c_str(), tree_.Path("link.xml").c_str()), 0);
  // Nobody writes to this FIFO, so a plain blocking open for reading would hang the test instead
  // of failing it.
  ASSERT_EQ(mkfifo(tree_.Path("fifo.xml").c_str(), 0600), 0);
  for (const char* name : {"link.xml", "fifo.xml", "missing.xml"}) {
    SCOPED_TRACE(name);
    MiniXmlDocumentC document(tree_.Path(name).c_str());
    EXPECT_FALSE(document.IsWhole());
    // The root can be used even when nothing was read: it is an element named "root" without
    // attributes or content.
    EXPECT_EQ(Dump(document.GetRoot()), "root");
    // The name stays, but a caller told "not whole" does not save.
    EXPECT_EQ(document.GetFileName(), tree_.Path(name));
  }
  // A document without a declaration has no name to save under.
  MiniXmlDocumentC bare(tree_.WriteFile("bare.xml", "<r/>").c_str());
  EXPECT_TRUE(bare.IsWhole());
  // A whole load therefore does not promise that a save without a name works; the answer of Save
  // has to be checked too.
  EXPECT_EQ(bare.Save(nullptr, true, kMiniXmlByteName), 0);
}

TEST_F(MiniXml, FailedSavesLeaveTheOldFileWhole) {
  std::string big = "<?xml version=\"1.0\"?><r>";
  // The 2000 elements make about 50,900 bytes, well above the limit of 10000 used below, so that
  // save has to break off partway.
  for (int i = 0; i < 2000; ++i) big += "<Package ObjectID=\"" + std::to_string(i) + "\"/>";
  big += "</r>";
  // The folder is readable by everyone (for the child) but written by its
  // owner only.
  ASSERT_EQ(chmod(tree_.Root().c_str(), 0755), 0);
  tree_.MakeDirectory("ro");
  const std::string path = tree_.WriteFile("ro/catalogue.xml", big);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  // The document is loaded once, while the folder is still writable, and the same tree serves all
  // three saves.
  MiniXmlDocumentC document(path.c_str());
  ASSERT_TRUE(document.IsWhole());

  // A folder the saving account cannot write.
  ASSERT_EQ(chmod(tree_.Path("ro").c_str(), 0555), 0);
  // Mode 0555 keeps an ordinary account from creating or renaming entries in the folder, but it
  // would not stop root.
  EXPECT_EQ(RunInChild([&] { return document.Save(nullptr, true, kMiniXmlByteName); }, true,
                       RLIM_INFINITY),
            0);
  EXPECT_EQ(tree_.ReadFile("ro/catalogue.xml"), big);

  // A file system that takes only part of the document.
  ASSERT_EQ(chmod(tree_.Path("ro").c_str(), 0755), 0);
  // The folder is writable again by now, so only the limit of 10000 bytes can make this save fail.
  EXPECT_EQ(
      RunInChild([&] { return document.Save(nullptr, true, kMiniXmlByteName); }, false, 10000), 0);
  EXPECT_EQ(tree_.ReadFile("ro/catalogue.xml"), big);
  // Besides keeping the old content, the failed saves must leave no partial file beside it.
  EXPECT_EQ(Entries(tree_.Path("ro")), std::vector<std::string>{"catalogue.xml"});

  // Without a limit the same save replaces the file whole, keeping its mode.
  EXPECT_EQ(document.Save(nullptr, true, kMiniXmlByteName), 1);
  EXPECT_EQ(tree_.Mode("ro/catalogue.xml"), 0644u);
  // The input had everything on one line. The fixed layout adds a tab and a CR LF to each package,
  // three bytes for each of 2000, so a larger file shows that it really was rewritten.
  EXPECT_GT(tree_.ReadFile("ro/catalogue.xml").size(), big.size());
}

}  // namespace
