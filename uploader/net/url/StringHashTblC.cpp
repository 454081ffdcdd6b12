#include "uploader/net/url/StringHashTblC.h"

#include <cstring>
#include <string>

#include "platform/net/InetAddressC.h"

namespace {

const StringHashElementC* ElementOfKey(const void* key) {
  return static_cast<const StringHashElementC*>(static_cast<const HashElementC*>(key));
}

}  // namespace

StringHashElementC::StringHashElementC(const char* text) : text_(text != nullptr ? text : "") {}

StringHashElementC::~StringHashElementC() = default;

StringHashTblC::StringHashTblC() : HashTblC(0, false) {}

StringHashTblC::~StringHashTblC() { RemoveAll(true); }

uint32_t StringHashTblC::HashText(const char* text) {
  // The process's DNS cache hashes its host texts the same way.
  return InetAddrHashTblC::HashText(text);
}

uint32_t StringHashTblC::Hash(uint32_t bucketCount, const void* key) {
  if (bucketCount == 0) return 0;
  return HashText(ElementOfKey(key)->Text()) % bucketCount;
}

bool StringHashTblC::KeyEquals(const void* wanted, const void* stored) {
  return strcmp(ElementOfKey(wanted)->Text(), ElementOfKey(stored)->Text()) == 0;
}

StringHashElementC* StringHashTblC::Add(const char* text) {
  auto* element = new (std::nothrow) StringHashElementC(text);
  if (element == nullptr) return nullptr;
  HashElementC* displaced = nullptr;
  if (!Insert(element, &displaced)) {
    delete element;
    return nullptr;
  }
  delete displaced;
  return element;
}

StringHashElementC* StringHashTblC::Contains(const char* text) {
  const StringHashElementC probe(text);
  return static_cast<StringHashElementC*>(Find(static_cast<const HashElementC*>(&probe)));
}

bool StringHashTblC::RemoveKey(const char* text, StringHashElementC** removed) {
  if (removed != nullptr) *removed = nullptr;
  const StringHashElementC probe(text);
  HashElementC* taken = nullptr;
  const bool answer = HashTblC::RemoveKey(static_cast<const HashElementC*>(&probe), &taken);
  if (removed != nullptr) {
    *removed = static_cast<StringHashElementC*>(taken);
  } else {
    delete taken;
  }
  return answer;
}
