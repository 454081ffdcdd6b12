// The results of a security analysis as plug-ins and the outside analysis
// library see them: the three record layouts, their arrays, the results
// interface and the plug-in export.
//
// This header is shared with libraries built apart from the program, so
// the records' field order and the interface's operation order are a
// layout contract: append only. Records are plain objects whose texts are
// StringC values; the results object creates them and the plug-in fills
// them in place. A plug-in links the common library's objects and
// libvrdcmn.so, so that its StringC values share the process's strings.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/text/StringC.h"
#include "common/time/DateTimeC.h"

class FileNameC;
class KVXWYContextI;

// Analysis kinds: the bits of the flags of Analyze, Clear and GetFlags.
constexpr uint32_t kVrdKindPatches = 0x01;          // "mbsa"
constexpr uint32_t kVrdKindOfficePatches = 0x02;    // "office"
constexpr uint32_t kVrdKindMalware = 0x04;          // "malware"
constexpr uint32_t kVrdKindDevices = 0x08;          // "ldevmgr", nothing held here
constexpr uint32_t kVrdKindVulnerabilities = 0x10;  // "mbsa"
constexpr uint32_t kVrdKindAll = 0xFFFFFFFFu;

// Patch status codes.
enum VrdPatchStatusE : int32_t {
  kVrdPatchNotApplied = 0,
  kVrdPatchUnknown = 1,
  kVrdPatchNotAnalysed = 2,
  kVrdPatchWarning = 3,
  kVrdPatchNotApplicable = 4,
  kVrdPatchSuperseded = 5,
  kVrdPatchApplied = 6,
};

// Risk codes of a vulnerability; 6 and any unlisted code are
// "NotApplicable".
constexpr int32_t kVrdRiskNotApplicable = 6;

// The document's word for a status ("Unknown" for any unlisted code) and
// for a risk.
const char* PatchStatusText(int32_t status);
const char* RiskText(int32_t risk);

// A growable array of 32-bit identifiers.
class VrdIdArrayC {
 public:
  uint32_t Count() const { return static_cast<uint32_t>(ids_.size()); }
  int32_t At(uint32_t index) const { return index < ids_.size() ? ids_[index] : 0; }
  void Append(int32_t id) { ids_.push_back(id); }
  void RemoveAll() { ids_.clear(); }

 private:
  std::vector<int32_t> ids_;
};

// The records' operations are defined here, so that every module that
// includes this header has their type information (the sanitizers' checks
// of a virtual call look for it in the calling module).

// One patch as analysed.
class SecurityPatchC {
 public:
  using IdArrayC = VrdIdArrayC;

  SecurityPatchC() = default;
  SecurityPatchC(const SecurityPatchC&) = default;
  SecurityPatchC& operator=(const SecurityPatchC&) = default;
  virtual ~SecurityPatchC() = default;
  // Deletes the record.
  virtual void Delete() { delete this; }
  // Empties every text and array; numbers 0, status NotAnalysed.
  virtual void Reset() { *this = SecurityPatchC(); }

  StringC BulletinId;
  // In a GetPatch query several names separated by ";".
  StringC Name;
  StringC QNumber;
  StringC LocationPath;
  int32_t LocationId = 0;  // 0: none
  StringC ProductName;
  int32_t ProductId = 0;  // 0: no product
  StringC ServicePackName;
  int32_t ServicePackId = 0;  // 0: no service pack
  int32_t Status = kVrdPatchNotAnalysed;
  StringC AnalysisText;
  // The package that installed the patch.
  StringC PackageName;
  StringC PackageVersion;
  StringC PackageId;
  // For the plug-ins' own use; nothing in the program reads them.
  int32_t PluginNumber = 0;
  StringC PluginText1;
  StringC PluginText2;
  StringC PluginText3;
  IdArrayC PluginIds1;
  IdArrayC PluginIds2;
  IdArrayC PluginIds3;
};

class VulnerabilityC {
 public:
  virtual ~VulnerabilityC() = default;
  virtual void Delete() { delete this; }
  // Empties the texts; risk NotApplicable.
  virtual void Reset() { *this = VulnerabilityC(); }

  StringC Name;
  int32_t Risk = kVrdRiskNotApplicable;
  StringC Description;
  StringC ScanTool;
};

class SecurityMalwareVariantC {
 public:
  virtual ~SecurityMalwareVariantC() = default;
  virtual void Delete() { delete this; }
  // Empties the texts; number 0.
  virtual void Reset() { *this = SecurityMalwareVariantC(); }

  StringC Name;
  StringC Severity;
  StringC Category;
  StringC ActionTaken;
  int32_t PluginNumber = 0;
};

// An array of record pointers in the order they were appended; it does
// not own the records unless its owner says so.
template <typename T>
class VrdRecordArrayM {
 public:
  uint32_t Count() const { return static_cast<uint32_t>(items_.size()); }
  // Null past the end.
  T* At(uint32_t index) const { return index < items_.size() ? items_[index] : nullptr; }
  void Append(T* item) { items_.push_back(item); }
  void RemoveAll() { items_.clear(); }
  void Reserve(uint32_t count) { items_.reserve(count); }
  std::vector<T*>& Items() { return items_; }

 private:
  std::vector<T*> items_;
};

class SecurityPatchArrayC : public VrdRecordArrayM<SecurityPatchC> {
 public:
  // By BulletinId, then Name, each compared on its UTF-8 bytes.
  void Sort();
};
using VulnerabilityArrayC = VrdRecordArrayM<VulnerabilityC>;
using SecurityMalwareVariantArrayC = VrdRecordArrayM<SecurityMalwareVariantC>;

// The results of one analysis. Pointers handed out are borrowed: records
// live until Clear, a replacing AddPatch or the object's end.
class VrdSecurityAnalysisI {
 public:
  // The record of the first name (names separated by ";") whose status is
  // not Unknown, else the last Unknown one found; else the record at
  // (bulletin, names, location); else a shared placeholder with status
  // NotApplicable carrying the query's texts, overwritten by the next
  // query that finds nothing. Never null.
  virtual SecurityPatchC* GetPatch(StringC bulletinId, StringC names, StringC locationPath) = 0;
  // Case-sensitive lookup by (bulletin, name); null when none.
  virtual SecurityPatchC* FindPatch(StringC bulletinId, StringC name) = 0;
  // Lookup ignoring case by (bulletin, QNumber); null when none.
  virtual SecurityPatchC* FindPatchByQNumber(StringC bulletinId, StringC qNumber) = 0;
  // Every record (analysedOnly: those not NotAnalysed), sorted; valid
  // until the next call with the same argument or a Clear.
  virtual SecurityPatchArrayC* GetPatches(bool analysedOnly) = 0;
  // A new record the caller owns until AddPatch.
  virtual SecurityPatchC* CreatePatch() = 0;
  // Takes the record over, replacing one of the same (bulletin, name).
  // E_FAIL for null.
  [[nodiscard]] virtual int32_t AddPatch(SecurityPatchC* patch) = 0;
  virtual DateC* GetDataSourceDate() = 0;
  // Keeps the latest date given.
  virtual int32_t SetDataSourceDate(DateC* date) = 0;
  virtual StringC GetDataSourceVersion() = 0;
  // Keeps the highest version given.
  virtual int32_t SetDataSourceVersion(StringC version) = 0;
  virtual ~VrdSecurityAnalysisI() = default;
  virtual int32_t ClearAll() = 0;
  [[nodiscard]] virtual int32_t AnalyzePatches(bool first, bool second) = 0;
  virtual VulnerabilityArrayC* GetVulnerabilities() = 0;
  virtual VulnerabilityC* CreateVulnerability() = 0;
  // E_INVALIDARG for null.
  [[nodiscard]] virtual int32_t AddVulnerability(VulnerabilityC* vulnerability) = 0;
  virtual SecurityMalwareVariantArrayC* GetMalwareVariants() = 0;
  virtual SecurityMalwareVariantC* CreateMalwareVariant() = 0;
  // E_INVALIDARG for null.
  [[nodiscard]] virtual int32_t AddMalwareVariant(SecurityMalwareVariantC* variant) = 0;
  // The stored value, or E_FAIL when the name (any case) was never set.
  virtual int32_t GetProperty(StringC name) = 0;
  virtual int32_t SetProperty(StringC name, int32_t value) = 0;
  // Empties the results of the kinds in flags.
  virtual int32_t Clear(uint32_t flags) = 0;
  // Runs the analysis of the kinds in flags (fresh: from empty results).
  [[nodiscard]] virtual int32_t Analyze(uint32_t flags, bool fresh) = 0;
  virtual uint32_t GetFlags(uint32_t reserved) = 0;
  // Writes the analysis document of these results to file.
  [[nodiscard]] virtual int32_t WriteDocument(FileNameC* file) = 0;
  // Writes, keeps a copy and uploads the analysis document.
  [[nodiscard]] virtual int32_t SubmitResults() = 0;
};

// The export of a security plug-in, named "VrdSecurityPlugin".
using VrdSecurityPluginFn = int32_t (*)(KVXWYContextI* context, VrdSecurityAnalysisI* results);
// The export of the outside analysis library, named
// "VrdGetSecurityPatchInformation": its results object for the context.
using VrdGetSecurityPatchInformationFn = VrdSecurityAnalysisI* (*)(KVXWYContextI* context);

inline constexpr char kVrdPluginExport[] = "VrdSecurityPlugin";
inline constexpr char kVrdLibraryExport[] = "VrdGetSecurityPatchInformation";
