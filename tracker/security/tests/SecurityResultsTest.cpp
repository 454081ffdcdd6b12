// The results object: its three indexes, the shared placeholder, the
// sorted arrays, the data-source date and version, the properties and
// Clear.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/status/StatusCodes.h"
#include "tracker/security/SecurityPatchInformationC.h"

namespace {

StringC T(const char* text) { return StringC::FromUtf8(text); }
std::string U(const StringC& text) { return text.ToStdString(); }

struct PatchSpecT {
  const char* bulletin;
  const char* name;
  const char* qNumber;
  const char* location;
  int32_t status;
};

SecurityPatchC* Add(SecurityPatchInformationC& results, const PatchSpecT& spec) {
  SecurityPatchC* patch = results.CreatePatch();
  patch->BulletinId = T(spec.bulletin);
  patch->Name = T(spec.name);
  patch->QNumber = T(spec.qNumber);
  patch->LocationPath = T(spec.location);
  patch->Status = spec.status;
  EXPECT_EQ(results.AddPatch(patch), kComOk);
  return patch;
}

// What a lookup found: "bulletin/name" or "-" for none.
std::string Found(const SecurityPatchC* patch) {
  return patch == nullptr ? "-" : U(patch->BulletinId) + "/" + U(patch->Name);
}

TEST(SecurityResultsTest, LookupsOfTheThreeIndexes) {
  SecurityPatchInformationC results;
  Add(results, {"MS01", "KB1", "Q1", "C:\\A", kVrdPatchNotApplied});
  Add(results, {"MS01", "KB2", "Q2", "", kVrdPatchUnknown});
  Add(results, {"MS01", "KB3", "", "", kVrdPatchUnknown});
  Add(results, {"MS02", "KB9", "Q9", "", kVrdPatchApplied});
  // The second record under (MS02, KB9) replaces the first, whose QNumber
  // then finds nothing.
  Add(results, {"MS02", "KB9", "Q10", "", kVrdPatchWarning});

  struct CaseT {
    const char* what;
    SecurityPatchC* found;
    const char* expected;
  };
  const CaseT cases[] = {
      {"FindPatch exact", results.FindPatch(T("MS01"), T("KB1")), "MS01/KB1"},
      {"FindPatch keeps case", results.FindPatch(T("ms01"), T("kb1")), "-"},
      {"QNumber ignores case", results.FindPatchByQNumber(T("ms01"), T("q2")), "MS01/KB2"},
      {"replaced QNumber", results.FindPatchByQNumber(T("MS02"), T("Q9")), "-"},
      {"replacing QNumber", results.FindPatchByQNumber(T("MS02"), T("Q10")), "MS02/KB9"},
      {"first name not Unknown", results.GetPatch(T("MS01"), T("KB1; KB2"), T("")), "MS01/KB1"},
      {"Unknown lets a later name win", results.GetPatch(T("MS01"), T("KB2;KB1"), T("")),
       "MS01/KB1"},
      {"both Unknown: the second", results.GetPatch(T("MS01"), T("KB2;KB3"), T("")), "MS01/KB3"},
      {"location ignores case", results.GetPatch(T("ms01"), T("kb1"), T("c:\\a")), "MS01/KB1"},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Found(c.found), c.expected);
  }
  EXPECT_EQ(results.FindPatch(T("MS02"), T("KB9"))->Status, kVrdPatchWarning);
}

TEST(SecurityResultsTest, PlaceholderAnswersMissesAndIsAddedAsACopy) {
  SecurityPatchInformationC results;
  SecurityPatchC* miss = results.GetPatch(T("MS05"), T("KB5;KB6"), T("C:\\X"));
  EXPECT_EQ(miss->Status, kVrdPatchNotApplicable);
  EXPECT_EQ(U(miss->Name), "KB5;KB6");
  EXPECT_EQ(U(miss->LocationPath), "C:\\X");
  EXPECT_EQ(results.GetPatch(T("MS07"), T("KB7"), T("")), miss);

  // A plug-in adding what GetPatch handed out: the results keep a record
  // of their own, which the next miss does not overwrite.
  miss->Status = kVrdPatchNotApplied;
  ASSERT_EQ(results.AddPatch(miss), kComOk);
  SecurityPatchC* kept = results.FindPatch(T("MS07"), T("KB7"));
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept, miss);
  (void)results.GetPatch(T("MS08"), T("KB8"), T(""));
  EXPECT_EQ(U(kept->Name), "KB7");
  EXPECT_EQ(kept->Status, kVrdPatchNotApplied);
  (void)results.Clear(kVrdKindPatches);
  EXPECT_EQ(results.FindPatch(T("MS07"), T("KB7")), nullptr);
}

TEST(SecurityResultsTest, RecordAddedAgainIsReindexedNotFreed) {
  SecurityPatchInformationC results;
  SecurityPatchC* patch = Add(results, {"MS01", "KB1", "Q1", "", kVrdPatchNotApplied});
  ASSERT_EQ(results.AddPatch(patch), kComOk);
  EXPECT_EQ(results.FindPatch(T("MS01"), T("KB1")), patch);
  EXPECT_EQ(results.FindPatchByQNumber(T("MS01"), T("Q1")), patch);

  // Changed in place and added again: found under its new texts only.
  patch->Name = T("KB1-v2");
  patch->QNumber = T("Q1b");
  ASSERT_EQ(results.AddPatch(patch), kComOk);
  EXPECT_EQ(results.FindPatch(T("MS01"), T("KB1")), nullptr);
  EXPECT_EQ(results.FindPatchByQNumber(T("MS01"), T("Q1")), nullptr);
  EXPECT_EQ(results.FindPatch(T("MS01"), T("KB1-v2")), patch);
  EXPECT_EQ(results.FindPatchByQNumber(T("MS01"), T("q1B")), patch);
  EXPECT_EQ(results.GetPatches(false)->Count(), 1u);

  EXPECT_EQ(results.AddPatch(nullptr), kComFail);
  EXPECT_EQ(results.AddVulnerability(nullptr), kComInvalidArg);
  EXPECT_EQ(results.AddMalwareVariant(nullptr), kComInvalidArg);
}

TEST(SecurityResultsTest, ArraysComeBackSortedByUtf8Bytes) {
  SecurityPatchInformationC results;
  Add(results, {"b", "KB2", "", "", kVrdPatchApplied});
  Add(results, {"B", "KB9", "", "", kVrdPatchNotAnalysed});
  Add(results, {"B", "KB10", "", "", kVrdPatchNotApplied});
  Add(results, {"\xC3\xA9", "KB1", "", "", kVrdPatchApplied});
  Add(results, {"a", "KB1", "", "", kVrdPatchNotAnalysed});
  const auto listed = [](SecurityPatchArrayC* array) {
    std::vector<std::string> out;
    for (SecurityPatchC* patch : array->Items()) out.push_back(Found(patch));
    return out;
  };
  EXPECT_EQ(listed(results.GetPatches(false)),
            (std::vector<std::string>{"B/KB10", "B/KB9", "a/KB1", "b/KB2", "\xC3\xA9/KB1"}));
  EXPECT_EQ(listed(results.GetPatches(true)),
            (std::vector<std::string>{"B/KB10", "b/KB2", "\xC3\xA9/KB1"}));
}

TEST(SecurityResultsTest, DataSourceKeepsTheLatestDateAndHighestVersion) {
  struct CaseT {
    std::vector<const char*> given;
    const char* kept;
  };
  const CaseT versions[] = {
      {{"5.1", "5.0"}, "5.1"},
      {{"5.1", "5.10"}, "5.10"},
      {{"5.1", "five"}, "5.1"},
      {{"five", "5.1"}, "five"},
  };
  for (const CaseT& c : versions) {
    SCOPED_TRACE(c.kept);
    SecurityPatchInformationC results;
    for (const char* version : c.given) (void)results.SetDataSourceVersion(T(version));
    EXPECT_EQ(U(results.GetDataSourceVersion()), c.kept);
  }

  SecurityPatchInformationC results;
  EXPECT_FALSE(results.GetDataSourceDate()->IsValid());
  DateC later(2024, 3, 1);
  DateC earlier(2023, 12, 31);
  (void)results.SetDataSourceDate(&later);
  (void)results.SetDataSourceDate(&earlier);
  EXPECT_EQ(results.GetDataSourceDate()->GetYear(), 2024);
  EXPECT_EQ(results.GetDataSourceDate()->GetMonth(), 3);
}

TEST(SecurityResultsTest, ClearEmptiesOnlyTheKindsAskedFor) {
  SecurityPatchInformationC results;
  Add(results, {"MS01", "KB1", "Q1", "L", kVrdPatchApplied});
  ASSERT_EQ(results.AddVulnerability(results.CreateVulnerability()), kComOk);
  ASSERT_EQ(results.AddMalwareVariant(results.CreateMalwareVariant()), kComOk);
  (void)results.SetProperty(T("MBSA"), 0);
  (void)results.SetDataSourceVersion(T("1.0"));
  EXPECT_EQ(results.GetProperty(T("mbsa")), 0);
  EXPECT_EQ(results.GetProperty(T("malware")), kComFail);

  (void)results.Clear(kVrdKindDevices);
  EXPECT_EQ(results.GetPatches(false)->Count(), 1u);
  EXPECT_EQ(results.GetVulnerabilities()->Count(), 1u);
  EXPECT_EQ(results.GetMalwareVariants()->Count(), 1u);

  (void)results.Clear(kVrdKindMalware);
  EXPECT_EQ(results.GetMalwareVariants()->Count(), 0u);
  EXPECT_EQ(results.GetVulnerabilities()->Count(), 1u);
  (void)results.Clear(kVrdKindOfficePatches | kVrdKindVulnerabilities);
  EXPECT_EQ(results.GetPatches(false)->Count(), 0u);
  EXPECT_EQ(results.FindPatchByQNumber(T("MS01"), T("Q1")), nullptr);
  EXPECT_EQ(results.GetVulnerabilities()->Count(), 0u);
  // What describes the analysis stays.
  EXPECT_EQ(results.GetProperty(T("Mbsa")), 0);
  EXPECT_EQ(U(results.GetDataSourceVersion()), "1.0");
}

TEST(SecurityResultsTest, WordsOfStatusAndRisk) {
  const std::pair<int32_t, const char*> statuses[] = {
      {0, "NotApplied"},    {1, "Unknown"},    {2, "NotAnalysed"}, {3, "Warning"},
      {4, "NotApplicable"}, {5, "Superseded"}, {6, "Applied"},     {7, "Unknown"}};
  for (const auto& [code, word] : statuses) EXPECT_STREQ(PatchStatusText(code), word) << code;
  const std::pair<int32_t, const char*> risks[] = {
      {1, "Critical"}, {2, "High"},          {3, "Elevated"},     {4, "Low"},
      {5, "None"},     {6, "NotApplicable"}, {0, "NotApplicable"}};
  for (const auto& [code, word] : risks) EXPECT_STREQ(RiskText(code), word) << code;
}

}  // namespace
