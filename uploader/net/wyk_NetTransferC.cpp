// The net-transfer calls, the kit's settings and its trace.
#include "uploader/net/wyk_NetTransferC.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "common/errors/ErrBufI.h"
#include "common/errors/ErrCatalog.h"
#include "common/text/CStrings.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/Globals.h"
#include "config/registry/PreferenceRegistryPaths.h"
#include "foundation/system/SystemInfo.h"
#include "os/status/StatusCodes.h"
#include "platform/net/StreamRegistryC.h"
#include "platform/toolkit/wyk_Registry.h"
#include "uploader/net/WykNetTransFileC.h"
#include "uploader/net/auth/CredentialC.h"
#include "uploader/net/dirs/NetDirC.h"
#include "uploader/net/url/URLC.h"

namespace {

// The system-8 bytes of text.
std::string AnsiOf(const StringC& text) {
  char* bytes = text.ToSystem8();
  std::string copy = bytes != nullptr ? bytes : "";
  text.FreeSystem8(bytes);
  return copy;
}

// Clears a secret's bytes before its string goes (volatile writes, so
// the wipe is not optimised away).
void Wipe(std::string* text) {
  volatile char* bytes = text->data();
  for (size_t i = 0; i < text->size(); ++i) bytes[i] = '\0';
}

// The code of the buffer's last entry when entries were added since
// count, else 0.
int32_t LastNewCode(ErrBufI* buffer, int32_t count) {
  const int32_t now = buffer->Count();
  if (now <= count) return 0;
  ErrEntryI* entry = buffer->GetEntry(static_cast<uint32_t>(now - 1));
  return entry != nullptr ? static_cast<int32_t>(entry->GetCode()) : 0;
}

// The location as it may be shown: a password in its user information
// is left out.
std::string WithoutPassword(const std::string& location) {
  const size_t scheme = location.find("://");
  if (scheme == std::string::npos) return location;
  const size_t start = scheme + 3;
  size_t end = location.find_first_of("/?#", start);
  if (end == std::string::npos) end = location.size();
  const size_t at = location.rfind('@', end);
  if (at == std::string::npos || at < start) return location;
  const size_t colon = location.find(':', start);
  if (colon == std::string::npos || colon > at) return location;
  return location.substr(0, colon) + location.substr(at);
}

// The server of url as the session opens it: scheme, host and port (the
// scheme's own when url names none), the path "/", no user information;
// a "file" URL's host becomes the first segment of its path.
URLC ServerOf(const URLC& url) {
  URLC server;
  const char* scheme = url.Scheme() != nullptr ? url.Scheme() : "";
  const std::string host = url.Host() != nullptr ? url.Host() : "";
  server.SetScheme(scheme);
  server.SetHost("");
  if (strcasecmp(scheme, "file") == 0) {
    server.SetPort(URLC::DefaultPortOf(scheme));
    // A host that reads as a drive ("C:", "C|") is the path's drive.
    std::string path;
    std::string rest = host;
    if (rest.size() >= 2 && isalpha(static_cast<unsigned char>(rest[0])) &&
        (rest[1] == ':' || rest[1] == '|')) {
      path = std::string(1, rest[0]) + ":";
      rest.erase(0, 2);
    }
    if (rest.empty() || (rest[0] != '/' && rest[0] != '\\')) path += '/';
    server.SetPath((path + rest).c_str());
  } else {
    server.SetHost(host.c_str());
    server.SetPort(url.Port() != 0 ? url.Port() : url.DefaultPort());
    server.SetPath("/");
  }
  return server;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

wyk_NetTransferC::wyk_NetTransferC(const NetLocationC& location) : location_(location) {}

wyk_NetTransferC::wyk_NetTransferC(const StringC& location) : location_(location) {}

wyk_NetTransferC::~wyk_NetTransferC() { Close(); }

WykNetTransFileC* wyk_NetTransferC::MakeSession(const char* proxy) {
  return new WykNetTransFileC(proxy);
}

int32_t wyk_NetTransferC::Open(const StringC& user, const StringC& password, const StringC& proxy,
                               int32_t retries, int32_t maxRate, int32_t timeout) {
  if (retries < 0) retries = 0;
  // Every attempt's session starts the registry again right after the last
  // one ended it: the socket layer's restart pause would slow each one.
  StreamRegistryC::SetRestartDelay(0);
  ErrBufI* buffer = getErrBuf(2);
  if (buffer == nullptr) return kComUnexpected;
  const int32_t count = buffer->Count();
  const uint32_t mark = buffer->GetMark();
  delete session_;
  session_ = MakeSession(AnsiOf(proxy).c_str());
  if (int32_t code = LastNewCode(buffer, count)) return code;
  if (maxRate != 0) (void)session_->SetOpt(kNetOptMaxRate, &maxRate, 4);
  if (timeout != 0) (void)session_->SetOpt(kNetOptTimeout, &timeout, 4);

  const URLC& url = location_.Url();
  if (!url.IsValid()) {
    // A port outside 1..65535 names no server: nothing is dialled, least
    // of all the port it would wrap to.
    const std::string shown = WithoutPassword(location_.FolderText());
    return static_cast<int32_t>(PostError(static_cast<uint32_t>(kNetErrInvalidLocation),
                                          StatusDefaultText(kNetErrInvalidLocation),
                                          ArgListC().Add(shown.c_str())));
  }
  const URLC server = ServerOf(url);
  const std::string userText = AnsiOf(user);
  std::string passwordText = AnsiOf(password);
  bool opened = false;
  for (int32_t attempt = 0; attempt <= retries && !opened; ++attempt) {
    // Only the last attempt's errors remain.
    buffer->RecoverTo(mark);
    opened = session_->Open(server, userText.c_str(), passwordText.c_str(), url.Scheme());
  }
  Wipe(&passwordText);
  if (int32_t code = LastNewCode(buffer, count)) return code;
  return opened ? 0 : kNetTransConnectFailed;
}

int32_t wyk_NetTransferC::WriteFile(const StringC& fileName) {
  ErrBufI* buffer = getErrBuf(2);
  if (buffer == nullptr) return kComUnexpected;
  if (session_ == nullptr) return kNetTransConnectFailed;
  const int32_t count = buffer->Count();
  const std::string remote = RemotePath(location_.Url());
  const bool copied = session_->Copy(remote.c_str(), AnsiOf(fileName).c_str(), nullptr, true);
  if (copied) return 0;
  if (int32_t code = LastNewCode(buffer, count)) return code;
  return kNetTransTransferFailed;
}

void wyk_NetTransferC::ExpectFiles(const std::vector<std::string>& names) {
  if (session_ != nullptr) session_->Expect(names);
}

void wyk_NetTransferC::Close() {
  delete session_;
  session_ = nullptr;
}

std::string wyk_NetTransferC::RemotePath(const URLC& url) {
  std::string path = url.Path() != nullptr ? url.Path() : "";
  // A folder and an FTP location are named by their path's bytes, decoded
  // once, as libcurl decodes an FTP URL ("in%20box" is the folder "in
  // box", "%2F" a slash, "%252F" the three characters "%2F"); a web
  // location's path is sent as typed.
  const char* scheme = url.Scheme();
  if (scheme != nullptr && (strcasecmp(scheme, "file") == 0 || strcasecmp(scheme, "ftp") == 0 ||
                            strcasecmp(scheme, "ftps") == 0)) {
    std::string decoded;
    for (size_t i = 0; i < path.size(); ++i) {
      if (path[i] == '%' && i + 2 < path.size() && HexValue(path[i + 1]) >= 0 &&
          HexValue(path[i + 2]) >= 0) {
        decoded += static_cast<char>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2]));
        i += 2;
      } else {
        decoded += path[i];
      }
    }
    path = decoded;
  }
  return path;
}

// --- Settings -------------------------------------------------------------------

const char* wyk_GetSetting(const char* name) {
  if (name == nullptr) return nullptr;
  const std::string root = AnsiOf(GetSectionRegistryKey(env_section::InstallationAgent));
  const char* typeName = nullptr;
  const char* value = nullptr;
  bool found = false;
  if (wyk_RegGetValueType("HKLM", root.c_str(), name, &typeName) && typeName != nullptr &&
      strcasecmp(typeName, "SZ") == 0) {
    // A string value wins whatever it holds.
    value = wyk_RegGetValueText("HKLM", root.c_str(), name, "SZ", nullptr);
    found = true;
  }
  if (found) return value;
  std::string key = std::string("WY") + name;
  for (char& c : key) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return GetEnvironmentValue(key.c_str());
}

// --- Trace ------------------------------------------------------------------------

wyk_TraceC::wyk_TraceC() : IndentedTraceC(0) {
  fileName_ = OptionalText(wyk_GetSetting("TraceFile"));
  // Shared with the debug traces of the process, which may hold the same
  // file: "-" names none.
  if (fileName_ && *fileName_ != "-") file_ = OpenSharedTraceFile(fileName_->c_str());
  flags_ = OptionalText(wyk_GetSetting("Trace"));
  if (flags_ && !ParseSpec(flags_->c_str(), true)) {
    Printf("Error initializing trace flags \"%s\"\n", ArgListC().Add(flags_->c_str()));
  }
}

wyk_TraceC::~wyk_TraceC() {
  if (file_ != nullptr) fclose(file_);
}

void wyk_TraceC::Printf(const char* format, ArgListC args) {
  if (file_ == nullptr) return;
  const StringC text = StringC::Format(StringC(format, "system-8"), args);
  char* bytes = text.ToSystem8();
  if (bytes != nullptr) fprintf(file_, "%s", bytes);
  text.FreeSystem8(bytes);
  fflush(file_);
}

bool wyk_CreateTrace(ProcessRecordC* record) {
  if (record != nullptr && record->GetTrace() == nullptr) {
    record->SetTrace(new wyk_TraceC(), [](IndentedTraceC* trace) { delete trace; });
  }
  return true;
}

wyk_TraceC* wyk_GetTrace() {
  ProcessRecordC* record = GetCurrentProcessRecord();
  if (record == nullptr) return nullptr;
  if (record->GetTrace() == nullptr) (void)wyk_CreateTrace(record);
  return dynamic_cast<wyk_TraceC*>(record->GetTrace());
}
