// Inventory entities: cleaning, attribute order and case, searches, moves
// between parents with their references, digests, merging and cloning.
#include <gtest/gtest.h>

#include <string>

#include "foundation/system/ModuleLockCount.h"
#include "platform/com/BStrC.h"
#include "tracker/inventory/tests/TrkInventoryTestSupport.h"

using namespace trktest;

namespace {

// The length is given in bytes, two for each UTF-16 unit, so u"a\tb" is passed as 6. With an
// explicit length the text may hold any unit, control characters included.
StringC Wide(std::u16string text) {
  return StringC(reinterpret_cast<const char*>(text.data()), static_cast<int32_t>(text.size() * 2),
                 "wchar_t");
}

// Each text goes in as an attribute's name and value through an automation string; the cases not
// marked automationOnly also go through the text face, there as an element name too. The paths
// must agree on the result.
TEST(TrkInventoryEntityTest, CleansWhatXmlCannotCarry) {
  struct CaseT {
    const char* what;
    std::u16string text;
    // The expected text in UTF-8. A unit that is replaced becomes one space and runs are not
    // collapsed, so u"x\r\ny" has two spaces between x and y.
    std::string stored;
    // A text string cannot hold a lone surrogate (it reads as U+FFFD), so
    // those arrive through automation strings only.
    bool automationOnly;
  };
  // U+D800 followed by U+DC00 is a valid pair and stays, as the four bytes F0 90 80 80; either
  // half alone becomes a space. U+FFFD is legal, its neighbours U+FFFE and U+FFFF are not. The
  // literal with the lone high surrogate is split in two because a "b" right after \xD800 would be
  // read as another hex digit.
  const CaseT cases[] = {
      {"tab between a and b", u"a\tb", "a b", false},
      {"line feed and carriage return", u"x\r\ny", "x  y", false},
      {"other control characters", u"\x01z\x1f", " z ", false},
      {"U+FFFE and U+FFFF", u"\xFFFE-\xFFFF", " - ", false},
      {"legal characters stay", u"caf\xE9 \xFFFD \xD800\xDC00",
       "caf\xC3\xA9 \xEF\xBF\xBD \xF0\x90\x80\x80", false},
      // Long printable runs are passed over a word at a time: what follows
      // them, or ends a word, is still looked at.
      {"control characters ending and starting a word", u"abcdefg\tabcdefgh\nij",
       "abcdefg abcdefgh ij", false},
      {"control character after a long run", u"abcdefghijklmnopqrstuvwxyz0123\x1f",
       "abcdefghijklmnopqrstuvwxyz0123 ", false},
      {"DEL and letters past a run stay", u"abcdefgh\x7F\xE9ijklmnop\xFFFD",
       "abcdefgh\x7F\xC3\xA9ijklmnop\xEF\xBF\xBD", false},
      {"U+FFFF after a run", u"abcdefghi\xFFFF", "abcdefghi ", false},
      {"lone high surrogate",
       u"a\xD800"
       u"b",
       "a b", true},
      {"lone low surrogate", u"\xDC00", " ", true},
      {"lone surrogate after a run", u"abcdefghijklmnop\xDC00q", "abcdefghijklmnop q", true},
      {"high surrogate at the end", u"z\xDBFF", "z ", true},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.automationOnly) {
      RefPtrM<TrkInventoryEntityC> entity(
          new TrkInventoryEntityC(Wide(c.text), nullptr, nullptr, 0));
      EXPECT_EQ(NameOf(entity.Get()), c.stored);
      // The same text serves as name and value, so one call shows that both are cleaned.
      ASSERT_EQ(entity->SetAttribute(Wide(c.text), Wide(c.text)), 0);
      EXPECT_EQ(AttributeList(entity.Get()), c.stored + "=" + c.stored);
    }
    auto entity = Make("X");
    // SysAllocStringLen counts UTF-16 units, not bytes as Wide does. The explicit length also
    // carries a lone surrogate through unchanged, so that the entity is what has to deal with it.
    BSTR text = SysAllocStringLen(c.text.data(), static_cast<uint32_t>(c.text.size()));
    ASSERT_EQ(entity->SetAttribute(text, text), 0);
    // Freed before the attributes are read, so the entity must hold a text of its own and not the
    // caller's string.
    SysFreeString(text);
    EXPECT_EQ(AttributeList(entity.Get()), c.stored + "=" + c.stored);
  }
}

TEST(TrkInventoryEntityTest, AttributesKeepFirstSetOrderAndCase) {
  auto entity = Make("X", {{"A", "1"}, {"B", "2"}, {"C", "3"}});
  // Setting an existing name replaces the value in place: A stays first.
  ASSERT_EQ(entity->SetAttribute(S("A"), S("x")), 0);
  EXPECT_EQ(AttributeList(entity.Get()), "A=x B=2 C=3");
  // Names are compared with case, so "a" is a new attribute and goes to the end.
  ASSERT_EQ(entity->SetAttribute(S("a"), S("lower")), 0);
  EXPECT_EQ(AttributeList(entity.Get()), "A=x B=2 C=3 a=lower");

  // A missing attribute is no error: the call returns 0 and empties the caller's string. The old
  // content is there to show that it does not survive.
  StringC value(S("stale"));
  EXPECT_EQ(entity->GetAttribute(S("missing"), &value), 0);
  EXPECT_TRUE(value.IsEmpty());
  // Starts as the opposite of the expected answer, so a call that left it untouched would be
  // noticed. The second query starts from false in the same way.
  bool exists = true;
  EXPECT_EQ(entity->ExistsAttribute(S("b"), &exists), 0);
  EXPECT_FALSE(exists);
  EXPECT_EQ(entity->ExistsAttribute(S("B"), &exists), 0);
  EXPECT_TRUE(exists);
  int32_t count = 0;
  EXPECT_EQ(entity->GetAttributeCount(&count), 0);
  // A, B, C and the lower-case a.
  EXPECT_EQ(count, 4);
}

// The searches start after the child passed in, or at the first child when it is null, and report
// kComFail when no later child matches.
TEST(TrkInventoryEntityTest, FindsChildrenByNameAndAttribute) {
  auto parent = Make("P");
  AddTo(parent.Get(), "Property", {{"Name", "one"}});
  AddTo(parent.Get(), "Other");
  AddTo(parent.Get(), "Property", {{"Name", "two"}});
  AddTo(parent.Get(), "Property");

  RefPtrM<KVXWYTInventoryEntityI> found;
  // Element names are compared with case: "property" finds none of the three Property children,
  // and the out pointer stays null.
  EXPECT_EQ(parent->FindEntity(S("property"), nullptr, found.Out()), kComFail);
  EXPECT_EQ(found.Get(), nullptr);

  // An empty name walks every child in order.
  std::string walked;
  RefPtrM<KVXWYTInventoryEntityI> cursor;
  for (;;) {
    // A new pointer for each round, while cursor still holds the child to start after.
    RefPtrM<KVXWYTInventoryEntityI> next;
    // After the last child the search fails, which ends the walk.
    if (parent->FindEntity(StringC(), cursor.Get(), next.Out()) != 0) break;
    walked += NameOf(TrkInventoryEntityC::FromInterface(next.Get())) + " ";
    cursor = next;
  }
  EXPECT_EQ(walked, "Property Other Property Property ");

  // The first Property has another Name and is passed over, so the match is the third child.
  ASSERT_EQ(parent->FindEntityByAttribute(S("Property"), S("Name"), S("two"), nullptr, found.Out()),
            0);
  EXPECT_EQ(Attr(found.Get(), "Name"), "two");
  EXPECT_EQ(
      parent->FindEntityByAttribute(S("Property"), S("Name"), S("three"), nullptr, found.Out()),
      kComFail);
  // An empty value matches the next child of that name, with or without the
  // attribute.
  RefPtrM<KVXWYTInventoryEntityI> second;
  ASSERT_EQ(
      parent->FindEntityByAttribute(S("Property"), S("Name"), S("two"), nullptr, second.Out()), 0);
  // Starting after "two" leaves a single candidate, the Property without attributes. The check
  // that it has no Name tells it from the others.
  ASSERT_EQ(parent->FindEntityByAttribute(S("Property"), S("Missing"), StringC(), second.Get(),
                                          found.Out()),
            0);
  bool exists = true;
  ASSERT_EQ(found->ExistsAttribute(S("Name"), &exists), 0);
  EXPECT_FALSE(exists);
}

TEST(TrkInventoryEntityTest, MovesBetweenParentsWithTheirReferences) {
  // Read outside the inner block, whose end releases all the pointers held in it; the count
  // compared afterwards would be higher if an entity had been left over.
  const int32_t modulesBefore = ModuleLockCount();
  {
    auto first = Make("First");
    auto second = Make("Second");
    auto child = Make("Child");
    ASSERT_EQ(first->AddEntity(child.Get(), nullptr), 0);
    // One reference belongs to the pointer here, the other to the parent's list.
    EXPECT_EQ(RefCount(child.Get()), 2u);

    // Another entity's child is refused and both lists stay as they were.
    EXPECT_EQ(second->AddEntity(child.Get(), nullptr), kComInvalidArg);
    EXPECT_EQ(second->RemoveEntity(child.Get()), kComInvalidArg);
    EXPECT_EQ(ChildNames(first.Get()), "Child");
    EXPECT_EQ(ChildNames(second.Get()), "");
    // The refused calls must neither take a reference nor give one up.
    EXPECT_EQ(RefCount(child.Get()), 2u);

    // A cycle is refused too.
    EXPECT_EQ(child->AddEntity(first.Get(), nullptr), kComInvalidArg);
    // The shortest cycle is an entity in its own list; the line before tries to put a parent under
    // its child.
    EXPECT_EQ(first->AddEntity(first.Get(), nullptr), kComInvalidArg);

    // Removal has to come before the new AddEntity, since an entity that still has a parent is
    // refused. It gives up the reference of the list and leaves the caller's.
    ASSERT_EQ(first->RemoveEntity(child.Get()), 0);
    EXPECT_EQ(RefCount(child.Get()), 1u);
    ASSERT_EQ(second->AddEntity(child.Get(), nullptr), 0);
    EXPECT_EQ(ChildNames(second.Get()), "Child");

    // Inserting after a given child.
    auto before = Make("Before");
    // Without a position the entity is appended, so Before comes after Child until Middle is put
    // between them.
    ASSERT_EQ(second->AddEntity(before.Get(), nullptr), 0);
    auto middle = Make("Middle");
    ASSERT_EQ(second->AddEntity(middle.Get(), child.Get()), 0);
    EXPECT_EQ(ChildNames(second.Get()), "Child Middle Before");
    auto stray = Make("Stray");
    // The position has to be a child of the receiving entity, and Stray is in no list.
    EXPECT_EQ(second->AddEntity(stray.Get(), stray.Get()), kComInvalidArg);

    // An entity in no list still gives up one reference.
    auto loose = Make("Loose");
    // This extra reference is the one RemoveEntity gives up: 1 + 1 - 1 leaves 1. Without it the
    // call would take the reference that loose itself counts on.
    loose->AddRef();
    ASSERT_EQ(second->RemoveEntity(loose.Get()), 0);
    EXPECT_EQ(RefCount(loose.Get()), 1u);
  }
  // Every entity went away with its references.
  EXPECT_EQ(ModuleLockCount(), modulesBefore);
}

TEST(TrkInventoryEntityTest, RefusesNullArguments) {
  auto entity = Make("X");
  EXPECT_EQ(entity->GetEntityCount(nullptr), kComInvalidArg);
  EXPECT_EQ(entity->QueryInterface(kIID_IUnknown, nullptr), kComInvalidArg);
  // The casts choose between the text face and the automation face, whose overloads would both
  // accept a plain nullptr.
  EXPECT_EQ(entity->GetAttribute(S("A"), static_cast<StringC*>(nullptr)), kComInvalidArg);
  EXPECT_EQ(entity->ExistsAttribute(S("A"), static_cast<bool*>(nullptr)), kComInvalidArg);
  EXPECT_EQ(entity->CreateEntity(S("A"), static_cast<KVXWYTInventoryEntityI**>(nullptr)),
            kComInvalidArg);
  EXPECT_EQ(entity->AddEntity(static_cast<KVXWYTInventoryEntityI*>(nullptr), nullptr),
            kComInvalidArg);
  EXPECT_EQ(entity->RemoveEntity(static_cast<KVXWYTInventoryEntityI*>(nullptr)), kComInvalidArg);
  EXPECT_EQ(entity->GetDigest(nullptr, false), kComInvalidArg);
  EXPECT_EQ(entity->GetAttribute(static_cast<BSTR>(nullptr), static_cast<BSTR*>(nullptr)),
            kComInvalidArg);
  // Any non-null value will do; it is never followed here. It shows that the out pointer is set to
  // null when the call is not implemented, and face does the same for an interface that a plain
  // entity lacks.
  IUnknown* enumerator = reinterpret_cast<IUnknown*>(&entity);
  EXPECT_EQ(entity->EnumAttributes(&enumerator), kStatusNotImplemented);
  EXPECT_EQ(enumerator, nullptr);
  void* face = &entity;
  EXPECT_EQ(entity->QueryInterface(kIID_KVXWYTInventoryI, &face), kComNoInterface);
  EXPECT_EQ(face, nullptr);
}

// The BSTR and IUnknown overloads work on the same entity as the text overloads, so what is set
// through one can be read and searched through the other.
TEST(TrkInventoryEntityTest, AutomationFaceForwardsToTheTextFace) {
  auto entity = Make("Thing");
  BStrC name(S("Name"), false);
  // The control character shows that this way in cleans too: "v\x01" is read back as "v ".
  BStrC value(S("v\x01"), false);
  ASSERT_EQ(entity->SetAttribute(name.Get(), value.Get()), 0);
  BSTR read = nullptr;
  ASSERT_EQ(entity->GetAttribute(name.Get(), &read), 0);
  EXPECT_EQ(std::u16string(read, SysStringLen(read)), u"v ");
  // The string returned belongs to the caller, who has to free it.
  FreeBStr(read);
  BSTR entityName = nullptr;
  ASSERT_EQ(entity->GetName(&entityName), 0);
  EXPECT_EQ(std::u16string(entityName, SysStringLen(entityName)), u"Thing");
  FreeBStr(entityName);

  BStrC childName(S("Child"), false);
  RefPtrM<KVXWYTInventoryEntityI> child;
  ASSERT_EQ(entity->CreateEntity(childName.Get(), child.Out()), 0);
  // Starts at -1 so that the 0 must have been written. CreateEntity makes an entity but does not
  // link it; AddEntity does that as a step of its own.
  int32_t count = -1;
  ASSERT_EQ(entity->GetEntityCount(&count), 0);
  EXPECT_EQ(count, 0);
  ASSERT_EQ(entity->AddEntity(static_cast<IUnknown*>(child.Get())), 0);
  RefPtrM<KVXWYTInventoryEntityI> found;
  ASSERT_EQ(entity->FindEntity(childName.Get(), nullptr, found.Out()), 0);
  // The search returns the very entity that was added, not a copy.
  EXPECT_EQ(found.Get(), child.Get());
  ASSERT_EQ(entity->RemoveEntity(static_cast<IUnknown*>(child.Get())), 0);
  ASSERT_EQ(entity->GetEntityCount(&count), 0);
  EXPECT_EQ(count, 0);
}

TEST(TrkInventoryEntityTest, DigestsFeedNameAndAttributesInOrder) {
  auto entity = Make("X", {{"A", "1"}, {"B", "2"}});
  StringC shallow;
  StringC deep;
  ASSERT_EQ(entity->GetDigest(&shallow, false), 0);
  ASSERT_EQ(entity->GetDigest(&deep, true), 0);
  EXPECT_EQ(shallow.ToStdString(), "e21726dd70518deecc10f34187ca1b0a");  // "<X A=1 B=2 "
  // Without children there is nothing more to feed, so both digests are equal.
  EXPECT_EQ(deep.ToStdString(), shallow.ToStdString());

  // Equal attributes set in another order give another digest, as they are fed in the order they
  // were first set.
  auto reordered = Make("X", {{"B", "2"}, {"A", "1"}});
  StringC other;
  ASSERT_EQ(reordered->GetDigest(&other, false), 0);
  EXPECT_EQ(other.ToStdString(), "8be0b8e396bbf2723bac565dcb30a25b");

  // A child changes the deep digest only; text is not part of it.
  auto parent = Make("P", {{"N", "v"}});
  AddTo(parent.Get(), "C", {{"K", "w"}});
  // Added before the digest is taken, yet the expected input below has no trace of it.
  ASSERT_EQ(parent->AddText(S("ignored by the digest")), 0);
  // The child's name and attributes follow those of the parent directly, with no closing mark in
  // between.
  ASSERT_EQ(parent->GetDigest(&deep, true), 0);
  EXPECT_EQ(deep.ToStdString(), "7965667c6e492d8b10d1488ffaf051da");  // "<P N=v <C K=w "
  ASSERT_EQ(parent->GetDigest(&shallow, false), 0);
  EXPECT_NE(shallow.ToStdString(), deep.ToStdString());
}

TEST(TrkInventoryEntityTest, CloneCopiesEverythingButText) {
  auto entity = Make("Package", {{"Name", "p"}, {"Evidence", "MSI"}});
  ASSERT_EQ(entity->AddText(S("some text")), 0);
  TrkInventoryEntityC* child = AddTo(entity.Get(), "Property", {{"Name", "a"}});
  AddTo(child, "Deeper");
  RefPtrM<TrkInventoryEntityC> copy;
  // Clone returns a pointer that already carries a reference; Attach takes it over without adding
  // another, hence the count of 1 below.
  copy.Attach(entity->Clone());
  ASSERT_NE(copy.Get(), nullptr);
  EXPECT_EQ(RefCount(copy.Get()), 1u);
  EXPECT_TRUE(copy->Text().IsEmpty());
  EXPECT_EQ(AttributeList(copy.Get()), "Name=p Evidence=MSI");
  EXPECT_EQ(ChildNames(copy.Get()), "Property");
  EXPECT_EQ(ChildNames(copy->FirstChild()), "Deeper");
  // The children are copied as well, not shared between the two entities.
  EXPECT_NE(copy->FirstChild(), child);
  StringC a;
  StringC b;
  ASSERT_EQ(entity->GetDigest(&a, true), 0);
  ASSERT_EQ(copy->GetDigest(&b, true), 0);
  // Equal deep digests cover names and attributes on all levels. The missing text does not show
  // here, as text is not part of a digest, so it has its own check above.
  EXPECT_EQ(a, b);
}

// Children named Property are compared by their Name attribute. One the target already has is
// dropped, the others move over, and a moved child without Evidence gets that of its old parent if
// the two parents differ in it.
TEST(TrkInventoryEntityTest, MergeMovesNewChildrenAndLendsEvidence) {
  struct CaseT {
    const char* what;
    const char* targetEvidence;
    const char* sourceEvidence;
    std::string expected;  // the target's children: Name/Evidence
  };
  // In the first case b has no Evidence and WMI differs from CPUID, so b gets CPUID, while c keeps
  // its own. In the second both parents say WMI, so nothing is lent and b stays without, shown as
  // "b/".
  const CaseT cases[] = {
      {"different evidence is lent to children without one", "WMI", "CPUID", "a/WMI b/CPUID c/own"},
      {"equal evidence is not", "WMI", "WMI", "a/WMI b/ c/own"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    auto target = Make("Hardware", {{"Evidence", c.targetEvidence}});
    AddTo(target.Get(), "Property", {{"Name", "a"}, {"Evidence", "WMI"}});
    auto source = Make("Hardware", {{"Evidence", c.sourceEvidence}});
    AddTo(source.Get(), "Property", {{"Name", "a"}});  // already there: dropped
    AddTo(source.Get(), "Property", {{"Name", "b"}});
    // Not of the name being merged, so it must stay where it is.
    AddTo(source.Get(), "Other");
    AddTo(source.Get(), "Property", {{"Name", "c"}, {"Evidence", "own"}});
    ASSERT_EQ(target->MergeEntities(S("Property"), S("Name"), source.Get()), 0);
    std::string children;
    for (TrkInventoryEntityC* child = target->FirstChild(); child != nullptr;
         child = child->NextSibling()) {
      if (!children.empty()) children += ' ';
      children += Attr(child, "Name") + "/" + Attr(child, "Evidence");
    }
    EXPECT_EQ(children, c.expected);
    // The dropped duplicate has left the source just as the moved children have.
    EXPECT_EQ(ChildNames(source.Get()), "Other");
  }
}

}  // namespace
