// One loaded installer library per process.
#include "platform/msi/MsiLibrary.h"

#include <mutex>

#include "common/system/DynLoadC.h"
#include "foundation/system/SystemInfo.h"

DynLoadC* MsiLibrary() {
  static std::mutex lock;
  static DynLoadC* library = nullptr;  // kept for the life of the process
  std::lock_guard<std::mutex> guard(lock);
  if (library != nullptr) return library;
  const char* system = GetSystemDirectoryPath();
  StringC path = StringC::FromUtf8(std::string(system != nullptr ? system : "") + "\\msi");
  auto* loaded = new DynLoadC(path, true);
  if (loaded->IsLoaded()) {
    library = loaded;
  } else {
    delete loaded;
  }
  return library;
}
