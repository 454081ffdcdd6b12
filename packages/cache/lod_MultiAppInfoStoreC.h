// The store of one package type: the package caches of that type (at most
// "Public", "Private", "Launcher" and "Callout", in the order they were
// added) as one whole. Package operations go to the cache of a given name;
// the searches visit the caches in order, each opened and closed again;
// the enumeration walks the records of every open cache, cache after
// cache, as one sequence.
//
// Cache names are compared exactly; cache directories ignoring case,
// against the full path of each cache's directory.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/text/KVXStringC.h"

class lod_AppInfoC;
class lod_PkgCacheC;
class ngi_InformInteractionI;
class ngi_StringManagerI;
class osd_DocumentI;

class lod_MultiAppInfoStoreI {
 public:
  virtual ~lod_MultiAppInfoStoreI() = default;

  // Adds a cache of name over directory: false, adding nothing, when a
  // cache of that name or directory is there already, or when the
  // directory is not an existing directory and directories are not being
  // created. The cache shows its errors through inform.
  virtual bool AddCache(const KVXStringC& name, const KVXStringC& directory,
                        ngi_InformInteractionI* inform, ngi_StringManagerI* strings,
                        bool createDirectories) = 0;
  // Removes and destroys the cache of that name; false when there is none.
  virtual bool RemoveCache(const KVXStringC& name) = 0;
  virtual bool HasCache(const KVXStringC& name) const = 0;
  virtual bool HasCacheDirectory(const KVXStringC& directory) const = 0;
  // The name, or the directory's full path, of the matching cache; empty
  // when there is none.
  virtual KVXStringC GetCacheNameOfDirectory(const KVXStringC& directory) const = 0;
  virtual KVXStringC GetCacheDirectory(const KVXStringC& name) const = 0;
  // The cache names in order, joined with separator.
  virtual KVXStringC GetCacheNames(const KVXStringC& separator) const = 0;

  // The writing operations of the cache of that name (the record's cache
  // name for PrepareUpdate, Commit and UpdatePackageRecords): false when
  // there is no such cache, else what the cache answers.
  virtual bool AddPackage(osd_DocumentI* description, const KVXStringC& cacheName) = 0;
  virtual bool RemovePackage(const KVXStringC& packageName, const KVXStringC& cacheName) = 0;
  virtual bool RemovePackageOfDocument(osd_DocumentI* description, const KVXStringC& cacheName) = 0;
  virtual bool PrepareUpdate(osd_DocumentI* description, const lod_AppInfoC& record) = 0;
  virtual bool Commit(lod_AppInfoC* record) = 0;

  // The first record, over the caches named cacheName (every cache when it
  // is empty) that can be opened, whose package name equals the
  // description's name (ignoring ASCII case): assigned to out, true; else
  // false and *out unchanged. A description without name matches nothing.
  virtual bool FindByDocumentName(lod_AppInfoC* out, osd_DocumentI* description,
                                  const KVXStringC& cacheName) = 0;
  // The same by package name.
  virtual bool FindByName(lod_AppInfoC* out, const char* packageName,
                          const KVXStringC& cacheName) = 0;

  // Opens every cache in order; when one fails, closes them all and
  // answers false.
  virtual bool OpenAll() = 0;
  virtual void CloseAll() = 0;
  // The enumeration over the open caches: the first record of the first
  // cache that has one; the next record, of this cache or of the next one
  // that has one; whether every cache is done; the current record (the
  // default record at the end).
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool AtEnd() const = 0;
  virtual lod_AppInfoC& GetCurrent(lod_AppInfoC* out) = 0;

  // The search by catalog name (or package name where a record has none).
  virtual bool FindByCatalogName(lod_AppInfoC* out, const char* name,
                                 const KVXStringC& cacheName) = 0;
  virtual bool UpdatePackageRecords(lod_AppInfoC* record) = 0;
};

class lod_MultiAppInfoStoreC final : public lod_MultiAppInfoStoreI {
 public:
  lod_MultiAppInfoStoreC();
  // Destroys every cache (an open one closes itself).
  ~lod_MultiAppInfoStoreC() override;
  lod_MultiAppInfoStoreC(const lod_MultiAppInfoStoreC&) = delete;
  lod_MultiAppInfoStoreC& operator=(const lod_MultiAppInfoStoreC&) = delete;

  bool AddCache(const KVXStringC& name, const KVXStringC& directory, ngi_InformInteractionI* inform,
                ngi_StringManagerI* strings, bool createDirectories) override;
  bool RemoveCache(const KVXStringC& name) override;
  bool HasCache(const KVXStringC& name) const override;
  bool HasCacheDirectory(const KVXStringC& directory) const override;
  KVXStringC GetCacheNameOfDirectory(const KVXStringC& directory) const override;
  KVXStringC GetCacheDirectory(const KVXStringC& name) const override;
  KVXStringC GetCacheNames(const KVXStringC& separator) const override;

  bool AddPackage(osd_DocumentI* description, const KVXStringC& cacheName) override;
  bool RemovePackage(const KVXStringC& packageName, const KVXStringC& cacheName) override;
  bool RemovePackageOfDocument(osd_DocumentI* description, const KVXStringC& cacheName) override;
  bool PrepareUpdate(osd_DocumentI* description, const lod_AppInfoC& record) override;
  bool Commit(lod_AppInfoC* record) override;

  bool FindByDocumentName(lod_AppInfoC* out, osd_DocumentI* description,
                          const KVXStringC& cacheName) override;
  bool FindByName(lod_AppInfoC* out, const char* packageName, const KVXStringC& cacheName) override;

  bool OpenAll() override;
  void CloseAll() override;
  void First() override;
  void Next() override;
  bool AtEnd() const override;
  lod_AppInfoC& GetCurrent(lod_AppInfoC* out) override;

  bool FindByCatalogName(lod_AppInfoC* out, const char* name, const KVXStringC& cacheName) override;
  bool UpdatePackageRecords(lod_AppInfoC* record) override;

 private:
  struct EntryT;

  const EntryT* FindEntry(const KVXStringC& name) const;
  const EntryT* FindEntryOfDirectory(const KVXStringC& directory) const;
  // Visits the caches of that name (all for an empty name) that open, in
  // order, closing each before the next; the first record for which
  // matches answers true is assigned to *out.
  template <typename MatchT>
  bool Search(lod_AppInfoC* out, const KVXStringC& cacheName, MatchT matches);
  // Positions the cache at position_ and those after it on their first
  // record until one is not at its end.
  void SettleFrom(size_t position);

  std::vector<std::unique_ptr<EntryT>> caches_;
  // The enumeration's current cache; caches_.size() past the last.
  size_t position_ = 0;
};
