// FTPDirC: the remote directory of an "ftp" location. It holds one FTP
// control connection from the connection pool and maps the folder and file
// operations onto FTP commands: CWD, MKD, RMD, DELE, STOR, RETR, LIST and
// ABOR. As a carrier of the delivery rules it also asks SIZE, renames
// (RNFR, RNTO) and claims a name with a sibling folder (MKD); which of
// them a delivery takes, the rules decide. Every command is followed by a
// wait in the stream registry until the connection has a final reply; a
// reply of class 2 is success. A step that finds the session without its
// answer (a stop, a time-out, a server that closed it) takes a new one.
//
// Paths handed to commands are relative to the folder the login placed the
// connection in (FtpPath drops one leading "/"); a location whose path
// starts with "%2F" (an escaped slash, decoded with the rest of the
// location's path) is absolute. Listings are read from LIST output
// in the MS-DOS style of Windows servers and in the Unix long style.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "uploader/net/dirs/KeptNames.h"
#include "uploader/net/dirs/NetDirC.h"

class FTPC;
class FtpListingScanC;

class FTPDirC : public NetDirC {
 public:
  // An empty host sets the error kNetErrAddressUnresolved.
  FTPDirC(const char* url, RequestOptionsC* options);
  FTPDirC(const URLC& url, RequestOptionsC* options);
  ~FTPDirC() override;

  [[nodiscard]] int32_t Connect() override;
  [[nodiscard]] int32_t Disconnect() override;
  [[nodiscard]] int32_t ChangeDirectory(const char* path) override;
  [[nodiscard]] int32_t ListDirectory(const char* path, FileListSinkI* sink) override;
  [[nodiscard]] int32_t MakeDirectory(const char* path) override;
  [[nodiscard]] int32_t RemoveDirectory(const char* path, bool force) override;
  // 0 when the folder exists; leaves no error entries and the connection
  // in its base folder.
  [[nodiscard]] int32_t TestDirectory(const char* path) override;
  [[nodiscard]] int32_t CopyToRemote(const char* localFile, const char* remotePath) override;
  [[nodiscard]] int32_t Retrieve(const char* remotePath, const char* localFile) override;
  [[nodiscard]] int32_t DeleteFile(const char* path, bool force) override;
  int GetState() override;
  void Abort() override;
  [[nodiscard]] int32_t MoveDirectory(const char* from, const char* to, bool overwrite) override;
  [[nodiscard]] int32_t MoveFile(const char* from, const char* to, bool overwrite) override;
  void ReleaseStream(bool flag) override;
  // Over TLS, the close notification (FTPDataC::EndStore).
  bool BodyEnds() override;

  int GetWatchMask(EventStreamC* stream) override;

  // Reads a LIST output file and hands its entries to sink. 0, or
  // kNetDirReadLocalFailed (posted) when the file cannot be read.
  [[nodiscard]] int32_t ParseListing(const char* fileName, FileListSinkI* sink);

  // DeliveryCarrierI.
  // RNFR and RNTO, which replace a file of the name on most servers.
  bool MoveKeepsTarget() const override { return false; }
  // SIZE first (550: no file); where the server has no SIZE, the folder's
  // listing. A file there is read back (RETR) only as far as it can match;
  // one the server will not give is another's.
  HeldE Look(const std::string& path, const std::string& localFile) override;
  // MKD; a refusal where the folder stands (CWD into it) is kTaken.
  StepE Claim(const std::string& path, std::string* reply) override;
  int32_t Store(const std::string& localFile, const std::string& path, bool keep,
                StoredT* stored) override;
  // SIZE; its 550 (also the answer where the account may not read) is
  // kSizeCannotTell.
  int64_t StoredSize(const std::string& path) override;
  // RNFR, RNTO; a permanent refusal is kNotOffered (no right to rename).
  StepE Move(const std::string& from, const std::string& to, std::string* reply) override;
  // DELE or RMD; a 550 (nothing there) counts as absent, except for what
  // this session stored or made (the server refuses to remove it).
  RemovedE Remove(const std::string& path, bool folder) override;
  // CWD into the folder, LIST, read line by line; a 5xx to either is
  // kNotOffered.
  StepE List(const std::string& folder, ListedNamesI* names) override;
  // The folder renamed onto itself (RNFR, RNTO: nothing changes): a 5xx
  // is kNotOffered. The login folder itself is not asked (kDone).
  StepE MayMove(const std::string& folder, std::string* reply) override;

  FTPC* Connection() const { return connection_; }

 private:
  // Polls while the directory is busy, then CheckReply.
  [[nodiscard]] int32_t WaitReply();
  // The code of the server's reply to one command, 0 when none came;
  // leaves nothing in the error buffer.
  int32_t Ask(int32_t command, const std::string& argument);
  // True when the session is ready for a command, after a new login where
  // the one it had is gone or still waits for an answer; with post, the
  // failure of that login stays in the error buffer.
  bool EnsureSession(bool post);
  [[nodiscard]] int32_t CheckReply(bool noStream);
  // Posts kFtpErrReplyCode with the last reply's code and text.
  [[nodiscard]] int32_t PostReply();
  // Sends command with ftpPath and waits; a failure posts failure with
  // the path and returns it.
  [[nodiscard]] int32_t PathCommand(bool (FTPC::*command)(const char*), const std::string& ftpPath,
                                    int32_t failure);
  // Waits for a data stream's transfer and the final reply.
  [[nodiscard]] int32_t RunTransfer(StreamC* data);
  // Lists folder into scan, which stops the listing at its name: false
  // where no listing came.
  bool ScanListing(const std::string& folder, FtpListingScanC* scan);

  FTPC* connection_ = nullptr;
  // The paths this session stored or made and did not remove or move.
  std::set<std::string> made_;
};

// The path as FTP commands take it: one leading "/" dropped (a path that
// still begins with "/", a location's "%2F" decoded, is absolute). Paths
// hold the server's bytes: a location's path is decoded once before it
// comes here, as libcurl decodes it.
std::string FtpPath(const char* path);

// One LIST line: true with *name and *isDirectory for an entry in the
// MS-DOS or Unix style; false for a line of neither style and for a name
// longer than 255 bytes (skipped rather than cut to another file's name).
bool ParseFtpListLine(const char* line, std::string* name, bool* isDirectory);

// A look at a name in a folder's LIST output, as its bytes come: each
// line is read as ParseFtpListLine reads it and dropped, so the scan
// keeps one line at most (a line longer than any entry's is skipped
// whole) and takes time in proportion to what it reads; it stops reading
// at the file of the name. Or, given a receiver, the folder's listing:
// every entry goes to it, until it wants no more.
class FtpListingScanC final : public LookReaderI {
 public:
  explicit FtpListingScanC(std::string name) : name_(std::move(name)) {}
  explicit FtpListingScanC(ListedNamesI* names) : names_(names) {}
  // False once the file of the name was listed (or the receiver wants no
  // more).
  bool Take(const char* data, size_t size) override;
  size_t Wanted() const override { return 64 * 1024; }
  void Restart() override;
  // The listing ended: its last line, without a line feed, is read.
  void End();
  bool Found() const { return found_; }

 private:
  void Line();

  // The longest line taken: a file's entry is far shorter.
  static constexpr size_t kLongestLine = 4096;
  std::string name_;
  ListedNamesI* names_ = nullptr;
  std::string line_;
  bool skipping_ = false;
  bool found_ = false;
};
