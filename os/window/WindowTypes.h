// The types and numbers of the window layer: the subset of the Windows
// user-interface and drawing calls the agent's windows use, under their
// Windows names and values, so the window code reads as it would on Windows.
//
// WPARAM, LPARAM, LRESULT and window longs are pointer-sized. A window is a
// message-queue window (os/msgqueue); the other handles are pointers to the
// layer's own records, checked against the layer's tables before use, so a
// stale or foreign handle gets the Win32 failure answer instead of being
// followed.
#pragma once

#include <cstdint>

#include "os/msgqueue/MessageQueueI.h"

using HWND = HwndT;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using LONG_PTR = intptr_t;
using ATOM = uint16_t;
using BOOL = int;
using COLORREF = uint32_t;
using UINT = uint32_t;
using WNDPROC = WindowProcT;
using TIMERPROC = TimerProcT;
using MSG = MsgT;

// Declared but not defined here, so each handle is an opaque pointer. Fonts, pens, brushes and
// bitmaps share GdiObjectT, so the compiler accepts one in place of another, while an icon passed
// as a device context does not compile.
struct DeviceContextT;
struct GdiObjectT;
struct IconT;
struct AccelTableT;
struct MenuTag;
using HDC = DeviceContextT*;
using HGDIOBJ = GdiObjectT*;
using HFONT = GdiObjectT*;
using HPEN = GdiObjectT*;
using HBRUSH = GdiObjectT*;
using HBITMAP = GdiObjectT*;
using HICON = IconT*;
using HCURSOR = IconT*;
using HACCEL = AccelTableT*;
using HMENU = MenuTag*;
struct MonitorTag;
using HMONITOR = MonitorTag*;
using HINSTANCE = void*;

struct POINT {
  int32_t x = 0;
  int32_t y = 0;
};

struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
};

// Half-open: right and bottom lie just outside. Ring draws a one-pixel column as left to left + 1,
// and a rectangle with left >= right or top >= bottom counts as empty. The zero defaults therefore
// give an empty rectangle, which PaintTree uses to reset the invalid area. Callers initialise it
// by position, so the order of the fields matters.
struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Sizes and positions stand in the order cy, cx, y, x, the reverse of CreateWindow's arguments.
// Initialising this by position in the usual order would swap them without a compile error.
struct CREATESTRUCTA {
  void* lpCreateParams = nullptr;
  HINSTANCE hInstance = nullptr;
  HMENU hMenu = nullptr;
  HWND hwndParent = nullptr;
  int32_t cy = 0;
  int32_t cx = 0;
  int32_t y = 0;
  int32_t x = 0;
  uint32_t style = 0;
  const char* lpszName = nullptr;
  const char* lpszClass = nullptr;
  uint32_t dwExStyle = 0;
};

struct WNDCLASSA {
  uint32_t style = 0;
  WNDPROC lpfnWndProc = nullptr;
  int32_t cbClsExtra = 0;
  int32_t cbWndExtra = 0;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  // DefWindowProcA fills the client area with this on WM_ERASEBKGND. With null it paints nothing
  // and answers 0, leaving the background to the window's procedure.
  HBRUSH hbrBackground = nullptr;
  const char* lpszMenuName = nullptr;
  const char* lpszClassName = nullptr;
};

struct PAINTSTRUCT {
  HDC hdc = nullptr;
  BOOL fErase = 0;
  RECT rcPaint;
};

// One accelerator: fVirt flags, key (virtual key or character), command.
struct ACCEL {
  uint8_t fVirt = 0;
  uint16_t key = 0;
  uint16_t cmd = 0;
};

struct TEXTMETRICA {
  int32_t tmHeight = 0;
  int32_t tmAscent = 0;
  int32_t tmDescent = 0;
  int32_t tmInternalLeading = 0;
  int32_t tmExternalLeading = 0;
  int32_t tmAveCharWidth = 0;
  int32_t tmMaxCharWidth = 0;
  int32_t tmWeight = 0;
  uint8_t tmItalic = 0;
  uint8_t tmUnderlined = 0;
  uint8_t tmStruckOut = 0;
  uint8_t tmCharSet = 0;
  uint8_t tmPitchAndFamily = 0;
};

// Counts the closing NUL, so a face name has at most 31 characters.
constexpr int kLfFaceSize = 32;

struct LOGFONTA {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char lfFaceName[kLfFaceSize] = {};
};

// EnumFontFamiliesA's callback: non-zero to go on.
using FONTENUMPROCA = int (*)(const LOGFONTA* font, const TEXTMETRICA* metrics, uint32_t type,
                              LPARAM data);

// Red is the lowest byte and the top byte stays zero: RGB(0x12, 0x34, 0x56) is 0x00563412, not the
// 0x123456 of web notation.
constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) |
         (static_cast<COLORREF>(b) << 16);
}
constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }
// The result is unsigned. A coordinate must go through int16_t, as in RouteMouseMessage, or a
// point left of or above the client area turns into a large positive one: -5 is stored as 0xFFFB
// and would read as 65531.
constexpr uint16_t LOWORD(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
constexpr uint16_t HIWORD(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
// Both halves are widened before the shift. A bare uint16_t would be promoted to int, and a high
// word of 0x8000 or more shifted by 16 does not fit there.
constexpr uintptr_t MAKEWPARAM(uint16_t low, uint16_t high) {
  return static_cast<uintptr_t>(low) | (static_cast<uintptr_t>(high) << 16);
}
// Packed as 32 unsigned bits and then widened, so with 64-bit pointers the result is not negative
// even for a negative y: x = 0, y = -1 gives 0xFFFF0000. LOWORD and HIWORD take the halves out
// again.
constexpr intptr_t MAKELPARAM(uint16_t low, uint16_t high) {
  return static_cast<intptr_t>(static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16));
}

// ---- messages
constexpr uint32_t WM_NULL = 0x0000;
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_SETFOCUS = 0x0007;
constexpr uint32_t WM_KILLFOCUS = 0x0008;
constexpr uint32_t WM_ENABLE = 0x000A;
// The default procedure copies the text, taking null as empty, and invalidates the window. For a
// top-level window it also passes the new title to the backend.
constexpr uint32_t WM_SETTEXT = 0x000C;
// wParam is the size of the buffer including the NUL. For the text "Hello" and wParam 4, the
// default procedure copies "Hel", ends it and returns 3; a null buffer or a size of 0 gets 0.
constexpr uint32_t WM_GETTEXT = 0x000D;
// The answer leaves out the NUL, so a buffer for WM_GETTEXT needs one byte more.
constexpr uint32_t WM_GETTEXTLENGTH = 0x000E;
// Deliver turns this into PaintTree for a top-level window, which then calls the procedures of the
// shown windows directly. Sending it through Deliver from there would paint nothing, since the
// dirty flag is already cleared.
constexpr uint32_t WM_PAINT = 0x000F;
// The default procedure destroys the window, so a procedure that wants to keep it open must answer
// this itself and not pass it on.
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUERYENDSESSION = 0x0011;
constexpr uint32_t WM_QUIT = 0x0012;
// wParam carries the device context to fill. The answer is non-zero when the background was
// painted.
constexpr uint32_t WM_ERASEBKGND = 0x0014;
constexpr uint32_t WM_SHOWWINDOW = 0x0018;
constexpr uint32_t WM_ENDSESSION = 0x0016;
constexpr uint32_t WM_CANCELMODE = 0x001F;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_SETFONT = 0x0030;
constexpr uint32_t WM_GETFONT = 0x0031;
constexpr uint32_t WM_NOTIFY = 0x004E;
// The screen changed size: lParam holds its new width and height.
constexpr uint32_t WM_DISPLAYCHANGE = 0x007E;
// The default procedure answers 1 here but 0 to WM_CREATE, because on Windows zero refuses the
// creation at this step and accepts it at the other.
constexpr uint32_t WM_NCCREATE = 0x0081;
constexpr uint32_t WM_NCDESTROY = 0x0082;
// RouteKeyMessage tests the range from here to WM_SYSCHAR, and gives a message in it that has no
// window to the focus window, or else to the foreground one.
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_DEADCHAR = 0x0103;
// The default procedure makes Alt+F4 of this: VK_F4 with bit 29 of lParam (Alt held) sends
// SC_CLOSE to the top-level window if its closing is enabled, and that in turn sends WM_CLOSE.
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_SYSCHAR = 0x0106;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
// With a non-zero lParam, DispatchMessageA leaves this to the queue, which runs timer procedures;
// otherwise it goes to the window's procedure.
constexpr uint32_t WM_TIMER = 0x0113;
// RouteMouseMessage tests the range from here to WM_RBUTTONDBLCLK. A mouse message numbered
// outside it would reach neither the capture nor the child under the pointer.
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_USER = 0x0400;

// WM_SIZE kinds; WM_SYSCOMMAND commands; WM_ENDSESSION flags.
constexpr uintptr_t SIZE_RESTORED = 0;
constexpr uintptr_t SIZE_MINIMIZED = 1;
// The low four bits of these commands are zero because DefWindowProcA masks wParam with 0xFFF0
// before comparing: 0xF063 is still SC_CLOSE.
constexpr uintptr_t SC_MINIMIZE = 0xF020;
constexpr uintptr_t SC_CLOSE = 0xF060;
constexpr uintptr_t SC_RESTORE = 0xF120;
constexpr intptr_t ENDSESSION_LOGOFF = static_cast<intptr_t>(0x80000000u);

// Menu entry flags (EnableMenuItem, GetMenuState).
constexpr uint32_t MF_BYCOMMAND = 0x0000;
// Zero, so no bit can be tested for it: compare the whole state, as the Alt+F4 handling does with
// closeState.
constexpr uint32_t MF_ENABLED = 0x0000;
constexpr uint32_t MF_GRAYED = 0x0001;
constexpr uint32_t MF_DISABLED = 0x0002;
constexpr uint32_t MF_BYPOSITION = 0x0400;

// ---- window styles
constexpr uint32_t WS_OVERLAPPED = 0x00000000;
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CHILD = 0x40000000;
constexpr uint32_t WS_MINIMIZE = 0x20000000;
// A window's own setting. CollectTree counts it as shown when its ancestors in the tree have the
// bit too.
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_DISABLED = 0x08000000;
constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
// WS_BORDER and WS_DLGFRAME together (0x00800000 + 0x00400000). Testing for a caption means
// comparing both bits, and a child with this style also passes PaintBorder's test for WS_BORDER.
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_DLGFRAME = 0x00400000;
constexpr uint32_t WS_VSCROLL = 0x00200000;
constexpr uint32_t WS_HSCROLL = 0x00100000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_TABSTOP = 0x00010000;
constexpr uint32_t WS_GROUP = 0x00020000;
// The same bit as WS_GROUP: which one is meant depends on whether the window is a control or a
// top-level window.
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t WS_EX_APPWINDOW = 0x00040000;
// A bit of exStyle, not of style. PaintBorder draws it as two rings, so it takes two pixels on
// each side, inside the one of WS_BORDER.
constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
// The smallest int32_t. Compare against it before doing arithmetic on a position or size, since
// subtracting from it overflows.
constexpr int32_t CW_USEDEFAULT = static_cast<int32_t>(0x80000000u);

// ---- ShowWindow
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;

// ---- monitors (MonitorFromPoint, GetMonitorInfoA)
constexpr uint32_t MONITOR_DEFAULTTONULL = 0;
constexpr uint32_t MONITOR_DEFAULTTOPRIMARY = 1;
constexpr uint32_t MONITOR_DEFAULTTONEAREST = 2;
constexpr uint32_t MONITORINFOF_PRIMARY = 1;

struct MONITORINFO {
  // Filled in by default: 4 + 16 + 16 + 4 = 40 bytes.
  uint32_t cbSize = sizeof(MONITORINFO);
  RECT rcMonitor;
  RECT rcWork;  // less the panels and docks along its edges
  uint32_t dwFlags = 0;
};

// ---- SetWindowPos
constexpr uint32_t SWP_NOSIZE = 0x0001;
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t SWP_NOZORDER = 0x0004;
constexpr uint32_t SWP_NOREDRAW = 0x0008;
constexpr uint32_t SWP_NOACTIVATE = 0x0010;
constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
constexpr uint32_t SWP_HIDEWINDOW = 0x0080;

// ---- window longs
constexpr int GWL_WNDPROC = -4;
constexpr int GWL_HINSTANCE = -6;
constexpr int GWL_HWNDPARENT = -8;
constexpr int GWL_ID = -12;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;
constexpr int GWL_USERDATA = -21;

// ---- PeekMessage
constexpr uint32_t PM_NOREMOVE = 0x0000;
// PeekMessageA calls TrackInputMessage when this bit is set, so a message that is looked at and
// later taken is not tracked twice. Routing happens either way.
constexpr uint32_t PM_REMOVE = 0x0001;

// ---- virtual keys
constexpr uint16_t VK_BACK = 0x08;
constexpr uint16_t VK_TAB = 0x09;
constexpr uint16_t VK_RETURN = 0x0D;
constexpr uint16_t VK_SHIFT = 0x10;
constexpr uint16_t VK_CONTROL = 0x11;
// The Alt key.
constexpr uint16_t VK_MENU = 0x12;
constexpr uint16_t VK_ESCAPE = 0x1B;
constexpr uint16_t VK_SPACE = 0x20;
constexpr uint16_t VK_PRIOR = 0x21;
constexpr uint16_t VK_NEXT = 0x22;
constexpr uint16_t VK_END = 0x23;
constexpr uint16_t VK_HOME = 0x24;
constexpr uint16_t VK_LEFT = 0x25;
constexpr uint16_t VK_UP = 0x26;
constexpr uint16_t VK_RIGHT = 0x27;
constexpr uint16_t VK_DOWN = 0x28;
constexpr uint16_t VK_INSERT = 0x2D;
constexpr uint16_t VK_DELETE = 0x2E;
constexpr uint16_t VK_F1 = 0x70;
constexpr uint16_t VK_F4 = 0x73;
constexpr uint16_t VK_OEM_1 = 0xBA;
constexpr uint16_t VK_OEM_PLUS = 0xBB;
constexpr uint16_t VK_OEM_COMMA = 0xBC;
constexpr uint16_t VK_OEM_MINUS = 0xBD;
constexpr uint16_t VK_OEM_PERIOD = 0xBE;
constexpr uint16_t VK_OEM_2 = 0xBF;
constexpr uint16_t VK_OEM_5 = 0xDC;

// ---- accelerator flags
constexpr uint8_t FVIRTKEY = 0x01;
constexpr uint8_t FNOINVERT = 0x02;
constexpr uint8_t FSHIFT = 0x04;
constexpr uint8_t FCONTROL = 0x08;
constexpr uint8_t FALT = 0x10;

// ---- system colours
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_ACTIVECAPTION = 2;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_CAPTIONTEXT = 9;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_BTNHIGHLIGHT = 20;
// PaintBorder's inner ring uses this on the left and top and COLOR_3DLIGHT on the right and
// bottom; dark above and light below makes the edge look sunken.
constexpr int COLOR_3DDKSHADOW = 21;
constexpr int COLOR_3DLIGHT = 22;
constexpr int COLOR_INFOTEXT = 23;
constexpr int COLOR_INFOBK = 24;
constexpr int COLOR_HOTLIGHT = 26;
// Indexes run from 0 to 30; the names above leave some of them out.
constexpr int kSysColorCount = 31;

// ---- system metrics
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;
constexpr int kSystemMetricCount = 100;

// ---- stock icons and cursors (LoadIconA / LoadCursorA with no module)
inline const char* const IDI_HAND = reinterpret_cast<const char*>(32513);
// These are numbers in pointer form, not addresses, and must not be read as strings. They are
// inline const because a constexpr may not contain a reinterpret_cast.
inline const char* const IDI_QUESTION = reinterpret_cast<const char*>(32514);
inline const char* const IDI_EXCLAMATION = reinterpret_cast<const char*>(32515);
inline const char* const IDI_ASTERISK = reinterpret_cast<const char*>(32516);
inline const char* const IDI_APPLICATION = reinterpret_cast<const char*>(32512);
inline const char* const IDI_SHIELD = reinterpret_cast<const char*>(32518);
// The same number as IDI_APPLICATION. The function it is passed to decides whether a cursor or an
// icon is meant.
inline const char* const IDC_ARROW = reinterpret_cast<const char*>(32512);
inline const char* const IDC_IBEAM = reinterpret_cast<const char*>(32513);
inline const char* const IDC_WAIT = reinterpret_cast<const char*>(32514);
inline const char* const IDC_HAND = reinterpret_cast<const char*>(32649);

// ---- GDI
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
// Stock objects share one numbering across brushes, pens and fonts, so the number alone tells the
// kind.
constexpr int NULL_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int ANSI_FIXED_FONT = 11;
constexpr int ANSI_VAR_FONT = 12;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;

constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
constexpr uint32_t SRCCOPY = 0x00CC0020;
constexpr uint32_t ETO_OPAQUE = 0x0002;
constexpr uint32_t ETO_CLIPPED = 0x0004;
constexpr int32_t FW_NORMAL = 400;
constexpr int32_t FW_BOLD = 700;
constexpr uint8_t ANSI_CHARSET = 0;
constexpr uint32_t RASTER_FONTTYPE = 0x0001;
constexpr uint32_t TRUETYPE_FONTTYPE = 0x0004;

// Zero: left alignment is the absence of DT_CENTER and DT_RIGHT and cannot be tested as a bit.
constexpr uint32_t DT_LEFT = 0x0000;
constexpr uint32_t DT_CENTER = 0x0001;
constexpr uint32_t DT_RIGHT = 0x0002;
constexpr uint32_t DT_VCENTER = 0x0004;
constexpr uint32_t DT_BOTTOM = 0x0008;
constexpr uint32_t DT_WORDBREAK = 0x0010;
constexpr uint32_t DT_SINGLELINE = 0x0020;
constexpr uint32_t DT_EXPANDTABS = 0x0040;
constexpr uint32_t DT_NOCLIP = 0x0100;
constexpr uint32_t DT_CALCRECT = 0x0400;
constexpr uint32_t DT_NOPREFIX = 0x0800;
constexpr uint32_t DT_END_ELLIPSIS = 0x8000;

// GetDeviceCaps indexes.
constexpr int32_t HORZRES = 8;
constexpr int32_t VERTRES = 10;
constexpr int32_t BITSPIXEL = 12;
