// TrkTrackSoftwareC: the file scan. It walks the scan roots of the
// preferences and records the files its rules admit as "Content" entities:
//
//   Content(MD5, Size){ Instance(Path, DateTime) [Value(base64 of the file)] }
//
// Two decisions are taken per file. The record decision runs, the first
// answer other than "undecided" winning: the running tracker's hook, the
// MD5 lists (only with GenerateMD5), the file-name lists, the extension
// lists, then IncludeExecutables; an inclusion then needs the file's
// directory to be within IncludeDirectory and not within ExcludeDirectory.
// The content decision uses ExcludeExtension and EmbedFileContentExtension,
// the size limit EmbedFileContentMaxSize and the two content directory
// lists. A file is recorded when either decision includes it; its content
// is embedded only when the content decision does. Within a list pair the
// exclusion wins. Every option is read afresh for each decision.
//
// Paths are Windows-shaped (drive letter, backslashes); patterns and
// directory lists compare ignoring case: they are filters written by users,
// while files are still opened by their real names. A text without a drive
// letter takes the drive being scanned.
//
// With GenerateMD5 the files to digest are read and hashed on a worker
// thread while the ones listed before them are recorded; decisions and
// records still follow the lister's order, one file after another.
//
// The walk never enters links to directories, nor a directory on which a
// removable, optical, RAM or pseudo file system (or a remote one, unless
// IncludeNetworkDrives) is mounted, and digests or embeds only regular
// files, so a FIFO, a device or a directory loop cannot stop it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "common/text/StringC.h"
#include "config/env/env_EnvOptsC.h"
#include "os/hardware/HardwareReaders.h"
#include "platform/FileInfoC.h"
#include "platform/FileNameC.h"
#include "platform/RegularFileC.h"
#include "tracker/KVXWYTTrackerI.h"
#include "tracker/filescan/DigestAheadC.h"
#include "tracker/filescan/DigestCacheC.h"
#include "tracker/track/TrkTrackC.h"

// The bytes of holes the digests of one scan read at most, over all its
// files mostly of holes (data extents holding less than half of their
// size) below kSparseDigestBytes: such a file costs its size in reads but
// no disk, and an account can make thousands of them. A machine's own
// sparse files of that size stay well within it, and reading up to it
// costs about two seconds of reading zeros.
constexpr int64_t kTrkScanHoleBytes = int64_t{1} << 30;

// Decisions.
constexpr int32_t kTrkDecideInclude = 0;
constexpr int32_t kTrkDecideExclude = 1;
constexpr int32_t kTrkDecideUndecided = 2;

// The scan's rules, walk and file entities; what depends on the drives and
// the shape of paths is TrkMSWTrackSoftwareC's.
class TrkTrackSoftwareC : public TrkTrackC {
 public:
  TrkTrackSoftwareC() = default;
  ~TrkTrackSoftwareC() override = default;

  // The whole scan of one run: 0, or the first negative status.
  [[nodiscard]] virtual int32_t ScanFileSystem() = 0;
  // The start and end log lines of a scan.
  void LogFileFilters();
  void LogFileScanEnd();
  // Walks one root (below it when Recurse is true). 0, or 0xE0BD0118.
  [[nodiscard]] virtual int32_t ScanDirectory(const StringC& root);

  // IncludeDirectory entries, then the EmbedFileContentDirectory entries
  // that no IncludeDirectory entry matches.
  void GetScanRoots(StringArrayC* roots);
  // Record decision on the rules (without the tracker's hook); md5 gets
  // the digest when the MD5 rule computed it.
  int32_t DecideFile(const FileNameC& name, const FileInfoC* info, bool wantMD5, StringC* md5);
  // Content decision on extension and size (without the directory test).
  int32_t DecideContent(const FileNameC& name, const FileInfoC* info);
  bool IsTrackedDirectory(const StringC& directory);
  bool IsContentDirectory(const StringC& directory);
  bool IsDirectoryPruned(const StringC& path);
  // Whether IsDirectoryPruned may be true for a folder below root (of any
  // name): false only when no entry of the lists it reads can match one.
  bool MayPruneBelow(const StringC& root);
  bool IsSwidTagExtension(const StringC& extension);

  // Matching primitives.
  bool MatchPath(const StringC& path, const StringC& pattern);
  static bool MatchName(const StringC& text, const StringC& pattern);
  static bool MatchExtension(const StringC& extension, const StringC& pattern);
  bool IsWithinListedDirectory(const env_EnvOptsC& option, const StringC& directory);

  // The canonical path of child in path (a drive letter, the scanned drive
  // when the text has none; backslashes; no trailing backslash but at a
  // drive's root).
  virtual StringC NormalizePath(const StringC& path, const StringC& child) = 0;
  // The text after the last "." of the last component; empty when none.
  virtual StringC GetFileExtension(const StringC& path) = 0;
  // Whether the file is an executable.
  virtual bool IsExecutable(const StringC& baseName) = 0;
  // Adds the file's version properties to content.
  virtual void TrackVersionProperties(const StringC& path, KVXWYTInventoryEntityI* content) = 0;

  // For a tag file ("swtag", "cmptag") whose name and version can be read:
  // adds "FileDescription" and "FileVersion" to content and answers true.
  bool TrackTagFileProperties(const StringC& path, KVXWYTInventoryEntityI* content);

  // The drive being scanned ('A' to 'Z').
  void SetCurrentDrive(char letter) { drive_ = letter; }
  char GetCurrentDrive() const { return drive_; }
  // The progress text "Searching <directory>" ("\.." cut off the end).
  void ShowSearching(const StringC& directory);

  // The file to read for name. While a listed file is processed, its name
  // gives that file, opened on first use by the lister's path in its real
  // bytes (so a name that is not UTF-8 reads too) and shared by all its
  // readers (digest, tag file, version resource, content): each file is
  // opened once. Any other name is opened into own. Null when the name
  // cannot be opened as a regular file.
  const RegularFileC* OpenForReading(const StringC& name, RegularFileC* own);
  // Whether name can be a Windows program image: false only when it is the
  // file being processed and its digest, or the digest cache, showed a
  // start other than "MZ", so its version resource needs no reading.
  bool MayBeProgramImage(const StringC& name) const;

  // A listed file between its decisions and its record.
  struct PendingFileT;

  // With GenerateMD5: reads the digests of the last scan of this machine
  // and audience (from beside its inventory), which files whose keys are
  // unchanged take instead of being read; the read made ahead, when it is
  // of that file. Without it, does nothing.
  void LoadDigestCache();
  // The read ahead, on a thread of its own, of the digests LoadDigestCache
  // of a scan with these preferences reads; null when it reads none.
  static std::unique_ptr<DigestCacheAheadC> ReadDigestCacheAhead(EnvPreferencesC& preferences);
  // Hands the scan a read made ahead, which LoadDigestCache takes.
  void SetDigestCacheAhead(std::unique_ptr<DigestCacheAheadC> ahead) {
    digestAhead_ = std::move(ahead);
  }
  // Keeps the digests of this scan for the next one; after a complete
  // scan only.
  void SaveDigestCache();
  // The files the last scan of this machine and audience took digests of
  // (after LoadDigestCache); 0 without a cache.
  size_t LastScanFiles() const;
  // The bytes of holes the scan's digests read at most (kTrkScanHoleBytes
  // unless set): over the walks of ScanFileSystem, or over one walk when
  // ScanDirectory is called alone.
  void SetHoleBound(int64_t bytes) { holeBound_ = bytes; }

 protected:
  // The state of one scan, which its walks share (TrkTrackSoftwareWalk.h).
  struct ScanT;
  // Makes a new scan's state current for the scope's life, unless a scan
  // is under way already (the scope of a walk of ScanFileSystem's); at its
  // end, what the scan left undone is logged.
  class ScanScopeC {
   public:
    explicit ScanScopeC(TrkTrackSoftwareC* scan);
    // End, when not called yet.
    ~ScanScopeC();
    ScanScopeC(const ScanScopeC&) = delete;
    ScanScopeC& operator=(const ScanScopeC&) = delete;
    // Logs what the scan left undone and ends the scan (of this scope).
    void End();

   private:
    TrkTrackSoftwareC* scan_;
    std::unique_ptr<ScanT> own_;
  };

  KVXWYTInventoryI* inventory_ = nullptr;
  KVXWYTTrackerI* tracker_ = nullptr;
  intptr_t runValue_ = 0;

 private:
  // The option's values (expanded); null when it is not set, which most of
  // the lists asked about for every file are not. Within a walk each list
  // is read once, on its first use; outside one, afresh each time.
  std::shared_ptr<const StringArrayC> RuleList(const env_EnvOptsC& option);
  bool IsPathListed(const env_EnvOptsC& option, const StringC& path);
  bool IsNameListed(const env_EnvOptsC& option, const StringC& name);
  bool IsExtensionListed(const env_EnvOptsC& option, const StringC& extension);
  int32_t DecideByMD5(const FileNameC& name, bool wantMD5, StringC* md5);
  int32_t DecideContentSize(const StringC& path, const FileInfoC* info);
  // The record and content decisions for a listed file of the walk, in the
  // lister's order: the file to record, null when neither decision admits
  // it. With ahead, a digest the record needs is queued there.
  std::unique_ptr<PendingFileT> AdmitFile(std::unique_ptr<FileNameC> name,
                                          std::unique_ptr<FileInfoC> info, bool generateMD5,
                                          DigestAheadC* ahead);
  // Records an admitted file of the walk: digest, date, size, version
  // properties, content, and the entity added to the inventory.
  void RecordFile(PendingFileT* file, bool generateMD5, bool versionInfo, DigestAheadC* ahead);
  void EmbedFileContent(const StringC& path, const StringC& openName,
                        KVXWYTInventoryEntityI* content);
  // name.GetDirectory(): the same shared text for the files of one folder,
  // which the walk lists one after another. Within a walk only.
  StringC FolderOf(const FileNameC& name);
  // name.GetBaseName(StringC()), from the bytes of its text; listed (the
  // lister's text for the entry's name) when that is the same text.
  static StringC BaseNameOf(const FileNameC& name, const StringC& listed);
  // The listed file being decided or recorded; null between files and
  // outside a walk.
  PendingFileT* CurrentFile() const;
  // name.GetName(), made once for the file being processed.
  StringC NameText(const FileNameC& name) const;
  // name.GetBaseName(), made once for the file being processed.
  StringC BaseNameText(const FileNameC& name) const;
  // GetFileExtension(name), made once for the file being processed.
  StringC ExtensionText(const StringC& name);
  // MD5 text of the file: 32 digits, empty when it cannot be read.
  StringC DigestOf(const StringC& name);
  // The cached digest of file, or empty; with it, what the cache knows of
  // the file's first bytes.
  StringC CachedDigest(PendingFileT* file);
  // Notes a digest just taken for the next scan's cache.
  void NoteDigest(const FileDigestT& digest);
  // Notes a file whose digest was not taken: the one log line of a file
  // mostly of holes of kSparseDigestBytes or more, the count of the scan's
  // files past its bound on holes (logged once, at its end).
  void NoteUndigested(const FileDigestT& digest, const StringC& path, int64_t size);
  // The bound on the holes the digests of the scan under way read; null
  // outside a scan.
  HoleBudgetC* Holes() const;
  bool IsForeignMount(const FileNameC& directory, const FileInfoC& info,
                      const std::map<std::string, FileSystemClassE>& mounts);

  char drive_ = 'C';
  int64_t holeBound_ = kTrkScanHoleBytes;
  // The state of the scan under way (ScanScopeC's); null outside a scan.
  ScanT* scan_ = nullptr;
  std::unique_ptr<DigestCacheC> digestCache_;
  std::unique_ptr<DigestCacheAheadC> digestAhead_;
  // The state of the walk under way (ScanDirectory's own); null outside a
  // walk, where every rule reads its list afresh.
  struct WalkT;
  WalkT* walk_ = nullptr;
  // A directory text taken apart for the directory lists.
  struct DirectoryPartsT {
    char drive = 0;
    bool rooted = false;
    bool unc = false;
    std::vector<std::string> components;
  };
  struct DirectoryParsesT;
  const DirectoryPartsT& ParsedDirectory(DirectoryParsesT* parses, const StringC& text);
  const DirectoryPartsT& ParseDirectory(DirectoryParsesT* parses, const StringC& text);
};
