#include "uploader/net/DeliveryC.h"

#include <string>
#include <vector>

#include "common/errors/ErrBufI.h"
#include "common/errors/ErrCatalog.h"
#include "common/text/CStrings.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "foundation/files/FileHelpers.h"
#include "os/process/ProcessStop.h"
#include "os/status/StatusCodes.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/net/DirectFolders.h"
#include "uploader/net/LeftoverRecord.h"
#include "uploader/net/dirs/KeptNames.h"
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

void (*g_hold)(const std::string& name) = nullptr;

void HoldForTests(const std::string& name) {
  if (g_hold != nullptr) g_hold(name);
}

}  // namespace

void SetDeliveryHoldForTests(void (*hold)(const std::string& name)) { g_hold = hold; }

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
    removed = carrier_->Remove(path, folder);
  } else {
    removed = carrier_->Remove(path, folder);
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
    case RemovedE::kNoAnswer:
      // Recorded still: the next run that reaches the location removes it.
      break;
  }
  return removed;
}

void DeliveryC::RemoveLeftovers() {
  if (leftoversRemoved_) return;
  leftoversRemoved_ = true;
  // One request an entry: a removal the server answers ends the entry,
  // whatever it says (removed, nothing there, or kept for good).
  for (const LeftoverT& entry : LeftoversOf(carrier_->CarrierKey())) {
    if (StreamRegistryC::StopFlag()) return;
    const RemovedE removed = carrier_->Remove(entry.path, entry.folder);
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

int32_t DeliveryC::Judged(HeldE held, const std::string& name) {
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
    case HeldE::kAbsent:
      // Another's file, or another run's claim of the name (its file is
      // on its way).
      break;
  }
  return Post(kNetDirNameTaken, ArgListC().Add(name.c_str()));
}

int32_t DeliveryC::Taken(const std::string& target, const std::string& localFile,
                         const std::string& name) {
  return Judged(LookAt(target, localFile), name);
}

int32_t DeliveryC::PostCutShort(const std::string& name, int64_t stored, int64_t size) {
  return Post(kNetDirCutShort, ArgListC()
                                   .Add(carrier_->CarrierServer().c_str())
                                   .Add(std::to_string(stored).c_str())
                                   .Add(name.c_str())
                                   .Add(std::to_string(size).c_str()));
}

bool DeliveryC::HeldWholeAfterAll(const std::string& target, const std::string& localFile) {
  // A stop ends the run now; the file stays queued, and a later run finds
  // it at the location if it is there.
  if (ProcessStopRequested()) return false;
  bool whole = false;
  {
    const LastQuestionC question(kLastQuestionSeconds);
    whole = LookAt(target, localFile) == HeldE::kOurs;
  }
  if (whole) {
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
  const std::string target = carrier_->PathOf(folder, name);
  // A folder where the server moves nothing (a plain-PUT server, a drop
  // folder that keeps whatever is stored there): the file goes under its
  // name, once.
  if (noMoves_.count(folder) != 0 || IsDirectFolder(carrier_->CarrierKey(), folder)) {
    return StoreUnderName(localFile, target, name, false);
  }
  std::string claim;
  if (noClaims_.count(folder) == 0) {
    const int32_t claimed = ClaimName(folder, target, localFile, name, &claim);
    if (claimed != kClaimSet && claimed != kNoClaim) return claimed;
  }
  if (claim.empty()) {
    // No claim can be made here: an FTP rename would replace a file that
    // another run stored meanwhile, so the file goes under its name once;
    // a move that keeps a file of the name goes alone.
    if (!carrier_->MoveKeepsTarget()) return StoreUnderName(localFile, target, name, false);
    SayRunsMayCollide(name);
  }
  std::string temporary;
  int32_t status = StoreTemporary(localFile, folder, name, size, &temporary);
  if (status == 0) status = MoveOnto(localFile, folder, temporary, target, name, !claim.empty());
  if (!claim.empty()) (void)RemoveOwn(claim, true, folder);
  return status;
}

int32_t DeliveryC::ClaimName(const std::string& folder, const std::string& target,
                             const std::string& localFile, const std::string& name,
                             std::string* claim) {
  const std::string path =
      carrier_->PathOf(folder, ClaimNameFor(name, carrier_->LongestName(folder)));
  Record(path, true);
  std::string reply;
  // A claim refused where no folder of the name stands may be one that
  // another run made and removed between the two questions: it is asked
  // for again.
  StepE step = carrier_->Claim(path, &reply);
  for (int again = 1; again < kClaimAttempts && step == StepE::kNotOffered; ++again) {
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
      claimsMade_.insert(folder);
      *claim = path;
      return kClaimSet;
    case StepE::kTaken:
      DropLeftover(carrier_->CarrierKey(), path);
      // Another run's claim, or another writer's file: the file there (if
      // any) tells whether it is this one.
      return Taken(target, localFile, name);
    case StepE::kNotOffered:
      DropLeftover(carrier_->CarrierKey(), path);
      noClaims_.insert(folder);
      return kNoClaim;
    case StepE::kNoAnswer:
      // The server did not answer (why is posted): the claim may stand.
      (void)RemoveOwn(path, true);
      return Post(kNetDirWriteRemoteFailed, ArgListC().Add(target.c_str()));
    case StepE::kUnclear:
    case StepE::kRefused:
      break;
  }
  DropLeftover(carrier_->CarrierKey(), path);
  return Post(
      kNetDirClaimRefused,
      ArgListC().Add(carrier_->CarrierServer().c_str()).Add(name.c_str()).Add(reply.c_str()));
}

StepE DeliveryC::ProbeClaims(const std::string& folder, const std::string& name) {
  const std::string probe = carrier_->PathOf(
      folder, ClaimNameFor(PlainTemporaryNameFor(name), carrier_->LongestName(folder)));
  Record(probe, true);
  std::string reply;
  const StepE step = carrier_->Claim(probe, &reply);
  if (step == StepE::kDone) {
    (void)RemoveOwn(probe, true);
    claimsMade_.insert(folder);
    return StepE::kTaken;
  }
  if (step == StepE::kNoAnswer) {
    (void)RemoveOwn(probe, true);
    return StepE::kNoAnswer;
  }
  DropLeftover(carrier_->CarrierKey(), probe);
  return StepE::kNotOffered;
}

void DeliveryC::SayRunsMayCollide(const std::string& name) {
  if (collideSaid_) return;
  collideSaid_ = true;
  PostKeptNameNotice({KeptNameNoticeT::kMayCollide, carrier_->CarrierServer(), name, "", ""});
}

int32_t DeliveryC::StoreTemporary(const std::string& localFile, const std::string& folder,
                                  const std::string& name, int64_t size, std::string* temporary) {
  std::string path =
      carrier_->PathOf(folder, TemporaryNameFor(name, carrier_->LongestName(folder)));
  Record(path, false);
  StoredT stored;
  ErrBufI* errors = getErrBuf(2);
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  int32_t status = carrier_->Store(localFile, path, false, &stored);
  if (status != 0 && stored.refused) {
    // The server refused the name itself (it hides or refuses dot names,
    // or its file system takes shorter ones): a plain one, no longer than
    // the file's.
    DropLeftover(carrier_->CarrierKey(), path);
    if (errors != nullptr) errors->RecoverTo(mark);
    path = carrier_->PathOf(folder, PlainTemporaryNameFor(name));
    Record(path, false);
    stored = StoredT();
    status = carrier_->Store(localFile, path, false, &stored);
  }
  if (status != 0) {
    if (stored.refused) {
      DropLeftover(carrier_->CarrierKey(), path);
    } else {
      (void)RemoveOwn(path, false, folder);
    }
    return Failed(status, stored, name);
  }
  // Whole only where the server holds every byte (or cannot say).
  const int64_t there = carrier_->StoredSize(path);
  if (there == size || there == kSizeCannotTell) {
    *temporary = path;
    return 0;
  }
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
  std::string reply;
  switch (carrier_->Move(temporary, target, &reply)) {
    case StepE::kDone:
      DropLeftover(carrier_->CarrierKey(), temporary);
      return 0;
    case StepE::kTaken:
      (void)RemoveOwn(temporary, false, folder);
      return Taken(target, localFile, name);
    case StepE::kNoAnswer: {
      // The move may have been made: the file under its name tells. The
      // temporary goes either way (nothing stands there once it moved).
      const bool whole = HeldWholeAfterAll(target, localFile);
      (void)RemoveOwn(temporary, false, folder);
      if (whole) return 0;
      return Post(kNetDirMoveUnanswered,
                  ArgListC().Add(carrier_->CarrierServer().c_str()).Add(name.c_str()));
    }
    case StepE::kNotOffered: {
      // The server moves nothing here (a plain-PUT server, a drop folder):
      // the file goes under its own name, here and for the rest of the
      // session; a folder that also keeps what this run stored there gets
      // files under their names from now on, run after run.
      noMoves_.insert(folder);
      const std::string temporaryName = ShownFolder(BaseName(temporary));
      PostKeptNameNotice(
          {KeptNameNoticeT::kRenameRefused, carrier_->CarrierServer(), temporaryName, name, reply});
      if (RemoveOwn(temporary, false, folder, temporaryName) == RemovedE::kRefused) {
        NoteDirectFolder(carrier_->CarrierKey(), folder);
      }
      return StoreUnderName(localFile, target, name, claimed);
    }
    case StepE::kRefused:
    case StepE::kUnclear:
      break;
  }
  (void)RemoveOwn(temporary, false, folder);
  if (!reply.empty()) (void)Post(kNetDirMoveReply, ArgListC().Add(reply.c_str()));
  return Post(kNetDirMoveRemoteFileFailed, ArgListC().Add(temporary.c_str()).Add(target.c_str()));
}

int32_t DeliveryC::StoreUnderName(const std::string& localFile, const std::string& target,
                                  const std::string& name, bool claimed) {
  if (!claimed) SayRunsMayCollide(name);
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
  if (status == 0) return 0;
  // The server kept a file of the name (it answered 412), or refused the
  // name and holds a file there now (an FTP server that replaces no
  // file): another run's since the look, or this file's own.
  if (status == kNetDirNameTaken) return Taken(target, localFile, name);
  if (stored.refused) {
    if (errors != nullptr) errors->RecoverTo(mark);
    const HeldE held = LookAt(target, localFile);
    if (held == HeldE::kOurs || held == HeldE::kNotOurs) return Judged(held, name);
  }
  if (stored.whole && !stored.answered && HeldWholeAfterAll(target, localFile)) return 0;
  // Whatever stands under the name now is never removed: it may be
  // another run's.
  return Failed(status, stored, name);
}
