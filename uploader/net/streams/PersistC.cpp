/*
 * Keeps finished protocol connections in a hash table so that a later request to the same server
 * can skip dialling. GetStream builds a key from the target, looks it up and either resets the
 * connection it finds or has the maker build one and inserts it; DoneStream then marks it idle
 * without taking it out. Pool and terminate hook are process-wide pointers made together on first
 * use and released together. Nothing here locks, so these calls belong on one thread.
 */
#include "uploader/net/streams/PersistC.h"

#include <strings.h>

#include <cstddef>
#include <cstring>

#include "common/trace/TraceVarRefC.h"
#include "os/status/StatusCodes.h"
#include "platform/net/InetAddressC.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/net/streams/SocketC.h"

namespace {
TraceVarRefC g_poolTrace("Communication/Network/Library/Detail/PersistentConnections");
TraceVarRefC g_poolBasic("Communication/Network/Library/Basic/PersistentConnections");

PersistentConnectionPoolC* g_pool = nullptr;

// Measures on a throwaway link how many bytes the key lies behind the HashElementC base. The table
// gets this distance once, in its constructor, so the key has to stay in PersistLinkC: in a
// subclass it could lie elsewhere for each protocol.
int32_t KeyPosition() {
  PersistLinkC probe;
  return static_cast<int32_t>(reinterpret_cast<char*>(&probe.key_) -
                              reinterpret_cast<char*>(static_cast<HashElementC*>(&probe)));
}

// Closes every pooled connection when the registry ends for its last user.
class PoolTerminateHookC : public StreamRegistryHookI {
 public:
  // Uses g_pool directly instead of GetPersistentConnectionPool, which would create a pool just to
  // empty it.
  void Run() override {
    if (g_pool != nullptr) g_pool->CloseAllConnections();
  }
};
// Made with the pool and deleted with it (ReleasePersistentConnectionPool):
// no static object with a destructor in the upload library.
PoolTerminateHookC* g_terminateHook = nullptr;
}  // namespace

// The user is left as it was, so a key that is per user also needs SetUser.
void PersistKeyC::SetFrom(const NetTargetT& target) {
  host = target.host != nullptr ? target.host : "";
  port = target.port;
  defaultPort = target.defaultPort;
}

void PersistKeyC::SetUser(const char* text) { user = text != nullptr ? text : ""; }

// The user plays no part here; KeyEquals adds that rule. An empty host equals only another empty
// host, and both the port and the scheme's default port must agree: a host on port 8080 with
// default 80 differs from the same host on 8080 with default 443.
bool PersistKeyC::Equals(const PersistKeyC& a, const PersistKeyC& b) {
  if (&a == &b) return true;
  if (a.defaultPort != b.defaultPort || a.port != b.port) return false;
  if (a.host.empty() || b.host.empty()) return a.host.empty() && b.host.empty();
  return strcasecmp(a.host.c_str(), b.host.c_str()) == 0;
}

// Sets server and ports but no user. Whoever builds a connection that belongs to one user must set
// it through Key(), since KeyEquals lets a stored key without a user serve any user.
PersistC::PersistC(const NetTargetT* target, StreamWatcherC* watcher) : StreamC(watcher) {
  if (target != nullptr) key_.SetFrom(*target);
}

PersistHashTblC::PersistHashTblC() : HashTblC(KeyPosition(), false) {}

// Rotates the sum left by 5 bits and adds the next byte, then adds the port. For host "ab" and
// port 21: 97, then 97 * 32 + 98 = 3202, plus 21 = 3223, which is bucket 3 of 10. The user is left
// out because KeyEquals can match keys whose users differ, and those must share a bucket.
uint32_t PersistHashTblC::Hash(uint32_t bucketCount, const void* key) {
  const auto* k = static_cast<const PersistKeyC*>(key);
  if (bucketCount == 0) return 0;
  uint32_t h = 0;
  for (const char* p = k->host.c_str(); *p != '\0'; ++p) {
    // The bytes as written and signed, as the pool always hashed them.
    h = static_cast<uint32_t>(static_cast<signed char>(*p)) + ((h << 5) | (h >> 27));
  }
  return (k->port + h) % bucketCount;
}

// The arguments are not interchangeable. A stored key without a user serves any wanted user;
// otherwise the users must be the same, case included. The one exception is a wanted key without a
// user, which also matches a stored "anonymous": wanted "" finds "anonymous", but wanted
// "anonymous" does not find "bob".
bool PersistHashTblC::KeyEquals(const void* wanted, const void* stored) {
  const auto* w = static_cast<const PersistKeyC*>(wanted);
  const auto* s = static_cast<const PersistKeyC*>(stored);
  if (!PersistKeyC::Equals(*w, *s)) return false;
  const char* su = s->user.c_str();
  const char* wu = w->user.c_str();
  if (*su == '\0') return true;
  if (strcmp(wu, su) == 0) return true;
  if (*wu != '\0') return false;
  return strcmp(su, "anonymous") == 0;
}

PersistentConnectionPoolC::PersistentConnectionPoolC() {
  NetTrace(g_poolTrace, "PersistentConnectionPoolC::PersistentConnectionPoolC() @ %p\n",
           ArgListC().AddPointer(this));
}

PersistentConnectionPoolC* GetPersistentConnectionPool() {
  if (g_pool == nullptr) {
    g_pool = new PersistentConnectionPoolC;
    g_terminateHook = new PoolTerminateHookC;
    // Finds at most one candidate. If it cannot be reused it is destroyed and a new connection is
    // built below, without looking for a second match.
    StreamRegistryC::SetTerminateHook(g_terminateHook);
  }
  return g_pool;
}

PersistentConnectionPoolC* ExistingPersistentConnectionPool() { return g_pool; }

// The order matters: connections are closed while the pool still exists, and the registry lets go
// of the hook before the hook is deleted, so it never holds a dangling pointer.
void ReleasePersistentConnectionPool() {
  if (g_pool != nullptr) g_pool->CloseAllConnections();
  StreamRegistryC::SetTerminateHook(nullptr);
  delete g_terminateHook;
  g_terminateHook = nullptr;
  delete g_pool;
  g_pool = nullptr;
}

void PersistentConnectionPoolC::CloseAllConnections() {
  NetTrace(g_poolTrace, "PersistentConnectionPoolC::CloseAllConnections() @ %p\n",
           ArgListC().AddPointer(this));
  table_.ResetIteration();
  while (HashElementC* element = table_.NextElement()) {
    // The link is one of two bases of PersistC, so the pointer may need adjusting; static_cast
    // does that, while a reinterpret_cast could point into the wrong part of the object.
    auto* connection = static_cast<PersistC*>(static_cast<PersistLinkC*>(element));
    // Cancelling removes it from the table, which restarts the iteration;
    // an element that stays would be met again.
    table_.Remove(element);
    connection->Destroy();
    table_.ResetIteration();
  }
}

void PersistentConnectionPoolC::DoneStream(PersistC* connection) {
  NetTrace(g_poolTrace, "PersistentConnectionPoolC::DoneStream(%p) @ %p\n",
           ArgListC().AddPointer(connection).AddPointer(this));
  if (connection == nullptr) return;
  NetTrace(g_poolBasic, "%.12T: Finished with persistent connection for \"%s@%s:%d\"\n",
           ArgListC()
               .Add(connection->Key().user.c_str())
               .Add(connection->Key().host.c_str())
               .Add(static_cast<int>(connection->Key().port)));
  // The connection stays in the table and open. Whether it can serve again is asked later, through
  // IsReusable, when GetStream finds it.
  connection->SetActive(false);
}

// Null and connections that are not in the table are accepted, so a connection that was never
// inserted or is already out can be passed.
void PersistentConnectionPoolC::Remove(PersistC* connection) {
  if (connection != nullptr && connection->IsLinked()) table_.Remove(connection);
}

StreamC* PersistentConnectionPoolC::GetSocket(const NetTargetT& target, const NetTargetT* proxy) {
  NetTrace(g_poolTrace, "PersistentConnectionPoolC::GetSocket(%p {%s:%d}) @ %p\n",
           ArgListC()
               .AddPointer(&target)
               .Add(target.host)
               .Add(static_cast<int>(target.port))
               .AddPointer(this));
  // The addresses serve the dialling only, which ends in the constructor.
  auto* address = new InetAddressC(target.host != nullptr ? target.host : "", true);
  InetAddressC* proxyAddress = nullptr;
  if (proxy != nullptr)
    proxyAddress = new InetAddressC(proxy->host != nullptr ? proxy->host : "", true);
  // Only the target falls back to port 21; a proxy without a port uses its own default port. The
  // constructor below dials before it returns, and a failed dial still yields a socket object, so
  // the caller has to check its error.
  int port = target.port != 0 ? target.port : 21;
  auto* socket = new ClientSocketC(
      address, port, nullptr, proxyAddress,
      proxy != nullptr ? (proxy->port != 0 ? proxy->port : proxy->defaultPort) : 0);
  address->Destroy();
  if (proxyAddress != nullptr) proxyAddress->Destroy();
  return socket;
}

PersistC* PersistentConnectionPoolC::GetStream(const NetTargetT& target, const NetTargetT* proxy,
                                               const char* referer, RequestOptionsC* options,
                                               const CredentialC* serverCredential,
                                               const CredentialC* proxyCredential,
                                               PersistMakerT maker, int32_t* error) {
  NetTrace(
      g_poolTrace,
      "PersistentConnectionPoolC::GetStream(%p {%s:%d}, %sproxy, \"%s\", %p, %p, %p, %p) @ %p\n",
      ArgListC()
          .AddPointer(&target)
          .Add(target.host)
          .Add(static_cast<int>(target.port))
          .Add(proxy == nullptr ? "no " : "")
          .Add(referer)
          .AddPointer(options)
          .AddPointer(serverCredential)
          .AddPointer(proxyCredential)
          .AddPointer(error)
          .AddPointer(this));
  *error = 0;
  // Plain HTTP through a proxy talks to the proxy itself.
  const NetTargetT& server = (proxy != nullptr && target.defaultPort == 80) ? *proxy : target;
  NetTrace(g_poolBasic, "%.12T: Persistent connection desired for \"%s://%s@%s:%d\"\n",
           ArgListC()
               .Add(server.scheme)
               .Add(server.user)
               .Add(server.host)
               .Add(static_cast<int>(server.port)));
  // The key holds the party actually connected to, so plain HTTP requests to different hosts
  // through one proxy share the proxy's connections. The user comes from target, since the login
  // belongs to the target server.
  PersistKeyC key;
  key.SetFrom(server);
  // An FTP connection (ftp://, or ftps:// on 990) is its user's.
  key.SetUser(target.defaultPort == 21 || target.defaultPort == 990 ? target.user : nullptr);
  PersistC* connection = nullptr;
  if (HashElementC* found = table_.Find(&key)) {
    auto* pooled = static_cast<PersistC*>(static_cast<PersistLinkC*>(found));
    if (pooled->IsReusable()) {
      // Reset comes before the connection is marked active and started, so that StartRequest below
      // already works with the new request's options and credentials.
      pooled->Reset(referer, options, serverCredential, proxyCredential, "Keep-Alive");
      pooled->SetActive(true);
      pooled->SetReused(true);
      connection = pooled;
      NetTrace(
          g_poolBasic, "%.12T: Persistent connection found for \"%s@%s:%d\"\n",
          ArgListC().Add(key.user.c_str()).Add(key.host.c_str()).Add(static_cast<int>(key.port)));
    } else {
      pooled->Destroy();
    }
  }
  if (connection == nullptr) {
    const char* kind = nullptr;
    StreamC* top = nullptr;
    const int32_t code = maker != nullptr
                             ? maker(target, server, proxy, referer, options, serverCredential,
                                     proxyCredential, &top, &connection, &kind)
                             : kNetErrUnsupportedScheme;
    // Without a top stream there is nothing to destroy. A maker that reports 0 but built nothing
    // is treated as an unsupported scheme, so a null return always comes with an error set.
    if (top == nullptr) {
      *error = code != 0 ? code : kNetErrUnsupportedScheme;
      return nullptr;
    }
    if (code != 0) {
      NetTrace(g_poolBasic, "%.12T: Error %d creating %s connection for \"%s:%d\"\n",
               ArgListC().Add(code).Add(kind).Add(server.host).Add(static_cast<int>(server.port)));
      // Destroying the outermost stream is the whole clean-up here; connection is not touched, as
      // it may not have been set when a lower layer failed.
      top->Destroy();
      *error = code;
      return nullptr;
    }
    NetTrace(g_poolBasic, "%.12T: New %s connection created for \"%s:%d\"\n",
             ArgListC().Add(kind).Add(server.host).Add(static_cast<int>(server.port)));
    (void)table_.Insert(connection);
  }
  // Runs for reused and new connections alike, after the table holds them.
  connection->StartRequest();
  return connection;
}
