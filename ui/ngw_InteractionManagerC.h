// ngw_InteractionManagerC: the graphical interaction manager. It owns the
// main window, the interactions it hands out by kind, the saved-credential
// list it gives the authentication request, the string manager and the two
// image displays, and pumps the GUI thread's messages.
//
// Interactions by kind: 0 inform, 1 query, 2 authentication request,
// 3 file system, 4 the log interaction, 5 progress, 9 tray icon; any other
// kind (image 6 included) none. Messages, questions, the directory
// question and authentication requests are dialogs in the main window, run
// one at a time by the manager's dialog holder, their buttons in the
// button bar; the tray icon's icons are in the desktop's notification
// area; progress is the quiet manager's until its windows are built.
// Manager type 0x101.
#pragma once

#include <cstdint>
#include <memory>

#include "config/secrets/lsc_PasswordListC.h"
#include "foundation/ui/ngi_InteractionManagerI.h"
#include "foundation/ui/ngi_StringManagerC.h"
#include "foundation/ui/ngq_Interactions.h"
#include "ui/ngw_DialogHolderC.h"
#include "ui/ngw_LogInteractionC.h"
#include "ui/ngw_MainWindowC.h"

class ngw_GUIStateC;
class ngw_ButtonWindowC;
class ngi_TrayIconInteractionI;
class ngi_QueryInteractionI;
class ngi_InformInteractionI;
class ngi_AuthRequestInteractionI;
class ngi_FileSystemInteractionI;
class ngi_ProgressInteractionI;

class ngw_InteractionManagerC : public ngi_InteractionManagerI {
 public:
  // title: of the main window (null: "Tessvale").
  ngw_InteractionManagerC(ngw_GUIStateC* state, const char* title);
  ~ngw_InteractionManagerC() override;

  ngi_InteractionI* GetInteraction(int32_t kind) override;
  void ReleaseInteraction(ngi_InteractionI* interaction) override;
  // Type 1: image display 1 (placement 0x12), type 2: image display 2
  // (0x01); a display whose use count is 0 is reset first.
  ngi_ImageInteractionI* AcquireImageDisplay(int32_t type) override;
  // At a use count of 0 the display is hidden.
  void ReleaseImageDisplay(int32_t type) override;
  ngi_StringManagerI* GetStringManager() override;
  int32_t PumpMessages() override;
  int32_t GetManagerType() override;
  bool IsVisible() override;
  // Hiding only while no dialog's loop runs.
  void Show(bool show) override;
  bool CanHide() override;
  void DispatchMessage(const MsgT* message) override;

  ngw_GUIStateC* GetGUIState() const { return state_; }
  ngw_MainWindowC& GetMainWindow() { return mainWindow_; }
  lsc_PasswordListC& GetPasswordList() { return passwords_; }
  ngw_DialogHolderC& GetDialogHolder() { return holder_; }
  ngw_ButtonWindowC* GetButtonBar() const { return buttonBar_; }
  int32_t GetImageUseCount(int32_t type) const;

 private:
  ngw_GUIStateC* state_;
  ngw_MainWindowC mainWindow_;
  ngw_ButtonWindowC* buttonBar_ = nullptr;
  lsc_PasswordListC passwords_;
  ngw_LogInteractionC log_;
  ngw_DialogHolderC holder_;
  ngi_ProgressInteractionI* progress_ = nullptr;
  ngi_InformInteractionI* inform_ = nullptr;
  ngi_AuthRequestInteractionI* authRequest_ = nullptr;
  ngi_QueryInteractionI* query_ = nullptr;
  ngi_FileSystemInteractionI* fileSystem_ = nullptr;
  ngi_TrayIconInteractionI* trayIcon_ = nullptr;
  ngi_StringManagerWithCatalogC strings_;
  ngi_ImageInteractionI* imageDisplay1_ = nullptr;
  ngi_ImageInteractionI* imageDisplay2_ = nullptr;
  int32_t imageUses1_ = 0;
  int32_t imageUses2_ = 0;
};
