#include "uploader/net/streams/PendingRequest.h"

#include <string>

#include "platform/net/StreamRegistryC.h"

namespace {

struct PendingT {
  std::string request;
  PendingE state = PendingE::kNone;
};
PendingT g_pending;
int g_held = 0;

// Once the run is told to stop (or cancelled) the note stands: what the
// winding down sends (an abort, a goodbye, a removal) is not what the
// run was waiting for.
bool Frozen() { return g_held > 0 || StreamRegistryC::StopFlag(); }

void Note(const std::string& request, bool sending) {
  g_pending.request = request;
  // The password of a login is nobody's to see.
  if (request.size() > 4 && (request.rfind("PASS ", 0) == 0 || request.rfind("pass ", 0) == 0))
    g_pending.request = request.substr(0, 4);
  g_pending.state = sending ? PendingE::kSending : PendingE::kAnswer;
}

}  // namespace

void PendingRequestSent(const std::string& request, bool sending) {
  if (!Frozen()) Note(request, sending);
}

void PendingRequestWent(const std::string& request, bool sending) {
  if (g_held == 0) Note(request, sending);
}

void PendingRequestSending() {
  if (!Frozen() && !g_pending.request.empty()) g_pending.state = PendingE::kSending;
}

void PendingRequestDataSent() {
  if (!Frozen() && !g_pending.request.empty()) g_pending.state = PendingE::kAnswer;
}

void PendingRequestAnswered() {
  if (!Frozen()) g_pending.state = PendingE::kNone;
}

void PendingRequestForget() { g_pending = PendingT(); }

PendingE PendingRequestState(std::string* request) {
  if (request != nullptr) *request = g_pending.request;
  return g_pending.state;
}

PendingRequestHeldC::PendingRequestHeldC() { ++g_held; }
PendingRequestHeldC::~PendingRequestHeldC() { --g_held; }
