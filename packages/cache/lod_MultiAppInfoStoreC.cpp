// The store of one package type over its caches.
#include "packages/cache/lod_MultiAppInfoStoreC.h"

#include <strings.h>

#include <cstring>

#include "packages/cache/lod_AppInfoC.h"
#include "packages/cache/lod_PkgCacheC.h"
#include "packages/describe/osd_Interfaces.h"
#include "platform/FileNameC.h"
#include "platform/FileServiceC.h"

// Treats several package caches as one store: each entry pairs a cache with its name and the path
// used to recognise its directory. Writing operations find one entry by name and pass the call on,
// while searches open and close the caches one at a time. The enumeration needs OpenAll, then
// First and Next, then CloseAll, and keeps its place in position_ together with each cache's own
// place. While caches are open for it, searches skip them and their writing operations answer
// false, so CloseAll has to come before any change to packages.
struct lod_MultiAppInfoStoreC::EntryT {
  KVXStringC name;
  // The full path of the cache directory, as the comparisons see it.
  StringC directory;
  std::unique_ptr<lod_PkgCacheC> cache;
};

namespace {

// The full path text of a directory, as a cache keeps its own.
StringC FullPath(const KVXStringC& directory) {
  return FileNameC(directory.ToStringC()).GetNormalizedName();
}

bool SameIgnoringAsciiCase(const char* a, const char* b) {
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

}  // namespace

lod_MultiAppInfoStoreC::lod_MultiAppInfoStoreC() = default;

lod_MultiAppInfoStoreC::~lod_MultiAppInfoStoreC() = default;

const lod_MultiAppInfoStoreC::EntryT* lod_MultiAppInfoStoreC::FindEntry(
    const KVXStringC& name) const {
  for (const auto& entry : caches_) {
    if (entry->name == name) return entry.get();
  }
  return nullptr;
}

const lod_MultiAppInfoStoreC::EntryT* lod_MultiAppInfoStoreC::FindEntryOfDirectory(
    const KVXStringC& directory) const {
  const StringC path = FullPath(directory);
  for (const auto& entry : caches_) {
    if (entry->directory.Length() == path.Length() &&
        entry->directory.CompareIgnoreCase(path) == 0) {
      return entry.get();
    }
  }
  return nullptr;
}

bool lod_MultiAppInfoStoreC::AddCache(const KVXStringC& name, const KVXStringC& directory,
                                      ngi_InformInteractionI* inform, ngi_StringManagerI* strings,
                                      bool createDirectories) {
  // Two caches over one directory would work on the same catalogue file and ask for the same lock,
  // so the directory must be new as well as the name.
  if (FindEntry(name) != nullptr || FindEntryOfDirectory(directory) != nullptr) return false;
  if (!createDirectories) {
    FileServiceI* files = GetFileService();
    if (files == nullptr || !files->IsDirectory(FileNameC(directory.ToStringC()))) return false;
  }
  auto entry = std::make_unique<EntryT>();
  entry->name = name;
  entry->cache = std::make_unique<lod_PkgCacheC>(directory, inform, strings, name);
  entry->directory = entry->cache->GetDirectoryText();
  caches_.push_back(std::move(entry));
  // Adding a cache ends a running enumeration. With two caches and position_ at 2, the end, a
  // third entry would otherwise become the current cache without First having been called; now
  // position_ is 3.
  position_ = caches_.size();
  return true;
}

bool lod_MultiAppInfoStoreC::RemoveCache(const KVXStringC& name) {
  for (auto it = caches_.begin(); it != caches_.end(); ++it) {
    if ((*it)->name != name) continue;
    // Erasing destroys the cache, whose destructor closes it and so saves a changed catalogue. The
    // iterator is invalid afterwards, hence the return without another step of the loop.
    caches_.erase(it);
    position_ = caches_.size();
    return true;
  }
  return false;
}

bool lod_MultiAppInfoStoreC::HasCache(const KVXStringC& name) const {
  return FindEntry(name) != nullptr;
}

bool lod_MultiAppInfoStoreC::HasCacheDirectory(const KVXStringC& directory) const {
  return FindEntryOfDirectory(directory) != nullptr;
}

KVXStringC lod_MultiAppInfoStoreC::GetCacheNameOfDirectory(const KVXStringC& directory) const {
  const EntryT* entry = FindEntryOfDirectory(directory);
  return entry != nullptr ? entry->name : KVXStringC();
}

KVXStringC lod_MultiAppInfoStoreC::GetCacheDirectory(const KVXStringC& name) const {
  const EntryT* entry = FindEntry(name);
  return entry != nullptr ? KVXStringC(entry->directory) : KVXStringC();
}

KVXStringC lod_MultiAppInfoStoreC::GetCacheNames(const KVXStringC& separator) const {
  KVXStringC names;
  for (size_t i = 0; i < caches_.size(); ++i) {
    if (i > 0) names.Append(separator);
    names.Append(caches_[i]->name);
  }
  return names;
}

bool lod_MultiAppInfoStoreC::AddPackage(osd_DocumentI* description, const KVXStringC& cacheName) {
  const EntryT* entry = FindEntry(cacheName);
  if (entry == nullptr) return false;
  // The cache refuses a null record, so it gets this one although the store's caller never sees
  // it.
  lod_AppInfoC added;
  return entry->cache->AddPackage(description, &added);
}

bool lod_MultiAppInfoStoreC::RemovePackage(const KVXStringC& packageName,
                                           const KVXStringC& cacheName) {
  const EntryT* entry = FindEntry(cacheName);
  return entry != nullptr && entry->cache->RemovePackage(packageName.CStr());
}

bool lod_MultiAppInfoStoreC::RemovePackageOfDocument(osd_DocumentI* description,
                                                     const KVXStringC& cacheName) {
  const EntryT* entry = FindEntry(cacheName);
  return entry != nullptr && entry->cache->RemovePackageOfDocument(description);
}

bool lod_MultiAppInfoStoreC::PrepareUpdate(osd_DocumentI* description, const lod_AppInfoC& record) {
  // The record carries the name of its cache, and that selects the entry; the package name plays
  // no part in the choice.
  const EntryT* entry = FindEntry(record.GetName());
  return entry != nullptr && entry->cache->PrepareUpdate(description, record);
}

bool lod_MultiAppInfoStoreC::Commit(lod_AppInfoC* record) {
  const EntryT* entry = record != nullptr ? FindEntry(record->GetName()) : nullptr;
  return entry != nullptr && entry->cache->Commit(record);
}

bool lod_MultiAppInfoStoreC::UpdatePackageRecords(lod_AppInfoC* record) {
  const EntryT* entry = record != nullptr ? FindEntry(record->GetName()) : nullptr;
  return entry != nullptr && entry->cache->UpdatePackageRecords(record);
}

template <typename MatchT>
bool lod_MultiAppInfoStoreC::Search(lod_AppInfoC* out, const KVXStringC& cacheName,
                                    MatchT matches) {
  for (const auto& entry : caches_) {
    if (!cacheName.IsEmpty() && entry->name != cacheName) continue;
    lod_PkgCacheC& cache = *entry->cache;
    // An open cache (an enumeration in progress) does not open again.
    if (!cache.Open()) continue;
    bool found = false;
    lod_AppInfoC record;
    for (cache.First(); !cache.AtEnd(); cache.Next()) {
      if (matches(cache.GetCurrent(&record))) {
        found = true;
        break;
      }
    }
    // The match is held in the local record, so it outlives the catalogue that Close drops. Close
    // may also write: opening a cache without a readable catalogue makes a new one, and even a
    // mere search then saves it.
    cache.Close();
    if (found) {
      *out = record;
      return true;
    }
  }
  return false;
}

bool lod_MultiAppInfoStoreC::FindByDocumentName(lod_AppInfoC* out, osd_DocumentI* description,
                                                const KVXStringC& cacheName) {
  const char* name = nullptr;
  if (description == nullptr || !description->GetName(&name) || name == nullptr) return false;
  return FindByName(out, name, cacheName);
}

bool lod_MultiAppInfoStoreC::FindByName(lod_AppInfoC* out, const char* packageName,
                                        const KVXStringC& cacheName) {
  if (out == nullptr || packageName == nullptr) return false;
  return Search(out, cacheName, [packageName](lod_AppInfoC& record) {
    return SameIgnoringAsciiCase(record.GetPackageName(), packageName);
  });
}

bool lod_MultiAppInfoStoreC::FindByCatalogName(lod_AppInfoC* out, const char* name,
                                               const KVXStringC& cacheName) {
  if (out == nullptr || name == nullptr) return false;
  return Search(out, cacheName, [name](lod_AppInfoC& record) {
    return SameIgnoringAsciiCase(record.GetCatalogOrPackageName(), name);
  });
}

bool lod_MultiAppInfoStoreC::OpenAll() {
  for (const auto& entry : caches_) {
    if (!entry->cache->Open()) {
      // Closing a cache that is not open does nothing, so the ones not reached yet do no harm
      // here. A second OpenAll without CloseAll fails at the first cache, which is already open,
      // and this call ends the enumeration that was running.
      CloseAll();
      return false;
    }
  }
  return true;
}

void lod_MultiAppInfoStoreC::CloseAll() {
  for (const auto& entry : caches_) entry->cache->Close();
  position_ = caches_.size();
}

// With caches of 0, 2, 0 and 1 records, First stops at position 1, Next moves from there to 3
// after the second record, and then to 4, which is the end. A closed cache reports its end at once
// and is passed over like an empty one.
void lod_MultiAppInfoStoreC::SettleFrom(size_t position) {
  for (position_ = position; position_ < caches_.size(); ++position_) {
    lod_PkgCacheC& cache = *caches_[position_]->cache;
    cache.First();
    if (!cache.AtEnd()) return;
  }
}

void lod_MultiAppInfoStoreC::First() { SettleFrom(0); }

void lod_MultiAppInfoStoreC::Next() {
  if (position_ >= caches_.size()) return;
  lod_PkgCacheC& cache = *caches_[position_]->cache;
  if (!cache.AtEnd()) {
    cache.Next();
    if (!cache.AtEnd()) return;
  }
  SettleFrom(position_ + 1);
}

bool lod_MultiAppInfoStoreC::AtEnd() const { return position_ >= caches_.size(); }

lod_AppInfoC& lod_MultiAppInfoStoreC::GetCurrent(lod_AppInfoC* out) {
  // At the end the default record is assigned as well as returned, so out must not be null and
  // never keeps the values of the previous record.
  if (position_ < caches_.size() && !caches_[position_]->cache->AtEnd()) {
    return caches_[position_]->cache->GetCurrent(out);
  }
  *out = lod_AppInfoC();
  return *out;
}
