// Fitting texts, file paths and URLs into widths.
#include "platform/toolkit/wyk_Truncators.h"

#include <cstring>
#include <string>

namespace {

void Put(const std::string& text, char* destination) {
  std::memcpy(destination, text.c_str(), text.size() + 1);
}

}  // namespace

void wyk_FilePathTruncatorC::Truncate(const char* source, char* destination, int32_t width) {
  if (source == nullptr || destination == nullptr) return;
  std::string src(source);
  long n = static_cast<long>(src.size());
  long w = width < 0 ? 0 : width;
  if (w >= n) {
    Put(src, destination);
    return;
  }
  size_t firstSlash = src.find('\\');
  if (firstSlash != std::string::npos) {
    long s = static_cast<long>(firstSlash);
    for (size_t i = src.find('\\', firstSlash + 1); i != std::string::npos;
         i = src.find('\\', i + 1)) {
      if (n + s - static_cast<long>(i) + 4 <= w) {
        Put(src.substr(0, firstSlash + 1) + "..." + src.substr(i), destination);
        return;
      }
    }
  }
  size_t colon = src.find(':');
  long j = colon == std::string::npos ? -1 : static_cast<long>(colon);
  size_t lastSlash = src.rfind('\\');
  bool hasSlash = lastSlash != std::string::npos;
  long p = hasSlash ? static_cast<long>(lastSlash) : j;
  size_t dot = src.rfind('.');
  long k = dot == std::string::npos ? n : static_cast<long>(dot);
  long m = w + k - j - n - 4 - (hasSlash ? 4 : 0);
  if (m > 0) {
    std::string out = src.substr(0, static_cast<size_t>(j + 1));
    if (hasSlash) out += "...\\";
    out += src.substr(static_cast<size_t>(p + 1), static_cast<size_t>(m));
    out += "...";
    out += src.substr(static_cast<size_t>(k));
    Put(out, destination);
    return;
  }
  if (w > 3) {
    Put(src.substr(0, static_cast<size_t>(w - 3)) + "...", destination);
  } else {
    Put(std::string("...").substr(0, static_cast<size_t>(w)), destination);
  }
}

void wyk_URLTruncatorC::Truncate(const char* source, char* destination, int32_t width) {
  if (source == nullptr || destination == nullptr) return;
  std::string src(source);
  size_t n = src.size();
  size_t w = width < 0 ? 0 : static_cast<size_t>(width);
  size_t scheme = src.find("://");
  size_t hostEnd = scheme == std::string::npos ? std::string::npos : src.find('/', scheme + 3);
  if (w >= n || hostEnd == std::string::npos || src.find('/', hostEnd + 1) == std::string::npos) {
    Put(src, destination);
    return;
  }
  std::string prefix = src.substr(0, hostEnd + 1);
  size_t lastSlash = src.rfind('/');
  std::string last = src.substr(lastSlash + 1);
  std::string middle = src.substr(hostEnd + 1, lastSlash - hostEnd);
  // Appends part while the result is shorter than the source, never past it.
  auto append = [n](std::string* out, const std::string& part) {
    if (out->size() < n) out->append(part, 0, n - out->size());
  };
  std::string result = src;
  for (size_t q = middle.find('/'); q != std::string::npos; q = middle.find('/', q + 1)) {
    result.clear();
    append(&result, prefix);
    append(&result, ".../");
    append(&result, middle.substr(q + 1));
    append(&result, last);
    if (result.size() <= w) break;
  }
  if (result.size() > w) {
    size_t dot = last.rfind('.');
    std::string extension = dot == std::string::npos ? "" : last.substr(dot);
    long keep = static_cast<long>(w) - static_cast<long>(prefix.size()) - 8 -
                static_cast<long>(extension.size());
    bool build = true;
    if (keep < 1) {
      long cut = 4 - keep;
      if (static_cast<long>(prefix.size()) <= cut) {
        build = false;
      } else {
        prefix = prefix.substr(0, prefix.size() - static_cast<size_t>(cut)) + ".../";
        keep = 0;
      }
    }
    if (build) {
      result.clear();
      append(&result, prefix);
      append(&result, ".../");
      append(&result, last.substr(0, static_cast<size_t>(keep)));
      append(&result, "...");
      append(&result, extension);
    }
  }
  Put(result, destination);
}

void wyk_SimpleStringTruncatorC::Truncate(const char* source, char* destination, int32_t width) {
  if (source == nullptr || destination == nullptr) return;
  std::string src(source);
  long n = static_cast<long>(src.size());
  if (width >= n || width <= 2) {
    Put(src, destination);
    return;
  }
  long h = (width - 3) / 2;
  long tail = width - h - 3;
  Put(src.substr(0, static_cast<size_t>(h)) + "..." + src.substr(static_cast<size_t>(n - tail)),
      destination);
}
