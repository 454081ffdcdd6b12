// Loading the desktop display library on first use.
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/libraries/Libraries.h"
#include "os/process/LibraryEnvironment.h"
#include "os/window/FontProvider.h"
#include "os/window/OwnDialog.h"
#include "os/window/Window.h"
#include "os/window/WindowBackend.h"
#include "os/window/WindowCore.h"

namespace {

bool g_requested = false;
bool g_tried = false;
bool g_loaded = false;
// The display library, once loaded: it stays for the rest of the process.
OsLibraryT* g_library = nullptr;
bool g_libraryFailed = false;
bool g_fontsTried = false;

// The display library (windows and the machine's fonts), loaded the first
// time either is wanted; a library that does not load is logged once and
// not tried again.
OsLibraryT* DisplayLibrary() {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  if (g_library != nullptr || g_libraryFailed) return g_library;
  const std::string folder = OsLibraryFolder();
  OsLibraryT* library = folder.empty() ? nullptr : OsLoadLibrary((folder + "/libwyx11.so").c_str());
  if (library == nullptr) {
    g_libraryFailed = true;
    const char* error = OsLibraryError();
    OsDiagnostic(OsDiagnosticE::kWarning, "the display library " + folder +
                                              "/libwyx11.so did not load (" +
                                              std::string(error != nullptr ? error : "not found") +
                                              "): the windows are not shown");
    return nullptr;
  }
  g_library = library;
  return library;
}

bool DisplayNamed() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && display[0] != '\0';
}

// Why a run that asked for windows shows none without a DISPLAY: said
// once, the first time a window would show.
void SayNoDisplay() {
  static bool said = false;
  if (said) return;
  said = true;
  // A root run took no display from an environment another account may
  // have left: that account's desktop would show root's windows, and its
  // display server could hold root's run.
  if (const std::string why = WhyRootTakesNoDisplay(); !why.empty()) {
    OsDiagnostic(OsDiagnosticE::kWarning,
                 "no window can be shown: this run as root takes no display from its "
                 "environment, which may be another account's (" +
                     why + ")");
    return;
  }
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && wayland[0] != '\0') {
    OsDiagnostic(OsDiagnosticE::kWarning,
                 "no window can be shown: the windows need an X display, and this Wayland "
                 "session (WAYLAND_DISPLAY " +
                     std::string(wayland) + ") offers none (DISPLAY is not set: no Xwayland)");
    return;
  }
  OsDiagnostic(OsDiagnosticE::kWarning,
               "no window can be shown: DISPLAY is not set (the run is not in a desktop session)");
}

}  // namespace

void RequestDesktopDisplay() {
  g_requested = true;
  // A display lost earlier may be tried again (another one, perhaps).
  if (!g_loaded) g_tried = false;
}

bool DesktopDisplayLoaded() { return g_loaded; }

void EnsureDesktopDisplay() {
  if (!g_requested || g_tried) return;
  g_tried = true;
  if (!DisplayNamed()) {
    SayNoDisplay();
    return;
  }
  OsLibraryT* library = DisplayLibrary();
  if (library == nullptr) return;
  auto open =
      reinterpret_cast<DesktopDisplayOpenT>(OsGetProcAddress(library, kDesktopDisplayEntry));
  char why[512] = {};
  WindowBackendI* backend = open != nullptr ? open(nullptr, why, sizeof why) : nullptr;
  if (backend == nullptr) {
    OsDiagnostic(OsDiagnosticE::kWarning,
                 "the display " + std::string(std::getenv("DISPLAY")) + " did not open" +
                     (why[0] != '\0' ? " (" + std::string(why) + ")" : std::string()) +
                     ": the windows are not shown");
    return;
  }
  (void)SetWindowBackend(backend);
  g_loaded = true;
}

void EnsureSystemFonts() {
  // Fonts may be made on any thread; the provider is installed once.
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  if (!g_requested || g_fontsTried || !DisplayNamed()) return;
  g_fontsTried = true;
  OsLibraryT* library = DisplayLibrary();
  if (library == nullptr) return;
  auto open = reinterpret_cast<SystemFontsOpenT>(OsGetProcAddress(library, kSystemFontsEntry));
  FontProviderI* provider = open != nullptr ? open() : nullptr;
  if (provider == nullptr) {
    OsDiagnostic(OsDiagnosticE::kWarning,
                 "the machine's font configuration did not load: the built-in font is used");
    return;
  }
  (void)SetFontProvider(provider);
}

void PostToTopLevelWindows(uint32_t message, WPARAM wParam, LPARAM lParam) {
  std::vector<HWND> tops;
  {
    window_internal::StateT& state = window_internal::State();
    std::lock_guard<std::mutex> guard(state.mutex);
    for (const auto& [hwnd, record] : state.windows) {
      if (record->parent == nullptr) tops.push_back(hwnd);
    }
  }
  for (HWND window : tops) (void)PostMessageA(window, message, wParam, lParam);
}

void DesktopDisplayLost(const std::string& why) {
  (void)SetWindowBackend(nullptr);
  g_loaded = false;
  window_internal::OwnDialogC::NobodyAnswers();
  PostToTopLevelWindows(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
  PostToTopLevelWindows(WM_ENDSESSION, 1, ENDSESSION_LOGOFF);
  OsDiagnostic(OsDiagnosticE::kWarning, "the display was lost" +
                                            (why.empty() ? std::string() : " (" + why + ")") +
                                            ": the windows go on without it");
}
