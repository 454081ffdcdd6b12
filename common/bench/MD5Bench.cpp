// MD5 throughput of our own code against OpenSSL's on the same buffer. The
// file scan hashes every file it reports, so the figure that matters is
// bytes per second on one core.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "base/MD5C.h"

namespace {

constexpr size_t kBufferBytes = 256u << 20;
constexpr uint32_t kPiece = 16384;  // the piece size the file digest reads

const std::vector<uint8_t>& Buffer() {
  static std::vector<uint8_t> data = [] {
    std::vector<uint8_t> bytes(kBufferBytes);
    uint32_t x = 2463534242u;
    for (auto& b : bytes) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      b = static_cast<uint8_t>(x);
    }
    return bytes;
  }();
  return data;
}

void BM_Md5Own(benchmark::State& state) {
  const auto& data = Buffer();
  for (auto _ : state) {
    MD5C md5;
    for (size_t at = 0; at < data.size(); at += kPiece) md5.Update(data.data() + at, kPiece);
    md5.Finish();
    uint8_t digest[16];
    md5.GetDigest(digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferBytes);
}
BENCHMARK(BM_Md5Own)->Unit(benchmark::kMillisecond);

void BM_Md5OpenSsl(benchmark::State& state) {
  const auto& data = Buffer();
  for (auto _ : state) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
    for (size_t at = 0; at < data.size(); at += kPiece) {
      EVP_DigestUpdate(ctx, data.data() + at, kPiece);
    }
    unsigned char digest[16];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBufferBytes);
}
BENCHMARK(BM_Md5OpenSsl)->Unit(benchmark::kMillisecond);

}  // namespace
