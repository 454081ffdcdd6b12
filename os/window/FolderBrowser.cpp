// SHBrowseForFolderA: a top-level window of the layer listing the drives
// of the path mapper's table and the folders below them, run in a modal
// loop of its own; the parsing name of what it returns; the shell's
// allocator.
//
// Paths are kept Windows-shaped ("D:" for a drive, "D:\a\b" below it) and
// reach the file system only through the path mapper. No path of
// MAX_PATH characters or more is opened or returned, and the caller's
// display-name buffer is written within MAX_PATH bytes.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/errors/Win32Error.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/StatusCodes.h"
#include "os/text/System8Codec.h"
#include "os/window/ControlsCore.h"
#include "os/window/OwnDialog.h"
#include "os/window/ShellDialogs.h"

// Lets the user walk drives and folders and hands back the picked path as an item that holds
// nothing but that path. SHBrowseForFolderA keeps one BrowserT on its stack for the whole run; the
// window procedure and the key handler both act on it through Open, which moves to another folder
// and refills the list, and Finish, which settles the result and ends the run. Rows of the list
// match the entries vector by index, so Fill renews both together. SHDesktopGetDisplayNameOf later
// turns such an item into UTF-16 text that its caller frees.
struct ItemIdListT {
  char path[1];  // NUL-terminated, allocated to its length
};

namespace window_internal {

namespace {

constexpr int kListId = 100;
constexpr int32_t kMargin = 11;
constexpr int32_t kClientWidth = 320;
constexpr int32_t kListHeight = 200;
// Stands for the parent row. It cannot clash with a real folder, since ListFolder drops the ".."
// that readdir reports and inserts this one itself.
constexpr char kUp[] = "..";

struct BrowserT {
  std::string current;  // "" is the computer, with its drives
  // Row i of the list shows entries[i]; a selected index is looked up here, so the order must not
  // differ from the control's.
  std::vector<std::string> entries;
  HWND window = nullptr;
  HWND list = nullptr;
  HWND path = nullptr;
  HWND ok = nullptr;
  HWND cancel = nullptr;
  // The modal loop is given the address of this flag; Finish sets it last, once the result is in
  // place.
  bool done = false;
  bool accepted = false;
  // Filled only when OK is accepted, so the result no longer depends on the list control.
  std::string chosen;
};

// Null while the window holds no pointer, which BrowserProc tests before each use.
BrowserT* BrowserOf(HWND window) {
  return reinterpret_cast<BrowserT*>(GetWindowLongA(window, GWL_USERDATA));
}

// Matches exactly a letter and a colon: "D:" passes, "D:\" and "D:\a" do not.
bool IsDriveName(const std::string& name) {
  return name.size() == 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// The Linux folder of a Windows-shaped path; empty when it maps to none.
std::string LinuxFolder(const std::string& path) {
  std::string linux;
  // A bare "D:" means the current folder of that drive in Windows terms, so the root is asked for
  // as "D:\".
  const std::string name = IsDriveName(path) ? path + "\\" : path;
  if (Platform().PathMapper().MapName(name, &linux) != kErrorSuccess) return std::string();
  struct stat st {};
  if (stat(linux.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::string();
  return linux;
}

// Relies on folder having no trailing separator, which holds because a drive is kept as "D:": "D:"
// and "a" give "D:\a".
std::string Join(const std::string& folder, const std::string& name) {
  return folder + "\\" + name;
}

// The folder a name proposes: a drive letter and a path below it, with
// either separator; empty when it is no such folder or too long.
std::string StartFolder(const char* proposed) {
  if (proposed == nullptr) return std::string();
  // The scan stops at MAX_PATH, so a buffer without a terminator is not read beyond that and
  // counts as too long.
  const size_t length = strnlen(proposed, MAX_PATH);
  if (length >= MAX_PATH) return std::string();
  std::string path;
  for (size_t i = 0; i < length; ++i) {
    const char c = proposed[i] == '/' ? '\\' : proposed[i];
    // Runs of separators shrink to one and trailing ones go below, so "d:/a//b/" ends up as
    // "D:\a\b". PathOfEntry needs this form to cut a path at its last separator.
    if (c == '\\' && !path.empty() && path.back() == '\\') continue;
    path.push_back(c);
  }
  while (!path.empty() && path.back() == '\\') path.pop_back();
  if (path.size() < 2 || !IsDriveName(path.substr(0, 2))) return std::string();
  // Refuses drive-relative names such as "D:a".
  if (path.size() > 2 && path[2] != '\\') return std::string();
  path[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
  return LinuxFolder(path).empty() ? std::string() : path;
}

std::vector<std::string> ListFolder(const std::string& current) {
  std::vector<std::string> names;
  if (current.empty()) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      if (Platform().PathMapper().DriveFolder(letter))
        names.push_back(std::string(1, letter) + ":");
    }
    return names;
  }
  const std::string folder = LinuxFolder(current);
  DIR* directory = folder.empty() ? nullptr : opendir(folder.c_str());
  if (directory != nullptr) {
    while (const dirent* entry = readdir(directory)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      // stat follows symbolic links, so a link to a folder is listed too, while a dangling link
      // fails and is left out.
      if (stat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        names.push_back(name);
      }
    }
    closedir(directory);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  // Inserted after sorting to stay in row 0, and also when the folder could not be read, so there
  // is still a way back up.
  names.insert(names.begin(), kUp);
  return names;
}

// Going up cuts at the last separator: "D:\a\b" becomes "D:\a", "D:\a" becomes "D:", and a drive
// becomes "", the list of drives.
std::string PathOfEntry(const BrowserT& browser, const std::string& entry) {
  if (browser.current.empty()) return entry;
  if (entry == kUp) {
    if (IsDriveName(browser.current)) return std::string();
    return browser.current.substr(0, browser.current.rfind('\\'));
  }
  return Join(browser.current, entry);
}

// Starting from -1 searches from the first row; the result is -1 when nothing is selected.
int32_t SelectedEntry(const BrowserT& browser) {
  return static_cast<int32_t>(
      SendMessageA(browser.list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// What OK returns now: the chosen entry, else the open folder.
std::string Chosen(const BrowserT& browser) {
  const int32_t selected = SelectedEntry(browser);
  // The parent row counts as no choice, so OK with ".." selected returns the open folder, not its
  // parent.
  if (selected >= 0 && static_cast<size_t>(selected) < browser.entries.size() &&
      browser.entries[static_cast<size_t>(selected)] != kUp) {
    return PathOfEntry(browser, browser.entries[static_cast<size_t>(selected)]);
  }
  return browser.current;
}

void UpdateOk(BrowserT* browser) {
  // Nothing is chosen while the drives are listed with none selected. A long name can also push
  // the joined path over the limit: a 250-character folder and a 12-character entry make 263 with
  // the separator, and OK goes grey.
  const std::string chosen = Chosen(*browser);
  (void)EnableWindow(browser->ok, !chosen.empty() && chosen.size() < MAX_PATH ? 1 : 0);
}

void Fill(BrowserT* browser) {
  browser->entries = ListFolder(browser->current);
  (void)SendMessageA(browser->list, LVM_DELETEALLITEMS, 0, 0);
  for (size_t i = 0; i < browser->entries.size(); ++i) {
    LVITEMA item;
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int32_t>(i);
    item.pszText = browser->entries[i].data();
    (void)SendMessageA(browser->list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
  if (!browser->entries.empty()) {
    LVITEMA focus;
    // Row 0 gets the focus but not the selection, so the keyboard has a starting point while OK
    // still means the folder just opened.
    focus.state = focus.stateMask = LVIS_FOCUSED;
    (void)SendMessageA(browser->list, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&focus));
  }
  (void)SetWindowTextA(browser->path,
                       browser->current.empty() ? "Computer" : browser->current.c_str());
  UpdateOk(browser);
}

// Opens an entry: a drive, a folder or "..". A folder whose path would
// not fit stays closed.
void Open(BrowserT* browser, int32_t index) {
  // Also covers a double click beside the rows and Enter without a selection, which arrive as -1.
  if (index < 0 || static_cast<size_t>(index) >= browser->entries.size()) return;
  const std::string& entry = browser->entries[static_cast<size_t>(index)];
  // The path is worked out as a copy before Fill replaces the entries, because entry refers into
  // that vector and must not be used afterwards.
  const std::string path = PathOfEntry(*browser, entry);
  if (path.size() >= MAX_PATH) return;
  if (!path.empty() && LinuxFolder(path).empty()) return;
  // An empty path is legitimate only when going up from a drive.
  if (path.empty() && !(entry == kUp && IsDriveName(browser->current))) return;
  browser->current = path;
  Fill(browser);
}

void Finish(BrowserT* browser, bool accept) {
  // The first outcome wins; later clicks, keys or timer messages change nothing.
  if (browser->done) return;
  if (accept) {
    const std::string chosen = Chosen(*browser);
    // An OK that has nothing valid to return leaves the dialog open.
    if (chosen.empty() || chosen.size() >= MAX_PATH) return;
    browser->chosen = chosen;
  }
  browser->accepted = accept;
  browser->done = true;
}

LRESULT BrowserProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  BrowserT* browser = BrowserOf(window);
  switch (message) {
    case WM_COMMAND:
      if (browser != nullptr && HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDOK) Finish(browser, true);
        if (LOWORD(wParam) == IDCANCEL) Finish(browser, false);
      }
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (browser == nullptr || header == nullptr || header->idFrom != kListId) return 0;
      if (header->code == NM_DBLCLK) {
        Open(browser, reinterpret_cast<const NMITEMACTIVATE*>(lParam)->iItem);
      } else if (header->code == NM_RETURN) {
        Open(browser, SelectedEntry(*browser));
      } else if (header->code == LVN_ITEMCHANGED) {
        UpdateOk(browser);
      }
      return 0;
    }
    case WM_CLOSE:
      // Handled without DefWindowProcA, which would destroy the window while the modal loop still
      // runs on it.
      if (browser != nullptr) Finish(browser, false);
      return 0;
    case WM_TIMER:
      if (wParam == OwnDialogC::kNoUserTimer && browser != nullptr) Finish(browser, false);
      return 0;
    case WM_SETFOCUS:
      // Focus given to the frame itself is passed on to the list, so keys reach a control.
      if (browser != nullptr) (void)SetFocus(browser->list);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// Tab, Enter and Escape of the browser, taken before translation.
bool HandleKey(BrowserT* browser, const MSG& msg) {
  if (msg.message != WM_KEYDOWN) return false;
  const HWND focus = GetFocus();
  switch (msg.wParam) {
    case VK_ESCAPE:
      Finish(browser, false);
      return true;
    case VK_RETURN:
      if (focus == browser->cancel) {
        Finish(browser, false);
      } else if (focus == browser->ok) {
        Finish(browser, true);
      } else {
        // With the focus anywhere but on the two buttons, Enter opens the selected folder and does
        // not press OK, although OK is drawn as the default button.
        Open(browser, SelectedEntry(*browser));
      }
      return true;
    case VK_TAB: {
      const bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
      std::vector<HWND> ring{browser->list, browser->ok, browser->cancel};
      // OK is often disabled, and Tab has to step over it.
      std::erase_if(ring, [](HWND w) { return !IsWindowEnabled(w); });
      auto at = std::find(ring.begin(), ring.end(), focus);
      size_t index = at == ring.end() ? 0 : static_cast<size_t>(at - ring.begin());
      // Adding the size before subtracting keeps the unsigned index from wrapping below zero. With
      // three controls, Shift+Tab on the list gives (0 + 3 - 1) % 3 = 2, Cancel, and Tab on Cancel
      // gives 3 % 3 = 0, the list.
      index = back ? (index + ring.size() - 1) % ring.size() : (index + 1) % ring.size();
      (void)SetFocus(ring[index]);
      return true;
    }
    default:
      return false;
  }
}

// The last component of a path ("D:" for a drive).
std::string OwnName(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

LPITEMIDLIST MakeItem(const std::string& path) {
  // One byte more than the path for its terminator: "D:\a" takes 5. The caller owns the item and
  // releases it with CoTaskMemFree.
  auto* item = static_cast<ItemIdListT*>(CoTaskMemAlloc(path.size() + 1));
  if (item == nullptr) return nullptr;
  std::memcpy(item->path, path.c_str(), path.size() + 1);
  return item;
}

}  // namespace

}  // namespace window_internal

using namespace window_internal;

// malloc(0) may return null; asking for one byte lets null mean failure alone.
void* CoTaskMemAlloc(size_t size) { return std::malloc(size == 0 ? 1 : size); }

void CoTaskMemFree(void* memory) { std::free(memory); }

LPITEMIDLIST SHBrowseForFolderA(BROWSEINFOA* info) {
  if (info == nullptr) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  // Declared before the dialog so that it is destroyed after it, as the window keeps a pointer to
  // it.
  BrowserT browser;
  // The display-name buffer is read here as the proposed start folder and overwritten with the
  // result at the end.
  browser.current = StartFolder(info->pszDisplayName);
  const HFONT font = ControlFont(nullptr);
  const FontSizeT size = MeasureFont(font);
  const std::string title = info->lpszTitle != nullptr ? info->lpszTitle : "";
  const int32_t inner = kClientWidth - 2 * kMargin;
  const int32_t titleHeight =
      std::max(0, static_cast<int32_t>(MeasureText(font, title.c_str(), inner,
                                                   DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS)
                                           .bottom));
  // Without a title the path line moves up to the margin. With a line height of 13 that gives
  // pathTop 11, listTop 30, buttonTop 240 and a client height of 274.
  const int32_t pathTop = kMargin + titleHeight + (titleHeight > 0 ? 6 : 0);
  const int32_t listTop = pathTop + size.lineHeight + 6;
  const int32_t buttonTop = listTop + kListHeight + 10;
  OwnDialogC dialog(kFolderBrowserClass, &BrowserProc, "Browse for Folder", kClientWidth,
                    buttonTop + 23 + kMargin, info->hwndOwner, &browser);
  browser.window = dialog.Window();
  if (browser.window == nullptr) return nullptr;
  const auto make = [&](const char* className, const char* text, uint32_t style, int32_t x,
                        int32_t y, int32_t width, int32_t height, intptr_t id) {
    HWND control =
        CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height,
                        browser.window, reinterpret_cast<HMENU>(id), nullptr, nullptr);
    (void)SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    return control;
  };
  (void)make(WC_STATICA, title.c_str(), SS_NOPREFIX, kMargin, kMargin, inner, titleHeight, 0);
  // SS_NOPREFIX shows an ampersand in a folder name as it is instead of underlining the next
  // letter.
  browser.path = make(WC_STATICA, "", SS_NOPREFIX, kMargin, pathTop, inner, size.lineHeight, 0);
  browser.list = make(
      WC_LISTVIEWA, "",
      WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER | LVS_SHOWSELALWAYS,
      kMargin, listTop, inner, kListHeight, kListId);
  (void)SendMessageA(browser.list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                     LVS_EX_FULLROWSELECT);
  // A report-style list shows no rows without a column. Its width leaves out the vertical scroll
  // bar, so a long list does not need a horizontal one.
  LVCOLUMNA column;
  column.mask = LVCF_WIDTH;
  column.cx = inner - 2 - GetSystemMetrics(SM_CXVSCROLL);
  (void)SendMessageA(browser.list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
  browser.ok = make(WC_BUTTONA, "OK", WS_TABSTOP | BS_DEFPUSHBUTTON,
                    kClientWidth - kMargin - 2 * 75 - 6, buttonTop, 75, 23, IDOK);
  browser.cancel = make(WC_BUTTONA, "Cancel", WS_TABSTOP, kClientWidth - kMargin - 75, buttonTop,
                        75, 23, IDCANCEL);
  // Has to follow the creation of the list, the path line and OK, all of which it updates.
  Fill(&browser);
  (void)dialog.Run(browser.list, &browser.done,
                   [&browser](const MSG& msg) { return HandleKey(&browser, msg); });
  // On cancelling, the caller's buffer keeps what it held.
  if (!browser.accepted) return nullptr;
  if (info->pszDisplayName != nullptr) {
    // The buffer gets only the last component, "b" for "D:\a\b"; the full path travels in the
    // item. The buffer must have room for MAX_PATH bytes.
    const std::string name = OwnName(browser.chosen);
    const size_t length = std::min<size_t>(name.size(), MAX_PATH - 1);
    std::memcpy(info->pszDisplayName, name.data(), length);
    info->pszDisplayName[length] = '\0';
  }
  return MakeItem(browser.chosen);
}

// SHGDN_FORPARSING yields the full path, other flags the last component. On failure name is left
// untouched; on success the caller frees pOleStr with CoTaskMemFree.
int32_t SHDesktopGetDisplayNameOf(LPCITEMIDLIST item, uint32_t flags, STRRET* name) {
  if (item == nullptr || name == nullptr) return kComInvalidArg;
  const std::string path = item->path;
  const std::u16string wide =
      Utf16FromSystem8((flags & SHGDN_FORPARSING) != 0 ? path : OwnName(path));
  // Sized in UTF-16 units plus a terminator: "D:\a" needs 5 units, 10 bytes.
  auto* text = static_cast<char16_t*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(char16_t)));
  if (text == nullptr) return kComOutOfMemory;
  std::copy(wide.begin(), wide.end(), text);
  text[wide.size()] = u'\0';
  name->uType = STRRET_WSTR;
  name->pOleStr = text;
  return 0;
}
