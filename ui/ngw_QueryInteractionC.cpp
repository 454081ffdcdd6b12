// The graphical query interaction: a question as a plain dialog.
#include "ui/ngw_QueryInteractionC.h"

#include <string>

#include "foundation/ui/ngi_OutputStringC.h"
#include "os/window/Gdi.h"
#include "os/window/Window.h"
#include "ui/ngw_ChildDialogI.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_InteractionManagerC.h"
#include "ui/ngw_MessagePump.h"

namespace {

// A question without controls: its heading in bold beside the icon, the
// text below, answered by the keyboard (the buttons come with the button
// bar).
class QuestionDialogC : public ngw_ChildDialogI {
 public:
  // Both texts are copied here, a null one as an empty text, so the dialog does not need the
  // caller's string objects after construction.
  QuestionDialogC(ngw_GUIStateC* state, ngw_InteractionManagerC* manager, uint32_t flags,
                  int32_t defaultAnswer, const ngi_OutputStringI* message,
                  const ngi_OutputStringI* title)
      : ngw_ChildDialogI(state, manager, "wendMoorQuestion", 1, flags, defaultAnswer),
        message_(message != nullptr ? message->GetText() : ""),
        title_(title != nullptr ? title->GetText() : "") {}

  LRESULT WindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
      EndWithAnswer((flags_ & kNgiAnswerNo) != 0 ? kNgiAnswerNo : kNgiAnswerCancel);
      return 0;
    }
    if (message == WM_KEYDOWN && wParam == VK_RETURN) {
      EndWithAnswer(defaultAnswer_);
      return 0;
    }
    if (message == WM_PAINT) {
      (void)ngw_ChildDialogI::WindowProc(window, message, wParam, lParam);
      // The base handles the paint message first and the texts go on top of its result. PaintTexts
      // takes its own device context with GetDC, so it must not run before the base has finished.
      PaintTexts(window);
      return 0;
    }
    return ngw_ChildDialogI::WindowProc(window, message, wParam, lParam);
  }

 private:
  void PaintTexts(HWND window) {
    HDC dc = GetDC(window);
    if (dc == nullptr) return;
    RECT client;
    (void)GetClientRect(window, &client);
    (void)SetBkMode(dc, TRANSPARENT);
    (void)SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    // The font selected at the start is kept so that it can be put back before the context is
    // released; the later switch to the normal font does not overwrite it.
    const HGDIOBJ old = SelectObject(dc, state_->boldFont);
    RECT heading{52, 16, client.right - 10, client.bottom - 10};
    const int used = ngw_DrawWrappedText(dc, title_.c_str(), &heading, false, false, nullptr);
    (void)SelectObject(dc, state_->normalFont);
    // The body starts 8 pixels under the heading, but not above 52. A heading 13 pixels high gives
    // 16 + 13 + 8 = 37, so 52 is used; one of 40 pixels gives 64.
    RECT body{10, std::max(52, 16 + used + 8), client.right - 10, client.bottom - 10};
    (void)ngw_DrawWrappedText(dc, message_.c_str(), &body, false, false, nullptr);
    if (old != nullptr) (void)SelectObject(dc, old);
    (void)ReleaseDC(window, dc);
  }

  std::string message_;
  std::string title_;
};

}  // namespace

ngw_QueryInteractionC::ngw_QueryInteractionC(ngw_GUIStateC* state, ngi_LogInteractionI* log,
                                             ngw_InteractionManagerC* manager)
    : ngi_QueryInteractionI(manager != nullptr ? manager->GetStringManager() : nullptr, log),
      state_(state),
      manager_(manager) {}

// Runs the dialog first and passes its result to the base in the place of the default answer, so
// the log shows what was really chosen.
int32_t ngw_QueryInteractionC::AskMessage(uint32_t flags, int32_t defaultAnswer,
                                          const ngi_OutputStringI* message,
                                          const ngi_OutputStringI* title, const char* webAddress,
                                          const ngi_HelpInfoC* help, const char* text) {
  // Without a state or a main window no dialog is tried and the default answer stands.
  int32_t answer = defaultAnswer;
  if (state_ != nullptr && state_->mainWindow != nullptr) {
    // The dialog gets the lowest four flag bits; the base call below still gets the flags
    // unmasked.
    QuestionDialogC dialog(state_, manager_, flags & 0xF, defaultAnswer, message, title);
    dialog.SetIconType(2);
    answer = dialog.RunModal();
    dialog.Close();
    if (answer == 0) answer = defaultAnswer;  // no window could be made
  }
  // The log records the question with the answer it got.
  return ngi_QueryInteractionI::AskMessage(flags, answer, message, title, webAddress, help, text);
}
