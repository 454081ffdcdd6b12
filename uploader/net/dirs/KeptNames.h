// What the delivery rules (uploader/net/DeliveryC.h) share with the
// carriers and the upload's log: the comparison of a look, the temporary
// and claim names, the servers that replaced a file although asked to
// keep it ("If-None-Match: *" answered 204: the run's later copies to
// them look at the name first), and the notices of a delivery (a server
// that replaced a file or refused a rename, a file found with this file's
// own bytes, one held whole after all, a leftover removed or kept), which the
// upload reads after each file and logs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A look's comparison of what the location holds under a name with the
// local file, as the bytes come: nothing goes to disk, and no more than
// the local file's size and one byte are taken (the one more byte tells a
// longer file apart). A local file that cannot be read matches nothing.
class LookMatchC {
 public:
  explicit LookMatchC(const std::string& localFile);
  ~LookMatchC();
  LookMatchC(const LookMatchC&) = delete;
  LookMatchC& operator=(const LookMatchC&) = delete;

  // Takes the next bytes of the remote file; false once the comparison is
  // decided against it (a byte differs, or more came than the file holds):
  // the read may stop.
  bool Take(const char* data, size_t size);
  // The most bytes worth reading next (at least 1).
  size_t Wanted() const;
  // A new answer starts the file again (a redirection, a challenge).
  void Restart();
  // After a read that ended with the remote file's end: whether it held
  // exactly the local file's bytes.
  bool Same() const;
  // The comparison was decided against the file before its end.
  bool Differs() const { return differs_; }

 private:
  std::FILE* file_ = nullptr;
  int64_t size_ = -1;
  int64_t taken_ = 0;
  bool differs_ = false;
};

// Servers ("host:port") that replaced a file although asked to keep it;
// kept for the life of the library.
void NoteReplacingServer(const std::string& server);
bool IsReplacingServer(const std::string& server);
// Forgets them, as a new load of the library does.
void ForgetReplacingServers();

// Notices for the upload's log, in the order they came.
struct KeptNameNoticeT {
  enum KindE {
    kReplaced,
    kOwnFileThere,
    kRenameRefused,
    kHeldAfterAll,
    kLeftoverRemoved,
    kLeftoverKept,  // what this run made and the server would not remove
    // Nothing could keep a file of name from another run's of that name
    // storing at the same time (no claim, no listing).
    kMayCollide,
  } kind;
  std::string server;
  std::string name;
  // kRenameRefused: the name it kept, then the reply; kLeftoverKept: the
  // folder.
  std::string other;
  std::string reply;
};
void PostKeptNameNotice(const KeptNameNoticeT& notice);
std::vector<KeptNameNoticeT> TakeKeptNameNotices();

// The last component of a local path ("/" or "\\" before it).
std::string BaseNameOf(const std::string& path);

// The temporary name a file is stored under in its folder before it takes
// its own: ".<name>.XXXXXX.part" (six random letters or digits), which no
// upload pattern or collector takes. Where that would pass longest bytes,
// the name is cut (before a character, never inside a UTF-8 sequence), so
// a name that fits the folder always has a temporary that fits too.
std::string TemporaryNameFor(const std::string& name, size_t longest);
// The name of the folder that claims name in its folder: ".<name>.claim",
// cut as TemporaryNameFor cuts. The same for every run, so two runs that
// claim one name make one folder, and only one of them can.
std::string ClaimNameFor(const std::string& name, size_t longest);
// The claim for a server that refused ClaimNameFor's (one that hides dot
// names): "<name>.claim", cut as ClaimNameFor cuts, the same for every
// run.
std::string PlainClaimNameFor(const std::string& name, size_t longest);
// The temporary name for a server that refused TemporaryNameFor's (one
// that hides dot names, or whose file system takes shorter names than
// that one): "<stem>.XXXXXX.part", no longer than name ("XXXXXX.part"
// for a name too short to hold any of it).
std::string PlainTemporaryNameFor(const std::string& name);
// Whether name is one TemporaryNameFor or PlainTemporaryNameFor gives.
bool IsTemporaryName(const std::string& name);
// Whether listed, a name a folder that takes longest bytes holds, stands
// for a file of name on its way: a temporary name of it (any run's) or a
// claim of it.
bool IsStandInFor(const std::string& listed, const std::string& name, size_t longest);
