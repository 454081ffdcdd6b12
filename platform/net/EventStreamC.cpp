/*
 * Gives event streams their default behaviour: counting as active, passing events to a watcher,
 * keeping an error code, timing out and deleting themselves. An event goes through Notify, which
 * first asks GetEventMask whether it is wanted. Destroy, Notify and the stream registry share the
 * work of deletion, so that a stream destroyed during a Poll or inside its own notification
 * outlives that call and is deleted afterwards.
 */
#include "platform/net/EventStreamC.h"

#include <strings.h>

#include "common/trace/TraceVarRefC.h"
#include "platform/net/StreamRegistryC.h"

namespace {
TraceVarRefC g_libTrace("Communication/Network/Library");
TraceVarRefC g_streamTrace("Communication/Network/Library/Detail/Stream");
}  // namespace

void NetLibTrace(const TraceVarRefC& var, const char* format, ArgListC args) {
  if (!var.IsEnabled() || !g_libTrace.IsEnabled()) return;
  g_libTrace.Print(format, args);
}

EventStreamC::EventStreamC(StreamWatcherC* watcher) : watcher_(watcher) {
  if (g_streamTrace.IsEnabled()) {
    NetLibTrace(g_streamTrace, "EventStreamC::EventStreamC(%p) @ %p\n",
                ArgListC().AddPointer(watcher).AddPointer(this));
  }
  // Virtual dispatch cannot reach a derived SetActive while the base is being built or torn down,
  // so a derived override has to do its own registration and removal.
  EventStreamC::SetActive(true);
}

EventStreamC::~EventStreamC() {
  if (g_streamTrace.IsEnabled()) {
    NetLibTrace(g_streamTrace, "EventStreamC::~EventStreamC() @ %p\n", ArgListC().AddPointer(this));
  }
  NotifyDeleting();
  EventStreamC::SetActive(false);
}

int32_t EventStreamC::GetError() { return error_; }

int EventStreamC::GetEventMask() { return watcher_ != nullptr ? watcher_->GetWatchMask(this) : 0; }

int EventStreamC::PollOrFd(int /*mask*/) {
  static TraceVarRefC registryTrace("Communication/Network/Library/Detail/Stream/Registry");
  if (registryTrace.IsEnabled()) {
    NetLibTrace(registryTrace, "%.12T: %p->EventStreamC::PollOrFd()\n",
                ArgListC().AddPointer(this));
  }
  return kPollNothing;
}

int EventStreamC::GetParamCount(int /*code*/) { return 1; }

const char* EventStreamC::GetParam(int /*code*/, int /*index*/) { return nullptr; }

bool EventStreamC::SetParam(int code, const char* value) {
  if (g_streamTrace.IsEnabled()) {
    NetLibTrace(g_streamTrace, "%.12T: %p->EventStreamC::SetParam(%d, \"%s\")\n",
                ArgListC().AddPointer(this).Add(code).Add(value != nullptr ? value : "<null>"));
  }
  if (code != kStreamParamTimeout) return false;
  timeoutOn_ = value != nullptr && strcasecmp(value, "True") == 0;
  if (timeoutOn_) RestartTimeout();
  return true;
}

void EventStreamC::SetActive(bool active) {
  // Only a change of active_ touches the registry's count, so repeating a call with the same value
  // does not count the stream twice.
  if (active && !active_) StreamRegistryC::AddActive();
  if (!active && active_) StreamRegistryC::RemoveActive();
  active_ = active;
}

void EventStreamC::MarkReadable() {}

void EventStreamC::MarkWritable() {}

void EventStreamC::Notify(int event, long value) {
  if ((GetEventMask() & event) == 0) return;
  if (g_streamTrace.IsEnabled()) {
    NetLibTrace(g_streamTrace, "StreamC %p->Notify(%x, %ld) -> %p\n",
                ArgListC().AddPointer(this).Add(event).Add(value).AddPointer(watcher_));
  }
  // A watcher may cause another Notify on this stream, so the old value is kept: only the
  // outermost call, which found false, deletes. Nothing may touch the stream after that.
  bool wasInNotify = inNotify_;
  inNotify_ = true;
  if (watcher_ != nullptr) watcher_->Notify(this, event, value);
  inNotify_ = wasInNotify;
  if (!wasInNotify && deletePending_) delete this;
}

void EventStreamC::Cancel() {}

void EventStreamC::Destroy() {
  if (g_streamTrace.IsEnabled()) {
    NetLibTrace(g_streamTrace, "StreamC %p->Destroy()\n", ArgListC().AddPointer(this));
  }
  // Cancel runs while the watcher is still set; clearing the pointer afterwards keeps the deletion
  // event from reaching it.
  Cancel();
  watcher_ = nullptr;
  if (StreamRegistryC::PollDepth() > 0) {
    StreamRegistryC::NotifyDeletePending(this);
  } else if (inNotify_) {
    deletePending_ = true;
  } else {
    delete this;
  }
}

void EventStreamC::NotifyDeleting() {
  if (deletingTold_) return;
  // Set before the call, so that a watcher whose handler leads back here is not told twice.
  deletingTold_ = true;
  if ((GetEventMask() & kStreamEventDeleting) != 0 && watcher_ != nullptr) {
    watcher_->Notify(this, kStreamEventDeleting, 0);
  }
}

void EventStreamC::SetError(int32_t code) {
  error_ = code;
  if ((GetEventMask() & kStreamEventStatus) != 0) Notify(kStreamEventStatus, code);
}

void EventStreamC::RestartTimeout() { timeoutStart_ = StreamRegistryC::Now(); }

bool EventStreamC::TimedOut() {
  if (!timeoutOn_) return false;
  // A start of 0 means not started, and the time then runs from the latest Poll. Requiring start <
  // now keeps the unsigned subtraction from wrapping when a restart is later than that Poll; a
  // limit of 0 never times out. With start 1000 and limit 500, 1500 is still in time and 1501 is
  // not.
  if (timeoutStart_ == 0) timeoutStart_ = StreamRegistryC::GetPollTime();
  uint32_t limit = static_cast<uint32_t>(StreamRegistryC::GetTimeout());
  uint32_t now = StreamRegistryC::GetPollTime();
  bool timedOut = limit != 0 && timeoutStart_ < now && now - timeoutStart_ > limit;
  if (timedOut && g_streamTrace.IsEnabled()) {
    NetLibTrace(g_streamTrace, "%.12T: %p->EventStreamC::TimedOut() = %d\n",
                ArgListC().AddPointer(this).Add(1));
  }
  return timedOut;
}
