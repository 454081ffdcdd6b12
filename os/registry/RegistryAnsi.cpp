// ANSI registry calls converted to the registry's UTF-16 ones.
#include "os/registry/RegistryAnsi.h"

#include <cstring>
#include <string>
#include <vector>

#include "os/text/System8Codec.h"

namespace {

// Puts 8-bit names and string data in front of a registry that speaks UTF-16. Names are widened on
// the way in for each call, while data is converted only when its type is one of the three string
// types and otherwise passes byte for byte. Reading fetches the whole value first, because the
// ANSI size is known only after conversion; writing converts first and hands the registry the new
// size. Both directions rebuild the terminators instead of copying them.
bool IsStringType(uint32_t type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// A null name and an empty one come out alike, so a null value name asks for the default value.
std::u16string Wide(const char* text) {
  return text != nullptr ? Utf16FromSystem8(text) : std::u16string();
}

// UTF-16 string data (little-endian bytes) as its ANSI form.
std::string AnsiData(uint32_t type, const std::vector<uint8_t>& bytes) {
  // The division drops an odd last byte, which is no whole UTF-16 unit.
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  std::string out;
  if (type != REG_MULTI_SZ) {
    // Text after the first null is dropped. With no null at all, find gives npos and substr takes
    // everything, so unterminated data still comes out terminated.
    size_t end = units.find(u'\0');
    out = System8FromUtf16(std::u16string_view(units).substr(0, end));
    out.push_back('\0');
    return out;
  }
  size_t pos = 0;
  while (pos < units.size()) {
    size_t end = units.find(u'\0', pos);
    // A last string without its terminator runs to the end of the data; pos then passes the size
    // and the loop ends.
    if (end == std::u16string::npos) end = units.size();
    if (end == pos) break;  // the empty string that ends the list
    out += System8FromUtf16(std::u16string_view(units).substr(pos, end - pos));
    out.push_back('\0');
    pos = end + 1;
  }
  out.push_back('\0');
  return out;
}

// Takes a plain string up to its first null and a multi-string up to its first empty string. The
// two bytes "AB" sent as REG_SZ without a terminator are stored as six: 41 00 42 00 00 00.
std::string WideData(uint32_t type, const uint8_t* data, uint32_t size) {
  std::string ansi(reinterpret_cast<const char*>(data), size);
  std::u16string units;
  if (type == REG_MULTI_SZ) {
    size_t pos = 0;
    while (pos < ansi.size()) {
      size_t end = ansi.find('\0', pos);
      if (end == std::string::npos) end = ansi.size();
      if (end == pos) break;
      units += Utf16FromSystem8(std::string_view(ansi).substr(pos, end - pos));
      units.push_back(u'\0');
      pos = end + 1;
    }
    units.push_back(u'\0');
  } else {
    units = Utf16FromSystem8(std::string_view(ansi).substr(0, ansi.find('\0')));
    units.push_back(u'\0');
  }
  std::string bytes;
  for (char16_t unit : units) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

}  // namespace

int32_t RegOpenKeyExA(RegistryI& registry, HKEY root, const char* subKey, uint32_t options,
                      REGSAM access, HKEY* out) {
  std::u16string name = Wide(subKey);
  return registry.OpenKey(root, name.c_str(), options, access, out);
}

int32_t RegCreateKeyExA(RegistryI& registry, HKEY root, const char* subKey, uint32_t /*reserved*/,
                        const char* /*keyClass*/, uint32_t options, REGSAM access,
                        void* /*security*/, HKEY* out, uint32_t* disposition) {
  std::u16string name = Wide(subKey);
  return registry.CreateKey(root, name.c_str(), options, access, out, disposition);
}

int32_t RegQueryValueExA(RegistryI& registry, HKEY key, const char* name, uint32_t* reserved,
                         uint32_t* type, uint8_t* data, uint32_t* size) {
  if (reserved != nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
  std::u16string wideName = Wide(name);
  uint32_t valueType = REG_NONE;
  uint32_t wideSize = 0;
  // Null data makes this call report only the type and the UTF-16 size, which sizes the buffer for
  // the second one.
  int32_t rc = registry.QueryValue(key, wideName.c_str(), &valueType, nullptr, &wideSize);
  if (rc != ERROR_SUCCESS) return rc;
  if (type != nullptr) *type = valueType;
  std::vector<uint8_t> bytes(wideSize);
  if (wideSize > 0) {
    uint32_t got = wideSize;
    rc = registry.QueryValue(key, wideName.c_str(), &valueType, bytes.data(), &got);
    if (rc != ERROR_SUCCESS) return rc;
    bytes.resize(got);
  }
  std::string result = IsStringType(valueType) ? AnsiData(valueType, bytes)
                                               : std::string(bytes.begin(), bytes.end());
  uint32_t needed = static_cast<uint32_t>(result.size());
  if (size == nullptr) return ERROR_SUCCESS;
  if (data == nullptr) {
    *size = needed;
    return ERROR_SUCCESS;
  }
  // The caller's room is measured against the converted form: a REG_SZ "AB" held in 6 bytes needs
  // 3 here, so room for 2 gives ERROR_MORE_DATA and a size of 3, with the type already set.
  if (*size < needed) {
    *size = needed;
    return ERROR_MORE_DATA;
  }
  if (needed > 0) std::memcpy(data, result.data(), needed);
  *size = needed;
  return ERROR_SUCCESS;
}

int32_t RegSetValueExA(RegistryI& registry, HKEY key, const char* name, uint32_t /*reserved*/,
                       uint32_t type, const uint8_t* data, uint32_t size) {
  std::u16string wideName = Wide(name);
  // Null data skips the conversion, which would read through the pointer; the registry judges the
  // null and the size itself.
  if (!IsStringType(type) || data == nullptr) {
    return registry.SetValue(key, wideName.c_str(), type, data, size);
  }
  std::string bytes = WideData(type, data, size);
  return registry.SetValue(key, wideName.c_str(), type, bytes.data(),
                           static_cast<uint32_t>(bytes.size()));
}
