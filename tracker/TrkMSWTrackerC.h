// TrkMSWTrackerC: the program's own tracker, the object start-up creates by
// the name "Tracker" unless a plug-in registered another class under it.
//
// One run decides whether an inventory is due, asks the user, runs the four
// tracking phases on the outer object (hardware, registry, files,
// installers), writes the inventory file and its compressed upload copy and,
// when the option Upload is set, hands them to the upload library.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>

#include "common/refcount/RefPtrM.h"
#include "platform/FileNameC.h"
#include "platform/RegularFileC.h"
#include "tracker/KVXWYTTrackerI.h"
#include "tracker/filescan/DigestCacheC.h"
#include "tracker/software/TrkProductKeyC.h"
#include "tracker/stage/GzipFile.h"

class TrkInventoryC;

// The trackers the phases run, one at a time.
enum class TrkTrackerKindE {
  kWmi,
  kSqlServer,
  kHardware,
  kExternalAgents,
  kRegistry,
  kInstaller,
  kNativePackages,
  kOwnPackages,
  kSecurityPatches,
  kFileScan,
};

class TrkMSWTrackerC : public KVXWYTTrackerI {
 public:
  // outer: when it answers QueryInterface for KVXWYTTrackerI, the run calls
  // its phases on that answer (a reference is kept); otherwise on this
  // object. One reference for the caller.
  explicit TrkMSWTrackerC(IUnknown* outer);
  TrkMSWTrackerC(const TrkMSWTrackerC&) = delete;
  TrkMSWTrackerC& operator=(const TrkMSWTrackerC&) = delete;

  // E_INVALIDARG for a null out; IUnknown and KVXWYTTrackerI give this
  // object with one more reference; else E_NOINTERFACE with *out null.
  int32_t QueryInterface(const GuidT& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  int32_t Run(KVXWYContextI* context, int32_t* exitCode) override;
  int32_t SetContext(KVXWYContextI* context) override;
  int32_t TrackHardware(KVXWYTInventoryI* inventory, KVXWYContextI* context) override;
  int32_t TrackRegistry(KVXWYTInventoryI* inventory, KVXWYContextI* context) override;
  int32_t TrackInstallers(KVXWYTInventoryI* inventory, KVXWYContextI* context) override;
  int32_t TrackFiles(KVXWYTInventoryI* inventory, KVXWYContextI* context) override;
  int32_t FilterFile(KVXWYTInventoryEntityI* file, intptr_t contextValue,
                     int32_t* decision) override;
  int32_t Generate(KVXWYTInventoryI* inventory, BSTR path, KVXWYContextI* context) override;
  int32_t Upload(BSTR path, KVXWYContextI* context) override;
  int32_t SetOuter(KVXWYTTrackerI* outer) override;
  int32_t SetClassRegistry(ComRegistryI* registry) override;

  KVXWYTTrackerI* GetOuter() const { return outer_; }

  // True when no inventory is due: SkipInventory, or an inventory file
  // younger than MinInventoryInterval hours (which then sets SkipInventory).
  bool ShouldSkip();
  // The machine's GUID as the agent's installation recorded it: S_OK with
  // the text in buffer; S_FALSE when the value is missing, empty or not a
  // string; E_FAIL when the key cannot be opened or the value is longer
  // than size; E_POINTER for a null buffer.
  int32_t GetMachineGuid(char* buffer, uint32_t size);

  // The inventory the phases fill (borrowed).
  TrkInventoryC* GetInventory() const { return inventory_.Get(); }

 protected:
  virtual ~TrkMSWTrackerC();

  // Runs one tracker on the inventory and returns its status. Trackers not
  // built into this program add nothing (0).
  virtual int32_t RunTracker(TrkTrackerKindE kind, KVXWYTInventoryI* inventory);

 private:
  int32_t TrackHardwarePhase();
  int32_t TrackRegistryPhase();
  int32_t TrackInstallerPhase();
  int32_t TrackFilePhase();
  // The inventory with its header, and its release at the end.
  void Construct();
  void Destruct();
  // The file stage: the inventory file, the delta, the upload file.
  int32_t WriteFiles(KVXWYTInventoryI* inventory);
  // On a failure to make the delta against previous, deltaFailure_ says
  // why (empty when the delta was made and its writing failed).
  int32_t WriteDelta(const FileNameC& previous, const FileNameC& output);
  int32_t Compress(const FileNameC& source, const FileNameC& target);
  // Posts that file could not be written and why (the system's text of
  // status), before the stage's own failure.
  static void PostWriteFailure(const FileNameC& file, int32_t status);
  // Deletes the temporary files of the file stage still named.
  void DeleteStageFiles();
  // Lets the inventory go once the stage has no more use for it: its
  // entities (tens of thousands after the scan of a large tree) are freed
  // on a thread of their own while the stage goes on, or at once when no
  // thread can be started. Destruct waits for it.
  void ReleaseInventory();
  // Closes the file on a thread of its own (replacedClosed_), or at once.
  void CloseReplacedInventory(std::unique_ptr<RegularFileC> replaced);

  RefPtrM<TrkInventoryC> inventory_;
  // The release ReleaseInventory started; not valid before.
  std::future<void> inventoryReleased_;
  // The inventory file a run replaces (in place, or set aside while its
  // full inventory was queued) is held open from before its replacement
  // or removal and closed after it on a thread of its own: the system
  // frees a file's blocks when its last name and descriptor go, which in
  // the rename itself (on some file systems a wait for the disk to discard
  // them) would hold up the stage. Destruct waits for the close.
  std::future<void> replacedClosed_;
  KVXWYContextI* context_ = nullptr;
  // Files of the stage: made during the run, deleted at its end.
  std::unique_ptr<FileNameC> rawCopy_;
  std::unique_ptr<FileNameC> deltaFile_;
  std::unique_ptr<FileNameC> compressTarget_;
  std::unique_ptr<FileNameC> fullCopy_;
  std::unique_ptr<FileNameC> inventoryFile_;
  // The compressed copy of a full inventory, made while Generate writes it
  // aside (fullCopy_) when the stage asked for one (copyInventory_); the
  // stage writes it as its compressed file when that file was written
  // whole.
  bool copyInventory_ = false;
  std::unique_ptr<GzipCopyC> inventoryCopy_;
  bool uploadFileMade_ = false;
  std::string deltaFailure_;
  // The digests of the last file scan, read while the earlier phases run,
  // for the scan of the files phase.
  std::unique_ptr<DigestCacheAheadC> digestCacheAhead_;
  // The product identifiers, collected once and attached by three phases.
  TrkProductKeyC productKey_;
  // The failure of the security step, which the run reports at its end.
  int32_t securityStatus_ = 0;

  std::atomic<uint32_t> references_{1};
  KVXWYTTrackerI* outer_ = this;
  // The reference taken on an outer object's answer; null for this object.
  RefPtrM<KVXWYTTrackerI> heldOuter_;
};

class TrkPreferencesC;
// Whether the registry phase of a run with these preferences opens the
// machine's native Uninstall key, whose sub-keys the machine answers from
// its package databases: an included key of HKLM lies on the way to that
// key or below it (up to the included key's first wildcard). Such a run
// reads the databases ahead.
bool TrkRegistryPhaseReadsPackages(TrkPreferencesC& preferences);
