// Content models (the automaton's positions, follow sets, rows and state
// numbers), the declarations' writers, the document object model's
// operations and the tracked allocation's bulk free.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/dtd/ContentModel.h"
#include "xml/dtd/ElementDecl.h"
#include "xml/tests/DtdTestSupport.h"

namespace {

using dtdtest::Dump;
using dtdtest::Parse;
using dtdtest::ParsedT;

// Checks the content-model automaton, the declaration writers, the element and document operations
// and the bulk free against hand-worked results. The automaton tests parse a one-line document
// with an internal subset and then read the model, or the last error report, from the outcome. The
// object tests build nodes directly with TrackedNew and delete none of them, because tracked
// allocations are released together. FreeTrackedAllocations therefore ends the life of every
// tracked node at once, and a document must not be touched after it.
class DtdModel : public dtdtest::DtdTest {};

// A set of positions as its packed bits.
uint32_t Bits(std::initializer_list<int> positions) {
  // Positions must lie in 0 to 31, since a larger shift of a 32-bit value is undefined. Bits({0,
  // 2}) gives 1 + 4 = 5.
  uint32_t bits = 0;
  for (int position : positions) bits |= 1u << position;
  return bits;
}

TEST_F(DtdModel, WorkedExamplesGiveTheirFollowSetsRowsAndStates) {
  struct RowT {
    const char* spec;
    std::vector<std::string> symbols;
    uint32_t start;
    std::vector<uint32_t> follow;            // by position, the end marker last
    std::vector<std::vector<int32_t>> rows;  // each ends with its accept flag
    std::string printed;
  };
  // In the first row a, b and c are positions 0, 1 and 2 and the end marker is 3. State 0 is the
  // start set {0}; A leads to follow(0) = {1, 2, 3}, which becomes state 1. State 1 accepts
  // because it holds position 3, and B or C leads back to the same set, hence {-1, 1, 1, 1}. In
  // (a+) the single symbol A takes two positions, as the model is built as (A,A*).
  const std::vector<RowT> rows = {
      {"(a,(b|c)*)",
       {"A", "B", "C"},
       Bits({0}),
       {Bits({1, 2, 3}), Bits({1, 2, 3}), Bits({1, 2, 3}), 0},
       {{1, -1, -1, 0}, {-1, 1, 1, 1}},
       "(A,(B|C)*)"},
      {"(a,b)*",
       {"A", "B"},
       Bits({0, 2}),
       {Bits({1}), Bits({0, 2}), 0},
       {{1, -1, 1}, {-1, 0, 0}},
       "(A,B)*"},
      {"(a,b|c)",
       {"A", "B", "C"},
       Bits({0, 2}),
       {Bits({1}), Bits({3}), Bits({3}), 0},
       {{1, -1, 2, 0}, {-1, 2, -1, 0}, {-1, -1, -1, 1}},
       "((A,B)|C)"},
      {"(a+)", {"A"}, Bits({0}), {Bits({1, 2}), Bits({1, 2}), 0}, {{1, 0}, {1, 1}}, "(A,A*)"},
      {"(#PCDATA|a)*",
       {"PCDATA", "A"},
       Bits({0, 1, 2}),
       {Bits({0, 1, 2}), Bits({0, 1, 2}), 0},
       {{0, 0, 1}},
       "(PCDATA|A)*"},
      {"(a?,b)",
       {"A", "B"},
       Bits({0, 1}),
       {Bits({1}), Bits({2}), 0},
       {{1, 2, 0}, {-1, 2, 0}, {-1, -1, 1}},
       "(A?,B)"},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(row.spec);
    const ParsedT parsed = Parse(std::string("<!DOCTYPE l [<!ELEMENT l ") + row.spec + ">]><l/>");
    // The empty-element tag is expected to give no report even where state 0 does not accept, as
    // in (a,(b|c)*). A start and end tag with nothing between them is checked, so writing the
    // document that way would make several rows fail here.
    ASSERT_EQ(parsed.message, "");
    const ElementDecl* declaration = parsed.document->FindElementDecl(Name("L"));
    ASSERT_NE(declaration, nullptr);
    const ContentModel* model = declaration->GetContentModel();
    ASSERT_EQ(model->SymbolCount(), static_cast<int32_t>(row.symbols.size()));
    for (size_t k = 0; k < row.symbols.size(); ++k) {
      EXPECT_STREQ(model->SymbolName(static_cast<int32_t>(k)), row.symbols[k].c_str());
    }
    EXPECT_EQ(model->StartSet(), row.start);
    // The end marker counts as a position, so a model of three names has four; its own follow set
    // is 0.
    ASSERT_EQ(model->PositionCount(), static_cast<int32_t>(row.follow.size()));
    for (size_t i = 0; i < row.follow.size(); ++i) {
      EXPECT_EQ(model->FollowOf(static_cast<int32_t>(i)), row.follow[i]) << "position " << i;
    }
    // The counts are asserted rather than expected, because the loop below would otherwise index
    // states the model does not have.
    ASSERT_EQ(model->StateCount(), static_cast<int32_t>(row.rows.size()));
    for (size_t s = 0; s < row.rows.size(); ++s) {
      // A row is a bare pointer to one entry per symbol plus the accept flag, so its length has to
      // come from the symbol count checked above. An entry of -1 means that the symbol has no
      // transition.
      const std::vector<int32_t> got(model->Row(static_cast<int32_t>(s)),
                                     model->Row(static_cast<int32_t>(s)) + row.symbols.size() + 1);
      EXPECT_EQ(got, row.rows[s]) << "state " << s;
    }
    std::string printed;
    model->Write(&printed);
    EXPECT_EQ(printed, row.printed);
  }
}

TEST_F(DtdModel, ChildrenWalkTheAutomaton) {
  struct RowT {
    const char* spec;
    const char* children;
    const char* message;  // the last report; empty for none
  };
  // Only the last report is compared, so a row must leave nothing wrong after the error it names.
  // For (a,b|c) with a, c, b: A leads to state 1, C is refused there, and B still leads from state
  // 1 to the accepting state 2, so the report about C stays the last.
  const std::vector<RowT> rows = {
      {"(a,(b|c)*)", "<a/><b/><c/><b/>", ""},
      {"(a,(b|c)*)", "<b/><a/>", "Pattern mismatch: B at state 0"},
      {"(a,b)*", "", ""},
      {"(a,b)*", "<a/><b/><a/><b/>", ""},
      {"(a,b)*", "<a/>", "Content mismatch, stopped at state 1"},
      {"(a,b|c)", "<c/>", ""},
      {"(a,b|c)", "<a/><c/><b/>", "Pattern mismatch: C at state 1"},
      {"(#PCDATA)", "", "Content mismatch, stopped at state 0"},
      {"(#PCDATA)", "text", ""},
      {"(#PCDATA|a)*", "x<a/>y<a/>", ""},
      {"(item)", "<Item/>", ""},
      {"(pcdata)", "words", ""},
      {"ANY", "<x/>text<y/>", ""},
      {"(a,b)", "\n  <a/>\n  <b/>\n", ""},
      // After a mismatch the state stays where it was.
      {"(a,b)", "<b/><a/><b/>", "Pattern mismatch: B at state 0"},
  };
  for (const RowT& row : rows) {
    SCOPED_TRACE(std::string(row.spec) + " " + row.children);
    // Separate start and end tags are needed, because the end tag is what brings the accept check
    // even when the children are empty.
    const ParsedT parsed = Parse(std::string("<!DOCTYPE l [<!ELEMENT l ") + row.spec + ">]><l>" +
                                 row.children + "</l>");
    EXPECT_EQ(parsed.message, row.message) << parsed.report;
  }
  // EMPTY has no end tag: the one written closes the parent.
  EXPECT_EQ(Parse("<!DOCTYPE a [<!ELEMENT b EMPTY>]><a><b></b></a>").message,
            "Close tag mismatch: B instead of A");
}

TEST_F(DtdModel, DeclarationsKeepWhatTheySay) {
  // The subset mixes several oddities on purpose: two content keywords, of which the later ANY
  // stands, a second definition of x, and a #FIXED without its value. The missing value is
  // reported, yet F is kept with its fixed kind.
  const ParsedT parsed = Parse(
      "<!DOCTYPE a [<!ELEMENT a EMPTY ANY><!ATTLIST a x CDATA #IMPLIED b (yes|no) 'yes'"
      " x NMTOKENS #FIXED '1' f CDATA #FIXED>]>"
      "<a b='No' x='1 2 3'/>");
  EXPECT_EQ(parsed.message, "Expected default for attdef F");
  const ElementDecl* declaration = parsed.document->FindElementDecl(Name("A"));
  ASSERT_NE(declaration, nullptr);
  EXPECT_EQ(declaration->GetContentModel()->GetType(), ContentModel::kAny);
  const AttDef* b = declaration->FindAttDef(Name("B"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetType(), kAttEnumeration);
  EXPECT_EQ(b->GetDefaultKind(), kAttDefaultValue);
  EXPECT_STREQ(b->GetDefaultValue(), "yes");
  ASSERT_EQ(b->GetValueCount(), 2);
  EXPECT_STREQ(b->GetValues()[0].GetText(), "YES");
  EXPECT_STREQ(b->GetValues()[1].GetText(), "NO");
  // The first definition of a name is the one used.
  EXPECT_EQ(declaration->FindAttDef(Name("X"))->GetType(), kAttCdata);
  EXPECT_EQ(declaration->FindAttDef(Name("F"))->GetDefaultKind(), kAttFixed);
  // The value of B is folded to upper case because its type is an enumeration, while the CDATA
  // value of X stays as written.
  EXPECT_EQ(Dump(parsed.document->GetRoot()), "A(B=NO,X=1 2 3)");

  std::string written;
  declaration->Write(&written, 0);
  // Both definitions of X are written, in document order, although a lookup by name answers with
  // the first.
  EXPECT_EQ(written,
            "<!ELEMENT A ANY>\n<!ATTLIST A \n    X #IMPLIED\n    B ( )\n    X NMTOKENS #FIXED '1'"
            "\n    F #FIXED>\n");
}

TEST_F(DtdModel, ElementOperations) {
  auto* parent = TrackedNew<ElementImpl>(kTrackElementImpl, "P", kElementElement);
  auto* a = TrackedNew<ElementImpl>(kTrackElementImpl, kElementText);
  a->SetText("A");
  auto* empty = TrackedNew<ElementImpl>(kTrackElementImpl, kElementText);
  auto* b = TrackedNew<ElementImpl>(kTrackElementImpl, kElementText);
  b->SetText("B");
  parent->AddChild(a, nullptr);
  parent->AddChild(b, nullptr);
  // The second argument is the sibling to insert behind: null appends, the parent itself puts the
  // child first, and an element that is no child of this parent appends as well.
  parent->AddChild(empty, a);
  // The texts are joined with one space between neighbours, so the empty text in the middle leaves
  // two spaces.
  EXPECT_STREQ(parent->GetText(), "A  B");
  auto* first = TrackedNew<ElementImpl>(kTrackElementImpl, "F", kElementElement);
  parent->AddChild(first, parent);
  auto* stranger = TrackedNew<ElementImpl>(kTrackElementImpl, "S", kElementElement);
  auto* last = TrackedNew<ElementImpl>(kTrackElementImpl, "L", kElementElement);
  parent->AddChild(last, stranger);
  EXPECT_EQ(Dump(parent), "P{F,\"A\",\"\",\"B\",L}");
  parent->RemoveChild(first);
  EXPECT_EQ(first->GetParent(), nullptr);

  auto* lone = TrackedNew<ElementImpl>(kTrackElementImpl, "E", kElementElement);
  lone->AddChild(TrackedNew<ElementImpl>(kTrackElementImpl, kElementText), nullptr);
  // An element whose only text is empty answers null, whereas a text node without a text answers
  // the empty string.
  EXPECT_EQ(lone->GetText(), nullptr);
  EXPECT_STREQ(TrackedNew<ElementImpl>(kTrackElementImpl, kElementText)->GetText(), "");

  // SetAttribute returns the value it replaces, or null for a new name. It folds the name, so key
  // and KEY are one attribute, while RemoveAttribute compares the name as given and finds only
  // KEY.
  EXPECT_EQ(parent->SetAttribute("key", "v1"), nullptr);
  EXPECT_STREQ(parent->SetAttribute("KEY", "v2"), "v1");
  EXPECT_STREQ(parent->GetAttribute("key"), "v2");
  parent->RemoveAttribute("key");
  EXPECT_EQ(parent->GetAttributeCount(), 1);
  parent->RemoveAttribute("KEY");
  EXPECT_EQ(parent->GetAttributeCount(), 0);

  char small[24];
  // The 24-byte buffer takes 23 characters and the terminating NUL; the rest of the text is cut.
  EXPECT_STREQ(b->ToString(small, sizeof small), "ElementImpl[tag=null,ty");
  char whole[64];
  EXPECT_STREQ(b->ToString(whole, sizeof whole), "ElementImpl[tag=null,type=2,text=B]");
}

TEST_F(DtdModel, DocumentTablesKeepTheirFirstEntry) {
  auto* document = TrackedNew<Document>(kTrackDocument);
  auto* first = TrackedNew<ElementImpl>(kTrackElementImpl, "A", kElementElement);
  auto* second = TrackedNew<ElementImpl>(kTrackElementImpl, "B", kElementElement);
  document->RegisterId(Name("X"), first);
  document->RegisterId(Name("X"), second);
  EXPECT_EQ(document->FindIdText("x"), first);
  // The predefined entities come first.
  document->AddEntity(TrackedNew<Entity>(kTrackEntity, "lt", false, "not this"));
  EXPECT_EQ(document->FindEntity(Name("lt"))->CharAt(0), static_cast<uint32_t>('<'));
  auto* external = TrackedNew<Entity>(kTrackEntity, "ext", false);
  external->SetSystemId("ext.xml");
  EXPECT_EQ(external->Length(), 1);
  EXPECT_EQ(external->CharAt(0), 0u);

  document->AddEntity(TrackedNew<Entity>(kTrackEntity, "pe", true, "v"));
  document->AddEntity(TrackedNew<Entity>(kTrackEntity, "a", false, "x"));
  dtdtest::CaptureStreamC out;
  document->WriteDtd(&out, 2);
  // Entities are written in name order, not in the order added: pe was added before a. The entity
  // lt is listed with its own text even though a lookup answers with the predefined one.
  EXPECT_EQ(out.bytes, "  <!ENTITY a 'x'>\n  <!ENTITY lt 'not this'>\n  <!ENTITY % pe 'v'>\n");

  // The latest reference is checked first and stays listed.
  ParseException missing("missing", 1, 2, nullptr);
  document->AddIdrefCheck(Name("X"), nullptr);
  document->AddIdrefCheck(Name("Y"), &missing);
  // X is registered, so the answer 0 comes from Y alone. Its exception becomes the pending error
  // by address, without a copy.
  EXPECT_EQ(document->CheckIdrefs(), 0);
  EXPECT_EQ(GetPendingParseError(), &missing);
  EXPECT_EQ(document->CheckIdrefs(), 0);
  // The pending error points at a local of this test and has to be cleared before that local goes
  // out of scope.
  ClearPendingParseError();
}

TEST_F(DtdModel, TheBulkFreeReleasesEverythingOnceAndKeepsTheSharedTables) {
  // Starting from an empty list makes the counts below depend on this loop's own parses.
  EXPECT_TRUE(FreeTrackedAllocations());
  EXPECT_EQ(TrackedAllocationCount(), 0u);
  for (int i = 0; i < 3; ++i) {
    const ParsedT parsed = Parse(
        "<!DOCTYPE a SYSTEM 'a.dtd' [<!ENTITY e 'x'><!ELEMENT a (b)*><!ATTLIST a i ID #IMPLIED>]>"
        "<a i='1'>&e;&amp;<b/></a>");
    EXPECT_NE(parsed.document->GetPlaceholder(), nullptr);
    EXPECT_EQ(parsed.document->GetPlaceholder()->GetType(), kElementMarkup);
    EXPECT_GT(TrackedAllocationCount(), 0u);
    EXPECT_TRUE(FreeTrackedAllocations());
    EXPECT_EQ(TrackedAllocationCount(), 0u);
    // Freeing an already empty list succeeds too.
    EXPECT_TRUE(FreeTrackedAllocations());
    // Made with tracking off, the shared tables outlive every bulk free.
    ASSERT_NE(FindPredefinedEntity("amp"), nullptr);
    EXPECT_EQ(FindPredefinedEntity("nbsp")->CharAt(0), 0xA0u);
    ASSERT_NE(XmlDeclarationDecl(), nullptr);
  }
}

}  // namespace
