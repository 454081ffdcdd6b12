// HTTPDirC: a remote directory on a WebDAV server ("http" and "https"
// locations). OPTIONS tests a folder (it exists when the server allows
// PROPFIND there; a server without OPTIONS does not say),
// MKCOL creates one, PROPFIND with depth 1 lists one,
// DELETE removes, PUT uploads, GET downloads and MOVE renames. Each
// request is one URL method watched by the directory, which turns the
// stream registry until the request has ended and judges the result by
// its error and final status.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/CStrings.h"
#include "uploader/net/dirs/KeptNames.h"
#include "uploader/net/dirs/NetDirC.h"

// A PROPFIND reply (a multistatus document) read as its bytes come: each
// response element is taken whole once its end came, its href judged
// against the first one (the listed folder's own) and the name below it
// handed to the receiver, then dropped. What is kept is one response at
// most (one longer than kLongestResponse is skipped whole), and each byte
// is searched a bounded number of times. The DAV prefix is the one the
// document declares (the text between the last colon before '="DAV:"'
// and it), "DAV" where no declaration came within kLongestResponse.
class MultistatusScanC final : public LookReaderI {
 public:
  explicit MultistatusScanC(ListedNamesI* names) : names_(names) {}
  // False once the receiver wants no more.
  bool Take(const char* data, size_t size) override;
  size_t Wanted() const override { return 64 * 1024; }
  void Restart() override;
  // The document ended: what is left is read.
  void End();

 private:
  static constexpr size_t kLongestResponse = 64 * 1024;
  // Reads the complete responses in what is kept; with end, the
  // document's end came.
  void Scan(bool end);
  // One response element's text: its name to the receiver.
  void Response(std::string_view response);

  ListedNamesI* names_;
  std::string text_;     // what is kept, from kept_ on
  size_t kept_ = 0;      // the start of the unread part of text_
  size_t offset_ = 0;    // the document's offset of text_[0]
  size_t searched_ = 0;  // where the search for the current end tag goes on
  bool prefixKnown_ = false;
  bool inside_ = false;    // kept_ is the start of a response not yet whole
  bool skipping_ = false;  // in a response too long to keep, until its end
  bool stopped_ = false;
  std::string responseStart_;
  std::string responseEnd_;
  std::string hrefStart_;
  std::string hrefEnd_;
  std::string collection_;
  std::string reference_;
};

class HTTPDirC : public NetDirC {
 public:
  // Request kinds.
  static constexpr int kGet = 1;
  static constexpr int kPut = 2;
  static constexpr int kOptions = 3;
  static constexpr int kMkcol = 4;
  static constexpr int kDelete = 5;
  static constexpr int kPropfind = 6;
  static constexpr int kMove = 7;
  static constexpr int kHead = 8;
  // A PROPFIND without a body (Depth 0: the folder's own properties).
  static constexpr int kPropfindOne = 9;

  // An empty host leaves the error kNetErrAddressUnresolved.
  HTTPDirC(const char* url, RequestOptionsC* options);
  HTTPDirC(const URLC& url, RequestOptionsC* options);
  ~HTTPDirC() override;

  [[nodiscard]] int32_t Connect() override { return 0; }
  [[nodiscard]] int32_t Disconnect() override;
  // The name percent-encoded as one segment of the URL's path: "#", "?"
  // and "%" in it never cut or change the name the server stores.
  std::string JoinName(const char* folder, const char* name) const override;
  [[nodiscard]] int32_t ListDirectory(const char* path, FileListSinkI* sink) override;
  [[nodiscard]] int32_t MakeDirectory(const char* path) override;
  [[nodiscard]] int32_t RemoveDirectory(const char* path, bool force) override;
  [[nodiscard]] int32_t TestDirectory(const char* path) override;
  // A plain PUT (it replaces a file of the name).
  [[nodiscard]] int32_t CopyToRemote(const char* localFile, const char* remotePath) override;
  [[nodiscard]] int32_t Retrieve(const char* remotePath, const char* localFile) override;
  [[nodiscard]] int32_t InitiateRetrieve(const char* localFile) override;
  [[nodiscard]] int32_t FinishRetrieve() override;
  [[nodiscard]] int32_t DeleteFile(const char* path, bool force) override;
  void Abort() override;
  [[nodiscard]] int32_t MoveDirectory(const char* from, const char* to, bool overwrite) override;
  [[nodiscard]] int32_t MoveFile(const char* from, const char* to, bool overwrite) override;
  // Only a release with the flag set ends the request: the end of an
  // upload's body keeps the PUT open until its response.
  void ReleaseStream(bool flag) override;

  void Notify(EventStreamC* stream, int event, long value) override;
  int GetWatchMask(EventStreamC* stream) override;
  using NetDirC::Notify;

  // The names of a PROPFIND reply (a multistatus document) below the
  // listed folder, folders to the sink's AddDirectory, files to AddFile.
  [[nodiscard]] static int32_t ParseMultistatus(const std::string& reply, FileListSinkI* sink);

  // DeliveryCarrierI.
  // MOVE with "Overwrite: F".
  bool MoveKeepsTarget() const override { return true; }
  // A GET whose body is compared as it comes and no further than it can
  // match (404 or 410: no file there).
  HeldE Look(const std::string& path, const std::string& localFile) override;
  // A claim is a collection (MKCOL), which two clients cannot both make;
  // a refusal is judged by the collection's own properties (PROPFIND with
  // "Depth: 0": 207 there, 404 not).
  StepE Claim(const std::string& path, std::string* reply) override;
  // HEAD's Content-Length, where it is the stored file's (no encoding).
  int64_t StoredSize(const std::string& path) override;
  // MOVE with "Overwrite: F": 201 or 204 done, 412 taken, 423 locked, 405
  // or 501 not offered; a gateway's 502, 503 or 504 (the origin may have
  // moved it) no answer; the reason of a refusal from a multistatus body.
  StepE Move(const std::string& from, const std::string& to, std::string* reply) override;
  // DELETE: 404 and 410 say absent.
  RemovedE Remove(const std::string& path, bool folder) override;
  // PROPFIND with "Depth: 1", read as it comes (MultistatusScanC): 207
  // listed; 401, 403, 405 and 501 kNotOffered.
  StepE List(const std::string& folder, ListedNamesI* names) override;
  // MKCOL: 0 also where the server answers that it holds the name (405);
  // kNetDirParentMissing (posted) for a 409.
  int32_t MakeFolder(const std::string& path) override;
  // A PUT; with keep it asks "If-None-Match: *" (412: kNetDirNameTaken);
  // kNetDirParentMissing (posted) for a 409. Only 200, 201 and 204 say
  // the file is stored (202 and 207 do not).
  int32_t Store(const std::string& localFile, const std::string& path, bool keep,
                StoredT* stored) override;

  int RequestKind() const { return kind_; }

 private:
  // path resolved against the directory's URL.
  std::unique_ptr<URLC> ResolvePath(const char* path) const;
  [[nodiscard]] int32_t RunRequest();
  // Whether the running request has its whole answer in its status and
  // headers: a success without a length to a request whose answer's body
  // is not read.
  bool HeadersAreTheAnswer() const;
  // The HTTP status the last request was answered with; 0 without one.
  int AnsweredStatus() const;
  // Posts the HTTP status the server answered, naming the location that
  // answered (after a redirection, the new one; for a 407, the proxy).
  int32_t PostStatus(int status);
  // Posts the proxy's 407 that no scheme of it was answered: the proxy,
  // the schemes it asks for, and whether libcurl answers them.
  int32_t PostProxyChallenge();
  // Posts a request that ended without a byte of an answer: through a
  // proxy, naming the proxy and the request; else the server's failure.
  int32_t PostClosedUnanswered();
  // Keeps the running request's URL (without password) and its proxy
  // ("host:port"), both empty where it goes direct.
  void NoteRequest();
  // Keeps who gave the running request's latest answer (URLProxyC::Answerer).
  void NoteAnswerer();
  [[nodiscard]] int32_t SimpleRequest(const char* method, int kind, const char* path);
  // A PUT of localFile to remotePath; with keep, one that asks the server
  // to keep a file of the name (412: kNetDirNameTaken, not posted).
  [[nodiscard]] int32_t Put(const char* localFile, const char* remotePath, bool keep);
  [[nodiscard]] int32_t Move(const char* from, const char* to, bool overwrite);
  // True when the last MOVE's answer had no body; else the body is posted
  // (kNetDirMoveReply).
  bool MoveReplyEmpty();
  // A private temporary file for a reply body, opened "wb" as the local
  // file; the code posted, or 0.
  [[nodiscard]] int32_t OpenReplyFile(std::string* name);

  CStringHolderT baseText_;  // the URL composed with its password
  int kind_ = 0;
  int64_t putSize_ = 0;  // the length of the running PUT's body
  int32_t requestError_ = 0;
  int status_ = 0;
  std::string retrieveFile_;  // the local file of the running InitiateRetrieve
  // Who answered the running request last: its URL (without password),
  // "host:port", and whether it was the proxy. Empty until an answer.
  std::string answerer_;
  std::string answererServer_;
  bool answeredByProxy_ = false;
  // The challenges of the running request's 407s (Proxy-Authenticate).
  std::vector<std::string> proxyOffers_;
  std::string requestShown_;
  std::string requestProxy_;
  // The Content-Length of the running HEAD's answer; -1 without one. The
  // answer named a Content-Encoding.
  int64_t headLength_ = -1;
  bool headEncoded_ = false;
  // The start of the last PUT's, MOVE's or MKCOL's answer body.
  static constexpr size_t kMostReplyKept = 64 * 1024;
  std::string reply_;
};
