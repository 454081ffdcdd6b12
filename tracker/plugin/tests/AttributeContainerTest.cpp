// The attribute container: its one-line text form, order and statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/refcount/RefPtrM.h"
#include "os/status/StatusCodes.h"
#include "tracker/plugin/AttributeContainerC.h"

namespace {

// Exercises the attribute container through its public calls: writing the one-line text and
// reading it back, malformed text, splitting, order, statuses and interface lookup. The fixture
// builds a fresh container for each test, and its helpers convert between the container's strings
// and standard ones, so that whole lists can be compared at once. A status of 0 is success.
StringC S(const std::string& text) { return StringC::FromUtf8(text); }

class AttributeContainerTest : public ::testing::Test {
 protected:
  AttributeContainerTest() { container_ = RefPtrM<AttributeContainerC>(new AttributeContainerC()); }

  void Set(const std::string& name, const std::vector<std::string>& values) {
    StringArrayC list;
    for (const std::string& value : values) list.Append(S(value));
    // A failed ASSERT in a helper leaves just the helper; the calling test is marked failed but
    // runs on.
    ASSERT_EQ(container_->SetList(S(name), &list), 0);
  }
  std::vector<std::string> List(const std::string& name) {
    StringArrayC* list = nullptr;
    std::vector<std::string> out;
    // The marker keeps a missing attribute apart from one whose list is empty.
    if (container_->GetList(S(name), &list) != 0) return {"<missing>"};
    for (uint32_t i = 0; i < list->Count(); ++i) out.push_back(list->At(i)->ToStdString());
    return out;
  }
  std::vector<std::string> Names() {
    int32_t count = 0;
    EXPECT_EQ(container_->GetCount(&count), 0);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i) {
      StringC name;
      EXPECT_EQ(container_->GetName(i, &name), 0);
      names.push_back(name.ToStdString());
    }
    return names;
  }
  std::string Text() {
    StringC text;
    EXPECT_EQ(container_->ToString(&text), 0);
    return text.ToStdString();
  }

  RefPtrM<AttributeContainerC> container_;
};

TEST_F(AttributeContainerTest, TextFormEscapesSeparatorsAndReadsBack) {
  Set("A", {"x", "y"});
  Set("B", {"p=q"});
  Set("C", {"ends\\"});
  Set("D e", {"1,2", ""});
  const std::string text = Text();
  EXPECT_EQ(text, "A=x,y B=p\\=q C=ends\\\\ D\\ e=1\\,2,");

  RefPtrM<AttributeContainerC> other(new AttributeContainerC());
  ASSERT_EQ(other->FromString(S(text)), 0);
  // The helpers read container_, so the parsed container is swapped into its place.
  std::swap(container_, other);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B", "C", "D e"}));
  EXPECT_EQ(List("A"), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(List("B"), (std::vector<std::string>{"p=q"}));
  EXPECT_EQ(List("C"), (std::vector<std::string>{"ends\\"}));
  EXPECT_EQ(List("D e"), (std::vector<std::string>{"1,2", ""}));
}

// FromString drops the old content first, then keeps the attributes read before the first bad one.
// In "a=1 broken c=3" the well-formed c=3 is lost because reading stopped at "broken"; in "a=1
// b=2=3" the second bare "=" spoils b. Empty text also counts as malformed and leaves the
// container empty.
TEST_F(AttributeContainerTest, MalformedTextKeepsWhatCameBefore) {
  Set("old", {"gone"});
  struct CaseT {
    const char* text;
    std::vector<std::string> names;
  };
  const CaseT cases[] = {
      {"", {}},
      {"a=1 broken c=3", {"a"}},
      {"a=1 b=2=3", {"a"}},
      {"=1", {}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(container_->FromString(S(c.text)), kComUnexpected);
    EXPECT_EQ(Names(), c.names);
  }
}

// A comma splits when an even number of backslashes stands before it. None or two split, one or
// three do not, and the pieces keep their backslashes. A comma at the end adds an empty last
// piece.
TEST_F(AttributeContainerTest, SplitCountsBackslashesBeforeASeparator) {
  struct CaseT {
    const char* text;
    std::vector<std::string> pieces;
  };
  const CaseT cases[] = {
      {"", {""}},
      {"a,b", {"a", "b"}},
      {"a\\,b", {"a\\,b"}},
      {"a\\\\,b", {"a\\\\", "b"}},
      {"a\\\\\\,b,", {"a\\\\\\,b", ""}},
      {",", {"", ""}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    StringArrayC* pieces = nullptr;
    ASSERT_EQ(container_->Split(S(c.text), ',', &pieces), 0);
    std::vector<std::string> got;
    for (uint32_t i = 0; i < pieces->Count(); ++i) got.push_back(pieces->At(i)->ToStdString());
    // The array from Split belongs to the caller.
    delete pieces;
    EXPECT_EQ(got, c.pieces);
  }
}

TEST_F(AttributeContainerTest, OrderReplacementRemovalAndStatuses) {
  Set("one", {"1"});
  Set("two", {"2"});
  Set("three", {"3"});
  // Replacing a value keeps the attribute's place, so "one" stays first; removing "two" then moves
  // "three" from index 2 to index 1.
  ASSERT_EQ(container_->SetValue(S("one"), S("uno")), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(List("one"), (std::vector<std::string>{"uno"}));
  ASSERT_EQ(container_->Remove(S("two")), 0);
  StringC name;
  ASSERT_EQ(container_->GetName(1, &name), 0);
  EXPECT_EQ(name.ToStdString(), "three");

  // Names are case-sensitive.
  bool exists = true;
  ASSERT_EQ(container_->Exists(S("ONE"), &exists), 0);
  EXPECT_FALSE(exists);
  StringC value = S("stale");
  // Two attributes are left, so index 2 is the first one out of range. The stale text shows that
  // the out value is emptied on failure.
  EXPECT_EQ(container_->GetName(2, &value), kStatusAttributeIndex);
  EXPECT_TRUE(value.IsEmpty());
  EXPECT_EQ(container_->GetName(-1, &value), kStatusAttributeIndex);
  EXPECT_EQ(container_->GetValue(S("missing"), &value), kStatusNoSuchAttribute);
  EXPECT_EQ(container_->Remove(S("missing")), kStatusNoSuchAttribute);
  // An empty name is an error of its own, distinct from a name that is not stored, and Remove
  // reports it with another status than SetValue and GetValue.
  EXPECT_EQ(container_->Remove(StringC()), kComFail);
  EXPECT_EQ(container_->SetValue(StringC(), S("x")), kComUnexpected);
  EXPECT_EQ(container_->GetValue(StringC(), &value), kComUnexpected);
  EXPECT_EQ(container_->GetList(S("one"), nullptr), kComUnexpected);
  EXPECT_EQ(container_->Exists(S("one"), nullptr), kComUnexpected);
  EXPECT_EQ(container_->GetCount(nullptr), kComInvalidArg);
  EXPECT_EQ(container_->GetName(0, nullptr), kComInvalidArg);
  EXPECT_EQ(container_->Serialize(nullptr, ' ', '=', ','), kComInvalidArg);

  // An emptied list reads as the empty value.
  ASSERT_EQ(container_->SetList(S("three"), nullptr), 0);
  ASSERT_EQ(container_->GetValue(S("three"), &value), 0);
  EXPECT_TRUE(value.IsEmpty());
}

TEST_F(AttributeContainerTest, QueryInterfaceAnswers) {
  void* face = nullptr;
  EXPECT_EQ(container_->QueryInterface(kIID_IUnknown, nullptr), kComUnexpected);
  ASSERT_EQ(container_->QueryInterface(kIID_AttributeContainerI, &face), 0);
  EXPECT_EQ(face, static_cast<AttributeContainerI*>(container_.Get()));
  // The successful query added a reference, so releasing it leaves the one held by the fixture.
  EXPECT_EQ(container_->Release(), 1u);
  EXPECT_EQ(container_->QueryInterface(kIID_IDispatch, &face), kComNoInterface);
  // face still held the earlier pointer, so null here proves that a refused query clears it.
  EXPECT_EQ(face, nullptr);
}

}  // namespace
