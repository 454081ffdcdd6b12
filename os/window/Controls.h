// The controls of the window layer: the window classes "static", "button",
// "edit" and "SysListView32" (report view), under their Windows styles,
// messages and notifications, so that dialog code reads as on Windows.
//
// The classes exist in every process (they are registered on the first
// window made); each control is painted by the layer's one renderer, so
// its pixels are the same under every backend. A control notifies its
// parent as Windows controls do: buttons with WM_COMMAND (BN_CLICKED, the
// button as lParam), the list view with WM_NOTIFY (an NMHDR-headed record
// whose idFrom is the control's id).
//
// static: its text, wrapped at blanks and broken at line feeds, in its
//   font (WM_SETFONT); '&' marks a mnemonic unless SS_NOPREFIX.
// button: push and default push buttons; BS_AUTOCHECKBOX and
//   BS_AUTORADIOBUTTON (BS_MULTILINE wraps the label, BS_TOP puts it at
//   the top); BS_PUSHLIKE check boxes drawn as a push button that stays
//   in while checked, showing the bitmap of BM_SETIMAGE. A click (button
//   down and up on it) or Space (down and up while focused) clicks it: an
//   auto check box toggles, an auto radio button checks itself and clears
//   the other auto radio buttons of its group, then the parent gets
//   BN_CLICKED.
// edit: single-line, ES_PASSWORD (shown as '*'), ES_READONLY, ES_MULTILINE
//   with WS_VSCROLL (a scroll bar inside the client area); typing, Back
//   Space, Delete, the arrows, Home and End (with Shift: the selection),
//   EM_GETSEL/EM_SETSEL, margins, a caret drawn while focused. The text is
//   the edit's own, not the window record's, and every copy it drops is
//   wiped first, so a password leaves nothing behind in freed memory.
// SysListView32 (LVS_REPORT): columns, items whose texts may be
//   LPSTR_TEXTCALLBACKA (asked of the parent with LVN_GETDISPINFOA, only
//   for the rows painted), check boxes as state images 1 and 2
//   (LVS_EX_CHECKBOXES), full-row selection, single selection, a scroll
//   bar inside the client area. LVN_ITEMCHANGING goes to the parent before
//   every state change (an answer of TRUE refuses it), LVN_ITEMCHANGED
//   after it; a click selects, a click on the check box or Space toggles
//   the check, a double click sends NM_DBLCLK, Enter NM_RETURN, a right
//   click NM_RCLICK.
#pragma once

#include <cstdint>

#include "os/window/WindowTypes.h"

// ---- class names (compared ignoring case)
inline constexpr char WC_STATICA[] = "Static";
inline constexpr char WC_BUTTONA[] = "Button";
inline constexpr char WC_EDITA[] = "Edit";
inline constexpr char WC_LISTVIEWA[] = "SysListView32";
inline constexpr char TOOLTIPS_CLASSA[] = "tooltips_class32";

// ---- static
constexpr uint32_t SS_LEFT = 0x0000;
constexpr uint32_t SS_CENTER = 0x0001;
constexpr uint32_t SS_RIGHT = 0x0002;
constexpr uint32_t SS_NOPREFIX = 0x0080;

// ---- button
constexpr uint32_t BS_PUSHBUTTON = 0x0000;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x0001;
constexpr uint32_t BS_CHECKBOX = 0x0002;
constexpr uint32_t BS_AUTOCHECKBOX = 0x0003;
constexpr uint32_t BS_RADIOBUTTON = 0x0004;
constexpr uint32_t BS_AUTORADIOBUTTON = 0x0009;
constexpr uint32_t BS_TYPEMASK = 0x000F;
constexpr uint32_t BS_BITMAP = 0x0080;
constexpr uint32_t BS_TOP = 0x0400;
constexpr uint32_t BS_PUSHLIKE = 0x1000;
constexpr uint32_t BS_MULTILINE = 0x2000;

constexpr uint32_t BM_GETCHECK = 0x00F0;
constexpr uint32_t BM_SETCHECK = 0x00F1;
constexpr uint32_t BM_GETSTATE = 0x00F2;
constexpr uint32_t BM_SETSTATE = 0x00F3;
constexpr uint32_t BM_SETSTYLE = 0x00F4;
constexpr uint32_t BM_CLICK = 0x00F5;
constexpr uint32_t BM_GETIMAGE = 0x00F6;
constexpr uint32_t BM_SETIMAGE = 0x00F7;

constexpr WPARAM BST_UNCHECKED = 0;
constexpr WPARAM BST_CHECKED = 1;
constexpr LRESULT BST_PUSHED = 0x0004;
constexpr LRESULT BST_FOCUS = 0x0008;

constexpr uint16_t BN_CLICKED = 0;

constexpr uint32_t IMAGE_BITMAP = 0;
constexpr uint32_t IMAGE_ICON = 1;
constexpr uint32_t IMAGE_CURSOR = 2;
constexpr uint32_t LR_LOADFROMFILE = 0x0010;
constexpr uint32_t LR_LOADTRANSPARENT = 0x0020;
constexpr uint32_t LR_DEFAULTSIZE = 0x0040;
constexpr uint32_t LR_LOADMAP3DCOLORS = 0x1000;
constexpr uint32_t LR_CREATEDIBSECTION = 0x2000;
constexpr uint32_t LR_SHARED = 0x8000;

// ---- edit
constexpr uint32_t ES_LEFT = 0x0000;
constexpr uint32_t ES_MULTILINE = 0x0004;
constexpr uint32_t ES_PASSWORD = 0x0020;
constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
constexpr uint32_t ES_READONLY = 0x0800;
constexpr uint32_t ES_WANTRETURN = 0x1000;

// EM_GETSEL: wParam and lParam may point to 32-bit start and end; the
// result holds both in 16 bits each (0xFFFF each above that).
constexpr uint32_t EM_GETSEL = 0x00B0;
// EM_SETSEL (start, end): start -1 removes the selection (the caret
// stays), end -1 (or past the text) is the end of the text.
constexpr uint32_t EM_SETSEL = 0x00B1;
constexpr uint32_t EM_LINESCROLL = 0x00B6;
constexpr uint32_t EM_GETLINECOUNT = 0x00BA;
constexpr uint32_t EM_REPLACESEL = 0x00C2;
constexpr uint32_t EM_LIMITTEXT = 0x00C5;
constexpr uint32_t EM_SETPASSWORDCHAR = 0x00CC;
constexpr uint32_t EM_GETFIRSTVISIBLELINE = 0x00CE;
constexpr uint32_t EM_SETREADONLY = 0x00CF;
constexpr uint32_t EM_GETPASSWORDCHAR = 0x00D2;
constexpr uint32_t EM_SETMARGINS = 0x00D3;
constexpr uint32_t EM_GETMARGINS = 0x00D4;
constexpr WPARAM EC_LEFTMARGIN = 0x0001;
constexpr WPARAM EC_RIGHTMARGIN = 0x0002;
constexpr WPARAM EC_USEFONTINFO = 0xFFFF;

// ---- notifications
struct NMHDR {
  HWND hwndFrom = nullptr;
  uintptr_t idFrom = 0;
  uint32_t code = 0;
};

constexpr uint32_t NM_CLICK = static_cast<uint32_t>(-2);
constexpr uint32_t NM_DBLCLK = static_cast<uint32_t>(-3);
constexpr uint32_t NM_RETURN = static_cast<uint32_t>(-4);
constexpr uint32_t NM_RCLICK = static_cast<uint32_t>(-5);
constexpr uint32_t NM_SETFOCUS = static_cast<uint32_t>(-7);
constexpr uint32_t NM_KILLFOCUS = static_cast<uint32_t>(-8);

// ---- list view
constexpr uint32_t LVS_REPORT = 0x0001;
constexpr uint32_t LVS_SINGLESEL = 0x0004;
constexpr uint32_t LVS_SHOWSELALWAYS = 0x0008;
constexpr uint32_t LVS_NOCOLUMNHEADER = 0x4000;
constexpr uint32_t LVS_NOSORTHEADER = 0x8000;
constexpr uint32_t LVS_EX_CHECKBOXES = 0x0004;
constexpr uint32_t LVS_EX_FULLROWSELECT = 0x0020;

constexpr uint32_t LVIF_TEXT = 0x0001;
constexpr uint32_t LVIF_IMAGE = 0x0002;
constexpr uint32_t LVIF_PARAM = 0x0004;
constexpr uint32_t LVIF_STATE = 0x0008;
constexpr uint32_t LVIS_FOCUSED = 0x0001;
constexpr uint32_t LVIS_SELECTED = 0x0002;
constexpr uint32_t LVIS_STATEIMAGEMASK = 0xF000;
constexpr uint32_t INDEXTOSTATEIMAGEMASK(uint32_t index) { return index << 12; }
constexpr uint32_t STATEIMAGEINDEX(uint32_t state) { return (state & LVIS_STATEIMAGEMASK) >> 12; }

// A text the parent gives when asked (LVN_GETDISPINFOA).
inline char* const LPSTR_TEXTCALLBACKA = reinterpret_cast<char*>(-1);

struct LVITEMA {
  uint32_t mask = 0;
  int32_t iItem = 0;
  int32_t iSubItem = 0;
  uint32_t state = 0;
  uint32_t stateMask = 0;
  char* pszText = nullptr;
  int32_t cchTextMax = 0;
  int32_t iImage = 0;
  LPARAM lParam = 0;
};

constexpr uint32_t LVCF_FMT = 0x0001;
constexpr uint32_t LVCF_WIDTH = 0x0002;
constexpr uint32_t LVCF_TEXT = 0x0004;
constexpr uint32_t LVCF_SUBITEM = 0x0008;
constexpr int32_t LVCFMT_LEFT = 0x0000;
constexpr int32_t LVCFMT_RIGHT = 0x0001;
constexpr int32_t LVCFMT_CENTER = 0x0002;

struct LVCOLUMNA {
  uint32_t mask = 0;
  int32_t fmt = 0;
  int32_t cx = 0;
  char* pszText = nullptr;
  int32_t cchTextMax = 0;
  int32_t iSubItem = 0;
};

constexpr uint32_t LVHT_NOWHERE = 0x0001;
constexpr uint32_t LVHT_ONITEMICON = 0x0002;
constexpr uint32_t LVHT_ONITEMLABEL = 0x0004;
constexpr uint32_t LVHT_ONITEMSTATEICON = 0x0008;
constexpr uint32_t LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON;

struct LVHITTESTINFO {
  POINT pt;
  uint32_t flags = 0;
  int32_t iItem = -1;
  int32_t iSubItem = 0;
};

// LVM_GETNEXTITEM flags.
constexpr LPARAM LVNI_ALL = 0x0000;
constexpr LPARAM LVNI_FOCUSED = 0x0001;
constexpr LPARAM LVNI_SELECTED = 0x0002;

constexpr uint32_t LVM_FIRST = 0x1000;
constexpr uint32_t LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr uint32_t LVM_GETITEMA = LVM_FIRST + 5;
constexpr uint32_t LVM_SETITEMA = LVM_FIRST + 6;
constexpr uint32_t LVM_INSERTITEMA = LVM_FIRST + 7;
constexpr uint32_t LVM_DELETEITEM = LVM_FIRST + 8;
constexpr uint32_t LVM_DELETEALLITEMS = LVM_FIRST + 9;
constexpr uint32_t LVM_GETNEXTITEM = LVM_FIRST + 12;
constexpr uint32_t LVM_HITTEST = LVM_FIRST + 18;
constexpr uint32_t LVM_ENSUREVISIBLE = LVM_FIRST + 19;
constexpr uint32_t LVM_REDRAWITEMS = LVM_FIRST + 21;
constexpr uint32_t LVM_GETCOLUMNA = LVM_FIRST + 25;
constexpr uint32_t LVM_SETCOLUMNA = LVM_FIRST + 26;
constexpr uint32_t LVM_INSERTCOLUMNA = LVM_FIRST + 27;
constexpr uint32_t LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
constexpr uint32_t LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
constexpr uint32_t LVM_GETTOPINDEX = LVM_FIRST + 39;
constexpr uint32_t LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
constexpr uint32_t LVM_SETITEMSTATE = LVM_FIRST + 43;
constexpr uint32_t LVM_GETITEMSTATE = LVM_FIRST + 44;
constexpr uint32_t LVM_GETITEMTEXTA = LVM_FIRST + 45;
constexpr uint32_t LVM_SETITEMTEXTA = LVM_FIRST + 46;
constexpr uint32_t LVM_SETITEMCOUNT = LVM_FIRST + 47;
constexpr uint32_t LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
constexpr uint32_t LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;
constexpr uint32_t LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;

constexpr uint32_t LVN_FIRST = static_cast<uint32_t>(-100);
constexpr uint32_t LVN_ITEMCHANGING = LVN_FIRST;
constexpr uint32_t LVN_ITEMCHANGED = LVN_FIRST - 1;
constexpr uint32_t LVN_GETDISPINFOA = LVN_FIRST - 50;

// LVN_ITEMCHANGING and LVN_ITEMCHANGED: uChanged LVIF_STATE, the item's
// whole state before and after (state image included).
struct NMLISTVIEW {
  NMHDR hdr;
  int32_t iItem = -1;
  int32_t iSubItem = 0;
  uint32_t uNewState = 0;
  uint32_t uOldState = 0;
  uint32_t uChanged = 0;
  POINT ptAction;
  LPARAM lParam = 0;
};

// NM_CLICK, NM_DBLCLK, NM_RCLICK: the item under the pointer (-1: none).
struct NMITEMACTIVATE {
  NMHDR hdr;
  int32_t iItem = -1;
  int32_t iSubItem = 0;
  uint32_t uNewState = 0;
  uint32_t uOldState = 0;
  uint32_t uChanged = 0;
  POINT ptAction;
  LPARAM lParam = 0;
  uint32_t uKeyFlags = 0;
};

// LVN_GETDISPINFOA: the parent writes at most cchTextMax bytes into
// item.pszText, or points item.pszText at a text of its own that lives at
// least until the notification returns.
struct NMLVDISPINFOA {
  NMHDR hdr;
  LVITEMA item;
};

// ---- tool tips
// A tool tip is a top-level window of its own, hidden until the mouse
// rests over one of its tools: TTM_RELAYEVENT hands it the mouse messages
// of the tool's window; a WM_MOUSEMOVE inside a tool's rectangle shows the
// tip's text beside the cursor, and a move outside it, a button or the
// tool window's destruction hides it again.
constexpr uint32_t TTS_ALWAYSTIP = 0x01;
constexpr uint32_t TTM_ADDTOOLA = 0x0404;
constexpr uint32_t TTM_RELAYEVENT = 0x0407;

struct TOOLINFOA {
  uint32_t cbSize = sizeof(TOOLINFOA);
  uint32_t uFlags = 0;
  HWND hwnd = nullptr;
  uintptr_t uId = 0;
  RECT rect{};
  HINSTANCE hinst = nullptr;
  char* lpszText = nullptr;
};

// ---- images
// A bitmap, icon or cursor of the module (name) or a stock one (no
// module). A module's bitmap is the file "<name>.bmp" of its resource
// folder (os/window/Resources.h), its icons and cursors "<name>.ico" and
// "<name>.cur" there (the image closest to width, else to the system's
// size; shared): ERROR_RESOURCE_NAME_NOT_FOUND (1814) when there is no
// such file, ERROR_INVALID_DATA (13) when it is refused.
// LR_LOADFROMFILE with IMAGE_BITMAP reads the BMP file name names
// (os/window/Bitmap.h): ERROR_FILE_NOT_FOUND (2) when it is missing,
// ERROR_INVALID_DATA (13) when it is refused. LR_LOADMAP3DCOLORS turns
// the greys 128, 192 and 223 into COLOR_BTNSHADOW, COLOR_BTNFACE and
// COLOR_3DLIGHT.
void* LoadImageA(HINSTANCE instance, const char* name, uint32_t type, int32_t width, int32_t height,
                 uint32_t flags);
