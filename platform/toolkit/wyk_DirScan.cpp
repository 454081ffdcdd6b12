// Directory scan, directory tests, version texts, slash conversion and the
// launcher's error report.
#include "platform/toolkit/wyk_DirScan.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "foundation/errors/ErrorPosting.h"
#include "foundation/system/ElfVersionNote.h"
#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "platform/FileNameC.h"
#include "platform/FileServiceC.h"
#include "platform/listers/FileListerI.h"

namespace {

// Walks directories, tests and creates them, reads version texts and reports errors, mostly by
// passing 8-bit texts to the file service and converting its answers back. A scan holds one lister
// and a copy of the current entry: Start opens the lister and steps to the first entry, and Next
// replaces the entry until the lister ends. Error reports go to the thread's error buffer and, if
// one is installed, to this hook. The hook is shared by all threads, hence atomic.
std::atomic<wyk_ErrorHookT> gErrorHook{nullptr};

// Turns null into an empty text, so callers can pass their argument on unchecked.
StringC FromSystem8(const char* text) { return StringC(text != nullptr ? text : "", "system-8"); }

// The bytes have to go back through FreeSystem8, so they are copied into the result first.
std::string ToSystem8(const StringC& text) {
  char* bytes = text.ToSystem8();
  std::string result = bytes != nullptr ? bytes : "";
  text.FreeSystem8(bytes);
  return result;
}

char* Copy(const std::string& text) { return strdup(text.c_str()); }

}  // namespace

wyk_DirScanC::wyk_DirScanC(const char* directory, bool recurse, bool secondFlag)
    : directory_(directory != nullptr ? directory : ""),
      recurse_(recurse),
      secondFlag_(secondFlag) {}

// After a scan has run to its end lister_ is null, so this deletes only the lister of a scan left
// early.
wyk_DirScanC::~wyk_DirScanC() { delete lister_; }

void wyk_DirScanC::ForgetEntry() {
  name_.clear();
  path_.clear();
}

// Also restarts a running scan: the old lister goes first, then the first entry is fetched at
// once.
void wyk_DirScanC::Start() {
  delete lister_;
  lister_ = nullptr;
  ForgetEntry();
  // The parent entry is not asked for: a scan reports what is inside the
  // directory, so an empty directory is at its end at once.
  const int32_t flags =
      (recurse_ ? kFileListDescend : 0) | (secondFlag_ ? kFileListInformation : 0);
  FileServiceI* service = GetFileService();
  lister_ = service != nullptr
                ? service->ListDirectory(FileNameC(FromSystem8(directory_.c_str())), flags)
                : nullptr;
  // Has to be set before Next, which returns at once for kFinished and so never touches a null
  // lister.
  state_ = lister_ != nullptr ? kNotStarted : kFinished;
  Next();
}

// Needs a scan begun by Start or AtEnd, as the loop uses lister_ unchecked. It passes over entries
// that aren't reported and returns with one entry or at the end.
void wyk_DirScanC::Next() {
  if (state_ == kFinished) return;
  for (;;) {
    ForgetEntry();
    FileNameC* name = nullptr;
    bool isDirectory = false;
    if (lister_->NextName(&name, &isDirectory) != 0) {
      // The lister has deleted itself.
      lister_ = nullptr;
      state_ = kFinished;
      return;
    }
    // No name although the lister goes on: its status is cleared and the entry skipped, so one bad
    // entry doesn't end the scan.
    if (name == nullptr) {
      lister_->ClearStatus();
      continue;
    }
    const StringC base = name->GetBaseName(StringC());
    if (base == StringC("..")) {
      delete name;
      continue;
    }
    // A directory puts its full name in path_ and leaves name_ empty; a file is split, so "b.txt"
    // in folder "a" gives path_ "a" and name_ "b.txt".
    if (isDirectory) {
      state_ = kDirectory;
      path_ = ToSystem8(name->GetName());
    } else {
      state_ = kFile;
      name_ = ToSystem8(base);
      path_ = ToSystem8(name->GetDirectory());
    }
    delete name;
    return;
  }
}

// Starting here lets a loop of AtEnd and Next work without a call to Start.
bool wyk_DirScanC::AtEnd() {
  if (state_ == kNotStarted) Start();
  return state_ == kFinished;
}

// The pointer leads into path_, so the next Start or Next makes it stale.
const char* wyk_DirScanC::GetPath() const {
  return state_ == kFile || state_ == kDirectory ? path_.c_str() : nullptr;
}

const char* wyk_DirScanC::GetName() const { return state_ == kFile ? name_.c_str() : nullptr; }

bool wyk_IsDirectory(const char* path) {
  FileServiceI* service = GetFileService();
  return service != nullptr && service->IsDirectory(FileNameC(FromSystem8(path)));
}

bool wyk_CreateDirectory(const char* path) {
  // Nothing to create counts as success.
  if (path == nullptr || *path == '\0') return true;
  FileServiceI* service = GetFileService();
  return service != nullptr && service->CreateDirectory(FileNameC(FromSystem8(path)), true);
}

// The name is normalised, mapped to a Linux path and only then read; a failure in mapping or
// reading gives null.
char* wyk_GetFileVersionText(const char* fileName) {
  if (fileName == nullptr || *fileName == '\0') return nullptr;
  const StringC name = FileNameC(FromSystem8(fileName)).GetNormalizedName();
  std::string linuxPath;
  if (Platform().PathMapper().MapName(name.ToStdString(), &linuxPath) != kErrorSuccess) {
    return nullptr;
  }
  ElfVersionInfoT info;
  if (ReadElfVersionNote(linuxPath.c_str(), &info) != 0) return nullptr;
  return Copy(info.NumbersText());
}

char* wyk_ToBackslashes(const char* text) {
  if (text == nullptr) return nullptr;
  char* copy = strdup(text);
  if (copy == nullptr) return nullptr;
  for (char* c = copy; *c != '\0'; ++c) {
    if (*c == '/') *c = '\\';
  }
  return copy;
}

// Swaps in one step, so the caller can put the returned hook back later.
wyk_ErrorHookT wyk_SetErrorHook(wyk_ErrorHookT hook) { return gErrorHook.exchange(hook); }

bool wyk_ReportError(uint32_t code, const char* defaultText, ...) {
  va_list args;
  va_start(args, defaultText);
  // Loaded once, so a hook removed by another thread meanwhile can't turn the call below into one
  // through null.
  const wyk_ErrorHookT hook = gErrorHook.load();
  if (hook != nullptr) {
    va_list copy;
    // Formatting uses up an argument list, and the same arguments are needed again for PostErrorV.
    va_copy(copy, args);
    StringC text;
    FormatErrorMessageV(&text, nullptr, code, defaultText, copy);
    va_end(copy);
    PostErrorV(code, defaultText, args);
    hook(code, text);
  } else {
    PostErrorV(code, defaultText, args);
  }
  va_end(args);
  // Runs after posting, so the new entry is part of what is reported.
  if (ErrBufI* buffer = getErrBuf(2)) buffer->Report();
  return false;
}
