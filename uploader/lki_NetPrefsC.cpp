#include "uploader/lki_NetPrefsC.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/text/StringC.h"
#include "os/text/AsciiCase.h"
#include "uploader/net/NetOptions.h"
#include "uploader/net/wyk_NetTransferC.h"

namespace {

// The texts handed out, one per row of the settings table; each lives
// until the next answer of its row.
enum RowE {
  kRowProxy,
  kRowHttpProxy,
  kRowHttpsProxy,
  kRowNoProxy,
  kRowRevocation,
  kRowServerCert,
  kRowSsl,
  kRowCount
};
std::string g_rows[kRowCount];

const char* Answer(RowE row, const char* option) {
  g_rows[row] = NetOptionText(option);
  return g_rows[row].c_str();
}

}  // namespace

lki_NetPrefsC::lki_NetPrefsC() : NetIfC(1) {
  timeout_ = static_cast<int32_t>(atol(NetOptionText("NetworkTimeout").c_str()));
  controller_ = CreateNetRateController();
  if (controller_) {
    (void)controller_->SetText(StringC("ReplicationParent"));
    const int32_t priority = static_cast<int32_t>(atol(NetOptionText("Priority").c_str()));
    if (priority != 0) (void)controller_->SetValue(priority);
  }
  LoadMaxRate();
}

lki_NetPrefsC::~lki_NetPrefsC() = default;

void lki_NetPrefsC::LoadMaxRate() {
  const long value = strtol(NetOptionText("NetworkMaxRate").c_str(), nullptr, 10);
  maxRate_ = (value == 0 || value == -1) ? -1 : static_cast<int32_t>(value);
  if (!controller_) return;
  RefPtrM<NetRateControllerLoadI> load;
  if (controller_->QueryInterface(kIID_NetRateControllerLoad, load.OutVoid()) >= 0 && load) {
    int32_t unused = 0;
    (void)load->Load(&unused);
  }
}

void* lki_NetPrefsC::GetTrace() { return wyk_GetTrace(); }

void lki_NetPrefsC::Trace(const char* format, ArgListC args) {
  wyk_TraceC* trace = wyk_GetTrace();
  if (trace != nullptr && format != nullptr) trace->Printf(format, args);
}

int32_t lki_NetPrefsC::GetMaxRate() {
  int32_t rate = maxRate_;
  if (controller_ == nullptr) return rate;
  const int32_t status = controller_->GetCurrentRate(&rate);
  if (status == 0) return rate;
  if (status == 1) return -1;
  return maxRate_;
}

const char* lki_NetPrefsC::GetSetting(const char* name) {
  if (name == nullptr) return nullptr;
  if (EqualsIgnoringAsciiCase(name, "Proxy")) return Answer(kRowProxy, "PROXY");
  if (EqualsIgnoringAsciiCase(name, "http_proxy")) return Answer(kRowHttpProxy, "http_proxy");
  if (EqualsIgnoringAsciiCase(name, "https_proxy")) return Answer(kRowHttpsProxy, "https_proxy");
  if (EqualsIgnoringAsciiCase(name, "no_proxy")) return Answer(kRowNoProxy, "no_proxy");
  if (EqualsIgnoringAsciiCase(name, "CheckCertificateRevocation")) {
    return Answer(kRowRevocation, "CheckCertificateRevocation");
  }
  if (EqualsIgnoringAsciiCase(name, "CheckServerCertificate")) {
    return Answer(kRowServerCert, "CheckServerCertificate");
  }
  if (StartsWithIgnoringAsciiCase(name, "SSL")) return Answer(kRowSsl, name);
  return wyk_GetSetting(name);
}
