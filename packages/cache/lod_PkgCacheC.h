// A package cache: one directory holding one numbered sub-directory per
// cached package ("pkg00001" ...) and the catalogue "dir2pkg.xml" that maps
// package names to their directories.
//
// The catalogue is guarded across processes by a named lock (the
// catalogue's full path with forward slashes), held from Open to Close; a
// second opener waits without limit until the first one closes. Opening
// repairs what it finds: a missing cache directory is created with an
// empty catalogue, an older "dir2pkg.txt" is converted, a damaged or
// missing "dir2pkg.xml" is rebuilt from the package descriptions found
// below the directory. Close writes the catalogue back only when it
// changed, replacing the file whole, so a failed write keeps the old one.
//
// The writing operations (storing, preparing and committing an update,
// recording policy data, removing) each open the cache themselves and
// close it before they return; they refuse to start while the cache is
// open. A record's "Directory" text becomes a path only when it is one
// path component (lod_IsPackageDirectoryName), so an edited catalogue
// cannot point an operation outside its cache.
#pragma once

#include <cstdint>
#include <memory>

#include "common/text/StringC.h"
#include "foundation/text/KVXStringC.h"
#include "packages/cache/lod_AppInfoC.h"
#include "platform/FileNameC.h"

class lod_PkgXmlDocC;
class lod_XmlPkgC;
class ngi_InformInteractionI;
class ngi_StringManagerI;
class osd_DocumentI;
class ArgListC;
class SimpleSemaphoreC;

// Slot order: destructor, AddPackage, PrepareUpdate, Commit,
// RemovePackage, RemovePackageOfDocument, Open, Close, First, Next, AtEnd,
// GetCurrent, UpdatePackageRecords.
class lod_PkgCacheI {
 public:
  virtual ~lod_PkgCacheI() = default;
  virtual bool AddPackage(osd_DocumentI* description, lod_AppInfoC* record) = 0;
  virtual bool PrepareUpdate(osd_DocumentI* description, const lod_AppInfoC& record) = 0;
  virtual bool Commit(lod_AppInfoC* record) = 0;
  virtual bool RemovePackage(const char* name) = 0;
  virtual bool RemovePackageOfDocument(osd_DocumentI* description) = 0;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool AtEnd() = 0;
  virtual lod_AppInfoC& GetCurrent(lod_AppInfoC* record) = 0;
  virtual bool UpdatePackageRecords(lod_AppInfoC* record) = 0;
};

class lod_PkgCacheC final : public lod_PkgCacheI {
 public:
  // A closed cache of directory (an agent path). inform shows posted
  // errors to the user (null: they stay in the error buffer); both it and
  // strings are borrowed. The machine policy file is located here, from
  // the policy agent's machine preferences and the host name.
  lod_PkgCacheC(const KVXStringC& directory, ngi_InformInteractionI* inform,
                ngi_StringManagerI* strings, const KVXStringC& name);
  // Closes an open cache first.
  ~lod_PkgCacheC() override;
  lod_PkgCacheC(const lod_PkgCacheC&) = delete;
  lod_PkgCacheC& operator=(const lod_PkgCacheC&) = delete;

  // Stores a new description under a new or reused package directory as
  // its temporary description; on success *record becomes the package's
  // record (name, directory, cache name, catalog name).
  bool AddPackage(osd_DocumentI* description, lod_AppInfoC* record) override;
  // Copies the package's current files to temporary ones and writes the
  // description as the temporary description. Does not open the cache.
  bool PrepareUpdate(osd_DocumentI* description, const lod_AppInfoC& record) override;
  // Makes the temporary files current, records the policy data, closes
  // and reorders the catalogue by priority and precedence.
  bool Commit(lod_AppInfoC* record) override;
  // Deletes the package's directory and its record.
  bool RemovePackage(const char* name) override;
  bool RemovePackageOfDocument(osd_DocumentI* description) override;
  // False when already open; else opens (waiting for the lock) and
  // positions on the first record.
  bool Open() override;
  // Writes a changed catalogue, releases the lock; nothing when closed.
  void Close() override;
  void First() override;
  void Next() override;
  bool AtEnd() override;
  // The current record as a package record, or the default record when
  // there is none. Answers *record.
  lod_AppInfoC& GetCurrent(lod_AppInfoC* record) override;
  // Opens, writes the record's values into every record of its name,
  // closes.
  bool UpdatePackageRecords(lod_AppInfoC* record) override;

  // While open: the "Directory" of the first record named name (ignoring
  // case) into *directory, empty when none. False when not open.
  bool FindDirectoryByName(const StringC& name, StringC* directory);
  // While open: a new record under the lowest free directory number above
  // the run from 1, inserted in number order.
  bool AddCatalogEntry(const StringC& name, const StringC& catalogName, StringC* directory);
  // While open: removes the first record named name (ignoring case).
  bool RemoveCatalogEntry(const StringC& name);
  // While open: the package's directory name (reused or newly allocated),
  // created in the cache directory; empty when that fails.
  StringC NewPackageDirectory(const StringC& name, const StringC& catalogName);
  // Deletes the files (not directories) directly in directory whose name
  // begins with prefix.
  void DeleteFilesWithPrefix(const FileNameC& directory, const StringC& prefix);
  // Records the current environment's policy options into the records of
  // the package, when a policy GUID is set. Needs the open catalogue.
  void ApplyPolicyAttributes(const lod_AppInfoC& record);
  // The last matching entry's precedence ("-1" when none) and its group's
  // number from 1 (0 when none) in the machine policy file.
  void LookupPolicyEntry(const StringC& objectId, StringC* precedence, int32_t* position);

  const KVXStringC& GetName() const { return name_; }
  const FileNameC& GetDirectory() const { return directory_; }
  // The cache directory's full path text.
  StringC GetDirectoryText() const { return directory_.GetNormalizedName(); }
  const FileNameC& GetCataloguePath() const { return cataloguePath_; }
  const StringC& GetLockName() const { return lockName_; }
  const StringC& GetPolicyFilePath() const { return policyFilePath_; }
  bool IsOpen() const { return open_; }
  bool IsDirty() const { return dirty_; }

 private:
  // Takes the lock and loads, converts, rebuilds or creates the catalogue.
  bool OpenCatalogue();
  // WriteIfDirty, then ReleaseCatalogue; nothing when not open.
  void CloseCatalogue();
  // Saves a changed catalogue whole; a failure posts and shows 0xE0750004
  // and leaves the old file as it was. The text catalogue a conversion
  // read goes only once its records are saved.
  void WriteIfDirty();
  // Releases the lock and drops the document.
  void ReleaseCatalogue();
  // Appends the records of the text catalogue.
  void ConvertTextCatalogue(const FileNameC& textCatalogue);
  // Appends a record for each package directory below the cache holding a
  // named description; whether one was added.
  bool Rebuild();
  // The package directory of a catalogue record, or false (logged) when
  // its "Directory" is not one path component.
  bool PackageDirectory(const lod_XmlPkgC& record, FileNameC* directory) const;
  // The package directory of a package record: false (logged) unless it
  // names a package directory directly in this cache.
  bool RecordDirectory(const lod_AppInfoC& record, FileNameC* directory) const;
  // Writes the description as prefix + "osd" in directory; posts and shows
  // why it could not.
  bool WriteDescription(osd_DocumentI* description, const FileNameC& directory,
                        const StringC& prefix);
  // Writes the record's values into every record of its name (the open
  // catalogue); false, logged, when none has it.
  bool UpdateRecords(lod_AppInfoC* record);
  // Sorts the catalogue file's records by priority and precedence; only a
  // catalogue read whole is written back.
  void Reorder();
  // Posts code with args and shows it through the inform interaction.
  void PostAndShow(uint32_t code, const ArgListC& args);

  ngi_InformInteractionI* inform_;
  ngi_StringManagerI* strings_;
  bool open_ = false;
  FileNameC directory_;
  FileNameC cataloguePath_;
  bool atEnd_ = false;
  bool dirty_ = false;
  // The text catalogue was converted into the open document.
  bool textCatalogueConverted_ = false;
  uint32_t index_ = 0;
  KVXStringC name_;
  std::unique_ptr<SimpleSemaphoreC> lock_;
  std::unique_ptr<lod_PkgXmlDocC> document_;
  lod_XmlPkgC* current_ = nullptr;
  StringC policyFilePath_;
  StringC lockName_;
};

// Sorts the "Package" elements of the catalogue file at path by
// "PolicyPriority", then "Precedence", each highest first (an element
// with the attribute before one without), and writes the file back whole.
// A file that is missing, unreadable, cut short or not a catalogue is left
// as it is, and so is one whose sorted text would not give the cache's
// reader the same records (names, directories, every value) as the file
// does; each but the missing file is logged. Whether the file was written.
bool lod_ReorderCatalogueFile(const FileNameC& path);
