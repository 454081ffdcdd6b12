// The window layer's windows and classes: creation and destruction, the
// tree of windows, places and sizes, texts, window longs, showing and
// enabling.
#include "os/window/WindowCore.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "os/errors/Win32Error.h"
#include "os/window/ControlsCore.h"
#include "os/window/Gdi.h"
#include "os/window/Window.h"

namespace window_internal {

namespace {

// The queue procedure of every window of the layer: the layer's record
// decides (a message for a window the layer has forgotten is answered 0).
intptr_t CoreQueueProc(HwndT window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // Peek is used so that a stale message leaves the thread's last error alone. DestroyWindow calls
  // the procedures with WM_DESTROY itself, so one that comes through the queue for a record
  // already marked destroying is dropped; otherwise the window would see it twice.
  WindowT* record = Peek(window);
  if (record == nullptr || (message == WM_DESTROY && record->destroying)) return 0;
  return Deliver(record, message, wParam, lParam);
}

// Scans the registered classes, comparing names without case. The shared_ptr lets a caller, or a
// window made from the class, keep it after UnregisterClassA has taken it off the list.
std::shared_ptr<ClassT> FindClass(const char* name) {
  if (name == nullptr) return nullptr;
  // The controls' classes exist in every process, as the system's do.
  EnsureControlClasses();
  // The lock is taken only after the control classes exist: registering a class takes the same
  // mutex, and std::mutex is not recursive.
  StateT& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  for (const auto& cls : state.classes) {
    if (strcasecmp(cls->name.c_str(), name) == 0) return cls;
  }
  return nullptr;
}

// Brings a width or height into 0..32767: -5 becomes 0 and 40000 becomes 32767. CW_USEDEFAULT also
// gives 0, as the layer picks no default size.
int32_t ClampSize(int32_t value) {
  if (value == CW_USEDEFAULT || value < 0) return 0;
  return std::min(value, 32767);
}

// Appends the window and everything below it, each parent before its children. For A with children
// B and D, and C inside B, the list is A, B, C, D; DestroyWindow relies on this order and on its
// reverse.
void CollectTree(HWND window, std::vector<HWND>* out) {
  WindowT* record = Peek(window);
  if (record == nullptr) return;
  out->push_back(window);
  for (HWND child : std::vector<HWND>(record->children)) CollectTree(child, out);
}

// The window's client origin in screen coordinates.
POINT ClientOriginOnScreen(const WindowT& window) {
  // Adds up client origins from the window to its top-level window, because a child's rect counts
  // from its parent's client corner. A top-level window at (100, 50) with insets 3 and 22 has its
  // origin at (103, 72); a frameless child at (10, 10) then has (113, 82).
  const RECT insets = NonClientInsets(window.style, window.exStyle, window.parent == nullptr);
  POINT origin{window.rect.left + insets.left, window.rect.top + insets.top};
  if (window.parent != nullptr) {
    if (const WindowT* parent = Peek(window.parent)) {
      const POINT parentOrigin = ClientOriginOnScreen(*parent);
      origin.x += parentOrigin.x;
      origin.y += parentOrigin.y;
    }
  }
  return origin;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

StateT& State() {
  // Leaked on purpose: windows of other threads may go while the process's
  // static objects are destroyed.
  static StateT* state = [] {
    auto* made = new StateT();
    return made;
  }();
  return *state;
}

// Looks a record up without touching the last error. The lock covers only the lookup: the map owns
// the record, and the pointer dies when DestroyWindow erases it. Code that has run a window
// procedure must therefore Peek again before it uses a record.
WindowT* Peek(HWND window) {
  if (window == nullptr) return nullptr;
  StateT& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  auto it = state.windows.find(window);
  return it == state.windows.end() ? nullptr : it->second.get();
}

// The lookup for calls that must report a bad handle: the same as Peek, but a miss sets the last
// error.
WindowT* Find(HWND window) {
  WindowT* record = Peek(window);
  if (record == nullptr) SetLastError(kErrorInvalidWindowHandle);
  return record;
}

// Tests an address against the set kept by AddObject and RemoveObject. The pointer is only
// compared, not followed, so a stale handle can be asked about.
bool IsLiveObject(const void* object) {
  if (object == nullptr) return false;
  StateT& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  return state.objects.count(object) != 0;
}

void AddObject(const void* object) {
  StateT& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.objects.insert(object);
}

void RemoveObject(const void* object) {
  StateT& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  state.objects.erase(object);
}

// Gives the thickness of the frame on each side. Only one of the caption, dialog frame and border
// cases applies, in that order, and a client edge is added on top. With a frame of 3 and a caption
// of 19, a captioned top-level window gets 3 at left, right and bottom and 22 at the top.
RECT NonClientInsets(uint32_t style, uint32_t exStyle, bool topLevel) {
  RECT insets;
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so both must be there; a test for nonzero
  // would give a window with a plain border a caption. A child with WS_CAPTION falls through to
  // the dialog frame and gets no caption height.
  if (topLevel && (style & WS_CAPTION) == WS_CAPTION) {
    insets.left = insets.right = GetSystemMetrics(SM_CXDLGFRAME);
    insets.bottom = GetSystemMetrics(SM_CYDLGFRAME);
    insets.top = insets.bottom + GetSystemMetrics(SM_CYCAPTION);
  } else if ((style & WS_DLGFRAME) != 0) {
    insets.left = insets.right = GetSystemMetrics(SM_CXDLGFRAME);
    insets.top = insets.bottom = GetSystemMetrics(SM_CYDLGFRAME);
  } else if ((style & WS_BORDER) != 0) {
    insets.left = insets.right = GetSystemMetrics(SM_CXBORDER);
    insets.top = insets.bottom = GetSystemMetrics(SM_CYBORDER);
  }
  if ((exStyle & WS_EX_CLIENTEDGE) != 0) {
    insets.left += GetSystemMetrics(SM_CXEDGE);
    insets.right += GetSystemMetrics(SM_CXEDGE);
    insets.top += GetSystemMetrics(SM_CYEDGE);
    insets.bottom += GetSystemMetrics(SM_CYEDGE);
  }
  return insets;
}

// Climbs the parent links; a top-level window gives itself. The result is null when a parent on
// the way is no longer known.
WindowT* TopLevelOf(WindowT* window) {
  while (window != nullptr && window->parent != nullptr) window = Peek(window->parent);
  return window;
}

// Stricter than IsWindowVisible: a minimised top-level window counts as not shown, and so does
// everything inside it. A broken parent chain also answers false.
bool IsShownWithParents(const WindowT* window) {
  while (window != nullptr) {
    if ((window->style & WS_VISIBLE) == 0) return false;
    if (window->parent == nullptr) return !window->minimised;
    window = Peek(window->parent);
  }
  return false;
}

// Finds where the client area lies on the top-level window's canvas and which part of it may be
// drawn, by asking the parent first. In a 200 x 100 parent client, a frameless 80 x 30 child at
// (150, 20) gets the origin (150, 20) and the clip (150, 20, 200, 50). On false nothing has been
// written to the outputs.
bool ClientOnCanvas(const WindowT& window, POINT* origin, RECT* clip, WindowT** top) {
  const RECT insets = NonClientInsets(window.style, window.exStyle, window.parent == nullptr);
  const int32_t width =
      std::max(0, window.rect.right - window.rect.left - insets.left - insets.right);
  const int32_t height =
      std::max(0, window.rect.bottom - window.rect.top - insets.top - insets.bottom);
  // The canvas holds just the client area, so a top-level window starts at (0, 0) whatever its
  // place on the screen or its frame.
  if (window.parent == nullptr) {
    *origin = POINT{0, 0};
    *clip = RECT{0, 0, width, height};
    if (top != nullptr) *top = const_cast<WindowT*>(&window);
    return true;
  }
  const WindowT* parent = Peek(window.parent);
  if (parent == nullptr) return false;
  POINT parentOrigin;
  RECT parentClip;
  if (!ClientOnCanvas(*parent, &parentOrigin, &parentClip, top)) return false;
  origin->x = parentOrigin.x + window.rect.left + insets.left;
  origin->y = parentOrigin.y + window.rect.top + insets.top;
  clip->left = std::max(parentClip.left, origin->x);
  clip->top = std::max(parentClip.top, origin->y);
  clip->right = std::min(parentClip.right, origin->x + width);
  clip->bottom = std::min(parentClip.bottom, origin->y + height);
  // A child wholly outside its parent would get a negative extent; it is cut to an empty clip
  // instead. A child starting at x 250 in a client 200 wide has left 250 and right 200, and right
  // becomes 250.
  if (clip->right < clip->left) clip->right = clip->left;
  if (clip->bottom < clip->top) clip->bottom = clip->top;
  return true;
}

// Takes the focus away when the window or any descendant has it; otherwise does nothing.
void DropFocusWithin(HWND window) {
  StateT& state = State();
  HWND focus = state.focus;
  if (focus == nullptr || (focus != window && !IsChild(window, focus))) return;
  // Cleared before the message goes out, so the handler already finds no focus in the shared
  // state. The wParam of 0 says that no window gains it.
  state.focus = nullptr;
  if (WindowT* record = Peek(focus)) Deliver(record, WM_KILLFOCUS, 0, 0);
}

}  // namespace window_internal

using namespace window_internal;

ATOM RegisterClassA(const WNDCLASSA* wndClass) {
  if (wndClass == nullptr || wndClass->lpszClassName == nullptr ||
      wndClass->lpszClassName[0] == '\0' || wndClass->lpfnWndProc == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  // Because FindClass sets up the control classes first, a program cannot take the name of one of
  // them.
  if (FindClass(wndClass->lpszClassName) != nullptr) {
    SetLastError(kErrorClassAlreadyExists);
    return 0;
  }
  auto cls = std::make_shared<ClassT>();
  cls->name = wndClass->lpszClassName;
  cls->wc = *wndClass;
  // The caller's strings need not outlive the call. The name is kept in the class's own string and
  // the pointers are dropped, so no stored copy can dangle.
  cls->wc.lpszClassName = nullptr;
  cls->wc.lpszMenuName = nullptr;
  // This becomes the size of each window's extra vector, so a negative count must not get through:
  // -1 gives 0 and 5000 gives 4096.
  cls->wc.cbWndExtra = std::clamp(wndClass->cbWndExtra, 0, 4096);
  StateT& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  cls->atom = state.nextAtom++;
  state.classes.push_back(cls);
  return cls->atom;
}

BOOL UnregisterClassA(const char* className, HINSTANCE /*instance*/) {
  std::shared_ptr<ClassT> cls = FindClass(className);
  if (cls == nullptr) {
    SetLastError(kErrorClassDoesNotExist);
    return 0;
  }
  StateT& state = State();
  std::lock_guard<std::mutex> guard(state.mutex);
  // Only the list entry goes. Windows of the class hold their own reference and carry on, while
  // the name is free to be registered again.
  std::erase(state.classes, cls);
  return 1;
}

BOOL GetClassInfoA(HINSTANCE /*instance*/, const char* className, WNDCLASSA* out) {
  std::shared_ptr<ClassT> cls = FindClass(className);
  if (cls == nullptr || out == nullptr) {
    SetLastError(kErrorClassDoesNotExist);
    return 0;
  }
  *out = cls->wc;
  // The stored copy has no name pointer, so the caller gets back the one it passed in, which lives
  // as long as the caller keeps it. The menu name stays null.
  out->lpszClassName = className;
  return 1;
}

int GetClassNameA(HWND window, char* buffer, int size) {
  WindowT* record = Find(window);
  if (record == nullptr) return 0;
  if (buffer == nullptr || size <= 0) {
    SetLastError(kErrorInsufficientBuffer);
    return 0;
  }
  // One byte is kept for the NUL: with size 5, "Button" is copied as "Butt" and 4 is returned.
  const size_t length = std::min(record->cls->name.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, record->cls->name.data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

HWND CreateWindowExA(uint32_t exStyle, const char* className, const char* windowName,
                     uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                     HWND parent, HMENU menu, HINSTANCE instance, void* param) {
  std::shared_ptr<ClassT> cls = FindClass(className);
  if (cls == nullptr) {
    SetLastError(kErrorCannotFindWndClass);
    return nullptr;
  }
  const bool child = (style & WS_CHILD) != 0;
  if (child && parent == nullptr) {
    SetLastError(kErrorTlwWithWschild);
    return nullptr;
  }
  WindowT* parentRecord = nullptr;
  if (parent != nullptr && parent != GetDesktopWindow()) {
    parentRecord = Find(parent);
    if (parentRecord == nullptr) return nullptr;
  }
  MessageQueueI& queue = ThreadMessageQueue();
  // The handle comes from the calling thread's queue, which ties the window to that thread.
  // CoreQueueProc finds the record by handle, so messages that arrive before the record is in the
  // map are answered 0.
  HWND hwnd = queue.CreateWindow(&CoreQueueProc, nullptr);
  if (hwnd == nullptr) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  auto owned = std::make_unique<WindowT>();
  WindowT* record = owned.get();
  record->hwnd = hwnd;
  record->thread = queue.ThreadId();
  record->cls = cls;
  // Each window has its own copy of the procedure, so SetWindowLongA with GWL_WNDPROC changes this
  // window and not the others of its class.
  record->proc = cls->wc.lpfnWndProc;
  // Only children live inside a parent; any other window is top-level
  // (its "parent" would be its owner, which this layer does not track).
  record->parent = child ? parent : nullptr;
  // WS_VISIBLE is held back so that the ShowWindow call at the end sees a hidden window turn
  // visible and marks it for painting. The CREATESTRUCTA still carries the style as it was asked
  // for.
  record->style = style & ~WS_VISIBLE;
  record->exStyle = exStyle;
  // For a child the menu argument is its id; for a top-level window it is not kept as one.
  record->id = child ? reinterpret_cast<intptr_t>(menu) : 0;
  record->instance = instance;
  record->extra.assign(static_cast<size_t>(cls->wc.cbWndExtra), 0);
  const int32_t left = x == CW_USEDEFAULT ? 0 : x;
  const int32_t top = y == CW_USEDEFAULT ? 0 : y;
  record->rect = RECT{left, top, left + ClampSize(width), top + ClampSize(height)};
  if (windowName != nullptr) record->text = windowName;
  // Only top-level windows own a canvas; a child is drawn on that of its top-level window.
  if (!child) record->canvas = std::make_unique<CanvasT>();
  {
    StateT& state = State();
    // The record moves into the map here, and the raw pointer stays good because the object itself
    // does not move. The lock must end with this block, as the messages sent below look the record
    // up under the same mutex.
    std::lock_guard<std::mutex> guard(state.mutex);
    state.windows.emplace(hwnd, std::move(owned));
  }
  // Linked before WM_NCCREATE, so creation handlers already find the window among its parent's
  // children. Appending keeps the creation order that GetChildWindows promises.
  if (child) parentRecord->children.push_back(hwnd);
  if (!child) CurrentWindowBackend().WindowCreated(hwnd);

  CREATESTRUCTA create;
  create.lpCreateParams = param;
  create.hInstance = instance;
  create.hMenu = menu;
  create.hwndParent = parent;
  create.cx = record->rect.right - record->rect.left;
  create.cy = record->rect.bottom - record->rect.top;
  create.x = left;
  create.y = top;
  create.style = style;
  create.lpszName = windowName;
  create.lpszClass = className;
  create.dwExStyle = exStyle;
  // The two messages refuse differently: WM_NCCREATE with 0, WM_CREATE with -1. After a refused
  // WM_NCCREATE, WM_CREATE is not sent.
  if (SendMessageA(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0 ||
      SendMessageA(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    (void)DestroyWindow(hwnd);
    // Set after DestroyWindow, whose handlers may have changed the last error.
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  if (!child) CurrentWindowBackend().WindowTitled(hwnd, record->text);
  // SW_SHOWNA shows the window without making it the foreground window.
  if ((style & WS_VISIBLE) != 0 && Peek(hwnd) != nullptr) (void)ShowWindow(hwnd, SW_SHOWNA);
  return Peek(hwnd) != nullptr ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND window) {
  WindowT* record = Find(window);
  if (record == nullptr) return 0;
  // A handler that destroys the window again during its own destruction gets success, and nothing
  // runs twice.
  if (record->destroying) return 1;
  std::vector<HWND> tree;
  CollectTree(window, &tree);
  // The whole tree is marked before any handler runs, so a handler that calls DestroyWindow on a
  // child of the tree also returns at once.
  for (HWND hwnd : tree) {
    if (WindowT* r = Peek(hwnd)) r->destroying = true;
  }
  StateT& state = State();
  // Remembered now because the record is gone by the time the backend is told.
  const bool topLevel = record->parent == nullptr;
  if ((record->style & WS_VISIBLE) != 0) {
    record->style &= ~WS_VISIBLE;
    // Done while the record still has its rectangle and parent, which say what area has to be
    // painted again.
    if (!topLevel) InvalidatePlace(record);
  }
  DropFocusWithin(window);
  if (state.foreground == window) state.foreground = nullptr;
  for (HWND hwnd : tree) {
    // Called directly, since CoreQueueProc drops WM_DESTROY for a record marked destroying. Each
    // handle is looked up again because an earlier handler may have removed it.
    if (WindowT* r = Peek(hwnd)) r->proc(hwnd, WM_DESTROY, 0, 0);
  }
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    if (WindowT* r = Peek(*it)) r->proc(*it, WM_NCDESTROY, 0, 0);
  }
  if (!topLevel) {
    // Only the root of the tree has to be unlinked; the child lists below it vanish with their
    // records. It waits until the handlers are done, so they still see the tree whole.
    if (WindowT* parent = Peek(record->parent)) std::erase(parent->children, window);
  }
  MessageQueueI& queue = ThreadMessageQueue();
  // Each record goes before its queue window, so whatever the queue still delivers finds no record
  // and is answered 0. The lock is released in between because CoreQueueProc takes it.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    {
      std::lock_guard<std::mutex> guard(state.mutex);
      state.windows.erase(*it);
    }
    (void)queue.DestroyWindow(*it);
  }
  if (topLevel) CurrentWindowBackend().WindowDestroyed(window);
  return 1;
}

BOOL IsWindow(HWND window) { return Peek(window) != nullptr ? 1 : 0; }

// True for a descendant at any depth. A window is not its own child, and a null parent matches
// nothing.
BOOL IsChild(HWND parent, HWND window) {
  WindowT* record = Peek(window);
  while (record != nullptr && record->parent != nullptr) {
    if (record->parent == parent) return 1;
    record = Peek(record->parent);
  }
  return 0;
}

// Null without an error for a top-level window, even one created with a parent argument, as that
// owner is not kept.
HWND GetParent(HWND window) {
  WindowT* record = Find(window);
  return record != nullptr ? record->parent : nullptr;
}

int GetChildWindows(HWND window, HWND* out, int count) {
  WindowT* record = Find(window);
  if (record == nullptr) return 0;
  // Fills what fits but returns the full number: with 5 children and count 3, three handles are
  // written and 5 is returned. A count of 0 only counts, and out is not touched.
  for (int i = 0; i < count && i < static_cast<int>(record->children.size()); ++i) {
    out[i] = record->children[static_cast<size_t>(i)];
  }
  return static_cast<int>(record->children.size());
}

BOOL ShowWindow(HWND window, int command) {
  WindowT* record = Find(window);
  if (record == nullptr) return 0;
  const BOOL wasVisible = (record->style & WS_VISIBLE) != 0 ? 1 : 0;
  const bool topLevel = record->parent == nullptr;
  // Must come before the backend is fetched, because loading the display may install another one.
  if (topLevel && command != SW_HIDE) EnsureDesktopDisplay();
  WindowBackendI& backend = CurrentWindowBackend();
  if (command == SW_HIDE) {
    if (!wasVisible) return 0;
    record->style &= ~WS_VISIBLE;
    DropFocusWithin(window);
    if (topLevel) {
      if (State().foreground == window) State().foreground = nullptr;
      backend.WindowShown(window, false);
    } else {
      InvalidatePlace(record);
    }
    return wasVisible;
  }
  record->style |= WS_VISIBLE;
  const bool wasMinimised = record->minimised;
  if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) {
    // Only a top-level window can be minimised; for a child these commands just show it.
    if (topLevel && !record->minimised) {
      record->minimised = true;
      DropFocusWithin(window);
      Deliver(record, WM_SIZE, SIZE_MINIMIZED, 0);
    }
  } else if ((command == SW_RESTORE || command == SW_SHOWNORMAL) && record->minimised) {
    record->minimised = false;
    RECT client;
    (void)GetClientRect(window, &client);
    // The client size is packed with the width in the low word: 800 x 600 gives 600 * 65536 + 800.
    Deliver(record, WM_SIZE, SIZE_RESTORED,
            MAKELPARAM(static_cast<uint16_t>(client.right), static_cast<uint16_t>(client.bottom)));
  }
  // The WM_SIZE handlers above may have destroyed the window, and the record with it.
  if (Peek(window) == nullptr) return wasVisible;
  // Showing a window that is shown already, in the same state, changes
  // nothing on the screen: its tree is not painted again.
  if (!wasVisible || record->minimised != wasMinimised) InvalidatePlace(record);
  if (topLevel) {
    backend.WindowShown(window, true);
    if (!record->minimised && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE) {
      (void)SetForegroundWindow(window);
    }
  }
  return wasVisible;
}

// A minimised window still counts as visible here, unlike in IsShownWithParents.
BOOL IsWindowVisible(HWND window) {
  WindowT* record = Peek(window);
  while (record != nullptr) {
    if ((record->style & WS_VISIBLE) == 0) return 0;
    if (record->parent == nullptr) return 1;
    record = Peek(record->parent);
  }
  return 0;
}

BOOL IsIconic(HWND window) {
  WindowT* record = Peek(window);
  return record != nullptr && record->minimised ? 1 : 0;
}

BOOL EnableWindow(HWND window, BOOL enable) {
  WindowT* record = Find(window);
  if (record == nullptr) return 0;
  const BOOL wasDisabled = (record->style & WS_DISABLED) != 0 ? 1 : 0;
  // Both sides are equal when nothing would change: enabling an enabled window compares true with
  // true and returns 0, disabling a disabled one compares false with false and returns 1. No
  // WM_ENABLE is sent then.
  if ((enable != 0) == (wasDisabled == 0)) return wasDisabled;
  if (enable != 0) {
    record->style &= ~WS_DISABLED;
  } else {
    // Set before the focus is dropped, so a WM_KILLFOCUS handler that asks for the focus back
    // finds the window disabled.
    record->style |= WS_DISABLED;
    DropFocusWithin(window);
  }
  // The WM_KILLFOCUS handler may have destroyed the window, and the WM_ENABLE handler may do so
  // too, hence a fresh lookup before each use.
  if (WindowT* again = Peek(window)) {
    Deliver(again, WM_ENABLE, enable != 0 ? 1 : 0, 0);
    if (WindowT* still = Peek(window)) InvalidateArea(still, nullptr, true);
  }
  return wasDisabled;
}

namespace {

// The top-level window whose system menu menu is (the menu is its
// window's handle), or null.
WindowT* SystemMenuOwner(HMENU menu, uint32_t item, uint32_t flags) {
  if ((flags & MF_BYPOSITION) != 0 || item != SC_CLOSE) return nullptr;
  WindowT* record = Peek(reinterpret_cast<HWND>(menu));
  return record != nullptr && record->parent == nullptr ? record : nullptr;
}

}  // namespace

HMENU GetSystemMenu(HWND window, BOOL /*revert*/) {
  WindowT* record = Find(window);
  // The window handle itself serves as the menu handle, so there is no menu object to create or
  // free.
  return record != nullptr && record->parent == nullptr ? reinterpret_cast<HMENU>(window) : nullptr;
}

uint32_t EnableMenuItem(HMENU menu, uint32_t item, uint32_t enable) {
  // The MF_BYPOSITION bit travels in the same word as the new state, so enable doubles as the
  // flags.
  WindowT* record = SystemMenuOwner(menu, item, enable);
  if (record == nullptr) return static_cast<uint32_t>(-1);
  const uint32_t previous = record->closeState;
  // MF_ENABLED is 0, so enabling clears both bits; other bits in the word are not stored.
  record->closeState = enable & (MF_GRAYED | MF_DISABLED);
  return previous;
}

uint32_t GetMenuState(HMENU menu, uint32_t item, uint32_t flags) {
  WindowT* record = SystemMenuOwner(menu, item, flags);
  return record != nullptr ? record->closeState : static_cast<uint32_t>(-1);
}

// A disabled parent disables everything inside it, although the children's own styles do not
// change.
BOOL IsWindowEnabled(HWND window) {
  WindowT* record = Peek(window);
  while (record != nullptr) {
    if ((record->style & WS_DISABLED) != 0) return 0;
    if (record->parent == nullptr) return 1;
    record = Peek(record->parent);
  }
  return 0;
}

BOOL MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height,
                BOOL /*repaint*/) {
  WindowT* record = Find(window);
  if (record == nullptr) return 0;
  const RECT old = record->rect;
  const RECT wanted{x, y, x + ClampSize(width), y + ClampSize(height)};
  if (SameRect(old, wanted)) return 1;
  // The parent paints where the window was and where it goes.
  if (record->parent != nullptr) InvalidatePlace(record);
  record->rect = wanted;
  // Only the top-left corner counts as a move: dragging the right edge sends WM_SIZE alone.
  const bool moved = old.left != wanted.left || old.top != wanted.top;
  const bool sized = old.right - old.left != wanted.right - wanted.left ||
                     old.bottom - old.top != wanted.bottom - wanted.top;
  InvalidatePlace(record);
  const RECT insets = NonClientInsets(record->style, record->exStyle, record->parent == nullptr);
  if (moved) {
    // WM_MOVE reports the client corner, not the window's: a window moved to (100, 50) with insets
    // 3 and 22 reports (103, 72). Each coordinate is cut to 16 bits, so -10 travels as 65526 and
    // the receiver has to sign-extend it.
    Deliver(record, WM_MOVE, 0,
            MAKELPARAM(static_cast<uint16_t>(wanted.left + insets.left),
                       static_cast<uint16_t>(wanted.top + insets.top)));
  }
  if (sized) {
    // The WM_MOVE handler may have destroyed the window.
    if (WindowT* again = Peek(window)) {
      RECT client;
      (void)GetClientRect(window, &client);
      Deliver(
          again, WM_SIZE, SIZE_RESTORED,
          MAKELPARAM(static_cast<uint16_t>(client.right), static_cast<uint16_t>(client.bottom)));
    }
  }
  return 1;
}

BOOL SetWindowPos(HWND window, HWND /*insertAfter*/, int32_t x, int32_t y, int32_t width,
                  int32_t height, uint32_t flags) {
  WindowT* record = Find(window);
  if (record == nullptr) return 0;
  // Parts that the flags exclude are filled from the present rectangle, so MoveWindow sees no
  // change in them and sends no message for them.
  const RECT r = record->rect;
  if ((flags & SWP_NOMOVE) != 0) {
    x = r.left;
    y = r.top;
  }
  if ((flags & SWP_NOSIZE) != 0) {
    width = r.right - r.left;
    height = r.bottom - r.top;
  }
  if (MoveWindow(window, x, y, width, height, (flags & SWP_NOREDRAW) == 0) == 0) return 0;
  if ((flags & SWP_SHOWWINDOW) != 0) (void)ShowWindow(window, SW_SHOWNA);
  // Comes last, so hiding wins when both flags are set.
  if ((flags & SWP_HIDEWINDOW) != 0) (void)ShowWindow(window, SW_HIDE);
  return 1;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
  WindowT* record = Find(window);
  if (record == nullptr) return 0;
  if (rect == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  // A top-level rectangle is already in screen coordinates and needs no shift; a child's is moved
  // by its parent's client origin.
  POINT origin{0, 0};
  if (record->parent != nullptr) {
    if (WindowT* parent = Peek(record->parent)) origin = ClientOriginOnScreen(*parent);
  }
  *rect = RECT{record->rect.left + origin.x, record->rect.top + origin.y,
               record->rect.right + origin.x, record->rect.bottom + origin.y};
  return 1;
}

BOOL GetClientRect(HWND window, RECT* rect) {
  WindowT* record = Find(window);
  if (record == nullptr) return 0;
  if (rect == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  const RECT insets = NonClientInsets(record->style, record->exStyle, record->parent == nullptr);
  *rect =
      RECT{0, 0, std::max(0, record->rect.right - record->rect.left - insets.left - insets.right),
           std::max(0, record->rect.bottom - record->rect.top - insets.top - insets.bottom)};
  return 1;
}

BOOL ClientToScreen(HWND window, POINT* point) {
  WindowT* record = Find(window);
  if (record == nullptr || point == nullptr) return 0;
  const POINT origin = ClientOriginOnScreen(*record);
  point->x += origin.x;
  point->y += origin.y;
  return 1;
}

BOOL ScreenToClient(HWND window, POINT* point) {
  WindowT* record = Find(window);
  if (record == nullptr || point == nullptr) return 0;
  const POINT origin = ClientOriginOnScreen(*record);
  point->x -= origin.x;
  point->y -= origin.y;
  return 1;
}

BOOL AdjustWindowRectEx(RECT* rect, uint32_t style, BOOL /*menu*/, uint32_t exStyle) {
  if (rect == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return 0;
  }
  // There is no window to ask, so a style without WS_CHILD is taken as top-level. With insets 3
  // and 22, (0, 0, 200, 100) grows to (-3, -22, 203, 103).
  const RECT insets = NonClientInsets(style, exStyle, (style & WS_CHILD) == 0);
  rect->left -= insets.left;
  rect->top -= insets.top;
  rect->right += insets.right;
  rect->bottom += insets.bottom;
  return 1;
}

BOOL SetWindowTextA(HWND window, const char* text) {
  if (Find(window) == nullptr) return 0;
  // The text goes through the window procedure, so a class can keep or refuse it in its own way.
  // Null is sent as an empty text, and any nonzero answer becomes 1.
  return SendMessageA(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : ""))
             ? 1
             : 0;
}

int GetWindowTextA(HWND window, char* buffer, int size) {
  if (Find(window) == nullptr) return 0;
  if (buffer == nullptr || size <= 0) return 0;
  return static_cast<int>(SendMessageA(window, WM_GETTEXT, static_cast<WPARAM>(size),
                                       reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND window) {
  if (Find(window) == nullptr) return 0;
  return static_cast<int>(SendMessageA(window, WM_GETTEXTLENGTH, 0, 0));
}

LONG_PTR GetWindowLongA(HWND window, int index) {
  WindowT* record = Find(window);
  if (record == nullptr) return 0;
  switch (index) {
    case GWL_WNDPROC:
      return reinterpret_cast<LONG_PTR>(record->proc);
    case GWL_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(record->instance);
    case GWL_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(record->parent);
    case GWL_ID:
      return record->id;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(record->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(record->exStyle);
    case GWL_USERDATA:
      return record->userData;
    default:
      break;
  }
  // The whole value must fit: with 12 extra bytes and 8-byte values, offsets 0 to 4 pass. The sign
  // is tested first because -1 cast to size_t plus 8 would wrap round to 7 and get through.
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > record->extra.size()) {
    SetLastError(kErrorInvalidIndex);
    return 0;
  }
  LONG_PTR value = 0;
  // Copied bytewise, as the offset need not be aligned for a pointer-sized value.
  std::memcpy(&value, record->extra.data() + index, sizeof value);
  return value;
}

LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value) {
  WindowT* record = Find(window);
  if (record == nullptr) return 0;
  LONG_PTR previous = 0;
  switch (index) {
    case GWL_WNDPROC:
      // A null procedure is refused, since the window's messages are answered by calling it.
      if (value == 0) {
        SetLastError(kErrorInvalidParameter);
        return 0;
      }
      previous = reinterpret_cast<LONG_PTR>(record->proc);
      record->proc = reinterpret_cast<WNDPROC>(value);
      return previous;
    case GWL_ID:
      previous = record->id;
      record->id = value;
      return previous;
    case GWL_STYLE:
      previous = static_cast<LONG_PTR>(record->style);
      // The frame, the client area and whether it shows may change:
      // where it was and where it is now are painted again.
      InvalidatePlace(record);
      record->style = static_cast<uint32_t>(value);
      InvalidatePlace(record);
      return previous;
    case GWL_EXSTYLE:
      previous = static_cast<LONG_PTR>(record->exStyle);
      record->exStyle = static_cast<uint32_t>(value);
      return previous;
    case GWL_USERDATA:
      previous = record->userData;
      record->userData = value;
      return previous;
    case GWL_HINSTANCE:
      previous = reinterpret_cast<LONG_PTR>(record->instance);
      record->instance = reinterpret_cast<HINSTANCE>(value);
      return previous;
    // GWL_HWNDPARENT has no case here: it is negative, so it fails the range test below and the
    // parent cannot be changed.
    default:
      break;
  }
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > record->extra.size()) {
    SetLastError(kErrorInvalidIndex);
    return 0;
  }
  std::memcpy(&previous, record->extra.data() + index, sizeof previous);
  std::memcpy(record->extra.data() + index, &value, sizeof value);
  return previous;
}

HWND GetDesktopWindow() {
  // Made on first use and shared from then on. It gets no record in the state, so Peek does not
  // find it and IsWindow answers 0 for it.
  StateT& state = State();
  if (state.desktop == nullptr) {
    // A queue window that no class procedure backs: it answers nothing and
    // is never painted.
    state.desktop = ThreadMessageQueue().CreateWindow(
        [](HwndT, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; }, nullptr);
  }
  return state.desktop;
}
