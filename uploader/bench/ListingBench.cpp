// Reading a folder of 100,000 names, as a look at one name reads what a
// server lists: a WebDAV multistatus (PROPFIND, "Depth: 1") into a sink,
// and an FTP LIST output scanned for a name it does not hold (the whole
// listing read), in pieces as a data connection hands them out. Both take
// time in proportion to what they read (the 10,000 and 100,000 names
// differ by ten times, not a hundred) and keep one line at most of an FTP
// listing. Goal: under 100 ms for 100,000 names, each.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/listers/FileListSinkI.h"
#include "uploader/net/dirs/FTPDirC.h"
#include "uploader/net/dirs/HTTPDirC.h"

namespace {

class CountingSinkC final : public FileListSinkI {
 public:
  int32_t AddFile(FileNameC* name) override {
    delete name;
    ++count;
    return kFileListGoOn;
  }
  int32_t AddDirectory(FileNameC* name) override {
    delete name;
    ++count;
    return kFileListGoOn;
  }
  int32_t OnError(FileNameC* /*directory*/, int32_t /*errorNumber*/) override {
    return kFileListGoOn;
  }
  int64_t count = 0;
};

std::string Name(int64_t i) {
  return "pc" + std::to_string(i) + " at 20240501T200830 (Full).wyi.gz";
}

void BM_MultistatusOfManyNames(benchmark::State& state) {
  std::string reply =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">"
      "<D:response><D:href>/in/</D:href><D:propstat><D:prop><D:resourcetype><D:collection/>"
      "</D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
      "</D:response>";
  for (int64_t i = 0; i < state.range(0); ++i) {
    reply += "<D:response><D:href>/in/" + Name(i) +
             "</D:href><D:propstat><D:prop><D:resourcetype/></D:prop>"
             "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
  }
  reply += "</D:multistatus>";
  for (auto _ : state) {
    CountingSinkC sink;
    (void)HTTPDirC::ParseMultistatus(reply, &sink);
    benchmark::DoNotOptimize(sink.count);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_MultistatusOfManyNames)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_FtpListingScanOfManyNames(benchmark::State& state) {
  std::string listing;
  for (int64_t i = 0; i < state.range(0); ++i) {
    listing += "-rw-r--r--   1 owner group     1234 Jan  1  2019 " + Name(i) + "\r\n";
  }
  for (auto _ : state) {
    FtpListingScanC scan("a name the folder does not hold");
    // In the pieces a data connection hands out.
    for (size_t at = 0; at < listing.size(); at += 16384) {
      (void)scan.Take(listing.data() + at, std::min<size_t>(16384, listing.size() - at));
    }
    scan.End();
    benchmark::DoNotOptimize(scan.Found());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(listing.size()));
}
BENCHMARK(BM_FtpListingScanOfManyNames)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
