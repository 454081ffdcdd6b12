// The toolkit's small file services: a cursor that walks a directory
// (the plug-in loader walks the plug-in folder with it), directory tests
// and creation by text, the version text of a file, a slash converter, the
// guard that rolls the error buffer back and the launcher's error report.
//
// Texts are 8-bit ANSI ("system-8"); returned texts are new copies the
// caller frees with free().
#pragma once

#include <cstdint>
#include <string>

#include "common/errors/ErrBufRollbackC.h"
#include "common/text/StringC.h"

class FileListerI;

// A cursor over the entries of a directory (and, with recurse, of its
// subdirectories, each directory before its contents). Failures end the
// scan. The parent entry ".." is never reported.
class wyk_DirScanC {
 public:
  enum StateT : int32_t { kFile = 0, kDirectory = 1, kNotStarted = 2, kFinished = 3 };

  // secondFlag is handed to the lister as its information flag.
  wyk_DirScanC(const char* directory, bool recurse, bool secondFlag);
  ~wyk_DirScanC();
  wyk_DirScanC(const wyk_DirScanC&) = delete;
  wyk_DirScanC& operator=(const wyk_DirScanC&) = delete;

  // Starts (again) from the first entry.
  void Start();
  // Moves to the next entry; nothing once finished.
  void Next();
  // Starts the scan when it has not started; true when it is finished.
  bool AtEnd();

  int32_t GetState() const { return state_; }
  // A file's folder, or a directory's full name; null before the start
  // and after the end.
  const char* GetPath() const;
  // A file's name with its extension; null for a directory.
  const char* GetName() const;

 private:
  void ForgetEntry();

  FileListerI* lister_ = nullptr;
  std::string directory_;
  std::string name_;
  std::string path_;
  bool recurse_;
  bool secondFlag_;
  int32_t state_ = kNotStarted;
};

// The file service's directory test on the text.
bool wyk_IsDirectory(const char* path);
// Makes the directory with every missing parent; nothing for a null or
// empty text. False when it cannot be made.
bool wyk_CreateDirectory(const char* path);
// "major.minor.build.revision" of the file's version note (our own ELF
// files carry one); null for any other file, or one that cannot be read.
char* wyk_GetFileVersionText(const char* fileName);
// A copy with every "/" turned into "\"; null for null.
char* wyk_ToBackslashes(const char* text);

// Rolls the calling thread's error buffer back, when it goes, to where it
// was when it was made.
using ErrBufMarkC = ErrBufRollbackC;

// Posts code with its catalogue text (or defaultText) formatted with the
// printf-style arguments, hands code and text to the error hook when one
// is set, then lets the calling thread's error buffer report and delete
// all its entries. Returns false.
bool wyk_ReportError(uint32_t code, const char* defaultText, ...);

// What sees each report of wyk_ReportError (a window that lists the
// launcher's warnings, a test): the code and the formatted text.
using wyk_ErrorHookT = void (*)(uint32_t code, const StringC& text);
// Installs hook (null: none); returns the previous one.
wyk_ErrorHookT wyk_SetErrorHook(wyk_ErrorHookT hook);
