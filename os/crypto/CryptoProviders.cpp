// Reading the offered provider types from the machine.
#include "os/crypto/CryptoProviders.h"

#include <optional>
#include <string>

#include "os/machine/Machine.h"
#include "os/machine/MachineIni.h"
#include "os/platform/PlatformC.h"
#include "os/text/AsciiCase.h"

namespace {

// Starts from a set that offers both provider types and takes one away when its machine.ini value,
// with blanks trimmed, is 0, no, false or off in either case. A missing value switches nothing
// off.
bool SwitchedOff(const std::optional<std::string>& value) {
  if (!value) return false;
  std::string_view text = TrimBlanks(*value);
  return text == "0" || EqualsIgnoringAsciiCase(text, "no") ||
         EqualsIgnoringAsciiCase(text, "false") || EqualsIgnoringAsciiCase(text, "off");
}

}  // namespace

CryptoProviderSetC ReadCryptoProviders(const MachineI& machine) {
  CryptoProviderSetC set;
  // A live machine leaves here, so its ini is not consulted.
  if (!machine.IsFixture()) return set;
  const MachineIniC& ini = machine.Ini();
  if (SwitchedOff(ini.Get("crypto", "prov_rsa_full"))) set.SetOffered(kProvRsaFull, false);
  if (SwitchedOff(ini.Get("crypto", "prov_rsa_aes"))) set.SetOffered(kProvRsaAes, false);
  return set;
}

CryptoProviderSetC OfferedCryptoProviders() { return ReadCryptoProviders(Platform().Machine()); }
