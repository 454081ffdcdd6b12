// An FTP server's replies: the control connection reads them through its
// greeting and login as it reads a socket, and every line goes to the
// parsers of the passive-mode replies (PASV, EPSV) and of a quoted name
// (PWD, MKD).
#include <cctype>
#include <string>

#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/NetFuzzSupport.h"
#include "uploader/net/ftp/FTPC.h"
#include "uploader/net/streams/BufferedStreamC.h"
#include "uploader/net/streams/PersistC.h"

namespace {

void ParseReplyLine(const std::string& line) {
  size_t at = 0;
  while (at < line.size() && isdigit(static_cast<unsigned char>(line[at]))) ++at;
  if (at < line.size()) ++at;
  const std::string text = line.substr(at);
  std::string host;
  uint16_t port = 0;
  (void)ParsePassiveReply(text.c_str(), &host, &port);
  (void)ParseExtendedPassiveReply(text.c_str(), &port);
  (void)ParseQuotedName(text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzStartUp();
  const std::string replies(FuzzBytes(data, size));
  size_t start = 0;
  while (start < replies.size()) {
    size_t end = replies.find('\n', start);
    if (end == std::string::npos) end = replies.size();
    ParseReplyLine(replies.substr(start, end - start));
    start = end + 1;
  }

  NetTargetT target;
  target.scheme = "ftp";
  target.host = "fuzz.example";
  target.port = 21;
  target.defaultPort = 21;
  auto* control = new BufferedStreamC(new FuzzBytesStreamC(replies), 512, nullptr);
  auto* connection = new FTPC(control, &target, nullptr, nullptr);
  // Every turn reads at least one line of the bounded input.
  for (size_t turn = 0; turn <= size; ++turn) {
    const int32_t state = connection->State();
    if (state == FTPC::kFailed || state == FTPC::kClosed || !control->Readable()) break;
    connection->Notify(control, kStreamEventReadable, 0);
  }
  connection->Destroy();
  return 0;
}
