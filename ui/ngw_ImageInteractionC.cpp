// The image interaction and its display window.
#include "ui/ngw_ImageInteractionC.h"

#include <cstring>
#include <string>

#include "foundation/log/log_LogManagerI.h"
#include "os/errors/Win32Error.h"
#include "os/libraries/Libraries.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "os/window/Controls.h"
#include "os/window/Resources.h"
#include "os/window/Window.h"
#include "platform/toolkit/wyk_StartProgram.h"
#include "ui/ngw_ChildDialogWithButtonsC.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_MainWindowC.h"

namespace {

// Shows a picture in a child of the main window, optionally as a clickable link. The interaction
// creates a display on Show(true), hands it the current image and calls Update, which loads the
// bitmap, creates the window on first use, has the main window place it and repaints. A dirty flag
// connects SetImage with Update: loading waits until Update runs. Painting goes through a cached,
// clipped copy that Load discards. Mouse messages feed the tool tip, choose the cursor and open
// the link.
constexpr char kClassName[] = "wendMoorImageDisplay";
constexpr char kLogo[] = "logo";

// One registration and one set of cursors serve all displays of the process.
struct ClassStateT {
  bool registered = false;
  HINSTANCE instance = nullptr;
  HCURSOR arrow = nullptr;
  HCURSOR busy = nullptr;
  HCURSOR link = nullptr;
};

ClassStateT& Class() {
  static ClassStateT state;
  return state;
}

// An image that did not load, logged once with what is shown instead.
void LogNotLoaded(uint32_t code, const char* name, uint32_t error) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code), name, error),
                 "a log line that cannot be written has nowhere else to go");
  }
}

// The caller owns the bitmap and has to delete it; the result is null when the resource cannot be
// loaded.
HBITMAP LoadResourceBitmap(HINSTANCE module, const char* name) {
  return static_cast<HBITMAP>(
      LoadImageA(module, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION | LR_DEFAULTSIZE));
}

}  // namespace

ngw_ImageDisplayImpC::ngw_ImageDisplayImpC(ngw_GUIStateC* state, uint32_t placement)
    : ngw_MSWindowBaseC(state), placement_(placement) {
  ClassStateT& cls = Class();
  // Later displays reuse the class and its cursors; after a failed registration the next display
  // tries again.
  if (cls.registered) return;
  cls.instance = state->instance;
  cls.registered = ngw_RegisterClass(state, kClassName);
  cls.arrow = LoadCursorA(nullptr, IDC_ARROW);
  cls.busy = LoadCursorA(nullptr, IDC_WAIT);
  // Without the program's own link cursor the system's hand serves.
  cls.link = LoadCursorA(state->instance, "hyperlnk");
  if (cls.link == nullptr) cls.link = LoadCursorA(nullptr, IDC_HAND);
}

ngw_ImageDisplayImpC::~ngw_ImageDisplayImpC() {
  // The tool tip is created without an owner, so destroying the picture's window would not take it
  // along.
  if (toolTip_ != nullptr && IsWindow(toolTip_)) (void)DestroyWindow(toolTip_);
  toolTip_ = nullptr;
  // The window goes before the bitmaps, so no paint can reach a bitmap that is already deleted.
  DestroyChild(&window_, attached_);
  if (bitmap_ != nullptr) (void)DeleteObject(bitmap_);
  if (composed_ != nullptr) (void)DeleteObject(composed_);
}

// The same pointer set again still marks the display dirty, so its image is reloaded. A null image
// loads nothing, and the bitmap already loaded stays.
void ngw_ImageDisplayImpC::SetImage(const ngi_ImageSpecC* image) {
  image_ = image;
  dirty_ = true;
}

// The image's module name serves as the link text. A missing and an empty one both come back as
// null, so callers test for null alone.
const char* ngw_ImageDisplayImpC::LinkText() const {
  const char* link = image_ != nullptr ? image_->GetModuleName() : nullptr;
  return link != nullptr && *link != '\0' ? link : nullptr;
}

bool ngw_ImageDisplayImpC::LoadByName(const char* name, uint32_t* failure) {
  HBITMAP bitmap = nullptr;
  uint32_t error = 0;
  if (name[0] == '%') {
    std::string resource = name + 1;
    HINSTANCE module = state_->instance;
    const size_t at = resource.find('@');
    if (at != std::string::npos) {
      // The library's bitmap is read from its resource folder: the library
      // itself is never loaded, so none of its code runs.
      const std::string library = resource.substr(at + 1);
      resource.resize(at);
      const std::string file = OsFindLibraryFile(library.c_str(), &error);
      module = file.empty() ? nullptr : ResourceModuleOfFile(file);
      if (module == nullptr) {
        *failure = error;
        return false;
      }
    }
    bitmap = LoadResourceBitmap(module, resource.c_str());
  } else {
    bitmap = static_cast<HBITMAP>(LoadImageA(
        nullptr, name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION | LR_DEFAULTSIZE | LR_LOADFROMFILE));
  }
  if (bitmap == nullptr) {
    *failure = GetLastError();
    return false;
  }
  BITMAP description;
  // The size is needed for the window, so a bitmap that cannot be described counts as not loaded.
  // The error is read before DeleteObject, which could replace it.
  if (GetObjectA(bitmap, sizeof description, &description) == 0) {
    *failure = GetLastError();
    (void)DeleteObject(bitmap);
    return false;
  }
  if (bitmap_ != nullptr) (void)DeleteObject(bitmap_);
  bitmap_ = bitmap;
  width_ = description.bmWidth;
  height_ = description.bmHeight;
  loadedName_ = name;
  return true;
}

// Clears the old picture first, so every way out leaves a consistent state: the requested image,
// the logo, or no bitmap with a size of 0 by 0. Dropping composed_ makes the next paint build a
// new copy.
void ngw_ImageDisplayImpC::Load() {
  if (composed_ != nullptr) (void)DeleteObject(composed_);
  composed_ = nullptr;
  width_ = height_ = 0;
  loadedName_.clear();
  if (bitmap_ != nullptr) (void)DeleteObject(bitmap_);
  bitmap_ = nullptr;
  const char* name = image_ != nullptr ? image_->GetImageName() : nullptr;
  if (name == nullptr) return;
  uint32_t error = 0;
  if (LoadByName(name, &error)) return;
  // Whatever could not be shown, the program's logo stands in.
  if (std::strcmp(name, "%logo") != 0) {
    HBITMAP logo = LoadResourceBitmap(state_->instance, kLogo);
    BITMAP description;
    if (logo != nullptr && GetObjectA(logo, sizeof description, &description) != 0) {
      bitmap_ = logo;
      width_ = description.bmWidth;
      height_ = description.bmHeight;
      loadedName_ = "%logo";
      LogNotLoaded(kMsgUiImageNotLoaded, name, error);
      return;
    }
    // Reached with a bitmap only when its size could not be read; it was not stored, so it is
    // freed here.
    if (logo != nullptr) (void)DeleteObject(logo);
  }
  LogNotLoaded(kMsgUiImageNotShown, name, error);
}

// Loading comes first because the window is created with the picture's size. If the window cannot
// be created, the early return leaves dirty_ set, and the next call loads and tries again.
void ngw_ImageDisplayImpC::Update() {
  if (dirty_ && image_ != nullptr) Load();
  if (Class().registered) {
    if (window_ == nullptr) {
      window_ = CreateWindowExA(0, kClassName, "", WS_CHILD, 0, 0, width_, height_,
                                state_->mainWindow, nullptr, state_->instance, nullptr);
      if (window_ == nullptr) return;
      Attach(window_);
      if (const char* link = LinkText()) {
        toolTip_ = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, TTS_ALWAYSTIP, 0, 0, 0, 0, nullptr,
                                   nullptr, state_->instance, nullptr);
        if (toolTip_ != nullptr) {
          toolRect_ = RECT{0, 0, width_, height_};
          TOOLINFOA info;
          info.hwnd = window_;
          info.rect = toolRect_;
          info.hinst = state_->instance;
          info.lpszText = const_cast<char*>(link);
          // A tool tip that did not accept the picture as its tool is of no use and is dropped;
          // the picture then works without one.
          if (SendMessageA(toolTip_, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)) == 0) {
            (void)DestroyWindow(toolTip_);
            toolTip_ = nullptr;
          }
        }
      }
    }
    // An image that could not be loaded takes no place in the main window;
    // a new image of another size is placed again.
    RECT now{};
    (void)GetClientRect(window_, &now);
    // A client rectangle starts at 0, 0, so right and bottom are the width and height. After a
    // placed picture of 100 by 60, another of that size is only repainted, while one of 100 by 80
    // is placed again.
    const bool resized = now.right != width_ || now.bottom != height_;
    if ((!attached_ || (dirty_ && resized)) && width_ > 0 && height_ > 0) {
      (void)SetWindowPos(window_, nullptr, 0, 0, width_, height_, 0);
      if (state_->mainWindow != nullptr) {
        (void)SendMessageA(state_->mainWindow, kNgwSetSlot, reinterpret_cast<WPARAM>(window_),
                           placement_ | 0x100);
      }
      // Also tells the destructor, through DestroyChild, that the window had been placed.
      attached_ = true;
    }
    // UpdateWindow paints at once, without waiting for the message loop to deliver the paint
    // message.
    if (dirty_) {
      (void)InvalidateRect(window_, nullptr, 1);
      (void)UpdateWindow(window_);
    }
  }
  dirty_ = false;
}

void ngw_ImageDisplayImpC::OpenLink() {
  const char* link = LinkText();
  if (link == nullptr) return;
  // Only web addresses open: a link text is a setting's, and the shell
  // would run a command or open any file.
  if (!ngw_IsWebAddress(link)) {
    if (log_LogManagerI* log = log_GetLogManager()) {
      IgnoreStatus(log->Log('G', 0, kMsgUiWebAddressRefused,
                            StatusDefaultText(kMsgUiWebAddressRefused), link),
                   "a log line that cannot be written has nowhere else to go");
    }
    return;
  }
  // While this is set, a mouse move keeps the busy cursor instead of going back to the link
  // cursor.
  opening_ = true;
  (void)SetCursor(Class().busy);
  (void)wyk_ShellExecute(link);
  opening_ = false;
  (void)SetCursor(Class().link);
}

LRESULT ngw_ImageDisplayImpC::WindowProc(HWND window, uint32_t message, WPARAM wParam,
                                         LPARAM lParam) {
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      // Relaying does not consume the message: it goes on to the second switch. The tool tip is
      // then raised to the top without being moved, resized or activated.
      if (toolTip_ != nullptr) {
        MSG relayed{};
        relayed.window = window;
        relayed.message = message;
        relayed.wParam = wParam;
        relayed.lParam = lParam;
        (void)SendMessageA(toolTip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
        (void)SetWindowPos(toolTip_, nullptr, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
      }
      break;
    default:
      break;
  }
  switch (message) {
    case WM_PAINT:
      // Without a bitmap the default procedure handles the message. It validates the window;
      // otherwise Windows would keep sending paint messages.
      if (bitmap_ == nullptr) break;
      ngw_Paint(window, [this](HDC dc, const PAINTSTRUCT&) { Paint(dc); });
      return 0;
    case WM_MOUSEMOVE:
      (void)SetCursor(LinkText() != nullptr ? (opening_ ? Class().busy : Class().link)
                                            : Class().arrow);
      break;
    case WM_LBUTTONDOWN:
      if (bitmap_ != nullptr) mouseDown_ = true;
      break;
    case WM_LBUTTONUP:
      // A release without an earlier press in this window is ignored. Clearing the flag lets one
      // press open the link once.
      if (bitmap_ != nullptr && mouseDown_) {
        mouseDown_ = false;
        OpenLink();
      }
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void ngw_ImageDisplayImpC::Paint(HDC dc) {
  // The picture goes through a bitmap of the largest size shown, so a
  // larger image is clipped to it; that bitmap is kept while the image and
  // the face stay.
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  if (composed_ == nullptr || composedFace_ != face) {
    if (composed_ != nullptr) (void)DeleteObject(composed_);
    composed_ = CreateCompatibleBitmap(dc, kNgwImageMaxWidth, kNgwImageMaxHeight);
    composedFace_ = face;
    // Two memory contexts are needed because each holds one bitmap at a time: one is the source,
    // the other the clipped copy. Of an image 150 wide and 200 high, the first 115 columns and all
    // 200 rows are kept.
    HDC image = CreateCompatibleDC(dc);
    HDC clipped = CreateCompatibleDC(dc);
    const HGDIOBJ oldImage = SelectObject(image, bitmap_);
    const HGDIOBJ oldClipped = SelectObject(clipped, composed_);
    const RECT all{0, 0, kNgwImageMaxWidth, kNgwImageMaxHeight};
    (void)FillRect(clipped, &all, GetSysColorBrush(COLOR_BTNFACE));
    (void)BitBlt(clipped, 0, 0, kNgwImageMaxWidth, kNgwImageMaxHeight, image, 0, 0, SRCCOPY);
    // A bitmap still selected in a device context cannot be deleted, so both are taken out before
    // the contexts go.
    if (oldImage != nullptr) (void)SelectObject(image, oldImage);
    if (oldClipped != nullptr) (void)SelectObject(clipped, oldClipped);
    (void)DeleteDC(image);
    (void)DeleteDC(clipped);
  }
  HDC shown = CreateCompatibleDC(dc);
  const HGDIOBJ oldShown = SelectObject(shown, composed_);
  (void)BitBlt(dc, 0, 0, width_, height_, shown, 0, 0, SRCCOPY);
  if (oldShown != nullptr) (void)SelectObject(shown, oldShown);
  (void)DeleteDC(shown);
}

ngw_ImageInteractionC::ngw_ImageInteractionC(ngw_GUIStateC* state, uint32_t placement)
    : state_(state), placement_(placement) {}

ngw_ImageInteractionC::~ngw_ImageInteractionC() { Show(false); }

// Each Show(true) passes the current image on again and thereby reloads it, even when it is
// already shown. Hiding without a display does nothing, so repeated calls and the destructor's
// call are harmless.
void ngw_ImageInteractionC::Show(bool show) {
  if (show) {
    if (display_ == nullptr) display_ = new ngw_ImageDisplayImpC(state_, placement_);
    display_->SetImage(GetImage());
    display_->Update();
    return;
  }
  if (display_ == nullptr) return;
  display_->Update();
  delete display_;
  display_ = nullptr;
}

// Does not fetch the current image again. It completes what the last Show left undone, such as a
// window that could not be created.
void ngw_ImageInteractionC::Refresh() {
  if (display_ != nullptr) display_->Update();
}
