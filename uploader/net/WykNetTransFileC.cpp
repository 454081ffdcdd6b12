// The transfer session and its network preferences.
#include "uploader/net/WykNetTransFileC.h"

#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "common/errors/ErrBufI.h"
#include "common/errors/ErrCatalog.h"
#include "common/text/StringC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/EnvPreferencesC.h"
#include "config/options/SharedOptions.h"
#include "foundation/trace/DebugTrace.h"
#include "os/status/StatusCodes.h"
#include "os/text/AsciiCase.h"
#include "os/version/OsVersion.h"
#include "platform/FileNameC.h"
#include "platform/FileServiceC.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/net/DeliveryC.h"
#include "uploader/net/NetOptions.h"
#include "uploader/net/auth/CredentialC.h"
#include "uploader/net/auth/HTTPBasicAuthC.h"
#include "uploader/net/auth/HTTPKerberosAuthoriserC.h"
#include "uploader/net/auth/NTLMAuthoriserC.h"
#include "uploader/net/auth/RequestOptionsC.h"
#include "uploader/net/dirs/FTPDirC.h"
#include "uploader/net/dirs/HTTPDirC.h"
#include "uploader/net/dirs/LocalDirC.h"
#include "uploader/net/dirs/NetDirC.h"
#include "uploader/net/streams/FileC.h"
#include "uploader/net/streams/NetRateControllerI.h"
#include "uploader/net/streams/SocketC.h"
#include "uploader/net/url/URLC.h"
#include "uploader/net/url/URLProxySettingsC.h"
#include "uploader/net/wyk_NetTransferC.h"

namespace {

constexpr char kProductName[] = "Quillmark";
constexpr char kProductVersion[] = "11.4";
constexpr char kPlatform[] = "Windows x86";

int32_t Post(int32_t code) {
  return static_cast<int32_t>(PostError(static_cast<uint32_t>(code), StatusDefaultText(code)));
}

// The environment's "ComputerNTDomain" (UTF-8; empty when unset).
std::string ComputerNtDomain() {
  EnvPreferencesC env;
  StringC value = env.GetValue(env_opt::ComputerNTDomain, true);
  const char* bytes = value.ToUtf8();
  std::string domain = bytes != nullptr ? bytes : "";
  value.FreeUtf8(bytes);
  return domain;
}

// Replaces *kept by a copy of text and hands the copy out.
const char* Keep(std::string* kept, std::string text) {
  *kept = std::move(text);
  return kept->c_str();
}

}  // namespace

// --- WykNetPrefsC -------------------------------------------------------------

WykNetPrefsC::WykNetPrefsC(const char* proxy) : NetIfC(1), proxy_(proxy != nullptr ? proxy : "") {
  controller_ = CreateNetRateController();
}

WykNetPrefsC::~WykNetPrefsC() = default;

void* WykNetPrefsC::GetTrace() { return wyk_GetTrace(); }

void WykNetPrefsC::Trace(const char* format, ArgListC args) {
  const StringC text = StringC::Format(StringC(format, "system-8"), args);
  char* bytes = text.ToSystem8();
  if (bytes != nullptr) TracePrintf("%s", bytes);
  text.FreeSystem8(bytes);
}

const char* WykNetPrefsC::GetSetting(const char* name) {
  if (name == nullptr) return nullptr;
  const char* proxy = proxy_.empty() ? nullptr : proxy_.c_str();
  const bool proxyIsUrl = proxy != nullptr && StartsWithIgnoringAsciiCase(proxy_, "http");
  if (EqualsIgnoringAsciiCase(name, "Proxy")) return !proxyIsUrl ? proxy : nullptr;
  if (EqualsIgnoringAsciiCase(name, "http_proxy") || EqualsIgnoringAsciiCase(name, "https_proxy")) {
    return proxyIsUrl ? proxy : nullptr;
  }
  if (EqualsIgnoringAsciiCase(name, "CheckCertificateRevocation")) {
    return Keep(&keptRevocation_, NetOptionText("CheckCertificateRevocation"));
  }
  if (EqualsIgnoringAsciiCase(name, "CheckServerCertificate")) {
    return Keep(&keptServerCertificate_, NetOptionText("CheckServerCertificate"));
  }
  if (StartsWithIgnoringAsciiCase(name, "SSL")) return Keep(&keptSsl_, NetOptionText(name));
  const char* value = wyk_GetSetting(name);
  if (value == nullptr) return nullptr;
  return Keep(&keptSetting_, value);
}

int32_t WykNetPrefsC::GetMaxRate() {
  if (controller_ == nullptr) return maxRate_;
  int32_t rate = maxRate_;
  const int32_t answer = controller_->GetCurrentRate(&rate);
  if (answer == 0) return rate;
  if (answer == 1) return -1;
  return maxRate_;
}

void WykNetPrefsC::SetMaxRate(int32_t rate) {
  maxRate_ = rate;
  if (controller_ != nullptr) (void)controller_->SetMaxRate(rate);
}

void WykNetPrefsC::SetControllerText(const StringC& text) {
  if (controller_ != nullptr) (void)controller_->SetText(text);
}

void WykNetPrefsC::SetControllerValue(int32_t value) {
  if (controller_ != nullptr) (void)controller_->SetValue(value);
}

// --- WykNetTransFileC ---------------------------------------------------------

WykNetTransFileC::WykNetTransFileC(const char* proxy) {
  prefs_ = new WykNetPrefsC(proxy);
  if (!StreamRegistryC::Initialise(250, prefs_)) (void)Post(kNetTransSocketInterface);
  // Proxy answers cached under another user's settings (net control, an
  // earlier location) are not this session's: its UploadProxy decides.
  if (StreamRegistryC::NetIf() == prefs_) URLProxySettingsC::GetInstance()->Reset();
  guiStream_ = new GUIStreamC();
  options_ = new RequestOptionsC();
  std::string agent = std::string(kProductName) + "/" + kProductVersion;
  while (!agent.empty() && strchr(" \t\r\n", agent.back()) != nullptr) agent.pop_back();
  options_->userAgent = agent;
  options_->platform = kPlatform;
}

WykNetTransFileC::~WykNetTransFileC() {
  (void)Close();
  guiStream_->Destroy();
  // Nor do this session's answers outlive it.
  if (StreamRegistryC::NetIf() == prefs_) URLProxySettingsC::GetInstance()->Reset();
  StreamRegistryC::Terminate();
  DropAuthorisers();
  delete options_;
  delete prefs_;
}

void WykNetTransFileC::DropAuthorisers() {
  std::vector<AuthoriserC*>& list = options_->authorisers;
  for (AuthoriserC* authoriser : {negotiate_, ntlm_, static_cast<AuthoriserC*>(basic_)}) {
    if (authoriser == nullptr) continue;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (*it == authoriser) {
        list.erase(it);
        break;
      }
    }
    delete authoriser;
  }
  negotiate_ = nullptr;
  ntlm_ = nullptr;
  basic_ = nullptr;
  // What the former user's credential opened is not the next one's.
  options_->spaces.Clear();
}

bool WykNetTransFileC::SetOpt(int32_t code, const void* value, int32_t size) {
  if (size < 1 || value == nullptr) {
    (void)Post(kNetTransOptionValue);
    return false;
  }
  if (code > kNetOptLast || code < 0) {
    (void)Post(kNetTransUnknownOption);
    return false;
  }
  if (size != 4) return true;
  int32_t number = 0;
  memcpy(&number, value, sizeof number);
  switch (code) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 5:
      prefs_->SetTimeout(number);
      break;
    case kNetOptMaxRate:
      prefs_->SetMaxRate(number);
      break;
    case kNetOptControllerText:
      // The value is the address of a text.
      prefs_->SetControllerText(**static_cast<const StringC* const*>(value));
      break;
    case kNetOptControllerValue:
      prefs_->SetControllerValue(number);
      break;
    default:
      break;
  }
  return true;
}

void WykNetTransFileC::MakeAuthorisers(const char* user, const char* password) {
  basic_ = new HTTPBasicAuthC(user, password);
  options_->authorisers.push_back(basic_);
  // NTLM and Negotiate take their explicit identity from the Basic
  // authoriser's user and password. Negotiate exists from NT 5.0 on.
  // A user named without a domain belongs to the computer's.
  const std::string domain = ComputerNtDomain();
  ntlm_ = new NTLMAuthoriserC(basic_, domain);
  options_->authorisers.push_back(ntlm_);
  OsVersionInfoT version{};
  version.size = kOsVersionInfoSize;
  if (GetVersionExA(&version) && version.platformId == 2 /* NT */ && version.majorVersion >= 5) {
    negotiate_ = new HTTPKerberosAuthoriserC(basic_, domain);
    options_->authorisers.push_back(negotiate_);
  }
}

NetDirC* WykNetTransFileC::MakeDirectory(const URLC& url, const char* scheme) {
  if (scheme != nullptr && EqualsIgnoringAsciiCase(scheme, "file")) return new LocalDirC(url);
  if (scheme != nullptr &&
      (EqualsIgnoringAsciiCase(scheme, "http") || EqualsIgnoringAsciiCase(scheme, "https"))) {
    return new HTTPDirC(url, options_);
  }
  if (scheme != nullptr &&
      (EqualsIgnoringAsciiCase(scheme, "ftp") || EqualsIgnoringAsciiCase(scheme, "ftps"))) {
    return new FTPDirC(url, options_);
  }
  // Refused at once, naming the scheme: no carrier speaks it.
  (void)PostError(static_cast<uint32_t>(kNetErrUnsupportedScheme),
                  "The scheme '%1$s' is not one the agent delivers to (http, https, ftp, ftps, "
                  "file)",
                  ArgListC().Add(scheme != nullptr ? scheme : ""));
  (void)Post(kNetTransProtocolNotSupported);
  return nullptr;
}

bool WykNetTransFileC::Open(const char* url, const char* user, const char* password,
                            const char* scheme) {
  return Open(URLC(url, nullptr), user, password, scheme);
}

bool WykNetTransFileC::Open(const URLC& url, const char* user, const char* password,
                            const char* scheme) {
  DropAuthorisers();
  MakeAuthorisers(user, password);
  // A session opens one directory at a time.
  (void)Close();
  NetDirC* directory = MakeDirectory(url, scheme);
  if (directory == nullptr) return false;
  const int32_t error = directory->GetError();
  if (error != 0) {
    (void)PostError(static_cast<uint32_t>(error), "Unknown network error 0x%08lx",
                    ArgListC().Add(static_cast<unsigned long>(static_cast<uint32_t>(error))));
    (void)Post(kNetTransConnectFailed);
    directory->Destroy();
    return false;
  }
  directory_ = directory;
  directory_->SetWatcher(this);
  delivery_ = std::make_unique<DeliveryC>(directory_);
  if (directory_->Connect() != 0) {
    (void)Close();
    (void)Post(kNetTransConnectFailed);
    return false;
  }
  return true;
}

bool WykNetTransFileC::Copy(const char* remoteFolder, const char* localFile, const char* remoteName,
                            bool checkSpace) {
  if (directory_ == nullptr || delivery_ == nullptr) {
    (void)Post(kNetTransConnectFailed);
    return false;
  }
  // The name is the agent's (an account's name begins it): the directory
  // puts it in the path so that it stands for itself.
  const std::string name = remoteName != nullptr ? remoteName : localFile;
  const std::string target = directory_->JoinName(remoteFolder, name.c_str());
  const std::string folder = NetDirC::ParentPath(target.c_str());
  bool unreachable = false;
  bool ok = delivery_->EnsureFolder(folder, &unreachable);
  // A server that could not be reached is a failed connection, not a folder
  // that is wrong.
  if (!ok) (void)Post(unreachable ? kNetTransConnectFailed : kNetTransRemoteDirectory);
  if (ok && checkSpace) {
    const int64_t space = directory_->GetFreeSpace(folder.c_str());
    int32_t count = 0;
    const int64_t size =
        GetFileService()->GetSize(FileNameC(StringC(localFile, "system-8")), &count);
    if (space > 0 && space < size) {
      (void)Post(kNetTransDiskSpace);
      ok = false;
    }
  }
  if (ok) {
    // The name within its folder (a name with "/" in it stands in a folder
    // below where the directory kind reads "/" as a separator).
    std::string leaf = name;
    if (directory_->JoinName(folder.c_str(), leaf.c_str()) != target) {
      leaf = name.substr(name.rfind('/') + 1);
    }
    const int32_t copied = delivery_->Deliver(localFile, folder, leaf);
    // A name the location holds already, or one it did not say it is free,
    // and a file refused for good are the answer themselves.
    if (copied != 0 && copied != kNetDirNameTaken && copied != kNetDirLookUnanswered &&
        copied != kNetDirRefusedForGood) {
      (void)Post(kNetTransTransferFailed);
    }
    ok = copied == 0;
  }
  return ok;
}

bool WykNetTransFileC::EnsureDirectory(const char* path) {
  if (directory_ == nullptr || delivery_ == nullptr) {
    (void)Post(kNetTransConnectFailed);
    return false;
  }
  if (path == nullptr) {
    (void)PostError(static_cast<uint32_t>(kComPointer), nullptr);
    return false;
  }
  bool unreachable = false;
  return delivery_->EnsureFolder(path, &unreachable);
}

void WykNetTransFileC::Expect(const std::vector<std::string>& names) {
  if (delivery_ != nullptr) delivery_->Expect(names);
}

bool WykNetTransFileC::Close() {
  delivery_.reset();
  if (directory_ != nullptr) {
    NetDirC* directory = directory_;
    directory_ = nullptr;
    (void)directory->Disconnect();
    directory->SetWatcher(nullptr);
    directory->Destroy();
  }
  return true;
}

void WykNetTransFileC::Notify(EventStreamC* /*stream*/, int /*event*/, long /*value*/) {}

int WykNetTransFileC::GetWatchMask(EventStreamC* /*stream*/) {
  return directory_ != nullptr ? kStreamEventWritable : 0;
}
