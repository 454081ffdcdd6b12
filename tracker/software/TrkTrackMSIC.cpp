// The installer products through the installer library's proxy.
#include "tracker/software/TrkTrackMSIC.h"

#include <memory>
#include <string>

#include "common/refcount/RefPtrM.h"
#include "common/text/ArgListC.h"
#include "common/trace/TraceVarRefC.h"
#include "config/options/TrackerOptions.h"
#include "foundation/errors/ErrorPosting.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "tracker/track/TrkTrackerGUIC.h"

namespace {

TraceVarRefC g_trace("Tracker/Packages");

// Every installer text is read into this many bytes.
constexpr uint32_t kTextBytes = 256;

using EnumProductsFn = uint32_t (*)(uint32_t index, char* product);
using QueryProductStateFn = int32_t (*)(const char* product);
using GetProductInfoFn = uint32_t (*)(const char* product, const char* property, char* buffer,
                                      uint32_t* chars);
using SetInternalUiFn = int32_t (*)(int32_t level, void** window);
using OpenProductFn = uint32_t (*)(const char* product, MSIHANDLE* handle);
using OpenDatabaseFn = uint32_t (*)(const char* path, const char* persist, MSIHANDLE* database);
using GetPropertyFn = uint32_t (*)(MSIHANDLE handle, const char* name, char* buffer,
                                   uint32_t* chars);
using OpenViewFn = uint32_t (*)(MSIHANDLE database, const char* query, MSIHANDLE* view);
using ViewExecuteFn = uint32_t (*)(MSIHANDLE view, MSIHANDLE record);
using ViewFetchFn = uint32_t (*)(MSIHANDLE view, MSIHANDLE* record);
using RecordGetStringFn = uint32_t (*)(MSIHANDLE record, uint32_t field, char* buffer,
                                       uint32_t* chars);
using CloseHandleFn = uint32_t (*)(MSIHANDLE handle);

template <typename FunctionT>
FunctionT As(void* address) {
  return reinterpret_cast<FunctionT>(address);
}

StringC Text(const std::string& text) { return StringC(text.c_str(), "system-8"); }

void Trace(const char* text, const ArgListC& args = NoArgs) {
  if (g_trace.IsEnabled()) g_trace.Print(text, args);
}

void Log(uint32_t code) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code)),
                 "a log line that cannot be written has nowhere else to go");
  }
}

// A text handed out by a function of the (handle, name, buffer, chars)
// kind into 256 bytes; false when the call fails or the text is longer.
template <typename CallT>
bool ReadText(CallT call, std::string* value) {
  char buffer[kTextBytes] = {};
  uint32_t chars = kTextBytes;
  if (call(buffer, &chars) != kErrorSuccess) return false;
  *value = buffer;
  return true;
}

// The product properties recorded for every product, in order.
constexpr const char* kProductProperties[] = {
    "InstalledProductName",
    "HelpLink",
    "HelpTelephone",
    "InstallLocation",
    "InstallSource",
    "Publisher",
    "LocalPackage",
    "URLInfoAbout",
    "URLUpdateInfo",
    "VersionMinor",
    "VersionMajor",
    "Transforms",
    "Language",
    "AssignmentType",
    "PackageCode",
    "Version",
};

}  // namespace

TrkTrackMSIC::TrkTrackMSIC() {
  if (!proxy_.IsLoaded()) Log(kMsgTrkMsiUnavailable);
}

bool TrkTrackMSIC::ProductInfo(const std::string& code, const char* property, std::string* value) {
  auto getInfo = As<GetProductInfoFn>(proxy_.MsiGetProductInfoA);
  if (getInfo == nullptr) return false;
  return ReadText(
      [&](char* buffer, uint32_t* chars) { return getInfo(code.c_str(), property, buffer, chars); },
      value);
}

uint32_t TrkTrackMSIC::CountProducts() {
  auto enumProducts = As<EnumProductsFn>(proxy_.MsiEnumProductsA);
  if (enumProducts == nullptr) return 0;
  uint32_t count = 0;
  char code[kMsiCodeChars] = {};
  while (enumProducts(count, code) == kErrorSuccess) ++count;
  return count;
}

int32_t TrkTrackMSIC::AddProperty(KVXWYTInventoryEntityI* entity, const StringC& name,
                                  const StringC& value) {
  const int32_t status = AddPropertyEntity(entity, name, value, StringC(), true);
  Trace("MSI property tracked: %s=%s\n", Args(name).Add(value));
  return status;
}

int32_t TrkTrackMSIC::AddProductInfo(KVXWYTInventoryEntityI* entity, const StringC& productCode,
                                     const StringC& name) {
  std::string value;
  const std::string property = name.ToStdString();
  if (ProductInfo(productCode.ToStdString(), property.c_str(), &value)) {
    (void)AddProperty(entity, name, Text(value));
  }
  return 0;
}

StringC TrkTrackMSIC::QueryPropertyValue(MSIHANDLE database, const StringC& name) {
  auto openView = As<OpenViewFn>(proxy_.MsiDatabaseOpenViewA);
  auto execute = As<ViewExecuteFn>(proxy_.MsiViewExecute);
  auto fetch = As<ViewFetchFn>(proxy_.MsiViewFetch);
  auto getString = As<RecordGetStringFn>(proxy_.MsiRecordGetStringA);
  auto close = As<CloseHandleFn>(proxy_.MsiCloseHandle);
  if (openView == nullptr || execute == nullptr || fetch == nullptr || getString == nullptr ||
      close == nullptr) {
    return StringC();
  }
  // The names asked for are the tracker's own constants.
  const std::string query =
      "SELECT Value FROM Property WHERE Property = '" + name.ToStdString() + "'";
  MSIHANDLE view = 0;
  MSIHANDLE record = 0;
  std::string value;
  if (openView(database, query.c_str(), &view) == kErrorSuccess &&
      execute(view, 0) == kErrorSuccess && fetch(view, &record) == kErrorSuccess) {
    if (!ReadText(
            [&](char* buffer, uint32_t* chars) { return getString(record, 1, buffer, chars); },
            &value)) {
      value.clear();
    }
  }
  if (record != 0) IgnoreStatus(close(record), "closing a handle only read from changes no result");
  if (view != 0) IgnoreStatus(close(view), "closing a handle only read from changes no result");
  return Text(value);
}

void TrkTrackMSIC::AddDatabaseProperties(KVXWYTInventoryEntityI* entity, const StringC& productCode,
                                         const StringArrayC& names, bool openProduct) {
  auto setUi = As<SetInternalUiFn>(proxy_.MsiSetInternalUI);
  auto openProductFn = As<OpenProductFn>(proxy_.MsiOpenProductA);
  auto openDatabase = As<OpenDatabaseFn>(proxy_.MsiOpenDatabaseA);
  auto getProperty = As<GetPropertyFn>(proxy_.MsiGetPropertyA);
  auto close = As<CloseHandleFn>(proxy_.MsiCloseHandle);
  if (setUi != nullptr) (void)setUi(kMsiUiNone, nullptr);
  const std::string code = productCode.ToStdString();
  MSIHANDLE handle = 0;
  if (openProduct) {
    if (openProductFn == nullptr || openProductFn(code.c_str(), &handle) != kErrorSuccess) return;
  } else {
    std::string package;
    if (openDatabase == nullptr || !ProductInfo(code, "LocalPackage", &package) ||
        openDatabase(package.c_str(), reinterpret_cast<const char*>(kMsiDbOpenReadOnly), &handle) !=
            kErrorSuccess) {
      return;
    }
  }
  for (uint32_t i = 0; i < names.Count(); ++i) {
    const StringC& name = *names.At(i);
    StringC value;
    if (openProduct) {
      std::string text;
      const std::string property = name.ToStdString();
      if (getProperty != nullptr && ReadText(
                                        [&](char* buffer, uint32_t* chars) {
                                          return getProperty(handle, property.c_str(), buffer,
                                                             chars);
                                        },
                                        &text)) {
        value = Text(text);
      }
    } else {
      value = QueryPropertyValue(handle, name);
    }
    if (!value.IsEmpty()) (void)AddProperty(entity, name, value);
  }
  if (close != nullptr)
    IgnoreStatus(close(handle), "closing a handle only read from changes no result");
}

int32_t TrkTrackMSIC::Track(KVXWYTInventoryI* inventory, void*, void*) {
  Trace("Started tracking packages\n");
  int32_t result = 0;
  const bool enabled = Preferences().GetBool(trk_opt::MSI, false);
  const bool machine = Preferences().GetBool(trk_opt::IncludeMachineInventory, false);
  const bool user = Preferences().GetBool(trk_opt::IncludeUserInventory, false);
  auto enumProducts = As<EnumProductsFn>(proxy_.MsiEnumProductsA);
  RefPtrM<KVXWYTInventoryEntityI> root;
  if (enabled && proxy_.IsLoaded() && enumProducts != nullptr && inventory != nullptr &&
      inventory->GetRootEntity(root.Out()) == 0 && root != nullptr) {
    Log(kMsgTrkStartedPackages);
    std::unique_ptr<StringArrayC> open(Preferences().GetList(trk_opt::MSIOpenProducts, true));
    const auto opens = [&open](const StringC& code) {
      for (uint32_t i = 0; open != nullptr && i < open->Count(); ++i) {
        const StringC& item = *open->At(i);
        if (item == StringC::Ascii("*") || EqualsIgnoringCase(item, code)) return true;
      }
      return false;
    };
    const bool trackKeys = Preferences().GetBool(trk_opt::TrackProductKey, false);
    TrkTrackerGUIC* gui = TrkTrackerGUIC::GetInstance();
    if (gui != nullptr) gui->SetProgressRange(CountProducts());
    auto queryState = As<QueryProductStateFn>(proxy_.MsiQueryProductStateA);

    char codeBuffer[kMsiCodeChars] = {};
    for (uint32_t index = 0; enumProducts(index, codeBuffer) == kErrorSuccess; ++index) {
      if (gui != nullptr) gui->StepProgress();
      TrkTrackerGUIC::ProcessMessages();
      if (TrkTrackerGUIC::IsCancelled()) break;
      if (result != 0) continue;
      const std::string code = codeBuffer;
      const int32_t state = queryState != nullptr ? queryState(code.c_str()) : kMsiStateUnknown;
      std::string assignment;
      if (!ProductInfo(code, "AssignmentType", &assignment)) {
        result = kComFail;
        continue;
      }
      if (!((user && assignment == "0") || (machine && assignment == "1"))) continue;

      RefPtrM<KVXWYTInventoryEntityI> entity;
      if (root->CreateEntity(
              StringC::Ascii(state == kMsiStateAdvertised ? "AdvertisedPackage" : "Package"),
              entity.Out()) != 0 ||
          entity == nullptr) {
        continue;
      }
      std::string name;
      if (!ProductInfo(code, "ProductName", &name)) {
        result = kComFail;
        continue;
      }
      Trace("MSI package tracked: %s\n", Args(Text(name)));
      std::string version;
      std::string installDate;
      if (!ProductInfo(code, "VersionString", &version)) version.clear();
      if (ProductInfo(code, "InstallDate", &installDate)) {
        installDate += "T000000";
      } else {
        installDate.clear();
      }
      (void)entity->SetAttribute(StringC::Ascii("Name"), Text(name));
      (void)entity->SetAttribute(StringC::Ascii("Version"), Text(version));
      (void)entity->SetAttribute(StringC::Ascii("InstallDate"), Text(installDate));
      (void)entity->SetAttribute(StringC::Ascii("Evidence"), StringC::Ascii("MSI"));
      const StringC productCode = Text(code);
      (void)AddProperty(entity.Get(), StringC::Ascii("ProductCode"), productCode);
      for (const char* property : kProductProperties) {
        (void)AddProductInfo(entity.Get(), productCode, StringC::Ascii(property));
      }
      if (trackKeys) (void)AddProductInfo(entity.Get(), productCode, StringC::Ascii("ProductID"));
      StringArrayC names;
      names.Append(StringC::Ascii("UpgradeCode"));
      if (trackKeys) names.Append(StringC::Ascii("PIDKEY"));
      AddDatabaseProperties(entity.Get(), productCode, names, opens(productCode));
      (void)root->AddEntity(entity.Get(), nullptr);
    }
  }

  TrkTrackerGUIC::ProcessMessages();
  if (result >= 0) {
    Log(kMsgTrkFinishedPackages);
  } else {
    const uint32_t code =
        TrkTrackerGUIC::IsCancelled() ? kStatusTrackingCancelled : kStatusTrkUnknownError;
    result = static_cast<int32_t>(PostErrorText(code, StatusDefaultText(code)));
  }
  Trace("Finished tracking packages\n");
  return result;
}
