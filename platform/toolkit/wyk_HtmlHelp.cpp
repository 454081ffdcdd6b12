// The help viewer library and help files.
#include "platform/toolkit/wyk_HtmlHelp.h"

#include <cstdarg>

#include "foundation/errors/ErrorPosting.h"
#include "foundation/text/System8ViewC.h"
#include "os/errors/Win32Error.h"
#include "os/libraries/Libraries.h"
#include "os/status/StatusCodes.h"

namespace {

// Opens help files through a viewer library that is loaded when the first help file object is
// made. The loader keeps either the entry point or the error of its one attempt, and every Show
// reads that result. Failures of the viewer itself are posted through this helper with the default
// text of their status code.
uint32_t Post(uint32_t code, ...) {
  va_list args;
  va_start(args, code);
  const uint32_t posted = PostErrorV(code, StatusDefaultText(code), args);
  va_end(args);
  return posted;
}

}  // namespace

wyk_HtmlHelpLibC& wyk_HtmlHelpLibC::Instance() {
  // Made once and never destroyed: nothing runs at exit (the upload
  // library carries this code and must unload cleanly).
  static wyk_HtmlHelpLibC* instance = new wyk_HtmlHelpLibC();
  return *instance;
}

wyk_HtmlHelpLibC::~wyk_HtmlHelpLibC() {
  if (module_ != nullptr) OsFreeLibrary(module_);
}

void wyk_HtmlHelpLibC::Load() {
  if (module_ != nullptr || loadError_ != 0) return;
  OsLibraryT* module = OsLoadLibrary("hhctrl.ocx");
  if (module == nullptr) {
    loadError_ = GetLastError();
    // A zero here would look like "not tried yet" to the check above and like success to Show.
    if (loadError_ == 0) loadError_ = kErrorModNotFound;
    return;
  }
  // Stand-in tables have names, not ordinals: the entry is HtmlHelpA.
  entry_ = reinterpret_cast<HtmlHelpAT>(OsGetProcAddress(module, "HtmlHelpA"));
  if (entry_ == nullptr) {
    loadError_ = GetLastError();
    if (loadError_ == 0) loadError_ = kErrorProcNotFound;
    OsFreeLibrary(module);
    return;
  }
  // Set only once the entry is found, so the destructor never frees a module already released
  // above.
  module_ = module;
}

wyk_HtmlHelpC::wyk_HtmlHelpC(const StringC& helpFile, wyk_HtmlHelpLibC* library)
    : helpFile_(helpFile), library_(library != nullptr ? library : &wyk_HtmlHelpLibC::Instance()) {
  library_->Load();
}

int32_t wyk_HtmlHelpC::Show(void* window, uint32_t command, uintptr_t data) {
  wyk_HtmlHelpLibC& library = *library_;
  if (library.Entry() == nullptr) {
    // A missing viewer is only returned as a status; nothing is posted.
    status_ = static_cast<int32_t>(library.LoadError());
    return status_;
  }
  // Must outlive both uses of its bytes, the viewer call and the posted message.
  System8ViewC file(helpFile_);
  if (library.Entry()(window, file.Bytes(), command, data) != nullptr) {
    status_ = 0;
  } else {
    status_ = static_cast<int32_t>(Post(kErrHtmlHelpNotShown, file.Bytes()));
  }
  return status_;
}
