// The net-transfer calls: the small surface through which the upload
// driver's own-stack path uses the network transfer stack. One
// wyk_NetTransferC turns an upload location into an open transfer session,
// copies files into it and closes it. Beside it: the kit's setting reader
// (wyk_GetSetting) and its trace object (wyk_TraceC).
//
// Results are status codes: 0, else the code of the last error entry the
// operation added to the calling thread's error buffer, else a fixed
// fallback.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text/StringC.h"
#include "foundation/trace/DebugTrace.h"
#include "uploader/net/url/NetLocationC.h"

class ProcessRecordC;
class WykNetTransFileC;

class wyk_NetTransferC {
 public:
  // location: the upload location, already parsed (see NetLocationC).
  explicit wyk_NetTransferC(const NetLocationC& location);
  // The same for a location text (a URL, or a UNC path "\\server\share\..."
  // which becomes a "file" URL); a final "/" is added when missing.
  explicit wyk_NetTransferC(const StringC& location);
  wyk_NetTransferC(const wyk_NetTransferC&) = delete;
  wyk_NetTransferC& operator=(const wyk_NetTransferC&) = delete;
  virtual ~wyk_NetTransferC();

  // Makes the session (proxy: the option UploadProxy) and opens the
  // location's server, with up to retries + 1 attempts (a negative count
  // is 0); only the last attempt's error entries stay. maxRate and timeout
  // apply when not 0. 0x8000FFFF without an error buffer; 0xE0690098 when
  // every attempt failed without an entry.
  [[nodiscard]] int32_t Open(const StringC& user, const StringC& password, const StringC& proxy,
                             int32_t retries, int32_t maxRate, int32_t timeout);
  // Delivers the local file fileName into the location's folder under its
  // own text, creating folders (DeliveryC). 0xE069009A when it failed
  // without an entry. A file the location holds under that name stays and
  // nothing is written: kNetDirNameTaken (0xE0BD0354), or
  // kNetDirLookUnanswered where the server did not say what it holds;
  // kNetDirRefusedForGood where the server refused the file for good.
  // Only after a successful Open.
  [[nodiscard]] int32_t WriteFile(const StringC& fileName);
  // The local files (names as WriteFile takes them) written now and next,
  // in order (DeliveryC::Expect).
  void ExpectFiles(const std::vector<std::string>& names);
  // Deletes the session.
  void Close();

  // The path part of url; for "file" every "%XX" of hexadecimal digits is
  // decoded.
  static std::string RemotePath(const URLC& url);

  const StringC& Location() const { return location_.Folder(); }
  WykNetTransFileC* Session() const { return session_; }

 protected:
  // The session for proxy (a seam for tests that stand in a directory).
  virtual WykNetTransFileC* MakeSession(const char* proxy);

 private:
  NetLocationC location_;
  WykNetTransFileC* session_ = nullptr;
};

// A setting of the kit: a string value of the registry key of the
// InstallationAgent section under HKLM when it exists with type "SZ",
// else the "Environment" preference "WY" + name in capitals
// ("TraceFile" → "WYTRACEFILE"), else null. The text lives until the
// thread's next lookup.
const char* wyk_GetSetting(const char* name);

// The kit's trace: the file of the setting "TraceFile" (opened through
// OpenSharedTraceFile, as the debug trace's; none for "-" or no name) and
// the flags of the setting "Trace".
class wyk_TraceC : public IndentedTraceC {
 public:
  wyk_TraceC();
  ~wyk_TraceC() override;
  wyk_TraceC(const wyk_TraceC&) = delete;
  wyk_TraceC& operator=(const wyk_TraceC&) = delete;

  // Formats and writes the text to the file and flushes it; nothing
  // without a file.
  void Printf(const char* format, ArgListC args);
  bool HasFile() const { return file_ != nullptr; }

 private:
  std::optional<std::string> flags_;
  std::optional<std::string> fileName_;
  std::FILE* file_ = nullptr;
};

// A process-record initialiser: gives the record a wyk_TraceC when it has
// no trace yet. Always true.
bool wyk_CreateTrace(ProcessRecordC* record);
// The current record's kit trace (made on first use); null when the record
// holds a trace of another kind.
wyk_TraceC* wyk_GetTrace();
