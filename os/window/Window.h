// The window layer: windows, classes, messages, focus, keyboard,
// accelerators, cursors and the settable system colours and metrics, as the
// agent's windows call them on Windows (the drawing calls are in
// os/window/Gdi.h).
//
// A window is a window of the calling thread's message queue
// (os/msgqueue) whose data is the layer's record; every message goes
// through that one queue. Top-level windows have a canvas that the layer's
// renderer paints (the window and all its children, in order) whenever the
// tree has been invalidated, and hands to the display backend
// (os/window/WindowBackend.h); the backend shows it and delivers input.
// Non-client parts (caption, frame) are the display's: a canvas holds the
// client area.
//
// Failures answer as Windows does: 0, null or false, with the last error
// (GetLastError) set: ERROR_INVALID_WINDOW_HANDLE (1400) for a handle that
// is no live window of the layer, ERROR_CANNOT_FIND_WND_CLASS (1407),
// ERROR_CLASS_ALREADY_EXISTS (1410), ERROR_INVALID_INDEX (1413),
// ERROR_INVALID_PARAMETER (87), ERROR_INVALID_ACCEL_HANDLE (1403).
// Everything runs on the thread that made the windows.
#pragma once

#include <cstdint>

#include "os/window/WindowTypes.h"

// ---- classes
// The class's atom; 0 when the name is taken (ERROR_CLASS_ALREADY_EXISTS)
// or missing. Names compare ignoring case.
ATOM RegisterClassA(const WNDCLASSA* wndClass);
BOOL UnregisterClassA(const char* className, HINSTANCE instance);
BOOL GetClassInfoA(HINSTANCE instance, const char* className, WNDCLASSA* out);
// The class name, cut to size - 1 characters; its length, 0 on failure.
int GetClassNameA(HWND window, char* buffer, int size);

// ---- windows
// Sends WM_NCCREATE and WM_CREATE (lParam the CREATESTRUCTA), then shows
// the window when the style has WS_VISIBLE. A child (WS_CHILD) needs a
// parent window (ERROR_TLW_WITH_WSCHILD) and takes hMenu as its id; a
// negative size counts as 0. Null when the class is unknown, the parent
// is no window, or WM_NCCREATE or WM_CREATE refused.
HWND CreateWindowExA(uint32_t exStyle, const char* className, const char* windowName,
                     uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height,
                     HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Hides it, sends WM_DESTROY to it and its children (parents first), then
// WM_NCDESTROY (children first), and forgets them with their timers and
// queued messages.
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL IsChild(HWND parent, HWND window);
HWND GetParent(HWND window);
// The child windows of a window in creation order (at most count); the
// number there are.
int GetChildWindows(HWND window, HWND* out, int count);
// The window that all top-level windows belong to.
HWND GetDesktopWindow();
// Returns whether it was visible before.
BOOL ShowWindow(HWND window, int command);
// True when the window and all its parents are shown.
BOOL IsWindowVisible(HWND window);
BOOL IsIconic(HWND window);
// Returns whether it was disabled before; WM_ENABLE is sent on a change,
// and the focus leaves a window that is disabled.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
// The system menu of a top-level window, of which the layer keeps only the
// Close entry (SC_CLOSE): null for a child or a window that is not there
// (revert is ignored). While Close is grayed or disabled, the close box and
// Alt+F4 send the window nothing; WM_SYSCOMMAND SC_CLOSE sent by the
// program still closes.
HMENU GetSystemMenu(HWND window, BOOL revert);
// Close's state becomes enable (MF_ENABLED, MF_GRAYED, MF_DISABLED; the
// entry named MF_BYCOMMAND); the previous state, or (UINT)-1 for another
// entry, MF_BYPOSITION or a menu that is not a system menu.
uint32_t EnableMenuItem(HMENU menu, uint32_t item, uint32_t enable);
// Close's state, or (UINT)-1 as above.
uint32_t GetMenuState(HMENU menu, uint32_t item, uint32_t flags);
// Moves and sizes (the window rectangle, in the parent's client
// coordinates; screen coordinates for a top-level window); WM_MOVE and
// WM_SIZE go to the window when its place or size changed.
BOOL MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width,
                  int32_t height, uint32_t flags);
// Screen coordinates.
BOOL GetWindowRect(HWND window, RECT* rect);
// (0, 0, client width, client height).
BOOL GetClientRect(HWND window, RECT* rect);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
// The window rectangle a client rectangle needs for a style.
BOOL AdjustWindowRectEx(RECT* rect, uint32_t style, BOOL menu, uint32_t exStyle);
BOOL SetWindowTextA(HWND window, const char* text);
// Copies at most size - 1 characters and a NUL; the number copied.
int GetWindowTextA(HWND window, char* buffer, int size);
int GetWindowTextLengthA(HWND window);
// GWL_WNDPROC, GWL_HINSTANCE, GWL_HWNDPARENT, GWL_ID, GWL_STYLE,
// GWL_EXSTYLE, GWL_USERDATA, or a byte offset into the class's window
// extra bytes (pointer-sized values at offsets that fit).
LONG_PTR GetWindowLongA(HWND window, int index);
// Returns the previous value; 0 with ERROR_INVALID_INDEX for an index
// outside the window's extra bytes.
LONG_PTR SetWindowLongA(HWND window, int index, LONG_PTR value);

// ---- messages
LRESULT SendMessageA(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// As the queue's, with the thread's key state kept up to date from the
// key messages taken out.
int GetMessageA(MSG* msg, HWND window, uint32_t first, uint32_t last);
BOOL PeekMessageA(MSG* msg, HWND window, uint32_t first, uint32_t last, uint32_t remove);
// Posts WM_CHAR for a WM_KEYDOWN, WM_SYSCHAR for a WM_SYSKEYDOWN, of a key
// that makes a character under the current key state; true when it did.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
// WM_CLOSE destroys, WM_ERASEBKGND fills the class background,
// WM_SETTEXT/WM_GETTEXT/WM_GETTEXTLENGTH work on the window text,
// WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE, SC_MINIMIZE and SC_RESTORE show
// the window so, WM_SYSKEYDOWN Alt+F4 sends SC_CLOSE; the rest answer 0.
LRESULT DefWindowProcA(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC proc, HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND window, uintptr_t id);

// ---- painting
// Marks the window's tree for painting (the rectangle and the erase flag
// are accepted; the renderer always paints whole trees).
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// Paints the window's tree now when it is marked.
BOOL UpdateWindow(HWND window);

// ---- focus, activation, keyboard
// Sends WM_KILLFOCUS to the window losing the focus, then WM_SETFOCUS to
// the one gaining it (synchronously). Returns the window that had the
// focus; null (ERROR_INVALID_WINDOW_HANDLE / ERROR_ACCESS_DENIED) when the
// window cannot take it (gone, disabled). Null removes the focus.
HWND SetFocus(HWND window);
HWND GetFocus();
// The window that takes the pointer's messages wherever the pointer is (at
// points of its own client coordinates) until ReleaseCapture.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL SetForegroundWindow(HWND window);
HWND GetForegroundWindow();
HWND GetActiveWindow();
// The cursor's place on the screen: where the last mouse message taken out
// of the queue happened (or where SetCursorPos put it).
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int32_t x, int32_t y);
// Bit 15 set while the key is down, bit 0 toggled on each press.
int16_t GetKeyState(int virtualKey);
int16_t GetAsyncKeyState(int virtualKey);
// The character a key makes under a shift state, 0 for none.
char CharOfVirtualKey(uint16_t virtualKey, bool shift);

// ---- accelerators
HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count);
// Copies at most count entries into out (all when out is null: the count).
int CopyAcceleratorTableA(HACCEL table, ACCEL* out, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
// Virtual-key entries match WM_KEYDOWN/WM_SYSKEYDOWN under the key state
// (Shift, Ctrl, Alt as the entry asks); character entries match WM_CHAR or
// WM_SYSCHAR (FALT entries WM_SYSCHAR only). A match sends WM_COMMAND
// (high word 1, low word the command) to the window and returns 1.
int TranslateAcceleratorA(HWND window, HACCEL table, const MSG* msg);

// ---- cursors and icons
// Stock cursors and icons (no module) and the module's: "<name>.cur" and
// "<name>.ico" of its resource folder (os/window/Resources.h), at the
// system's cursor and icon size.
HCURSOR LoadCursorA(HINSTANCE instance, const char* name);
HICON LoadIconA(HINSTANCE instance, const char* name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// ---- system colours and metrics (settable, for the display and tests)
COLORREF GetSysColor(int index);
BOOL SetSysColors(int count, const int* indexes, const COLORREF* colours);
int GetSystemMetrics(int index);
// Sets one metric; false for an index out of range.
bool SetSystemMetric(int index, int value);
// The colours and metrics of a fresh process again.
void ResetSystemSettings();

// ---- the desktop
// True only while a display backend shows windows to a user.
bool IsInputDesktopCurrent();
// The monitor that holds the point (screen coordinates), else by flags
// (MONITOR_DEFAULTTO...): null, the primary one or the nearest one. The
// display backend names the monitors (WindowBackendI::Monitors); headless
// there is one, the screen of SM_CXSCREEN x SM_CYSCREEN. The primary
// monitor's top-left corner is the screen's origin (0, 0).
HMONITOR MonitorFromPoint(POINT point, uint32_t flags);
// The monitor's rectangle and work area (the rectangle less the panels and
// docks along its edges); 0 for a monitor that is gone.
BOOL GetMonitorInfoA(HMONITOR monitor, MONITORINFO* info);
