// The agent's posting entry points: texts without arguments, C variable
// argument lists bound by the default text, and reading texts unposted.
#include <gtest/gtest.h>

#include <cstdarg>
#include <map>
#include <string>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "foundation/errors/ErrorPosting.h"

namespace {

// A module catalogue of the test's own: entry texts by code.
class MapCatalogC : public ErrCatalogI {
 public:
  explicit MapCatalogC(std::map<uint32_t, std::string> entries) : entries_(std::move(entries)) {}
  StringC* GetMessage(StringC* result, int32_t* severity, uint32_t code, const char*,
                      const StringC* selector) override {
    auto found = entries_.find(code);
    *result =
        found == entries_.end() ? StringC() : SelectCatalogText(found->second, severity, selector);
    return result;
  }
  int32_t SetContext(const StringC&) override { return 0; }

 private:
  std::map<uint32_t, std::string> entries_;
};

constexpr uint32_t kQuiet = 0xE0C90101u;
constexpr uint32_t kReordered = 0xE0C90102u;
constexpr uint32_t kWarning = 0xE0C90103u;
constexpr uint32_t kMoreThanDefault = 0xE0C90104u;
constexpr uint32_t kUnknown = 0xE0C901FFu;

class ErrorPostingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetModuleErrCatalog(new MapCatalogC({
        {kQuiet, "\x01\x01#\x01quiet entry"},
        {kReordered, "\x01\x01w\x01%2$lld before %1$s"},
        {kWarning, "\x01\x01w\x01problem\x01reason"},
        {kMoreThanDefault,
         "\x01\x01"
         "e\x01[%2$s] and %1$s"},
    }));
    buffer_ = getErrBuf(2);
    mark_ = buffer_->GetMark();
    start_ = buffer_->Count();
  }
  void TearDown() override {
    buffer_->RecoverTo(mark_);
    delete SetModuleErrCatalog(previous_);
  }
  int32_t Posted() const { return buffer_->Count() - start_; }
  ErrEntryI* Last() const { return buffer_->GetEntry(static_cast<uint32_t>(buffer_->Count() - 1)); }

  ErrCatalogI* previous_ = nullptr;
  ErrBufI* buffer_ = nullptr;
  uint32_t mark_ = 0;
  int32_t start_ = 0;
};

uint32_t PostVariadic(uint32_t code, const char* defaultText, ...) {
  va_list args;
  va_start(args, defaultText);
  uint32_t result = PostErrorV(code, defaultText, args);
  va_end(args);
  return result;
}

StringC FormatVariadic(int32_t* severity, uint32_t code, const char* defaultText, ...) {
  va_list args;
  va_start(args, defaultText);
  StringC text;
  FormatErrorMessageV(&text, severity, code, defaultText, args);
  va_end(args);
  return text;
}

TEST_F(ErrorPostingTest, VariadicArgumentsAreReadByTheDefaultTextsConversions) {
  // The catalogue uses argument 2 first; the list holds a string, then a
  // 64-bit number, as the default says. Reading by the catalogue's order
  // would take the string's pointer as the number.
  EXPECT_EQ(PostVariadic(kReordered,
                         "\x01\x01"
                         "e\x01%1$s then %2$lld",
                         "disk", 1LL << 40),
            kReordered);
  ASSERT_EQ(Posted(), 1);
  EXPECT_EQ(Last()->GetText().ToStdString(), "1099511627776 before disk");
  EXPECT_EQ(Last()->GetSeverity(), 3);

  // A catalogue text naming an argument the default lacks never makes the
  // list be read past what the caller passed.
  int32_t severity = -1;
  EXPECT_EQ(FormatVariadic(&severity, kMoreThanDefault,
                           "\x01\x01"
                           "e\x01%1$s",
                           "only")
                .ToStdString(),
            "[] and only");

  EXPECT_EQ(
      FormatVariadic(&severity, kUnknown, "\x01\x01i\x01%s has %d items", "list", 7).ToStdString(),
      "list has 7 items");
  EXPECT_EQ(severity, 2);
  // A null default text reads nothing and gives the empty text.
  EXPECT_EQ(FormatVariadic(&severity, kUnknown, nullptr).ToStdString(), "");
}

TEST_F(ErrorPostingTest, SeverityHashIsNeverPostedButTheCodeIsReturned) {
  EXPECT_EQ(PostErrorText(kQuiet,
                          "\x01\x01"
                          "e\x01loud default"),
            kQuiet);
  EXPECT_EQ(PostErrorText(kUnknown, "\x01\x01#\x01quiet default"), kUnknown);
  EXPECT_EQ(PostVariadic(kQuiet,
                         "\x01\x01"
                         "e\x01%s",
                         "x"),
            kQuiet);
  EXPECT_EQ(Posted(), 0);
}

TEST_F(ErrorPostingTest, TextsWithoutArgumentsAreNotFormatted) {
  struct CaseT {
    uint32_t code;
    const char* defaultText;
    int32_t severity;
    const char* text;
  } cases[] = {
      {kWarning,
       "\x01\x01"
       "e\x01unused",
       3, "problem\x01reason"},
      {kUnknown,
       "\x01\x01w\x01"
       "100% of %1$s",
       3, "100% of %1$s"},
      {kUnknown, "plain %d", 4, "plain %d"},
      {kUnknown, nullptr, 4, ""},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.text);
    StringC text;
    int32_t severity = -1;
    GetCatalogText(&text, &severity, c.code, c.defaultText);
    EXPECT_EQ(text.ToStdString(), c.text);
    EXPECT_EQ(severity, c.severity);
    EXPECT_EQ(GetErrorMessage(c.code, c.defaultText).ToStdString(), c.text);

    int32_t before = Posted();
    EXPECT_EQ(PostErrorText(c.code, c.defaultText), c.code);
    ASSERT_EQ(Posted(), before + 1);
    EXPECT_EQ(Last()->GetCode(), c.code);
    EXPECT_EQ(Last()->GetSeverity(), c.severity);
  }
  // GetErrorMessage never posts.
  int32_t before = Posted();
  GetErrorMessage(kWarning, "x");
  EXPECT_EQ(Posted(), before);
}

}  // namespace
