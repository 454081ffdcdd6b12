// The validating parser on whole documents: the trees it builds, the
// package-description fixture with its internal subset, the error reports
// of invalid documents, options of the environment as entities, and a
// table of hostile inputs, each of which must end promptly with its error
// and leave nothing behind the bulk free.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "config/InstallConfiguration.h"
#include "config/env/env_EnvironmentC.h"
#include "config/env/tests/EnvTestSupport.h"
#include "foundation/ui/ngq_InteractionManagerC.h"
#include "platform/RegularFileC.h"
#include "platform/tests/FileTree.h"
#include "tests/support/Fixtures.h"
#include "xml/dtd/ContentModel.h"
#include "xml/dtd/ElementDecl.h"
#include "xml/tests/DtdTestSupport.h"

namespace {

using dtdtest::Dump;
using dtdtest::Parse;
using dtdtest::ParsedT;

// Runs whole documents through the validating parser and compares the tree, the last error report
// and the parse result with fixed expectations. Most tests are tables: each row's text goes
// through Parse, and Dump turns the tree into one line that can be compared as a string. Further
// tests cover the written declarations, entities answered from the environment and inputs built to
// exhaust or confuse the parser. Nodes belong to the tracked allocations, so a test must finish
// reading a tree before it frees them.
class DtdParser : public dtdtest::DtdTest {};

TEST_F(DtdParser, DocumentsParseIntoTheseTrees) {
  struct RowT {
    const char* name;
    std::string text;
    std::string tree;
  };
  // The UTF-16 rows pass their length explicitly, because the literals contain NUL bytes that
  // would otherwise end the string. The little-endian one has 2 bytes of byte order mark and 8
  // characters of 2 bytes, 18 in all, and its E9 comes out as the UTF-8 bytes C3 A9. Two rows show
  // that GetRoot follows the latest top-level node: a comment after the element takes its place,
  // and an element replaces text read before it.
  const std::vector<RowT> rows = {
      {"no declaration, no document type", "<a/>", "A"},
      {"names fold to upper case, values keep theirs", "<Item kind = 'x y' Z=\"1\"/>",
       "ITEM(KIND=x y,Z=1)"},
      {"white space collapses, none between elements",
       "<a>\n  <b> two \t\n words </b>\n  <c/>\n</a>", "A{B{\"two words\"},C}"},
      {"references in text", "<a>&lt;&amp;&gt; &#x41;&#66;&#x20AC; &nbsp;</a>",
       "A{\"<&> AB\xE2\x82\xAC \xC2\xA0\"}"},
      {"a reference swallows nothing after its \";\"", "<a>&#x41;BC</a>", "A{\"ABC\"}"},
      {"comment keeps its dashes, PI and CDATA are elements",
       "<a><!-- x--y --><?pi data?><![CDATA[<raw>]]></a>",
       "A{!--{[ x--y ]},?PI{[ data]},[CDATA[[<raw>]}"},
      {"lower-case XML declaration", "<?xml version='1.0'?><a/>", "A"},
      {"a trailing comment becomes the root", "<a/><!--end-->", "!--{[end]}"},
      {"\"<![\" without CDATA stays a declaration token", "<a><![X]></a>", "A{X}"},
      {"UTF-16 little-endian", std::string("\xFF\xFE<\0a\0>\0\xE9\0<\0/\0a\0>\0", 18),
       "A{\"\xC3\xA9\"}"},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0<\0b\0/\0>", 10), "B"},
      {"0xFE then another byte is read as bytes, and the root replaces it", "\xFE<a/>", "A"},
      {"an entity keeps a quote inside a value", "<!DOCTYPE a [<!ENTITY q '\"!'>]><a v=\"x&q;y\"/>",
       "A(V=x\"!y)"},
      {"nested entities in a value",
       "<!DOCTYPE a [<!ENTITY i 'in'><!ENTITY o '&i;-&i;'>]><a v='&o;'/>", "A(V=in-in)"},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.name);
    const ParsedT parsed = Parse(row.text);
    // The report is printed with a failed comparison, since a wrong tree mostly follows from an
    // error that this check does not compare.
    EXPECT_EQ(Dump(parsed.document->GetRoot()), row.tree) << parsed.report;
  }

  // A "?" right before a declaration's ">" is the group's indicator.
  const std::string optional = "<!DOCTYPE R [<!ELEMENT R (B)?><!ELEMENT B EMPTY>]>";
  // No report at all may appear here. If the question mark were taken for the end of a processing
  // instruction, the declaration would be cut off before its closing bracket.
  EXPECT_EQ(Parse(optional + "<R><B/></R>").report, "");
  EXPECT_EQ(Parse(optional + "<R/>").report, "");
  // The first B leads from state 0 to state 1, which has no transition for a second one.
  EXPECT_EQ(Parse(optional + "<R><B/><B/></R>").message, "Pattern mismatch: B at state 1");
}

// The document's element stays reachable whatever top-level node follows it.
TEST_F(DtdParser, TheRootElementOutlastsTrailingTopLevelNodes) {
  // GetRootElement looks for an element with a tag of its own, unlike GetRoot, which may answer
  // with a trailing comment. A document of only comments or text has none, and Dump shows that as
  // null.
  const struct {
    const char* text;
    const char* element;
  } rows[] = {
      {"<a/><!--end-->", "A"},
      {"<!--start--><a><b/></a><?pi x?>", "A{B}"},
      {"<!--only a comment-->", "null"},
      {"just text", "null"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const ParsedT parsed = Parse(row.text);
    EXPECT_EQ(Dump(parsed.document->GetRootElement()), row.element);
  }
}

TEST_F(DtdParser, TextLongerThanTheBufferComesInPieces) {
  const ParsedT parsed = Parse("<a>" + std::string(10000, 'x') + "</a>");
  Element* root = parsed.document->GetRoot();
  // The count is asserted first, because Next is called exactly twice below and its results are
  // used without a check.
  ASSERT_EQ(root->GetChildCount(), 2);
  Enumeration* children = root->GetChildren();
  // The text buffer holds 8192 bytes, so 10000 characters arrive as one full text node and a
  // second with the remaining 1808. Code that needs the whole text has to gather all the text
  // children.
  EXPECT_EQ(std::string(static_cast<Element*>(children->Next())->GetText()).size(), 8192u);
  EXPECT_EQ(std::string(static_cast<Element*>(children->Next())->GetText()).size(), 1808u);
  EXPECT_EQ(parsed.result, 1);
  EXPECT_EQ(parsed.message, "");
}

// The package-description fixture: an internal subset with general and
// parameter entities, a notation, element declarations with content
// models and attribute lists of most types.
TEST_F(DtdParser, PackageDescriptionWithInternalSubsetParses) {
  const std::string text = ReadWholeFile(FixturesDir() + "/files/package-subset.osd");
  // Without this check a missing fixture would show up as a confusing parse error instead.
  ASSERT_FALSE(text.empty());
  const ParsedT parsed = Parse(text);
  EXPECT_EQ(parsed.result, 1);
  EXPECT_EQ(parsed.message, "") << parsed.report;
  Document* document = parsed.document;
  EXPECT_STREQ(document->GetDoctypeName(), "SOFTPKG");
  EXPECT_STREQ(document->GetXmlDeclaration()->GetAttribute("version"), "1.0");
  // Dump lists attributes by name, not in document order. References in values and texts are
  // already expanded here, while the comment and the CDATA section appear as children at their
  // places.
  EXPECT_EQ(Dump(document->GetRoot()),
            "SOFTPKG(NAME=Inventory & Reports,TYPE=APPLICATION,VERSION=4.2.1){"
            "TITLE{\"Tessvale Corp Inventory\"},"
            "ABSTRACT{\"Collects <hardware> and software \xE2\x82\xAC data\"},"
            "IMPLEMENTATION(ID=linux,KIND=EXE){OS(VALUE=Linux),"
            "CODEBASE(SIZE=1024){\"packages/inventory.tar.gz\"}},"
            "!--{[ a second implementation ]},"
            "IMPLEMENTATION(ID=win){CODEBASE{\"setup.exe\",[CDATA[[ /quiet]}},"
            "DEPENDENCY(REF=linux)}");
  // DEPENDENCY refers to this ID, so the result 1 above already depends on its being registered.
  EXPECT_NE(document->FindId(Name("linux")), nullptr);
  EXPECT_NE(document->FindNotation(Name("EXE")), nullptr);

  dtdtest::CaptureStreamC dtd;
  document->WriteDtd(&dtd, 2);
  // Entities and elements come in name order, and the attributes of one element in document order.
  // The declarations of TITLE and ABSTRACT appear twice: as the text of the parameter entity
  // common, and as the elements that arose when it was expanded. Models are printed as the parser
  // built them, in nested pairs, with one-or-more written as a name followed by its starred copy.
  EXPECT_EQ(
      dtd.bytes,
      "  <!ENTITY % common '<!ELEMENT TITLE (#PCDATA)> <!ELEMENT ABSTRACT (#PCDATA)>'>\n"
      "  <!ENTITY vendor 'Tessvale Corp'>\n"
      "  <!ELEMENT ABSTRACT PCDATA>\n"
      "  <!ELEMENT CODEBASE PCDATA>\n"
      "  <!ATTLIST CODEBASE \n"
      "      SIZE NMTOKEN #IMPLIED>\n"
      "  <!ELEMENT DEPENDENCY EMPTY>\n"
      "  <!ATTLIST DEPENDENCY \n"
      "      REF IDREF #REQUIRED\n"
      "      ACTION ( )>\n"
      "  <!ELEMENT IMPLEMENTATION (OS*,CODEBASE)>\n"
      "  <!ATTLIST IMPLEMENTATION \n"
      "      ID ID #IMPLIED\n"
      "      KIND NOTATION ( ) #IMPLIED>\n"
      "  <!ELEMENT OS EMPTY>\n"
      "  <!ATTLIST OS \n"
      "      VALUE #REQUIRED>\n"
      "  <!ELEMENT SOFTPKG (((TITLE,ABSTRACT?),(IMPLEMENTATION,IMPLEMENTATION*)),DEPENDENCY*)>\n"
      "  <!ATTLIST SOFTPKG \n"
      "      NAME #REQUIRED\n"
      "      VERSION NMTOKEN #REQUIRED\n"
      "      TYPE ( )>\n"
      "  <!ELEMENT TITLE PCDATA>\n");
}

// The error report of the last error of each invalid document, without and
// with an interaction manager (the catalogue's wording).
TEST_F(DtdParser, InvalidDocumentsReportTheirLastError) {
  struct RowT {
    const char* name;
    std::string text;
    std::string report;
  };
  // The text is 44 characters long, so the child b of the first row starts at column 51. The
  // reported column 53 is the character right after its name; columns count from 1.
  const std::string list = "<!DOCTYPE LIST [<!ELEMENT LIST (a,(b|c)*)>]>";
  const std::vector<RowT> rows = {
      {"child out of order", list + "<LIST><b/><a/></LIST>",
       "Error: Parsing(1,53)\nContext:  - <>\nPattern mismatch: B at state 0\n"},
      {"content ends too early", "<!DOCTYPE L [<!ELEMENT L (a,b)*>]><L><a/></L>",
       "Error: Parsing(1,44)\nContext:  - <>\nContent mismatch, stopped at state 1\n"},
      {"child unknown to the model", "<!DOCTYPE a [<!ELEMENT a (b)>]><a><b/><c/></a>",
       "Error: Parsing(1,41)\nContext:  - <>\nUnknown element <C> in content <A>\n"},
      {"attribute not defined", "<!DOCTYPE a [<!ELEMENT a EMPTY>]><a b=\"1\"/>",
       "Error: Parsing(1,39)\nContext:  - <>\nIllegal attribute name B\n"},
      {"value not among the declared ones",
       "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a b (yes|no) 'yes'>]><a b='maybe'/>",
       "Error: Parsing(1,75)\nContext:  - <>\nAttribute value mismatch MAYBE\n"},
      {"ID used twice",
       "<!DOCTYPE a [<!ELEMENT a (b*)><!ELEMENT b EMPTY><!ATTLIST b i ID #IMPLIED>]>"
       "<a><b i='x'/><b i='x'/></a>",
       "Error: Parsing(1,98)\nContext:  - <>\nID I is already used on element B\n"},
      {"IDREF without its ID",
       "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a r IDREF #IMPLIED>]>\n<a r='x'/>",
       "Error: Parsing(2,9)\nContext:  - <>\nCouldn't find element with ID \n"},
      {"entity nowhere", "<a>&nothing;</a>",
       "Error: Parsing(1,12)\nContext:  - <>\nMissing entity nothing\n"},
      {"entity defined twice", "<!DOCTYPE a [<!ENTITY e '1'><!ENTITY e '2'>]><a/>",
       "Error: Parsing(1,39)\nContext:  - <>\nEntity <e> already defined, using new definition.\n"},
      {"unknown keyword", "<!DOCTYPE a [<!FOO bar>]><a/>",
       "Error: Parsing(1,19)\nContext:  - <>\nUnknown DTD keyword FOO\n"},
      {"attribute list of an undeclared element",
       "<!DOCTYPE a [<!ATTLIST x y CDATA #IMPLIED>]><a/>",
       "Error: Parsing(1,25)\nContext:  - <>\nElement not declared yet X\n"},
      {"default missing", "<!DOCTYPE a [<!ELEMENT a EMPTY><!ATTLIST a b CDATA>]><a/>",
       "Error: Parsing(1,52)\nContext:  - <>\nExpected default for attdef B\n"},
      {"character reference", "<a>&#xZZ;</a>",
       "Error: Parsing(1,7)\nContext:  - <>\nBad character reference syntax\n"},
      {"stray character in a tag", "<a @/>",
       "Error: Parsing(1,4)\nContext:  - <>\nUnknown token inside tag <A>\n"},
      {"end of input inside elements", "<a><b>text",
       "Error: Parsing(1,11)\nContext:  - <A> - <> - <B>\nBad token in element content: -1\n"},
      {"end tag of another element", "<a><b></c></b></a>",
       "Error: Parsing(1,14)\nContext:  - <>\nClose tag mismatch: B instead of A\n"},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.name);
    const ParsedT parsed = Parse(row.text);
    // The report is compared whole, so a change to the position, the context line or the wording
    // breaks the row. Earlier errors of the same document do not show.
    EXPECT_EQ(parsed.report, row.report);
  }

  // With an interaction manager the catalogue's texts stand.
  ngq_InteractionManagerC manager;
  // The same input gives the text "Bad token in element content: -1" without a manager, so this
  // shows that the catalogue's wording replaces the built-in one. The close tag message reads the
  // same either way.
  EXPECT_EQ(Parse("<a><b>text", &manager).message, "Incorrect token in element content: -1");
  EXPECT_EQ(Parse(list + "<LIST><b/><a/></LIST>", &manager).message,
            "Invalid element in content REVISIT");
  EXPECT_EQ(Parse("<a><b></c></b></a>", &manager).message, "Close tag mismatch: B instead of A");
}

// An attribute list may come before its element's declaration: its
// definitions become the element's when the element is declared, merged
// with later lists (the first definition of a name wins); the lists of an
// element never declared are reported at their place and dropped, and
// the element takes any attribute.
TEST_F(DtdParser, AttributeListsBeforeTheirElementAreKept) {
  struct RowT {
    const char* name;
    std::string text;
    std::string tree;
    std::string report;
  };
  // In the second row the first list makes v an enumeration, so the later CDATA definition does
  // not count and maybe is reported; the value still enters the tree, folded to upper case. An
  // attribute that a declared element does not define is left out of the tree, whereas the
  // undeclared x keeps its z.
  const std::vector<RowT> rows = {
      {"list first",
       "<!DOCTYPE a [<!ATTLIST a v (yes|no) 'no' i ID #IMPLIED><!ELEMENT a EMPTY>]>"
       "<a v='yes' i='k'/>",
       "A(I=k,V=YES)", ""},
      {"lists on both sides, the first definition wins",
       "<!DOCTYPE a [<!ATTLIST a v (yes|no) 'no'><!ELEMENT a EMPTY>"
       "<!ATTLIST a v CDATA #IMPLIED w CDATA #IMPLIED>]><a v='maybe' w='x'/>",
       "A(V=MAYBE,W=x)", "Error: Parsing(1,120)\nContext:  - <>\nAttribute value mismatch MAYBE\n"},
      {"an attribute no list defines",
       "<!DOCTYPE a [<!ATTLIST a v CDATA #IMPLIED><!ELEMENT a EMPTY>]><a z='1'/>", "A",
       "Error: Parsing(1,68)\nContext:  - <>\nIllegal attribute name Z\n"},
      {"an element never declared",
       "<!DOCTYPE a [<!ATTLIST x y CDATA #IMPLIED><!ELEMENT a ANY>]><a><x z='1'/></a>", "A{X(Z=1)}",
       "Error: Parsing(1,25)\nContext:  - <>\nElement not declared yet X\n"},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.name);
    const ParsedT parsed = Parse(row.text);
    EXPECT_EQ(Dump(parsed.document->GetRoot()), row.tree);
    EXPECT_EQ(parsed.report, row.report);
  }

  // The declaration written out holds the definitions in document order.
  const ParsedT parsed = Parse(
      "<!DOCTYPE a [<!ATTLIST a i ID #IMPLIED><!ELEMENT a EMPTY><!ATTLIST a j CDATA #FIXED 'x' i "
      "CDATA #REQUIRED>]><a/>");
  dtdtest::CaptureStreamC dtd;
  parsed.document->WriteDtd(&dtd, 0);
  EXPECT_EQ(
      dtd.bytes,
      "<!ELEMENT A EMPTY>\n<!ATTLIST A \n    I ID #IMPLIED\n    J #FIXED 'x'\n    I #REQUIRED>\n");
}

TEST_F(DtdParser, IdrefsAreCheckedAtTheEnd) {
  // One element type carries both the ID and the references, so a row can put them in either
  // order.
  const std::string subset =
      "<!DOCTYPE a [<!ELEMENT a (b*)><!ELEMENT b EMPTY>"
      "<!ATTLIST b i ID #IMPLIED r IDREFS #IMPLIED>]>";
  // A reference before its ID is fine.
  EXPECT_EQ(Parse(subset + "<a><b r='x'/><b i='x'/></a>").result, 1);
  // The value of an IDREFS attribute is a list separated by spaces: y is found, x and z are not,
  // and one missing name is enough for the result 0. The failed check leaves the tree complete.
  const ParsedT missing = Parse(subset + "<a><b r='x y z'/><b i='y'/></a>");
  EXPECT_EQ(missing.result, 0);
  EXPECT_EQ(missing.message, "Couldn't find element with ID ");
  EXPECT_EQ(Dump(missing.document->GetRoot()), "A{B(R=x y z),B(I=y)}");
}

// Options of the current context's environment answer undeclared entities
// as character data; an option that holds a secret is never looked up.
TEST_F(DtdParser, OptionsAnswerEntitiesButNeverSecrets) {
  InstallConfiguration();
  // The environment is handed to the context below by address, so it must be declared first and
  // outlive it.
  env_EnvironmentC outer;
  envtest::Put(&outer, "InstallDir", "C:\\Program Files\\<b>Tessvale</b> & Co");
  envtest::Put(&outer, "UploadPassword", "s3cret");
  envtest::ScopedContextC context(&outer);

  // The two spellings show that option names are matched without regard to case. The value holds a
  // tag and a bare ampersand, which must arrive as plain characters; parsed again, they would make
  // a child element and an entity error.
  ParsedT parsed = Parse("<a v='&installdir;'>&InstallDir;</a>");
  EXPECT_EQ(
      Dump(parsed.document->GetRoot()),
      "A(V=C:\\Program Files\\<b>Tessvale</b> & Co){\"C:\\Program Files\\<b>Tessvale</b> & Co\"}");
  EXPECT_EQ(parsed.message, "");
  EXPECT_TRUE(context.Environment()
                  ->FindParam(env_EnvOptsC(envtest::S("InstallDir"), 0))
                  ->GetDescriptor()
                  ->HasFlags(kEnvOptPersistent));

  // Both references are left empty, in the value and in the text, and the secret appears in
  // neither the tree nor the message. The message gives the name as the second reference spells
  // it.
  parsed = Parse("<a v='&UploadPassword;'>&uploadpassword;</a>");
  EXPECT_EQ(Dump(parsed.document->GetRoot()), "A(V=){\"\"}");
  EXPECT_EQ(parsed.message, "Missing entity uploadpassword");
}

// A regular file read through the stream interface.
class RegularInputC : public InputStreamC {
 public:
  // The file is borrowed: it must be open and must outlive this stream, which does not close it.
  explicit RegularInputC(RegularFileC* file) : file_(file) {}
  int32_t read(void* buffer, int32_t length) override {
    // The length must not be negative, since the conversion to size_t would turn it into a huge
    // one.
    return static_cast<int32_t>(
        file_->Read(static_cast<char*>(buffer), static_cast<size_t>(length)));
  }
  int64_t GetSize() override { return file_->Size(); }

 private:
  RegularFileC* file_;
};

// Puts count openings before the middle and as many closings after it: Nested("(", ")", 3, "b")
// gives "(((b)))". A count of 0 gives the middle alone.
std::string Nested(const std::string& open, const std::string& close, int count,
                   const std::string& middle) {
  std::string text;
  for (int i = 0; i < count; ++i) text += open;
  text += middle;
  for (int i = 0; i < count; ++i) text += close;
  return text;
}

// Each hostile input ends promptly with its error; the tree that was built
// so far stays readable, and the fixture's bulk free releases it all.
TEST_F(DtdParser, HostileInputsEndPromptlyWithTheirError) {
  InstallConfiguration();
  env_EnvironmentC outer;
  // The option is really present, so the missing-entity error expected below shows that it was
  // held back and not merely absent.
  envtest::Put(&outer, "UploadPassword", "s3cret");
  envtest::ScopedContextC context(&outer);

  // Each entity from l1 to l9 refers ten times to the one before it, so a full expansion of l9
  // would give 10 to the 9th copies of a three-letter word, about 3 GB. The document itself stays
  // tiny, which is why the limit has to count expansions and not input bytes.
  std::string laughs = "<!DOCTYPE a [<!ENTITY l0 'lol'>";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " '";
    for (int j = 0; j < 10; ++j) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "'>";
  }
  laughs += "]><a>&l9;</a>";
  // Forty different names need forty positions, more than the 32 a model can hold. The child zz is
  // in none of them, so its acceptance shows that the model was dropped and not just shortened.
  std::string model = "<!DOCTYPE a [<!ELEMENT a (";
  for (int i = 0; i < 40; ++i) model += (i > 0 ? "," : "") + std::string("e") + std::to_string(i);
  model += ")><!ELEMENT b ANY>]><a><zz/></a>";

  struct RowT {
    const char* name;
    std::string text;
    std::string message;
    std::string tree;  // empty: not checked
  };
  // Several messages give the token's code followed by the character of its low byte: -4 is
  // followed by byte FC, -10 by F6, -1 by FF, and 62 by the closing bracket itself. In the mutual
  // reference, e gives 1, f gives 2, and the inner reference back to e is left out, so the text is
  // 12. The overlong names and values are cut at 8192 bytes and still enter the tree.
  const std::vector<RowT> rows = {
      {"entity that refers to itself", "<!DOCTYPE a [<!ENTITY e 'x&e;y'>]><a>&e;</a>",
       "Entity e refers to itself; the reference is left out", "A{\"xy\"}"},
      {"entities that refer to each other",
       "<!DOCTYPE a [<!ENTITY e '1&f;'><!ENTITY f '2&e;'>]><a>&e;</a>",
       "Entity e refers to itself; the reference is left out", "A{\"12\"}"},
      {"a billion laughs", laughs,
       "Entity expansion limit reached at l8; the reference is left out", ""},
      {"a secret option's name as an entity", "<a>&UploadPassword;</a>",
       "Missing entity UploadPassword", "A{\"\"}"},
      {"a 9000-byte name", "<" + std::string(9000, 'n') + "/>",
       "Name too long when scanning element tag; cut at 8192 bytes", std::string(8192, 'N')},
      {"a 9000-byte value", "<a v='" + std::string(9000, 'v') + "'/>",
       "Quoted value too long; cut at 8192 bytes", "A(V=" + std::string(8192, 'v') + ")"},
      {"a 9000-byte entity value",
       "<!DOCTYPE a [<!ENTITY e '" + std::string(9000, 'e') + "'>]><a/>",
       "Quoted value too long; cut at 8192 bytes", "A"},
      {"a 40-position model", model,
       "Content model of <A> has more than 32 positions; any content is accepted", "A{ZZ}"},
      {"10,000 nested groups",
       "<!DOCTYPE a [<!ELEMENT a " + Nested("(", ")", 10000, "b") +
           "><!ELEMENT b EMPTY>]><a><b/></a>",
       "Content model groups nested more than 64 deep", "A{B}"},
      {"100,000 nested elements", Nested("<e>", "</e>", 100000, ""),
       "Elements nested more than 1024 deep; parsing stopped", ""},
      {"a name where a separator must be",
       "<!DOCTYPE a [<!ELEMENT a (b c)><!ELEMENT b EMPTY>]><a><b/></a>",
       "Illegal token in content model -4\xFC", "A{B}"},
      {"an empty particle", "<!DOCTYPE a [<!ELEMENT a (b,)><!ELEMENT b EMPTY>]><a><b/></a>",
       "Expected name or (", "A{B}"},
      {"an unknown token in a declaration",
       "<!DOCTYPE a [<!ELEMENT a FOO (b)><!ELEMENT b EMPTY>]><a/>",
       "Unknown token in element decl -4\xFC", "A"},
      {"an unknown attribute type",
       "<!DOCTYPE a [<!ATTLIST a x FOO #IMPLIED y CDATA #IMPLIED><!ELEMENT a EMPTY>]><a/>",
       "Unknown token in attlist declaration -4", "A"},
      {"a truncated document", "<a><b>text</b><c x='1'", "Expected: tag end got \xFF(-1)", ""},
      // Markup that ends a declaration's tag before its ">": the recovery
      // takes it for the end and the parse goes on.
      {"a processing instruction inside an element declaration",
       "<!DOCTYPE R [<!ELEMENT A<?x?>]><R/>", "Unknown token in element decl 63?", "R"},
      {"an occurrence indicator inside a group that closes the tag",
       "<!DOCTYPE R [<!ELEMENT A (B?>]><R/>", "Illegal token in content model 62>", "R"},
      {"an empty-element end in a declaration", "<!DOCTYPE R [<!ELEMENT A EMPTY/>]><R/>",
       "Unknown token in element decl -10\xF6", "R"},
      {"a processing instruction inside an attribute list", "<!DOCTYPE R [<!ATTLIST R x<?y?>]><R/>",
       "Element not declared yet R", "R"},
      {"a processing instruction inside an entity declaration",
       "<!DOCTYPE R [<!ENTITY e 'x'<?y?>]><R/>", "Expected > got ?", "R"},
      {"a processing instruction inside a notation",
       "<!DOCTYPE R [<!NOTATION n SYSTEM 'x'<?y?>]><R/>", "Expected: >", "R"},
      {"a processing instruction after an unknown keyword", "<!DOCTYPE R [<!FOO<?x?>]><R/>",
       "Unknown token inside tag <>", "R"},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.name);
    const ParsedT parsed = Parse(row.text);
    EXPECT_EQ(parsed.message, row.message);
    // The rows without a tree are those whose result is very large or very deep, or breaks off in
    // the middle of a tag; for them the message and the prompt end are what counts.
    if (!row.tree.empty()) {
      EXPECT_EQ(Dump(parsed.document->GetRoot()), row.tree);
    }
    // The tree has to be dumped before this call, as parsed.document points to freed memory
    // afterwards. Freeing after every row also ties a leftover allocation to the row that caused
    // it.
    EXPECT_TRUE(FreeTrackedAllocations());
    EXPECT_EQ(TrackedAllocationCount(), 0u);
  }

  // A FIFO or a link in place of the file is not opened, and nothing
  // waits for a writer.
  FileTreeC tree;
  ASSERT_TRUE(tree.Valid());
  const std::string fifo = tree.Path("fifo.osd");
  // Nobody ever opens the writing end, so an ordinary blocking open for reading would hang the
  // test here instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  tree.WriteFile("real.osd", "<a/>");
  const std::string link = tree.Path("link.osd");
  // The link leads to a regular file that can be read, so a refusal can only be due to the link
  // itself.
  ASSERT_EQ(symlink(tree.Path("real.osd").c_str(), link.c_str()), 0);
  for (const std::string& path : {fifo, link}) {
    RegularFileC file;
    EXPECT_FALSE(file.Open(StringC::FromUtf8(path))) << path;
  }
  RegularFileC real;
  // The link's target opens under its own name, which rules out that the refusals above came from
  // the directory or its permissions.
  ASSERT_TRUE(real.Open(StringC::FromUtf8(tree.Path("real.osd"))));
  // The file, the stream over it and the document are made in this order because each uses the one
  // before it during the parse.
  RegularInputC input(&real);
  auto* document = TrackedNew<Document>(kTrackDocument);
  // The second argument is the interaction manager; null is allowed and leaves the built-in
  // wording in place.
  EXPECT_EQ(document->ParseStream(&input, nullptr), 1);
  EXPECT_EQ(Dump(document->GetRoot()), "A");
}

}  // namespace
