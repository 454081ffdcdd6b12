// A stand-in for the link between an X client and its server, as an SSH
// forwarding across a continent or a slow VPN gives one: a display of its
// own on loopback (TCP port 6000 + its number) whose every connection is
// carried to a real server's local socket. Every answer of the server
// reaches the client a set time after it came (the link's delay); the
// client's bytes go on at a set rate at most (the link's bandwidth; 0: as
// fast as they come), read from the client no faster than they go on, as
// a slow link takes them; the bytes carried each way are counted. The
// link can stall: it then carries no byte more, and only a close (either
// side's) still reaches the other side, as it would once the link came
// back; a stalled link may come back. A link may also hold what the server sends after its answer
// to a connection's set-up for a while (a server that stalls once it took the client, then answers
// again), and can end every connection at once. After the set-up the link reads the server's
// messages one by one: it counts the replies (each the answer to a question the client asked), and
// can hold every answer from now on (the next reply and whatever comes after it, events included,
// so nothing reaches the client out of order) until it lets them go, as a link whose answers are
// late without end: a client that waits for one stands still. It counts the exchanges too: each
// time the client sends again after an answer (the set-up's or a reply) reached it, as a client
// that waits for every answer before its next question does once a question, and one that asks
// together once a batch. Of the client's requests it counts the bytes of its pictures (PutImage
// requests, whole).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/LoopbackDisplayPort.h"

class XLinkC {
 public:
  struct LinkT {
    int delayMs = 0;             // how late each answer comes
    int64_t bytesPerSecond = 0;  // the rate the client's bytes go on at (0: unlimited)
    // What the server sends after the set-up's answer is held until this
    // long after that answer came (-1: not held).
    int holdAfterSetUpMs = -1;
  };
  // server: the real server's display name (":N", as the display tests'
  // Xvfb gives it).
  XLinkC(const std::string& server, const LinkT& link)
      : delay_(std::chrono::milliseconds(link.delayMs)),
        rate_(link.bytesPerSecond),
        hold_(std::chrono::milliseconds(link.holdAfterSetUpMs)),
        holds_(link.holdAfterSetUpMs >= 0) {
    const size_t colon = server.rfind(':');
    if (colon == std::string::npos) return;
    serverNumber_ = std::atoi(server.c_str() + colon + 1);
    listener_ = ListenOnFreeDisplay(13, SOCK_NONBLOCK, &number_);
    if (listener_ >= 0) thread_ = std::thread([this] { Serve(); });
  }
  ~XLinkC() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
    for (LegT& leg : legs_) leg.Close();
  }
  XLinkC(const XLinkC&) = delete;
  XLinkC& operator=(const XLinkC&) = delete;

  // -1 when no number was free.
  int Number() const { return number_; }
  std::string Name() const { return "127.0.0.1:" + std::to_string(number_); }

  // The bytes carried so far from the clients to the server, and back.
  uint64_t ClientBytes() const { return up_; }
  uint64_t ServerBytes() const { return down_; }
  // Connections carried so far, and those still open at both ends.
  int Connections() const { return connections_; }
  int OpenConnections() const { return open_; }

  // From now on nothing more is carried; a close still is. Resume carries
  // on what waited, as a link that came back.
  void Stall() { stalled_ = true; }
  void Resume() { stalled_ = false; }
  // Replies the server sent after the set-up (to every connection).
  uint64_t Replies() const { return replies_; }
  // Holds the server's next reply on each connection and all that follows
  // it there; Release lets what was held go on (and holds no more).
  void HoldAnswers() { holdAnswers_ = true; }
  void Release() {
    holdAnswers_ = false;
    release_ = true;
  }
  // From the first request of this major opcode a client sends on: holds
  // the server's answers as HoldAnswers does (the answer to that request
  // among them).
  void HoldAnswersFromRequest(unsigned char opcode) { holdFromOpcode_ = opcode; }
  // Replies held so far.
  uint64_t HeldReplies() const { return heldReplies_; }
  // Exchanges so far (every connection's).
  uint64_t Exchanges() const { return exchanges_; }
  // The bytes of the PutImage requests the clients sent so far.
  uint64_t PictureBytes() const { return pictureBytes_; }
  // Ends every connection (both sides) once, as a server that went does.
  void CloseAll() { closeAll_ = true; }

 private:
  using Clock = std::chrono::steady_clock;
  // What the link reads ahead of what it has carried on.
  static constexpr size_t kReadAhead = 64 * 1024;

  struct ChunkT {
    Clock::time_point due;
    std::string bytes;
    bool answer = false;  // holds the set-up's answer or a reply
  };
  // One connection: the client's socket, the server's, and what is on
  // its way each way.
  struct LegT {
    int client = -1;
    int server = -1;
    std::string up;              // the client's bytes, not yet at the server
    std::deque<ChunkT> down;     // the server's, each due at its time
    double credit = 0;           // bytes the rate lets go on now
    Clock::time_point credited;  // when the credit was last counted
    std::string setUp;           // the set-up's answer, while it comes
    size_t setUpLeft = 8;        // its bytes still to come (0: all came)
    Clock::time_point heldTill;  // what comes after it is held till then
    std::string message;         // the start of a message (its first 8 bytes), while it comes
    size_t messageLeft = 0;      // the bytes of the message under way still to come
    bool holding = false;        // answers held: from the first one on, all is in held
    std::string held;
    bool answered = false;  // an answer reached the client since it last sent
    // The client's set-up request and requests: the start of the one
    // under way, and the bytes of it still to come.
    bool clientSetUp = false;
    std::string request;
    size_t requestLeft = 0;
    bool Open() const { return client >= 0; }
    void Close() {
      if (client >= 0) close(client);
      if (server >= 0) close(server);
      client = server = -1;
      up.clear();
      down.clear();
    }
  };

  int ConnectServer() const {
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(serverNumber_);
    for (const bool abstract : {true, false}) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (fd < 0) return -1;
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const size_t offset = abstract ? 1 : 0;
      std::memcpy(address.sun_path + offset, path.data(), path.size());
      const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset +
                                                 path.size() + (abstract ? 0 : 1));
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return fd;
      close(fd);
    }
    return -1;
  }

  // Reads what the socket has, at most limit bytes; false at its end.
  static bool ReadSome(int fd, std::string* into, size_t limit) {
    char bytes[16384];
    while (limit > 0) {
      const ssize_t got = read(fd, bytes, std::min(limit, sizeof bytes));
      if (got == 0) return false;
      if (got < 0) return errno == EAGAIN || errno == EINTR;
      into->append(bytes, static_cast<size_t>(got));
      limit -= static_cast<size_t>(got);
    }
    return true;
  }

  // Writes what the socket takes of bytes (at most limit); false when the
  // peer is gone.
  static bool WriteSome(int fd, std::string* bytes, size_t limit, std::atomic<uint64_t>* count) {
    while (!bytes->empty() && limit > 0) {
      const ssize_t wrote = send(fd, bytes->data(), std::min(limit, bytes->size()), MSG_NOSIGNAL);
      if (wrote < 0) return errno == EAGAIN || errno == EINTR;
      bytes->erase(0, static_cast<size_t>(wrote));
      limit -= static_cast<size_t>(wrote);
      *count += static_cast<uint64_t>(wrote);
    }
    return true;
  }

  // Walks the server's messages after the set-up (bytes: what came now),
  // counting the replies; where answers are held, the offset of the first
  // reply that begins here (npos: none).
  size_t Walk(LegT* leg, std::string_view bytes) {
    size_t holdFrom = std::string::npos;
    for (size_t at = 0; at < bytes.size();) {
      if (leg->messageLeft > 0) {
        const size_t take = std::min(leg->messageLeft, bytes.size() - at);
        at += take;
        leg->messageLeft -= take;
        continue;
      }
      // A reply's first byte is 1; an error's 0, an event's its type.
      const bool reply = leg->message.empty() && bytes[at] == 1;
      if (reply && holdAnswers_ && !leg->holding && holdFrom == std::string::npos) {
        holdFrom = at;
      }
      if (reply && (leg->holding || holdFrom != std::string::npos)) ++heldReplies_;
      const size_t take = std::min(size_t{8} - leg->message.size(), bytes.size() - at);
      leg->message.append(bytes.substr(at, take));
      at += take;
      if (leg->message.size() < 8) break;
      const auto type = static_cast<unsigned char>(leg->message[0]) & 0x7F;
      uint32_t words = 0;
      std::memcpy(&words, leg->message.data() + 4, sizeof words);
      // Replies and generic events say how much follows their 32 bytes.
      const size_t extra = type == 1 || type == 35 ? size_t{words} * 4 : 0;
      if (type == 1) ++replies_;
      leg->messageLeft = 32 - 8 + extra;
      leg->message.clear();
    }
    return holdFrom;
  }

  // Walks the client's bytes (what came now): its set-up request, then its
  // requests, counting the bytes of the pictures it puts.
  void WalkUp(LegT* leg, std::string_view bytes) {
    const auto word16 = [](const std::string& from, size_t at) {
      return static_cast<size_t>(static_cast<unsigned char>(from[at]) |
                                 (static_cast<unsigned char>(from[at + 1]) << 8));
    };
    for (size_t at = 0; at < bytes.size();) {
      if (leg->requestLeft > 0) {
        const size_t take = std::min(leg->requestLeft, bytes.size() - at);
        at += take;
        leg->requestLeft -= take;
        continue;
      }
      // The set-up request's first 12 bytes tell the lengths of its
      // authorisation's name and data; a request's first 4 its length
      // (0: a big request's, in the 4 bytes after).
      size_t need = leg->clientSetUp ? 4 : 12;
      if (leg->clientSetUp && leg->request.size() >= 4 && word16(leg->request, 2) == 0) need = 8;
      const size_t take = std::min(need - leg->request.size(), bytes.size() - at);
      leg->request.append(bytes.substr(at, take));
      at += take;
      if (leg->request.size() < need) continue;
      if (!leg->clientSetUp) {
        const auto padded = [](size_t n) { return (n + 3) / 4 * 4; };
        leg->requestLeft = padded(word16(leg->request, 6)) + padded(word16(leg->request, 8));
        leg->clientSetUp = true;
        leg->request.clear();
        continue;
      }
      if (need == 4 && word16(leg->request, 2) == 0) continue;
      uint32_t words = static_cast<uint32_t>(word16(leg->request, 2));
      if (words == 0) std::memcpy(&words, leg->request.data() + 4, sizeof words);
      const size_t whole = size_t{words} * 4;
      constexpr unsigned char kPutImage = 72;
      const auto opcode = static_cast<unsigned char>(leg->request[0]);
      if (opcode == kPutImage) pictureBytes_ += whole;
      if (holdFromOpcode_ != 0 && opcode == holdFromOpcode_) holdAnswers_ = true;
      leg->requestLeft = whole > leg->request.size() ? whole - leg->request.size() : 0;
      leg->request.clear();
    }
  }

  void Serve() {
    while (!done_) {
      std::vector<pollfd> records{{listener_, POLLIN, 0}};
      Clock::time_point wake = Clock::now() + std::chrono::milliseconds(50);
      const bool stalled = stalled_;
      for (LegT& leg : legs_) {
        if (!leg.Open()) continue;
        short toClient = POLLRDHUP;
        short toServer = POLLRDHUP;
        if (!stalled) {
          if (leg.up.size() < kReadAhead) toClient |= POLLIN;
          toServer |= POLLIN;
          if (!leg.up.empty()) {
            if (rate_ <= 0 || leg.credit >= 1) {
              toServer |= POLLOUT;
            } else {
              wake = std::min(wake, Clock::now() + std::chrono::milliseconds(5));
            }
          }
          if (!leg.down.empty()) {
            if (leg.down.front().due <= Clock::now()) {
              toClient |= POLLOUT;
            } else {
              wake = std::min(wake, leg.down.front().due);
            }
          }
        }
        records.push_back({leg.client, toClient, 0});
        records.push_back({leg.server, toServer, 0});
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
      if (poll(records.data(), records.size(), static_cast<int>(std::max<int64_t>(left, 0))) < 0) {
        continue;
      }
      if (release_.exchange(false)) {
        for (LegT& leg : legs_) {
          if (!leg.held.empty()) {
            leg.down.push_back(ChunkT{Clock::now(), std::move(leg.held), true});
          }
          leg.held.clear();
          leg.holding = false;
        }
      }
      if (closeAll_.exchange(false)) {
        for (LegT& leg : legs_) {
          if (!leg.Open()) continue;
          leg.Close();
          --open_;
        }
      }
      size_t at = 1;
      for (LegT& leg : legs_) {
        if (at + 1 >= records.size()) break;
        if (!leg.Open() || records[at].fd != leg.client) continue;
        const short client = records[at++].revents;
        const short server = records[at++].revents;
        if (!Carry(&leg, client, server, stalled)) {
          leg.Close();
          --open_;
        }
      }
      if ((records[0].revents & POLLIN) != 0) Accept();
      legs_.erase(
          std::remove_if(legs_.begin(), legs_.end(), [](const LegT& leg) { return !leg.Open(); }),
          legs_.end());
    }
  }

  void Accept() {
    for (int client;
         (client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;) {
      LegT leg;
      leg.client = client;
      leg.server = ConnectServer();
      leg.credited = Clock::now();
      if (leg.server < 0) {
        close(client);
        continue;
      }
      legs_.push_back(std::move(leg));
      ++connections_;
      ++open_;
    }
  }

  // Carries what the leg's sockets allow; false once either side closed.
  bool Carry(LegT* leg, short client, short server, bool stalled) {
    if (((client | server) & (POLLERR | POLLHUP | POLLRDHUP | POLLNVAL)) != 0 &&
        ((client | server) & POLLIN) == 0) {
      return false;
    }
    if (stalled) return ((client | server) & (POLLERR | POLLHUP | POLLRDHUP)) == 0;
    const Clock::time_point now = Clock::now();
    const size_t upBefore = leg->up.size();
    if ((client & POLLIN) != 0 && !ReadSome(leg->client, &leg->up, kReadAhead - leg->up.size())) {
      return false;
    }
    if (leg->up.size() > upBefore) WalkUp(leg, std::string_view(leg->up).substr(upBefore));
    if (leg->up.size() > upBefore && leg->answered) {
      leg->answered = false;
      ++exchanges_;
    }
    if ((server & POLLIN) != 0) {
      std::string bytes;
      if (!ReadSome(leg->server, &bytes, size_t{1} << 20)) return false;
      // The set-up's answer tells its length in its first eight bytes.
      size_t answer = 0;
      while (leg->setUpLeft > 0 && answer < bytes.size()) {
        const size_t take = std::min(leg->setUpLeft, bytes.size() - answer);
        leg->setUp.append(bytes, answer, take);
        answer += take;
        leg->setUpLeft -= take;
        if (leg->setUpLeft == 0 && leg->setUp.size() == 8) {
          const auto words = static_cast<size_t>(static_cast<unsigned char>(leg->setUp[6]) |
                                                 (static_cast<unsigned char>(leg->setUp[7]) << 8));
          leg->setUpLeft = words * 4;
        }
        if (leg->setUpLeft == 0) leg->heldTill = now + hold_;
      }
      if (answer > 0) leg->down.push_back(ChunkT{now + delay_, bytes.substr(0, answer), true});
      if (answer < bytes.size()) {
        Clock::time_point due = now + delay_;
        if (holds_) due = std::max(due, leg->heldTill);
        const bool holding = leg->holding;
        const uint64_t repliesBefore = replies_;
        const size_t holdFrom = Walk(leg, std::string_view(bytes).substr(answer));
        const bool replied = replies_ != repliesBefore;
        if (holding) {
          leg->held += bytes.substr(answer);
        } else if (holdFrom != std::string::npos) {
          if (holdFrom > 0) leg->down.push_back(ChunkT{due, bytes.substr(answer, holdFrom)});
          leg->held += bytes.substr(answer + holdFrom);
          leg->holding = true;
        } else {
          leg->down.push_back(ChunkT{due, bytes.substr(answer), replied});
        }
      }
    }
    if (rate_ > 0) {
      const double seconds = std::chrono::duration<double>(now - leg->credited).count();
      leg->credited = now;
      // A link's burst is a few milliseconds of its rate.
      leg->credit = std::min(leg->credit + seconds * static_cast<double>(rate_),
                             std::max(static_cast<double>(rate_) / 200, 1500.0));
    }
    if ((server & POLLOUT) != 0 && !leg->up.empty()) {
      const size_t limit =
          rate_ > 0 ? static_cast<size_t>(leg->credit) : std::numeric_limits<size_t>::max();
      const size_t before = leg->up.size();
      if (!WriteSome(leg->server, &leg->up, limit, &up_)) return false;
      if (rate_ > 0) leg->credit -= static_cast<double>(before - leg->up.size());
    }
    while ((client & POLLOUT) != 0 && !leg->down.empty() && leg->down.front().due <= now) {
      if (!WriteSome(leg->client, &leg->down.front().bytes, std::numeric_limits<size_t>::max(),
                     &down_)) {
        return false;
      }
      if (!leg->down.front().bytes.empty()) break;
      leg->answered = leg->answered || leg->down.front().answer;
      leg->down.pop_front();
    }
    return true;
  }

  std::chrono::milliseconds delay_;
  int64_t rate_;
  std::chrono::milliseconds hold_;
  bool holds_;
  int serverNumber_ = -1;
  int number_ = -1;
  int listener_ = -1;
  std::atomic<bool> done_{false};
  std::atomic<bool> stalled_{false};
  std::atomic<bool> closeAll_{false};
  std::atomic<bool> holdAnswers_{false};
  std::atomic<unsigned char> holdFromOpcode_{0};
  std::atomic<bool> release_{false};
  std::atomic<uint64_t> replies_{0};
  std::atomic<uint64_t> heldReplies_{0};
  std::atomic<uint64_t> exchanges_{0};
  std::atomic<uint64_t> pictureBytes_{0};
  std::atomic<uint64_t> up_{0};
  std::atomic<uint64_t> down_{0};
  std::atomic<int> connections_{0};
  std::atomic<int> open_{0};
  std::vector<LegT> legs_;
  std::thread thread_;
};
