// Whole-file MD5 through the file service against OpenSSL's MD5 over the
// same 256 MB file, read in the same 16 KiB pieces. The file lives in the
// per-user temporary folder and is removed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/FileDigest.h"

namespace {

constexpr size_t kFileBytes = 256u << 20;

// Made once; removed when the program ends (the name lives on the heap so
// the removal never reads a destroyed string).
const std::string& BigFile() {
  static const std::string* path = [] {
    std::string name =
        std::string(getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp") + "/wy-md5-bench-XXXXXX";
    std::vector<char> pattern(name.begin(), name.end());
    pattern.push_back(0);
    int fd = mkstemp(pattern.data());
    if (fd < 0) abort();
    std::vector<uint8_t> chunk(1 << 20);
    uint32_t x = 88172645u;
    for (size_t written = 0; written < kFileBytes; written += chunk.size()) {
      for (auto& b : chunk) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x);
      }
      if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) abort();
    }
    close(fd);
    return new std::string(pattern.data());
  }();
  static const bool removeAtExit = (std::atexit([] { unlink(path->c_str()); }), true);
  (void)removeAtExit;
  return *path;
}

void BM_FileMd5Own(benchmark::State& state) {
  const std::string& path = BigFile();
  for (auto _ : state) {
    char hex[33];
    if (GetFileMD5Hex(path.c_str(), hex) != 0) state.SkipWithError("digest failed");
    benchmark::DoNotOptimize(hex);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_FileMd5Own)->Unit(benchmark::kMillisecond);

void BM_FileMd5OpenSsl(benchmark::State& state) {
  const std::string& path = BigFile();
  std::vector<char> piece(16384);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    ssize_t n;
    while ((n = read(fd, piece.data(), piece.size())) > 0) {
      EVP_DigestUpdate(ctx, piece.data(), static_cast<size_t>(n));
    }
    unsigned char digest[16];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    close(fd);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
}
BENCHMARK(BM_FileMd5OpenSsl)->Unit(benchmark::kMillisecond);

}  // namespace
