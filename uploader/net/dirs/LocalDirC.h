// LocalDirC: a remote directory that is a local or shared folder (scheme
// "file"). Paths are the URL's with "/" separators; they become local
// names with backslashes, which the platform's path mapper turns into
// Linux paths (drive letters, UNC shares of a machine folder).
//
// A copied file is written under a temporary name beside its target (mode
// 0600) and renamed over the target only when the whole copy succeeded; a
// failed copy removes it, so no partial file ever stands under the final
// name. The file is synced to the disk before it takes its name, and the
// folder after (a share's server, a power cut): a failed sync fails the
// copy.
//
// Folders are tested, made and written into without following a symbolic
// link that an account other than root and the run's own made (one
// planted where an upload folder belongs, or on the way to it): such a
// link is refused with an error naming it (0xE0500457), and the upload
// fails, so its file stays to be sent again.
#pragma once

#include <cstdint>
#include <string>

#include "uploader/net/dirs/NetDirC.h"

class LocalDirC : public NetDirC {
 public:
  explicit LocalDirC(const char* url);
  explicit LocalDirC(const URLC& url);
  ~LocalDirC() override;

  [[nodiscard]] int32_t Connect() override { return 0; }
  [[nodiscard]] int32_t Disconnect() override;
  [[nodiscard]] int32_t ListDirectory(const char* path, FileListSinkI* sink) override;
  [[nodiscard]] int32_t MakeDirectory(const char* path) override;
  [[nodiscard]] int32_t RemoveDirectory(const char* path, bool force) override;
  [[nodiscard]] int32_t TestDirectory(const char* path) override;
  [[nodiscard]] int32_t CopyToRemote(const char* localFile, const char* remotePath) override;
  [[nodiscard]] int32_t Retrieve(const char* remotePath, const char* localFile) override;
  [[nodiscard]] int32_t DeleteFile(const char* path, bool force) override;
  void Abort() override;
  [[nodiscard]] int32_t MoveDirectory(const char* from, const char* to, bool overwrite) override;
  [[nodiscard]] int32_t MoveFile(const char* from, const char* to, bool overwrite) override;
  int64_t GetFreeSpace(const char* path) override;
  int64_t GetSize(const char* path) override;
  void ReleaseStream(bool flag) override;

  // DeliveryCarrierI. A file is written under a name of its own and moved
  // onto its name once whole, where none stands (a link or a rename that
  // replaces nothing). Nothing goes through another account's link, and
  // a look never waits on a FIFO.
  std::string CarrierServer() const override { return "this computer"; }
  std::string CarrierKey() const override { return "file:"; }
  bool MoveKeepsTarget() const override { return true; }
  size_t LongestName(const std::string& folder) override;
  HeldE Look(const std::string& path, const std::string& localFile) override;
  // A folder of that name (mode 0700), made where none stands.
  StepE Claim(const std::string& path, std::string* reply) override;
  // Writes a new file of that name (mode 0600; none may stand there).
  int32_t Store(const std::string& localFile, const std::string& path, bool keep,
                StoredT* stored) override;
  int64_t StoredSize(const std::string& path) override;
  StepE Move(const std::string& from, const std::string& to, std::string* reply) override;
  RemovedE Remove(const std::string& path, bool folder) override;
  // The folder's names (never through another account's link).
  StepE List(const std::string& folder, ListedNamesI* names) override;

  // Renames the local name of from to that of to; with overwrite, a target
  // that stands in the way is deleted (forced, recursively) and the rename
  // repeated. 0 or the Win32 error as a status.
  [[nodiscard]] int32_t Move(const char* from, const char* to, bool overwrite);

 private:
  // Posts that the link at path, which owner made, is not followed;
  // returns the code.
  int32_t PostForeignLink(const std::string& path, uint32_t owner);
  // Copies source (opened "rb") into a new file beside target and renames
  // it over target; exact: into target itself, a new file. The failure
  // code, already posted, or 0.
  [[nodiscard]] int32_t CopyFile(const char* source, const char* target, int32_t readFailure,
                                 int32_t writeFailure, const char* failureName, bool exact = false);
};

// The call that syncs a file or folder to the disk (fsync); a test sets its
// own to see the calls or fail one (null: fsync again).
using LocalSyncFn = int (*)(int fd);
void SetLocalSync(LocalSyncFn sync);

// Removes a folder; with force, clears its read-only state and tries once
// more. 0 or -1.
int RemoveDirectoryRetry(const char* path, bool force);
// Removes a file; with force, clears its read-only state and tries once
// more.
bool RemoveFileRetry(const char* path, bool force);
