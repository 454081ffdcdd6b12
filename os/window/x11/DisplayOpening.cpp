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
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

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
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// One opening, shared by the thread that runs it and the run that awaits
// it.
struct OpeningT {
  std::mutex lock;
  Display* display = nullptr;
  bool done = false;       // Xlib returned
  bool lost = false;       // the connection ended within the opening
  bool abandoned = false;  // the run no longer awaits it
  bool left = false;       // its thread is out of Xlib for good
  int ready = -1;          // an eventfd, written once any of these came
  // Where Xlib's connection goes (the probe's server; peerLength 0:
  // unknown) and the sockets the process held before it was made.
  sockaddr_storage peer{};
  socklen_t peerLength = 0;
  std::set<ino_t> before;
  // Xlib's connection once found; shut for reading once the opening was
  // given up (shut).
  OwnFdC connection;
  bool shut = false;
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

// The threads of the displays' openings that are inside Xlib, and the
// openings given up whose thread may still be there. Never destroyed:
// those threads may still use it while the process ends.
struct InXlibT {
  std::mutex lock;
  std::condition_variable changed;
  int threads = 0;
  std::vector<std::shared_ptr<OpeningT>> givenUp;
};

InXlibT& InXlib() {
  static auto* state = new InXlibT();
  return *state;
}

void EnterXlib() {
  InXlibT& state = InXlib();
  std::lock_guard<std::mutex> guard(state.lock);
  ++state.threads;
}

void LeaveXlib() {
  InXlibT& state = InXlib();
  {
    std::lock_guard<std::mutex> guard(state.lock);
    --state.threads;
  }
  state.changed.notify_all();
}

// The opening's thread is out of Xlib for good.
void LeftXlib(OpeningT* opening) {
  {
    std::lock_guard<std::mutex> guard(opening->lock);
    opening->left = true;
    opening->Wake();
  }
  LeaveXlib();
}

// Ends Xlib's waits on the connection of an opening given up: the
// connection, looked for again until it is found (Xlib may make it after
// the opening was given up), is shut for reading, so Xlib reads its end
// and either returns from the opening or comes to its handler of a lost
// connection.
void ShutConnection(OpeningT* opening) {
  std::lock_guard<std::mutex> guard(opening->lock);
  if (opening->left || opening->shut || opening->peerLength == 0) return;
  if (opening->connection.Fd() < 0) {
    opening->connection.Reset(FindNewSocket(opening->before, &opening->peer, opening->peerLength));
  }
  if (opening->connection.Fd() < 0) return;
  (void)shutdown(opening->connection.Fd(), SHUT_RD);
  opening->shut = true;
}

}  // namespace

OpeningInXlibT::OpeningInXlibT() { EnterXlib(); }
OpeningInXlibT::~OpeningInXlibT() { LeaveXlib(); }

bool WaitUntilOpeningsLeftXlib(uint32_t waitMs) {
  InXlibT& state = InXlib();
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(waitMs);
  std::unique_lock<std::mutex> hold(state.lock);
  while (state.threads > 0) {
    std::vector<std::shared_ptr<OpeningT>> givenUp = state.givenUp;
    hold.unlock();
    for (const auto& opening : givenUp) ShutConnection(opening.get());
    hold.lock();
    std::erase_if(state.givenUp, [](const std::shared_ptr<OpeningT>& opening) {
      std::lock_guard<std::mutex> guard(opening->lock);
      return opening->left;
    });
    if (state.threads == 0) break;
    if (Clock::now() >= end) return false;
    // A moment at a time: a connection made meanwhile is shut at once.
    state.changed.wait_for(hold, std::chrono::milliseconds(20));
  }
  return true;
}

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
  }
  LeftXlib(opening);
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
  socklen_t peerLength = sizeof opening->peer;
  if (held >= 0 &&
      getpeername(held, reinterpret_cast<sockaddr*>(&opening->peer), &peerLength) == 0) {
    opening->peerLength = peerLength;
    opening->before = OwnSockets();
  }
  const bool peerKnown = opening->peerLength != 0;
  const bool named = name != nullptr;
  const std::string text = named ? name : "";
  // Counted from before it starts until it has left Xlib for good: the
  // process ends only once no such thread is there (Xlib's end at exit
  // frees the locks its calls take).
  EnterXlib();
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
    LeftXlib(opening.get());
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
      connection.Reset(FindNewSocket(opening->before, &opening->peer, opening->peerLength));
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
  // opening (a display that came is closed) or comes to its handler of a
  // lost connection, which holds the thread for good, the connection
  // closed. A connection Xlib makes only now is shut as it comes, here
  // and, once the run gives up waiting, at the process's end.
  {
    std::lock_guard<std::mutex> guard(opening->lock);
    opening->connection.Reset(connection.Release());
  }
  {
    InXlibT& state = InXlib();
    std::lock_guard<std::mutex> guard(state.lock);
    state.givenUp.push_back(opening);
  }
  const Clock::time_point settled = Clock::now() + std::chrono::milliseconds(kSettleMs);
  for (;;) {
    ShutConnection(opening.get());
    {
      std::lock_guard<std::mutex> guard(opening->lock);
      if (opening->left) break;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(settled - Clock::now()).count();
    if (left <= 0) break;
    pollfd record{opening->ready, POLLIN, 0};
    if (poll(&record, 1, static_cast<int>(std::min<int64_t>(left, 20))) > 0) {
      uint64_t count = 0;
      (void)!read(opening->ready, &count, sizeof count);
    }
  }
  return nullptr;
}
