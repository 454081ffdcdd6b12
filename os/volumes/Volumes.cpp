// Drive and volume functions over the drive table and the mounts.
#include "os/volumes/Volumes.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/CodePoint.h"
#include "os/errors/Win32Error.h"
#include "os/hardware/HardwareReaders.h"
#include "os/machine/MachineI.h"
#include "os/machine/MachineIni.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "os/text/System8Codec.h"

namespace {

constexpr uint32_t kMaximumComponentLength = 255;
// FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK
constexpr uint32_t kCaseSensitiveFlags = 0x7;
// The FAT family keeps case but finds names ignoring it.
constexpr uint32_t kCaseIgnoringFlags = 0x6;

char UpperLetter(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return (c >= 'A' && c <= 'Z') ? c : 0;
}

// The letter of "X:", and with allowSlash also of "X:\" and "X:/"; 0 for
// another name. requireSlash refuses "X:".
char DriveLetterOf(std::string_view name, bool allowSlash, bool requireSlash) {
  if (name.size() < 2 || name[1] != ':') return 0;
  char letter = UpperLetter(name[0]);
  if (name.size() == 2) return requireSlash ? 0 : letter;
  if (name.size() == 3 && allowSlash && (name[2] == '\\' || name[2] == '/')) return letter;
  return 0;
}

std::string Utf8FromUtf16(const char16_t* text) {
  std::string out;
  for (size_t i = 0; text[i] != 0; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    char buffer[4];
    char* cursor = buffer;
    Utf8Encode(&cursor, c);
    out.append(buffer, static_cast<size_t>(cursor - buffer));
  }
  return out;
}

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string out;
  std::string copy(text);
  const char* cursor = copy.c_str();
  const char* end = cursor + copy.size();
  while (cursor < end) {
    uint32_t c = Utf8Decode(&cursor);
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

// The mount point of a mapped drive in the machine's namespace.
std::optional<std::string> MountPointOf(const MachineI& machine, const PathMapperC& mapper,
                                        char letter) {
  std::optional<std::string> folder = mapper.DriveFolder(letter);
  if (!folder) return std::nullopt;
  if (!machine.IsFixture()) return folder;
  std::optional<std::string> stated =
      machine.Ini().Get("drives", std::string(1, letter) + "_mount");
  if (stated && !stated->empty()) return stated;
  if (letter == 'C') return std::string("/");
  return std::nullopt;
}

bool FolderExists(const std::string& folder) {
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<uint64_t> StatedBytes(const MachineI& machine, char letter, const char* what) {
  if (!machine.IsFixture()) return std::nullopt;
  std::optional<std::string> text = machine.Ini().Get("drives", std::string(1, letter) + what);
  if (!text) return std::nullopt;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// Copies text with its NUL into a buffer of size bytes; false when it does
// not fit. A null buffer takes nothing and always succeeds.
bool CopyText(const std::string& text, char* buffer, uint32_t size) {
  if (buffer == nullptr) return true;
  if (text.size() + 1 > size) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// The volume mounted for a drive, or the Win32 error why there is none.
uint32_t DriveVolume(char letter, VolumeT* volume) {
  const MachineI& machine = Platform().Machine();
  const PathMapperC& mapper = Platform().PathMapper();
  std::optional<std::string> folder = mapper.DriveFolder(letter);
  if (!folder) return kErrorPathNotFound;
  if (!FolderExists(*folder)) return kErrorNotReady;
  std::optional<std::string> mountPoint = MountPointOf(machine, mapper, letter);
  if (!mountPoint) return kErrorUnrecognizedVolume;
  std::optional<VolumeT> found = VolumeOfPath(machine, *mountPoint);
  if (!found) return kErrorUnrecognizedVolume;
  *volume = std::move(*found);
  return 0;
}

}  // namespace

uint32_t GetDriveTypeA(const char* rootPathName) {
  char letter = rootPathName == nullptr ? 'C' : DriveLetterOf(rootPathName, true, false);
  if (letter == 0) return kDriveNoRootDir;
  return Platform().PathMapper().DriveType(letter);
}

int GetDiskFreeSpaceExW(const char16_t* directoryName, uint64_t* freeBytesAvailable,
                        uint64_t* totalBytes, uint64_t* totalFreeBytes) {
  const MachineI& machine = Platform().Machine();
  const PathMapperC& mapper = Platform().PathMapper();
  const std::string name = directoryName == nullptr ? "C:\\" : Utf8FromUtf16(directoryName);
  const char letter = DriveLetterOf(name, true, false);
  if (letter != 0) {
    std::optional<std::string> folder = mapper.DriveFolder(letter);
    if (folder && !FolderExists(*folder)) {
      SetLastError(kErrorNotReady);
      return 0;
    }
    std::optional<uint64_t> size = StatedBytes(machine, letter, "_size");
    std::optional<uint64_t> free = StatedBytes(machine, letter, "_free");
    if (size && free) {
      if (freeBytesAvailable != nullptr) *freeBytesAvailable = *free;
      if (totalBytes != nullptr) *totalBytes = *size;
      if (totalFreeBytes != nullptr) *totalFreeBytes = *free;
      return 1;
    }
  }
  std::string path;
  if (uint32_t error = mapper.MapName(name, &path); error != 0) {
    SetLastError(error);
    return 0;
  }
  struct statvfs st {};
  if (statvfs(path.c_str(), &st) != 0) {
    SetLastErrorFromErrno(errno);
    return 0;
  }
  const uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
  if (freeBytesAvailable != nullptr)
    *freeBytesAvailable = static_cast<uint64_t>(st.f_bavail) * unit;
  if (totalBytes != nullptr) *totalBytes = static_cast<uint64_t>(st.f_blocks) * unit;
  if (totalFreeBytes != nullptr) *totalFreeBytes = static_cast<uint64_t>(st.f_bfree) * unit;
  return 1;
}

int GetVolumeInformationA(const char* rootPathName, char* volumeName, uint32_t volumeNameSize,
                          uint32_t* serialNumber, uint32_t* maximumComponentLength,
                          uint32_t* fileSystemFlags, char* fileSystemName,
                          uint32_t fileSystemNameSize) {
  const char letter = rootPathName == nullptr ? 'C' : DriveLetterOf(rootPathName, true, true);
  if (letter == 0) {
    SetLastError(kErrorInvalidName);
    return 0;
  }
  VolumeT volume;
  if (uint32_t error = DriveVolume(letter, &volume); error != 0) {
    SetLastError(error);
    return 0;
  }
  const bool fat = volume.mount.fsType == "vfat" || volume.mount.fsType == "msdos" ||
                   volume.mount.fsType == "exfat";
  if (!CopyText(System8FromUtf16(Utf16FromUtf8(volume.label)), volumeName, volumeNameSize) ||
      !CopyText(volume.mount.fsType, fileSystemName, fileSystemNameSize)) {
    SetLastError(kErrorInsufficientBuffer);
    return 0;
  }
  if (serialNumber != nullptr) *serialNumber = volume.serial;
  if (maximumComponentLength != nullptr) *maximumComponentLength = kMaximumComponentLength;
  if (fileSystemFlags != nullptr) *fileSystemFlags = fat ? kCaseIgnoringFlags : kCaseSensitiveFlags;
  return 1;
}

uint32_t WNetGetConnectionA(const char* localName, char* remoteName, uint32_t* length) {
  if (localName == nullptr || length == nullptr) return kErrorInvalidParameter;
  const char letter = DriveLetterOf(localName, false, false);
  if (letter == 0 || !Platform().PathMapper().DriveFolder(letter)) return kErrorBadDevice;
  VolumeT volume;
  if (DriveVolume(letter, &volume) != 0 || volume.kind != FileSystemClassE::kRemote ||
      volume.mount.fsType == "autofs") {
    return kErrorNotConnected;
  }
  const std::string& source = volume.mount.source;
  if (remoteName == nullptr || source.size() + 1 > *length) {
    *length = static_cast<uint32_t>(source.size() + 1);
    return kErrorMoreData;
  }
  std::memcpy(remoteName, source.c_str(), source.size() + 1);
  return 0;
}

uint32_t SetErrorMode(uint32_t /*mode*/) { return 0; }
