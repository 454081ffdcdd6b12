#include "uploader/net/DeliveryC.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/errors/ErrCatalog.h"
#include "common/text/CStrings.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "foundation/files/FileHelpers.h"
#include "foundation/files/PathHelpers.h"
#include "os/process/ProcessStop.h"
#include "os/status/StatusCodes.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/net/DirectFolders.h"
#include "uploader/net/LeftoverRecord.h"
#include "uploader/net/dirs/KeptNames.h"
#include "uploader/net/http/HTTPReason.h"
#include "uploader/net/streams/FileC.h"
#include "uploader/net/streams/PendingRequest.h"
#include "uploader/net/streams/SocketC.h"
#include "uploader/net/streams/StreamC.h"
#include "uploader/net/url/URLC.h"

namespace {

// True when the buffer's entries since mark hold an answer of the server
// (not a failure to reach it), so that the folder may exist by now (see
// EnsureFolder).
bool MayExistNow(ErrBufI* errors, uint32_t mark) {
  for (int32_t i = errors->Count(); i > 0; --i) {
    ErrEntryI* entry = errors->GetEntry(static_cast<uint32_t>(i - 1));
    if (entry == nullptr || entry->GetOccurrence() < mark) break;
    if (IsUnreachable(static_cast<int32_t>(entry->GetCode()))) return false;
  }
  return true;
}

int32_t Post(int32_t code, const ArgListC& args) {
  return static_cast<int32_t>(
      PostError(static_cast<uint32_t>(code), StatusDefaultText(code), args));
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The user's cancel held back, and every wait bounded, for a short last
// question: a stop of the process still ends it at once.
class LastQuestionC {
 public:
  explicit LastQuestionC(int32_t seconds) : cancelled_(ProcessCancelRequested()), bound_(seconds) {
    RequestProcessCancel(false);
  }
  ~LastQuestionC() {
    if (cancelled_) RequestProcessCancel(true);
  }
  LastQuestionC(const LastQuestionC&) = delete;
  LastQuestionC& operator=(const LastQuestionC&) = delete;

 private:
  bool cancelled_;
  StreamRegistryC::WaitBoundC bound_;
  // What the run was waiting for when it was cancelled stays noted.
  PendingRequestHeldC held_;
};

// What the server answered to a move onto a name, as a line tells it.
std::string MoveAnswered(const std::string& reply) {
  return reply.empty() ? "the server refused the move onto it" : reply + " to the move onto it";
}

void (*g_hold)(const std::string& name) = nullptr;
void (*g_pause)(uint32_t milliseconds) = nullptr;

// The pause after a server's 423 Locked: it hands out the thread's window
// messages, and a stop or cancel ends it.
void PauseForLock(uint32_t milliseconds) {
  if (g_pause != nullptr) {
    g_pause(milliseconds);
  } else {
    GUIStreamC::Pause(milliseconds);
  }
}

// The folders (by the carrier's key and path) whose server answered a
// step of this run as done that it did not make.
std::set<std::string>& Liars() {
  static std::set<std::string> liars;
  return liars;
}

void HoldForTests(const std::string& name) {
  if (g_hold != nullptr) g_hold(name);
}

}  // namespace

void SetDeliveryHoldForTests(void (*hold)(const std::string& name)) { g_hold = hold; }
void SetDeliveryPauseForTests(void (*pause)(uint32_t milliseconds)) { g_pause = pause; }

bool IsUnreachable(int32_t code) {
  const auto value = static_cast<uint32_t>(code);
  // The socket errors (10000 and up) among the system's.
  if ((value & 0xFFFF0000u) == 0x80070000u && (value & 0xFFFFu) >= 10000u &&
      (value & 0xFFFFu) < 12000u) {
    return true;
  }
  switch (code) {
    case kNetErrAddressUnresolved:
    case kNetErrNoLookup:
    case kNetErrSocksHostUnresolved:
    case kNetErrConnectTimedOut:
    case kNetErrProxyRefused:
    case kNetErrStreamTimedOut:
    case kNetErrTimedOut:
    case kNetErrConnectionClosed:
    case kNetErrTlsClosed:
    case kFtpErrControlClosed:
    case kFtpErrConnectionFailed:
    // The connection was dropped for it.
    case kFtpErrReplyTooLong:
      return true;
    default:
      return IsNamedConnectFailure(code);
  }
}

bool DeliveryC::EnsureFolder(const std::string& path, bool* unreachable) {
  if (path.empty()) return true;
  const int32_t tested = carrier_->FolderThere(path);
  if (tested == 0) return true;
  if (IsUnreachable(tested) || tested == kNetErrStopped) {
    // No answer about the folder at all: nothing to walk up to or create.
    // The test keeps its failure out of the buffer; the cause goes in.
    *unreachable = true;
    // A failure named where it happened is in the buffer already.
    if (!IsNamedConnectFailure(tested))
      (void)PostError(static_cast<uint32_t>(tested), StatusDefaultText(tested));
    return false;
  }
  // A server that does not say whether the folder is there (WebDAV
  // without OPTIONS) says it when it is made: made, or there already.
  if (tested == kNetDirFolderUnknown) return MakeFolders(path);
  if (!EnsureFolder(FolderOf(path), unreachable)) return false;
  ErrBufI* errors = getErrBuf(2);
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  if (carrier_->MakeFolder(path) == 0) return true;
  // Another upload may have made the folder since it was tested: WebDAV
  // answers 405 to MKCOL on a folder that exists, 409 or 423 while another
  // client is making it, and servers answer the loser of such a race with
  // other refusals too (403, 500); FTP refuses MKD with a reply of its own.
  // Whatever the server answered, one more test decides.
  if (errors != nullptr && MayExistNow(errors, mark) && carrier_->FolderThere(path) == 0) {
    errors->RecoverTo(mark);
    return true;
  }
  return false;
}

bool DeliveryC::MakeFolders(const std::string& path) {
  ErrBufI* errors = getErrBuf(2);
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  const int32_t made = carrier_->MakeFolder(path);
  if (made == 0) return true;
  const std::string parent = FolderOf(path);
  if (made != kNetDirParentMissing || parent.empty()) return false;
  // The folders above first: the answer to the first try is no failure.
  if (errors != nullptr) errors->RecoverTo(mark);
  return MakeFolders(parent) && carrier_->MakeFolder(path) == 0;
}

void DeliveryC::Record(const std::string& path, bool folder) {
  RecordLeftover({carrier_->CarrierKey(), path, folder});
}

RemovedE DeliveryC::RemoveOwn(const std::string& path, bool folder, const std::string& where,
                              const std::string& shownName) {
  RemovedE removed = RemovedE::kNoAnswer;
  if (ProcessCancelRequested() && !ProcessStopRequested()) {
    // The user's cancel ended the transfer: what it left goes all the
    // same, within a short bound (else the next run removes it).
    const LastQuestionC question(kCleanUpSeconds);
    removed = RemovePastLocks(path, folder);
  } else {
    removed = RemovePastLocks(path, folder);
  }
  switch (removed) {
    case RemovedE::kRemoved:
    case RemovedE::kAbsent:
      DropLeftover(carrier_->CarrierKey(), path);
      break;
    case RemovedE::kRefused:
      // The server keeps it: no later run could remove it either. The log
      // says what stays.
      DropLeftover(carrier_->CarrierKey(), path);
      PostKeptNameNotice({KeptNameNoticeT::kLeftoverKept, carrier_->CarrierServer(),
                          shownName.empty() ? ShownFolder(BaseName(path)) : shownName,
                          ShownFolder(where), ""});
      break;
    case RemovedE::kLocked:
    case RemovedE::kNoAnswer:
      // Recorded still: the next run that reaches the location removes it.
      PostKeptNameNotice({KeptNameNoticeT::kLeftoverLeft, carrier_->CarrierServer(),
                          shownName.empty() ? ShownFolder(BaseName(path)) : shownName, "", ""});
      break;
  }
  return removed;
}

RemovedE DeliveryC::RemovePastLocks(const std::string& path, bool folder) {
  // A lock on what this run made is another client's request on it that
  // has not ended (the loser of two claims at once asking for the claim):
  // it passes.
  // A stop or cancel, during the pause too, ends the asking.
  RemovedE removed = carrier_->Remove(path, folder);
  for (int again = 1;
       again < kRemoveAttempts && removed == RemovedE::kLocked && !StreamRegistryC::StopFlag();
       ++again) {
    PauseForLock(kLockedPauseMs * again);
    if (StreamRegistryC::StopFlag()) break;
    removed = carrier_->Remove(path, folder);
  }
  return removed == RemovedE::kLocked ? RemovedE::kNoAnswer : removed;
}

void DeliveryC::RemoveLeftovers() {
  if (leftoversRemoved_) return;
  leftoversRemoved_ = true;
  // One request an entry: a removal the server answers ends the entry,
  // whatever it says (removed, nothing there, or kept for good).
  for (const LeftoverT& entry : LeftoversOf(carrier_->CarrierKey())) {
    if (StreamRegistryC::StopFlag()) return;
    const RemovedE removed = RemovePastLocks(entry.path, entry.folder);
    // A server that does not answer keeps the rest for a later run.
    if (removed == RemovedE::kNoAnswer) return;
    DropLeftover(entry.key, entry.path);
    // An entry is written before its thing is made: a run killed in
    // between made nothing, and no line says something was removed.
    if (removed == RemovedE::kAbsent) continue;
    PostKeptNameNotice({removed == RemovedE::kRemoved ? KeptNameNoticeT::kLeftoverRemoved
                                                      : KeptNameNoticeT::kLeftoverStays,
                        carrier_->CarrierServer(), ShownFolder(BaseName(entry.path)), "", ""});
  }
}

HeldE DeliveryC::LookAt(const std::string& target, const std::string& localFile) {
  // However the answer comes (a file trickled a byte a second), the look
  // ends within NetworkTimeout: unanswered then.
  const int32_t timeout = StreamRegistryC::GetTimeout();
  if (timeout <= 0) return carrier_->Look(target, localFile);
  const StreamRegistryC::WaitBoundC bound(timeout);
  return carrier_->Look(target, localFile);
}

std::string DeliveryC::ShownFolder(const std::string& folder) const {
  // A carrier that escapes the names of its paths (URLs) has its folders
  // and names shown as the other carriers show theirs.
  if (BaseName(carrier_->PathOf(folder, " ")) == " ") return folder;
  char* plain = URLUnescape(folder.c_str());
  const std::string shown = plain != nullptr ? plain : folder;
  FreeCString(plain);
  return shown;
}

int32_t DeliveryC::Judged(HeldE held, const std::string& name, TakenE why,
                          const std::string& answer) {
  switch (held) {
    case HeldE::kOurs:
      PostKeptNameNotice({KeptNameNoticeT::kOwnFileThere, carrier_->CarrierServer(), name, "", ""});
      return 0;
    case HeldE::kUnknown:
      // Held, as far as this run can tell; and maybe by this file's own
      // earlier copy, whose answer was lost: no other name is tried.
      return Post(kNetDirLookUnanswered,
                  ArgListC().Add(carrier_->CarrierServer().c_str()).Add(name.c_str()));
    case HeldE::kNotOurs:
      return NameTaken(name, TakenE::kFileThere);
    case HeldE::kAbsent:
      // Another run's claim of the name (its file is on its way), or what
      // the server answered.
      break;
  }
  return NameTaken(name, why, answer);
}

int32_t DeliveryC::Taken(const std::string& target, const std::string& localFile,
                         const std::string& name, TakenE why, const std::string& answer) {
  return Judged(LookAt(target, localFile), name, why, answer);
}

int32_t DeliveryC::NameTaken(const std::string& name, TakenE why, const std::string& answer) {
  std::string text;
  switch (why) {
    case TakenE::kFileThere:
      text = "another's file of that name stands there";
      break;
    case TakenE::kClaimThere:
      text = "another run's claim of it stands there";
      break;
    case TakenE::kCopyOnItsWay:
      text = "another run's copy for it stands there";
      break;
    case TakenE::kAnswered:
      text = answer + ", and the location holds no file of that name";
      break;
    case TakenE::kLeftToOthers:
      text = "left to the runs of that name that met this one at the names before it";
      break;
  }
  NoteNameTaken(text);
  return Post(kNetDirNameTaken, ArgListC().Add(name.c_str()));
}

int32_t DeliveryC::PostCutShort(const std::string& name, int64_t stored, int64_t size) {
  return Post(kNetDirCutShort, ArgListC()
                                   .Add(carrier_->CarrierServer().c_str())
                                   .Add(std::to_string(stored).c_str())
                                   .Add(name.c_str())
                                   .Add(std::to_string(size).c_str()));
}

bool DeliveryC::HeldWholeAfterAll(const std::string& target, const std::string& localFile,
                                  bool say) {
  // A stop ends the run now; the file stays queued, and a later run finds
  // it at the location if it is there.
  if (ProcessStopRequested()) return false;
  bool whole = false;
  {
    const LastQuestionC question(kLastQuestionSeconds);
    whole = LookAt(target, localFile) == HeldE::kOurs;
  }
  if (whole && say) {
    PostKeptNameNotice({KeptNameNoticeT::kHeldAfterAll, carrier_->CarrierServer(),
                        ShownFolder(BaseName(target)), "", ""});
  }
  return whole;
}

int32_t DeliveryC::Failed(int32_t status, const StoredT& stored, const std::string& name) {
  if (!stored.forGood) return status;
  return Post(kNetDirRefusedForGood,
              ArgListC().Add(carrier_->CarrierServer().c_str()).Add(name.c_str()));
}

int32_t DeliveryC::Deliver(const std::string& localFile, const std::string& folder,
                           const std::string& name) {
  RemoveLeftovers();
  collideSaid_ = false;
  int64_t size = 0;
  if (!GetRegularFileSize(localFile.c_str(), &size)) {
    const int32_t code = ErrnoToHRESULT();
    (void)PostError(static_cast<uint32_t>(code), StatusDefaultText(code));
    return Post(kNetDirReadLocalFailed, ArgListC().Add(localFile.c_str()));
  }
  // A name left to the other runs of one name that met this one at the
  // names before it (see DeliverByListing).
  if (PassedOver(folder, name)) return NameTaken(name, TakenE::kLeftToOthers);
  const std::string target = carrier_->PathOf(folder, name);
  // A folder where the server moves nothing (a plain-PUT server, a drop
  // folder that keeps whatever is stored there): the file goes under its
  // name, once, under its claim where one can be made.
  const bool direct = noMoves_.count(folder) != 0 || IsDirectFolder(carrier_->CarrierKey(), folder);
  // Where the server keeps the claims it let this account make, a folder
  // whose listing tells the runs of one name apart needs none.
  if (noClaims_.count(folder) == 0 && !direct && ClaimsStay(carrier_->CarrierKey(), folder) &&
      MovesOf(folder) != StepE::kNotOffered && ListingOf(folder) == StepE::kDone) {
    noClaims_.insert(folder);
  }
  std::string claim;
  if (noClaims_.count(folder) == 0) {
    const int32_t claimed = ClaimName(folder, target, localFile, name, &claim);
    if (claimed != kClaimSet && claimed != kNoClaim) return claimed;
  }
  if (!claim.empty()) {
    // Under the claim. A folder where the server moves nothing for this
    // account (a drop folder, which would keep a temporary for good) is
    // known as one before anything is stored there, and the file goes
    // under its name.
    const bool underName = direct || MovesOf(folder) == StepE::kNotOffered;
    int32_t status = 0;
    if (underName) {
      status = StoreUnderName(localFile, folder, target, name, true);
    } else {
      std::string temporary;
      status = StoreTemporary(localFile, folder, name, size, false, &temporary);
      if (status == 0) status = MoveOnto(localFile, folder, temporary, target, name, true);
    }
    RemoveClaim(claim, folder);
    return status;
  }
  // No claim folder can be made here; nor can a copy of the run's stand
  // for one where the server would neither move nor (as such servers do)
  // remove it.
  if (IsDirectFolder(carrier_->CarrierKey(), folder) || MovesOf(folder) == StepE::kNotOffered) {
    return StoreUnderName(localFile, folder, target, name, false, CollideE::kNoRename);
  }
  // Whether the server lists the folder at all: where a move that keeps a
  // file of the name takes a copy onto it, the listing that decides the
  // copies' claims tells, after they were stored (they are of use either
  // way). An FTP rename would replace a file that another run stored
  // meanwhile, so in a folder that lists nothing a copy would only be
  // removed again, or stay for good where the server removes nothing:
  // there the listing is asked before anything is stored, once a session,
  // read no further than its first name.
  auto listing = listings_.find(folder);
  if (listing == listings_.end() && !carrier_->MoveKeepsTarget()) {
    const StepE listed = ListingOf(folder);
    if (listed != StepE::kDone && listed != StepE::kNotOffered) {
      // What the folder holds of other runs cannot be told now: the file
      // stays for a later upload.
      return Post(kNetDirLookUnanswered,
                  ArgListC().Add(carrier_->CarrierServer().c_str()).Add(name.c_str()));
    }
    listing = listings_.find(folder);
  }
  const bool unlisted = listing != listings_.end() && listing->second != StepE::kDone;
  // Where only a move was refused (the server removes what this run
  // stores), the run's copy that a listing shows still claims the name
  // while the file is stored under it.
  if (noMoves_.count(folder) != 0 && unlisted) {
    return StoreUnderName(localFile, folder, target, name, false, CollideE::kNoRename);
  }
  if (!unlisted) return DeliverByListing(localFile, folder, target, name, size);
  // A folder that can be neither claimed nor listed: no run can tell
  // another's copy on its way. An FTP rename would replace a file that
  // another run stored meanwhile, so the file goes under its name once; a
  // move that keeps a file of the name goes alone, with the file's copy
  // stored before the listing where there is one.
  if (!carrier_->MoveKeepsTarget()) {
    return StoreUnderName(localFile, folder, target, name, false, CollideE::kNoListing);
  }
  SayRunsMayCollide(folder, name, CollideE::kNoListing);
  std::string temporary;
  std::string own;
  std::optional<ListedT> snapshot;
  int32_t status = 0;
  if (!TakeStaged(localFile, folder, name, &temporary, &own, &snapshot)) {
    status = StoreTemporary(localFile, folder, name, size, false, &temporary);
  }
  if (status == 0) status = MoveOnto(localFile, folder, temporary, target, name, false);
  return status;
}

namespace {

// What the listing of a folder shows of the runs of the names it is asked
// about (this run's copy of each stands): for each, the file under it,
// this run's copy, and the other runs' copies on their way to it; and this
// run's copies of earlier files, which a move said it took away. Each
// listed name is looked up, never compared with every name asked about.
class ListedClaimsC final : public ListedNamesI {
 public:
  struct SeenT {
    bool ownSeen = false;
    bool fileThere = false;
    std::vector<std::string> others;
  };
  ListedClaimsC(size_t longest, const std::set<std::string>& moved)
      : longest_(longest), moved_(moved) {}
  // Asks about name, whose copy of this run is own; its answer is
  // Seen(name).
  void Ask(const std::string& name, const std::string& own) {
    const size_t at = seen_.size();
    seen_.emplace_back();
    names_[name] = at;
    owns_[own] = at;
    for (const std::string& start : TemporaryStartsFor(name, longest_)) {
      std::vector<size_t>& those = starts_[start];
      if (std::find(those.begin(), those.end(), at) == those.end()) those.push_back(at);
    }
  }
  bool Listed(const std::string& listed, bool /*folder*/) override {
    if (const auto own = owns_.find(listed); own != owns_.end()) {
      seen_[own->second].ownSeen = true;
    } else if (const auto name = names_.find(listed); name != names_.end()) {
      // A file of the name (or a folder, which holds it all the same).
      seen_[name->second].fileThere = true;
    } else if (moved_.count(listed) != 0) {
      movedSeen.push_back(listed);
    } else if (IsTemporaryName(listed)) {
      if (const auto start = starts_.find(TemporaryStartOf(listed)); start != starts_.end()) {
        for (const size_t at : start->second) seen_[at].others.push_back(listed);
      }
    }
    return true;
  }
  const SeenT& Seen(const std::string& name) const { return seen_[names_.at(name)]; }
  std::vector<std::string> movedSeen;

 private:
  size_t longest_;
  const std::set<std::string>& moved_;
  std::vector<SeenT> seen_;
  std::unordered_map<std::string, size_t> names_;
  std::unordered_map<std::string, size_t> owns_;
  std::unordered_map<std::string, std::vector<size_t>> starts_;
};

// Stops at the first name: the listing's answer alone is wanted.
class FirstNameC final : public ListedNamesI {
 public:
  bool Listed(const std::string& /*name*/, bool /*folder*/) override { return false; }
};

// What tells the local file at path from another one or from itself
// changed: its device, inode, size and time of change; empty where no
// such file is there.
std::string FileStamp(const std::string& path) {
  std::string linuxPath;
  struct stat info {};
  if (!MapHelperPath(path.c_str(), &linuxPath) || stat(linuxPath.c_str(), &info) != 0 ||
      !S_ISREG(info.st_mode)) {
    return "";
  }
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
         std::to_string(info.st_size) + ":" + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec);
}

// Whether a and b differ only in digits (two time stamps of one name).
bool SameButDigits(const std::string& a, const std::string& b) {
  if (a.size() != b.size() || a == b) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && (isdigit(static_cast<unsigned char>(a[i])) == 0 ||
                         isdigit(static_cast<unsigned char>(b[i])) == 0)) {
      return false;
    }
  }
  return true;
}

}  // namespace

StepE DeliveryC::ListingOf(const std::string& folder) {
  if (const auto known = listings_.find(folder); known != listings_.end()) return known->second;
  FirstNameC first;
  StepE listed = StepE::kNoAnswer;
  // A passing refusal is asked once more.
  for (int attempt = 0; attempt < 2 && (attempt == 0 || listed == StepE::kRefused); ++attempt) {
    const int32_t timeout = StreamRegistryC::GetTimeout();
    std::optional<StreamRegistryC::WaitBoundC> bound;
    if (timeout > 0) bound.emplace(timeout);
    listed = carrier_->List(folder, &first);
  }
  // What the server answered stays known for the session.
  if (listed == StepE::kDone || listed == StepE::kNotOffered) listings_[folder] = listed;
  return listed;
}

StepE DeliveryC::MovesOf(const std::string& folder) {
  if (const auto known = moves_.find(folder); known != moves_.end()) return known->second;
  StepE offered = StepE::kNoAnswer;
  std::string reply;
  {
    const int32_t timeout = StreamRegistryC::GetTimeout();
    std::optional<StreamRegistryC::WaitBoundC> bound;
    if (timeout > 0) bound.emplace(timeout);
    offered = carrier_->MayMove(folder, &reply);
  }
  if (offered == StepE::kDone || offered == StepE::kNotOffered) moves_[folder] = offered;
  if (offered == StepE::kNotOffered) {
    // The log says once a session that files go there under their names.
    if (reply.empty()) reply = "it renames nothing there";
    const std::string shown = ShownFolder(BaseName(folder));
    PostKeptNameNotice(
        {KeptNameNoticeT::kRenameRefused, carrier_->CarrierServer(), shown, shown, reply});
  }
  return offered;
}

bool DeliveryC::PassedOver(const std::string& folder, const std::string& name) {
  if (pass_.names == 0) return false;
  if (folder != pass_.folder || !SameButDigits(name, pass_.after)) {
    pass_ = PassT{};
    return false;
  }
  --pass_.names;
  pass_.after = name;
  return true;
}

int32_t DeliveryC::DeliverByListing(const std::string& localFile, const std::string& folder,
                                    const std::string& target, const std::string& name,
                                    int64_t size) {
  // This run's copy, whole, under a name that shows the name it is for
  // and that listings show: the run's claim of the name. The folder is
  // listed only once it stands, so of any number of runs of one name that
  // do so, at most one lists no other's copy (or the file): it moves its
  // copy onto the name; the others take the next name. The copies of the
  // files the run sends next to the folder are stored before that listing
  // too, and it serves them all: each stood when it was listed, and stands
  // until its own file is decided.
  std::string temporary;
  std::string own;
  std::optional<ListedT> snapshot;
  if (!TakeStaged(localFile, folder, name, &temporary, &own, &snapshot)) {
    const int32_t status = StoreTemporary(localFile, folder, name, size, true, &temporary, &own);
    if (status != 0) return status;
  }
  if (!snapshot) {
    if (const int32_t stopped = StageExpected(folder, name); stopped != 0) {
      (void)RemoveOwn(temporary, false, folder);
      return stopped;
    }
    HoldForTests(name);
    snapshot = ListWithStaged(folder, name, own);
  }
  const ListedT& seen = *snapshot;
  if (seen.listed != StepE::kDone && seen.listed != StepE::kNotOffered) {
    // Nothing is known of the other runs' copies now: the file stays.
    (void)RemoveOwn(temporary, false, folder);
    return Post(kNetDirLookUnanswered,
                ArgListC().Add(carrier_->CarrierServer().c_str()).Add(name.c_str()));
  }
  if (seen.listed == StepE::kNotOffered && !carrier_->MoveKeepsTarget()) {
    // The server lists nothing here: no copy claims a name, and an FTP
    // rename would replace a file that another run stored meanwhile, so
    // the file goes under its name once (see Deliver). Where a move keeps
    // a file of the name, each copy stored ahead is taken onto its name in
    // its file's turn.
    DropStaged(folder, {});
    (void)RemoveOwn(temporary, false, folder);
    return StoreUnderName(localFile, folder, target, name, false, CollideE::kNoListing);
  }
  if (seen.listed == StepE::kNotOffered || !seen.ownSeen) {
    // A listing that does not show what the server stored tells no run
    // of another: the move that cannot replace goes alone.
    SayRunsMayCollide(
        folder, name,
        seen.listed == StepE::kNotOffered ? CollideE::kNoListing : CollideE::kCopiesUnlisted);
    return MoveOnto(localFile, folder, temporary, target, name, false);
  }
  if (seen.others.empty() && !seen.fileThere) {
    pass_ = PassT{};
    contested_ = PassT{};
    return MoveOnto(localFile, folder, temporary, target, name, true);
  }
  (void)RemoveOwn(temporary, false, folder);
  if (seen.fileThere) {
    // A file under the name may be this file's own earlier copy: it tells
    // (and a look without an answer tries no other name).
    const HeldE held = LookAt(target, localFile);
    if (held == HeldE::kOurs || held == HeldE::kUnknown) return Judged(held, name);
  }
  // Runs of one name that saw one another twice in a row take names
  // apart, by the order of their copies' names: no two of them meet
  // again at the next name.
  std::vector<std::string> copies = seen.others;
  copies.push_back(own);
  std::sort(copies.begin(), copies.end());
  const auto rank = static_cast<int>(std::find(copies.begin(), copies.end(), own) - copies.begin());
  const bool again = contested_.folder == folder && SameButDigits(name, contested_.after);
  contested_ = PassT{folder, name, 0};
  if (again && rank > 0 && !seen.others.empty()) pass_ = PassT{folder, name, rank};
  return NameTaken(name, seen.others.empty() ? TakenE::kFileThere : TakenE::kCopyOnItsWay);
}

DeliveryC::ListedT DeliveryC::ListWithStaged(const std::string& folder, const std::string& name,
                                             const std::string& own) {
  std::optional<ListedClaimsC> seenNow;
  StepE listed = StepE::kNoAnswer;
  // A passing refusal (a data connection the server could not open) is
  // asked once more.
  for (int attempt = 0; attempt < 2 && (attempt == 0 || listed == StepE::kRefused); ++attempt) {
    seenNow.emplace(carrier_->LongestName(folder), moved_);
    seenNow->Ask(name, own);
    for (const auto& [next, copy] : staged_) {
      if (copy.folder == folder && !copy.listed) seenNow->Ask(next, copy.own);
    }
    const int32_t timeout = StreamRegistryC::GetTimeout();
    std::optional<StreamRegistryC::WaitBoundC> bound;
    if (timeout > 0) bound.emplace(timeout);
    listed = carrier_->List(folder, &*seenNow);
  }
  // What the server answered stays known for the session.
  if (listed == StepE::kDone || listed == StepE::kNotOffered) listings_[folder] = listed;
  const ListedClaimsC& seen = *seenNow;
  if (!seen.movedSeen.empty()) {
    // A copy this run's move was answered as having taken away stands
    // still: the server said a move was done that it did not make. Its
    // moves are looked at from now on, and the copy goes.
    Liars().insert(carrier_->CarrierKey() + " " + folder);
    for (const std::string& stale : seen.movedSeen) {
      moved_.erase(stale);
      (void)RemoveOwn(carrier_->PathOf(folder, stale), false, folder);
    }
  }
  // What the listing tells of the staged copies is theirs to use; where it
  // told nothing, each lists again in its turn.
  const bool answered = listed == StepE::kDone || listed == StepE::kNotOffered;
  for (auto& [next, copy] : staged_) {
    if (copy.folder != folder || copy.listed || !answered) continue;
    const ListedClaimsC::SeenT& its = seen.Seen(next);
    copy.listed = ListedT{its.ownSeen, its.fileThere, its.others, listed};
  }
  const ListedClaimsC::SeenT& its = seen.Seen(name);
  return ListedT{its.ownSeen, its.fileThere, its.others, listed};
}

int32_t DeliveryC::StageExpected(const std::string& folder, const std::string& name) {
  for (const std::string& next : expected_) {
    if (next == name || staged_.count(next) != 0) continue;
    if (StreamRegistryC::StopFlag()) break;
    int64_t size = 0;
    const std::string stamp = FileStamp(next);
    if (stamp.empty() || !GetRegularFileSize(next.c_str(), &size)) continue;
    // A copy the server did not take is stored again in its file's turn,
    // where the log tells what became of it; none more is stored ahead (a
    // server that stopped answering would hold each until its time-out).
    ErrBufI* errors = getErrBuf(2);
    const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
    StagedT copy{folder, "", "", stamp, std::nullopt};
    if (StoreTemporary(next, folder, next, size, true, &copy.temporary, &copy.own) != 0) {
      if (errors != nullptr) errors->RecoverTo(mark);
      break;
    }
    staged_.emplace(next, std::move(copy));
  }
  // What was stored stays recorded until its file's turn, or until the
  // next run that reaches the location removes it.
  return StreamRegistryC::StopFlag() ? Post(kNetErrStopped, ArgListC()) : 0;
}

bool DeliveryC::TakeStaged(const std::string& localFile, const std::string& folder,
                           const std::string& name, std::string* temporary, std::string* own,
                           std::optional<ListedT>* snapshot) {
  const auto copy = staged_.find(name);
  if (copy == staged_.end()) return false;
  StagedT staged = std::move(copy->second);
  staged_.erase(copy);
  // A file changed or replaced since its copy was stored is stored anew.
  if (staged.folder != folder || staged.stamp != FileStamp(localFile)) {
    (void)RemoveOwn(staged.temporary, false, staged.folder);
    return false;
  }
  *temporary = staged.temporary;
  *own = staged.own;
  *snapshot = std::move(staged.listed);
  return true;
}

bool DeliveryC::TakesRequests(const std::string& folder) const {
  const auto listing = listings_.find(folder);
  return claimsMade_.count(folder) != 0 || stored_.count(folder) != 0 ||
         (listing != listings_.end() && listing->second == StepE::kDone);
}

void DeliveryC::Expect(const std::vector<std::string>& names) {
  expected_ = names;
  // A copy stored ahead for a file that is no longer to come goes.
  DropStaged("", names);
}

void DeliveryC::DropStaged(const std::string& folder, const std::vector<std::string>& keep) {
  for (auto copy = staged_.begin(); copy != staged_.end();) {
    if ((!folder.empty() && copy->second.folder != folder) ||
        std::find(keep.begin(), keep.end(), copy->first) != keep.end()) {
      ++copy;
      continue;
    }
    (void)RemoveOwn(copy->second.temporary, false, copy->second.folder);
    copy = staged_.erase(copy);
  }
}

int32_t DeliveryC::ClaimName(const std::string& folder, const std::string& target,
                             const std::string& localFile, const std::string& name,
                             std::string* claim) {
  const std::string path =
      carrier_->PathOf(folder, ClaimNameFor(name, carrier_->LongestName(folder)));
  std::string reply;
  // A claim refused where no folder of the name stands may be one that
  // another run made and removed between the two questions: it is asked
  // for again. So is one refused for a lock where no folder stands yet:
  // a server that locks a path while a request on it runs (rclone) says
  // so to the loser of two claims at once, and the lock passes when the
  // winner's request ends; a lock on the folder (another client's LOCK)
  // lasts, and refuses the claim.
  StepE step = carrier_->Claim(path, &reply);
  for (int again = 1;
       again < kClaimAttempts && (step == StepE::kNotOffered || step == StepE::kLocked); ++again) {
    if (step == StepE::kLocked) {
      // A stop or cancel, during the pause too, ends the asking: nothing
      // of this run's claim stands, and the file stays queued.
      if (!StreamRegistryC::StopFlag()) PauseForLock(kLockedPauseMs * again);
      if (StreamRegistryC::StopFlag()) return Post(kNetErrStopped, ArgListC());
    }
    step = carrier_->Claim(path, &reply);
  }
  if (step == StepE::kUnclear) {
    // Refused, and the server shows no folder: taken where it made this
    // run's claims here, else where it makes a claim of a name no other
    // run chooses.
    step = claimsMade_.count(folder) != 0 ? StepE::kTaken : ProbeClaims(folder, name);
  }
  switch (step) {
    case StepE::kDone:
      // The server answered that this run made it: from now on it is this
      // run's to remove (and a killed run's next run's).
      Record(path, true);
      claimsMade_.insert(folder);
      *claim = path;
      return kClaimSet;
    case StepE::kTaken:
      // Another run's claim, or another writer's file: the file there (if
      // any) tells whether it is this one.
      return Taken(target, localFile, name);
    case StepE::kNotOffered:
      noClaims_.insert(folder);
      return kNoClaim;
    case StepE::kNoAnswer:
      // The server did not answer (why is posted): a claim that stands may
      // be this run's or another run's that the server refused this one
      // for. Nothing tells them apart, so it is left alone.
      return Post(kNetDirWriteRemoteFailed, ArgListC().Add(target.c_str()));
    case StepE::kUnclear:
    case StepE::kRefused:
    case StepE::kLocked:
      break;
  }
  return Post(
      kNetDirClaimRefused,
      ArgListC().Add(carrier_->CarrierServer().c_str()).Add(name.c_str()).Add(reply.c_str()));
}

StepE DeliveryC::ProbeClaims(const std::string& folder, const std::string& name) {
  const std::string probe = carrier_->PathOf(
      folder, ClaimNameFor(PlainTemporaryNameFor(name), carrier_->LongestName(folder)));
  std::string reply;
  const StepE step = carrier_->Claim(probe, &reply);
  if (step == StepE::kDone) {
    Record(probe, true);
    (void)RemoveOwn(probe, true);
    claimsMade_.insert(folder);
    return StepE::kTaken;
  }
  // Without an answer the probe (a name no other run chooses) is left
  // alone as any claim is.
  if (step == StepE::kNoAnswer) return StepE::kNoAnswer;
  return StepE::kNotOffered;
}

void DeliveryC::RemoveClaim(const std::string& claim, const std::string& folder) {
  if (RemoveOwn(claim, true, folder) == RemovedE::kRefused) {
    NoteClaimsStay(carrier_->CarrierKey(), folder);
  }
}

void DeliveryC::SayRunsMayCollide(const std::string& folder, const std::string& name,
                                  CollideE why) {
  if (collideSaid_) return;
  collideSaid_ = true;
  std::string text = ClaimsStay(carrier_->CarrierKey(), folder)
                         ? "it keeps every folder that claims a name there"
                         : "it may not make folders there";
  switch (why) {
    case CollideE::kNoRename:
      text += ", and it renames no file there";
      break;
    case CollideE::kNoListing:
      text += ", and it lists nothing there";
      break;
    case CollideE::kCopiesUnlisted:
      text += ", and the folder's listing shows no run's copy";
      break;
  }
  PostKeptNameNotice({KeptNameNoticeT::kMayCollide, carrier_->CarrierServer(), name, "", text});
}

int32_t DeliveryC::StoreTemporary(const std::string& localFile, const std::string& folder,
                                  const std::string& name, int64_t size, bool listed,
                                  std::string* temporary, std::string* plainName) {
  const size_t longest = carrier_->LongestName(folder);
  std::string plain =
      listed ? ListedTemporaryNameFor(name, longest) : TemporaryNameFor(name, longest);
  std::string path = carrier_->PathOf(folder, plain);
  Record(path, false);
  StoredT stored;
  ErrBufI* errors = getErrBuf(2);
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  int32_t status = carrier_->Store(localFile, path, false, &stored);
  const bool plainTried = status != 0 && stored.refused;
  if (plainTried) {
    // The server refused the name itself (it hides or refuses dot names,
    // or its file system takes shorter ones): a plain one, no longer than
    // the file's.
    DropLeftover(carrier_->CarrierKey(), path);
    if (errors != nullptr) errors->RecoverTo(mark);
    plain = PlainTemporaryNameFor(name);
    path = carrier_->PathOf(folder, plain);
    Record(path, false);
    stored = StoredT();
    status = carrier_->Store(localFile, path, false, &stored);
  }
  if (status != 0) {
    if (stored.refused) {
      DropLeftover(carrier_->CarrierKey(), path);
      // Both names refused in a folder that takes this run's requests (a
      // deny rule on the file's name): the server takes this file under
      // no name, and the run's other files go on. A copy that claims its
      // name by a listing is stored before the folder is listed: the
      // listing is asked now.
      if (plainTried && (TakesRequests(folder) || (listed && ListingOf(folder) == StepE::kDone))) {
        stored.forGood = true;
      }
    } else {
      (void)RemoveOwn(path, false, folder);
    }
    return Failed(status, stored, name);
  }
  stored_.insert(folder);
  // Whole only where the server holds every byte (or cannot say).
  const int64_t there = carrier_->StoredSize(path);
  if (there == size || there == kSizeCannotTell) {
    *temporary = path;
    if (plainName != nullptr) *plainName = plain;
    return 0;
  }
  // The server answered a store as done that it did not make whole: its
  // moves are not taken at their word either (see MoveOnto).
  if (there != kSizeNoAnswer) Liars().insert(carrier_->CarrierKey() + " " + folder);
  const RemovedE removed = RemoveOwn(path, false, folder);
  if (there == kSizeNoAnswer) {
    (void)Post(
        kNetDirLookUnanswered,
        ArgListC().Add(carrier_->CarrierServer().c_str()).Add(ShownFolder(BaseName(path)).c_str()));
    return Post(kNetDirWriteRemoteFailed, ArgListC().Add(path.c_str()));
  }
  if (there == kSizeAbsent) {
    // What the server said it stored is not there (a store it answered as
    // done and kept nothing of).
    return Post(kNetDirNotStored,
                ArgListC().Add(carrier_->CarrierServer().c_str()).Add(name.c_str()));
  }
  if (removed != RemovedE::kRemoved && removed != RemovedE::kAbsent) {
    // The copy stays (the server refused its removal): no line says it
    // went.
    (void)Post(kNetDirRemoveFileFailed, ArgListC().Add(path.c_str()));
    return Post(kNetDirWriteRemoteFailed, ArgListC().Add(path.c_str()));
  }
  return PostCutShort(name, there, size);
}

int32_t DeliveryC::MoveOnto(const std::string& localFile, const std::string& folder,
                            const std::string& temporary, const std::string& target,
                            const std::string& name, bool claimed) {
  // A folder where the server moved nothing before: the file is stored
  // under its name while the claim (or this run's copy) stands.
  if (noMoves_.count(folder) != 0) {
    return StoreInsteadOfMove(localFile, folder, temporary, target, name, claimed);
  }
  if (!carrier_->MoveKeepsTarget()) {
    // The move replaces a file of the name: under the claim, no other run
    // of the agent puts one there, but another writer may have.
    const HeldE held = LookAt(target, localFile);
    if (held != HeldE::kAbsent) {
      (void)RemoveOwn(temporary, false, folder);
      return Judged(held, name);
    }
  }
  HoldForTests(name);
  // Told to stop (or cancelled) before the move: it is not asked, and the
  // copy goes where the run may still remove it.
  if (StreamRegistryC::StopFlag()) {
    (void)RemoveOwn(temporary, false, folder);
    return Post(kNetErrStopped, ArgListC());
  }
  std::string reply;
  switch (carrier_->Move(temporary, target, &reply)) {
    case StepE::kDone:
      if (Liars().count(carrier_->CarrierKey() + " " + folder) != 0 &&
          !HeldWholeAfterAll(target, localFile, false)) {
        // A server that answered as done what it did not do before says
        // so again: the copy goes, and the file stays.
        (void)RemoveOwn(temporary, false, folder);
        return Post(kNetDirNotMoved,
                    ArgListC().Add(carrier_->CarrierServer().c_str()).Add(name.c_str()));
      }
      DropLeftover(carrier_->CarrierKey(), temporary);
      moved_.insert(ShownFolder(BaseName(temporary)));
      return 0;
    case StepE::kTaken:
      (void)RemoveOwn(temporary, false, folder);
      return Taken(target, localFile, name, TakenE::kAnswered, MoveAnswered(reply));
    case StepE::kLocked:
      if (claimed) {
        // Under this run's claim (or its copy that stands for one), a lock
        // on the name is another's (a run's whose file is on its way, or a
        // client's LOCK): taken.
        (void)RemoveOwn(temporary, false, folder);
        return Taken(target, localFile, name, TakenE::kAnswered, MoveAnswered(reply));
      }
      break;
    case StepE::kNoAnswer: {
      // The move may have been made: the file under its name tells. The
      // temporary goes either way (nothing stands there once it moved).
      const bool whole = HeldWholeAfterAll(target, localFile);
      (void)RemoveOwn(temporary, false, folder);
      if (whole) return 0;
      // An answer that says nothing of the move (a gateway's 502, 503 or
      // 504) is named as it came.
      if (!reply.empty()) {
        return Post(
            kNetDirMoveUndecided,
            ArgListC().Add(carrier_->CarrierServer().c_str()).Add(name.c_str()).Add(reply.c_str()));
      }
      return Post(kNetDirMoveUnanswered,
                  ArgListC().Add(carrier_->CarrierServer().c_str()).Add(name.c_str()));
    }
    case StepE::kNotOffered: {
      // The server moves nothing here (a plain-PUT server, a drop folder):
      // the file goes under its own name, here and for the rest of the
      // session, while the claim (or this run's copy that stands for one)
      // still stands; a folder that also keeps what this run stored there
      // gets files under their names from now on, run after run.
      noMoves_.insert(folder);
      if (reply.empty()) reply = "it renames nothing there";
      PostKeptNameNotice({KeptNameNoticeT::kRenameRefused, carrier_->CarrierServer(),
                          ShownFolder(BaseName(temporary)), name, reply});
      return StoreInsteadOfMove(localFile, folder, temporary, target, name, claimed);
    }
    case StepE::kRefused:
    case StepE::kUnclear:
      break;
  }
  (void)RemoveOwn(temporary, false, folder);
  if (!reply.empty()) (void)Post(kNetDirMoveReply, ArgListC().Add(reply.c_str()));
  return Post(kNetDirMoveRemoteFileFailed, ArgListC().Add(temporary.c_str()).Add(target.c_str()));
}

int32_t DeliveryC::StoreInsteadOfMove(const std::string& localFile, const std::string& folder,
                                      const std::string& temporary, const std::string& target,
                                      const std::string& name, bool claimed) {
  const int32_t status =
      StoreUnderName(localFile, folder, target, name, claimed, CollideE::kNoRename);
  if (RemoveOwn(temporary, false, folder, ShownFolder(BaseName(temporary))) == RemovedE::kRefused) {
    NoteDirectFolder(carrier_->CarrierKey(), folder);
  }
  return status;
}

int32_t DeliveryC::StoreUnderName(const std::string& localFile, const std::string& folder,
                                  const std::string& target, const std::string& name, bool claimed,
                                  CollideE unclaimed) {
  if (!claimed) SayRunsMayCollide(folder, name, unclaimed);
  if (const HeldE held = LookAt(target, localFile); held != HeldE::kAbsent) {
    return Judged(held, name);
  }
  StoredT stored;
  ErrBufI* errors = getErrBuf(2);
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  HoldForTests(name);
  int32_t status = carrier_->Store(localFile, target, true, &stored);
  if (status == kNetDirParentMissing) {
    // The folder was there by the server's first answer and is not (a
    // server that says so of every folder): it is made, once.
    if (MakeFolders(FolderOf(target))) {
      if (errors != nullptr) errors->RecoverTo(mark);
      stored = StoredT{};
      status = carrier_->Store(localFile, target, true, &stored);
    }
  }
  if (stored.refused && status != 0 && status != kNetDirNameTaken) {
    // The server refused the name and holds a file there now (an FTP
    // server that replaces no file): another run's since the look, or
    // this file's own.
    const HeldE held = LookAt(target, localFile);
    if (held == HeldE::kOurs || held == HeldE::kNotOurs) {
      if (errors != nullptr) errors->RecoverTo(mark);
      return Judged(held, name);
    }
    // Nothing stands there, in a folder that takes this run's requests:
    // the server refuses the name itself (a deny rule on it), and the
    // run's other files go on.
    if (held == HeldE::kAbsent && TakesRequests(folder)) stored.forGood = true;
  }
  if (status == 0) {
    stored_.insert(folder);
    return 0;
  }
  // The server kept a file of the name (it answered 412 to the store that
  // asked it to): another run's since the look, or this file's own.
  if (status == kNetDirNameTaken) {
    return Taken(target, localFile, name, TakenE::kAnswered,
                 HTTPAnsweredText(carrier_->CarrierServer(), 412) + " to the store of it");
  }
  if (stored.whole && !stored.answered && HeldWholeAfterAll(target, localFile)) return 0;
  // Whatever stands under the name now is never removed: it may be
  // another run's.
  return Failed(status, stored, name);
}
