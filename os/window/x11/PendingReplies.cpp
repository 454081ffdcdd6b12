// Requests answered as they come (PendingReplies.h), through Xlib's own
// way of taking a reply nobody waits for: a handler in the display's list
// of asynchronous handlers, which Xlib calls with every reply and error it
// reads, wherever it reads them. This file alone sees Xlib's internals
// (their protocol types would clash with the window layer's).
#include "os/window/x11/PendingReplies.h"

#include <algorithm>
#include <cstring>

// Xlib's internals come last: their macros must not reach the others.
#include <X11/Xlibint.h>

struct PendingRepliesC::AskT {
  _XAsyncHandler handler{};
  uint64_t serial = 0;
  bool arrived = false;
  bool failed = false;
  std::string reply;
  DoneT done;
};

namespace {

// Takes the reply or error of its own request, and only that.
Bool OnReply(Display* display, xReply* reply, char* bytes, int length, XPointer data) {
  auto* ask = reinterpret_cast<PendingRepliesC::AskT*>(data);
  if (X_DPY_GET_LAST_REQUEST_READ(display) != ask->serial) return False;
  if (reply->generic.type == X_Error) {
    ask->failed = true;
  } else {
    const size_t whole = 32 + (static_cast<size_t>(reply->generic.length) << 2);
    ask->reply.assign(bytes, length > 0 ? (std::min)(whole, static_cast<size_t>(length)) : 0);
  }
  ask->arrived = true;
  DeqAsyncHandler(display, &ask->handler);
  return True;
}

Bool RandrWireToEvent(Display* display, XEvent* event, xEvent* wire) {
  event->type = wire->u.u.type & 0x7F;
  event->xany.serial = _XSetLastRequestRead(display, reinterpret_cast<xGenericReply*>(wire));
  event->xany.send_event = (wire->u.u.type & 0x80) != 0 ? True : False;
  event->xany.display = display;
  event->xany.window = DefaultRootWindow(display);
  return True;
}

}  // namespace

void PendingRepliesC::ListenForRandr(Display* display, int firstEvent) {
  // The screen's change, then the notification of its outputs and CRTCs.
  (void)XESetWireToEvent(display, firstEvent, &RandrWireToEvent);
  (void)XESetWireToEvent(display, firstEvent + 1, &RandrWireToEvent);
}

PendingRepliesC::PendingRepliesC(Display* display) : display_(display) {}

PendingRepliesC::~PendingRepliesC() { Abandon(); }

void PendingRepliesC::Ask(const std::string& request, DoneT done) {
  auto ask = std::make_unique<AskT>();
  ask->done = std::move(done);
  // Xlib's macros name the display so.
  Display* dpy = display_;
  LockDisplay(dpy);
  void* into = _XGetRequest(dpy, static_cast<CARD8>(request[0]), request.size());
  if (into != nullptr) std::memcpy(into, request.data(), request.size());
  ask->serial = X_DPY_GET_REQUEST(dpy);
  ask->handler.next = dpy->async_handlers;
  ask->handler.handler = &OnReply;
  ask->handler.data = reinterpret_cast<XPointer>(ask.get());
  dpy->async_handlers = &ask->handler;
  UnlockDisplay(dpy);
  SyncHandle();
  asks_.push_back(std::move(ask));
}

void PendingRepliesC::Send(const std::string& request) {
  Display* dpy = display_;
  LockDisplay(dpy);
  void* into = _XGetRequest(dpy, static_cast<CARD8>(request[0]), request.size());
  if (into != nullptr) std::memcpy(into, request.data(), request.size());
  UnlockDisplay(dpy);
  SyncHandle();
}

void PendingRepliesC::RunArrived() {
  while (!asks_.empty() && asks_.front()->arrived) {
    std::unique_ptr<AskT> ask = std::move(asks_.front());
    asks_.pop_front();
    if (ask->done) ask->done(ask->failed ? nullptr : &ask->reply);
  }
}

size_t PendingRepliesC::Waiting() const {
  return static_cast<size_t>(
      std::count_if(asks_.begin(), asks_.end(), [](const auto& ask) { return !ask->arrived; }));
}

bool PendingRepliesC::AnyArrived() const { return asks_.front()->arrived; }

void PendingRepliesC::Abandon() {
  for (const auto& ask : asks_) {
    if (!ask->arrived) DeqAsyncHandler(display_, &ask->handler);
  }
  asks_.clear();
}

int PendingRepliesC::MajorOpcode(Display* display, const char* name) {
  for (const _XExtension* extension = display->ext_procs; extension != nullptr;
       extension = extension->next) {
    if (extension->name != nullptr && std::strcmp(extension->name, name) == 0) {
      return extension->codes.major_opcode;
    }
  }
  return 0;
}
