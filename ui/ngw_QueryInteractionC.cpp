// The graphical query, inform and file-system interactions.
#include "ui/ngw_QueryInteractionC.h"

#include "ui/ngw_CheckboxChildDlgBoxC.h"
#include "ui/ngw_ChildMsgBoxC.h"
#include "ui/ngw_DialogHolderC.h"
#include "ui/ngw_GUIStateC.h"
#include "ui/ngw_InteractionManagerC.h"
#include "ui/ngw_RadioSelectionChildDlgBoxC.h"
#include "ui/ngw_ScrollableTextChildDlgBoxC.h"
#include "ui/ngw_SelDirChildDlgBoxC.h"
#include "ui/ngw_TableAndCheckboxChildDlgBoxC.h"
#include "ui/ngw_TableChildDlgBoxC.h"

int32_t ngw_RunDialog(ngw_GUIStateC* state, ngw_ChildDialogI* dialog) {
  if (state->dialogHolder != nullptr) return state->dialogHolder->Run(dialog);
  const int32_t answer = dialog->RunModal();
  dialog->Close();
  delete dialog;
  return answer;
}

namespace {

ngi_StringManagerI* StringsOf(ngw_InteractionManagerC* manager) {
  return manager != nullptr ? manager->GetStringManager() : nullptr;
}

}  // namespace

// ---- questions

ngw_QueryInteractionC::ngw_QueryInteractionC(ngw_GUIStateC* state, ngi_LogInteractionI* log,
                                             ngw_InteractionManagerC* manager)
    : ngi_QueryInteractionI(StringsOf(manager), log), state_(state), manager_(manager) {}

int32_t ngw_QueryInteractionC::AskMessage(uint32_t flags, int32_t defaultAnswer,
                                          const ngi_OutputStringI* message,
                                          const ngi_OutputStringI* title, const char* webAddress,
                                          const ngi_HelpInfoC* help, const char* text) {
  const int32_t answer = ngw_RunDialog(
      state_, new ngw_ChildMsgBoxC(state_, manager_, kNgwKindQuestion, flags, defaultAnswer, title,
                                   message, webAddress, help, text));
  return ngi_QueryInteractionI::AskMessage(flags, answer, message, title, webAddress, help, text);
}

int32_t ngw_QueryInteractionC::AskTable(uint32_t flags, int32_t defaultAnswer,
                                        ngi_QueryTableC* table, const ngi_OutputStringI* message,
                                        const ngi_OutputStringI* title, ngi_TableCallbackT activate,
                                        ngi_TableCallbackT rightClick, void* callbackContext,
                                        const char* webAddress, const ngi_HelpInfoC* help,
                                        const char* text) {
  const int32_t answer =
      ngw_RunDialog(state_, new ngw_TableChildDlgBoxC(state_, manager_, flags, defaultAnswer,
                                                      webAddress, help, text, table, message, title,
                                                      activate, rightClick, callbackContext));
  return ngi_QueryInteractionI::AskTable(flags, answer, table, message, title, nullptr, nullptr,
                                         callbackContext, webAddress, help, text);
}

int32_t ngw_QueryInteractionC::AskCheckbox(uint32_t flags, int32_t defaultAnswer,
                                           uint8_t* checkState, const ngi_OutputStringI* message,
                                           const ngi_OutputStringI* title,
                                           const ngi_OutputStringI* checkLabel,
                                           const char* webAddress, const ngi_HelpInfoC* help,
                                           const char* text) {
  const int32_t answer = ngw_RunDialog(
      state_, new ngw_CheckboxChildDlgBoxC(state_, manager_, flags, defaultAnswer, webAddress, help,
                                           text, checkState, message, title, checkLabel));
  return ngi_QueryInteractionI::AskCheckbox(flags, answer, checkState, message, title, checkLabel,
                                            webAddress, help, text);
}

int32_t ngw_QueryInteractionC::AskTableAndCheckbox(
    uint32_t flags, int32_t defaultAnswer, ngi_QueryTableC* table, uint8_t* checkState,
    const ngi_OutputStringI* message, const ngi_OutputStringI* title,
    const ngi_OutputStringI* checkLabel, ngi_TableRowCallbackT activate,
    ngi_TableRowCallbackT rightClick, const char* webAddress, const ngi_HelpInfoC* help,
    const char* text) {
  const int32_t answer = ngw_RunDialog(
      state_, new ngw_TableAndCheckboxChildDlgBoxC(
                  state_, manager_, flags, defaultAnswer, webAddress, help, text, table, checkState,
                  message, title, checkLabel, activate, rightClick));
  return ngi_QueryInteractionI::AskTableAndCheckbox(flags, answer, table, checkState, message,
                                                    title, checkLabel, nullptr, nullptr, webAddress,
                                                    help, text);
}

int32_t ngw_QueryInteractionC::AskScrollableText(uint32_t flags, int32_t defaultAnswer,
                                                 const ngi_OutputStringI* message,
                                                 const ngi_OutputStringI* title,
                                                 const ngi_OutputStringI* longText,
                                                 const char* webAddress, const ngi_HelpInfoC* help,
                                                 const char* text) {
  const int32_t answer = ngw_RunDialog(
      state_, new ngw_ScrollableTextChildDlgBoxC(state_, manager_, flags, defaultAnswer, webAddress,
                                                 help, text, message, title, longText));
  return ngi_QueryInteractionI::AskScrollableText(flags, answer, message, title, longText,
                                                  webAddress, help, text);
}

int32_t ngw_QueryInteractionC::AskRadioSelection(uint32_t flags, int32_t defaultAnswer,
                                                 const ngi_OutputStringI* message,
                                                 const ngi_OutputStringI* title,
                                                 const ngi_OutputStringI* options,
                                                 int32_t* selection, const char* webAddress,
                                                 const ngi_HelpInfoC* help, const char* text) {
  const int32_t answer =
      ngw_RunDialog(state_, new ngw_RadioSelectionChildDlgBoxC(
                                state_, manager_, kNgwKindQuestion, flags, defaultAnswer,
                                webAddress, help, text, message, title, options, selection));
  return ngi_QueryInteractionI::AskRadioSelection(flags, answer, message, title, options, selection,
                                                  webAddress, help, text);
}

// ---- messages

ngw_InformInteractionC::ngw_InformInteractionC(ngw_GUIStateC* state, ngi_LogInteractionI* log,
                                               ngw_InteractionManagerC* manager)
    : ngi_InformInteractionI(StringsOf(manager), log), state_(state), manager_(manager) {}

int32_t ngw_InformInteractionC::Inform(int32_t kind, uint32_t code,
                                       const ngi_OutputStringI* message,
                                       const ngi_OutputStringI* title, uint32_t flags,
                                       const char* webAddress, const ngi_HelpInfoC* help,
                                       const char* text) {
  const int32_t boxKind = kind == 1   ? kNgwKindWarning
                          : kind == 2 ? kNgwKindError
                                      : kNgwKindInformation;
  const uint32_t boxFlags = flags | 0x8 | (kind == 2 ? 0x20u : 0u);
  (void)ngw_RunDialog(state_, new ngw_ChildMsgBoxC(state_, manager_, boxKind, boxFlags, 8, title,
                                                   message, webAddress, help, text));
  return ngi_InformInteractionI::Inform(kind, code, message, title, flags, webAddress, help, text);
}

// ---- the directory question

ngw_FileSystemInteractionC::ngw_FileSystemInteractionC(ngw_GUIStateC* state,
                                                       ngi_LogInteractionI* log,
                                                       ngw_InteractionManagerC* manager)
    : ngi_FileSystemInteractionI(StringsOf(manager), log), state_(state), manager_(manager) {}

int32_t ngw_FileSystemInteractionC::SelectDirectory(char* directory, int32_t size,
                                                    const ngi_OutputStringI* message,
                                                    const ngi_OutputStringI* title, uint32_t flags,
                                                    int32_t defaultAnswer) {
  const int32_t answer =
      ngw_RunDialog(state_, new ngw_SelDirChildDlgBoxC(state_, manager_, flags, defaultAnswer,
                                                       directory, size, message, title));
  LogSelectDirectory(answer, directory, message, title);
  return answer;
}
