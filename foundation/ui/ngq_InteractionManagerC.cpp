// The quiet interaction manager.
#include "foundation/ui/ngq_InteractionManagerC.h"

#include "foundation/context/WYContextC.h"
#include "foundation/text/System8ViewC.h"
#include "os/msgqueue/MessageQueueI.h"

// Holds the quiet interactions as members and hands out their addresses by kind, so a pointer
// stays valid as long as the manager and releasing it does nothing. Inform, query, authentication
// and file system share strings_ and log_, which are declared before them and so are built first
// and destroyed last. The inner manager serves flagged calls, the tray icon and message dispatch.
ngq_InteractionManagerC::ngq_InteractionManagerC(ngi_InteractionManagerI* inner)
    : inner_(inner),
      inform_(&strings_, &log_, inner),
      authRequest_(&strings_, &log_, nullptr),
      query_(&strings_, &log_, inner),
      fileSystem_(&strings_, &log_),
      progress_(this) {
  const System8ViewC path(WYContextC::GetCurrentOptionValue(StringC("UIMsgCatPath", "ascii")));
  strings_.SetCatalogPath(path.Bytes());
  // Binding the agent's catalogue switch opens no file of its own and
  // cannot fail.
  (void)strings_.OpenCatalog();
}

ngq_InteractionManagerC::~ngq_InteractionManagerC() {
  delete inner_;
  inner_ = nullptr;
}

ngi_InteractionI* ngq_InteractionManagerC::GetInteraction(int32_t kind) {
  switch (kind) {
    case kNgiInform:
      return &inform_;
    case kNgiQuery:
      return &query_;
    case kNgiAuthRequest:
      return &authRequest_;
    case kNgiFileSystem:
      return &fileSystem_;
    case kNgiImage:
      return &image_;
    case kNgiLog:
      return &log_;
    case kNgiProgress:
      return &progress_;
    case kNgiTrayIcon:
      return inner_ != nullptr ? inner_->GetInteraction(kNgiTrayIcon) : nullptr;
    default:
      return nullptr;
  }
}

void ngq_InteractionManagerC::ReleaseInteraction(ngi_InteractionI* /*interaction*/) {}

ngi_ImageInteractionI* ngq_InteractionManagerC::AcquireImageDisplay(int32_t /*selector*/) {
  // An object apart from image_, so it is not the one GetInteraction returns for kNgiImage.
  return &imageDisplay_;
}

void ngq_InteractionManagerC::ReleaseImageDisplay(int32_t /*selector*/) {}

ngi_StringManagerI* ngq_InteractionManagerC::GetStringManager() { return &strings_; }

int32_t ngq_InteractionManagerC::PumpMessages() {
  MessageQueueI& queue = ThreadMessageQueue();
  // kPmRemove takes each message off the queue, which is what lets the loop come to an end.
  MsgT message;
  while (queue.PeekMessage(&message, nullptr, 0, 0, kPmRemove)) DispatchMessage(&message);
  return 0;
}

int32_t ngq_InteractionManagerC::GetManagerType() { return kNgiManagerQuiet; }

void ngq_InteractionManagerC::DispatchMessage(const MsgT* message) {
  // With an inner manager even a null message is passed on; the null check below guards the
  // thread's own queue.
  if (inner_ != nullptr) {
    inner_->DispatchMessage(message);
    return;
  }
  if (message == nullptr) return;
  MessageQueueI& queue = ThreadMessageQueue();
  queue.TranslateMessage(*message);
  queue.DispatchMessage(*message);
}
