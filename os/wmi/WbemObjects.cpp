// The in-process WMI objects: a locator that connects to a machine's
// providers, the services of one namespace, enumerators over a snapshot of
// objects and the class objects themselves.
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "os/com/ComRuntime.h"
#include "os/machine/Machine.h"
#include "os/machine/MachineI.h"
#include "os/machine/MachineIni.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "os/wmi/WbemInterfaces.h"
#include "os/wmi/WmiProviderI.h"
#include "os/wmi/Wql.h"

namespace {

constexpr int32_t Status(uint32_t code) { return static_cast<int32_t>(code); }

// Null counts as length 0, so View turns a null string into an empty view. ConnectServer depends
// on this to treat a null user or password like an empty one.
size_t Length(const char16_t* text) {
  size_t length = 0;
  if (text != nullptr) {
    while (text[length] != 0) ++length;
  }
  return length;
}

std::u16string_view View(const char16_t* text) { return {text, Length(text)}; }

// Changes A to Z only and leaves other characters as they are. The path index and the lookup in
// GetObject must both go through it, or equal paths would stop matching.
std::u16string AsciiLowered(std::u16string_view text) {
  std::u16string lowered(text);
  for (char16_t& c : lowered) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
  }
  return lowered;
}

// What the providers answered for one class of one namespace: read once
// a connection, so fetching every instance of an enumeration by its path
// does not read and parse the class again for each.
struct ClassInstancesT {
  // Set once in ConnectionT::Instances before the entry is shared, as are the objects, so readers
  // use both without the connection's mutex. When status is not 0, objects is empty.
  int32_t status = 0;
  std::vector<WmiObjectT> objects;
  // The first object of each relative path, ASCII-lowered; made at the
  // first fetch by path.
  std::once_flag indexed;
  // Maps to an index into objects, so objects must keep its order and size once this is filled.
  std::unordered_map<std::u16string, size_t> byPath;
};

// A machine the connection reads, kept alive by every object made from it.
struct ConnectionT {
  // Declared before providers so that it is destroyed after them: the providers are created from
  // this machine.
  std::unique_ptr<MachineI> remote;  // owned when remote; null for this machine
  const MachineI* machine = nullptr;
  std::unique_ptr<WmiProviderSetC> providers;

  // The instances of a class as the providers first answered them within
  // this connection, keyed by namespace and class as they were asked for.
  std::shared_ptr<ClassInstancesT> Instances(const std::u16string& nameSpace,
                                             std::u16string_view className) {
    // Held while the providers are read, so two threads asking for the same class cause one read.
    // A slow class makes other lookups on this connection wait.
    std::lock_guard<std::mutex> lock(mutex);
    auto key = std::make_pair(nameSpace, std::u16string(className));
    auto found = classes.find(key);
    if (found != classes.end()) return found->second;
    auto answer = std::make_shared<ClassInstancesT>();
    answer->status = providers->Instances(nameSpace, className, &answer->objects);
    // A failed answer is kept as well: later calls for the same key return the same status without
    // asking the providers again. Objects filled in before the failure are dropped.
    if (answer->status != 0) answer->objects.clear();
    classes.emplace(std::move(key), answer);
    return answer;
  }

  std::mutex mutex;
  // Entries are added and not removed, so a connection shows the same instances for as long as it
  // lives. The key is compared exactly: two spellings of a class that differ in case are read and
  // stored separately.
  std::map<std::pair<std::u16string, std::u16string>, std::shared_ptr<ClassInstancesT>> classes;
};

// A namespace the machine folder's [wmi] section refuses, however it is
// reached (a connection or a namespace opened from another).
bool NamespaceDenied(const MachineI& machine, std::u16string_view nameSpace);

// The common reference count of the objects.
template <typename InterfaceT>
class ObjectM : public InterfaceT {
 public:
  uint32_t AddRef() override { return ++count_; }
  uint32_t Release() override {
    // The result is kept in a local because count_ is gone once the object has deleted itself.
    uint32_t count = --count_;
    if (count == 0) delete this;
    return count;
  }

 protected:
  // Virtual because Release deletes through ObjectM, while the interfaces' own destructors are not
  // virtual. Without it the members of the derived class would not be destroyed.
  virtual ~ObjectM() = default;
  // Shared QueryInterface: answers for IUnknown and the one interface passed as own. A successful
  // call adds a reference the caller must release; a refused one sets out to null.
  int32_t Query(const GuidT& iid, const GuidT& own, void** out) {
    if (out == nullptr) return kComPointer;
    if (iid == kIID_IUnknown || iid == own) {
      *out = static_cast<InterfaceT*>(this);
      AddRef();
      return kComOk;
    }
    *out = nullptr;
    return kComNoInterface;
  }

 private:
  // Starts at 1: whoever creates the object already holds a reference and must not call AddRef for
  // it.
  std::atomic<uint32_t> count_{1};
};

class ClassObjectC final : public ObjectM<IWbemClassObject> {
 public:
  explicit ClassObjectC(WmiObjectT object) : object_(std::move(object)) {}

  int32_t QueryInterface(const GuidT& iid, void** out) override {
    return Query(iid, kIID_IWbemClassObject, out);
  }

  int32_t Get(const char16_t* name, int32_t /*flags*/, WmiValueT* value, int32_t* cimType,
              int32_t* flavor) override {
    if (name == nullptr) return kWbemEInvalidParameter;
    // Holds a computed system property by value. It is declared outside the condition because
    // property may point into it until the end of the method.
    std::optional<WmiPropertyT> system;
    const WmiPropertyT* property = object_.Find(View(name));
    // The object's own properties are searched first, and a system property is computed only when
    // that finds nothing. So system has a value exactly when the result came from there, which the
    // flavor below relies on.
    if (property == nullptr && (system = object_.SystemProperty(View(name)))) property = &*system;
    if (property == nullptr) return kWbemENotFound;
    if (value != nullptr) *value = property->value;
    if (cimType != nullptr) *cimType = property->cimType;
    if (flavor != nullptr) *flavor = system ? 0x40 : 0x20;  // system : from the provider
    return 0;
  }

  // Takes a list of names that Next then walks, system names first unless the flag leaves them
  // out. Calling it again restarts the walk. Before the first call the list is empty, so Next
  // reports the end at once.
  int32_t BeginEnumeration(int32_t flags) override {
    names_.clear();
    if ((flags & kWbemFlagNonSystemOnly) == 0) {
      for (std::u16string_view name : {u"__GENUS", u"__CLASS", u"__RELPATH", u"__PROPERTY_COUNT",
                                       u"__DERIVATION", u"__SERVER", u"__NAMESPACE", u"__PATH"}) {
        names_.emplace_back(name);
      }
    }
    for (const WmiPropertyT& property : object_.properties) names_.push_back(property.name);
    next_ = 0;
    return 0;
  }

  int32_t Next(int32_t /*flags*/, BSTR* name, WmiValueT* value, int32_t* cimType,
               int32_t* flavor) override {
    if (next_ >= names_.size()) return kWbemSNoMoreData;
    const std::u16string& current = names_[next_++];
    if (name != nullptr) {
      *name = SysAllocStringLen(current.data(), static_cast<uint32_t>(current.size()));
      if (*name == nullptr) return kComOutOfMemory;
    }
    // A caller that wants just the name is done here, without the lookup in Get.
    if (value == nullptr && cimType == nullptr && flavor == nullptr) return 0;
    return Get(current.c_str(), 0, value, cimType, flavor);
  }

  int32_t EndEnumeration() override {
    // With the list cleared, Next reports the end until BeginEnumeration is called again.
    names_.clear();
    next_ = 0;
    return 0;
  }

 private:
  WmiObjectT object_;
  std::vector<std::u16string> names_;
  size_t next_ = 0;
};

class EnumeratorC final : public ObjectM<IEnumWbemClassObject> {
 public:
  // Owns its own objects, so an open enumeration does not depend on the connection or the services
  // object that made it.
  explicit EnumeratorC(std::vector<WmiObjectT> objects) : objects_(std::move(objects)) {}

  int32_t QueryInterface(const GuidT& iid, void** out) override {
    return Query(iid, kIID_IEnumWbemClassObject, out);
  }

  int32_t Reset() override {
    next_ = 0;
    return 0;
  }

  // The timeout is ignored because all objects are already in memory. With 3 objects and count 2,
  // the first call returns 2 and status 0, the second returns 1 and kWbemSFalse.
  int32_t Next(int32_t /*timeout*/, uint32_t count, IWbemClassObject** objects,
               uint32_t* returned) override {
    if (objects == nullptr || returned == nullptr) return kWbemEInvalidParameter;
    *returned = 0;
    while (*returned < count && next_ < objects_.size()) {
      auto* object = new (std::nothrow) ClassObjectC(objects_[next_]);
      // returned then tells how many objects were already handed out, and the caller owns those.
      // next_ has not moved past the failed one, so a later call starts with it.
      if (object == nullptr) return kComOutOfMemory;
      objects[(*returned)++] = object;
      ++next_;
    }
    return *returned == count ? 0 : kWbemSFalse;
  }

 private:
  std::vector<WmiObjectT> objects_;
  size_t next_ = 0;
};

// The services of one namespace. Services opened from one another share the connection, and with
// it the machine, the providers and the instances already read; the last one released frees it.
class ServicesC final : public ObjectM<IWbemServices> {
 public:
  ServicesC(std::shared_ptr<ConnectionT> connection, std::u16string nameSpace,
            std::u16string server)
      : connection_(std::move(connection)),
        nameSpace_(std::move(nameSpace)),
        server_(std::move(server)) {}

  int32_t QueryInterface(const GuidT& iid, void** out) override {
    return Query(iid, kIID_IWbemServices, out);
  }

  int32_t OpenNamespace(const char16_t* nameSpace, int32_t /*flags*/, void* /*context*/,
                        IWbemServices** out, void** callResult) override {
    if (callResult != nullptr) *callResult = nullptr;
    if (out == nullptr || nameSpace == nullptr) return kWbemEInvalidParameter;
    *out = nullptr;
    std::u16string_view relative = View(nameSpace);
    // The name must be relative to this namespace: in "root", "cimv2" opens "root\cimv2", while a
    // name starting with a slash is refused.
    if (relative.empty() || relative.front() == u'\\' || relative.front() == u'/') {
      return kWbemEInvalidNamespace;
    }
    std::u16string full = nameSpace_ + u"\\" + std::u16string(relative);
    // Existence is tested before the denied list, so a listed namespace that the providers do not
    // have is reported as invalid, not as denied. Both tests take the full name.
    if (!connection_->providers->HasNamespace(full)) return kWbemEInvalidNamespace;
    if (NamespaceDenied(*connection_->machine, full)) return kWbemEAccessDenied;
    *out = new (std::nothrow) ServicesC(connection_, full, server_);
    return *out != nullptr ? 0 : kComOutOfMemory;
  }

  int32_t GetObject(const char16_t* objectPath, int32_t /*flags*/, void* /*context*/,
                    IWbemClassObject** out, void** callResult) override {
    if (callResult != nullptr) *callResult = nullptr;
    if (out == nullptr || objectPath == nullptr) return kWbemEInvalidParameter;
    *out = nullptr;
    std::u16string_view path = View(objectPath);
    // "\\server\namespace:Class.Key=..." names this namespace's object too;
    // a colon in a key's value (DeviceID="C:") is not that separator.
    size_t colon = path.rfind(u':', path.find_first_of(u"=\""));
    if (colon != std::u16string_view::npos) path.remove_prefix(colon + 1);
    // The class name ends at the "." before a key name or at the "=" of a path without one. A path
    // with neither names a class, not an instance, and is refused below.
    size_t end = path.find_first_of(u".=");
    std::u16string_view className = path.substr(0, end);
    if (className.empty() || end == std::u16string_view::npos) {
      return kWbemEInvalidObjectPath;
    }
    std::shared_ptr<ClassInstancesT> instances = connection_->Instances(nameSpace_, className);
    if (instances->status != 0) return instances->status;
    // Instances can be shared by several threads, so the index is built exactly once, and outside
    // the connection's mutex. emplace keeps the first object when two have the same path.
    std::call_once(instances->indexed, [&instances] {
      for (size_t i = 0; i < instances->objects.size(); ++i) {
        instances->byPath.emplace(AsciiLowered(instances->objects[i].RelPath()), i);
      }
    });
    // The whole remaining path is compared as text, key values included, ignoring ASCII case. It
    // must be written as RelPath writes it: quoting or key order that differs gives
    // kWbemENotFound.
    auto found = instances->byPath.find(AsciiLowered(path));
    if (found == instances->byPath.end()) return kWbemENotFound;
    *out = new (std::nothrow) ClassObjectC(instances->objects[found->second]);
    return *out != nullptr ? 0 : kComOutOfMemory;
  }

  int32_t CreateInstanceEnum(const char16_t* className, int32_t /*flags*/, void* /*context*/,
                             IEnumWbemClassObject** out) override {
    if (out == nullptr || className == nullptr) return kWbemEInvalidParameter;
    *out = nullptr;
    std::shared_ptr<ClassInstancesT> instances =
        connection_->Instances(nameSpace_, View(className));
    if (instances->status != 0) return instances->status;
    // The list is passed by value, so the enumerator gets a copy and the stored instances stay
    // unchanged.
    return MakeEnumerator(instances->objects, out);
  }

  int32_t ExecQuery(const char16_t* language, const char16_t* query, int32_t /*flags*/,
                    void* /*context*/, IEnumWbemClassObject** out) override {
    if (out == nullptr || query == nullptr) return kWbemEInvalidParameter;
    *out = nullptr;
    if (language == nullptr || !WmiEqualsIgnoringCase(View(language), u"WQL")) {
      return kWbemEInvalidQueryType;
    }
    WqlQueryT parsed;
    int32_t status = ParseWql(View(query), &parsed);
    if (status != 0) return status;
    std::shared_ptr<ClassInstancesT> instances =
        connection_->Instances(nameSpace_, parsed.className);
    if (instances->status != 0) return instances->status;
    std::vector<WmiObjectT> results;
    for (const WmiObjectT& object : instances->objects) {
      if (!WqlMatches(parsed, object)) continue;
      // Projection changes the object, and the stored one serves later queries, so it works on a
      // copy.
      WmiObjectT result = object;
      status = WqlProject(parsed, &result);
      if (status != 0) return status;
      results.push_back(std::move(result));
    }
    // A query that matches nothing still succeeds: the caller gets an enumerator that is at its
    // end from the start.
    return MakeEnumerator(std::move(results), out);
  }

 private:
  int32_t MakeEnumerator(std::vector<WmiObjectT> objects, IEnumWbemClassObject** out) {
    // Stamps each object with this services object's namespace and server before it is handed
    // over. The list is the method's own copy, so the connection's instances are not touched.
    for (WmiObjectT& object : objects) {
      object.nameSpace = nameSpace_;
      object.server = server_;
    }
    *out = new (std::nothrow) EnumeratorC(std::move(objects));
    return *out != nullptr ? 0 : kComOutOfMemory;
  }

  std::shared_ptr<ConnectionT> connection_;
  std::u16string nameSpace_;
  std::u16string server_;
};

// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal: "0x10" gives 16 and "010" gives
// 8. Text left over after the number, as in "5x", makes the whole value count as absent.
std::optional<uint32_t> ParseStatus(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  unsigned long value = std::strtoul(text->c_str(), &end, 0);
  // Zero is refused because the result is returned as a failure, and 0 would read as success. The
  // upper bound matters where unsigned long has 64 bits.
  if (end == nullptr || *end != 0 || value == 0 || value > 0xFFFFFFFFul) return std::nullopt;
  return static_cast<uint32_t>(value);
}

// Whether a list ("a, b c") holds name, ignoring case.
bool ListHolds(const std::optional<std::string>& list, std::u16string_view name) {
  if (!list) return false;
  std::string text = *list;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of(", \t;", pos);
    std::string item = text.substr(pos, end == std::string::npos ? end : end - pos);
    // Neighbouring separators give empty items, which are skipped: "a, b c" splits into "a", "",
    // "b" and "c".
    if (!item.empty() && WmiEqualsIgnoringCase(WmiUtf16(item), name)) return true;
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return false;
}

// The connection checks a machine folder's [wmi] section asks for.
int32_t CheckAccess(const MachineI& machine, std::u16string_view nameSpace,
                    std::u16string_view user, std::u16string_view password) {
  const MachineIniC& ini = machine.Ini();
  // Comes first, so a configured error applies to every connection to this machine, whatever the
  // user or namespace.
  if (std::optional<uint32_t> failure = ParseStatus(ini.Get("wmi", "connect_error"))) {
    return Status(*failure);
  }
  if (!user.empty()) {
    // Without this section any user name is accepted. ConnectServer refuses a user for the local
    // machine before it gets here, so the accounts matter for remote machines.
    if (const MachineIniC::SectionT* accounts = ini.Section("wmi.accounts")) {
      // ".\name" is an account of the machine itself.
      std::u16string_view bare = user.substr(0, 2) == u".\\" ? user.substr(2) : user;
      bool allowed = false;
      for (const auto& [name, secret] : accounts->entries) {
        std::u16string key = WmiUtf16(name);
        // The account name is compared ignoring case, with and without the ".\" prefix, but the
        // password must match exactly.
        if ((WmiEqualsIgnoringCase(key, user) || WmiEqualsIgnoringCase(key, bare)) &&
            WmiUtf16(secret) == password) {
          allowed = true;
        }
      }
      if (!allowed) return kComAccessDenied;
    }
  }
  if (NamespaceDenied(machine, nameSpace)) return kWbemEAccessDenied;
  return 0;
}

bool NamespaceDenied(const MachineI& machine, std::u16string_view nameSpace) {
  return ListHolds(machine.Ini().Get("wmi", "denied_namespaces"), nameSpace);
}

class LocatorC final : public ObjectM<IWbemLocator> {
 public:
  int32_t QueryInterface(const GuidT& iid, void** out) override {
    return Query(iid, kIID_IWbemLocator, out);
  }

  int32_t ConnectServer(const char16_t* resource, const char16_t* user, const char16_t* password,
                        const char16_t* /*locale*/, int32_t /*securityFlags*/,
                        const char16_t* /*authority*/, void* /*context*/,
                        IWbemServices** out) override {
    if (out == nullptr || resource == nullptr) return kWbemEInvalidParameter;
    *out = nullptr;
    std::u16string_view path = View(resource);
    std::u16string server = u".";
    // Either slash is accepted: "\\pc\root/cimv2" gives server "pc" and namespace "root\cimv2". A
    // resource without the double slash is taken as a namespace of this computer.
    if (path.size() >= 2 && (path[0] == u'\\' || path[0] == u'/') &&
        (path[1] == u'\\' || path[1] == u'/')) {
      path.remove_prefix(2);
      size_t slash = path.find_first_of(u"\\/");
      if (slash == std::u16string_view::npos) return kWbemEInvalidNamespace;
      server = std::u16string(path.substr(0, slash));
      path.remove_prefix(slash + 1);
    }
    std::u16string nameSpace(path);
    // Namespaces are looked up and matched against the denied list in the backslash form.
    for (char16_t& c : nameSpace) {
      if (c == u'/') c = u'\\';
    }
    const MachineI& local = Platform().Machine();
    auto connection = std::make_shared<ConnectionT>();
    std::string host = local.HostName();
    std::string domain = local.DomainName();
    // This computer is recognised by ".", "localhost", its host name or host.domain, ignoring
    // case. The checks for an empty host keep an empty server name from matching a machine that
    // has no name.
    bool isLocal = server == u"." || WmiEqualsIgnoringCase(server, u"localhost") ||
                   (!host.empty() && WmiEqualsIgnoringCase(server, WmiUtf16(host))) ||
                   (!host.empty() && !domain.empty() &&
                    WmiEqualsIgnoringCase(server, WmiUtf16(host + "." + domain)));
    if (isLocal) {
      if (Length(user) != 0) return kWbemELocalCredentials;
      // Not owned by the connection: the local machine belongs to the platform, so remote stays
      // null.
      connection->machine = &local;
    } else {
      std::string folder = RemoteMachineFolder(local, WmiUtf8(server));
      if (folder.empty()) return kRpcServerUnavailable;
      connection->remote = CreateFixtureMachine(folder);
      connection->machine = connection->remote.get();
    }
    // Runs before the providers are created, so a refused connection never builds them. A denied
    // namespace is therefore reported as denied here even if it does not exist.
    int32_t status = CheckAccess(*connection->machine, nameSpace, View(user), View(password));
    if (status != 0) return status;
    connection->providers = CreateWmiProviders(*connection->machine);
    if (!connection->providers->HasNamespace(nameSpace)) return kWbemEInvalidNamespace;
    // The server name on objects is the machine's own name in capitals, not the text the caller
    // connected with: "." on a host "pc1" gives "PC1".
    std::string name = connection->machine->HostName();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    *out = new (std::nothrow) ServicesC(std::move(connection), nameSpace, WmiUtf16(name));
    return *out != nullptr ? 0 : kComOutOfMemory;
  }
};

// The class object of the locator: makes locators, holds nothing.
class LocatorFactoryC final : public ObjectM<IClassFactory> {
 public:
  int32_t QueryInterface(const GuidT& iid, void** out) override {
    return Query(iid, kIID_IClassFactory, out);
  }
  int32_t CreateInstance(IUnknown* outer, const GuidT& iid, void** out) override {
    if (out == nullptr) return kComPointer;
    *out = nullptr;
    // Aggregation is refused because the locator has no way to pass its IUnknown calls on to an
    // outer object.
    if (outer != nullptr) return kClassNoAggregation;
    return WbemCreateLocator(iid, out);
  }
  // The class lives in the os library, which stays loaded.
  int32_t LockServer(int32_t /*lock*/) override { return kComOk; }
};

// A new object of ObjectT handed out through its face iid: 0, or the
// failure of the allocation or of QueryInterface (the object is then gone).
template <typename ObjectT>
int32_t HandOutNew(const GuidT& iid, void** out) {
  if (out == nullptr) return kComPointer;
  *out = nullptr;
  auto* object = new (std::nothrow) ObjectT;
  if (object == nullptr) return kComOutOfMemory;
  int32_t status = object->QueryInterface(iid, out);
  // Gives up the creation reference. After a successful query the count goes from 2 to 1 and the
  // caller holds the rest; after a failed one it goes from 1 to 0 and the object deletes itself.
  object->Release();
  return status;
}

}  // namespace

int32_t WbemLocatorClassObject(const GuidT& iid, void** out) {
  return HandOutNew<LocatorFactoryC>(iid, out);
}

int32_t WbemCreateLocator(const GuidT& iid, void** out) { return HandOutNew<LocatorC>(iid, out); }

int32_t WbemSetProxyBlanket(IUnknown* proxy, uint32_t /*authnService*/, uint32_t /*authzService*/,
                            uint32_t /*authnLevel*/, uint32_t /*impersonationLevel*/,
                            const void* /*identity*/) {
  if (proxy == nullptr) return kComInvalidArg;
  // Services and enumerators are accepted; a locator or a class object answers to neither
  // interface and gets kComInvalidArg.
  for (const GuidT* iid : {&kIID_IWbemServices, &kIID_IEnumWbemClassObject}) {
    void* face = nullptr;
    if (proxy->QueryInterface(*iid, &face) == kComOk) {
      // The query was just a test, so the reference it added is returned at once.
      static_cast<IUnknown*>(face)->Release();
      return 0;
    }
  }
  return kComInvalidArg;
}
