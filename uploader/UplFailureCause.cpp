/*
 * Keeps one module-wide record of the current upload attempt and turns it into a single posted
 * error. UplCauseBegin empties the record and UplCauseLocation opens each attempt; after that the
 * file and the reason are noted as they become known, and UplCausePost picks its message by which
 * fields are filled. A reason normally stands once noted, so the order of the noting calls decides
 * what the user reads. The certificate and location helpers only build text and leave the record
 * alone.
 */
#include "uploader/UplFailureCause.h"

#include <arpa/inet.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// An empty server means that no location has been noted, and several functions below test for
// that. UplCauseLocation resets every field except noEcho, which gathers servers across attempts
// until UplCauseBegin.
struct CauseT {
  std::string location;
  std::string server;
  std::string file;
  std::string why;
  bool stopTold = false;
  // The servers that answered no echo of the network check, in the order
  // they were tried, and whether the last attempt ended so.
  std::vector<std::string> noEcho;
  bool lastNoEcho = false;
};
CauseT g_cause;

// Whether name (from a certificate) is for host: the same name in any case,
// the same address, or a wildcard for its first label.
bool CertificateNameFits(const std::string& name, const std::string& host) {
  if (strcasecmp(name.c_str(), host.c_str()) == 0) return true;
  unsigned char one[16];
  unsigned char other[16];
  for (const int family : {AF_INET, AF_INET6}) {
    // Comparing the binary forms lets two spellings of one address match, such as "::1" and
    // "0:0:0:0:0:0:0:1". Once both parse in the same family, the result is final and the wildcard
    // test is not reached.
    if (inet_pton(family, name.c_str(), one) == 1 && inet_pton(family, host.c_str(), other) == 1)
      return std::memcmp(one, other, family == AF_INET ? 4 : 16) == 0;
  }
  const size_t dot = host.find('.');
  // The wildcard stands for exactly one label: "*.example.com" fits "a.example.com" since both
  // leave ".example.com", but "a.b.example.com" leaves ".b.example.com" and fails.
  return name.starts_with("*.") && dot != std::string::npos &&
         strcasecmp(name.c_str() + 1, host.c_str() + dot) == 0;
}

}  // namespace

std::string UplCertificateNamesNotFor(const std::vector<std::string>& fields,
                                      const std::string& host) {
  std::vector<std::string> names;
  std::string common;
  for (const std::string& field : fields) {
    const std::string_view line = field;
    constexpr std::string_view kAlternatives = "X509v3 Subject Alternative Name:";
    constexpr std::string_view kSubject = "Subject:";
    if (line.starts_with(kAlternatives)) {
      std::string_view rest = line.substr(kAlternatives.size());
      while (!rest.empty()) {
        const size_t end = std::min(rest.find(','), rest.size());
        std::string_view entry = rest.substr(0, end);
        while (entry.starts_with(' ')) entry.remove_prefix(1);
        // Entries of other kinds are dropped; if nothing else is listed, names stays empty and the
        // common name is used.
        for (const std::string_view kind : {"DNS:", "IP Address:"}) {
          if (entry.starts_with(kind)) names.emplace_back(entry.substr(kind.size()));
        }
        // Skips the entry and its comma; for the last entry end equals the size, so the min keeps
        // the step within the view.
        rest.remove_prefix(std::min(end + 1, rest.size()));
      }
    } else if (line.starts_with(kSubject)) {
      const size_t at = line.find("CN = ");
      if (at != std::string_view::npos) {
        const std::string_view value = line.substr(at + 5);
        common = value.substr(0, std::min(value.find(','), value.size()));
      }
    }
  }
  if (names.empty() && !common.empty()) names.push_back(common);
  std::string joined;
  for (const std::string& name : names) {
    if (CertificateNameFits(name, host)) return "";
    joined += (joined.empty() ? "" : ", ") + name;
  }
  return joined;
}

std::string UplCauseServer(const std::string& location) {
  const URLC parsed(location.c_str(), nullptr);
  const char* host = parsed.Host();
  if (parsed.HasScheme("file") || host == nullptr || *host == '\0') {
    // Without a host there is nothing to name, so the text goes back unchanged.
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
  // Brackets keep the colons of an IPv6 host apart from the port: "::1" with port 443 gives
  // "[::1]:443".
  if (name.find(':') != std::string::npos) name = "[" + name + "]";
  const uint16_t port = parsed.Port() != 0 ? parsed.Port() : parsed.DefaultPort();
  return port != 0 ? name + ":" + std::to_string(port) : name;
}

// Only the first "%1$s" is filled; a "%2$s" stays in the text, which UplCauseTellStop relies on. A
// code without a text gives an empty string.
std::string UplCauseText(int32_t code, const std::string& argument) {
  const char* text = StatusDefaultText(code);
  std::string plain = text != nullptr ? text : "";
  // Catalogue texts may carry their kind ahead of the words.
  const size_t words = plain.rfind('\001');
  // This has to come before the "ERROR: " test, which matches only at the very start.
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
  g_cause.lastNoEcho = false;
  g_cause.location = shown;
  g_cause.server = UplCauseServer(shown);
  g_cause.file.clear();
  g_cause.why.clear();
}

void UplCauseNoEcho() {
  if (g_cause.server.empty()) return;
  // A server tried twice is listed once, yet lastNoEcho is set below either way.
  if (std::find(g_cause.noEcho.begin(), g_cause.noEcho.end(), g_cause.server) ==
      g_cause.noEcho.end()) {
    g_cause.noEcho.push_back(g_cause.server);
  }
  g_cause.lastNoEcho = true;
  UplCauseWhy(UplCauseText(kUplMsgNoEchoAnswered, g_cause.server));
}

void UplCauseFile(const std::string& file) {
  g_cause.file = file;
  g_cause.why.clear();
}

UplFileCauseT UplCauseOfFile() { return {g_cause.file, g_cause.why}; }

// Assigns directly because UplCauseWhy would keep a reason noted since for a later file.
void UplCauseRestoreFile(const UplFileCauseT& cause) {
  g_cause.file = cause.file;
  g_cause.why = cause.why;
}

void UplCauseWhy(const std::string& why) {
  // An empty why leaves the place open for a later reason.
  if (g_cause.why.empty()) g_cause.why = why;
}

bool UplCauseTellStop() {
  // The flag holds until the next UplCauseLocation or UplCauseBegin, so repeated calls log once
  // per attempt.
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
  // Five characters are the length of " was ", so the reason starts with the word after it. The
  // request is filled in afterwards and cannot affect this search.
  if (verb != std::string::npos) why.erase(0, verb + 5);
  const size_t at = why.find("%2$s");
  if (at != std::string::npos) why.replace(at, 4, request);
  // Overwrites on purpose: a told stop outranks a reason already noted.
  g_cause.why = why;
  g_cause.stopTold = true;
  return true;
}

void UplCauseFromErrors(ErrBufI* errors, int32_t status) {
  if (status == 0 || !g_cause.why.empty()) return;
  // Checked ahead of the buffer, so an unsupported scheme is named even when errors were posted.
  if (status == kNetTransProtocolNotSupported) {
    const URLC parsed(g_cause.location.c_str(), nullptr);
    g_cause.why = UplCauseText(kUplMsgSchemeUnsupported,
                               parsed.Scheme() != nullptr ? parsed.Scheme() : g_cause.location);
    return;
  }
  if (errors != nullptr) {
    for (int32_t i = 0; i < errors->Count(); ++i) {
      ErrEntryI* entry = errors->GetEntry(static_cast<uint32_t>(i));
      // Entries below severity 4 never become the cause; the first remaining one with text left
      // after its prefix is taken.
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
  // Trims a local copy, so "Disk full. " is posted as "Disk full" while the record keeps its
  // wording.
  while (!why.empty() && (why.back() == '.' || why.back() == ' ' || why.back() == '\n'))
    why.pop_back();
  // The branch order matters: an unanswered last location wins over any file or reason, and the
  // server is tested before the file.
  if (g_cause.lastNoEcho) {
    std::string servers;
    for (const std::string& server : g_cause.noEcho) {
      servers += (servers.empty() ? "" : ", ") + server;
    }
    (void)PostError(static_cast<uint32_t>(kUplMsgNoLocationAnswered),
                    StatusDefaultText(kUplMsgNoLocationAnswered), ArgListC().Add(servers.c_str()));
  } else if (g_cause.server.empty() && !why.empty()) {
    (void)PostError(static_cast<uint32_t>(kUplMsgNothingDeliveredBecause),
                    StatusDefaultText(kUplMsgNothingDeliveredBecause), ArgListC().Add(why.c_str()));
  } else if (g_cause.server.empty()) {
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
