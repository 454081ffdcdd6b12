// An X display whose server takes each connection, reads its set-up
// request, answers part of the way and then falls silent for as long as the
// object lives, the connection kept open: a forwarding whose far end went
// behind a live socket, a server that stalls. kSetUpThenNothing answers the
// whole set-up (one 24-bit true-colour screen) and then no request;
// kHeaderOnly sends the first eight bytes of an acceptance, whose length
// promises more, and nothing after. It listens on loopback only (TCP port
// 6000 + its display number).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackDisplayPort.h"

class StallingDisplayC {
 public:
  enum class ModeE { kSetUpThenNothing, kHeaderOnly };

  explicit StallingDisplayC(ModeE mode) : mode_(mode) {
    listener_ = ListenOnFreeDisplay(7, 0, &number_);
    if (listener_ >= 0) thread_ = std::thread([this] { Serve(); });
  }
  ~StallingDisplayC() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
    for (const int fd : clients_) close(fd);
  }
  StallingDisplayC(const StallingDisplayC&) = delete;
  StallingDisplayC& operator=(const StallingDisplayC&) = delete;

  // -1 when no number was free.
  int Number() const { return number_; }
  std::string Name() const { return "127.0.0.1:" + std::to_string(number_); }

  // The acceptance of a set-up (least significant byte first): one screen
  // of 1024 x 768 whose root visual is 24-bit true colour.
  static std::string Acceptance() {
    std::string data;
    const auto card8 = [&](uint32_t v) { data.push_back(static_cast<char>(v & 0xff)); };
    const auto card16 = [&](uint32_t v) {
      card8(v);
      card8(v >> 8);
    };
    const auto card32 = [&](uint32_t v) {
      card16(v);
      card16(v >> 16);
    };
    const std::string vendor = "Stall";
    card32(1);           // release
    card32(0x00200000);  // resource id base
    card32(0x001fffff);  // resource id mask
    card32(0);           // motion buffer
    card16(static_cast<uint32_t>(vendor.size()));
    card16(65535);  // maximum request length
    card8(1);       // screens
    card8(1);       // formats
    card8(0);       // image byte order: LSB first
    card8(0);       // bitmap bit order
    card8(32);      // scanline unit
    card8(32);      // scanline pad
    card8(8);       // minimum keycode
    card8(255);     // maximum keycode
    card32(0);
    data += vendor;
    data.append((4 - vendor.size() % 4) % 4, '\0');
    // The format of depth 24: 32 bits a pixel, lines padded to 32.
    card8(24);
    card8(32);
    card8(32);
    data.append(5, '\0');
    // The screen.
    card32(0x100);  // root
    card32(0x20);   // default colormap
    card32(0xffffff);
    card32(0);
    card32(0);  // current input masks
    card16(1024);
    card16(768);
    card16(270);
    card16(203);
    card16(1);
    card16(1);
    card32(0x21);  // root visual
    card8(0);      // backing stores
    card8(0);      // save unders
    card8(24);     // root depth
    card8(1);      // depths
    card8(24);
    card8(0);
    card16(1);  // visuals
    card32(0);
    card32(0x21);
    card8(4);  // TrueColor
    card8(8);
    card16(256);
    card32(0xff0000);
    card32(0x00ff00);
    card32(0x0000ff);
    card32(0);
    std::string answer;
    answer.push_back('\x01');
    answer.push_back('\0');
    answer.append(std::string("\x0b\0\0\0", 4));
    const size_t words = data.size() / 4;
    answer.push_back(static_cast<char>(words & 0xff));
    answer.push_back(static_cast<char>(words >> 8));
    return answer + data;
  }

 private:
  void Serve() {
    while (!done_) {
      pollfd record{listener_, POLLIN, 0};
      if (poll(&record, 1, 50) <= 0) continue;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      clients_.push_back(client);
      // The set-up request: twelve bytes, then the authorisation's name and
      // data, each padded to whole words (read as they come, a moment at
      // most).
      std::string request;
      size_t need = 12;
      while (request.size() < need && !done_) {
        pollfd in{client, POLLIN, 0};
        if (poll(&in, 1, 50) <= 0) continue;
        char bytes[512];
        const ssize_t got = read(client, bytes, sizeof bytes);
        if (got <= 0) break;
        request.append(bytes, static_cast<size_t>(got));
        if (request.size() >= 12) {
          const auto word = [&](size_t at) {
            return static_cast<size_t>(static_cast<unsigned char>(request[at]) |
                                       (static_cast<unsigned char>(request[at + 1]) << 8));
          };
          need = 12 + (word(6) + 3) / 4 * 4 + (word(8) + 3) / 4 * 4;
        }
      }
      std::string answer = Acceptance();
      if (mode_ == ModeE::kHeaderOnly) answer.resize(8);
      (void)!write(client, answer.data(), answer.size());
    }
  }

  ModeE mode_;
  int number_ = -1;
  int listener_ = -1;
  std::atomic<bool> done_{false};
  std::vector<int> clients_;
  std::thread thread_;
};
