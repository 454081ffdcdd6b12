// Security analyses into an FTP folder of 100,000 names where the account
// may make no folder (pyftpdlib's user "wyflat"), so that each file's copy
// claims its name: a run stores the copies of all its files first and
// lists the folder once for them, so ten analyses cost about one listing
// of the folder, as one analysis does, not ten. Goal: ten analyses in
// under twice the time of one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "uploader/bench/UploadBenchSetup.h"

namespace {

using namespace uploadbench;

constexpr int kNamesThere = 100000;

// The folder of the user "wyflat" that holds kNamesThere names, made once.
bool FillFolder(const std::string& folder) {
  if (std::filesystem::exists(folder + "/filled")) return true;
  std::filesystem::create_directories(folder);
  for (int i = 0; i < kNamesThere; ++i) {
    const std::string name =
        folder + "/pc" + std::to_string(i) + " at 20240501T200830 (Full).wyi.gz";
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    close(fd);
  }
  const int fd = open((folder + "/filled").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  close(fd);
  return true;
}

void BM_AnalysesIntoAFolderOfManyNames(benchmark::State& state) {
  SetupC& s = Setup();
  if (s.ftpPort == 0) return state.SkipWithError("pyftpdlib did not start");
  if (!FillFolder(s.FtpRoot() + "/flat/full")) return state.SkipWithError("no folder to fill");
  const std::string source = s.Path("analyses");
  std::filesystem::create_directories(source);
  s.Set("UploadUser", "wyflat");
  s.Set("UploadPassword", s.ftpPassword);
  char cwd[4096] = "";
  if (getcwd(cwd, sizeof cwd) == nullptr || chdir(source.c_str()) != 0) {
    return state.SkipWithError("no source folder");
  }
  const std::string location = "ftp://127.0.0.1:" + std::to_string(s.ftpPort) + "/full/";
  static int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& entry : std::filesystem::directory_iterator(source))
      std::filesystem::remove(entry.path());
    ++round;
    for (int64_t i = 0; i < state.range(0); ++i) {
      std::ofstream(source + "/round" + std::to_string(round) + "-" + std::to_string(i) +
                        " at 20240501T200830.vsa",
                    std::ios::binary)
          << std::string(16 << 10, static_cast<char>('a' + i % 26));
    }
    state.ResumeTiming();
    if (UplUploaderC::UploadFiles(FileNameC(StringC("*.vsa")),
                                  StringC(location.c_str(), "system-8")) != 0) {
      state.SkipWithError("upload failed");
      break;
    }
  }
  (void)!chdir(cwd);
  lki_ReleaseNetControl();
  s.Set("UploadUser", "");
  s.Set("UploadPassword", "");
}
BENCHMARK(BM_AnalysesIntoAFolderOfManyNames)
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
