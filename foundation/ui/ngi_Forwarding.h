// Inform and query interactions that hand some calls on to another
// manager's interaction: the quiet and the combined managers both do this
// and differ only in which calls go and whether the other manager is
// hidden again afterwards, so the hand-over lives here once. The classes
// add no virtual functions: their tables are those of the interfaces.
#pragma once

#include <cstdint>

#include "foundation/ui/ngi_InformInteractionI.h"
#include "foundation/ui/ngi_QueryInteractionI.h"

class ngi_InteractionManagerI;

// Whether a call goes to the other manager. kind is the inform kind (0 for
// questions).
using ngi_ForwardRuleT = bool (*)(int32_t kind, uint32_t flags);

class ngi_ForwardingInformInteractionC : public ngi_InformInteractionI {
 public:
  // target: borrowed, may be null.
  ngi_ForwardingInformInteractionC(ngi_StringManagerI* stringManager, ngi_LogInteractionI* log,
                                   ngi_InteractionManagerI* target, ngi_ForwardRuleT rule,
                                   bool hideAfter)
      : ngi_InformInteractionI(stringManager, log),
        target_(target),
        rule_(rule),
        hideAfter_(hideAfter) {}

  // A call the rule picks goes to the target's inform interaction when it
  // has one (then, with hideAfter, the target is hidden). Otherwise the base
  // writes it to the log.
  [[nodiscard]] int32_t Inform(int32_t kind, uint32_t code, const ngi_OutputStringI* message,
                               const ngi_OutputStringI* title, uint32_t flags,
                               const char* webAddress, const ngi_HelpInfoC* help,
                               const char* text) override;

 private:
  ngi_InteractionManagerI* target_;
  ngi_ForwardRuleT rule_;
  bool hideAfter_;
};

class ngi_ForwardingQueryInteractionC : public ngi_QueryInteractionI {
 public:
  // target: borrowed, may be null.
  ngi_ForwardingQueryInteractionC(ngi_StringManagerI* stringManager, ngi_LogInteractionI* log,
                                  ngi_InteractionManagerI* target, ngi_ForwardRuleT rule,
                                  bool hideAfter)
      : ngi_QueryInteractionI(stringManager, log),
        target_(target),
        rule_(rule),
        hideAfter_(hideAfter) {}

  // A question the rule picks goes to the target's query interaction when
  // it has one (then, with hideAfter, the target is hidden). Otherwise the
  // base logs it and answers by default. The other questions are always
  // the base's.
  int32_t AskMessage(uint32_t flags, int32_t defaultAnswer, const ngi_OutputStringI* message,
                     const ngi_OutputStringI* title, const char* webAddress,
                     const ngi_HelpInfoC* help, const char* text) override;
  int32_t AskTable(uint32_t flags, int32_t defaultAnswer, ngi_QueryTableC* table,
                   const ngi_OutputStringI* message, const ngi_OutputStringI* title,
                   ngi_TableCallbackT activate, ngi_TableCallbackT rightClick,
                   void* callbackContext, const char* webAddress, const ngi_HelpInfoC* help,
                   const char* text) override;

 private:
  ngi_InteractionManagerI* target_;
  ngi_ForwardRuleT rule_;
  bool hideAfter_;
};
