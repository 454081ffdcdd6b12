// The "secur32.dll", "security.dll" and "crypt32.dll" stand-in tables.
#include "os/sspi/SspiStandIns.h"

#include <cstddef>

#include "os/libraries/Libraries.h"
#include "os/sspi/Sspi.h"

namespace {

template <typename FunctionT>
void* Address(FunctionT function) {
  return reinterpret_cast<void*>(function);
}

using TableFn = const LibrarySymbolT* (*)(size_t* count);

}  // namespace

void AddSspiStandIns(std::map<std::string, StandInSymbolsT>* tables) {
  StandInSymbolsT& secur32 = (*tables)["secur32"];
  StandInSymbolsT rows = {
      {"InitSecurityInterfaceA", Address(&InitSecurityInterfaceA)},
      {"InitSecurityInterfaceW", Address(&InitSecurityInterfaceW)},
      {"EnumerateSecurityPackagesA", Address(&EnumerateSecurityPackagesA)},
      {"EnumerateSecurityPackagesW", Address(&EnumerateSecurityPackagesW)},
      {"QuerySecurityPackageInfoA", Address(&QuerySecurityPackageInfoA)},
      {"QuerySecurityPackageInfoW", Address(&QuerySecurityPackageInfoW)},
      {"AcquireCredentialsHandleA", Address(&AcquireCredentialsHandleA)},
      {"AcquireCredentialsHandleW", Address(&AcquireCredentialsHandleW)},
      {"FreeCredentialsHandle", Address(&FreeCredentialsHandle)},
      {"InitializeSecurityContextA", Address(&InitializeSecurityContextA)},
      {"InitializeSecurityContextW", Address(&InitializeSecurityContextW)},
      {"CompleteAuthToken", Address(&CompleteAuthToken)},
      {"DeleteSecurityContext", Address(&DeleteSecurityContext)},
      {"ApplyControlToken", Address(&ApplyControlToken)},
      {"QueryContextAttributesA", Address(&QueryContextAttributesA)},
      {"QueryContextAttributesW", Address(&QueryContextAttributesW)},
      {"EncryptMessage", Address(&EncryptMessage)},
      {"DecryptMessage", Address(&DecryptMessage)},
      {"MakeSignature", Address(&MakeSignature)},
      {"VerifySignature", Address(&VerifySignature)},
      {"FreeContextBuffer", Address(&FreeContextBuffer)},
  };
  secur32.insert(secur32.end(), rows.begin(), rows.end());
  (*tables)["security"] = secur32;
}

bool EnsureCrypt32StandIn() {
  if (IsLibraryStandIn("crypt32.dll")) return true;
  // Loaded once and kept: the registered table points into it.
  static OsLibraryT* library = [] {
    std::string folder = OsLibraryFolder();
    return folder.empty()
               ? nullptr
               : OsLoadLibrary((folder + "/libwyschannel.so").c_str(), kOsLoadKeepLoaded);
  }();
  if (library == nullptr) return false;
  auto table = reinterpret_cast<TableFn>(OsGetProcAddress(library, kCrypt32TableExport));
  size_t count = 0;
  const LibrarySymbolT* entries = table != nullptr ? table(&count) : nullptr;
  return entries != nullptr && RegisterLibraryStandIn("crypt32", entries, count);
}
