// A library loaded at run time and freed with its owner.
//
// Names are Windows-shaped ("kernel32.dll", "C:\...\vrdsec.dll") and go
// through the os/libraries layer: a stand-in of ours for a system library,
// else a .so file of ours by absolute path. A failed load leaves the handle
// null (never a small error value), and every GetSymbol then returns null.
#pragma once

#include <cstdint>
#include <string>

#include "common/text/StringC.h"

struct OsLibraryT;

class DynLoadC {
 public:
  // With addExtension, DefaultExtension() (".dll") is appended to name.
  // loadFlags are those of OsLoadLibrary (kOsLoadSearchSystemPath lets a
  // bare name be looked up on the system's search path).
  DynLoadC(const StringC& name, bool addExtension, uint32_t loadFlags = 0);
  virtual ~DynLoadC();
  DynLoadC(const DynLoadC&) = delete;
  DynLoadC& operator=(const DynLoadC&) = delete;

  // The address of an export; null for a null or empty name or when
  // nothing is loaded.
  void* GetSymbol(const char* name) const;
  // Frees the library when loaded; the handle is null afterwards.
  void Unload();
  bool IsLoaded() const { return handle_ != nullptr; }

  // The Win32 error and text of a failed load (0 and empty when loaded).
  uint32_t ErrorCode() const { return errorCode_; }
  StringC ErrorText() const;

  // ".dll". The library's start-up makes it (InitDynLoadDefaultExtension)
  // and its shut-down releases it; a use outside that span makes it again.
  static const StringC& DefaultExtension();

 private:
  OsLibraryT* handle_ = nullptr;
  uint32_t errorCode_ = 0;
  std::string errorText_;
};

// Start-up and shut-down steps of the common library for DefaultExtension.
void InitDynLoadDefaultExtension();
void ReleaseDynLoadDefaultExtension();
