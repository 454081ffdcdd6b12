// Version strings from the program's note, and the version texts.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/text/CStrings.h"
#include "foundation/system/SystemInfoVersion.h"

namespace {

std::string Take(char* text) {
  std::string value = text != nullptr ? text : "(null)";
  FreeCString(text);
  return value;
}

TEST(VersionKeysTest, NamesByIndex) {
  EXPECT_STREQ(GetBrandingKeyName(0), "Build Number");
  EXPECT_STREQ(GetBrandingKeyName(5), "Target Platform");
  EXPECT_STREQ(GetBrandingKeyName(9), "WinPE Version");
  EXPECT_STREQ(GetBrandingKeyName(15), "Language");
  EXPECT_EQ(GetBrandingKeyName(-1), nullptr);
  EXPECT_EQ(GetBrandingKeyName(16), nullptr);
}

TEST(VersionTextTest, BuildsEachKindFromTheStrings) {
  struct CaseT {
    std::map<int32_t, std::string> strings;
    int32_t kind;
    const char* expected;
  };
  const CaseT cases[] = {
      {{{kVersionBuildNumber, "1234\n1234"}}, 0, "11.4 (1234)"},
      {{{kVersionBuildNumber, "1234\n5678"}}, 0, "11.4 (1234,5678)"},
      {{{kVersionProductVersion, "12.1\nsecond line"}}, 0, "12.1"},
      {{}, 1, "Quillmark 11.4"},
      {{{kVersionProductName, "Agent"}, {kVersionProductVersion, "2.0"}}, 1, "Agent 2.0"},
      {{}, 2, "Quillmark"},
      {{}, 3, "000"},
      {{}, 4, BuiltInNoticeText()},
      {{{kVersionLegalCopyright, "(c) Us"}}, 4, "(c) Us"},
      {{{kVersionLegalCopyright, "(c) Us"}}, 5, BuiltInNoticeText()},
      {{}, 6, "Windows x86"},
      {{{kVersionTargetPlatform, "Linux x86_64"}}, 6, "Linux x86_64"},
      {{{kVersionProductName, "Agent"}}, 7, ""},
  };
  for (const CaseT& c : cases) {
    StringC text = BuildVersionText(c.kind, [&](int32_t index) {
      auto it = c.strings.find(index);
      return it != c.strings.end() ? it->second : std::string();
    });
    EXPECT_EQ(text.ToStdString(), c.expected) << "kind " << c.kind;
  }
}

TEST(VersionStringTest, CutsAtSixtyFourBytesAndTrims) {
  const std::string sixtyThree(63, 'a');
  EXPECT_EQ(CutVersionString(std::string(70, 'b')), std::string(64, 'b'));
  EXPECT_EQ(CutVersionString("1.0 \t\r\n"), "1.0");
  EXPECT_EQ(CutVersionString(sixtyThree + "\xC3\xA9"
                                          "x"),
            sixtyThree);  // no half character
  EXPECT_EQ(CutVersionString(sixtyThree + " x"), sixtyThree);
}

TEST(VersionStringTest, ReadsTheProgramsNote) {
  // This test program carries the common library's note.
  EXPECT_EQ(Take(GetVersionInfoString(kVersionProductVersion)), "11.4");
  EXPECT_EQ(Take(GetVersionInfoString(kVersionFileVersion)), "11.4.0.0");
  EXPECT_EQ(Take(GetVersionInfoString(kVersionProductName)), "Quillmark");
  EXPECT_EQ(Take(GetVersionInfoString(kVersionFixedInfo)), "");
  EXPECT_EQ(Take(GetVersionInfoString(kVersionInternalName)), "");
  EXPECT_EQ(Take(GetVersionInfoString(kVersionBuildNumber)), "");
  EXPECT_EQ(Take(GetVersionInfoString(99)), "");
  EXPECT_EQ(GetVersionText(1).ToStdString(), "Quillmark 11.4");

  VersionC fixed(kVersionFixedInfo);
  EXPECT_EQ(Take(fixed.ReadFileString("/proc/self/exe")), "11.4.0.0");
  VersionC internal(kVersionInternalName);
  EXPECT_EQ(Take(internal.ReadFileString("/proc/self/exe")), "vrdcmn");
  EXPECT_EQ(Take(internal.ReadFileString("/nonexistent/file")), "");
  EXPECT_EQ(Take(internal.ReadFileString(nullptr)), "");
}

}  // namespace
