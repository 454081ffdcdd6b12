// The places an X client connects to and the first exchange with the
// server.
#include "os/window/X11Connection.h"

#include <algorithm>

namespace {

// The first TCP port of the X servers: display N listens on 6000 + N.
constexpr int kX11TcpPort = 6000;
// Local servers' sockets: display N's is this path with N after it.
constexpr char kLocalSocketBase[] = "/tmp/.X11-unix/X";

uint16_t Word(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) |
                               (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

void PutWord(std::string* out, size_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutPadded(std::string* out, std::string_view bytes) {
  out->append(bytes);
  out->append((4 - bytes.size() % 4) % 4, '\0');
}

}  // namespace

std::vector<X11EndpointT> X11Endpoints(std::string_view protocol, std::string_view host,
                                       int number) {
  std::vector<X11EndpointT> endpoints;
  const bool unixProtocol = protocol == "unix";
  const bool tcpProtocol =
      protocol.empty() || protocol == "tcp" || protocol == "inet" || protocol == "inet6";
  // As the library counts it (a number past the ports wraps around).
  const auto port =
      static_cast<uint16_t>(static_cast<unsigned>(kX11TcpPort) + static_cast<unsigned>(number));
  if (!unixProtocol && !host.empty() && host != "unix") {
    // A host ending in ":" names a DECnet node, which the library does
    // not reach; an IPv6 address may stand in brackets.
    if (!tcpProtocol || host.back() == ':') return endpoints;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
      host = host.substr(1, host.size() - 2);
    }
    endpoints.push_back({X11EndpointT::KindE::kTcp, std::string(host), port});
    return endpoints;
  }
  // A local display (no host, or "unix"): only without a protocol or with
  // the local one.
  if (!protocol.empty() && !unixProtocol) return endpoints;
  const std::string path = kLocalSocketBase + std::to_string(number);
  endpoints.push_back({X11EndpointT::KindE::kAbstractSocket, path, 0});
  endpoints.push_back({X11EndpointT::KindE::kSocketFile, path, 0});
  // ":N" alone may also be this machine's server over TCP.
  if (protocol.empty() && host.empty()) {
    endpoints.push_back({X11EndpointT::KindE::kTcp, "localhost", port});
  }
  return endpoints;
}

std::string X11EndpointName(const X11EndpointT& endpoint) {
  switch (endpoint.kind) {
    case X11EndpointT::KindE::kAbstractSocket:
      return "@" + endpoint.address;
    case X11EndpointT::KindE::kSocketFile:
      return endpoint.address;
    case X11EndpointT::KindE::kTcp:
      break;
  }
  const bool ipv6 = endpoint.address.find(':') != std::string::npos;
  return (ipv6 ? "[" + endpoint.address + "]" : endpoint.address) + ":" +
         std::to_string(endpoint.port);
}

std::string X11SetupRequest(std::string_view authName, std::string_view authData) {
  authName = authName.substr(0, 0xFFFF);
  authData = authData.substr(0, 0xFFFF);
  std::string request;
  request.push_back('l');  // least significant byte first
  request.push_back('\0');
  PutWord(&request, 11);  // protocol major version
  PutWord(&request, 0);   // minor version
  PutWord(&request, authName.size());
  PutWord(&request, authData.size());
  PutWord(&request, 0);
  PutPadded(&request, authName);
  PutPadded(&request, authData);
  return request;
}

X11SetupAnswerT ReadX11SetupAnswer(std::string_view bytes) {
  X11SetupAnswerT answer;
  if (bytes.empty()) return answer;
  const auto status = static_cast<unsigned char>(bytes[0]);
  if (status > 2) {
    answer.kind = X11SetupAnswerT::KindE::kMalformed;
    return answer;
  }
  // Every answer starts with eight bytes; the refusal's and the request's
  // reasons follow them.
  if (bytes.size() < 8) return answer;
  if (status == 1) {
    // The acceptance tells the length of the rest (the server's screens
    // and formats) in words: a server that sends its first eight bytes
    // and stops there has not set the connection up.
    if (bytes.size() < 8 + static_cast<size_t>(Word(bytes, 6)) * 4) return answer;
    answer.kind = X11SetupAnswerT::KindE::kAccepted;
    return answer;
  }
  size_t length;
  if (status == 0) {
    length = static_cast<unsigned char>(bytes[1]);
  } else {
    length = std::min<size_t>(static_cast<size_t>(Word(bytes, 6)) * 4, 255);
  }
  if (bytes.size() < 8 + length) return answer;
  answer.kind =
      status == 0 ? X11SetupAnswerT::KindE::kRefused : X11SetupAnswerT::KindE::kAuthenticate;
  answer.reason.assign(bytes.substr(8, length));
  // A reason padded to whole words ends at its first NUL.
  if (const size_t end = answer.reason.find('\0'); end != std::string::npos) {
    answer.reason.resize(end);
  }
  // The server's text ends where its line does.
  while (!answer.reason.empty() && (answer.reason.back() == '\n' || answer.reason.back() == ' ')) {
    answer.reason.pop_back();
  }
  return answer;
}
