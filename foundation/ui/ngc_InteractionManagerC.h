// ngc_InteractionManagerC: the combined interaction manager (levels
// "STATUS" and "AUTO"). Windows (progress, tray icon, images) come from the
// graphical manager; questions and messages go to the log and are answered
// by their defaults, except the calls meant for the user: with quiet
// answers ("STATUS") those flagged 0x80, hidden again afterwards; without
// ("AUTO") those flagged 0x40 and every error message. Authentication
// requests and directory questions always follow the quiet rules.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/ui/ngi_Forwarding.h"
#include "foundation/ui/ngi_InteractionManagerI.h"
#include "foundation/ui/ngq_InteractionManagerC.h"

// An error, or a call flagged 0x40: the graphical manager's inform
// interaction takes it. Otherwise the base writes it to the log.
class ngc_InformInteractionC : public ngi_ForwardingInformInteractionC {
 public:
  // graphical: borrowed, may be null.
  ngc_InformInteractionC(ngi_StringManagerI* stringManager, ngi_LogInteractionI* log,
                         ngi_InteractionManagerI* graphical);
};

// Flagged 0x40: the graphical manager's query interaction answers.
// Otherwise the base logs and answers by default. The other questions are
// always the base's.
class ngc_QueryInteractionC : public ngi_ForwardingQueryInteractionC {
 public:
  // graphical: borrowed, may be null.
  ngc_QueryInteractionC(ngi_StringManagerI* stringManager, ngi_LogInteractionI* log,
                        ngi_InteractionManagerI* graphical);
};

class ngc_InteractionManagerC : public ngi_InteractionManagerI {
 public:
  // graphical: owned (deleted with this manager). quietAnswers: the level
  // "STATUS" rules, else those of "AUTO".
  ngc_InteractionManagerC(ngi_InteractionManagerI* graphical, bool quietAnswers);
  ~ngc_InteractionManagerC() override;

  // Inform and query are this manager's; authentication request and file
  // system the quiet manager's; image, log, progress and tray icon the
  // graphical manager's; any other kind null.
  ngi_InteractionI* GetInteraction(int32_t kind) override;
  void ReleaseInteraction(ngi_InteractionI* interaction) override;
  ngi_ImageInteractionI* AcquireImageDisplay(int32_t selector) override;
  // Does not reach the graphical manager.
  void ReleaseImageDisplay(int32_t selector) override;
  ngi_StringManagerI* GetStringManager() override;
  [[nodiscard]] int32_t PumpMessages() override;
  // 0x1002.
  int32_t GetManagerType() override;
  bool IsVisible() override;
  void Show(bool show) override;
  bool CanHide() override;
  void DispatchMessage(const MsgT* message) override;

  ngi_InteractionManagerI* GetGraphicalManager() const { return graphical_; }
  ngq_InteractionManagerC* GetQuietManager() const { return quiet_.get(); }

 private:
  std::unique_ptr<ngq_InteractionManagerC> quiet_;
  ngi_InteractionManagerI* graphical_;
  std::unique_ptr<ngi_InformInteractionI> inform_;
  std::unique_ptr<ngi_QueryInteractionI> query_;
  ngi_LogInteractionI log_;
};
