// DeliveryCarrierI: what one way of carrying a file to an upload location
// (the own stack's WebDAV, FTP and local folders, libcurl's HTTP and FTP)
// supplies to the delivery rules (uploader/net/DeliveryC.h), and nothing
// more: ask what the server holds under a name, claim a name, store a file
// under a name, ask a stored file's size, move a file to another name
// without replacing one, remove one, list a folder's names, tell whether
// moves are offered, test and make a folder. When a name
// is looked at, whether a file is whole, when a temporary name is moved
// and what is left for a later run: the rules decide that, once for every
// carrier.
//
// Each primitive tells "the server says no" (a name taken, a file absent)
// from "the server cannot tell or does not offer this" (kRefused,
// kNotOffered, kSizeCannotTell), and both from no answer at all.
//
// Paths are the carrier's own (a location's path with names joined by
// PathOf); the rules compose them only through PathOf and cut them only at
// their last "/".
#pragma once

#include <cstdint>
#include <string>

// What the location holds under a name, as a look finds it.
enum class HeldE {
  kAbsent,   // the server says it holds no file of that name
  kOurs,     // a file with exactly the local file's bytes
  kNotOurs,  // another file, or one the server holds but will not show
  kUnknown,  // no answer (within NetworkTimeout, or the run was stopped)
};

// The outcome of a claim or a move.
enum class StepE {
  kDone,
  kTaken,    // the name stands already (another run's file, or a claim of one)
  kRefused,  // the server answered no for another reason (no such right)
  // The server answered that the name or its folder is locked (WebDAV's
  // 423 to a move): whose lock, the rules judge.
  kLocked,
  kNotOffered,  // the server offers no such step here (a claim, a move)
  // A claim refused in a way that says nothing of whether the name stands
  // (405 to MKCOL where the server shows no folder's properties).
  kUnclear,
  kNoAnswer,  // no answer: nothing is known
};

// The outcome of a removal.
enum class RemovedE {
  kRemoved,  // the server removed it
  kAbsent,   // the server holds nothing of that name (any more)
  kRefused,  // the server keeps it (no right to remove it)
  // The server answered that it is locked (WebDAV's 423): another
  // client's request on it may not have ended yet.
  kLocked,
  kNoAnswer,  // no answer: nothing is known
};

// What a store learned besides its result.
struct StoredT {
  bool whole = false;     // the whole file went out
  bool answered = false;  // the server's final answer to it came (any)
  // The server refused the name before any byte went (FTP 550 or 553 to
  // STOR: a name it hides, one too long for its file system, one it keeps
  // another file under, or no right).
  bool refused = false;
  // The server's answer refuses this file for good (too large, no room
  // for it, a name it never takes): sending it again changes nothing, and
  // the run's other files may still go.
  bool forGood = false;
};

// What a listing hands over, name by name, as it is read.
class ListedNamesI {
 public:
  virtual ~ListedNamesI() = default;
  // A name the folder holds (folder: a folder of that name); false once
  // no more is wanted: the listing is read no further.
  virtual bool Listed(const std::string& name, bool folder) = 0;
};

// A stored file's size when the carrier cannot give it.
constexpr int64_t kSizeCannotTell = -1;  // the protocol or server has no way to say
constexpr int64_t kSizeNoAnswer = -2;    // asked, but no answer came
constexpr int64_t kSizeAbsent = -3;      // the server holds no file of that name

class DeliveryCarrierI {
 public:
  virtual ~DeliveryCarrierI() = default;

  // The server as the log names it ("host:port"); a local folder's path.
  virtual std::string CarrierServer() const = 0;
  // The key under which what a run leaves at this location is recorded
  // (scheme, server and port; "file:" for local folders).
  virtual std::string CarrierKey() const = 0;
  // Whether Move keeps a file that stands under its target (WebDAV MOVE
  // with "Overwrite: F", a local rename that replaces nothing); an FTP
  // rename replaces one.
  virtual bool MoveKeepsTarget() const = 0;
  // The path of name (which stands for itself, whatever bytes it holds) in
  // folder.
  virtual std::string PathOf(const std::string& folder, const std::string& name) const = 0;
  // The longest name, in bytes, that folder takes.
  virtual size_t LongestName(const std::string& folder) = 0;

  // 0 when the folder is there; otherwise a status, nothing posted.
  virtual int32_t FolderThere(const std::string& path) = 0;
  // 0, or the failure (posted).
  virtual int32_t MakeFolder(const std::string& path) = 0;
  // What the location holds under path, compared with localFile: at most
  // the local file's size and one more byte are read, nothing is kept on
  // disk (where the server can say whether it holds the name without the
  // file, that question comes first). Nothing is posted.
  virtual HeldE Look(const std::string& path, const std::string& localFile) = 0;
  // Claims the name path by making a folder of that name, which servers
  // make atomically: kDone (the folder is this run's), kTaken (it stands:
  // the server said so, or refused and a look at the folder finds it),
  // kNotOffered (the server makes no such folder here, and none stands),
  // kUnclear, kRefused (the server's reason in *reply), kNoAnswer (why no
  // answer came is posted). Nothing else is posted.
  virtual StepE Claim(const std::string& path, std::string* reply) = 0;
  // Stores localFile as path; with keep, the server is asked to keep a
  // file that stands under it (HTTP "If-None-Match: *"): kNetDirNameTaken,
  // not posted, when it did. 0 only when the server's answer says it
  // stored the file; otherwise the failure (posted).
  virtual int32_t Store(const std::string& localFile, const std::string& path, bool keep,
                        StoredT* stored) = 0;
  // The size of the file stored as path, or kSizeCannotTell,
  // kSizeNoAnswer or kSizeAbsent. Nothing is posted.
  virtual int64_t StoredSize(const std::string& path) = 0;
  // Moves from to to (see MoveKeepsTarget): kDone, kTaken (a file stands
  // under to and stays), kNotOffered (the server moves nothing here),
  // kRefused (the server's reason in *reply), kNoAnswer. Nothing is
  // posted.
  virtual StepE Move(const std::string& from, const std::string& to, std::string* reply) = 0;
  // Removes the file (or, with folder, the empty folder) path. Nothing is
  // posted.
  virtual RemovedE Remove(const std::string& path, bool folder) = 0;
  // Whether the server lets this account move files in folder, asked
  // before anything is stored there: kDone (it does, or the carrier cannot
  // ask: the move's own answer tells), kNotOffered (it renames nothing
  // here: a drop folder; the server's answer in *reply), kRefused,
  // kNoAnswer. Nothing is posted.
  virtual StepE MayMove(const std::string& folder, std::string* reply) = 0;
  // Lists the names folder holds into names, as they come: one request,
  // nothing kept on disk, read in time proportional to what comes, ended
  // on a stop. kDone (listed whole, or as far as names wanted), kNotOffered
  // (the server lists nothing here for this account: a drop folder, a
  // server without PROPFIND), kRefused (a passing refusal), kNoAnswer.
  // Nothing is posted.
  virtual StepE List(const std::string& folder, ListedNamesI* names) = 0;
};
