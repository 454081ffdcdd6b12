// The machine's installer store: the products the installer knows, with
// their properties, applied patches and components, as the product,
// patch and component queries of "msi.dll" answer them.
//
// A machine folder keeps it in <machine>/msi/products.json, the live
// machine in /var/lib/tessvale/msi/products.json; a machine without the
// file has no products. The file is one JSON object or an array of them
// (tests/fixtures/README.md, msi/), read again when it changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class MachineI;

struct MsiStoreComponentT {
  std::string code;
  // The key path as the installer gives it (a Windows file name, or a
  // registry key path "02:\...").
  std::string path;
  // kMsiStateLocal, kMsiStateSource or kMsiStateAbsent.
  int32_t state = 0;
};

struct MsiStorePatchT {
  std::string code;
  std::string transforms;
};

struct MsiStoreProductT {
  std::string code;
  std::string upgradeCode;
  // kMsiStateDefault (installed) or kMsiStateAdvertised.
  int32_t state = 0;
  bool perUser = false;
  // The account a per-user product belongs to; empty: the acting one.
  std::string userSid;
  bool elevated = false;
  // Product properties by name, in the file's order.
  std::vector<std::pair<std::string, std::string>> properties;
  std::vector<MsiStorePatchT> patches;
  std::vector<MsiStoreComponentT> components;
};

struct MsiStoreT {
  // 0, or ERROR_BAD_CONFIGURATION when the file cannot be read or is not
  // such JSON (nothing of it is used then).
  uint32_t error = 0;
  // "<file>: <what>" for a damaged file.
  std::string damage;
  std::vector<MsiStoreProductT> products;
};

// The store file of a machine.
std::string MsiStorePath(const MachineI& machine);
// The store of the platform's machine, read when first asked for and again
// when its file changed.
std::shared_ptr<const MsiStoreT> CurrentMsiStore();
// The store of a file's text; the path only names it in the damage text.
MsiStoreT ParseMsiStore(std::string_view text, std::string_view path);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with hex digits of either case.
bool IsMsiCode(std::string_view text);
bool MsiSameCode(std::string_view a, std::string_view b);
