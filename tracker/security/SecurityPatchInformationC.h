// SecurityPatchInformationC: the program's own results object. It scans
// nothing itself: Analyze runs the security plug-ins (SecurityPlugins,
// from <QXMRInstallDir>/SecurityAnalysis/Plugins), each of which fills the
// object through VrdSecurityAnalysisI.
//
// Patches are held in three indexes: the main one by (BulletinId, Name),
// case-sensitive, which owns the records; one by (BulletinId, QNumber) and
// one by (BulletinId, Name, LocationPath), both ignoring case. A key is the
// texts joined by ";".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/time/DateTimeC.h"
#include "foundation/containers/StringKeyedHashC.h"
#include "tracker/security/VrdSecurityAnalysisI.h"

class SecurityAnalysisDocumentC;
class lod_AppInfoC;

class SecurityPatchInformationC : public VrdSecurityAnalysisI {
 public:
  SecurityPatchInformationC();
  // Clear with every kind, then the members.
  ~SecurityPatchInformationC() override;
  SecurityPatchInformationC(const SecurityPatchInformationC&) = delete;
  SecurityPatchInformationC& operator=(const SecurityPatchInformationC&) = delete;

  // The process-wide object, made on first use.
  static SecurityPatchInformationC& Instance();

  SecurityPatchC* GetPatch(StringC bulletinId, StringC names, StringC locationPath) override;
  SecurityPatchC* FindPatch(StringC bulletinId, StringC name) override;
  SecurityPatchC* FindPatchByQNumber(StringC bulletinId, StringC qNumber) override;
  SecurityPatchArrayC* GetPatches(bool analysedOnly) override;
  SecurityPatchC* CreatePatch() override;
  // The shared placeholder of GetPatch is added as a copy (the placeholder
  // stays the process's); a record already held is indexed again under
  // its present texts, not deleted.
  [[nodiscard]] int32_t AddPatch(SecurityPatchC* patch) override;
  DateC* GetDataSourceDate() override { return &dataSourceDate_; }
  int32_t SetDataSourceDate(DateC* date) override;
  StringC GetDataSourceVersion() override { return dataSourceVersion_; }
  int32_t SetDataSourceVersion(StringC version) override;
  int32_t ClearAll() override { return Clear(kVrdKindAll); }
  [[nodiscard]] int32_t AnalyzePatches(bool first, bool second) override;
  VulnerabilityArrayC* GetVulnerabilities() override { return &vulnerabilities_; }
  VulnerabilityC* CreateVulnerability() override;
  [[nodiscard]] int32_t AddVulnerability(VulnerabilityC* vulnerability) override;
  SecurityMalwareVariantArrayC* GetMalwareVariants() override { return &malware_; }
  SecurityMalwareVariantC* CreateMalwareVariant() override;
  [[nodiscard]] int32_t AddMalwareVariant(SecurityMalwareVariantC* variant) override;
  int32_t GetProperty(StringC name) override;
  int32_t SetProperty(StringC name, int32_t value) override;
  // Kinds 0x01/0x02 drop every patch, 0x10 the vulnerabilities, 0x04 the
  // malware variants. Flags, data-source date and version, scan times and
  // properties stay.
  int32_t Clear(uint32_t flags) override;
  // fresh: empties the results and runs the kinds asked; otherwise runs
  // only the kinds asked that were not analysed yet. Records the scan
  // times around the plug-ins. Returns the plug-ins' result (or the
  // package import's).
  [[nodiscard]] int32_t Analyze(uint32_t flags, bool fresh) override;
  uint32_t GetFlags(uint32_t) override { return flags_; }
  [[nodiscard]] int32_t WriteDocument(FileNameC* file) override;
  [[nodiscard]] int32_t SubmitResults() override;

  // The plug-in loop for the kinds in workFlags.
  [[nodiscard]] int32_t RunPlugins(uint32_t workFlags);
  // The patches recorded by installed security packages: every package of
  // the public and private caches whose description says SecurityPatch
  // "true" (any case) with a BulletinID and a PatchName marks the patch
  // it names as applied (when the plug-ins left it Unknown) or adds it as
  // NotApplicable, with the package that installed it. E_FAIL when there
  // is no package store.
  [[nodiscard]] int32_t ImportInstalledPatches();
  // One package's part of that; always 0.
  int32_t ImportPackagePatches(lod_AppInfoC& package);

  // The document builders over this object's own scan times.
  void AddHeader(SecurityAnalysisDocumentC* document);
  void AddBulletins(SecurityAnalysisDocumentC* document);
  void AddVulnerabilities(SecurityAnalysisDocumentC* document);
  void AddMalwareThreats(SecurityAnalysisDocumentC* document);

  // Submission helpers: removes earlier analysis results (".vsa",
  // ".vsa.gz") from the machine's upload directory; gzips source into
  // target, removing a partial target on failure.
  [[nodiscard]] int32_t ClearUploadDirectory();
  [[nodiscard]] int32_t CompressFile(const FileNameC& source, const FileNameC& target);

  // The folder the upload library is looked for from (see UploadBridge.h);
  // empty, the default, for the program's own.
  void SetProgramFolder(const StringC& folder) { programFolder_ = folder; }

  const DateTimeC& ScanStart() const { return scanStart_; }
  const DateTimeC& ScanEnd() const { return scanEnd_; }

 private:
  struct IndexedT;
  class MainIndexC;
  class RefIndexC;

  // Takes the record out of every index without deleting it.
  void Unindex(SecurityPatchC* patch);
  void Index(SecurityPatchC* patch);

  SecurityPatchArrayC allPatches_;
  SecurityPatchArrayC analysedPatches_;
  std::unique_ptr<MainIndexC> main_;
  std::unique_ptr<RefIndexC> byQNumber_;
  std::unique_ptr<RefIndexC> byLocation_;
  // Where each held record is indexed.
  std::unordered_map<SecurityPatchC*, IndexedT> held_;
  uint32_t flags_ = 0;
  DateC dataSourceDate_;
  StringC dataSourceVersion_;
  VulnerabilityArrayC vulnerabilities_;
  SecurityMalwareVariantArrayC malware_;
  DateTimeC scanStart_;
  DateTimeC scanEnd_;
  // By lower-cased name.
  std::map<std::string, int32_t> properties_;
  StringC programFolder_;
};
