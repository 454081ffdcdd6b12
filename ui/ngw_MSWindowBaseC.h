// ngw_MSWindowBaseC: the base of every window object of the graphical user
// interface, and the one window procedure all their classes register.
//
// ngw_SharedWindowProc finds the object that owns a window in a
// process-wide list (the object attached last wins) and calls its
// WindowProc; messages for a window no object is attached to (those sent
// while CreateWindowExA runs, before Attach) go to DefWindowProcA.
#pragma once

#include <cstdint>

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
  ngw_GUIStateC* state_;
};

LRESULT ngw_SharedWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

// Edit controls: selecting the whole text whenever the edit gets the
// focus (the edit class's procedure is kept the first time), and the
// margins of the query dialogs.
void ngw_SubclassEditSelectAll(HWND edit);
void ngw_SetEditMargins(HWND edit);
