// The applications the product's launcher has installed: one folder per
// application below each application cache, each holding its descriptor
// "contents.wyc" (WebAppC.h). The caches and whether they are scanned:
//
//   cache name   folder option       access option      scanned when
//   "Public"     PublicAppCache      PublicAppAccess    access is not "NoAccess"
//   "Private"    PrivateAppCache     PrivateAppAccess   multi-user support and
//                                                       access is not "NoAccess"
//   "Launcher"   LauncherAppCache    -                  always
//   "Callout"    CalloutAppCache     -                  always
//
// "NoAccess" is compared exactly. Options are read from the current
// process context's environment, with their references expanded. Beside
// the list: the preparation of the cache folders below CacheDirectory and
// the questions whether a cache may be changed and whether the machine
// keeps per-user caches, which the package caches ask as well.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text/KVXStringC.h"
#include "platform/toolkit/wyk_ListC.h"

// One application. Slot order: destructor, GetName, GetTitle, the two
// reserved slots, GetCacheName, GetVersion, GetCopyright, GetCacheFolder.
// Texts stay owned by the application; the name and title are never null,
// the others null when absent.
class lki_LauncherAppC {
 public:
  virtual ~lki_LauncherAppC() = default;
  // The application folder's name.
  virtual const char* GetName() const = 0;
  // The descriptor's Title; the empty text without one.
  virtual const char* GetTitle() const = 0;
  // Reserved: null and 0 for every application.
  virtual const void* GetReservedPointer() const = 0;
  virtual uint32_t GetReservedWord() const = 0;
  virtual KVXStringC GetCacheName() const = 0;
  virtual const char* GetVersion() const = 0;
  virtual const char* GetCopyright() const = 0;
  // The folder that holds the application folder.
  virtual const char* GetCacheFolder() const = 0;
};

class lki_LauncherAppImpC final : public lki_LauncherAppC {
 public:
  const char* GetName() const override { return name_.c_str(); }
  const char* GetTitle() const override { return title_.c_str(); }
  const void* GetReservedPointer() const override { return nullptr; }
  uint32_t GetReservedWord() const override { return 0; }
  KVXStringC GetCacheName() const override { return cacheName_; }
  const char* GetVersion() const override { return Text(version_); }
  const char* GetCopyright() const override { return Text(copyright_); }
  const char* GetCacheFolder() const override { return Text(cacheFolder_); }

  void SetName(const char* name) { name_ = name != nullptr ? name : ""; }
  void SetTitle(const char* title) { title_ = title != nullptr ? title : ""; }
  void SetCacheName(const KVXStringC& name) { cacheName_ = name; }
  void SetVersion(const char* version) { Set(&version_, version); }
  void SetCopyright(const char* copyright) { Set(&copyright_, copyright); }
  void SetCacheFolder(const char* folder) { Set(&cacheFolder_, folder); }

 private:
  static const char* Text(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
  }
  static void Set(std::optional<std::string>* field, const char* text) {
    if (text != nullptr) {
      *field = text;
    } else {
      field->reset();
    }
  }

  std::string name_;
  std::string title_;
  KVXStringC cacheName_;
  std::optional<std::string> version_;
  std::optional<std::string> copyright_;
  std::optional<std::string> cacheFolder_;
};

// The applications, sorted by name and then cache name (both ignoring
// ASCII case), each pair once. The list owns what it holds.
class lki_LauncherAppListC final : public wyk_ListC {
 public:
  lki_LauncherAppListC();
  ~lki_LauncherAppListC() override;

  int32_t Compare(void* a, void* b) override;

  // Scans the caches the options name, in the order Public, Private,
  // Launcher, Callout.
  void Load();
  // Adds every application folder of folder (trailing separators trimmed)
  // whose descriptor opens; a folder that is missing adds nothing. An
  // application equal to one already listed is not added. One whose
  // descriptor is there but no regular file (a FIFO, a link, a device) is
  // noted as refused instead.
  void ScanCache(const char* folder, const KVXStringC& cacheName);
  // A new application of folder/application, with the Title, Version and
  // Copyright of its descriptor's header (the empty title when it cannot
  // be read).
  lki_LauncherAppC* CreateApp(const char* folder, const char* application,
                              const KVXStringC& cacheName);
  // The first application of that name and cache name (ignoring case);
  // null when none.
  lki_LauncherAppC* Find(const char* name, const KVXStringC& cacheName) const;

  // An application folder left out because its descriptor is no regular
  // file: the descriptor's name and what it is (RegularFileC::RefusedKind).
  struct RefusedT {
    std::string name;
    KVXStringC cacheName;
    std::string descriptor;
    mode_t kind;
  };
  // The refused folder of that name and cache name (ignoring case); null
  // when none.
  const RefusedT* FindRefused(const char* name, const KVXStringC& cacheName) const;

 private:
  std::vector<RefusedT> refused_;
};

// The process-wide list, made and loaded on the first call; a new scan
// needs a new process.
lki_LauncherAppListC* lki_GetLauncherApps();

// Makes CacheDirectory (with its missing parents) and below it "Common"
// (when the public cache may be changed), the user's folder named by
// UserAccountName (when the private cache may be changed) and "Callout";
// when all exist, sets CalloutAppCache, PublicAppCache and PrivateAppCache
// to them (PrivateAppCache is the public folder when the private cache may
// not be changed). Nothing is made, and the answer is false, unless
// CacheDirectory is an absolute path. True when every folder exists.
bool lki_PrepareAppCaches();
// Nothing to finish: true.
bool lki_FinishAppCaches();
// Whether path names the same folder from any current directory: a drive
// with its root, a UNC name, or a rooted name below the root. The roots of
// the application and package caches must be such folders.
bool lki_IsAbsoluteFolder(const std::string& path);
// The option MultiUserSupport as a boolean (false when unset).
bool lki_IsMultiUserSupport();
// "Public": PublicAppAccess is not "NoAccess" and CanModifyPublic is true.
// "Private": PrivateAppAccess is not "NoAccess", multi-user support,
// CanModifyPrivate is true, and UserAccountName is one path component (a
// name that could climb out of the cache folder never gets a folder).
// Any other name: false.
bool lki_CanModifyAppCache(const KVXStringC& cacheName);
