// The node classes of the security-analysis document and its builders.
#include "tracker/security/SecurityAnalysisDocument.h"

#include <string>

#include "config/EnvPreferencesC.h"
#include "config/names/PreferenceNames.h"
#include "os/status/IgnoreStatus.h"
#include "platform/FileNameC.h"
#include "tracker/security/SecurityTargets.h"
#include "tracker/security/VrdSecurityAnalysisI.h"
#include "xml/XmlOutputStreamC.h"

namespace {

StringC Number(int32_t value) { return StringC::FromUtf8(std::to_string(value)); }

// An element class that only names itself.
template <typename Base>
class NamedNodeM final : public Base {
 public:
  explicit NamedNodeM(const char* name) : name_(name) {}
  void GetName(StringC& name) override { name = StringC::Ascii(name_); }

 private:
  const char* name_;
};

using ParentNodeC = NamedNodeM<XmlParentAndAttrsC>;
using LeafNodeC = NamedNodeM<XmlChildAndAttrsC>;
using TextNodeC = NamedNodeM<XmlChildAndTextC>;

// A leaf with attributes and a text: the attributes are written first.
class AttrsAndTextNodeC final : public XmlChildAndAttrsC {
 public:
  explicit AttrsAndTextNodeC(const char* name) : name_(name) {}
  void GetName(StringC& name) override { name = StringC::Ascii(name_); }
  [[nodiscard]] int32_t AddText(const StringC& text) override { return text_.AppendText(text); }
  [[nodiscard]] int32_t WriteContent(XmlOutputStreamI* writer) override {
    IgnoreStatus(WriteAttributes(writer),
                 "the writer keeps its first failure and returns it from Finish");
    return text_.Write(writer);
  }

 private:
  const char* name_;
  XmlTextC text_;
};

// The builders set attributes and text on nodes of their own making; none
// of those calls can fail.
void Set(XmlNodeI* node, const char* name, const StringC& value) {
  (void)node->SetAttribute(StringC::Ascii(name), value);
}

void Add(XmlNodeI* parent, XmlNodeI* child) { (void)parent->AddChild(child); }

XmlNodeI* TextChild(XmlNodeI* parent, const char* name, const StringC& text) {
  auto* node = new TextNodeC(name);
  (void)node->AddText(text);
  Add(parent, node);
  return node;
}

StringC TimeText(const DateTimeC& time) {
  StringC text;
  (void)time.Format(&text, true);
  return text;
}

StringC Option(EnvPreferencesC& preferences, const StringC& name) {
  return preferences.GetValueByName(name, true);
}

}  // namespace

void SecurityAnalysisDocumentC::GetName(StringC& name) {
  name = StringC::Ascii("SecurityAnalysis");
}
void SecurityAnalysisDocumentC::GetPublicId(StringC& id) { GetName(id); }
void SecurityAnalysisDocumentC::GetSystemId(StringC& id) {
  id = StringC::Ascii(kSecurityAnalysisDtd);
}

int32_t AddSecurityHeader(VrdSecurityAnalysisI* results, XmlDocumentC* document,
                          const DateTimeC& scanStart, const DateTimeC& scanEnd) {
  auto* header = new ParentNodeC("Header");
  TextChild(header, "SchemaVersion", StringC::Ascii("7.7"));
  DateTimeC now;
  now.SetToNow(kZoneKindUtc);
  TextChild(header, "DateTime", TimeText(now));
  TextChild(header, "ScanStart", TimeText(scanStart));
  TextChild(header, "ScanEnd", TimeText(scanEnd));
  if (const DateC* date = results->GetDataSourceDate(); date != nullptr && date->IsValid()) {
    StringC text;
    (void)date->Format(&text);
    TextChild(header, "DataSourceDate", text);
  }
  const StringC version = results->GetDataSourceVersion();
  if (!version.IsEmpty()) TextChild(header, "DataSourceVersion", version);
  EnvPreferencesC preferences;
  auto* computer = new LeafNodeC("Computer");
  Set(computer, "Name", Option(preferences, env_name::MachineId));
  Set(computer, "Domain", Option(preferences, env_name::ComputerDomain));
  Add(header, computer);
  auto* user = new LeafNodeC("User");
  Set(user, "Name", Option(preferences, env_name::UserName));
  Set(user, "Domain", Option(preferences, env_name::UserLogonDomain));
  Add(header, user);
  Add(document, header);
  return 0;
}

namespace {

XmlNodeI* Analysis(const SecurityPatchC& patch) {
  auto* analysis = new AttrsAndTextNodeC("Analysis");
  Set(analysis, "Status", StringC::Ascii(PatchStatusText(patch.Status)));
  (void)analysis->AddText(patch.AnalysisText);
  return analysis;
}

XmlNodeI* Bulletin(const SecurityPatchC& patch) {
  auto* bulletin = new ParentNodeC("Bulletin");
  Set(bulletin, "BulletinId", patch.BulletinId);
  if (patch.Name.IsEmpty()) {
    Add(bulletin, Analysis(patch));
    return bulletin;
  }
  auto* node = new ParentNodeC("Patch");
  Set(node, "Name", patch.Name);
  if (!patch.QNumber.IsEmpty()) Set(node, "QNumber", patch.QNumber);
  if (!patch.LocationPath.IsEmpty()) Set(node, "LocationPath", patch.LocationPath);
  if (patch.LocationId != 0) Set(node, "LocationId", Number(patch.LocationId));
  if (patch.ProductId != 0) {
    auto* product = new ParentNodeC("Product");
    Set(product, "Name", patch.ProductName);
    Set(product, "ProductId", Number(patch.ProductId));
    if (patch.ServicePackId != 0) {
      auto* servicePack = new LeafNodeC("ServicePack");
      Set(servicePack, "Name", patch.ServicePackName);
      Set(servicePack, "ServicePackId", Number(patch.ServicePackId));
      Add(product, servicePack);
    }
    Add(node, product);
  }
  Add(node, Analysis(patch));
  if (!patch.PackageName.IsEmpty()) {
    auto* package = new LeafNodeC("Package");
    Set(package, "Name", patch.PackageName);
    Set(package, "Version", patch.PackageVersion);
    Set(package, "PackageId", patch.PackageId);
    Add(node, package);
  }
  Add(bulletin, node);
  return bulletin;
}

}  // namespace

int32_t AddSecurityBulletins(VrdSecurityAnalysisI* results, XmlDocumentC* document) {
  auto* bulletins = new ParentNodeC("Bulletins");
  if (SecurityPatchArrayC* patches = results->GetPatches(true)) {
    for (SecurityPatchC* patch : patches->Items()) {
      if (patch != nullptr) Add(bulletins, Bulletin(*patch));
    }
  }
  Add(document, bulletins);
  return 0;
}

int32_t AddSecurityVulnerabilities(VrdSecurityAnalysisI* results, XmlDocumentC* document) {
  auto* list = new ParentNodeC("Vulnerabilities");
  if (VulnerabilityArrayC* found = results->GetVulnerabilities()) {
    for (VulnerabilityC* vulnerability : found->Items()) {
      if (vulnerability == nullptr) continue;
      auto* node = new AttrsAndTextNodeC("Vulnerability");
      Set(node, "Name", vulnerability->Name);
      Set(node, "Risk", StringC::Ascii(RiskText(vulnerability->Risk)));
      Set(node, "ScanTool", vulnerability->ScanTool);
      (void)node->AddText(vulnerability->Description);
      Add(list, node);
    }
  }
  Add(document, list);
  return 0;
}

int32_t AddSecurityMalwareThreats(VrdSecurityAnalysisI* results, XmlDocumentC* document) {
  auto* list = new ParentNodeC("MalwareThreats");
  if (SecurityMalwareVariantArrayC* found = results->GetMalwareVariants()) {
    for (SecurityMalwareVariantC* variant : found->Items()) {
      if (variant == nullptr) continue;
      auto* node = new ParentNodeC("MalwareThreat");
      Set(node, "Name", variant->Name);
      Set(node, "Scanner", StringC::Ascii(kSecurityAnalysisScanner));
      TextChild(node, "Severity", variant->Severity);
      TextChild(node, "Category", variant->Category);
      TextChild(node, "ActionTaken", variant->ActionTaken);
      Add(list, node);
    }
  }
  Add(document, list);
  return 0;
}

int32_t SaveSecurityDocument(const FileNameC& file, XmlDocumentC* document) {
  return SecurityHresult(SaveXmlDocument(&file, document));
}
