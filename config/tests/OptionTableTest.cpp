// The compiled-in option descriptors: the flags of each group, the
// tracker's catalogue and its lookup table, and the lookup by name.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/options/SharedOptions.h"
#include "config/options/TrackerOptions.h"

namespace {

std::string Name(const env_EnvOptsC& option) { return option.GetName().ToStdString(); }

TEST(OptionTableTracker, SixteenListsThenSingleValuesWithPkgLiveDirectory) {
  std::set<std::string> lowerNames;
  for (int i = 0; i < trk_opt::kCount; ++i) {
    const env_EnvOptsC& option = *trk_opt::kAll[i];
    // The sixteen list options come first; nothing else carries a flag.
    EXPECT_EQ(option.GetFlags(), i < 16 ? (kEnvOptList | kEnvOptNoDuplicates) : 0) << Name(option);
    EXPECT_TRUE(lowerNames.insert(option.GetName().ToLower().ToStdString()).second)
        << "twice: " << Name(option);
  }
  EXPECT_EQ(lowerNames.size(), 97u);
  EXPECT_EQ(Name(*trk_opt::kAll[0]), "IncludeDirectory");
  EXPECT_EQ(Name(*trk_opt::kAll[15]), "SwidTagExtension");
  EXPECT_EQ(Name(*trk_opt::kAll[96]), "job");
  // PkgLiveDirectory follows PkgCacheDirectory in the catalogue.
  EXPECT_EQ(trk_opt::kAll[19], &trk_opt::PkgCacheDirectory);
  EXPECT_EQ(trk_opt::kAll[20], &trk_opt::PkgLiveDirectory);
  EXPECT_EQ(Name(trk_opt::PkgLiveDirectory), "PkgLiveDirectory");
}

TEST(OptionTableTracker, LookupTableHoldsAllButElevenOptions) {
  std::set<const env_EnvOptsC*> inTable;
  int count = 0;
  while (trk_OptionLookupTable[count] != nullptr) inTable.insert(trk_OptionLookupTable[count++]);
  EXPECT_EQ(count, kTrkOptionLookupCount);
  EXPECT_EQ(inTable.size(), 86u);

  const std::set<const env_EnvOptsC*> outside = {&trk_opt::PkgCacheDirectory,
                                                 &trk_opt::PkgLiveDirectory,
                                                 &trk_opt::UserZeroTouchDirectory,
                                                 &trk_opt::MachineZeroTouchDirectory,
                                                 &trk_opt::Software,
                                                 &trk_opt::PNP,
                                                 &trk_opt::Full,
                                                 &trk_opt::SkipInventory,
                                                 &trk_opt::MinInventoryInterval,
                                                 &trk_opt::Remote,
                                                 &trk_opt::job};
  for (int i = 0; i < trk_opt::kCount; ++i) {
    const env_EnvOptsC* option = trk_opt::kAll[i];
    EXPECT_NE(inTable.count(option), outside.count(option)) << Name(*option);
  }
}

TEST(OptionTableTracker, FindOptionMatchesWholeNamesIgnoringCase) {
  struct Case {
    const char* asked;
    const char* name;
    int flags;
  };
  const Case cases[] = {
      {"includedirectory", "IncludeDirectory", 0x03},
      {"INCLUDEDIRECTORY", "IncludeDirectory", 0x03},
      {"ExcludeFileSystemType", "ExcludeFileSystemType", 0x03},
      {"swidtagextension", "SwidTagExtension", 0x03},
      {"progressdepth", "ProgressDepth", 0},
      // One letter more or less is another option, kept as asked.
      {"includedirectoryx", "includedirectoryx", 0},
      {"includedirector", "includedirector", 0},
      // Options outside the table keep the letter case they were asked in.
      {"skipinventory", "skipinventory", 0},
      {"PKGLIVEDIRECTORY", "PKGLIVEDIRECTORY", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    env_EnvOptsC found = trk_FindOption(StringC(c.asked, "utf8"));
    EXPECT_EQ(Name(found), c.name) << c.asked;
    EXPECT_EQ(found.GetFlags(), c.flags) << c.asked;
  }
}

TEST(OptionTableTracker, FoundDescriptorIsACopy) {
  env_EnvOptsC found = trk_FindOption(StringC("includedirectory", "utf8"));
  found.SetFlags(kEnvOptList, false);
  found.SetName(StringC("Other", "utf8"));
  EXPECT_EQ(trk_opt::IncludeDirectory.GetFlags(), 0x03);
  EXPECT_EQ(Name(trk_opt::IncludeDirectory), "IncludeDirectory");
}

TEST(OptionTableShared, GroupsCarryTheirFlags) {
  EXPECT_EQ(env_opt::TrustedLocations.GetFlags(), 0x03);
  EXPECT_EQ(env_opt::ExcludedLocations.GetFlags(), 0x03);
  for (const env_EnvOptsC* option : env_opt::kDirectoryServiceOptions) {
    EXPECT_EQ(option->GetFlags(), kEnvOptComputed) << Name(*option);
  }
  EXPECT_EQ(Name(*env_opt::kDirectoryServiceOptions[4]), "UserPrincipalName");

  std::set<std::string> names;
  for (const env_EnvOptsC* option : env_opt::kUploadOptions) {
    EXPECT_EQ(option->GetFlags(), 0) << Name(*option);
    names.insert(Name(*option));
  }
  EXPECT_EQ(names.size(), 28u);
  EXPECT_EQ(Name(*env_opt::kUploadOptions[0]), "SourceFile");
  EXPECT_EQ(Name(*env_opt::kUploadOptions[27]), "CurlSSLPinnedPublicKey");
}

TEST(OptionTableShared, UploadLocationExistsTwice) {
  EXPECT_NE(&env_opt::UploadLocation, &trk_opt::UploadLocation);
  EXPECT_EQ(Name(env_opt::UploadLocation), Name(trk_opt::UploadLocation));
  EXPECT_EQ(env_opt::UploadLocation.GetFlags(), trk_opt::UploadLocation.GetFlags());
}

}  // namespace
