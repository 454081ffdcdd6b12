// Security plug-ins and analysis libraries for the tests, built from one
// source. WY_PLUGIN_KIND names what a build does:
// - "mbsa": two patches (one without name), a vulnerability, the
//   data-source date and version, property "mbsa" 0;
// - "office": one patch of status Unknown;
// - "malware": one malware variant, property "malware" 0;
// - "extra": one patch (the plug-in the tests place in a sub-folder);
// - "failing": returns E_FAIL;
// - "bench": as many patches as the option SecurityBenchPatches says.
// Every plug-in first appends its kind and a line feed to the file the
// option SecurityPluginRecord names. WY_PLUGIN_NO_EXPORT exports another
// name. WY_ANALYSIS_LIBRARY builds an outside analysis library instead,
// whose results object records one patch "LIBRARY-1" when analysing
// (WY_ANALYSIS_LIBRARY_NULL: it answers no object).
// A .cc file, so that the test program's glob of *.cpp leaves it out.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/context/KVXWYContextI.h"
#include "foundation/system/ElfVersionNote.h"
#include "os/com/ComRuntime.h"
#include "tracker/security/VrdSecurityAnalysisI.h"

#define WY_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef WY_TEST_VERSION_MAJOR
#define WY_TEST_VERSION_MAJOR 11
#endif
#ifndef WY_TEST_NO_NOTE
__attribute__((section(".note.tessvale.version"), used, aligned(4))) static const auto kNote =
    MakeElfVersionNote(WY_TEST_VERSION_MAJOR, 4, 0, 0,
                       "FileVersion\0"
                       "test\0");
#endif

namespace {

StringC Text(const char* text) { return StringC(text); }

std::string Read(KVXWYContextI* context, const char* name) {
  KVXAttributeCollectionI* preferences = nullptr;
  if (context == nullptr || context->GetPreferences(&preferences) != 0 || preferences == nullptr) {
    return std::string();
  }
  std::u16string wide;
  for (const char* c = name; *c != '\0'; ++c) wide += static_cast<char16_t>(*c);
  BSTR bname = SysAllocString(wide.c_str());
  BSTR value = nullptr;
  std::string out;
  if (preferences->GetAttribute(bname, &value) == 0 && value != nullptr) {
    for (uint32_t i = 0; i < SysStringLen(value); ++i) out += static_cast<char>(value[i]);
  }
  SysFreeString(value);
  SysFreeString(bname);
  preferences->Release();
  return out;
}

[[maybe_unused]] void Record(KVXWYContextI* context, const char* kind) {
  const std::string record = Read(context, "SecurityPluginRecord");
  if (record.empty()) return;
  if (FILE* file = std::fopen(record.c_str(), "a")) {
    std::fprintf(file, "%s\n", kind);
    std::fclose(file);
  }
}

SecurityPatchC* Patch(VrdSecurityAnalysisI* results, const char* bulletin, const char* name,
                      int32_t status) {
  SecurityPatchC* patch = results->CreatePatch();
  patch->BulletinId = Text(bulletin);
  patch->Name = Text(name);
  patch->Status = status;
  return patch;
}

[[maybe_unused]] int32_t Fill(KVXWYContextI* context, VrdSecurityAnalysisI* results,
                              const std::string& kind) {
  if (kind == "failing") return static_cast<int32_t>(0x80004005u);
  if (kind == "mbsa") {
    SecurityPatchC* patch = Patch(results, "MS24-001", "KB100", kVrdPatchNotApplied);
    patch->QNumber = Text("Q100");
    patch->LocationPath = Text("C:\\Windows & more");
    patch->LocationId = 7;
    patch->ProductName = Text("Windows");
    patch->ProductId = 3;
    patch->ServicePackName = Text("SP1");
    patch->ServicePackId = 1;
    patch->AnalysisText = Text("Missing <critical>");
    if (results->AddPatch(patch) != 0) return -1;
    patch = Patch(results, "MS24-002", "", kVrdPatchApplied);
    patch->AnalysisText = Text("Installed");
    if (results->AddPatch(patch) != 0) return -1;
    VulnerabilityC* vulnerability = results->CreateVulnerability();
    vulnerability->Name = Text("Guest account");
    vulnerability->Risk = 2;
    vulnerability->Description = Text("The guest account is enabled");
    vulnerability->ScanTool = Text("mbsa");
    if (results->AddVulnerability(vulnerability) != 0) return -1;
    DateC date(2024, 1, 2);
    (void)results->SetDataSourceDate(&date);
    (void)results->SetDataSourceVersion(Text("5.1"));
    (void)results->SetProperty(Text("mbsa"), 0);
  } else if (kind == "office") {
    SecurityPatchC* patch = Patch(results, "MS24-010", "KB200", kVrdPatchUnknown);
    if (results->AddPatch(patch) != 0) return -1;
  } else if (kind == "malware") {
    SecurityMalwareVariantC* variant = results->CreateMalwareVariant();
    variant->Name = Text("Trojan.Test");
    variant->Severity = Text("High");
    variant->Category = Text("Trojan");
    variant->ActionTaken = Text("Removed");
    if (results->AddMalwareVariant(variant) != 0) return -1;
    (void)results->SetProperty(Text("malware"), 0);
  } else if (kind == "extra") {
    if (results->AddPatch(Patch(results, "EXTRA-1", "KB300", kVrdPatchWarning)) != 0) return -1;
  } else if (kind == "bench") {
    const long count = std::strtol(Read(context, "SecurityBenchPatches").c_str(), nullptr, 10);
    for (long i = 0; i < count; ++i) {
      const std::string bulletin = "MS" + std::to_string(i / 3);
      const std::string name = "KB" + std::to_string(i);
      SecurityPatchC* patch = Patch(results, bulletin.c_str(), name.c_str(), kVrdPatchNotApplied);
      patch->QNumber = Text(("Q" + std::to_string(i)).c_str());
      patch->AnalysisText = Text("Missing");
      if (results->AddPatch(patch) != 0) return -1;
    }
    (void)results->SetProperty(Text("mbsa"), 0);
  }
  return 0;
}

}  // namespace

#if defined(WY_ANALYSIS_LIBRARY)
namespace {

// A results object of the outside library: it keeps only what the
// document builders read.
class LibraryResultsC final : public VrdSecurityAnalysisI {
 public:
  SecurityPatchC* GetPatch(StringC, StringC, StringC) override { return &spare_; }
  SecurityPatchC* FindPatch(StringC, StringC) override { return nullptr; }
  SecurityPatchC* FindPatchByQNumber(StringC, StringC) override { return nullptr; }
  SecurityPatchArrayC* GetPatches(bool) override { return &patches_; }
  SecurityPatchC* CreatePatch() override { return new SecurityPatchC(); }
  int32_t AddPatch(SecurityPatchC* patch) override {
    patches_.Append(patch);
    return 0;
  }
  DateC* GetDataSourceDate() override { return &date_; }
  int32_t SetDataSourceDate(DateC*) override { return 0; }
  StringC GetDataSourceVersion() override { return StringC(); }
  int32_t SetDataSourceVersion(StringC) override { return 0; }
  ~LibraryResultsC() override = default;
  int32_t ClearAll() override { return 0; }
  int32_t AnalyzePatches(bool, bool) override { return 0; }
  VulnerabilityArrayC* GetVulnerabilities() override { return &vulnerabilities_; }
  VulnerabilityC* CreateVulnerability() override { return nullptr; }
  int32_t AddVulnerability(VulnerabilityC*) override { return 0; }
  SecurityMalwareVariantArrayC* GetMalwareVariants() override { return &malware_; }
  SecurityMalwareVariantC* CreateMalwareVariant() override { return nullptr; }
  int32_t AddMalwareVariant(SecurityMalwareVariantC*) override { return 0; }
  int32_t GetProperty(StringC) override { return 0; }
  int32_t SetProperty(StringC, int32_t) override { return 0; }
  int32_t Clear(uint32_t) override { return 0; }
  int32_t Analyze(uint32_t, bool) override {
    // One record for the life of the process: a second analysis finds it.
    if (patches_.Count() == 0) {
      auto* patch = new SecurityPatchC();
      patch->BulletinId = StringC("LIBRARY-1");
      patch->Name = StringC("KB1");
      patch->Status = kVrdPatchNotApplied;
      patches_.Append(patch);
    }
    return 0;
  }
  uint32_t GetFlags(uint32_t) override { return 0; }
  int32_t WriteDocument(FileNameC*) override { return static_cast<int32_t>(0x80004001u); }
  int32_t SubmitResults() override { return static_cast<int32_t>(0x80004001u); }

 private:
  SecurityPatchC spare_;
  SecurityPatchArrayC patches_;
  DateC date_{0, 0, 0};
  VulnerabilityArrayC vulnerabilities_;
  SecurityMalwareVariantArrayC malware_;
};

}  // namespace

WY_EXPORT VrdSecurityAnalysisI* VrdGetSecurityPatchInformation(KVXWYContextI*) {
#if defined(WY_ANALYSIS_LIBRARY_NULL)
  return nullptr;
#else
  // Made once and kept for the life of the process, as the library is.
  static auto* results = new LibraryResultsC();
  return results;
#endif
}
#elif defined(WY_PLUGIN_NO_EXPORT)
WY_EXPORT int32_t VrdSecurityPluginOther(KVXWYContextI*, VrdSecurityAnalysisI*) { return 0; }
#else
WY_EXPORT int32_t VrdSecurityPlugin(KVXWYContextI* context, VrdSecurityAnalysisI* results) {
  Record(context, WY_PLUGIN_KIND);
  return Fill(context, results, WY_PLUGIN_KIND);
}
#endif
