// DeliveryCarrierI: what one way of carrying a file to an upload location
// (the own stack's WebDAV, FTP and local folders, libcurl's HTTP and FTP)
// supplies to the delivery rules (uploader/net/DeliveryC.h), and nothing
// more: ask what the server holds under a name, claim a name, store a file
// under a name, ask a stored file's size, move a file to another name,
// remove one, test and make a folder. Which of them a carrier needs, when
// a name is looked at, whether a file is whole, when a temporary name is
// moved and what is left for a later run: the rules decide that, once for
// every carrier.
//
// Paths are the carrier's own (a location's path with names joined by
// PathOf); the rules compose them only through PathOf and cut them only at
// their last "/".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the location holds under a name, as a look finds it.
enum class HeldE {
  kAbsent,   // the server says it holds no file of that name
  kOurs,     // a file with exactly the local file's bytes
  kNotOurs,  // another file, or one the server holds but will not show
  kUnknown,  // no answer (within NetworkTimeout, or the run was stopped)
};

// How a carrier keeps a file of another run that stands under a name.
enum class KeepWayE {
  // The store itself asks the server to keep it (HTTP "If-None-Match: *").
  kConditionalStore,
  // The whole file takes its name only where none stands (a local folder).
  kNoReplaceMove,
  // A name is claimed first (FTP: a sibling folder, which two clients
  // cannot both make); the move replaces, so the claim is what keeps it.
  kClaimThenMove,
};

// The outcome of a claim or a move.
enum class StepE {
  kDone,
  kTaken,     // the name stands already (another run's, or a claim of one)
  kRefused,   // the server answered no for another reason (no such right)
  kNoAnswer,  // no answer: nothing is known
};

// What a store learned besides its result.
struct StoredT {
  bool whole = false;     // the whole file went out
  bool answered = false;  // the server's final answer to it came (any)
  bool replaced = false;  // the server said it replaced a file of the name
  // The server refused the name before any byte went (FTP 550 or 553 to
  // STOR: a name it hides, one too long for its file system, or no right).
  bool refused = false;
  bool accepted = false;  // the server answered it as a success (HTTP), however it ended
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
  virtual KeepWayE KeepWay() const = 0;
  // Whether a file is stored under a temporary name first and then moved
  // to its own (FTP, a local folder); an HTTP PUT stores it whole or not.
  virtual bool MovesTemporaries() const = 0;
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
  // disk, and one exchange is made (where the server can say whether it
  // holds the name without the file, that question comes first). Nothing
  // is posted.
  virtual HeldE Look(const std::string& path, const std::string& localFile) = 0;
  // Claims the name path in a way two clients cannot both win (where the
  // protocol offers one; kRefused where it does not). Nothing is posted.
  virtual StepE Claim(const std::string& path) = 0;
  // Gives up a claim Claim made.
  virtual void Unclaim(const std::string& path) = 0;
  // The names folder holds, files and folders (the server's listing);
  // false where the server lists nothing to this account, does not offer
  // a listing, or gave no answer. Nothing is posted.
  virtual bool Names(const std::string& folder, std::vector<std::string>* names) = 0;
  // Stores localFile as path; with keep, the server is asked to keep a file
  // that stands under it (KeepWayE::kConditionalStore): kNetDirNameTaken,
  // not posted, when it did. 0, or the failure (posted).
  virtual int32_t Store(const std::string& localFile, const std::string& path, bool keep,
                        StoredT* stored) = 0;
  // The size of the file stored as path, or kSizeCannotTell,
  // kSizeNoAnswer or kSizeAbsent. Nothing is posted.
  virtual int64_t StoredSize(const std::string& path) = 0;
  // Moves from to to; without replace, a file that stands under to stays
  // (kTaken). The server's answer to a refusal in *reply. Nothing is
  // posted.
  virtual StepE Move(const std::string& from, const std::string& to, bool replace,
                     std::string* reply) = 0;
  // Removes the file (or, with folder, the empty folder) path; true when
  // it is gone. Nothing is posted.
  virtual bool Remove(const std::string& path, bool folder) = 0;
};
