// Pooled connections. PersistC is the base of every protocol connection
// the pool keeps (HTTP, FTP): a hash element keyed by server and user and
// a stream. PersistentConnectionPoolC hands out an idle connection to the
// same server (and user) when it is reusable, or has the protocol's maker
// build a new one: socket, buffered stream, protocol connection. The
// request's options and credentials pass through the pool to the
// connection without the pool reading them.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/containers/HashTblC.h"
#include "uploader/net/streams/StreamC.h"

class CredentialC;
class RequestOptionsC;
class PersistC;

// A server as the pool needs it: what a URL gives.
struct NetTargetT {
  const char* scheme = "http";
  const char* host = nullptr;
  uint16_t port = 0;
  uint16_t defaultPort = 80;  // of the scheme: 21 ftp, 80 http, 443 https, 990 ftps
  const char* user = nullptr;
};

struct PersistKeyC {
  PersistKeyC() = default;
  PersistKeyC(const PersistKeyC&) = delete;
  PersistKeyC& operator=(const PersistKeyC&) = delete;
  ~PersistKeyC() = default;
  // Copies host, port and default port of target (not the user); a null
  // text is kept as the empty one.
  void SetFrom(const NetTargetT& target);
  void SetUser(const char* user);
  // Same record, or same ports and hosts equal ignoring case.
  static bool Equals(const PersistKeyC& a, const PersistKeyC& b);

  std::string host;
  uint16_t port = 0;
  uint16_t defaultPort = 80;
  std::string user;
};

// The chain link and the key, so the key lies at one offset from the link
// in every pooled connection.
class PersistLinkC : public HashElementC {
 public:
  PersistKeyC key_;
};

class PersistC : public PersistLinkC, public StreamC {
 public:
  PersistC(const NetTargetT* target, StreamWatcherC* watcher);
  ~PersistC() override = default;

  // Takes the next request's options and credentials (a kept-alive
  // connection handed out again).
  virtual void Reset(const char* referer, RequestOptionsC* options,
                     const CredentialC* serverCredential, const CredentialC* proxyCredential,
                     const char* connectionValue) = 0;
  virtual bool IsReusable() = 0;
  virtual void StartRequest() = 0;

  PersistKeyC& Key() { return key_; }
  // True when the pool handed this connection out again after an earlier
  // request: the server may have closed or reset it while it was idle.
  bool Reused() const { return reused_; }
  void SetReused(bool reused) { reused_ = reused; }

 protected:
  bool reused_ = false;
};

// Builds a new connection of one protocol for the pool: server is the
// party the connection talks to (target, or the proxy that plain HTTP
// talks to), proxy the proxy given for target. *top receives the
// outermost stream built so far, which the pool destroys on a failure,
// *connection the protocol connection, *kind the protocol's name for the
// trace. 0, else the error of the layer that failed;
// kNetErrUnsupportedScheme (nothing built) for a scheme the maker does not
// speak.
using PersistMakerT = int32_t (*)(const NetTargetT& target, const NetTargetT& server,
                                  const NetTargetT* proxy, const char* referer,
                                  RequestOptionsC* options, const CredentialC* serverCredential,
                                  const CredentialC* proxyCredential, StreamC** top,
                                  PersistC** connection, const char** kind);

class PersistHashTblC : public HashTblC {
 public:
  PersistHashTblC();
  uint32_t Hash(uint32_t bucketCount, const void* key) override;
  bool KeyEquals(const void* wanted, const void* stored) override;
};

class PersistentConnectionPoolC {
 public:
  PersistentConnectionPoolC();
  virtual ~PersistentConnectionPoolC() = default;
  virtual void CloseAllConnections();

  // A ready connection to target (through proxy, when given, for plain
  // HTTP), a new one from maker when none can be reused; or null with
  // *error set: 0xE0500006 for a scheme maker does not speak (or no
  // maker), else the error of the layer that failed.
  PersistC* GetStream(const NetTargetT& target, const NetTargetT* proxy, const char* referer,
                      RequestOptionsC* options, const CredentialC* serverCredential,
                      const CredentialC* proxyCredential, PersistMakerT maker, int32_t* error);
  void DoneStream(PersistC* connection);
  void Remove(PersistC* connection);
  // A new client socket to target (port 21 when it has none), through a
  // CONNECT tunnel of proxy when given.
  StreamC* GetSocket(const NetTargetT& target, const NetTargetT* proxy);

  PersistHashTblC& Table() { return table_; }

 private:
  PersistHashTblC table_;
};

// The process's pool, made on first use; null-safe accessor for the
// registry's end: the pool when it exists.
PersistentConnectionPoolC* GetPersistentConnectionPool();
PersistentConnectionPoolC* ExistingPersistentConnectionPool();
// Closes every pooled connection and deletes the pool and its hook on the
// registry's end, for the library's unload; the next use makes them again.
void ReleasePersistentConnectionPool();
