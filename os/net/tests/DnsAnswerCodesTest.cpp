// The failure codes of DNS answers read off a name server's socket: a
// datagram's, and a stream's through the answers' lengths however the
// reads cut them; cut, empty and query bytes tell nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/net/DnsAnswerCodes.h"

namespace {

// An answer's header and a few bytes more: id 0x1234, the response bit
// when response, and the code.
std::vector<uint8_t> Answer(int rcode, bool response = true, size_t extra = 8) {
  std::vector<uint8_t> bytes = {0x12, 0x34, static_cast<uint8_t>(response ? 0x81 : 0x01),
                                static_cast<uint8_t>(0x80 | rcode)};
  bytes.resize(bytes.size() + extra, 0);
  return bytes;
}

// The answer with its two length bytes before it, as a stream carries it.
std::vector<uint8_t> Framed(const std::vector<uint8_t>& answer) {
  std::vector<uint8_t> bytes = {static_cast<uint8_t>(answer.size() >> 8),
                                static_cast<uint8_t>(answer.size() & 0xFF)};
  bytes.insert(bytes.end(), answer.begin(), answer.end());
  return bytes;
}

std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> bytes;
  for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
  return bytes;
}

std::string Text(const DnsAnswerCodesT& codes) {
  return std::string(codes.serverFailure ? "SERVFAIL" : "") + (codes.refusal ? "REFUSED" : "");
}

TEST(DnsAnswerCodes, ADatagramTellsItsOwnCode) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* codes;
  } rows[] = {
      {"SERVFAIL", Answer(2), "SERVFAIL"},
      {"REFUSED", Answer(5), "REFUSED"},
      {"no error", Answer(0), ""},
      {"NXDOMAIN", Answer(3), ""},
      {"a query with the code's bits", Answer(2, false), ""},
      {"cut to three bytes", std::vector<uint8_t>{0x12, 0x34, 0x81}, ""},
      {"just the header's four bytes", Answer(2, true, 0), "SERVFAIL"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    DnsAnswerCodesT codes;
    NoteDnsAnswerCode(row.bytes.data(), row.bytes.size(), &codes);
    EXPECT_EQ(Text(codes), row.codes);
  }
}

TEST(DnsAnswerCodes, AStreamIsFollowedThroughItsLengthsHoweverTheReadsCutIt) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* codes;
  } rows[] = {
      {"one SERVFAIL", Framed(Answer(2)), "SERVFAIL"},
      {"a good answer, then a refusal", Join({Framed(Answer(0)), Framed(Answer(5))}), "REFUSED"},
      {"an empty answer before a SERVFAIL", Join({Framed({}), Framed(Answer(2))}), "SERVFAIL"},
      // A code's bits inside the first answer are not the second's header.
      {"a good answer whose body looks like a failure",
       Join({Framed(Join({Answer(0, true, 0), Answer(2)})), Framed(Answer(0))}), ""},
      {"an answer cut before its code", {0x00, 0x0C, 0x12, 0x34, 0x81}, ""},
      {"a length cut in half", {0x00}, ""},
      {"an answer shorter than its header, then a refusal",
       Join({Framed({0x12, 0x34}), Framed(Answer(5))}), "REFUSED"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Whole, a byte at a time, and cut at every place in two.
    DnsAnswerCodesT whole;
    DnsStreamWatchC().Watch(row.bytes.data(), row.bytes.size(), &whole);
    EXPECT_EQ(Text(whole), row.codes);
    DnsAnswerCodesT bytewise;
    DnsStreamWatchC watch;
    for (uint8_t byte : row.bytes) watch.Watch(&byte, 1, &bytewise);
    EXPECT_EQ(Text(bytewise), row.codes);
    for (size_t cut = 0; cut <= row.bytes.size(); ++cut) {
      DnsAnswerCodesT codes;
      DnsStreamWatchC halves;
      halves.Watch(row.bytes.data(), cut, &codes);
      halves.Watch(row.bytes.data() + cut, row.bytes.size() - cut, &codes);
      EXPECT_EQ(Text(codes), row.codes) << "cut at " << cut;
    }
  }
}

}  // namespace
