// The inventory entity's automation face: attributes and children named by
// automation strings, children handed over by their IUnknown.
#include <string>

#include "common/refcount/RefPtrM.h"
#include "os/status/StatusCodes.h"
#include "platform/com/BStrC.h"
#include "tracker/inventory/TrkInventoryEntityC.h"

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text of an automation string. A lone surrogate becomes a blank here,
// as cleaning would make it: the text string itself would read it as
// U+FFFD.
StringC FromBStr(BSTR text) {
  if (text == nullptr) return StringC();
  const uint32_t length = SysStringLen(text);
  std::u16string units(text, length);
  for (uint32_t i = 0; i < length; ++i) {
    if (IsHighSurrogate(units[i]) && i + 1 < length && IsLowSurrogate(units[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(units[i]) || IsLowSurrogate(units[i])) {
      units[i] = u' ';
    }
  }
  return StringC(reinterpret_cast<const char*>(units.data()),
                 static_cast<int32_t>(length * sizeof(char16_t)), "wchar_t");
}

}  // namespace

// KVXAttributeCollectionI

int32_t TrkInventoryEntityC::GetAttribute(BSTR name, BSTR* value) {
  if (name == nullptr || value == nullptr) return kComInvalidArg;
  StringC text;
  int32_t status = GetAttribute(FromBStr(name), &text);
  if (status < 0) return status;
  BStrC result(text, true);
  if (result.Get() == nullptr) return kComOutOfMemory;
  *value = result.Get();
  return status;
}

int32_t TrkInventoryEntityC::EnumAttributes(IUnknown** out) {
  if (out == nullptr) return kComInvalidArg;
  *out = nullptr;
  return kStatusNotImplemented;
}

int32_t TrkInventoryEntityC::GetAttributeCount(int32_t* count) {
  if (count == nullptr) return kComInvalidArg;
  *count = static_cast<int32_t>(attributes_.Count());
  return kComOk;
}

int32_t TrkInventoryEntityC::SetAttribute(BSTR name, BSTR value) {
  if (name == nullptr || value == nullptr) return kComInvalidArg;
  return SetAttribute(FromBStr(name), FromBStr(value));
}

int32_t TrkInventoryEntityC::ExistsAttribute(BSTR name, int32_t* exists) {
  // The automation face shares its slot with the plug-in context's
  // preferences: a whole 32-bit flag is written, never one byte of it.
  if (name == nullptr || exists == nullptr) return kComInvalidArg;
  bool found = false;
  const int32_t status = ExistsAttribute(FromBStr(name), &found);
  *exists = found ? 1 : 0;
  return status;
}

// KVXWYTInventoryEntityI: automation face

int32_t TrkInventoryEntityC::CreateEntity(BSTR name, KVXWYTInventoryEntityI** out) {
  if (name == nullptr) return kComInvalidArg;
  return CreateEntity(FromBStr(name), out);
}

int32_t TrkInventoryEntityC::FindEntity(BSTR name, KVXWYTInventoryEntityI* after,
                                        KVXWYTInventoryEntityI** out) {
  if (name == nullptr) return kComInvalidArg;
  return FindEntity(FromBStr(name), after, out);
}

int32_t TrkInventoryEntityC::AddEntity(IUnknown* entity) {
  if (entity == nullptr) return kComInvalidArg;
  RefPtrM<KVXWYTInventoryEntityI> child;
  int32_t status = entity->QueryInterface(kIID_KVXWYTInventoryEntityI, child.OutVoid());
  if (status < 0) return status;
  return AddEntity(child.Get(), nullptr);
}

int32_t TrkInventoryEntityC::RemoveEntity(IUnknown* entity) {
  if (entity == nullptr) return kComInvalidArg;
  RefPtrM<KVXWYTInventoryEntityI> child;
  int32_t status = entity->QueryInterface(kIID_KVXWYTInventoryEntityI, child.OutVoid());
  if (status < 0) return status;
  return RemoveEntity(child.Get());
}

int32_t TrkInventoryEntityC::GetEntityCount(int32_t* count) {
  // A null count would crash the caller's process: refused.
  if (count == nullptr) return kComInvalidArg;
  *count = GetCount();
  return kComOk;
}

int32_t TrkInventoryEntityC::GetName(BSTR* name) {
  if (name == nullptr) return kComInvalidArg;
  BStrC result(name_, true);
  if (result.Get() == nullptr) return kComOutOfMemory;
  *name = result.Get();
  return kComOk;
}
