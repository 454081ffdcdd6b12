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

bool DeliveryC::RemoveOwn(const std::string& path, bool folder) {
  bool gone = false;
  if (ProcessCancelRequested() && !ProcessStopRequested()) {
    // The user's cancel ended the transfer: what it left goes all the
    // same, within a short bound (else the next run removes it).
    const LastQuestionC question(kCleanUpSeconds);
    gone = carrier_->Remove(path, folder);
  } else {
    gone = carrier_->Remove(path, folder);
  }
  if (gone) DropLeftover(carrier_->CarrierKey(), path);
  return gone;
}

void DeliveryC::RemoveOrKeep(const std::string& path, bool folder, const std::string& where,
                             const std::string& shownName) {
  if (RemoveOwn(path, folder) || carrier_->KeepWay() != KeepWayE::kClaimThenMove) return;
  // The server keeps what this run made there (a drop folder): no later
  // run could remove it either, and files go to that folder under their
  // own names, without a claim, from now on. The log says what stays.
  DropLeftover(carrier_->CarrierKey(), path);
  NoteDirectFolder(carrier_->CarrierKey(), where);
  PostKeptNameNotice({KeptNameNoticeT::kLeftoverKept, carrier_->CarrierServer(), shownName,
                      ShownFolder(where), ""});
}

void DeliveryC::RemoveLeftovers() {
  if (leftoversRemoved_) return;
  leftoversRemoved_ = true;
  for (const LeftoverT& entry : LeftoversOf(carrier_->CarrierKey())) {
    if (StreamRegistryC::StopFlag()) return;
    // An entry is written before its thing is made: a run killed in
    // between made nothing, and no line says something was removed.
    const bool there = entry.folder ? carrier_->FolderThere(entry.path) == 0
                                    : carrier_->StoredSize(entry.path) != kSizeAbsent;
    if (!carrier_->Remove(entry.path, entry.folder)) continue;
    DropLeftover(entry.key, entry.path);
    if (!there) continue;
    PostKeptNameNotice({KeptNameNoticeT::kLeftoverRemoved, carrier_->CarrierServer(),
                        BaseName(entry.path), "", ""});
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
  // A carrier that escapes the names of its paths (libcurl's URLs) has its
  // folder shown as the other carriers show theirs.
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
      // Held, as far as this run can tell; the names tried so are few.
      return Post(kNetDirLookUnanswered,
                  ArgListC().Add(carrier_->CarrierServer().c_str()).Add(name.c_str()));
    case HeldE::kNotOurs:
    case HeldE::kAbsent:
      // Held by another run (absent only where a claim of another run
      // stands, or where the server kept a file it does not show: its
      // file is there or on the way).
      break;
  }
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
                                  int64_t size) {
  // A stop ends the run now; the file stays queued, and a later run finds
  // it at the location if it is there.
  if (ProcessStopRequested()) return false;
  bool whole = false;
  {
    const LastQuestionC question(kLastQuestionSeconds);
    if (carrier_->StoredSize(target) == size) {
      whole = true;
    } else if (carrier_->KeepWay() == KeepWayE::kConditionalStore) {
      whole = LookAt(target, localFile) == HeldE::kOurs;
    }
  }
  if (whole) {
    PostKeptNameNotice(
        {KeptNameNoticeT::kHeldAfterAll, carrier_->CarrierServer(), BaseName(target), "", ""});
  }
  return whole;
}

int32_t DeliveryC::Deliver(const std::string& localFile, const std::string& folder,
                           const std::string& name, bool keep) {
  RemoveLeftovers();
  int64_t size = 0;
  if (!GetRegularFileSize(localFile.c_str(), &size)) {
    const int32_t code = ErrnoToHRESULT();
    (void)PostError(static_cast<uint32_t>(code), StatusDefaultText(code));
    return Post(kNetDirReadLocalFailed, ArgListC().Add(localFile.c_str()));
  }
  const std::string target = carrier_->PathOf(folder, name);
  const KeepWayE way = carrier_->KeepWay();
  // A folder where the server keeps whatever this run stores there.
  const bool direct =
      way == KeepWayE::kClaimThenMove && IsDirectFolder(carrier_->CarrierKey(), folder);
  std::string claim;
  std::string claimName;
  bool claimed = false;
  // Where no claim was made: this run's copy under a temporary name, while
  // it stores the file under its name (see below).
  std::string standIn;
  if (keep) {
    // A conditional store that two runs send at once may store both
    // (Apache), or the server may not keep the file at all (nginx): a
    // claim, where the server offers one, comes first there too. A drop
    // folder that keeps whatever is stored there takes no claim.
    if ((way == KeepWayE::kClaimThenMove && !direct) || way == KeepWayE::kConditionalStore) {
      // Two runs that claim the name make one folder: one of them wins.
      // A server that refuses the dot name (it hides dot names) is asked
      // for the plain one, which every run asks it for as well.
      const std::string claimNames[] = {ClaimNameFor(name, carrier_->LongestName(folder)),
                                        PlainClaimNameFor(name, carrier_->LongestName(folder))};
      for (const std::string& tried : claimNames) {
        const std::string claimPath = carrier_->PathOf(folder, tried);
        Record(claimPath, true);
        const StepE step = carrier_->Claim(claimPath);
        if (step == StepE::kDone) {
          claim = claimPath;
          claimName = tried;
          claimed = true;
          break;
        }
        if (step == StepE::kTaken) {
          DropLeftover(carrier_->CarrierKey(), claimPath);
          // Another run's claim, or an earlier attempt of this file's whose
          // answer was lost: the file there tells.
          return Judged(LookAt(target, localFile), name);
        }
        if (step == StepE::kNoAnswer) {
          RemoveOwn(claimPath, true);
          return Post(kNetDirLookUnanswered,
                      ArgListC().Add(carrier_->CarrierServer().c_str()).Add(name.c_str()));
        }
        // No claim of this name here (or none at all: the account may not
        // make folders): without one, the looks keep the name, the last
        // just before the move; a conditional store keeps it by itself.
        DropLeftover(carrier_->CarrierKey(), claimPath);
      }
    }
    if (!claimed && way == KeepWayE::kConditionalStore) {
      // Without a claim, two conditional stores sent at once may both
      // store (the later replacing the other): the file stands under a
      // temporary name first, from before the folder's listing until its
      // store under the name is done, and the name is looked at after the
      // listing. Of two runs, the later to store its temporary finds the
      // other's in the listing, or its file under the name, and takes the
      // next name (both may); neither stores over the other's file.
      const std::string standInName = TemporaryNameFor(name, carrier_->LongestName(folder));
      const std::string path = carrier_->PathOf(folder, standInName);
      ErrBufI* errors = getErrBuf(2);
      const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
      Record(path, false);
      StoredT stored;
      if (carrier_->Store(localFile, path, false, &stored) == 0) {
        standIn = path;
        if (const int32_t others = NoneOnItsWay(folder, name, standInName); others != 0) {
          RemoveOwn(standIn, false);
          return others;
        }
      } else {
        RemoveOwn(path, false);
        if (errors != nullptr) errors->RecoverTo(mark);
        PostKeptNameNotice({KeptNameNoticeT::kMayCollide, carrier_->CarrierServer(), name, "", ""});
      }
    }
    // A claim says nothing of a file another kind of writer stored there,
    // and a server that replaced a file although asked to keep it is
    // asked first. A move that replaces nothing needs no look.
    if (way == KeepWayE::kClaimThenMove || claimed || !standIn.empty() ||
        (way == KeepWayE::kConditionalStore && IsReplacingServer(carrier_->CarrierServer()))) {
      const HeldE held = LookAt(target, localFile);
      if (held != HeldE::kAbsent) {
        if (claimed) RemoveOrKeep(claim, true, folder, claimName);
        if (!standIn.empty()) RemoveOwn(standIn, false);
        return Judged(held, name);
      }
    }
  }
  const int32_t status =
      carrier_->MovesTemporaries() && !renameRefused_ && !direct
          ? StoreThroughTemporary(localFile, folder, target, name, size, keep, claimed)
          : StoreDirect(localFile, target, name, size, keep, claimed);
  if (claimed) RemoveOrKeep(claim, true, folder, claimName);
  if (!standIn.empty()) RemoveOwn(standIn, false);
  return status;
}

int32_t DeliveryC::StoreDirect(const std::string& localFile, const std::string& target,
                               const std::string& name, int64_t size, bool keep, bool claimed) {
  const bool conditional = keep && carrier_->KeepWay() == KeepWayE::kConditionalStore;
  if (keep && !claimed && carrier_->KeepWay() == KeepWayE::kClaimThenMove) {
    // Nothing keeps the name from the look to this store: no claim, no
    // temporary that another run could see, and the store replaces.
    PostKeptNameNotice({KeptNameNoticeT::kMayCollide, carrier_->CarrierServer(), name, "", ""});
  }
  // Under its own name because the carrier moves no temporaries here: a
  // file cut short there is this run's own, and goes.
  const bool own = carrier_->MovesTemporaries();
  if (own) Record(target, false);
  StoredT stored;
  ErrBufI* errors = getErrBuf(2);
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  HoldForTests(name);
  int32_t status = carrier_->Store(localFile, target, conditional, &stored);
  if (status == kNetDirParentMissing) {
    // The folder was there by the server's first answer and is not (a
    // server that says so of every folder): it is made, once.
    if (MakeFolders(FolderOf(target))) {
      if (errors != nullptr) errors->RecoverTo(mark);
      stored = StoredT{};
      status = carrier_->Store(localFile, target, conditional, &stored);
    }
  }
  if (status == kNetDirNameTaken) {
    // The file of that name may be this one: stored by a request whose
    // answer was lost, and sent once more.
    return Judged(LookAt(target, localFile), name);
  }
  if (stored.replaced) {
    NoteReplacingServer(carrier_->CarrierServer());
    PostKeptNameNotice({KeptNameNoticeT::kReplaced, carrier_->CarrierServer(), name, "", ""});
  }
  if (status != 0) {
    if (stored.whole && !stored.answered && HeldWholeAfterAll(target, localFile, size)) {
      if (own) DropLeftover(carrier_->CarrierKey(), target);
      return 0;
    }
    if (own) {
      RemoveOwn(target, false);
    } else if (stored.accepted || !conditional) {
      // The server accepted the file before the store failed (it answered
      // before it read the body, then cut it), or the name is this run's
      // own: what the server kept of a store cut midway goes, unless it
      // is whole.
      const int64_t there = carrier_->StoredSize(target);
      if (there >= 0 && there != size) RemoveOwn(target, false);
    }
    return status;
  }
  if (own) {
    if (const int32_t whole = StoredWhole(target, name, target, size); whole != 0) return whole;
    DropLeftover(carrier_->CarrierKey(), target);
    return 0;
  }
  // A store answered as a success may still have been cut (a server or
  // middlebox that answered before it read the body, or kept part of it):
  // the file this run stored there is checked by its size the same way.
  return StoredWhole(target, name, target, size);
}

int32_t DeliveryC::StoredWhole(const std::string& path, const std::string& name,
                               const std::string& target, int64_t size) {
  const int64_t there = carrier_->StoredSize(path);
  if (there != kSizeNoAnswer && there != kSizeAbsent && (there < 0 || there == size)) return 0;
  const bool removed = RemoveOwn(path, false);
  if (there == kSizeNoAnswer) {
    (void)Post(kNetDirLookUnanswered,
               ArgListC().Add(carrier_->CarrierServer().c_str()).Add(BaseName(path).c_str()));
    return Post(kNetDirWriteRemoteFailed, ArgListC().Add(target.c_str()));
  }
  if (!removed) {
    // The copy stays (the server refused its removal): no line says it
    // went.
    (void)Post(kNetDirRemoveFileFailed, ArgListC().Add(path.c_str()));
    return Post(kNetDirWriteRemoteFailed, ArgListC().Add(target.c_str()));
  }
  return PostCutShort(name, there < 0 ? 0 : there, size);
}

int32_t DeliveryC::StoreThroughTemporary(const std::string& localFile, const std::string& folder,
                                         const std::string& target, const std::string& name,
                                         int64_t size, bool keep, bool claimed) {
  std::string temporaryName = TemporaryNameFor(name, carrier_->LongestName(folder));
  std::string temporary = carrier_->PathOf(folder, temporaryName);
  Record(temporary, false);
  StoredT stored;
  ErrBufI* errors = getErrBuf(2);
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  int32_t status = carrier_->Store(localFile, temporary, false, &stored);
  if (status != 0 && stored.refused && carrier_->KeepWay() == KeepWayE::kClaimThenMove) {
    // The server refused the name itself (it hides dot names, or its file
    // system takes shorter ones): a plain one no longer than the file's,
    // and where that is refused too, the file's own name.
    DropLeftover(carrier_->CarrierKey(), temporary);
    if (errors != nullptr) errors->RecoverTo(mark);
    temporaryName = PlainTemporaryNameFor(name);
    temporary = carrier_->PathOf(folder, temporaryName);
    Record(temporary, false);
    stored = StoredT();
    status = carrier_->Store(localFile, temporary, false, &stored);
    if (status != 0 && stored.refused) {
      DropLeftover(carrier_->CarrierKey(), temporary);
      if (errors != nullptr) errors->RecoverTo(mark);
      return StoreDirect(localFile, target, name, size, keep, claimed);
    }
  }
  if (status != 0) {
    RemoveOwn(temporary, false);
    return status;
  }
  // Whole only where the server says it holds every byte.
  if (const int32_t whole = StoredWhole(temporary, name, target, size); whole != 0) return whole;
  const KeepWayE way = carrier_->KeepWay();
  if (keep && way == KeepWayE::kClaimThenMove && !claimed) {
    // Without a claim, another run may be storing a file of the name at
    // the same time, and the move replaces what stands under the name.
    // This run's temporary stands from before the folder's listing until
    // the move, and the name is looked at after the listing: of two runs,
    // the later to store its temporary finds the other's temporary in the
    // listing, or its file under the name, and takes the next name (both
    // may); neither moves onto the other's file.
    if (const int32_t others = NoneOnItsWay(folder, name, temporaryName); others != 0) {
      RemoveOwn(temporary, false);
      return others;
    }
    const HeldE held = LookAt(target, localFile);
    if (held != HeldE::kAbsent) {
      RemoveOwn(temporary, false);
      return Judged(held, name);
    }
  }
  HoldForTests(name);
  std::string reply;
  const bool replace = !(keep && way == KeepWayE::kNoReplaceMove);
  switch (carrier_->Move(temporary, target, replace, &reply)) {
    case StepE::kDone:
      DropLeftover(carrier_->CarrierKey(), temporary);
      return 0;
    case StepE::kTaken:
      RemoveOwn(temporary, false);
      return Judged(LookAt(target, localFile), name);
    case StepE::kNoAnswer:
      if (HeldWholeAfterAll(target, localFile, size)) {
        RemoveOwn(temporary, false);
        return 0;
      }
      RemoveOwn(temporary, false);
      return Post(kNetDirWriteRemoteFailed, ArgListC().Add(target.c_str()));
    case StepE::kRefused:
      break;
  }
  RemoveOrKeep(temporary, false, folder, temporaryName);
  if (way != KeepWayE::kClaimThenMove) {
    if (!reply.empty()) (void)Post(kNetDirMoveReply, ArgListC().Add(reply.c_str()));
    return Post(kNetDirMoveRemoteFileFailed, ArgListC().Add(temporary.c_str()).Add(target.c_str()));
  }
  // The server refuses renames: the file goes under its own name, as the
  // server allows, here and for the rest of the session, and is checked
  // there the same way.
  renameRefused_ = true;
  PostKeptNameNotice(
      {KeptNameNoticeT::kRenameRefused, carrier_->CarrierServer(), temporaryName, name, reply});
  return StoreDirect(localFile, target, name, size, keep, claimed);
}

int32_t DeliveryC::NoneOnItsWay(const std::string& folder, const std::string& name,
                                const std::string& own) {
  std::vector<std::string> names;
  bool listed = false;
  {
    // Bounded as a look is.
    const int32_t timeout = StreamRegistryC::GetTimeout();
    if (timeout > 0) {
      const StreamRegistryC::WaitBoundC bound(timeout);
      listed = carrier_->Names(folder, &names);
    } else {
      listed = carrier_->Names(folder, &names);
    }
  }
  if (!listed) {
    PostKeptNameNotice({KeptNameNoticeT::kMayCollide, carrier_->CarrierServer(), name, "", ""});
    return 0;
  }
  const size_t longest = carrier_->LongestName(folder);
  for (const std::string& listedName : names) {
    if (listedName != own && IsStandInFor(listedName, name, longest)) {
      return Post(kNetDirNameTaken, ArgListC().Add(name.c_str()));
    }
  }
  return 0;
}
