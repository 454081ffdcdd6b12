#include "uploader/UplFailureCause.h"

#include <string>

#include "common/errors/ErrBufI.h"
#include "common/errors/ErrCatalog.h"
#include "common/text/ArgListC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/process/ProcessStop.h"
#include "os/status/StatusCodes.h"
#include "uploader/UplModule.h"
#include "uploader/net/streams/PendingRequest.h"
#include "uploader/net/url/URLC.h"

namespace {

struct CauseT {
  std::string location;
  std::string server;
  std::string file;
  std::string why;
  bool stopTold = false;
};
CauseT g_cause;

}  // namespace

std::string UplCauseServer(const std::string& location) {
  const URLC parsed(location.c_str(), nullptr);
  const char* host = parsed.Host();
  if (parsed.HasScheme("file") || host == nullptr || *host == '\0') {
    if (!parsed.HasScheme("file")) return location;
    char* local = parsed.ToLocalPath();
    std::string folder = local != nullptr ? local : location;
    FreeCString(local);
    for (char& c : folder) {
      if (c == '\\') c = '/';
    }
    return folder;
  }
  std::string name = host;
  if (name.find(':') != std::string::npos) name = "[" + name + "]";
  const uint16_t port = parsed.Port() != 0 ? parsed.Port() : parsed.DefaultPort();
  return port != 0 ? name + ":" + std::to_string(port) : name;
}

std::string UplCauseText(int32_t code, const std::string& argument) {
  const char* text = StatusDefaultText(code);
  std::string plain = text != nullptr ? text : "";
  // Catalogue texts may carry their kind ahead of the words.
  const size_t words = plain.rfind('\001');
  if (words != std::string::npos) plain.erase(0, words + 1);
  if (plain.rfind("ERROR: ", 0) == 0) plain.erase(0, 7);
  const size_t at = plain.find("%1$s");
  if (at != std::string::npos) plain.replace(at, 4, argument);
  return plain;
}

void UplCauseBegin() {
  g_cause = CauseT();
  PendingRequestForget();
}

void UplCauseLocation(const std::string& shown) {
  PendingRequestForget();
  g_cause.stopTold = false;
  g_cause.location = shown;
  g_cause.server = UplCauseServer(shown);
  g_cause.file.clear();
  g_cause.why.clear();
}

void UplCauseFile(const std::string& file) {
  g_cause.file = file;
  g_cause.why.clear();
}

void UplCauseWhy(const std::string& why) {
  if (g_cause.why.empty()) g_cause.why = why;
}

bool UplCauseTellStop() {
  if (g_cause.stopTold) return true;
  if (!ProcessWaitsEnd() || g_cause.server.empty()) return false;
  std::string request;
  const PendingE pending = PendingRequestState(&request);
  if (pending == PendingE::kNone || request.empty()) return false;
  const bool sending = pending == PendingE::kSending;
  uint32_t code = sending ? kUplMsgCancelledSendingData : kUplMsgCancelledAwaitingAnswer;
  if (ProcessStopRequested())
    code = sending ? kUplMsgStoppedSendingData : kUplMsgStoppedAwaitingAnswer;
  UplLog(code, g_cause.server.c_str(), request.c_str());
  // The cause names the server itself: from "was ...".
  std::string why = UplCauseText(static_cast<int32_t>(code), g_cause.server);
  const size_t verb = why.find(" was ");
  if (verb != std::string::npos) why.erase(0, verb + 5);
  const size_t at = why.find("%2$s");
  if (at != std::string::npos) why.replace(at, 4, request);
  g_cause.why = why;
  g_cause.stopTold = true;
  return true;
}

void UplCauseFromErrors(ErrBufI* errors, int32_t status) {
  if (status == 0 || !g_cause.why.empty()) return;
  if (status == kNetTransProtocolNotSupported) {
    const URLC parsed(g_cause.location.c_str(), nullptr);
    g_cause.why = UplCauseText(kUplMsgSchemeUnsupported,
                               parsed.Scheme() != nullptr ? parsed.Scheme() : g_cause.location);
    return;
  }
  if (errors != nullptr) {
    for (int32_t i = 0; i < errors->Count(); ++i) {
      ErrEntryI* entry = errors->GetEntry(static_cast<uint32_t>(i));
      if (entry == nullptr || entry->GetSeverity() < 4) continue;
      std::string text = entry->GetText().ToStdString();
      if (text.rfind("ERROR: ", 0) == 0) text.erase(0, 7);
      if (text.empty()) continue;
      g_cause.why = text;
      return;
    }
  }
  // Nothing posted: the status's own text.
  g_cause.why = UplCauseText(status, g_cause.location);
}

int32_t UplCausePost(int32_t status) {
  if (status == 0 || status == kNetErrStopped || status == kNetTransForcedTermination) {
    return status;
  }
  std::string why = g_cause.why;
  while (!why.empty() && (why.back() == '.' || why.back() == ' ' || why.back() == '\n'))
    why.pop_back();
  if (g_cause.server.empty()) {
    (void)PostError(static_cast<uint32_t>(kUplMsgNoLocation), StatusDefaultText(kUplMsgNoLocation));
  } else if (g_cause.file.empty()) {
    (void)PostError(static_cast<uint32_t>(kUplMsgNothingDelivered),
                    StatusDefaultText(kUplMsgNothingDelivered),
                    ArgListC().Add(g_cause.server.c_str()).Add(why.c_str()));
  } else {
    (void)PostError(
        static_cast<uint32_t>(kUplMsgUploadCause), StatusDefaultText(kUplMsgUploadCause),
        ArgListC().Add(g_cause.file.c_str()).Add(g_cause.server.c_str()).Add(why.c_str()));
  }
  return status;
}
