// How an X client reaches the server of a display name, and what the
// server first answers it: the places the X client library connects to
// for a display name (in its order), the connection set-up request, and
// the reading of the server's answer to it. The display library checks
// with these that a display's server answers at all before Xlib, which
// waits for that answer without a limit, opens it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One place a client connects to for a display.
struct X11EndpointT {
  enum class KindE {
    kAbstractSocket,  // a local socket of the abstract namespace (address its name)
    kSocketFile,      // a local socket in the file system (address its path)
    kTcp,             // address:port over TCP (an empty address: this machine)
  };
  KindE kind = KindE::kTcp;
  std::string address;
  uint16_t port = 0;
};

// The places the client library tries for a display, in its order: a
// later one only when the ones before it are not there (nothing listens,
// no such socket). protocol is what the name holds before its last "/"
// (empty: none); host and number as the library parsed them. None for a
// protocol the library does not know.
std::vector<X11EndpointT> X11Endpoints(std::string_view protocol, std::string_view host,
                                       int number);

// How the endpoint is named in a message: "127.0.0.1:6087", the socket's
// path, an abstract socket's name after "@".
std::string X11EndpointName(const X11EndpointT& endpoint);

// The connection set-up request (protocol 11.0, least significant byte
// first) with the authorisation protocol's name and data (both may be
// empty).
std::string X11SetupRequest(std::string_view authName, std::string_view authData);

// The server's answer to the set-up request, read as its bytes come: an
// acceptance once all of it (the screens and formats its header promises)
// is there, a refusal once its reason is.
struct X11SetupAnswerT {
  enum class KindE {
    kIncomplete,    // more bytes are needed to tell
    kAccepted,      // the connection is set up
    kRefused,       // the server refused it; reason says why
    kAuthenticate,  // the server asks for more authentication
    kMalformed,     // not an answer of an X server
  };
  KindE kind = KindE::kIncomplete;
  std::string reason;
};
// Reads the answer from the bytes received so far. The reason of a
// refusal is taken whole (at most 255 bytes), that of a request for
// authentication up to 255 bytes.
X11SetupAnswerT ReadX11SetupAnswer(std::string_view bytes);
