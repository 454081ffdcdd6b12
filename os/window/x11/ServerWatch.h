// The watch over a display's server: how long the server may leave one
// exchange unanswered, what the connection has carried (to tell a server
// that answers slowly from one that stopped), and the closing of a
// connection that Xlib still holds.
//
// A server is given up when one exchange gets no answer within the bound,
// never because a chain of answered exchanges (an opening's some twenty
// round trips over a link of a second) takes longer than that. Over TCP
// the kernel tells the bytes the server sent and took, so a wait that
// sees them move is a server that answers; over a local socket, whose
// server answers at once, the bound is for each call into Xlib. Bytes
// that came and wait to be read (the run busy elsewhere) are an answer
// too.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

// How long the display's server is given to answer one exchange: the
// connection set-up, each request of the opening, each call after it.
inline constexpr uint32_t kServerAnswerMs = 5000;
// How long a call into Xlib may go without an answer once the run was
// told to stop before the stop ends it: a call whose server answers (in
// moments, or over a slow link) is let finish, and only one that waits on
// its server is ended. A picture on its way while the run waits for
// nothing holds nothing of the run, and a stop leaves it be.
inline constexpr uint32_t kStopGraceMs = 1000;
// How long a link may carry nothing while a window's picture is on its
// way and the run waits for nothing (a stall of the link, as Wi-Fi roaming
// or a VPN re-key makes one, is no silent server): the picture is no
// request whose silence gives the display up sooner. A local socket has no
// link: there the picture has an exchange's bound.
inline constexpr uint32_t kLinkStallMs = 15000;

// What a TCP connection has carried so far: the bytes the server sent and
// those it took. False where the kernel does not tell (a local socket).
struct SocketTrafficT {
  uint64_t received = 0;
  uint64_t taken = 0;
  bool operator==(const SocketTrafficT&) const = default;
};
bool ReadSocketTraffic(int fd, SocketTrafficT* traffic);

// How many bytes the socket takes now without a write having to wait;
// none where the kernel does not tell.
std::optional<size_t> SendRoom(int fd);

// Closes the connection under fd, which Xlib still holds: the descriptor
// becomes a socket that is no connection (its reads end, its writes fail
// without a signal), and the connection, held by nobody now, is reset
// (what it had still to send dropped), so the server drops the client's
// windows and grabs at once, however full a stalled link is. Xlib's next
// read or write reports the connection lost. False (the connection only
// shut for reading) where no such socket could be made.
bool CloseHeldConnection(int fd);

// The sockets this process holds now (their inode numbers).
std::set<ino_t> OwnSockets();
// A descriptor of its own for a socket of this process that is not among
// before and whose peer is the address (length bytes); -1 when there is
// none.
int FindNewSocket(const std::set<ino_t>& before, const void* peer, size_t length);

// Watches the waits on one connection from a thread of its own: a call
// into Xlib, or an answer awaited outside any call, that gets no answer
// within the bound, a call that waits on its server once the run was told
// to stop (kStopGraceMs), or, while the display opens, the run giving the
// opening up (giveUp, an event descriptor, -1 none) while one waits, has
// the connection's reading side shut down, so the wait ends (Xlib reads
// the end of the connection and reports it lost).
// The reading side only: a write to a connection shut for writing would
// raise SIGPIPE.
class ServerWatchC {
 public:
  using Clock = std::chrono::steady_clock;

  ServerWatchC(int fd, std::string where, int giveUp = -1);
  ~ServerWatchC();
  ServerWatchC(const ServerWatchC&) = delete;
  ServerWatchC& operator=(const ServerWatchC&) = delete;

  // A call into Xlib begins and ends (calls within calls count as one);
  // what names the wait in the line said when it is not answered.
  void Enter(const char* what);
  void Leave();
  // An answer awaited outside any call, since the time given (what names
  // it), bounded by the link's stall (kLinkStallMs) over TCP; AwaitNone:
  // none is awaited.
  void Await(Clock::time_point since, const char* what);
  void AwaitNone();
  // Why the watch shut the connection; empty while it has not.
  std::string Why() const;
  // It shut the connection because the run was told to stop: the display
  // was given up, not lost.
  bool Stopped() const;
  // The display's opening is over: the run's giving it up (its event
  // descriptor, which goes with the opening) no longer counts.
  void Opened();
  // The connection is closed: the watch ends and touches it no more.
  void Retire();

 private:
  void Run();

  int fd_;
  std::string where_;
  int giveUp_;
  // The connection runs over a link whose progress the kernel tells (TCP).
  bool linked_ = false;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  int depth_ = 0;
  Clock::time_point since_;
  const char* what_ = "";
  bool awaiting_ = false;
  Clock::time_point awaitSince_;
  const char* awaitWhat_ = "";
  // The last time the connection was seen to carry a byte.
  Clock::time_point moved_;
  SocketTrafficT traffic_;
  bool quit_ = false;
  std::string why_;
  bool stopped_ = false;
  std::thread thread_;
};

// A call into Xlib for its length.
class WatchedT {
 public:
  WatchedT(ServerWatchC* watch, const char* what) : watch_(watch) { watch_->Enter(what); }
  ~WatchedT() { watch_->Leave(); }
  WatchedT(const WatchedT&) = delete;
  WatchedT& operator=(const WatchedT&) = delete;

 private:
  ServerWatchC* watch_;
};
