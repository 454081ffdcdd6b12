// Loading the desktop display library on first use.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "os/diagnostics/OsDiagnostics.h"
#include "os/libraries/Libraries.h"
#include "os/msgqueue/MessageQueueI.h"
#include "os/process/LibraryEnvironment.h"
#include "os/status/IgnoreStatus.h"
#include "os/window/FontProvider.h"
#include "os/window/NotifyIcon.h"
#include "os/window/OwnDialog.h"
#include "os/window/Window.h"
#include "os/window/WindowBackend.h"
#include "os/window/WindowCore.h"

namespace {

bool g_requested = false;
bool g_tried = false;
bool g_loaded = false;
// The display opens on a thread of its own while the run goes on.
bool g_alongside = false;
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

// A display opening on a thread of its own: what the opening gave, handed
// to the GUI thread, which hears of it through its message queue.
struct OpeningAlongsideT {
  std::mutex lock;
  void* opened = nullptr;
  char why[512] = {};
  int ready = -1;  // an eventfd, written once the opening ended
  // An eventfd the GUI thread writes when it gives the opening up.
  int giveUp = -1;
  DesktopDisplayAttachT attach = nullptr;
  ~OpeningAlongsideT() {
    if (giveUp >= 0) close(giveUp);
  }
};
// The opening's thread (GUI thread): joined once the opening ended. Never
// destroyed with the process (a thread still running then is left be).
std::thread* g_openingThread = nullptr;
// How long the run's end gives an opening it gave up to end: its waits end
// at once, Xlib's within moments of its connection's end.
constexpr int kGiveUpMs = 800;
// The opening under way (GUI thread); null when none is.
std::shared_ptr<OpeningAlongsideT> g_opening;

void SayNotOpened(const char* why) {
  OsDiagnostic(OsDiagnosticE::kWarning,
               "the display " + std::string(std::getenv("DISPLAY")) + " did not open" +
                   (why[0] != '\0' ? " (" + std::string(why) + ")" : std::string()) +
                   ": the windows are not shown");
}

// The run's windows were done while its display still opened.
void SayDropped() {
  OsDiagnostic(OsDiagnosticE::kWarning,
               "the display " + std::string(std::getenv("DISPLAY")) +
                   " was dropped: the run's work ended while it still opened, so the windows "
                   "were not shown");
}

// The windows and icons the run showed headless meanwhile go to the display
// that came: each visible top-level window shown there with its canvas, each
// icon added to its notification area (where it has none, kept headless and
// its owner told NIN_TRAYGONE).
void HandWindowsTo(WindowBackendI* backend, int32_t width, int32_t height) {
  std::vector<HWND> tops;
  {
    window_internal::StateT& state = window_internal::State();
    std::lock_guard<std::mutex> guard(state.mutex);
    for (const auto& [hwnd, record] : state.windows) {
      if (record->parent == nullptr) tops.push_back(hwnd);
    }
  }
  // Windows placed on the headless screen learn the display's, as on a
  // change of the screen's size, before they show there.
  const int32_t nowWidth = GetSystemMetrics(SM_CXSCREEN);
  const int32_t nowHeight = GetSystemMetrics(SM_CYSCREEN);
  if (nowWidth != width || nowHeight != height) {
    for (HWND window : tops) {
      (void)SendMessageA(
          window, WM_DISPLAYCHANGE, 32,
          MAKELPARAM(static_cast<uint16_t>(nowWidth), static_cast<uint16_t>(nowHeight)));
    }
  }
  for (HWND window : tops) {
    if (IsWindowVisible(window) == 0) continue;
    backend->WindowShown(window, true);
    if (const CanvasT* canvas = HeadlessBackend().Canvas(window)) {
      const CanvasT shown = *canvas;
      backend->Present(window, shown);
    }
  }
  const std::vector<TrayIconT> icons = HeadlessBackend().TrayIcons();
  for (const TrayIconT& icon : icons) {
    constexpr uint32_t kWhole = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    (void)HeadlessBackend().NotifyIcon(NIM_DELETE, 0, icon);
    if (!backend->NotifyIcon(NIM_ADD, kWhole, icon)) {
      // The display has no notification area: the owner hears so, as of a
      // tray that went, and keeps its icon for the next one.
      (void)HeadlessBackend().NotifyIcon(NIM_ADD, kWhole, icon);
      if (icon.callbackMessage != 0) {
        (void)PostMessageA(icon.owner, icon.callbackMessage, icon.id, NIN_TRAYGONE);
      }
    }
  }
}

// The GUI thread hears that the opening ended: the display it gave listens
// here and shows the windows from now on. discard: the run's windows are
// done, and a display that came is closed unused; dropped: the opening was
// given up for it.
void EndOpening(int fd, bool discard, bool dropped = false) {
  uint64_t count = 0;
  (void)!read(fd, &count, sizeof count);
  IgnoreStatus(ThreadMessageQueue().RemoveInputSource(fd), "the source is the opening's own");
  // The opening's thread wrote its last before it woke this one.
  close(fd);
  if (g_openingThread != nullptr) {
    g_openingThread->join();
    delete g_openingThread;
    g_openingThread = nullptr;
  }
  const std::shared_ptr<OpeningAlongsideT> opening = std::move(g_opening);
  if (opening == nullptr) return;
  void* opened = nullptr;
  std::string why;
  {
    std::lock_guard<std::mutex> guard(opening->lock);
    opened = opening->opened;
    opening->opened = nullptr;
    why = opening->why;
  }
  char attachWhy[512] = {};
  const int32_t width = GetSystemMetrics(SM_CXSCREEN);
  const int32_t height = GetSystemMetrics(SM_CYSCREEN);
  WindowBackendI* backend =
      opened != nullptr ? opening->attach(opened, discard, attachWhy, sizeof attachWhy) : nullptr;
  if (backend == nullptr) {
    if (dropped) {
      SayDropped();
    } else if (opened == nullptr || !discard) {
      SayNotOpened(opened != nullptr ? attachWhy : why.c_str());
    }
    return;
  }
  (void)SetWindowBackend(backend);
  g_loaded = true;
  HandWindowsTo(backend, width, height);
}

void OpenedAlongside(int fd, short /*revents*/, void* /*context*/) { EndOpening(fd, false); }

// Writes the event descriptor once.
void WriteEvent(int fd) {
  const uint64_t one = 1;
  (void)!write(fd, &one, sizeof one);
}

// Starts the display's opening on a thread of its own; false (said why)
// where it cannot start.
bool OpenAlongside(OsLibraryT* library) {
  auto open = reinterpret_cast<DesktopDisplayOpenApartT>(
      OsGetProcAddress(library, kDesktopDisplayOpenApartEntry));
  auto attach = reinterpret_cast<DesktopDisplayAttachT>(
      OsGetProcAddress(library, kDesktopDisplayAttachEntry));
  if (open == nullptr || attach == nullptr) return false;
  auto opening = std::make_shared<OpeningAlongsideT>();
  opening->attach = attach;
  opening->giveUp = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (opening->giveUp < 0) return false;
  opening->ready = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (opening->ready < 0) return false;
  if (!ThreadMessageQueue().AddInputSource(opening->ready, POLLIN, &OpenedAlongside, nullptr)) {
    close(opening->ready);
    return false;
  }
  try {
    g_openingThread = new std::thread([opening, open] {
      char why[sizeof opening->why] = {};
      void* opened = open(nullptr, opening->giveUp, why, sizeof why);
      std::lock_guard<std::mutex> guard(opening->lock);
      opening->opened = opened;
      std::memcpy(opening->why, why, sizeof why);
      WriteEvent(opening->ready);
    });
  } catch (const std::exception&) {
    // No thread (or no memory for one): the display opens on this one.
    IgnoreStatus(ThreadMessageQueue().RemoveInputSource(opening->ready),
                 "the source was added just above");
    close(opening->ready);
    return false;
  }
  g_opening = opening;
  return true;
}

}  // namespace

void RequestDesktopDisplay(bool alongside) {
  g_requested = true;
  g_alongside = alongside;
  // A display lost earlier may be tried again (another one, perhaps), once
  // an opening under way has ended.
  if (!g_loaded && g_opening == nullptr) g_tried = false;
}

bool DesktopDisplayLoaded() { return g_loaded; }

void SettleDesktopDisplay() {
  if (g_opening == nullptr) return;
  pollfd ready{g_opening->ready, POLLIN, 0};
  if (poll(&ready, 1, 0) > 0) {
    // It ended before the run's windows were done: a display that came is
    // closed unused, one that did not says why.
    EndOpening(g_opening->ready, true);
    return;
  }
  // Still opening: given up now, its waits end at once.
  WriteEvent(g_opening->giveUp);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGiveUpMs);
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
            .count();
    ready.revents = 0;
    const int got = poll(&ready, 1, static_cast<int>(std::max<int64_t>(left, 0)));
    if (got > 0) {
      EndOpening(g_opening->ready, true, true);
      return;
    }
    if ((got < 0 && errno != EINTR) || left <= 0) break;
  }
  // An opening that did not end within the bound is left to its thread
  // (it touches the run's state no more: its result goes nowhere).
  IgnoreStatus(ThreadMessageQueue().RemoveInputSource(g_opening->ready),
               "the source is the opening's own");
  g_openingThread->detach();
  delete g_openingThread;
  g_openingThread = nullptr;
  g_opening.reset();
  SayDropped();
}

bool DesktopDisplayQuiet() {
  if (g_library == nullptr) return true;
  auto quiet = reinterpret_cast<DesktopDisplayQuietT>(
      OsGetProcAddress(g_library, kDesktopDisplayQuietEntry));
  return quiet == nullptr || quiet();
}

void EnsureDesktopDisplay() {
  if (!g_requested || g_tried) return;
  g_tried = true;
  if (!DisplayNamed()) {
    SayNoDisplay();
    return;
  }
  OsLibraryT* library = DisplayLibrary();
  if (library == nullptr) return;
  if (g_alongside && OpenAlongside(library)) return;
  auto open =
      reinterpret_cast<DesktopDisplayOpenT>(OsGetProcAddress(library, kDesktopDisplayEntry));
  char why[512] = {};
  WindowBackendI* backend = open != nullptr ? open(nullptr, why, sizeof why) : nullptr;
  if (backend == nullptr) {
    SayNotOpened(why);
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

void DesktopDisplayLost(const std::string& why, bool givenUp) {
  (void)SetWindowBackend(nullptr);
  g_loaded = false;
  window_internal::OwnDialogC::NobodyAnswers();
  PostToTopLevelWindows(WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF);
  PostToTopLevelWindows(WM_ENDSESSION, 1, ENDSESSION_LOGOFF);
  OsDiagnostic(OsDiagnosticE::kWarning,
               std::string(givenUp ? "the display was given up" : "the display was lost") +
                   (why.empty() ? std::string() : " (" + why + ")") +
                   ": the windows go on without it");
}
