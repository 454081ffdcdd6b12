// Path splitting and joining on byte strings.

#include "foundation/files/PathHelpers.h"

#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/text/TextBufferC.h"
#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"

namespace {

bool IsDriveColon(const char* path, size_t index) {
  return index == 1 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// A separator that belongs to the root and so is never trimmed.
bool IsRootSeparator(const char* path, size_t index) {
  if (index == 0) return path[0] == '\\' || path[0] == '/';
  if (IsDriveColon(path, index)) return true;
  return index == 2 && IsDriveColon(path, 1) && (path[2] == '\\' || path[2] == '/');
}

// The length of path[0..length) without its trailing separators, root
// separators excepted.
size_t TrimmedLength(const char* path, size_t length) {
  while (length > 0 && IsPathSeparatorAt(path, length - 1) && !IsRootSeparator(path, length - 1)) {
    --length;
  }
  return length;
}

// Collapses backslash runs of path into out (at least strlen(path) + 1
// bytes); returns the length written.
size_t Collapse(const char* path, char* out) {
  size_t w = 0;
  size_t r = 0;
  // The leading run keeps up to two backslashes, so "\\server" survives.
  size_t leading = 0;
  while (path[r] == '\\') {
    if (leading < 2) out[w++] = '\\';
    ++leading;
    ++r;
  }
  // The leading run is consumed, so every later run follows another
  // character and collapses to its first backslash.
  for (; path[r] != '\0'; ++r) {
    if (path[r] == '\\' && out[w - 1] == '\\') continue;
    out[w++] = path[r];
  }
  out[w] = '\0';
  return w;
}

// Copies length bytes of text and a terminator into out; false (out set to
// "" when it has room for that) when they do not fit.
bool CopyBounded(const char* text, size_t length, char* out, size_t outSize) {
  if (length >= outSize) {
    if (outSize > 0) out[0] = '\0';
    return false;
  }
  std::memmove(out, text, length);
  out[length] = '\0';
  return true;
}

int ErrnoFromMapError(uint32_t error) {
  switch (error) {
    case kErrorInvalidName:
      return EINVAL;
    case kErrorAccessDenied:
      return EACCES;
    default:
      return ENOENT;
  }
}

}  // namespace

bool IsPathSeparatorAt(const char* path, size_t index) {
  char c = path[index];
  return c == '\\' || c == '/' || (c == ':' && IsDriveColon(path, index));
}

char* NormalizeBackslashes(const char* path) {
  if (path == nullptr) return nullptr;
  auto* out = static_cast<char*>(::operator new(std::strlen(path) + 1, std::nothrow));
  if (out == nullptr) return nullptr;
  size_t length = Collapse(path, out);
  const bool driveRoot = length == 3 && IsDriveColon(out, 1);
  while (length > 1 && out[length - 1] == '\\' && !driveRoot) out[--length] = '\0';
  return out;
}

void FreeObject(void* pointer) { ::operator delete(pointer); }

char* CopyCollapsingBackslashes(const char* path) {
  if (path == nullptr) return nullptr;
  auto* out = static_cast<char*>(std::malloc(std::strlen(path) + 1));
  if (out != nullptr) Collapse(path, out);
  return out;
}

bool MapHelperPath(const char* path, std::string* linuxPath) {
  if (path == nullptr) {
    errno = EINVAL;
    return false;
  }
  try {
    uint32_t error = Platform().PathMapper().MapName(path, linuxPath);
    if (error != kErrorSuccess) {
      errno = ErrnoFromMapError(error);
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return false;
  }
}

int ChangeDirectory(const char* path) {
  if (path == nullptr) {
    errno = EINVAL;
    return -1;
  }
  char* normalized = NormalizeBackslashes(path);
  if (normalized == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  std::string linuxPath;
  bool mapped = MapHelperPath(normalized, &linuxPath);
  ::operator delete(normalized);
  if (!mapped) return -1;
  return chdir(linuxPath.c_str());
}

char* GetDirectoryPart(char* path, char* out, size_t outSize) {
  if (path == nullptr) return nullptr;
  const size_t original = std::strlen(path);
  size_t length = TrimmedLength(path, original);
  path[length] = '\0';

  const bool inPlace = out == nullptr || out == path;
  size_t last = length;
  while (last > 0 && !IsPathSeparatorAt(path, last - 1)) --last;
  if (last == 0) {
    // No separator: the current directory.
    if (inPlace) {
      if (original < 1) return nullptr;
      std::memcpy(path, ".", 2);
      return path;
    }
    return CopyBounded(".", 1, out, outSize) ? out : nullptr;
  }
  const size_t separator = last - 1;
  size_t result = IsRootSeparator(path, separator) ? separator + 1 : TrimmedLength(path, separator);
  if (inPlace) {
    path[result] = '\0';
    return path;
  }
  return CopyBounded(path, result, out, outSize) ? out : nullptr;
}

int GetWorkingDirectory(char* buffer, size_t size) {
  TextBufferC text;
  // Directories may be deeper than PATH_MAX; grow until getcwd succeeds.
  for (size_t want = kPathBufferSize;; want *= 2) {
    if (!text.Reserve(want)) return -1;
    if (getcwd(text.data, text.capacity) != nullptr) break;
    if (errno != ERANGE || want > (size_t{1} << 24)) return -1;
  }
  size_t length = std::strlen(text.data);
  if (length > 3 && (text.data[length - 1] == '/' || text.data[length - 1] == '\\')) {
    text.data[--length] = '\0';
  }
  if (buffer != nullptr && length < size) std::memcpy(buffer, text.data, length + 1);
  return static_cast<int>(length);
}

char* CopyPath(const char* path, char* out, size_t outSize) {
  if (path == nullptr || out == nullptr) return nullptr;
  return CopyBounded(path, std::strlen(path), out, outSize) ? out : nullptr;
}

const char* GetBaseNamePointer(const char* path) {
  if (path == nullptr) return nullptr;
  const char* base = path;
  for (size_t i = 0; path[i] != '\0'; ++i) {
    if (IsPathSeparatorAt(path, i)) base = path + i + 1;
  }
  return base;
}

char* GetBaseNamePointer(char* path) {
  return const_cast<char*>(GetBaseNamePointer(static_cast<const char*>(path)));
}

const char* FindLastOfChars(const char* text, const char* set) {
  if (text == nullptr || set == nullptr) return nullptr;
  const char* found = nullptr;
  for (const char* p = text; *p != '\0'; ++p) {
    if (std::strchr(set, *p) != nullptr) found = p;
  }
  return found;
}

char* FindLastOfChars(char* text, const char* set) {
  return const_cast<char*>(FindLastOfChars(static_cast<const char*>(text), set));
}

namespace {

// The base name's start and its length with the suffix cut off.
size_t BaseNameLength(const char* base, const char* suffix) {
  size_t length = std::strlen(base);
  if (suffix != nullptr) {
    size_t suffixLength = std::strlen(suffix);
    if (length >= suffixLength && strcasecmp(base + length - suffixLength, suffix) == 0) {
      length -= suffixLength;
    }
  }
  return length;
}

}  // namespace

char* GetPathBaseName(char* path, char* out, size_t outSize, const char* suffix) {
  if (path == nullptr) return nullptr;
  if (out != nullptr && out != path) {
    return GetPathBaseName(static_cast<const char*>(path), out, outSize, suffix);
  }
  const char* base = GetBaseNamePointer(static_cast<const char*>(path));
  size_t length = BaseNameLength(base, suffix);
  std::memmove(path, base, length);
  path[length] = '\0';
  return path;
}

char* GetPathBaseName(const char* path, char* out, size_t outSize, const char* suffix) {
  if (path == nullptr || out == nullptr) return nullptr;
  const char* base = GetBaseNamePointer(path);
  return CopyBounded(base, BaseNameLength(base, suffix), out, outSize) ? out : nullptr;
}

bool IsSinglePathComponent(const char* name) {
  if (name == nullptr || *name == '\0') return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  return std::strpbrk(name, "\\/:") == nullptr;
}

char* CombinePath(const char* directory, const char* name, char* out, size_t outSize) {
  if (directory == nullptr || name == nullptr || out == nullptr) return nullptr;
  const size_t directoryLength = std::strlen(directory);
  const size_t nameLength = std::strlen(name);
  const bool needSeparator =
      directoryLength > 0 && !IsPathSeparatorAt(directory, directoryLength - 1);
  const size_t total = directoryLength + (needSeparator ? 1 : 0) + nameLength;
  if (total >= outSize) {
    if (out != directory && outSize > 0) out[0] = '\0';
    return nullptr;
  }
  char separator = '\\';
  if (std::strchr(directory, '/') != nullptr && std::strchr(directory, '\\') == nullptr) {
    separator = '/';
  }
  // The name goes first: when joining in place it must be read before the
  // directory's terminator is overwritten by the separator.
  std::memmove(out + total - nameLength, name, nameLength + 1);
  if (needSeparator) out[directoryLength] = separator;
  if (out != directory) std::memmove(out, directory, directoryLength);
  return out;
}
