// A small library that takes named mutexes through the process's os
// library, as every module of a process does (the common library, the
// upload library, plug-ins), for the test that a process has one lock
// table: a mutex its loader holds is taken again here, on the same
// thread, at once.
#include <memory>

#include "os/locks/LockFileSetC.h"
#include "os/platform/PlatformC.h"

extern "C" {

// Takes the named mutex without waiting, as a wait's first attempt does
// (a mutex this thread holds is taken again): a handle when it is held on
// return, else null.
__attribute__((visibility("default"))) void* WyTestTakeNamedMutex(const char* name) {
  std::unique_ptr<LockFileSetC> object;
  const uint32_t error =
      LockFileSetC::Open(Platform().LockDirectory(), LockKindE::kMutex, name, 1, &object);
  if (error != 0 && !(object && object->TryAcquire())) return nullptr;
  return object.release();
}

__attribute__((visibility("default"))) void WyTestReleaseNamedMutex(void* handle) {
  delete static_cast<LockFileSetC*>(handle);
}
}
