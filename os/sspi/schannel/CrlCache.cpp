// The process's CRL cache.
#include "os/sspi/schannel/CrlCache.h"

#include <curl/curl.h>
#include <openssl/pem.h>

#include <map>
#include <mutex>
#include <string>

namespace {

constexpr curl_off_t kMaxCrlBytes = 16 * 1024 * 1024;

// The lock guards the map, not the CRLs. No entry is replaced or erased, so a pointer handed out
// stays valid after the lock is released.
struct CacheT {
  std::mutex lock;
  // Null for a point whose fetch failed.
  std::map<std::string, X509_CRL*> crls;
};

// Made on first use; the library stays loaded for the life of the process.
CacheT& Cache() {
  static CacheT* cache = new CacheT;
  return *cache;
}

size_t Collect(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  size_t bytes = size * count;
  // Returning less than was given makes libcurl abort the transfer with an error, so the cap also
  // holds when no length is announced. A body of exactly 16 MiB still passes.
  if (body->size() + bytes > static_cast<size_t>(kMaxCrlBytes)) return 0;
  body->append(data, bytes);
  return bytes;
}

// The body of a 200 answer, or empty.
std::string Download(const std::string& url, uint32_t timeoutMs) {
  std::string body;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  // A redirect therefore ends here with its 3xx status and fails the test for 200 below.
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from using signals for time-outs, which is unsafe with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Covers the whole transfer; libcurl takes 0 as no limit.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, kMaxCrlBytes);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  CURLcode result = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // A transfer that broke off may have left part of a body.
  if (result != CURLE_OK || status != 200) body.clear();
  return body;
}

// DER, or PEM as some servers publish it.
X509_CRL* Parse(const std::string& body) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
  X509_CRL* crl = d2i_X509_CRL(nullptr, &bytes, static_cast<long>(body.size()));
  if (crl != nullptr) return crl;
  // d2i moves only its own pointer, so PEM reading starts again from the first byte.
  BIO* bio = BIO_new_mem_buf(body.data(), static_cast<int>(body.size()));
  if (bio == nullptr) return nullptr;
  crl = PEM_read_bio_X509_CRL(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  return crl;
}

}  // namespace

X509_CRL* FetchCrl(const std::string& url, uint32_t timeoutMs) {
  CacheT& cache = Cache();
  {
    std::lock_guard<std::mutex> guard(cache.lock);
    auto it = cache.crls.find(url);
    if (it != cache.crls.end()) return it->second;
  }
  // Downloads without the lock, so a slow server does not hold up lookups of other URLs.
  const std::string body = Download(url, timeoutMs);
  X509_CRL* crl = body.empty() ? nullptr : Parse(body);
  std::lock_guard<std::mutex> guard(cache.lock);
  auto [it, added] = cache.crls.emplace(url, crl);
  // Another thread stored this URL meanwhile: its entry stands, and this copy is freed.
  if (!added && crl != nullptr) X509_CRL_free(crl);
  return it->second;
}
