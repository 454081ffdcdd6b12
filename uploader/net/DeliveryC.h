// DeliveryC: the rules of delivering a file to an upload location, written
// once for every way of carrying it (a DeliveryCarrierI: the own stack's
// WebDAV, FTP and local folders, libcurl's HTTP and FTP).
//
// - The file's folder and the folders above it that are missing are made,
//   top down, after the deepest one that is there was found. Where the
//   server does not say whether a folder is there (kNetDirFolderUnknown),
//   it is made, and the folders above it where the server says one is
//   missing (kNetDirParentMissing, also to a store: they are made, and the
//   file stored once more).
// - A file counts as delivered only when the location holds it whole under
//   its name: where the carrier stores through a temporary name, the
//   temporary takes the name only once the server gives its size as the
//   local file's (where it can tell); a file stored under its name because
//   the server refuses renames is checked the same way, and one cut short
//   is removed and stays queued. When a step ended without its answer (the
//   user's cancel, a server that held it), one short last question decides
//   whether the location holds the file whole after all: then it is
//   delivered, cancel or not.
// - A file that must keep another of its name (a security analysis) has
//   its name claimed before it is stored, where the carrier can: a
//   conditional store, a move that replaces nothing, or a claim no two runs
//   can both win; a file found under the name with this file's own bytes
//   (an earlier attempt's, whose answer was lost) is delivered, another is
//   kNetDirNameTaken, and a look no answer came to is
//   kNetDirLookUnanswered: the name counts as held.
// - A temporary name always fits where the name fits; what a run makes
//   that must not stay (a temporary, a claim) is recorded while it stands
//   (LeftoverRecord.h), removed when its transfer fails, and removed by the
//   next run that reaches the location when this run was killed.
//   Where the server keeps what it will neither rename nor remove (a drop
//   folder), files go under their own names and without a claim from then
//   on, run after run (DirectFolders.h).
#pragma once

#include <cstdint>
#include <string>

#include "uploader/net/dirs/DeliveryCarrierI.h"

class DeliveryC {
 public:
  // How long the last question after a step without its answer may take,
  // and the removal of what a cancelled transfer left.
  static constexpr int32_t kLastQuestionSeconds = 10;
  static constexpr int32_t kCleanUpSeconds = 2;

  explicit DeliveryC(DeliveryCarrierI* carrier) : carrier_(carrier) {}
  DeliveryC(const DeliveryC&) = delete;
  DeliveryC& operator=(const DeliveryC&) = delete;

  // True when path and the folders above it are there or were made.
  // *unreachable: no server answered the test (nothing was made).
  bool EnsureFolder(const std::string& path, bool* unreachable);

  // Delivers localFile (a path the carrier reads) as name in folder (the
  // carrier's path); keep: a file of the name that the location holds
  // stays (see above). 0 when the location holds it whole under its name;
  // kNetDirNameTaken or kNetDirLookUnanswered (posted) for a kept name;
  // otherwise the failure, posted. Notices for the log go to the kept-name
  // notices (KeptNames.h).
  [[nodiscard]] int32_t Deliver(const std::string& localFile, const std::string& folder,
                                const std::string& name, bool keep);

  // Removes what runs that were killed left at this location (once per
  // object; later calls do nothing).
  void RemoveLeftovers();

  DeliveryCarrierI* Carrier() const { return carrier_; }

 private:
  // The carrier's look at target, ended within NetworkTimeout whatever
  // the server does.
  HeldE LookAt(const std::string& target, const std::string& localFile);
  // What a look found, as the result of a delivery that keeps the name:
  // 0 for this file's own bytes, kNetDirLookUnanswered where no answer
  // came, else kNetDirNameTaken.
  int32_t Judged(HeldE held, const std::string& name);
  // Stores under the name itself (HTTP; FTP once the server refused a
  // rename).
  int32_t StoreDirect(const std::string& localFile, const std::string& target,
                      const std::string& name, int64_t size, bool keep, bool claimed);
  // Without a claim: 0 when the folder's listing shows no other run's file
  // of name on its way (a temporary other than own, or a claim); else
  // kNetDirNameTaken (posted). Where the server gives no listing, a line
  // says that two runs may collide, and 0.
  int32_t NoneOnItsWay(const std::string& folder, const std::string& name, const std::string& own);
  // Stores under a temporary name and moves it onto the name once whole.
  int32_t StoreThroughTemporary(const std::string& localFile, const std::string& folder,
                                const std::string& target, const std::string& name, int64_t size,
                                bool keep, bool claimed);
  // After a step that ended without its answer: whether the location holds
  // localFile whole as target after all (one short question).
  bool HeldWholeAfterAll(const std::string& target, const std::string& localFile, int64_t size);
  // 0 when the server holds size bytes as path (or cannot tell); else
  // path, which this run stored, is removed and the failure posted (name
  // the file's, target where it was to stand).
  int32_t StoredWhole(const std::string& path, const std::string& name, const std::string& target,
                      int64_t size);
  // Posts that the server holds stored bytes of name where size were sent
  // (and the copy there was removed).
  int32_t PostCutShort(const std::string& name, int64_t stored, int64_t size);
  // Removes path, which this run made, and its entry once it is gone;
  // true when it is.
  bool RemoveOwn(const std::string& path, bool folder);
  // The same; where the server keeps path, its entry goes, where (path's
  // folder) is noted as one that keeps what is stored there
  // (DirectFolders.h), and the log says that shownName stays there.
  void RemoveOrKeep(const std::string& path, bool folder, const std::string& where,
                    const std::string& shownName);
  // The carrier's folder path as the log shows it.
  std::string ShownFolder(const std::string& folder) const;
  void Record(const std::string& path, bool folder);
  // Makes the folder path, and the folders above it where the server says
  // one is missing (kNetDirParentMissing); true when it is there.
  bool MakeFolders(const std::string& path);

  DeliveryCarrierI* carrier_;
  // The server refused a rename: files go under their own names.
  bool renameRefused_ = false;
  bool leftoversRemoved_ = false;
};

// A test's hold just before a delivery puts a file under its name (the
// move of its temporary there, or its store there): called with the name.
// None by default.
void SetDeliveryHoldForTests(void (*hold)(const std::string& name));

// Whether code means that no server answered at all (it could not be
// found, connected or kept connected).
bool IsUnreachable(int32_t code);
