// FTPDirC: the remote directory of an "ftp" location. It holds one FTP
// control connection from the connection pool and maps the folder and file
// operations onto FTP commands: CWD, MKD, RMD, DELE, STOR, RETR, LIST and
// ABOR. A file is stored under a temporary name in its folder (".<name>.
// XXXXXX.part", which no collector takes) and renamed to its own (RNFR,
// RNTO) once the server has it whole, so that a transfer cut short never
// leaves a file under its final name. Every command is followed by a wait
// in the stream registry until the connection has a final reply; a reply
// of class 2 is success.
//
// Paths handed to commands are relative to the folder the login placed the
// connection in (FtpPath drops one leading "/"); a path that starts with
// "%2F" (an escaped slash) is absolute. Listings are read from LIST output
// in the MS-DOS style of Windows servers and in the Unix long style.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "uploader/net/dirs/KeptNames.h"
#include "uploader/net/dirs/NetDirC.h"

class FTPC;

class FTPDirC : public NetDirC {
 public:
  // An empty host sets the error kNetErrAddressUnresolved.
  FTPDirC(const char* url, RequestOptionsC* options);
  FTPDirC(const URLC& url, RequestOptionsC* options);
  ~FTPDirC() override;

  [[nodiscard]] int32_t Connect() override;
  [[nodiscard]] int32_t Disconnect() override;
  // FTP takes the name as it is; only a name that would begin the path
  // has a leading "%" written "%25", so that FtpPath gives it back.
  std::string JoinName(const char* folder, const char* name) const override;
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

  int GetWatchMask(EventStreamC* stream) override;

  // Reads a LIST output file and hands its entries to sink. 0, or
  // kNetDirReadLocalFailed (posted) when the file cannot be read.
  [[nodiscard]] int32_t ParseListing(const char* fileName, FileListSinkI* sink);

  FTPC* Connection() const { return connection_; }

 private:
  // Polls while the directory is busy, then CheckReply.
  [[nodiscard]] int32_t WaitReply();
  // The code of the server's reply to one command, 0 when none came;
  // leaves nothing in the error buffer.
  int32_t Ask(int32_t command, const std::string& argument);
  // What the server holds at ftpPath, compared with localFile: SIZE asks
  // whether a file is there; a server without SIZE has the folder listed.
  // A file found is fetched back and compared.
  FoundAtNameE FoundAt(const char* localFile, const std::string& ftpPath);
  // STOR of localFile as ftpPath; a failure posts kNetDirWriteRemoteFailed
  // naming shownPath.
  [[nodiscard]] int32_t Store(const char* localFile, const std::string& ftpPath,
                              const std::string& shownPath);
  // The stored part file takes the name ftpPath (RNFR, RNTO); a copy that
  // keeps existing files looks at the name once more first. Where the
  // server refuses the rename, the file is stored under its name.
  [[nodiscard]] int32_t MovePartInPlace(const char* localFile, const std::string& part,
                                        const std::string& ftpPath);
  [[nodiscard]] int32_t CheckReply(bool noStream);
  // Posts kFtpErrReplyCode with the last reply's code and text.
  [[nodiscard]] int32_t PostReply();
  // Sends command with ftpPath and waits; a failure posts failure with
  // the path and returns it.
  [[nodiscard]] int32_t PathCommand(bool (FTPC::*command)(const char*), const std::string& ftpPath,
                                    int32_t failure);
  // Waits for a data stream's transfer and the final reply.
  [[nodiscard]] int32_t RunTransfer(StreamC* data);

  FTPC* connection_ = nullptr;
  // The server refused a rename: files go under their own names.
  bool renameRefused_ = false;
};

// The path as FTP commands take it: one leading "/" dropped, then a leading
// "%XX" (the escaped slash, "%2F") decoded.
std::string FtpPath(const char* path);

// One LIST line: true with *name and *isDirectory for an entry in the
// MS-DOS or Unix style; false for a line of neither style and for a name
// longer than 255 bytes (skipped rather than cut to another file's name).
bool ParseFtpListLine(const char* line, std::string* name, bool* isDirectory);
