// The package record: its values, the description read on demand and the
// install date taken from the package directory when the catalogue has
// none.
#include "packages/cache/lod_AppInfoC.h"

#include <strings.h>

#include "common/time/DateTimeC.h"
#include "foundation/context/WYContextC.h"
#include "foundation/ui/ngi_ImageInteractionI.h"
#include "foundation/ui/ngi_InteractionManagerI.h"
#include "foundation/ui/ngi_OutputStringC.h"
#include "foundation/ui/ngi_StringManagerC.h"
#include "os/status/StatusCodes.h"
#include "packages/describe/osd_BaseC.h"
#include "packages/describe/osd_Elements.h"
#include "packages/describe/osd_Interfaces.h"
#include "platform/FileNameC.h"
#include "platform/FileServiceC.h"

namespace {

// The package kinds: the prefixes of a package directory's files.
const char kKindPackage[] = "pkg";
const char kKindStaged[] = "stg";
const char kKindBase[] = "base";

KVXStringC TextOf(const char* text) { return KVXStringC(text != nullptr ? text : ""); }

}  // namespace

StringC lod_DescriptionPrefix(uint32_t contextFlags) {
  if ((contextFlags & kWYContextFlag10) != 0) return StringC(kKindBase, "system-8");
  if ((contextFlags & (kWYContextFlag1 | kWYContextFlag2 | kWYContextFlag40)) ==
      (kWYContextFlag1 | kWYContextFlag40)) {
    return StringC(kKindStaged, "system-8");
  }
  return StringC(kKindPackage, "system-8");
}

lod_AppInfoC::lod_AppInfoC()
    : factory_(std::make_unique<osd_DocumentFactoryC>()), type_("Application") {}

lod_AppInfoC::lod_AppInfoC(const lod_AppInfoValuesT& values)
    : factory_(std::make_unique<osd_DocumentFactoryC>()), values_(values) {}

lod_AppInfoC::lod_AppInfoC(const lod_AppInfoC& other)
    : image_(other.image_ ? std::make_unique<ngi_ImageSpecC>(*other.image_) : nullptr),
      factory_(std::make_unique<osd_DocumentFactoryC>(*other.factory_)),
      documentRefused_(other.documentRefused_),
      values_(other.values_),
      type_(other.type_) {}

lod_AppInfoC& lod_AppInfoC::operator=(const lod_AppInfoC& other) {
  if (this == &other) return *this;
  UnloadDocument();
  image_ = other.image_ ? std::make_unique<ngi_ImageSpecC>(*other.image_) : nullptr;
  factory_ = std::make_unique<osd_DocumentFactoryC>(*other.factory_);
  documentRefused_ = other.documentRefused_;
  values_ = other.values_;
  type_ = other.type_;
  return *this;
}

lod_AppInfoC::~lod_AppInfoC() { UnloadDocument(); }

const char* lod_AppInfoC::GetCatalogOrPackageName() const {
  return values_.catalogName ? values_.catalogName->c_str() : GetPackageName();
}

void lod_AppInfoC::SetImage(const ngi_ImageSpecC* image) {
  image_ = image != nullptr ? std::make_unique<ngi_ImageSpecC>(*image) : nullptr;
}

void lod_AppInfoC::SetPolicyValues(const lod_AppInfoValuesT& values) {
  values_.policyName = values.policyName;
  values_.policyGuid = values.policyGuid;
  values_.policyVersion = values.policyVersion;
  values_.policyType = values.policyType;
  values_.objectId = values.objectId;
  values_.installType = values.installType;
  values_.exclusive = values.exclusive;
  values_.securityPatchName = values.securityPatchName;
  values_.removable = values.removable;
  values_.policyInstalled = values.policyInstalled;
}

void lod_AppInfoC::LoadDocument() {
  if (document_ != nullptr || documentRefused_ || !values_.packageName || !values_.directoryPath) {
    return;
  }
  WYContextC* context = WYContextC::GetCurrent();
  const StringC prefix =
      lod_DescriptionPrefix(context != nullptr ? context->GetFlags() : kWYContextDefaultFlags);
  const FileNameC path(StringC(values_.directoryPath->c_str(), "system-8"),
                       prefix + StringC(".osd", "ascii"));
  const StringC name = path.GetNormalizedName();
  char* bytes = name.ToSystem8();
  if (bytes == nullptr) return;
  osd_DocumentI* document = factory_->Load(bytes, nullptr);
  name.FreeSystem8(bytes);
  if (document == nullptr) {
    documentRefused_ = factory_->GetError(nullptr) == 3;
    return;
  }
  const char* named = nullptr;
  if (!document->GetName(&named) || named == nullptr ||
      strcasecmp(named, values_.packageName->c_str()) != 0) {
    factory_->Release(document);
    return;
  }
  document_ = document;
  values_.selfUpdate = document->IsSelfUpdate();
  values_.selfPatch = document->IsSelfPatch();
}

void lod_AppInfoC::UnloadDocument() {
  if (document_ == nullptr) return;
  factory_->Release(document_);
  document_ = nullptr;
}

KVXStringC lod_AppInfoC::GetVersion() {
  LoadDocument();
  const char* version = nullptr;
  if (document_ != nullptr) (void)document_->GetVersion(&version);
  return TextOf(version);
}

KVXStringC lod_AppInfoC::GetTitle() {
  LoadDocument();
  const char* title = nullptr;
  if (document_ != nullptr) (void)document_->GetTitle(&title);
  return TextOf(title);
}

std::unique_ptr<StringMapC> lod_AppInfoC::GetSymbols() {
  LoadDocument();
  if (document_ == nullptr) return nullptr;
  auto symbols = std::make_unique<StringMapC>(true);
  osd_IteratorC it;
  osd_IteratorC end;
  document_->Begin(&it);
  document_->End(&end);
  for (; it != end; ++it) {
    osd_BaseI* child = it.Current();
    if (child == nullptr || child->GetTypeId() != &osd_PropertyC::kTypeId) continue;
    const auto* property = dynamic_cast<const osd_PropertyI*>(child);
    if (property != nullptr) (void)symbols->Put(property->GetName(), property->GetValue());
  }
  return symbols;
}

osd_DocumentI* lod_AppInfoC::GetDocument(std::optional<std::string>* error,
                                         ngi_InteractionManagerI* manager) {
  LoadDocument();
  if (error == nullptr) return document_;
  error->reset();
  if (document_ != nullptr) return document_;
  const char* reason = nullptr;
  (void)factory_->GetError(&reason);
  if (reason == nullptr) reason = "";
  if (manager == nullptr) {
    *error = std::string(reason);
    return nullptr;
  }
  ngi_OutputStringC message;
  (void)ngi_FormatCodeMessage(manager->GetStringManager(), &message, nullptr,
                              kMsgPkgRecordCannotOpen, StatusDefaultText(kMsgPkgRecordCannotOpen),
                              reason);
  *error = std::string(message.GetText() != nullptr ? message.GetText() : "");
  return nullptr;
}

StringC lod_AppInfoC::GetInstallDate() {
  if (values_.installDate.IsEmpty() && values_.directoryPath) {
    const FileNameC directory(StringC(values_.directoryPath->c_str(), "system-8"));
    const int64_t created = GetFileService()->GetCreationTime(directory);
    if (created != 0) {
      DateTimeC date;
      date.SetFromTime(created);
      date.ConvertZone(kZoneKindLocal);
      StringC text;
      if (date.Format(&text, false) == 0) values_.installDate = text;
    }
  }
  return values_.installDate;
}
