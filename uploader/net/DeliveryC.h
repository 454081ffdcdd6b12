// DeliveryC: the rules of delivering a file to an upload location, written
// once for every way of carrying it (a DeliveryCarrierI: the own stack's
// WebDAV, FTP and local folders, libcurl's HTTP and FTP). One way to
// publish, whatever carries the file:
//
// - The file's folder and the folders above it that are missing are made,
//   top down, after the deepest one that is there was found. Where the
//   server does not say whether a folder is there (kNetDirFolderUnknown),
//   it is made, and the folders above it where the server says one is
//   missing (kNetDirParentMissing, also to a store: they are made, and the
//   file stored once more).
// - The final name is claimed first: a folder made for that name
//   (ClaimNameFor), which servers make atomically, so of two runs that
//   claim one name exactly one holds it. A claim that stands (another
//   run's, or a file there of another writer) makes the name taken:
//   kNetDirNameTaken, and the upload takes the next free name. A claim is
//   recorded (and so removed) only once the server answered that this run
//   made it; one whose answer was lost is left alone.
// - The file is stored whole under a temporary name only this run can
//   choose (TemporaryNameFor; dot-less where the server refuses dot
//   names), and checked there by its size where the server tells it (an
//   answer that names no size, or the size of an encoding, tells
//   nothing; one that says the temporary is absent, or gives another
//   size, means it is not whole: it goes, and the file stays queued).
// - Under the claim the temporary becomes the final name by a move that
//   cannot replace (WebDAV MOVE with "Overwrite: F", a local rename that
//   replaces nothing; FTP's rename, which may replace, after a look at
//   the name under the claim), then the claim goes. A lock the server
//   names to that move (423) is another run's: the name is taken.
// - Where no claim folder can be made and the folder can be listed, the
//   run's copy is its claim: stored whole under a name that shows the
//   final name and that listings show (ListedTemporaryNameFor), then the
//   folder is listed once, and the copy is moved onto the name only where
//   the listing shows no other run's copy for that name and no file under
//   it; otherwise the next name is taken (runs that meet at two names in a
//   row take names apart by the order of their copies' names). As each run
//   lists only after its copy stands, of any number of runs of one name
//   at most one sees no other. The move that cannot replace stays the
//   second guard. A run of several files (Expect) stores the copies of
//   all of them first and lists the folder once for them all: each copy
//   stood when the folder was listed and stands until its own file is
//   decided, so the same holds of every name. Whether the server lists
//   the folder at all, that listing tells where a copy stored before it
//   is of use either way (a move that keeps a file of the name takes it
//   onto its name where nothing is listed); over FTP, whose rename may
//   replace, a copy in a folder that lists nothing would only be removed
//   again (or stay for good where the server removes nothing), so the
//   folder is listed before anything is stored there, once a session, as
//   far as its first name.
// - A folder where the server moves nothing for the account (a drop
//   folder, which would keep a temporary for good) is known as one before
//   anything is stored there (the carrier's MayMove: over FTP, the folder
//   renamed onto itself), and the file is stored under its name, under
//   its claim where one can be made (the server may keep the claim). A
//   folder where no run can tell another's copy (no claim, and no move or
//   no listing: a write-only drop folder) gets its files under their
//   names once, after a look, with no temporary and no claim (WebDAV: a
//   MOVE with "Overwrite: F" goes alone where nothing is listed), and the
//   log says that two runs may collide there. Where the server keeps the
//   claims it let a run make and lists the folder, later runs make none.
// - A file counts as delivered only by an answer that says the server
//   holds it there: the move's success (or, without a move, the store's);
//   a step that ended without its answer (a gateway's 502, 503 or 504 to
//   a move included) is decided by one short look at the name (this
//   file's own bytes there: delivered). A server that answered a step as
//   done that it did not make has each later move looked at. A final name
//   is never removed, replaced or checked by its size after the move.
// - The run removes or replaces only its temporaries and its claims. What
//   it makes is recorded while it stands (LeftoverRecord.h), removed when
//   its transfer fails, and removed by the next run that reaches the
//   location when this run was killed (one request each; a removal the
//   server answers "absent" or refuses for good ends the entry).
// - A look that gets no answer makes the name held, never absent; and,
//   as it may hide this file's own earlier copy, no other name is tried:
//   the file stays for a later upload (kNetDirLookUnanswered). A server
//   that refuses a file for good (kNetDirRefusedForGood) keeps it queued
//   and lets the run's other files go.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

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
  // carrier's path). 0 when the location holds it under its name (its
  // own bytes found there included); kNetDirNameTaken (posted) where the
  // name is another's; kNetDirLookUnanswered (posted) where the server did
  // not say; kNetDirRefusedForGood (posted) where it refused the file for
  // good; otherwise the failure, posted. Notices for the log go to the
  // kept-name notices (KeptNames.h).
  [[nodiscard]] int32_t Deliver(const std::string& localFile, const std::string& folder,
                                const std::string& name);

  // The names (files of the working directory, each sent under its own
  // name) the run delivers now and next, in order.
  // Where a folder's listing tells the runs of one name apart, their
  // copies are stored with this one's before the folder is listed, so one
  // listing serves them all; a copy stored ahead for a name no longer to
  // come is removed.
  void Expect(const std::vector<std::string>& names);

  // Removes what runs that were killed left at this location (once per
  // object; later calls do nothing).
  void RemoveLeftovers();
  // The carrier's removal of path, asked again while the server says it
  // is locked; a lock that outlasts the attempts is no answer.
  RemovedE RemovePastLocks(const std::string& path, bool folder);

  DeliveryCarrierI* Carrier() const { return carrier_; }

 private:
  // What a folder's listing showed of a name whose copy of this run stood
  // in it: the file under the name, this run's copy, the other runs'
  // copies for the name; and what the server answered to the listing.
  struct ListedT {
    bool ownSeen = false;
    bool fileThere = false;
    std::vector<std::string> others;
    StepE listed = StepE::kNoAnswer;
  };
  // Why a name is not free for this file, as the log tells it.
  enum class TakenE {
    kFileThere,     // another's file stands under it
    kClaimThere,    // another run's claim of it stands
    kCopyOnItsWay,  // another run's copy for it stands
    kAnswered,      // the server answered a step on it so (the answer given)
    kLeftToOthers,  // left to the runs of one name that met this one before
  };
  // Why two runs of one name may collide in a folder.
  enum class CollideE {
    kNoRename,        // no claim can be made, and the server renames nothing
    kNoListing,       // no claim can be made, and the server lists nothing
    kCopiesUnlisted,  // no claim, and the folder's listing shows no copy
  };

  // The carrier's look at target, ended within NetworkTimeout whatever
  // the server does.
  HeldE LookAt(const std::string& target, const std::string& localFile);
  // What a look at a name that stands (a claim or a file) found, as the
  // result of the delivery: 0 for this file's own bytes there,
  // kNetDirLookUnanswered where the look got no answer, else
  // kNetDirNameTaken, for another's file, or where nothing stands under it
  // for why (answer: what the server answered). Posted.
  int32_t Judged(HeldE held, const std::string& name, TakenE why = TakenE::kClaimThere,
                 const std::string& answer = "");
  // The same after a look at target.
  int32_t Taken(const std::string& target, const std::string& localFile, const std::string& name,
                TakenE why = TakenE::kClaimThere, const std::string& answer = "");
  // Posts kNetDirNameTaken, and notes why for the log.
  int32_t NameTaken(const std::string& name, TakenE why, const std::string& answer = "");
  // Makes the claim of name in folder: kClaimSet (*claim is the claim's
  // path), kNoClaim where the server makes no claims here, or the result
  // of the delivery (the name taken, no answer, the claim refused).
  static constexpr int32_t kClaimSet = 1;
  static constexpr int kClaimAttempts = 3;
  // A server that locks a path while a request on it runs (rclone) answers
  // 423 to another request on it meanwhile: a claim or removal so answered
  // is asked again (within kClaimAttempts, kRemoveAttempts in all) after a
  // pause of this times the attempt.
  static constexpr uint32_t kLockedPauseMs = 100;
  static constexpr int kRemoveAttempts = 3;
  static constexpr int32_t kNoClaim = 2;
  int32_t ClaimName(const std::string& folder, const std::string& target,
                    const std::string& localFile, const std::string& name, std::string* claim);
  // After a claim refused in a way that says nothing of the name: kTaken
  // where the server makes a claim of a name no other run chooses (it is
  // removed again), kNotOffered where it makes none, or kNoAnswer.
  StepE ProbeClaims(const std::string& folder, const std::string& name);
  // The log says, once a file, that two runs may collide at name in
  // folder, and why.
  void SayRunsMayCollide(const std::string& folder, const std::string& name, CollideE why);
  // Posts that the server holds stored bytes of name where size were sent
  // (and the copy there was removed).
  int32_t PostCutShort(const std::string& name, int64_t stored, int64_t size);
  // Stores localFile under a temporary name of the run in folder (with
  // listed, one that a listing shows: ListedTemporaryNameFor) and checks
  // its size there: 0 with *temporary (and the name alone in *plainName),
  // or the failure (posted; nothing of it stays).
  int32_t StoreTemporary(const std::string& localFile, const std::string& folder,
                         const std::string& name, int64_t size, bool listed, std::string* temporary,
                         std::string* plainName = nullptr);
  // Where no claim folder can be made and the folder can be listed: the
  // run's copy is its claim (see the comment at the top).
  int32_t DeliverByListing(const std::string& localFile, const std::string& folder,
                           const std::string& target, const std::string& name, int64_t size);
  // Lists folder once for name (whose copy own stands) and for the copies
  // stored ahead there that no listing told of yet; theirs is kept with
  // them.
  ListedT ListWithStaged(const std::string& folder, const std::string& name,
                         const std::string& own);
  // Stores the copies of the expected names (other than name) in folder
  // ahead of their turn: 0, or kNetErrStopped (posted) when the run was
  // told to stop.
  int32_t StageExpected(const std::string& folder, const std::string& name);
  // The copy of name stored ahead in folder, where it is one of localFile
  // as it is now (*temporary, *own, and what a listing told of it); false
  // where none stands (one of the file changed since is removed).
  bool TakeStaged(const std::string& localFile, const std::string& folder, const std::string& name,
                  std::string* temporary, std::string* own, std::optional<ListedT>* snapshot);
  // Removes the copies stored ahead in folder (any folder where empty) for
  // names other than those in keep.
  void DropStaged(const std::string& folder, const std::vector<std::string>& keep);
  // The answer to a listing of folder (kDone, kNotOffered: known for the
  // session; otherwise asked again next time), read no further than its
  // first name.
  StepE ListingOf(const std::string& folder);
  // Whether the server moves files in folder for this account (kDone,
  // kNotOffered: known for the session), asked before anything is stored.
  StepE MovesOf(const std::string& folder);
  // Whether name is one this run leaves to the runs of one name it met at
  // the names before (it takes a later one).
  bool PassedOver(const std::string& folder, const std::string& name);
  // Removes this run's claim; where the server keeps it, that is noted
  // for the folder.
  void RemoveClaim(const std::string& claim, const std::string& folder);
  // Moves temporary onto target (claimed: under this run's claim).
  int32_t MoveOnto(const std::string& localFile, const std::string& folder,
                   const std::string& temporary, const std::string& target, const std::string& name,
                   bool claimed);
  // Where the server moves nothing in folder: stores localFile under
  // target while the claim (or this run's copy, temporary) stands, then
  // removes the copy; a folder whose server keeps it is noted as one to
  // send files to under their names from then on.
  int32_t StoreInsteadOfMove(const std::string& localFile, const std::string& folder,
                             const std::string& temporary, const std::string& target,
                             const std::string& name, bool claimed);
  // Stores localFile under target itself, once, after a look: where the
  // server offers no move, or no claim and no move that keeps a name
  // (unclaimed: why two runs may collide there).
  int32_t StoreUnderName(const std::string& localFile, const std::string& folder,
                         const std::string& target, const std::string& name, bool claimed,
                         CollideE unclaimed = CollideE::kNoRename);
  // After a step that ended without its answer: whether the location holds
  // localFile whole as target after all (one short look; with say, the
  // log says so where it does).
  bool HeldWholeAfterAll(const std::string& target, const std::string& localFile, bool say = true);
  // Whether the server took a request of this run's in folder (a claim
  // made, a listing, a file stored): a name it refuses there is that
  // name's refusal, not the folder's.
  bool TakesRequests(const std::string& folder) const;
  // A failure the server gave for good: kNetDirRefusedForGood posted after
  // it.
  int32_t Failed(int32_t status, const StoredT& stored, const std::string& name);
  // Removes path, which this run made, and its entry once the server
  // answered (where it keeps it, the log says that shownName, or path's
  // own name, stays in where).
  RemovedE RemoveOwn(const std::string& path, bool folder, const std::string& where = "",
                     const std::string& shownName = "");
  // The carrier's folder path (or a name in it) as the log shows it.
  std::string ShownFolder(const std::string& folder) const;
  void Record(const std::string& path, bool folder);
  // Makes the folder path, and the folders above it where the server says
  // one is missing (kNetDirParentMissing); true when it is there.
  bool MakeFolders(const std::string& path);

  DeliveryCarrierI* carrier_;
  // Folders where the server makes no claims (for this account), where it
  // moves nothing (files are stored under their names), and where it made
  // a claim of this run.
  std::set<std::string> noClaims_;
  std::set<std::string> noMoves_;
  std::set<std::string> claimsMade_;
  // Folders where the server stored a file of this run's.
  std::set<std::string> stored_;
  // What the server answered to a listing of a folder, and whether it
  // moves files there.
  std::map<std::string, StepE> listings_;
  std::map<std::string, StepE> moves_;
  // The names this run passes over in a folder after the name after, and
  // the last name at which runs of one name met this one there.
  struct PassT {
    std::string folder;
    std::string after;
    int names = 0;
  };
  PassT pass_;
  PassT contested_;
  // The names of this run's copies a move was answered as having taken.
  std::set<std::string> moved_;
  // The names the run delivers next, and the copies stored ahead for them
  // (by name): their folder, path and name there, what told the file then
  // (its inode, size and time of change), and what a listing since told
  // of them.
  std::vector<std::string> expected_;
  struct StagedT {
    std::string folder;
    std::string temporary;
    std::string own;
    std::string stamp;
    std::optional<ListedT> listed;
  };
  std::map<std::string, StagedT> staged_;
  bool leftoversRemoved_ = false;
  // The line that two runs may collide went for the file being delivered.
  bool collideSaid_ = false;
};

// A test's hold just before a delivery puts a file under its name (the
// move of its temporary there, or its store there): called with the name.
// None by default.
void SetDeliveryHoldForTests(void (*hold)(const std::string& name));
// A test's pause in place of the one after a server's 423 Locked (see
// kLockedPauseMs): called with its length. The window layer's own by
// default; null puts it back.
void SetDeliveryPauseForTests(void (*pause)(uint32_t milliseconds));

// Whether code means that no server answered at all (it could not be
// found, connected or kept connected).
bool IsUnreachable(int32_t code);
