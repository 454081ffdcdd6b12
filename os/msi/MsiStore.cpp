// Reading the machine's installer store.
#include "os/msi/MsiStore.h"

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "os/machine/MachineI.h"
#include "os/msi/MsiApi.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"

namespace {

using JsonT = nlohmann::ordered_json;

constexpr const char* kLiveStore = "/var/lib/tessvale/msi/products.json";
constexpr size_t kMaxStoreBytes = 64u << 20;

// A malformed store: what is wrong, for the damage text.
struct StoreErrorT {
  std::string what;
};

const JsonT* Member(const JsonT& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && !it->is_null() ? &*it : nullptr;
}

std::string Text(const JsonT& object, const char* name, const std::string& where) {
  const JsonT* value = Member(object, name);
  if (value == nullptr) return {};
  if (!value->is_string()) throw StoreErrorT{where + ": " + name + " is not a text"};
  return value->get<std::string>();
}

std::string Code(const JsonT& object, const char* name, const std::string& where, bool required) {
  std::string code = Text(object, name, where);
  if (code.empty() && !required) return code;
  if (!IsMsiCode(code)) {
    throw StoreErrorT{where + ": " + name + " \"" + code + "\" is not a code in braces"};
  }
  return code;
}

// A property value: a text, or a whole number written as its decimal text.
std::string PropertyText(const JsonT& value, const std::string& where) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return value.dump();
  throw StoreErrorT{where + " is neither a text nor a whole number"};
}

int32_t State(const JsonT& object, const std::string& where,
              std::initializer_list<std::pair<const char*, int32_t>> names, int32_t fallback) {
  std::string state = Text(object, "State", where);
  if (state.empty()) return fallback;
  for (const auto& [name, value] : names) {
    if (state == name) return value;
  }
  throw StoreErrorT{where + ": unknown State \"" + state + "\""};
}

bool Flag(const JsonT& object, const char* name, const std::string& where, bool fallback) {
  const JsonT* value = Member(object, name);
  if (value == nullptr) return fallback;
  if (!value->is_boolean()) throw StoreErrorT{where + ": " + name + " is not true or false"};
  return value->get<bool>();
}

const JsonT& ArrayOf(const JsonT& object, const char* name, const std::string& where) {
  static const JsonT kEmpty = JsonT::array();
  const JsonT* value = Member(object, name);
  if (value == nullptr) return kEmpty;
  if (!value->is_array()) throw StoreErrorT{where + ": " + name + " is not an array"};
  return *value;
}

MsiStoreProductT ReadProduct(const JsonT& json, size_t index) {
  std::string where = "product " + std::to_string(index + 1);
  if (!json.is_object()) throw StoreErrorT{where + " is not an object"};
  MsiStoreProductT product;
  product.code = Code(json, "ProductCode", where, true);
  where = "product " + product.code;
  product.upgradeCode = Code(json, "UpgradeCode", where, false);
  product.state =
      State(json, where, {{"installed", kMsiStateDefault}, {"advertised", kMsiStateAdvertised}},
            kMsiStateDefault);
  std::string context = Text(json, "Context", where);
  if (context == "user") {
    product.perUser = true;
  } else if (!context.empty() && context != "machine") {
    throw StoreErrorT{where + ": unknown Context \"" + context + "\""};
  }
  product.userSid = Text(json, "UserSid", where);
  product.elevated = Flag(json, "Elevated", where, !product.perUser);
  if (const JsonT* properties = Member(json, "Properties")) {
    if (!properties->is_object()) throw StoreErrorT{where + ": Properties is not an object"};
    for (const auto& [name, value] : properties->items()) {
      product.properties.emplace_back(name, PropertyText(value, where + ": property " + name));
    }
  }
  for (const JsonT& patch : ArrayOf(json, "Patches", where)) {
    if (!patch.is_object()) throw StoreErrorT{where + ": a patch is not an object"};
    product.patches.push_back(
        {Code(patch, "PatchCode", where + ": patch", true), Text(patch, "Transforms", where)});
  }
  for (const JsonT& component : ArrayOf(json, "Components", where)) {
    if (!component.is_object()) throw StoreErrorT{where + ": a component is not an object"};
    std::string at = where + ": component";
    MsiStoreComponentT entry;
    entry.code = Code(component, "ComponentCode", at, true);
    entry.path = Text(component, "Path", at);
    entry.state =
        State(component, at,
              {{"local", kMsiStateLocal}, {"source", kMsiStateSource}, {"absent", kMsiStateAbsent}},
              kMsiStateLocal);
    product.components.push_back(std::move(entry));
  }
  return product;
}

struct CacheT {
  std::mutex lock;
  uint64_t serial = 0;
  std::string path;
  struct stat file {};
  bool present = false;
  std::shared_ptr<const MsiStoreT> store;
};

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

std::shared_ptr<const MsiStoreT> ReadStore(const std::string& path, bool present) {
  auto store = std::make_shared<MsiStoreT>();
  if (!present) return store;
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  if (file) text << file.rdbuf();
  if (!file || text.str().size() > kMaxStoreBytes) {
    store->error = kErrorBadConfiguration;
    store->damage = path + ": cannot be read";
    return store;
  }
  *store = ParseMsiStore(text.str(), path);
  return store;
}

}  // namespace

bool IsMsiCode(std::string_view text) {
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

bool MsiSameCode(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

MsiStoreT ParseMsiStore(std::string_view text, std::string_view path) {
  MsiStoreT store;
  // A byte-order mark, as Windows editors write one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  try {
    JsonT json = JsonT::parse(text);
    if (json.is_object()) json = JsonT::array({json});
    if (!json.is_array()) throw StoreErrorT{"not a product or an array of products"};
    for (size_t i = 0; i < json.size(); ++i) store.products.push_back(ReadProduct(json[i], i));
  } catch (const StoreErrorT& error) {
    store = MsiStoreT{};
    store.error = kErrorBadConfiguration;
    store.damage = std::string(path) + ": " + error.what;
  } catch (const nlohmann::json::exception& error) {
    store = MsiStoreT{};
    store.error = kErrorBadConfiguration;
    store.damage = std::string(path) + ": " + error.what();
  }
  return store;
}

std::string MsiStorePath(const MachineI& machine) {
  return machine.IsFixture() ? machine.Folder() + "/msi/products.json" : std::string(kLiveStore);
}

std::shared_ptr<const MsiStoreT> CurrentMsiStore() {
  static CacheT* cache = new CacheT;  // never destroyed: used until the process ends
  const PlatformC& platform = Platform();
  std::string path = MsiStorePath(platform.Machine());
  struct stat file {};
  bool present = stat(path.c_str(), &file) == 0;
  std::lock_guard<std::mutex> guard(cache->lock);
  if (cache->store == nullptr || cache->serial != platform.Serial() || cache->path != path ||
      cache->present != present || (present && !SameFile(cache->file, file))) {
    cache->store = ReadStore(path, present);
    cache->serial = platform.Serial();
    cache->path = path;
    cache->file = file;
    cache->present = present;
  }
  return cache->store;
}
