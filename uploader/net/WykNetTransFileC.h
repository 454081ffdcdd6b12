// The transfer session: one upload's connection to one location.
//
// WykNetTransFileC owns the network preferences of the transfer
// (WykNetPrefsC, the NetIfC the whole stack reads its settings through),
// starts and ends the process-wide stream registry, owns the request
// options that every URL method of the transfer shares (user agent and the
// authorisers: Basic with the location's user and password, then NTLM and
// Negotiate built on it), opens one remote directory per connection (a
// local folder, FTP, or HTTP/WebDAV, chosen by the scheme) and copies
// local files into it, creating missing folders from the top down.
//
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/refcount/RefPtrM.h"
#include "platform/net/EventStreamC.h"
#include "platform/net/NetIfC.h"

class AuthoriserC;
class DeliveryC;
class GUIStreamC;
class HTTPBasicAuthC;
class NetDirC;
class RequestOptionsC;
class StringC;
class URLC;

// The optional network-rate component the preferences consult
// (NetRateControllerI.h); none is registered in this system, so the configured
// rate applies.
class NetRateControllerI;

// Options of WykNetTransFileC::SetOpt.
enum NetTransOptionT : int32_t {
  kNetOptTimeout = 0,  // also 1, 3, 4, 5: seconds (4 bytes)
  kNetOptMaxRate = 8,  // bytes per second (4 bytes)
  kNetOptControllerText = 10,
  kNetOptControllerValue = 11,
  kNetOptLast = 11,
};

class WykNetPrefsC : public NetIfC {
 public:
  // proxy: the option UploadProxy (copied; null or empty: none).
  explicit WykNetPrefsC(const char* proxy);
  WykNetPrefsC(const WykNetPrefsC&) = delete;
  WykNetPrefsC& operator=(const WykNetPrefsC&) = delete;
  ~WykNetPrefsC() override;

  // The kit's trace object.
  void* GetTrace() override;
  // The product's debug trace.
  void Trace(const char* format, ArgListC args) override;
  // "Proxy": the proxy text unless it begins with "http"; "http_proxy" and
  // "https_proxy": the text when it does; "CheckCertificateRevocation",
  // "CheckServerCertificate" and names beginning with "SSL": configuration
  // options; any other name: wyk_GetSetting. Null when unset. The text
  // lives until the next call for a name of the same kind.
  const char* GetSetting(const char* name) override;
  int32_t GetTimeout() override { return timeout_; }
  int32_t GetMaxRate() override;

  void SetTimeout(int32_t seconds) { timeout_ = seconds; }
  // Also handed to the rate controller, when there is one.
  void SetMaxRate(int32_t rate);
  void SetControllerText(const StringC& text);
  void SetControllerValue(int32_t value);

 private:
  int32_t timeout_ = 0;
  int32_t maxRate_ = -1;
  std::string proxy_;  // empty: none
  RefPtrM<NetRateControllerI> controller_;
  std::string keptRevocation_;
  std::string keptServerCertificate_;
  std::string keptSsl_;
  std::string keptSetting_;
};

class WykNetTransFileC : public StreamWatcherC {
 public:
  // Starts the stream registry with the preferences (a failure posts
  // 0xE0690097 and the session goes on); user agent "Quillmark/11.4".
  explicit WykNetTransFileC(const char* proxy);
  WykNetTransFileC(const WykNetTransFileC&) = delete;
  WykNetTransFileC& operator=(const WykNetTransFileC&) = delete;
  // Closes the directory, ends the registry, deletes the authorisers.
  ~WykNetTransFileC() override;

  // False with 0xE069009B for a null value or size below 1, 0xE069009C for
  // a code above kNetOptLast; a value of another size than 4 is accepted
  // and ignored.
  bool SetOpt(int32_t code, const void* value, int32_t size);

  // Replaces the authorisers (Basic with user and password, then NTLM and
  // Negotiate on it) and opens the directory of url by scheme ("file",
  // "ftp", "http", "https"; other: 0xE0690096) and connects it; a failure
  // posts 0xE0690098 and leaves no directory open. A directory still open
  // from an earlier Open is closed first.
  bool Open(const char* url, const char* user, const char* password, const char* scheme);
  // The same with url already parsed (the transfer's location): nothing
  // of it is parsed again.
  bool Open(const URLC& url, const char* user, const char* password, const char* scheme);
  // Delivers localFile into remoteFolder (as remoteName, else its own
  // text) by the delivery rules (DeliveryC), creating the folder first;
  // with checkSpace, a local target with less free space than the file
  // fails with 0xE06900A2 before anything is written; a file of the name
  // the location holds stays. Failures post 0xE0690098/99/9A, except a
  // name the location holds or did not say it is free (kNetDirNameTaken,
  // kNetDirLookUnanswered only) and a file refused for good
  // (kNetDirRefusedForGood); the directory stays open.
  bool Copy(const char* remoteFolder, const char* localFile, const char* remoteName,
            bool checkSpace);
  // True when path exists or was made, parents first (DeliveryC::
  // EnsureFolder).
  bool EnsureDirectory(const char* path);
  // The local files Copy delivers now and next under their own names, in
  // order (DeliveryC::Expect).
  void Expect(const std::vector<std::string>& names);
  // Disconnects and deletes the directory; always true.
  bool Close();

  // StreamWatcherC (the directory's events).
  void Notify(EventStreamC* stream, int event, long value) override;
  int GetWatchMask(EventStreamC* stream) override;

  RequestOptionsC* Options() const { return options_; }
  WykNetPrefsC* Prefs() const { return prefs_; }
  NetDirC* Directory() const { return directory_; }
  DeliveryC* Delivery() const { return delivery_.get(); }

 protected:
  // The directory object for scheme (not yet connected); null with
  // 0xE0690096 posted for a scheme the session does not speak.
  virtual NetDirC* MakeDirectory(const URLC& url, const char* scheme);

 private:
  // Basic with user and password first, then those built on it.
  void MakeAuthorisers(const char* user, const char* password);
  // Takes the session's authorisers off the list (Negotiate, NTLM, Basic)
  // and deletes them.
  void DropAuthorisers();

  NetDirC* directory_ = nullptr;
  // The delivery rules over the directory while it is open.
  std::unique_ptr<DeliveryC> delivery_;
  GUIStreamC* guiStream_ = nullptr;
  WykNetPrefsC* prefs_ = nullptr;
  RequestOptionsC* options_ = nullptr;
  HTTPBasicAuthC* basic_ = nullptr;
  AuthoriserC* ntlm_ = nullptr;
  AuthoriserC* negotiate_ = nullptr;
};
