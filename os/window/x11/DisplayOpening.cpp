// Xlib's opening of a display on a thread of its own, awaited while its
// server answers.
#include "os/window/x11/DisplayOpening.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "os/window/x11/DisplayProbe.h"
#include "os/window/x11/ServerWatch.h"

// Xlib's headers come last: their macros (None, Bool, Status) must not
// reach ours.
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;

// How long an opening given up is given for Xlib's thread to leave Xlib
// once its connection ended (moments: it only reads the end).
constexpr int kSettleMs = 300;

// One opening, shared by the thread that runs it and the run that awaits
// it.
struct OpeningT {
  std::mutex lock;
  Display* display = nullptr;
  bool done = false;       // Xlib returned
  bool lost = false;       // the connection ended within the opening
  bool abandoned = false;  // the run no longer awaits it
  int ready = -1;          // an eventfd, written once either came
  ~OpeningT() {
    if (ready >= 0) close(ready);
  }
  void Wake() {
    const uint64_t one = 1;
    (void)!write(ready, &one, sizeof one);
  }
};

// The opening the calling thread runs, while it is in Xlib.
thread_local OpeningT* t_opening = nullptr;

void NothingMore(Display* /*display*/, void* /*context*/) {}

// A descriptor closed when it goes.
class OwnFdC {
 public:
  OwnFdC() = default;
  ~OwnFdC() {
    if (fd_ >= 0) close(fd_);
  }
  OwnFdC(const OwnFdC&) = delete;
  OwnFdC& operator=(const OwnFdC&) = delete;
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace

int XlibConnectionLost(Display* display) {
  OpeningT* opening = t_opening;
  if (opening == nullptr) return 0;
  // Within XOpenDisplay there is no handler of the display's own yet, and
  // Xlib's default one ends the process: the thread stays here instead,
  // its opening given up, touching nothing more. Its connection is closed
  // (the server drops the client once the last hold on it goes).
  (void)CloseHeldConnection(ConnectionNumber(display));
  {
    std::lock_guard<std::mutex> guard(opening->lock);
    opening->lost = true;
    opening->Wake();
  }
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

Display* OpenDisplayWithin(const char* name, const std::string& where, int held, std::string* why) {
  auto opening = std::make_shared<OpeningT>();
  opening->ready = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (opening->ready < 0) {
    *why = "its opening cannot be awaited (" + std::string(std::strerror(errno)) + ")";
    return nullptr;
  }
  // Xlib's connection is the socket that comes to the probe's server: its
  // traffic tells an answer on its way from a server that is silent.
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  const bool peerKnown =
      held >= 0 && getpeername(held, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0;
  const std::set<ino_t> before = peerKnown ? OwnSockets() : std::set<ino_t>();
  const bool named = name != nullptr;
  const std::string text = named ? name : "";
  std::thread([opening, named, text] {
    t_opening = opening.get();
    Display* display = XOpenDisplay(named ? text.c_str() : nullptr);
    t_opening = nullptr;
    bool abandoned = false;
    {
      std::lock_guard<std::mutex> guard(opening->lock);
      abandoned = opening->abandoned;
      if (!abandoned) opening->display = display;
      opening->done = true;
      opening->Wake();
    }
    if (abandoned && display != nullptr) {
      // Come after all, to nobody: closed (the server drops the client at
      // once) and freed without a round trip.
      XSetIOErrorExitHandler(display, &NothingMore, nullptr);
      (void)CloseHeldConnection(ConnectionNumber(display));
      XCloseDisplay(display);
    }
  }).detach();

  const auto bound = std::chrono::milliseconds(kServerAnswerMs);
  const Clock::time_point start = Clock::now();
  Clock::time_point moved = start;
  OwnFdC connection;
  bool measured = false;
  SocketTrafficT traffic;
  ServerWaitE waited = ServerWaitE::kTimedOut;
  for (;;) {
    const Clock::time_point limit = std::max(start, moved) + bound;
    waited = WaitForServer(opening->ready, POLLIN,
                           std::min(limit, Clock::now() + std::chrono::milliseconds(100)));
    {
      std::lock_guard<std::mutex> guard(opening->lock);
      if (opening->done) {
        if (opening->display == nullptr) *why = "the X client library could not open it";
        return opening->display;
      }
      if (opening->lost) {
        opening->abandoned = true;
        *why = "its server" + (where.empty() ? "" : " at " + where) +
               " closed the connection while the display opened";
        return nullptr;
      }
    }
    if (waited == ServerWaitE::kStopped) break;
    if (connection.Fd() < 0 && peerKnown) {
      connection.Reset(FindNewSocket(before, &peer, peerLength));
      measured = connection.Fd() >= 0 && ReadSocketTraffic(connection.Fd(), &traffic);
    }
    SocketTrafficT now;
    if (measured && ReadSocketTraffic(connection.Fd(), &now) && !(now == traffic)) {
      traffic = now;
      moved = Clock::now();
    }
    if (Clock::now() >= std::max(start, moved) + bound) break;
  }
  {
    std::lock_guard<std::mutex> guard(opening->lock);
    if (opening->done) {
      if (opening->display == nullptr) *why = "the X client library could not open it";
      return opening->display;
    }
    opening->abandoned = true;
  }
  const std::string at = where.empty() ? "" : " at " + where;
  *why = waited != ServerWaitE::kStopped
             ? "its server" + at + " did not answer within " + SecondsText(kServerAnswerMs) +
                   " (a request of the display's opening)"
         : OpeningGivenUp() ? kOpeningGivenUpWhy
                            : "the run was told to stop while its server" + at + " was awaited";
  // Xlib's wait ends now, so no thread of the opening is left running in
  // Xlib once the run goes on (and perhaps ends the process): its
  // connection, shut for reading, ends, and Xlib either returns from the
  // opening or comes to its handler of a lost connection, which holds the
  // thread for good, the connection closed.
  if (connection.Fd() < 0 && peerKnown) connection.Reset(FindNewSocket(before, &peer, peerLength));
  if (connection.Fd() >= 0) (void)shutdown(connection.Fd(), SHUT_RD);
  const Clock::time_point settled = Clock::now() + std::chrono::milliseconds(kSettleMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(opening->lock);
      if (opening->done || opening->lost) break;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(settled - Clock::now()).count();
    if (left <= 0) break;
    pollfd record{opening->ready, POLLIN, 0};
    (void)poll(&record, 1, static_cast<int>(left));
  }
  return nullptr;
}
