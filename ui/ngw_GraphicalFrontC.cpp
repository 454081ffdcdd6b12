// The graphical front: the GUI state and its managers.
#include <new>

#include "foundation/text/System8ViewC.h"
#include "foundation/ui/ngi_GraphicalFront.h"
#include "ui/InstallUserInterface.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_InteractionManagerC.h"
#include "ui/ngw_TrayShellC.h"

namespace {

class GraphicalFrontC : public ngi_GraphicalFrontI {
 public:
  // Without a module of the caller's, the windows load their pictures
  // (the logo, the icons) from the program's own, as the state does.
  explicit GraphicalFrontC(void* instanceHandle) {
    if (instanceHandle != nullptr) state_.instance = instanceHandle;
  }
  ~GraphicalFrontC() override { state_.DeleteFonts(); }

  ngi_InteractionManagerI* CreateManager(const StringC& title) override {
    const System8ViewC text(title);
    return new (std::nothrow)
        ngw_InteractionManagerC(&state_, title.IsEmpty() ? nullptr : text.Bytes());
  }
  void SetWindowVisible(uint32_t visible) override { state_.windowVisible = visible; }
  void* GetMainWindow() override { return state_.mainWindow; }

 private:
  ngw_GUIStateC state_;
};

ngi_GraphicalFrontI* MakeFront(void* instanceHandle) {
  return new (std::nothrow) GraphicalFrontC(instanceHandle);
}

}  // namespace

void InstallUserInterface() {
  (void)ngi_SetGraphicalFrontMaker(&MakeFront);
  // The tracker's tray icon and menu on the window layer.
  static ngw_TrayShellC* shell = new ngw_TrayShellC();
  TrkTrackerGUIC::SetTrayShell(shell);
}
