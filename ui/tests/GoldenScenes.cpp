// The scenes of the golden pictures.
#include "ui/tests/GoldenScenes.h"

#include "foundation/ui/ngi_OutputStringC.h"
#include "os/window/Window.h"
#include "ui/ngw_ChildMsgBoxC.h"
#include "ui/ngw_MainWindowC.h"
#include "ui/ngw_ProgressInteractionC.h"
#include "ui/tests/UiTestSupport.h"

namespace uitest {

void ShowGoldenTransfer(ngw_ProgressInteractionC* progress) {
  const ngi_OutputStringC title("Sending the inventory");
  const ngi_OutputStringC subtitle("to https://inventory.example/in/");
  const ngi_OutputStringC footer("https://inventory.example/in/Inventories/");
  progress->SetTitle(&title);
  progress->SetSubtitle(&subtitle);
  progress->SetFooterText(&footer);
  const ngi_OutputStringC text("Inventory");
  progress->SetText(&text);
  const char* steps[] = {"Collect", "Write", "Send"};
  for (int i = 0; i < 3; ++i) {
    const ngi_OutputStringC step(steps[i]);
    progress->AddItem(0, &step, i);
  }
  const ngi_OutputStringC part("Upload");
  progress->AddItem(1, &part, 0);
  for (int i = 0; i < 2; ++i) {
    (void)progress->SelectItemByKey(0, i);
    progress->SetCurrentItemState(0, i == 0);
    progress->MarkCurrentItem(0);
  }
  (void)progress->SelectItemByKey(0, 2);
  (void)progress->SelectItemByKey(1, 0);
  progress->SetState(1);
  progress->ShowProgressBar(true);
  progress->SetMaximum(10240 * 1024);
  progress->SetPosition(3584 * 1024);
  const ngi_OutputStringC detail("Sending:\tC:\\ProgramData\\Tessvale\\Inventories\\host.xml.gz");
  progress->SetDetailText(&detail);
  progress->Update(true);
}

void PlaceGoldenStubs(HWND mainWindow) {
  struct SlotT {
    int32_t width, height;
    COLORREF colour;
    const char* text;
    uint32_t bits;
  } slots[] = {
      {115, 150, RGB(90, 140, 200), "logo", 0x101},
      {200, 30, RGB(255, 255, 255), "Heading", 0x02},
      {40, 30, RGB(240, 240, 160), "*", 0x04},
      {250, 60, RGB(212, 208, 200), "C:\\Program Files\\Tessvale", 0x208},
      {160, 24, RGB(180, 180, 180), "OK  Cancel", 0x10},
  };
  HWND stubs[5];
  for (int i = 0; i < 5; ++i) {
    stubs[i] = MakeStub(mainWindow, slots[i].width, slots[i].height, slots[i].colour, slots[i].text)
                   ->window;
  }
  for (int i = 0; i < 5; ++i) {
    (void)SendMessageA(mainWindow, kNgwSetSlot, reinterpret_cast<WPARAM>(stubs[i]), slots[i].bits);
  }
}

ngw_ChildMsgBoxC* MakeGoldenYesNoBox(ngw_GUIStateC* state, ngw_InteractionManagerC* manager) {
  const ngi_OutputStringC heading("Inventory");
  const ngi_OutputStringC body("Take an inventory of this computer and send it to the server?");
  return new ngw_ChildMsgBoxC(state, manager, kNgwKindQuestion, 0x6, 4, &heading, &body, nullptr,
                              nullptr, nullptr);
}

}  // namespace uitest
