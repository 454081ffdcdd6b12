// Where the registry files of other installers lie.
//
// One collection per kind lives for the whole process and accumulates: the
// files the file scan meets (NotePackageRegistryFile, for every listed
// file) and the candidates its default locations give. Location flags: 1
// the default locations and the files met by the scan, 2 the user's home
// (recorded as 6), 4 the extra directories of the process (none unless
// something registers them; see CollectPaths).
//
// InstallAnywhere: ".com.zerog.registry.xml" in "C:\Program Files\Zero G
// Registry", "C:\Program Files (x86)\Zero G Registry" and "/var" (where a
// root installation keeps it on Linux), and in the user's home (HOMEPATH,
// else the account's own home: os/paths/AccountFolders.h; a HOME or
// HOMEPATH that names another account's folder is not the run's home).
// BEA: the home list "bea\beahomelist" below the system drive's root
// (SystemDrive, "C:\" when unset) and below the user's home; each home it
// names (";"-separated, on any number of lines) holds a "registry.xml".
// Lists and registry files are opened without following a link another
// account made on the way (platform/RegularFileC.h); a run as root passes
// over, with a line in the log, every one at or below another account's
// FUSE mount, as the mounts are when it is read (os/paths/WatchedMounts.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/text/StringC.h"
#include "platform/FileNameC.h"

class PackageRegistryPathCollectionC {
 public:
  PackageRegistryPathCollectionC() = default;
  virtual ~PackageRegistryPathCollectionC() = default;
  PackageRegistryPathCollectionC(const PackageRegistryPathCollectionC&) = delete;
  PackageRegistryPathCollectionC& operator=(const PackageRegistryPathCollectionC&) = delete;

  // Whether the file is a registry file of the kind; one that is, is
  // recorded with flag 1. False here.
  virtual bool IsRegistryFile(const FileNameC& name);
  // Adds the readable candidates of the locations in mask. Nothing here.
  virtual void CollectPaths(uint32_t mask);

  // The name's full text becomes a key with the flags (replacing earlier
  // flags).
  void AddPath(const FileNameC& name, uint32_t flags);
  void RecordFoundFile(const FileNameC& name) { AddPath(name, 1); }
  // CollectPaths(mask), then every known path whose flags share a bit with
  // mask, in the order of the path texts.
  std::vector<StringC> GetPaths(uint32_t mask);

 private:
  std::map<std::string, uint32_t> paths_;
};

class IARegistryPathCollectionC final : public PackageRegistryPathCollectionC {
 public:
  bool IsRegistryFile(const FileNameC& name) override;
  void CollectPaths(uint32_t mask) override;
};

class BEARegistryPathCollectionC final : public PackageRegistryPathCollectionC {
 public:
  bool IsRegistryFile(const FileNameC& name) override;
  void CollectPaths(uint32_t mask) override;

 private:
  // Adds the "registry.xml" of every home the home list in directory names.
  void AddHomeList(const StringC& directory, uint32_t flags);
};

// The process's collections, made on first use: InstallAnywhere, then BEA.
const std::vector<PackageRegistryPathCollectionC*>& GetRegistryPathCollections();
IARegistryPathCollectionC& IARegistryPaths();
BEARegistryPathCollectionC& BEARegistryPaths();

// Asks every collection whether the file is one of its registry files (a
// collection that recognises it records it); true when any did.
bool NotePackageRegistryFile(const FileNameC& name);
// The same for a listed file whose extension (the text after the last ".")
// is known: every registry file's name ends in ".xml", so no other name is
// asked about.
bool NotePackageRegistryFile(const FileNameC& name, const StringC& extension);
