// An HTTP server's answer as one client connection reads it: the status
// line, the headers (with the challenges and dates the URL methods read
// from them) and the body they frame, and what is left of it when the
// connection goes back to its pool. The first byte chooses how the rest
// is taken: below 0x80 the rest is the whole answer; from 0x80 it is the
// body of an answer whose headers announce a chunked body, so the fuzzer
// spends its time on the body itself.
#include <memory>
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/NetFuzzSupport.h"
#include "uploader/net/auth/CredentialC.h"
#include "uploader/net/http/HTTPC.h"
#include "uploader/net/streams/BufferedStreamC.h"
#include "uploader/net/streams/PersistC.h"
#include "uploader/net/url/HTTPDate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  if (size == 0) return 0;
  std::string answer;
  if (data[0] >= 0x80) {
    answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: text/xml\r\n\r\n";
  }
  answer.append(FuzzBytes(data + 1, size - 1));

  NetTargetT target;
  target.host = "fuzz.example";
  target.port = 80;
  auto* buffered = new BufferedStreamC(new FuzzBytesStreamC(std::move(answer)), 512, nullptr);
  auto* connection =
      new HTTPC(buffered, &target, false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  connection->StartRequest();
  (void)connection->WriteHeaders();
  // Every turn reads at least one line of the bounded input.
  for (size_t turn = 0; turn <= size && connection->ReadResponseLine(); ++turn) {
  }
  for (int code : {kParamWwwAuthenticate, kParamProxyAuthenticate}) {
    for (int i = 0; i < connection->GetParamCount(code); ++i) {
      (void)CredentialKind(connection->GetParam(code, i));
    }
  }
  for (int code : {kParamDate, kParamLastModified}) {
    if (connection->GetParamCount(code) > 0) {
      std::unique_ptr<TimeStampC> stamp(ParseHTTPDate(connection->GetParam(code, 0)));
    }
  }
  if (connection->State() == HTTPC::kReadBody) {
    char block[4096];
    for (size_t turn = 0; turn <= size; ++turn) {
      if (connection->read(block, sizeof block) <= 0) break;
    }
  }
  // Given back with its answer read or not, as a reader leaves it: the
  // pool takes what is left of the answer before it reuses the connection.
  (void)connection->IsReusable();
  connection->Destroy();
  return 0;
}
