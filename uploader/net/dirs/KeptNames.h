// What the delivery rules (uploader/net/DeliveryC.h) share with the
// carriers and the upload's log: the comparison of a look, the temporary
// and claim names, and the notices of a delivery (a server that replaced
// a file or refused a rename, a file found with this file's own bytes,
// one held whole after all, a leftover removed or kept, a name no claim
// keeps), which the upload reads after each file and logs.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// What a look reads as the bytes of an answer come (a file's, compared
// with the local file; a folder's listing, scanned for a name): nothing
// goes to disk, and no more is read than decides the look.
class LookReaderI {
 public:
  virtual ~LookReaderI() = default;
  // Takes the next bytes; false once the look is decided: the read stops.
  virtual bool Take(const char* data, size_t size) = 0;
  // The most bytes worth reading next (at least 1).
  virtual size_t Wanted() const = 0;
  // A new answer starts again (a redirection, a challenge).
  virtual void Restart() = 0;
};

// A look's comparison of what the location holds under a name with the
// local file, as the bytes come: no more than the local file's size and
// one byte are taken (the one more byte tells a longer file apart). A
// local file that cannot be read matches nothing.
class LookMatchC final : public LookReaderI {
 public:
  explicit LookMatchC(const std::string& localFile);
  ~LookMatchC() override;
  LookMatchC(const LookMatchC&) = delete;
  LookMatchC& operator=(const LookMatchC&) = delete;

  // Takes the next bytes of the remote file; false once the comparison is
  // decided against it (a byte differs, or more came than the file holds).
  bool Take(const char* data, size_t size) override;
  size_t Wanted() const override;
  void Restart() override;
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

// Notices for the upload's log, in the order they came.
struct KeptNameNoticeT {
  enum KindE {
    kOwnFileThere,
    kRenameRefused,
    kHeldAfterAll,
    kLeftoverRemoved,
    kLeftoverKept,   // what this run made and the server would not remove
    kLeftoverStays,  // what an earlier run left and the server would not remove
    // What this run made and did not remove (no answer, or a stop): the
    // next run removes it.
    kLeftoverLeft,
    // Nothing could keep a file of name from another run's of that name
    // taking the name at the same time (the server lets this account make
    // no claim there).
    kMayCollide,
  } kind;
  std::string server;
  std::string name;
  // kRenameRefused: the name it kept, then the reply; kLeftoverKept: the
  // folder (empty: an earlier run's leftover).
  std::string other;
  std::string reply;
};
void PostKeptNameNotice(const KeptNameNoticeT& notice);
std::vector<KeptNameNoticeT> TakeKeptNameNotices();
// Why the last name a delivery found not free was not (for the line that
// the file takes another), and taking it: empty where none was noted.
void NoteNameTaken(const std::string& why);
std::string TakeNameTaken();

// The last component of a local path ("/" or "\\" before it).
std::string BaseNameOf(const std::string& path);

// The temporary name a file is stored under in its folder before it takes
// its own: ".<name>.XXXXXX.part" (six random letters or digits: a name no
// other run chooses), which no upload pattern or collector takes. Where
// that would pass longest bytes, the name is cut (before a character,
// never inside a UTF-8 sequence), so a name that fits the folder always
// has a temporary that fits too.
std::string TemporaryNameFor(const std::string& name, size_t longest);
// The temporary name for a server that refused TemporaryNameFor's (one
// that hides or refuses dot names, or whose file system takes shorter
// names than that one): "<stem>.XXXXXX.part", no longer than name
// ("XXXXXX.part" for a name too short to hold any of it).
std::string PlainTemporaryNameFor(const std::string& name);
// The temporary name a file is stored under where that copy is its run's
// claim of the name (no claim folder can be made there, and the folder's
// listing tells the runs of one name apart): "<name>.XXXXXX.part", which a
// listing that hides names beginning with "." shows too; cut as
// TemporaryNameFor cuts.
std::string ListedTemporaryNameFor(const std::string& name, size_t longest);
// Whether name is one TemporaryNameFor, ListedTemporaryNameFor or
// PlainTemporaryNameFor gives.
bool IsTemporaryName(const std::string& name);
// Whether listed is a temporary name one of them gives for name (in a
// folder that takes names of at most longest bytes): another run's copy
// on its way to that name, or this run's own.
bool IsTemporaryFor(const std::string& listed, const std::string& name, size_t longest);
// What a temporary name of those three for name holds before its random
// part ("XXXXXX.part"), one for each kind; and what a temporary name
// (IsTemporaryName) holds there. A listing asked about many names finds
// each temporary's name by it.
std::vector<std::string> TemporaryStartsFor(const std::string& name, size_t longest);
std::string TemporaryStartOf(const std::string& listed);
// The name of the folder that claims name in its folder: "<name>.claim",
// cut as TemporaryNameFor cuts. The same for every run, so two runs that
// claim one name make one folder, and only one of them can; without a
// leading dot, so that no server that hides or refuses dot names keeps a
// claim from the runs that look for it.
std::string ClaimNameFor(const std::string& name, size_t longest);
