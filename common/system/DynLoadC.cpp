// DynLoadC over the os/libraries layer.
#include "common/system/DynLoadC.h"

#include "os/errors/Win32Error.h"
#include "os/libraries/Libraries.h"

namespace {

// Held by pointer so that its life follows the init and release steps, not the order of static
// destructors; null means not made yet or already released.
StringC* gDefaultExtension = nullptr;

}  // namespace

void InitDynLoadDefaultExtension() {
  if (gDefaultExtension == nullptr) gDefaultExtension = new StringC(".dll", "ascii");
}

void ReleaseDynLoadDefaultExtension() {
  delete gDefaultExtension;
  // Back to null, so a later DefaultExtension call makes a new string instead of using the deleted
  // one.
  gDefaultExtension = nullptr;
}

const StringC& DynLoadC::DefaultExtension() {
  // Libraries are also loaded before the start-up step and from static
  // destructors after the shut-down one.
  if (gDefaultExtension == nullptr) InitDynLoadDefaultExtension();
  return *gDefaultExtension;
}

DynLoadC::DynLoadC(const StringC& name, bool addExtension, uint32_t loadFlags) {
  StringC fullName = addExtension ? name + DefaultExtension() : name;
  std::string utf8 = fullName.ToStdString();
  handle_ = OsLoadLibrary(utf8.c_str(), loadFlags);
  if (handle_ == nullptr) {
    errorCode_ = GetLastError();
    // Keeps ErrorCode nonzero after a failed load even when no error was recorded.
    if (errorCode_ == 0) errorCode_ = kErrorModNotFound;
    errorText_ = OsLibraryError();
    if (errorText_.empty()) errorText_ = utf8 + ": the library could not be loaded";
  }
}

DynLoadC::~DynLoadC() { Unload(); }

void* DynLoadC::GetSymbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr || *name == '\0') return nullptr;
  return OsGetProcAddress(handle_, name);
}

void DynLoadC::Unload() {
  // Makes a second call harmless: after an explicit Unload the destructor finds null and does not
  // free the library twice.
  if (handle_ == nullptr) return;
  OsFreeLibrary(handle_);
  handle_ = nullptr;
}

StringC DynLoadC::ErrorText() const { return StringC::FromUtf8(errorText_); }
