// Output strings and string managers: texts for interactions.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "foundation/ui/ngi_OutputStringC.h"
#include "foundation/ui/ngi_StringManagerC.h"
#include "foundation/ui/tests/UiTestSupport.h"

namespace {

// Any non-null address serves: output strings never call their truncator.
wyk_StringTruncatorI* const kTruncator = reinterpret_cast<wyk_StringTruncatorI*>(0x1000);
wyk_StringTruncatorI* const kOtherTruncator = reinterpret_cast<wyk_StringTruncatorI*>(0x2000);

TEST(OutputStringTest, AbsentTextIsEmptyNeverNull) {
  ngi_OutputStringC fromNull(nullptr);
  EXPECT_FALSE(fromNull.HasText());
  ASSERT_NE(fromNull.GetText(), nullptr);
  EXPECT_STREQ(fromNull.GetText(), "");

  ngi_OutputStringC text("abc", kTruncator);
  text.SetText(nullptr);
  ASSERT_NE(text.GetText(), nullptr);
  EXPECT_FALSE(text.HasText());
  EXPECT_EQ(text.GetTruncator(), kTruncator);
}

TEST(OutputStringTest, SetTextWithOwnPointerOrPartOfItKeepsText) {
  ngi_OutputStringC text("hello world");
  text.SetText(text.GetText());
  EXPECT_STREQ(text.GetText(), "hello world");
  // A pointer into the held text is copied before the old text goes.
  text.SetText(text.GetText() + 6);
  EXPECT_STREQ(text.GetText(), "world");
}

TEST(OutputStringTest, AssignCopiesTextAndTruncatorButNotFromNullOrSelf) {
  ngi_OutputStringC target("old", kTruncator);
  target.Assign(nullptr);
  target.Assign(&target);
  EXPECT_STREQ(target.GetText(), "old");
  EXPECT_EQ(target.GetTruncator(), kTruncator);

  ngi_OutputStringC source("new", kOtherTruncator);
  target.Assign(&source);
  EXPECT_STREQ(target.GetText(), "new");
  EXPECT_EQ(target.GetTruncator(), kOtherTruncator);
  // The copy is independent of its source.
  source.SetText("changed");
  EXPECT_STREQ(target.GetText(), "new");
}

TEST(OutputStringTest, CopiesAndByteAssignment) {
  ngi_OutputStringC original("text", kTruncator);
  ngi_OutputStringC copy(original);
  EXPECT_STREQ(copy.GetText(), "text");
  EXPECT_NE(copy.GetText(), original.GetText());
  EXPECT_EQ(copy.GetTruncator(), kTruncator);

  ngi_OutputStringC assigned;
  assigned = original;
  EXPECT_STREQ(assigned.GetText(), "text");
  EXPECT_EQ(assigned.GetTruncator(), kTruncator);
  assigned = assigned;  // self-assignment changes nothing
  EXPECT_STREQ(assigned.GetText(), "text");

  assigned = "bytes";
  EXPECT_STREQ(assigned.GetText(), "bytes");
  EXPECT_EQ(assigned.GetTruncator(), nullptr);
}

// ---- string managers

ngi_OutputStringC* FormatVia(ngi_StringManagerI* manager, ngi_OutputStringC* out, uint32_t set,
                             uint32_t message, const char* format, ...) {
  va_list args;
  va_start(args, format);
  manager->Format(out, kTruncator, set, message, format, args);
  va_end(args);
  return out;
}

class StringManagerTest : public ::testing::Test {
 protected:
  ui_test::CatalogScopeC catalog_{{{0xE0620010u,
                                    "\x01\x01i\x01"
                                    "catalogue says %1$s"}}};
  ngi_StringManagerC manager_;
};

TEST_F(StringManagerTest, PlainFormatReadsArgumentsByItsConversions) {
  ngi_OutputStringC out("previous");
  FormatVia(&manager_, &out, 0, 0, "value %d here", 3);
  EXPECT_STREQ(out.GetText(), "value 3 here");
  EXPECT_EQ(out.GetTruncator(), kTruncator);

  FormatVia(&manager_, &out, 0, 0, nullptr);
  EXPECT_STREQ(out.GetText(), "");
  EXPECT_EQ(out.GetTruncator(), kTruncator);
}

TEST_F(StringManagerTest, SetAndMessageUseTheCatalogueElseTheDefault) {
  ngi_OutputStringC out;
  FormatVia(&manager_, &out, 0x062, 0x0010, "MESSAGE: %1$s", "hi");
  EXPECT_STREQ(out.GetText(), "catalogue says hi");
  FormatVia(&manager_, &out, 0x062, 0x0011, "QUERY: %1$s", "hi");
  EXPECT_STREQ(out.GetText(), "QUERY: hi");
}

TEST_F(StringManagerTest, PercentSignsOfArgumentsSurvive) {
  ngi_OutputStringC out;
  ngi_FormatCodeMessage(&manager_, &out, nullptr, 0xE0620015u, "\x01\x01i\x01%1$s",
                        "100% done %d %s");
  EXPECT_STREQ(out.GetText(), "100% done %d %s");
  ngi_FormatSetMessage(&manager_, &out, nullptr, 0, 0, "%s\n", "50%");
  EXPECT_STREQ(out.GetText(), "50%\n");
}

TEST_F(StringManagerTest, FormatAndSendAssignsTarget) {
  ngi_OutputStringC target;
  struct Sender {
    static void Send(ngi_StringManagerI* m, ngi_OutputStringI* t, const char* f, ...) {
      va_list args;
      va_start(args, f);
      EXPECT_EQ(m->FormatAndSend(t, kOtherTruncator, 0, 0, f, args), 0);
      va_end(args);
    }
  };
  Sender::Send(&manager_, &target, "%s-%d", "a", 7);
  EXPECT_STREQ(target.GetText(), "a-7");
  EXPECT_EQ(target.GetTruncator(), kOtherTruncator);
  Sender::Send(&manager_, nullptr, "%s", "ignored");  // a null target is allowed
}

TEST_F(StringManagerTest, NullManagerLeavesOutputEmpty) {
  ngi_OutputStringC out("stale");
  ngi_FormatCodeMessage(nullptr, &out, nullptr, 0xE0620010u, "MESSAGE: %1$s", "x");
  EXPECT_STREQ(out.GetText(), "");
}

TEST_F(StringManagerTest, CatalogPathBindsTheAgentCatalogueWhateverItNames) {
  ngi_StringManagerWithCatalogC none;
  EXPECT_EQ(none.GetCatalog(), nullptr);
  EXPECT_EQ(none.GetCatalogPath(), nullptr);

  ngi_StringManagerWithCatalogC missing("/no/such/folder/ui.cat");
  EXPECT_EQ(missing.GetCatalog(), GetErrCatalog());
  EXPECT_STREQ(missing.GetCatalogPath(), "/no/such/folder/ui.cat");

  // Dropping the path keeps the bound catalogue.
  missing.SetCatalogPath(nullptr);
  EXPECT_EQ(missing.GetCatalogPath(), nullptr);
  EXPECT_EQ(missing.GetCatalog(), GetErrCatalog());

  none.SetCatalogPath("other.cat");
  EXPECT_EQ(none.GetCatalog(), GetErrCatalog());
}

}  // namespace
