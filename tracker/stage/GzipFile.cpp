// Gzip compression through zlib and the upload directory's tidying.
#include "tracker/stage/GzipFile.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "common/errors/ErrCatalog.h"
#include "os/paths/PathMapperC.h"
#include "os/status/StatusCodes.h"
#include "platform/FileServiceC.h"
#include "platform/FileSystemCalls.h"
#include "platform/listers/FileListerI.h"

namespace {

constexpr size_t kGzipBlockSize = 512;

// The target is opened here rather than by gzopen so that a new file gets
// mode 0600 whatever the umask.
gzFile OpenGzipTarget(const char* target) {
  int fd = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return nullptr;
  gzFile file = gzdopen(fd, "wb");
  if (file == nullptr) {
    const int saved = errno;
    close(fd);
    errno = saved;
  }
  return file;
}

// fsync through a second descriptor: gzclose has closed the first.
int SyncFile(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Z_ERRNO;
  const int result = fsync(fd) == 0 ? Z_OK : Z_ERRNO;
  close(fd);
  return result;
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& ending) {
  if (ending.size() > text.size()) return false;
  for (size_t i = 0; i < ending.size(); ++i) {
    char a = text[text.size() - ending.size() + i];
    char b = ending[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

bool IsReplacedInventoryName(const std::string& name, const std::string& inventoryEnding,
                             const std::string& compressedEnding) {
  if (EndsWithIgnoringCase(name, inventoryEnding)) return true;
  if (!compressedEnding.empty() && EndsWithIgnoringCase(name, compressedEnding)) return true;
  if (name.compare(0, 3, "vrd") != 0) return false;
  if (EndsWithIgnoringCase(name, inventoryEnding + ".tmp")) return true;
  return !compressedEnding.empty() && EndsWithIgnoringCase(name, compressedEnding + ".tmp");
}

}  // namespace

int GzipFile(const char* source, const char* target) {
  if (source == nullptr || target == nullptr) return -1;
  FILE* input = fopen(source, "rbe");
  if (input == nullptr) return -1;
  errno = 0;
  gzFile output = OpenGzipTarget(target);
  if (output == nullptr) {
    const int saved = errno;
    fclose(input);
    errno = saved;
    return saved != 0 ? -1 : -4;
  }
  int error = Z_OK;
  bool failed = false;
  char block[kGzipBlockSize];
  for (;;) {
    const size_t count = fread(block, 1, sizeof block, input);
    if (count == 0) break;
    const int written = gzwrite(output, block, static_cast<unsigned>(count));
    if (written < 0 || static_cast<size_t>(written) < count) {
      gzerror(output, &error);
      if (error == Z_OK) error = Z_ERRNO;
      failed = true;
      break;
    }
  }
  // fread answers 0 at the end and on a read error alike; only the
  // stream's error flag tells a short archive from a complete one.
  if (!failed && ferror(input) != 0) {
    error = Z_ERRNO;
    failed = true;
  }
  fclose(input);
  const int closed = gzclose(output);
  if (failed) return error;
  if (closed != Z_OK) return closed;
  return SyncFile(target);
}

int32_t GzipInventoryFile(const PathMapperC& mapper, const FileNameC& source,
                          const FileNameC& target) {
  std::string sourcePath;
  std::string targetPath;
  int result = -1;
  if (!source.GetNormalizedName().IsEmpty() && !target.GetNormalizedName().IsEmpty() &&
      mapper.MapName(source.GetNormalizedName().ToStdString(), &sourcePath) == kErrorSuccess &&
      mapper.MapName(target.GetNormalizedName().ToStdString(), &targetPath) == kErrorSuccess) {
    // A folder that cannot be made shows as a target that cannot be opened.
    (void)MakeDirectories(ParentPath(targetPath), 0700);
    result = GzipFile(sourcePath.c_str(), targetPath.c_str());
  }
  if (result == 0) return 0;
  return static_cast<int32_t>(PostError(static_cast<uint32_t>(kStatusCompressInventory),
                                        StatusDefaultText(kStatusCompressInventory)));
}

int32_t CleanUploadDirectory(FileServiceI& service, const FileNameC& directory,
                             const FileNameC& keep, const StringC& inventoryExtension,
                             const StringC& compressedExtension) {
  if (inventoryExtension.IsEmpty()) return kComFail;
  const std::string inventoryEnding = "." + inventoryExtension.ToStdString();
  const std::string compressedEnding =
      compressedExtension.IsEmpty() ? std::string()
                                    : inventoryEnding + "." + compressedExtension.ToStdString();
  const StringC kept = keep.GetNormalizedName();
  FileListerI* lister = service.ListDirectory(directory, 0);
  if (lister == nullptr) return kComFail;
  int32_t status = 0;
  for (;;) {
    FileNameC* name = nullptr;
    bool isDirectory = false;
    status = lister->NextName(&name, &isDirectory);
    if (status != 0) break;         // the lister is gone
    if (name == nullptr) continue;  // the directory did not open; the errno follows
    if (!isDirectory && name->GetNormalizedName() != kept &&
        IsReplacedInventoryName(name->GetBaseName(StringC()).ToStdString(), inventoryEnding,
                                compressedEnding)) {
      // One that resists stays; the upload library sends it again.
      (void)service.Delete(name, false, false);
    }
    delete name;
  }
  return status == kStatusEndOfListing ? 0 : kComFail;
}
