// The profile section queries: what a file's lines give, and how a list
// that does not fit is cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/kernel32/ProfileSections.h"
#include "tests/support/TempTreeC.h"

namespace {

// The strings of a list and the returned length.
std::vector<std::string> Split(const std::vector<char>& buffer, uint32_t length) {
  std::vector<std::string> items;
  for (uint32_t start = 0; start < length && buffer[start] != '\0';) {
    items.emplace_back(buffer.data() + start);
    start += static_cast<uint32_t>(items.back().size()) + 1;
  }
  return items;
}

class ProfileSectionsTest : public ::testing::Test {
 protected:
  ProfileSectionsTest() : tree_("wy-profile") {
    tree_.WriteFile("agent.ini",
                    "; comment before any section\r\n"
                    "orphan=1\r\n"
                    "[First]\r\n"
                    "  Name  \r\n"
                    "key = value with  blanks \r\n"
                    "; a comment\r\n"
                    "\r\n"
                    "   [ Second ]   trailing\n"
                    "a=b\n"
                    "[third\n"
                    "x\n"
                    "[FIRST]\n"
                    "ignored\n"
                    "[Empty]\n");
    file_ = tree_.Path("agent.ini");
  }

  std::vector<std::string> Names(uint32_t size, uint32_t* length) {
    std::vector<char> buffer(size, 'X');
    *length = OsGetPrivateProfileSectionNames(buffer.data(), size, file_.c_str());
    return Split(buffer, *length);
  }
  std::vector<std::string> Section(const char* name, uint32_t size, uint32_t* length) {
    std::vector<char> buffer(size, 'X');
    *length = OsGetPrivateProfileSection(name, buffer.data(), size, file_.c_str());
    if (*length + 1 < size) {
      EXPECT_EQ(buffer[*length], '\0');
    }
    return Split(buffer, *length);
  }

  TempTreeC tree_;
  std::string file_;
};

TEST_F(ProfileSectionsTest, ListsFollowTheFileOrderWithoutCommentsAndBlanks) {
  uint32_t length = 0;
  EXPECT_EQ(Names(1024, &length), (std::vector<std::string>{"First", "Second", "third", "Empty"}));
  EXPECT_EQ(length, 25u);

  struct CaseT {
    const char* section;
    std::vector<std::string> entries;
  };
  const CaseT cases[] = {
      {"first", {"Name", "key=value with  blanks"}},
      {"Second", {"a=b"}},
      {"THIRD", {"x"}},
      {"Empty", {}},
      {"Missing", {}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.section);
    EXPECT_EQ(Section(c.section, 1024, &length), c.entries);
  }
}

TEST_F(ProfileSectionsTest, AListThatDoesNotFitIsCutAndGivesSizeMinusTwo) {
  struct CaseT {
    uint32_t size;
    uint32_t length;
    std::vector<std::string> names;
  };
  const CaseT cases[] = {
      {26, 25, {"First", "Second", "third", "Empty"}},  // exactly fits
      {25, 23, {"First", "Second", "third", "Empt"}},
      {14, 12, {"First", "Second"}},
      {13, 11, {"First", "Secon"}},
      {7, 5, {"First"}},
      {2, 0, {}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.size);
    uint32_t length = 0;
    EXPECT_EQ(Names(c.size, &length), c.names);
    EXPECT_EQ(length, c.length);
  }
}

TEST_F(ProfileSectionsTest, AMissingFileGivesTheEmptyList) {
  file_ = tree_.Path("missing.ini");
  uint32_t length = 7;
  EXPECT_TRUE(Names(16, &length).empty());
  EXPECT_EQ(length, 0u);
  EXPECT_TRUE(Section("First", 16, &length).empty());
  EXPECT_EQ(length, 0u);
}

}  // namespace
