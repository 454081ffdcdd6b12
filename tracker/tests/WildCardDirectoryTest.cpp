// Wild-card directories over a machine folder with fixed, removable and
// network drives, directory links and a link loop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "config/options/TrackerOptions.h"
#include "os/status/StatusCodes.h"
#include "tracker/TrkPreferencesC.h"
#include "tracker/WildCardDirectoryListingC.h"
#include "tracker/tests/TrackerTestSupport.h"

namespace {

class WildCardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& folder = machine_.Folder();
    folder.Write("machine.ini",
                 "[drives]\nC = root\nD = stick\nD_type = removable\nE = share\n"
                 "E_type = network\n");
    for (const char* dir :
         {"root/Program Files/App1/deeper", "root/Program Files/app2", "root/Programs/App3",
          "root/Other/App1", "stick/Program Files/App4", "share/Program Files/App5"}) {
      folder.Write(std::string(dir) + "/.keep", "");
    }
    const std::string root = folder.Path() + "/root";
    // A link that would lead into a matching tree, and a loop back to the
    // drive's root: neither is entered.
    ASSERT_EQ(symlink((root + "/Program Files").c_str(), (root + "/Prog link").c_str()), 0);
    ASSERT_EQ(symlink(root.c_str(), (root + "/Program Files/loop").c_str()), 0);
    machine_.Start();
  }

  std::vector<std::string> Search(const std::string& pattern) {
    WildCardDirectoryListingC listing;
    EXPECT_EQ(listing.Search(StringC::FromUtf8(pattern)), 0);
    std::vector<std::string> found;
    const FileNameArrayC* results = listing.GetResults();
    for (uint32_t i = 0; results != nullptr && i < results->Count(); ++i) {
      found.push_back(results->GetAt(i)->GetNormalizedName().ToStdString());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  trktest::MachineScopeC machine_;
};

TEST_F(WildCardTest, FindsMatchingDirectoriesOnFixedDrivesOnly) {
  struct CaseT {
    const char* pattern;
    std::vector<std::string> found;
  };
  const CaseT cases[] = {
      {"C:\\Prog*\\App?",
       {"C:\\Program Files\\App1", "C:\\Program Files\\app2", "C:\\Programs\\App3"}},
      {"c:/program files/APP1", {"c:/program files/APP1"}},
      {"C:\\Nowhere\\Else", {"C:\\Nowhere\\Else"}},
      {"C:\\*\\App1\\deep*", {"C:\\Program Files\\App1\\deeper"}},
      {"D:\\Program Files\\App*", {}},
      {"E:\\Program Files\\App*", {}},
      {"bin\\*", {}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.pattern);
    trktest::LogCaptureC log;
    std::vector<std::string> expected = c.found;
    if (std::string(c.pattern).find_first_of("*?") != std::string::npos) {
      std::sort(expected.begin(), expected.end());
    }
    if (std::string(c.pattern).find_first_of("*?") == std::string::npos) {
      // Returned as written, existing or not.
      WildCardDirectoryListingC listing;
      (void)listing.Search(StringC::FromUtf8(c.pattern));
      ASSERT_EQ(listing.GetResults()->Count(), 1u);
      EXPECT_EQ(listing.GetResults()->GetAt(0)->GetNormalizedName().ToStdString(),
                FileNameC(StringC::FromUtf8(c.pattern)).GetNormalizedName().ToStdString());
      continue;
    }
    EXPECT_EQ(Search(c.pattern), expected);
    EXPECT_EQ(log.Count(kTrkMsgWildcardSearching), 1);
    EXPECT_EQ(log.Count(kTrkMsgWildcardFound), static_cast<int>(expected.size()));
  }
}

TEST_F(WildCardTest, RelativePatternIsLoggedAndYieldsNothing) {
  trktest::LogCaptureC log;
  EXPECT_TRUE(Search("bin\\*").empty());
  EXPECT_EQ(log.Count(kTrkMsgWildcardRelative), 1);
}

TEST_F(WildCardTest, ChecksReplaceDirectoryOptionsByTheirMatches) {
  trktest::LogCaptureC log;
  TrkPreferencesC prefs;
  prefs.SetValue(trk_opt::UserInteractionLevel, StringC("quiet", "ascii"), false);
  prefs.SetValue(trk_opt::InventoryType, StringC("Machine", "ascii"), false);
  prefs.SetValue(trk_opt::ProgressDepth, StringC("3", "ascii"), false);
  for (const char* value : {"C:\\Program*\\App1", "C:\\Missing*", "C:\\Kept"}) {
    prefs.SetValue(trk_opt::IncludeDirectory, StringC::FromUtf8(value), false);
  }
  EXPECT_EQ(prefs.Check(), 0);
  std::unique_ptr<StringArrayC> list(prefs.GetList(trk_opt::IncludeDirectory, false));
  ASSERT_NE(list, nullptr);
  std::vector<std::string> values;
  for (uint32_t i = 0; i < list->Count(); ++i) values.push_back(list->At(i)->ToStdString());
  EXPECT_EQ(values, (std::vector<std::string>{"C:\\Program Files\\App1", "C:\\Kept"}));
}

}  // namespace
