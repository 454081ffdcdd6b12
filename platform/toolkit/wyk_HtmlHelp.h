// Display of help files through the system's help viewer "hhctrl.ocx".
// The library is looked for once per process; without it every Show
// returns the Windows error of the failed load (126 when it is missing)
// and the library is not tried again.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"

struct OsLibraryT;

// The process's help library: made empty, loaded on the first help file.
class wyk_HtmlHelpLibC {
 public:
  using HtmlHelpAT = void* (*)(void* window, const char* file, uint32_t command, uintptr_t data);

  wyk_HtmlHelpLibC() = default;
  // Frees the library (the process's record is never destroyed).
  ~wyk_HtmlHelpLibC();
  wyk_HtmlHelpLibC(const wyk_HtmlHelpLibC&) = delete;
  wyk_HtmlHelpLibC& operator=(const wyk_HtmlHelpLibC&) = delete;

  static wyk_HtmlHelpLibC& Instance();
  // Nothing when loaded or when a load already failed; otherwise loads
  // "hhctrl.ocx" and its entry HtmlHelpA, keeping the Windows error of a
  // failure as the load error.
  void Load();
  HtmlHelpAT Entry() const { return entry_; }
  uint32_t LoadError() const { return loadError_; }

 private:
  OsLibraryT* module_ = nullptr;
  HtmlHelpAT entry_ = nullptr;
  uint32_t loadError_ = 0;
};

class wyk_HtmlHelpC {
 public:
  // Keeps the help file's path and loads the help library (the process's,
  // unless another one is given).
  explicit wyk_HtmlHelpC(const StringC& helpFile, wyk_HtmlHelpLibC* library = nullptr);
  // Shows the help file: 0 when the viewer opened a window;
  // kErrHtmlHelpNotShown (posted, naming the file) when the viewer
  // returned none; the library's load error when there is no viewer.
  int32_t Show(void* window, uint32_t command, uintptr_t data);
  int32_t Status() const { return status_; }

 private:
  StringC helpFile_;
  wyk_HtmlHelpLibC* library_;
  int32_t status_ = 0;
};
