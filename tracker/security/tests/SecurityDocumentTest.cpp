// The analysis document: a fixture results object gives the golden file
// byte for byte, the results object's own writer leaves out the sections
// of scanners that did not run, and the file is well-formed XML.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/time/Clock.h"
#include "os/status/StatusCodes.h"
#include "platform/FileNameC.h"
#include "tracker/security/SecurityPatchInformationC.h"
#include "tracker/security/tests/SecurityTestSupport.h"

namespace {

// Checks the analysis document as text on disk. The fixture fixes the clock and the environment
// values, Fill loads a results object with chosen records, and Write has that object write its
// document and reads the file back. One test compares the whole text with a stored file, one looks
// only for section tags under different flags and scanner properties, and one checks the status
// when the file cannot be written.
StringC T(const char* text) { return StringC::FromUtf8(text); }

class SecurityDocumentTest : public sectest::SecurityFolderTest {
 protected:
  void SetUp() override {
    SecurityFolderTest::SetUp();
    // 2024-01-02 03:04:05 UTC.
    SetClockForTest(1704164645);
    Put("SecurityPlugins", "");
    Put("MachineId", "m1");
    Put("ComputerDomain", "CORP");
    // The ampersand has to be escaped in XML, so this name also tests the escaping of environment
    // values.
    Put("UserName", "ann & bob");
    Put("UserLogonDomain", "CORP");
  }
  void TearDown() override { ResetClockForTest(); }

  // An analysis of every kind with the scan times of the fixed clock,
  // then the records of the fixture.
  void Fill(SecurityPatchInformationC& results) {
    // The analysis must come first, since a fresh one starts from empty results and would drop
    // records added before it.
    ASSERT_EQ(results.Analyze(kVrdKindAll, true), kComOk);
    // Bulletin and name are set before AddPatch because it replaces a record with the same pair.
    // The object takes over the record itself, so the returned pointer stays usable and the
    // remaining fields can be filled in afterwards.
    const auto add = [&results](const char* bulletin, const char* name, int32_t status) {
      SecurityPatchC* patch = results.CreatePatch();
      patch->BulletinId = T(bulletin);
      patch->Name = T(name);
      patch->Status = status;
      // EXPECT rather than ASSERT, because a failing ASSERT does a plain return, which a lambda
      // that returns a pointer cannot do.
      EXPECT_EQ(results.AddPatch(patch), kComOk);
      return patch;
    };
    SecurityPatchC* full = add("MS24-001", "KB100", kVrdPatchNotApplied);
    full->QNumber = T("Q100");
    full->LocationPath = T("C:\\Windows");
    full->LocationId = 7;
    full->ProductName = T("Windows");
    full->ProductId = 3;
    full->ServicePackName = T("SP1");
    full->ServicePackId = 1;
    // Holds angle brackets, an ampersand and quotes, the characters that matter for XML escaping.
    full->AnalysisText = T("Missing <critical> & \"urgent\"");
    full->PackageName = T("Patch pack");
    full->PackageVersion = T("1.2");
    full->PackageId = T("{P-1}");
    // No name: the bulletin holds its analysis only.
    SecurityPatchC* bare = add("MS24-002", "", kVrdPatchApplied);
    bare->QNumber = T("Q200");
    bare->AnalysisText = T("Installed");
    // A service pack without a product is not written.
    SecurityPatchC* noProduct = add("MS24-003", "KB300", 9);
    // The status 9 given above is no listed code, so its word in the document is "Unknown".
    noProduct->ServicePackId = 2;
    add("MS24-004", "KB400", kVrdPatchNotAnalysed);
    VulnerabilityC* weak = results.CreateVulnerability();
    weak->Name = T("Guest account");
    weak->Risk = 2;
    weak->Description = T("The guest account is enabled");
    weak->ScanTool = T("mbsa");
    ASSERT_EQ(results.AddVulnerability(weak), kComOk);
    // Only the name is set, so the risk keeps its default of 6, NotApplicable.
    VulnerabilityC* other = results.CreateVulnerability();
    other->Name = T("Shares");
    ASSERT_EQ(results.AddVulnerability(other), kComOk);
    SecurityMalwareVariantC* threat = results.CreateMalwareVariant();
    threat->Name = T("Trojan.Test");
    threat->Severity = T("High");
    threat->Category = T("Trojan");
    threat->ActionTaken = T("Removed");
    ASSERT_EQ(results.AddMalwareVariant(threat), kComOk);
    // Besides the data source values, the calls below set both scanner properties to 0. Without
    // them the writer leaves out the bulletins, vulnerabilities and threats.
    DateC date(2023, 12, 24);
    (void)results.SetDataSourceDate(&date);
    (void)results.SetDataSourceVersion(T("5.1.2"));
    (void)results.SetProperty(T("mbsa"), 0);
    (void)results.SetProperty(T("malware"), 0);
  }

  std::string Write(SecurityPatchInformationC& results, int32_t expected = kComOk) {
    FileNameC file(T(tree_.Path("out/analysis.vsa").c_str()));
    // WriteDocument does not create a missing folder, so it is made here. If no file appears, the
    // result is an empty string.
    tree_.MakeDirectory("out");
    EXPECT_EQ(results.WriteDocument(&file), expected);
    return tree_.Exists("out/analysis.vsa") ? tree_.ReadFile("out/analysis.vsa") : std::string();
  }
};

TEST_F(SecurityDocumentTest, FixtureGivesTheGoldenDocument) {
  SecurityPatchInformationC results;
  Fill(results);
  const std::string written = Write(results);
  const std::string golden = ReadWholeFile(WY_FIXTURES_DIR "/security/analysis.vsa");
  // Two empty texts would compare equal, so an empty golden file must fail before the comparison.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(written, golden);

  // Well-formed for a standard parser that fetches nothing.
  if (std::system("command -v xmllint >/dev/null 2>&1") == 0) {
    // Runs only where xmllint is installed; elsewhere the byte comparison alone decides. The
    // single quotes keep a path with spaces in one piece for the shell.
    const std::string command =
        "xmllint --noout --nonet '" + tree_.Path("out/analysis.vsa") + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
  }
}

TEST_F(SecurityDocumentTest, SectionsOnlyForScannersThatRan) {
  struct CaseT {
    const char* what;
    int32_t mbsa;     // -2: never set
    int32_t malware;  // -2: never set
    uint32_t flags;
    bool bulletins;
    bool vulnerabilities;
    bool threats;
  };
  // A section needs both its kind in the flags and a property that is not negative. With mbsa at
  // 0, the flag 0x01 or 0x02 gives bulletins and 0x10 gives vulnerabilities; malware at 3 counts
  // as run, at -1 it does not.
  const CaseT cases[] = {
      {"nothing set", -2, -2, kVrdKindAll, false, false, false},
      {"mbsa ran, patches asked", 0, -2, kVrdKindPatches, true, false, false},
      {"mbsa ran, office patches asked", 0, -2, kVrdKindOfficePatches, true, false, false},
      {"mbsa ran, vulnerabilities asked", 0, -2, kVrdKindVulnerabilities, false, true, false},
      {"malware said it failed", 0, -1, kVrdKindAll, true, true, false},
      {"malware ran", -2, 3, kVrdKindMalware, false, false, true},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case, so that a property set in one case cannot show up in the next,
    // where -2 means it was never set.
    SecurityPatchInformationC results;
    ASSERT_EQ(results.Analyze(c.flags, true), kComOk);
    if (c.mbsa != -2) (void)results.SetProperty(T("mbsa"), c.mbsa);
    if (c.malware != -2) (void)results.SetProperty(T("malware"), c.malware);
    const std::string text = Write(results);
    EXPECT_NE(text.find("<Header>"), std::string::npos);
    // The tag is searched for without its closing bracket, so it is also found when it carries
    // attributes.
    EXPECT_EQ(text.find("<Bulletins") != std::string::npos, c.bulletins);
    EXPECT_EQ(text.find("<Vulnerabilities") != std::string::npos, c.vulnerabilities);
    EXPECT_EQ(text.find("<MalwareThreats") != std::string::npos, c.threats);
  }
}

TEST_F(SecurityDocumentTest, UnwritableFileIsTheResult) {
  SecurityPatchInformationC results;
  FileNameC file(T(tree_.Path("missing/folder/analysis.vsa").c_str()));
  // The system's error, as a Win32 status.
  EXPECT_EQ(static_cast<uint32_t>(results.WriteDocument(&file)) & 0xFFFF0000u, 0x80070000u);
  // The failed write must not have created the missing parent folders either.
  EXPECT_FALSE(tree_.Exists("missing"));
  EXPECT_EQ(results.WriteDocument(nullptr), kComPointer);
}

}  // namespace
