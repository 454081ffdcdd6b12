// NetDirC: a folder at an upload location, whatever its protocol. The
// transfer session lists, creates, tests and removes folders through it,
// copies local files in and fetches remote files out. The base keeps the
// location's URL and base path, the folders known to exist, the local file
// of the running transfer and its open stream, and runs the copy loop
// between the two with the upload rate limit of the registered network
// interface. LocalDirC (local and shared folders), HTTPDirC (WebDAV) and
// the FTP directory implement the operations.
//
// Every operation that returns a code gives 0 for success and a status
// otherwise; failures are posted to the thread's error buffer, the
// underlying code first and then the operation's own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/text/ArgListC.h"
#include "platform/listers/FileListSinkI.h"
#include "uploader/net/dirs/DeliveryCarrierI.h"
#include "uploader/net/streams/StreamC.h"
#include "uploader/net/url/StringHashTblC.h"

class LookReaderI;
class RequestOptionsC;
class URLC;

// The rate window of the copy loop. Its arithmetic is unsigned, as the
// stored counters are.
struct NetDirRateT {
  uint32_t used = 0;   // bytes counted in the window
  int32_t window = 0;  // seconds in the window
  int32_t start = 0;   // second the window was last moved; 0 = not started
  int32_t rate = -1;   // bytes per second; -1 no limit, 0 transfers disabled
};

// The bytes the copy loop may write now (now: the current second; readRate
// gives the current rate limit). 0: transfers are disabled; 1: wait;
// 0xFFFFFFFF: no limit.
uint32_t NetDirAllowance(NetDirRateT* state, int32_t now, int32_t (*readRate)(void*),
                         void* context);

// A name as the system's text (UTF-8).
std::string NetNameText(const FileNameC& name);

// The names of a folder's listing: its files', and with folders its
// folders' too.
class NetNameSinkC final : public FileListSinkI {
 public:
  explicit NetNameSinkC(bool folders = false) : folders_(folders) {}
  int32_t AddFile(FileNameC* name) override;
  int32_t AddDirectory(FileNameC* name) override;
  int32_t OnError(FileNameC* /*directory*/, int32_t /*errorNumber*/) override {
    return kFileListGoOn;
  }
  std::vector<std::string> names;

 private:
  bool folders_;
};

// Each directory kind is also a carrier of the delivery rules
// (DeliveryCarrierI): the base gives what every kind shares (paths, the
// folder test and creation, removal), the kinds the rest.
class NetDirC : public EventStreamC, public StreamWatcherC, public DeliveryCarrierI {
 public:
  // GetState answers.
  static constexpr int kStateBusy = 0;
  static constexpr int kStateDone = 1;
  static constexpr int kStateFailed = 2;
  static constexpr int kStateIdle = 3;

  // Parses url (no base); options are borrowed (null for local folders).
  // The directory never counts as an active stream of the registry.
  NetDirC(const char* url, RequestOptionsC* options);
  // The same with url already parsed (copied).
  NetDirC(const URLC& url, RequestOptionsC* options);
  ~NetDirC() override;

  [[nodiscard]] virtual int32_t Connect() = 0;
  [[nodiscard]] virtual int32_t Disconnect() = 0;
  [[nodiscard]] virtual int32_t ChangeDirectory(const char* path);
  // Files go to the sink's AddFile, folders to AddDirectory.
  [[nodiscard]] virtual int32_t ListDirectory(const char* path, FileListSinkI* sink) = 0;
  [[nodiscard]] virtual int32_t MakeDirectory(const char* path) = 0;
  [[nodiscard]] virtual int32_t RemoveDirectory(const char* path, bool force) = 0;
  // 0 when the folder exists; nothing is posted.
  [[nodiscard]] virtual int32_t TestDirectory(const char* path) = 0;
  [[nodiscard]] virtual int32_t CopyToRemote(const char* localFile, const char* remotePath) = 0;
  [[nodiscard]] virtual int32_t Retrieve(const char* remotePath, const char* localFile) = 0;
  [[nodiscard]] virtual int32_t InitiateRetrieve(const char* localFile);
  virtual bool IsBusy();
  [[nodiscard]] virtual int32_t FinishRetrieve();
  [[nodiscard]] virtual int32_t DeleteFile(const char* path, bool force) = 0;
  virtual int GetState();
  // One round of the stream registry.
  virtual void Poll();
  virtual void Abort();
  [[nodiscard]] virtual int32_t MoveDirectory(const char* from, const char* to, bool overwrite) = 0;
  [[nodiscard]] virtual int32_t MoveFile(const char* from, const char* to, bool overwrite) = 0;
  // -1 when unknown.
  virtual int64_t GetFreeSpace(const char* path);
  virtual int64_t GetSize(const char* path);
  // Destroys the open stream (the flag matters to the directory kinds that
  // keep a request open until its response).
  virtual void ReleaseStream(bool flag);

  // folder + "/" (unless it ends with one) + name; the path cut at its
  // last "/" ("" without one).
  static std::string JoinPath(const char* folder, const char* name);
  static std::string ParentPath(const char* path);
  // The path of the file name in folder, as this kind of directory reads
  // its paths: the name stands for itself, whatever bytes it holds (the
  // folder is the location's, as typed). The base joins them as they are.
  virtual std::string JoinName(const char* folder, const char* name) const;

  // 0 when the folder is known or TestDirectory finds it (it is then
  // remembered).
  [[nodiscard]] int32_t Exists(const char* path);
  void AddKnownDirectory(const char* path);
  void RemoveKnownDirectory(const char* path);
  bool IsKnownDirectory(const char* path);

  // Traces the error and posts code with its catalogue text, or text when
  // given; returns code.
  int32_t PostErrorTraced(int32_t code, const char* text);
  // The same with the text and its arguments.
  int32_t PostErrorWithArgs(int32_t code, const char* text, const ArgListC& args);
  // Posts code with its default text and path as its argument.
  int32_t PostErrorForPath(int32_t code, const char* path);
  // Posts a failure on the server's side (closed, timed out, malformed or
  // early answer) with a text that names the server ("host:port"): server
  // when given, else the directory's; any other code as PostErrorTraced
  // does.
  int32_t PostServerFailure(int32_t code, const std::string& server = std::string());
  // "host:port" of the directory's server (an IPv6 literal in brackets).
  std::string ServerText() const;
  // "host:port" of url's server.
  static std::string ServerTextOf(const URLC& url);
  // "scheme://host:port" of url's server, as a line names a server whose
  // scheme tells (which of a host's servers asked for credentials).
  static std::string OriginTextOf(const URLC& url);
  // Counts bytes written into the rate window.
  void AddWritten(uint32_t count);
  // The copy loop's allowance for now (see NetDirAllowance).
  uint32_t Allowance();

  // StreamWatcherC: the copy loop over the open stream.
  void Notify(EventStreamC* stream, int event, long value) override;
  int GetWatchMask(EventStreamC* stream) override;
  using EventStreamC::Notify;

  // DeliveryCarrierI: what every kind shares. The kinds that can tell a
  // stored file's size, claim a name or move a file say so.
  std::string CarrierServer() const override { return ServerText(); }
  std::string CarrierKey() const override;
  std::string PathOf(const std::string& folder, const std::string& name) const override {
    return JoinName(folder.c_str(), name.c_str());
  }
  size_t LongestName(const std::string& folder) override;
  int32_t FolderThere(const std::string& path) override { return Exists(path.c_str()); }
  int32_t MakeFolder(const std::string& path) override { return MakeDirectory(path.c_str()); }
  StepE Claim(const std::string& path, std::string* reply) override;
  int64_t StoredSize(const std::string& path) override;
  StepE Move(const std::string& from, const std::string& to, std::string* reply) override;
  RemovedE Remove(const std::string& path, bool folder) override;
  StepE List(const std::string& folder, ListedNamesI* names) override;
  StepE MayMove(const std::string& /*folder*/, std::string* /*reply*/) override {
    return StepE::kDone;
  }

  const URLC* Url() const { return url_; }
  const char* BasePath() const { return basePath_.c_str(); }
  StreamC* Stream() const { return stream_; }
  const NetDirRateT& RateState() const { return rate_; }

 protected:
  // Turns the registry until the open stream has ended or the stop flag is
  // set (then the directory's error is kNetErrStopped).
  void RunCopy();
  // The copy loop's writable event: blocks of the local file into the
  // stream. False when the stream was released for an error.
  bool SendBlocks();
  // The local file is at its end: true once the stream has taken what ends
  // the upload's data (nothing, but over TLS), false to be asked again at
  // the stream's next writable event.
  virtual bool BodyEnds() { return true; }
  // Closes the local file. 0, or the system error when the file received
  // the transfer's data and its last bytes could not be written.
  [[nodiscard]] int32_t CloseLocalFile();
  // Removes a download's local file after its failure, so that no part of
  // it stays behind as if it were the whole file.
  static void RemovePartialFile(const char* localFile);
  // Gives the local file just opened as an upload's source a read-ahead
  // of several blocks, so that the copy loop reads the disk once every few
  // blocks instead of once a block. Freed by CloseLocalFile.
  void ReadAheadLocalFile();
  // A look's reader takes the stream's data (see LookReaderI) in place
  // of a local file while it is set; matchEnded_ tells that it was decided
  // before the data ended, and the stream released for it.
  void StartMatch(LookReaderI* match);
  void EndMatch() { match_ = nullptr; }

  URLC* url_;
  std::string basePath_;
  std::FILE* localFile_ = nullptr;
  std::unique_ptr<char[]> readAhead_;  // the local file's stdio buffer, when ours
  // The local file receives the stream's data (a retrieve or a reply);
  // otherwise it is the source of an upload and what the stream sends back
  // is read and dropped.
  bool localIsTarget_ = false;
  // The whole local file went into the stream: writable events are not
  // wanted until a reopened request asks for the body again.
  bool bodyDone_ = false;
  // Bytes of the local file that went into the stream since the body
  // began (again).
  int64_t bodySent_ = 0;
  // The copy's error came from the stream (its connection failed), not
  // from the local file, the rate or the stop flag.
  bool streamFailed_ = false;
  StreamC* stream_ = nullptr;
  LookReaderI* match_ = nullptr;
  bool matchEnded_ = false;
  bool running_ = false;
  bool releasing_ = false;
  RequestOptionsC* options_;
  NetDirRateT rate_;
  StringHashTblC known_;
};

// Every "/" of path made a backslash; trailing separators dropped, except
// one at the very start.
std::string NetDirLocalPath(const char* path);
