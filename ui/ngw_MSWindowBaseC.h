// ngw_MSWindowBaseC: the base of every window object of the graphical user
// interface, and the one window procedure all their classes register.
//
// ngw_SharedWindowProc finds the object that owns a window in a
// process-wide list (the object attached last wins) and calls its
// WindowProc; messages for a window no object is attached to (those sent
// while CreateWindowExA runs, before Attach) go to DefWindowProcA.
#pragma once

#include <cstdint>

#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "os/window/WindowTypes.h"

class ngw_GUIStateC;

class ngw_MSWindowBaseC {
 public:
  explicit ngw_MSWindowBaseC(ngw_GUIStateC* state) : state_(state) {}
  // Detaches the object from every window still attached to it, so the
  // shared procedure never reaches a deleted object.
  virtual ~ngw_MSWindowBaseC();
  ngw_MSWindowBaseC(const ngw_MSWindowBaseC&) = delete;
  ngw_MSWindowBaseC& operator=(const ngw_MSWindowBaseC&) = delete;

  virtual LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
  // Puts (window, this) at the head of the window list.
  virtual void Attach(HWND window);
  // Removes the first entry for window (nothing when there is none).
  virtual void Detach(HWND window);

  ngw_GUIStateC* GetGUIState() const { return state_; }

 protected:
  // Creates a visible child window of the class at rect in parent and
  // attaches it; with slotBits it joins the main window's slots. Null when
  // it cannot be made.
  HWND CreateChild(const char* className, uint32_t exStyle, const RECT& rect, HWND parent,
                   uint32_t slotBits = 0);
  // Detaches and destroys *window (after it left the main window's slots
  // when joined) and forgets it.
  void DestroyChild(HWND* window, bool joined);

  ngw_GUIStateC* state_;
};

// Registers a window class of the GUI (the shared procedure, the button
// face as background). True when the class is there, made now or before.
bool ngw_RegisterClass(ngw_GUIStateC* state, const char* className);

// Runs paint(dc) between BeginPaint and EndPaint.
template <typename PaintT>
void ngw_Paint(HWND window, PaintT paint) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  if (dc == nullptr) return;
  paint(dc, ps);
  (void)EndPaint(window, &ps);
}

// The common ending of a painted child window's procedure: WM_PAINT runs
// paint(dc, ps) between BeginPaint and EndPaint, the mouse shows the
// standard arrow, and every other message goes to DefWindowProcA.
template <typename PaintT>
LRESULT ngw_PaintedWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam,
                              PaintT paint) {
  switch (message) {
    case WM_PAINT:
      ngw_Paint(window, paint);
      return 0;
    case WM_MOUSEMOVE:
      (void)SetCursor(LoadCursorA(nullptr, IDC_ARROW));
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

LRESULT ngw_SharedWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// Fills a window's client area with brush, without an outline.
void ngw_FillClient(HWND window, HDC dc, HBRUSH brush);

// Edit controls: selecting the whole text whenever the edit gets the
// focus (the edit class's procedure is kept the first time), and the
// margins of the query dialogs.
void ngw_SubclassEditSelectAll(HWND edit);
void ngw_SetEditMargins(HWND edit);
