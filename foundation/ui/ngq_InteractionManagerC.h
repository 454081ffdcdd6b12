// ngq_InteractionManagerC: the quiet interaction manager (level "QUIET",
// and the inner manager of the combined manager). Every interaction goes to
// the log, questions are answered with their default answers and nothing
// is shown, except inform and query calls flagged 0x80, which go to the
// inner (graphical) manager when there is one.
#pragma once

#include <cstdint>

#include "foundation/ui/ngi_InteractionManagerI.h"
#include "foundation/ui/ngi_StringManagerC.h"
#include "foundation/ui/ngq_Interactions.h"

class ngq_InteractionManagerC : public ngi_InteractionManagerI {
 public:
  // inner: owned (deleted with this manager); may be null. The string
  // manager is given the preference UIMsgCatPath of the current context's
  // environment as its catalogue path.
  explicit ngq_InteractionManagerC(ngi_InteractionManagerI* inner = nullptr);
  ~ngq_InteractionManagerC() override;

  // Inform, query, authentication request, file system, image, log and
  // progress are this manager's own; the tray icon is the inner manager's
  // (null without one); any other kind null.
  ngi_InteractionI* GetInteraction(int32_t kind) override;
  void ReleaseInteraction(ngi_InteractionI* interaction) override;
  // A second image interaction, whatever the selector.
  ngi_ImageInteractionI* AcquireImageDisplay(int32_t selector) override;
  void ReleaseImageDisplay(int32_t selector) override;
  ngi_StringManagerI* GetStringManager() override;
  [[nodiscard]] int32_t PumpMessages() override;
  // 0x1010.
  int32_t GetManagerType() override;
  // The inner manager's, or the thread's plain translate and dispatch.
  void DispatchMessage(const MsgT* message) override;

  ngi_InteractionManagerI* GetInnerManager() const { return inner_; }

 private:
  ngi_InteractionManagerI* inner_;
  ngi_StringManagerWithCatalogC strings_;
  ngq_LogInteractionC log_;
  ngq_InformInteractionC inform_;
  ngq_AuthRequestInteractionC authRequest_;
  ngq_QueryInteractionC query_;
  ngq_FileSystemInteractionC fileSystem_;
  ngq_ImageInteractionC image_;
  ngq_ProgressInteractionC progress_;
  ngq_ImageInteractionC imageDisplay_;
};
