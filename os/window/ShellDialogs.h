// The window layer's own dialogs: the message box (MessageBoxA) and the
// folder browser (SHBrowseForFolderA with the desktop folder's parsing
// name of what it returns). Each is a top-level window of the layer with a
// canvas of its own, made of the layer's controls and run in a modal loop
// of its own until the user answers; the owner's top-level window is
// disabled meanwhile and gets the focus back afterwards.
//
// Nobody can answer where no display shows windows to a user
// (IsInputDesktopCurrent false): there a message box answers its default
// button, and the folder browser Cancel, one second after it is shown, so
// a process without a user never waits for ever. A quit message ends the
// loop the same way and is posted again for the loop outside.
//
// foundation/system's ShowMessageBox stays the way for processes without
// windows.
#pragma once

#include <cstdint>

#include "os/window/WindowTypes.h"

constexpr uint32_t MAX_PATH = 260;

// ---- message box
constexpr uint32_t MB_OK = 0x0000;
constexpr uint32_t MB_OKCANCEL = 0x0001;
constexpr uint32_t MB_ABORTRETRYIGNORE = 0x0002;
constexpr uint32_t MB_YESNOCANCEL = 0x0003;
constexpr uint32_t MB_YESNO = 0x0004;
constexpr uint32_t MB_RETRYCANCEL = 0x0005;
constexpr uint32_t MB_TYPEMASK = 0x000F;
constexpr uint32_t MB_ICONHAND = 0x0010;
constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
constexpr uint32_t MB_ICONQUESTION = 0x0020;
constexpr uint32_t MB_ICONEXCLAMATION = 0x0030;
constexpr uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr uint32_t MB_ICONASTERISK = 0x0040;
constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr uint32_t MB_ICONMASK = 0x00F0;
constexpr uint32_t MB_DEFBUTTON2 = 0x0100;
constexpr uint32_t MB_DEFBUTTON3 = 0x0200;
constexpr uint32_t MB_DEFMASK = 0x0F00;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// The window class of the message box.
inline constexpr char kMessageBoxClass[] = "WyMessageBox";

// Shows text (wrapped, '&' shown as it is) under caption (null: "Error")
// with the buttons and icon of type, and returns the button chosen. Enter
// presses the focused button (at first the default one), Escape and the
// close box answer Cancel (IDOK in an OK-only box; nothing in a box
// without either), Tab and the arrows move between the buttons, Alt and a
// button's underlined letter press it. 0 when the window cannot be made.
int MessageBoxA(HWND owner, const char* text, const char* caption, uint32_t type);

// ---- folder browser
// An item the browser returned: a folder, by its Windows-shaped path.
// Freed with CoTaskMemFree.
struct ItemIdListT;
using LPITEMIDLIST = ItemIdListT*;
using LPCITEMIDLIST = const ItemIdListT*;

using BFFCALLBACK = int (*)(HWND window, uint32_t message, LPARAM lParam, LPARAM data);

constexpr uint32_t BIF_RETURNONLYFSDIRS = 0x0001;

struct BROWSEINFOA {
  HWND hwndOwner = nullptr;
  LPCITEMIDLIST pidlRoot = nullptr;  // not used: the browser starts at the computer
  char* pszDisplayName = nullptr;    // MAX_PATH bytes
  const char* lpszTitle = nullptr;
  uint32_t ulFlags = 0;
  BFFCALLBACK lpfn = nullptr;  // not called
  LPARAM lParam = 0;
  int32_t iImage = 0;
};

// The window class of the folder browser.
inline constexpr char kFolderBrowserClass[] = "WyBrowseForFolder";

// Lets the user choose a folder and returns it, or null when the user
// cancelled. The browser shows the computer (its drive letters, through
// the path mapper's drive table) and one folder's sub-folders at a time;
// it opens at the folder that pszDisplayName names when that is an
// existing folder no longer than MAX_PATH - 1 characters, else at the
// computer. Enter or a double click opens the folder chosen, ".." goes
// back up; OK returns the chosen folder (else the open one). A folder whose
// path would not fit MAX_PATH - 1 characters cannot be opened or
// returned. pszDisplayName receives the folder's own name (a drive as
// "D:"), at most MAX_PATH - 1 characters and a NUL.
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info);

constexpr uint32_t SHGDN_NORMAL = 0x0000;
constexpr uint32_t SHGDN_FORPARSING = 0x8000;

constexpr uint32_t STRRET_WSTR = 0;
constexpr uint32_t STRRET_OFFSET = 1;
constexpr uint32_t STRRET_CSTR = 2;

struct STRRET {
  uint32_t uType = STRRET_WSTR;
  union {
    char16_t* pOleStr;  // CoTaskMemFree
    uint32_t uOffset;
    char cStr[MAX_PATH];
  };
  STRRET() : pOleStr(nullptr) {}
};

// The desktop folder's GetDisplayNameOf: with SHGDN_FORPARSING the item's
// Windows-shaped path ("D:" for a drive, "D:\a\b" for a folder), else its
// own name; as a wide text (STRRET_WSTR) the caller frees with
// CoTaskMemFree. 0, or kComInvalidArg for a null item or name.
int32_t SHDesktopGetDisplayNameOf(LPCITEMIDLIST item, uint32_t flags, STRRET* name);

// The shell's allocator.
void* CoTaskMemAlloc(size_t size);
void CoTaskMemFree(void* memory);
