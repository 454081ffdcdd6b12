// The directory dialog and its folder browser.
#include "ui/ngw_SelDirChildDlgBoxC.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/ui/ngi_OutputStringC.h"
#include "foundation/ui/ngi_StringManagerC.h"
#include "os/status/StatusCodes.h"
#include "os/text/System8Codec.h"
#include "os/window/Controls.h"
#include "os/window/ShellDialogs.h"
#include "os/window/Window.h"
#include "ui/ngw_ButtonWindowC.h"
#include "ui/ngw_GUIStateC.h"

namespace {

// Child, visible, auto horizontal scroll.
constexpr uint32_t kEditStyle = 0x50000080;

}  // namespace

// size counts the whole buffer with its terminator. The buffer is read in CreateContents and
// written in StoreDirectory, so it must live until Answered drops the pointer.
ngw_SelDirChildDlgBoxC::ngw_SelDirChildDlgBoxC(ngw_GUIStateC* state,
                                               ngw_InteractionManagerC* manager, uint32_t flags,
                                               int32_t defaultAnswer, char* directory, int32_t size,
                                               const ngi_OutputStringI* prompt,
                                               const ngi_OutputStringI* heading)
    : ngw_ChildDialogWithButtonsC(state, manager, "wendMoorLauncherSelDirChildDlg",
                                  kNgwKindDirectory, flags, defaultAnswer, nullptr, nullptr,
                                  nullptr),
      directory_(directory),
      size_(size),
      prompt_(prompt),
      heading_(heading) {}

void ngw_SelDirChildDlgBoxC::CreateContents() {
  CreateHeadingAndPrompt(heading_, prompt_);
  // strnlen stops at the buffer's size, so a buffer without a terminator is not read past its end.
  // A null buffer or a size of 0 proposes an empty text.
  const std::string proposed =
      directory_ != nullptr && size_ > 0
          ? std::string(directory_, strnlen(directory_, static_cast<size_t>(size_)))
          : std::string();
  // The edit is one text line high plus 8 pixels. For a child window the menu argument carries the
  // control's identifier.
  edit_ = CreateWindowExA(WS_EX_CLIENTEDGE, WC_EDITA, proposed.c_str(), kEditStyle, 0, 0,
                          GetContentWidth(false), state_->normalLineHeight + 8, window_,
                          reinterpret_cast<HMENU>(intptr_t{kNgwDirectoryEditId}), state_->instance,
                          nullptr);
  if (edit_ != nullptr) {
    (void)SendMessageA(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(state_->normalFont), 0);
    ngw_SubclassEditSelectAll(edit_);
    ngw_SetEditMargins(edit_);
  }
  AddControl(edit_, kNgwDirectoryEditId, 0, 0x110001);
  (void)CreateButton(kNgwBrowseId, Text(kMsgUiButtonBrowse).c_str(), nullptr, 0x550001);
  SetIconType(kNgwKindWarning);
  ngw_ChildDialogWithButtonsC::CreateContents();
}

bool ngw_SelDirChildDlgBoxC::StoreDirectory() {
  // With no buffer or no edit there is nothing to store, and true lets the dialog end normally.
  if (directory_ == nullptr || size_ <= 0 || edit_ == nullptr) return true;
  // A name cut to the buffer would be another directory: refused.
  if (GetWindowTextLengthA(edit_) > size_ - 1) {
    ngi_OutputStringC text;
    ngi_FormatCodeMessage(state_->stringManager, &text, nullptr, kMsgUiDirectoryTooLong,
                          StatusDefaultText(kMsgUiDirectoryTooLong), size_ - 1);
    ShowError(text.GetText(), kMsgUiHeadingError);
    (void)SetFocus(edit_);
    // False makes WindowProc swallow the click, so the dialog stays open with the focus back in
    // the edit.
    return false;
  }
  (void)SendMessageA(edit_, WM_GETTEXT, static_cast<WPARAM>(size_),
                     reinterpret_cast<LPARAM>(directory_));
  directory_[size_ - 1] = '\0';
  return true;
}

// Lets the shell's browser choose a folder and puts its full path into the edit. The caller's
// buffer is not touched; that waits for StoreDirectory.
void ngw_SelDirChildDlgBoxC::Browse() {
  if (edit_ == nullptr) return;
  // Room for the edit's text and never less than the browser's MAX_PATH.
  const size_t room = std::max<size_t>(static_cast<size_t>(std::max(size_, 0)) + 1, MAX_PATH);
  std::vector<char> scratch(room, '\0');
  (void)SendMessageA(edit_, WM_GETTEXT, static_cast<WPARAM>(std::max(size_, 0) + 1),
                     reinterpret_cast<LPARAM>(scratch.data()));
  const std::string title = Text(kMsgUiBrowseTitle);
  BROWSEINFOA info;
  info.hwndOwner = state_->mainWindow;
  // The browser writes the folder's display name here and expects room for MAX_PATH characters.
  // The full path is taken from the returned item instead.
  info.pszDisplayName = scratch.data();
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS;
  LPITEMIDLIST item = SHBrowseForFolderA(&info);
  if (item == nullptr) return;  // cancelled: the text stays
  STRRET name;
  std::string chosen;
  bool named = SHDesktopGetDisplayNameOf(item, SHGDN_FORPARSING, &name) == 0;
  if (named) {
    // The shell returns the name in one of three forms, told apart by uType, and each has its own
    // place and owner.
    switch (name.uType) {
      case STRRET_WSTR:
        chosen = System8FromUtf16(name.pOleStr != nullptr ? name.pOleStr : u"");
        // The wide string was allocated for the caller, so it is freed once converted.
        CoTaskMemFree(name.pOleStr);
        break;
      case STRRET_OFFSET:
        // This form is an offset into the item itself, so the item must not be freed before the
        // text is copied.
        chosen = reinterpret_cast<const char*>(item) + name.uOffset;
        break;
      default:
        chosen.assign(name.cStr, strnlen(name.cStr, sizeof name.cStr));
        break;
    }
  }
  CoTaskMemFree(item);
  // A name the scratch buffer cannot hold is not taken.
  if (!named || chosen.size() + 2 > room) return;
  // "D:" alone would mean the current directory of that drive, not its root. The 2 in the check
  // above leaves room for this backslash and the terminator: with 260 bytes of room, 258
  // characters still pass.
  if (chosen.size() == 2 && chosen[1] == ':') chosen.push_back('\\');
  (void)SetWindowTextA(edit_, chosen.c_str());
}

LRESULT ngw_SelDirChildDlgBoxC::WindowProc(HWND window, uint32_t message, WPARAM wParam,
                                           LPARAM lParam) {
  // Once done_ is set, commands go straight to the base, so a late click cannot store or browse
  // again.
  if (message == WM_COMMAND && !done_) {
    switch (LOWORD(wParam)) {
      case kNgwButtonOk:
      case kNgwButtonYes:
        // OK and Yes reach the base, which ends the dialog, when the text was stored or there was
        // nowhere to store it.
        if (!StoreDirectory()) return 0;
        break;
      case kNgwBrowseId:
        Browse();
        return 0;
      default:
        break;
    }
  }
  return ngw_ChildDialogWithButtonsC::WindowProc(window, message, wParam, lParam);
}
