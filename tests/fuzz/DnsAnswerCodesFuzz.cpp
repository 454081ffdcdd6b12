// What a name server's socket delivers (any bytes): a datagram's code and
// a stream's codes are read without fault, and a stream's codes do not
// depend on where the reads cut it.
#include <cstdlib>

#include "os/net/DnsAnswerCodes.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DnsAnswerCodesT datagram;
  NoteDnsAnswerCode(data, size, &datagram);

  DnsAnswerCodesT whole;
  DnsStreamWatchC().Watch(data, size, &whole);
  // The first byte chooses the reads' size.
  const size_t step = size > 0 ? data[0] % 7 + 1 : 1;
  DnsAnswerCodesT pieces;
  DnsStreamWatchC watch;
  for (size_t at = 0; at < size; at += step) {
    watch.Watch(data + at, at + step <= size ? step : size - at, &pieces);
  }
  if (whole.serverFailure != pieces.serverFailure || whole.refusal != pieces.refusal) abort();
  return 0;
}
