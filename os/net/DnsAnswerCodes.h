// The failure codes of DNS answers as they come off a name server's
// socket, on their way to the resolver: a resolver gives up on a server
// that answers SERVFAIL or REFUSED as on one it cannot reach, and only the
// answers themselves tell the two apart. A datagram is one answer; a
// stream (TCP) carries answers each after a length of two bytes, cut
// anywhere between reads. Header-only: the lookup library and the tests
// use it.
#pragma once

#include <cstddef>
#include <cstdint>

struct DnsAnswerCodesT {
  bool serverFailure = false;  // an answer said SERVFAIL
  bool refusal = false;        // an answer said REFUSED
};

// Notes the code of an answer whose first bytes head holds (count of
// them); fewer than four bytes, or a query rather than a response, tell
// nothing.
inline void NoteDnsAnswerCode(const uint8_t* head, size_t count, DnsAnswerCodesT* codes) {
  if (count < 4 || (head[2] & 0x80) == 0) return;  // a response has QR set
  const int rcode = head[3] & 0x0F;                // the low half of the fourth byte
  if (rcode == 2) codes->serverFailure = true;
  if (rcode == 5) codes->refusal = true;
}

// What has been read of one stream socket's answers.
class DnsStreamWatchC {
 public:
  // Follows count bytes read from the stream through the answers' lengths
  // to each answer's code.
  void Watch(const uint8_t* bytes, size_t count, DnsAnswerCodesT* codes) {
    for (size_t i = 0; i < count; ++i) {
      if (lengthBytes_ < 2) {
        length_ = (length_ << 8) | bytes[i];
        if (++lengthBytes_ == 2 && length_ == 0) *this = DnsStreamWatchC{};
        continue;
      }
      if (got_ < sizeof head_) head_[got_] = bytes[i];
      if (++got_ == sizeof head_) NoteDnsAnswerCode(head_, sizeof head_, codes);
      if (got_ == length_) *this = DnsStreamWatchC{};
    }
  }

 private:
  int lengthBytes_ = 0;  // of the length read so far, 0 to 2
  size_t length_ = 0;
  size_t got_ = 0;        // of the answer read so far
  uint8_t head_[4] = {};  // the answer's first bytes, its code among them
};
