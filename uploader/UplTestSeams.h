// Steps of the upload library that a test replaces with its own: the
// transfer of a file set (to see what the driver hands over), the
// credentials file, password decryption, the network selector, the
// bandwidth measurement and the wait of the random delay. A program sets
// none of them: a null field runs the library's own step.
#pragma once

#include <cstdint>
#include <utility>

class FileNameC;
class KVXWYContextI;
class StringArrayC;
class StringC;

struct UplTestSeamsT {
  int32_t (*uploadFiles)(const FileNameC& pattern, const StringC& location) = nullptr;
  int32_t (*readCredentials)(const StringC& path, StringArrayC* users, StringArrayC* passwords,
                             StringArrayC* servers) = nullptr;
  int32_t (*decryptPassword)(const StringC& stored, StringC* plain) = nullptr;
  int32_t (*runNetworkSelector)(KVXWYContextI* context) = nullptr;
  uint32_t (*measureBandwidth)(const StringC& host, bool probe) = nullptr;
  void (*sleepMilliseconds)(uint32_t milliseconds) = nullptr;
};

// The seams in force; a test saves them, sets its own and puts them back.
UplTestSeamsT& UplTestSeams();

// seam(args...) when a test set it, else own(args...).
template <typename Seam, typename Own, typename... Args>
auto UplSeamOr(Seam seam, Own&& own, Args&&... args) {
  return seam != nullptr ? seam(std::forward<Args>(args)...) : own(std::forward<Args>(args)...);
}
