// Whether a display's server answers at all, asked before Xlib opens the
// display: Xlib waits for the server's answer to its connection set-up
// without a limit, so a server that takes the connection and never
// answers (a stopped X server, an SSH forwarding whose far end is gone)
// would hold the run for as long as it stays silent.
//
// The probe connects where the X client library would for the name, in
// its order, sends the set-up request with the authorisation the library
// would send (the MIT-MAGIC-COOKIE-1 of the authority file for that
// address and display, so an SSH forwarding takes it as its own client's),
// and waits for the whole answer through the thread's message queue, at
// most limitMs for each exchange (the connection taken, the set-up's
// answer), never for the chain of them: a stop of the run (SIGTERM, SIGINT)
// ends the wait at once. A connection the server accepted is held until
// Xlib has made its own: a server whose last client leaves resets itself,
// and refuses the connections that come meanwhile (a bare Xvfb the run is
// the first client of).
//
// The authority file (XAUTHORITY, else ~/.Xauthority) is read by the probe
// alone, and only where it is a regular file of a sensible size: opened
// without waiting (a FIFO would hold the open, a device such as /dev/zero
// would never end), read whole, then its entries parsed in memory. The
// cookie found is what the display's own connection is to send, so the X
// client library never reads the file itself.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

struct DisplayProbeT {
  DisplayProbeT() = default;
  ~DisplayProbeT() {
    if (held >= 0) close(held);
  }
  DisplayProbeT(DisplayProbeT&& other) noexcept
      : kind(other.kind),
        why(std::move(other.why)),
        where(std::move(other.where)),
        authName(std::move(other.authName)),
        authData(std::move(other.authData)),
        held(std::exchange(other.held, -1)) {}
  DisplayProbeT& operator=(DisplayProbeT&& other) noexcept {
    std::swap(kind, other.kind);
    std::swap(why, other.why);
    std::swap(where, other.where);
    std::swap(authName, other.authName);
    std::swap(authData, other.authData);
    std::swap(held, other.held);
    return *this;
  }
  DisplayProbeT(const DisplayProbeT&) = delete;
  DisplayProbeT& operator=(const DisplayProbeT&) = delete;

  enum class KindE {
    kAnswered,      // the server answered (accepted, asked for more, refused, or closed)
    kUnknown,       // not probed: the name is none the library reads, or no endpoint
    kNoServer,      // nothing listens where the library would connect
    kSilent,        // connected, but no answer within the limit
    kStopped,       // the run was told to stop while the server was awaited
    kNotX,          // what answered is no X server
    kBadAuthority,  // the authority file is no regular file, or too large to be one
  };
  KindE kind = KindE::kUnknown;
  // Why the display would not open, in words ("its server at 127.0.0.1:6087
  // did not answer within 5 seconds"); for an answering server, what it
  // said when it refused the connection, else empty.
  std::string why;
  // Where the server answered ("127.0.0.1:6087"); empty when none did.
  std::string where;
  // The authorisation sent to it, from the authority file (empty: none).
  std::string authName;
  std::string authData;
  // The connection the server accepted, closed when the probe goes.
  int held = -1;
};

DisplayProbeT ProbeDisplay(const std::string& name, uint32_t limitMs);

// Waits until the descriptor (-1: none) has one of the events, at most
// until the deadline, through the thread's message queue: a stop of the
// run, or the run giving up the opening the thread runs, ends the wait at
// once. Messages stay in the queue.
enum class ServerWaitE { kReady, kTimedOut, kStopped };
ServerWaitE WaitForServer(int fd, short events, std::chrono::steady_clock::time_point deadline);

// The run gives up the display's opening that the constructing thread
// runs (its work ended meanwhile) once fd, an event descriptor the run
// writes, is readable; for the object's life the thread's waits on the
// server end then, as on a stop.
class OpeningGiveUpT {
 public:
  explicit OpeningGiveUpT(int fd);
  ~OpeningGiveUpT();
  OpeningGiveUpT(const OpeningGiveUpT&) = delete;
  OpeningGiveUpT& operator=(const OpeningGiveUpT&) = delete;

 private:
  int before_;
};
// Why an opening given up so did not come.
inline constexpr char kOpeningGivenUpWhy[] = "the run's work ended while it opened";
// The calling thread's opening was given up; its descriptor (-1: none).
bool OpeningGivenUp();
int OpeningGiveUpFd();
// Whether the event descriptor (-1: none) was written.
bool EventWritten(int fd);

// "5 seconds".
std::string SecondsText(uint32_t limitMs);
