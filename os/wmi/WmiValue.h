// The values and objects of the WMI stand-in: a property's value in the
// VARIANT form WMI hands out (its VARIANT type, the CIM type it came from),
// an object with its class, namespace and properties, and the system
// properties (__CLASS, __NAMESPACE, __RELPATH, ...) derived from them.
//
// The VARIANT types are those WMI uses for each CIM type on Windows, with
// one exception: unsigned 16- and 32-bit numbers travel as VT_UI2 and
// VT_UI4 (WMI packs CIM_UINT32 into a signed VT_I4, which turns a value
// above 2^31 negative in every reader); 64-bit numbers and date-times
// travel as text, as WMI sends them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// VARIANT types.
inline constexpr uint16_t kVtEmpty = 0;
inline constexpr uint16_t kVtNull = 1;
inline constexpr uint16_t kVtI2 = 2;
inline constexpr uint16_t kVtI4 = 3;
inline constexpr uint16_t kVtR4 = 4;
inline constexpr uint16_t kVtR8 = 5;
inline constexpr uint16_t kVtBstr = 8;
inline constexpr uint16_t kVtBool = 11;
inline constexpr uint16_t kVtUnknown = 13;
inline constexpr uint16_t kVtI1 = 16;
inline constexpr uint16_t kVtUi1 = 17;
inline constexpr uint16_t kVtUi2 = 18;
inline constexpr uint16_t kVtUi4 = 19;
inline constexpr uint16_t kVtArray = 0x2000;

// CIM types.
inline constexpr int32_t kCimSint16 = 2;
inline constexpr int32_t kCimSint32 = 3;
inline constexpr int32_t kCimReal32 = 4;
inline constexpr int32_t kCimReal64 = 5;
inline constexpr int32_t kCimString = 8;
inline constexpr int32_t kCimBoolean = 11;
inline constexpr int32_t kCimObject = 13;
inline constexpr int32_t kCimSint8 = 16;
inline constexpr int32_t kCimUint8 = 17;
inline constexpr int32_t kCimUint16 = 18;
inline constexpr int32_t kCimUint32 = 19;
inline constexpr int32_t kCimSint64 = 20;
inline constexpr int32_t kCimUint64 = 21;
inline constexpr int32_t kCimDateTime = 101;
inline constexpr int32_t kCimFlagArray = 0x2000;

// A value in VARIANT form. Scalars: integers (VT_I1..VT_UI4) and booleans
// (0 or 1) in integer, reals in real, texts in text. An array has
// kVtArray | element type in vt and its elements (scalars of the element
// type) in elements.
struct WmiValueT {
  uint16_t vt = kVtNull;
  int64_t integer = 0;
  double real = 0;
  std::u16string text;
  std::vector<WmiValueT> elements;

  static WmiValueT Null() { return {}; }
  static WmiValueT Int(uint16_t vt, int64_t value);
  static WmiValueT Real(double value);
  static WmiValueT Bool(bool value);
  static WmiValueT Text(std::u16string value);
  static WmiValueT Utf8(std::string_view value);
};

struct WmiPropertyT {
  std::u16string name;
  int32_t cimType = kCimString;
  WmiValueT value;
};

// One object (instance) of a class.
struct WmiObjectT {
  std::u16string className;
  std::u16string nameSpace;  // "ROOT\cimv2" form, as the provider names it
  std::u16string server;     // the computer's name
  // Non-system properties in the class's order.
  std::vector<WmiPropertyT> properties;
  // The names of the key properties, in the class's order; none for a
  // class with a single instance ("Class=@").
  std::vector<std::u16string> keys;
  // A relative path the source stated itself (a capture of __RELPATH); it
  // wins over the one made from the keys.
  std::u16string statedRelPath;

  const WmiPropertyT* Find(std::u16string_view name) const;
  // Class.Key1="text",Key2=5, in the order of keys; "Class=@" without keys.
  std::u16string RelPath() const;
  // The system property of that name (__CLASS, __NAMESPACE, __RELPATH,
  // __PATH, __SERVER, __GENUS, __PROPERTY_COUNT, __DERIVATION); nothing for
  // any other name.
  std::optional<WmiPropertyT> SystemProperty(std::u16string_view name) const;
};

// The text of a scalar for comparisons in queries: integers in decimal,
// booleans TRUE/FALSE, texts as they are; nothing for null and arrays.
std::optional<std::u16string> WmiScalarText(const WmiValueT& value);

// A CIM date-time text ("yyyymmddHHMMSS.mmmmmmsUUU", the offset in
// minutes) of a point in time in milliseconds since 1970 UTC.
std::u16string CimDateTimeFromUnixMs(int64_t milliseconds, int32_t offsetMinutes = 0);
// The CIM date-time text of an ISO 8601 text ("2024-01-31T23:59:00",
// fractions and "Z" or "+01:00" allowed); nothing for another text.
std::optional<std::u16string> CimDateTimeFromIso8601(std::string_view text);
// "/Date(1706741940000)/" (also with an offset "+0100", which the text's
// milliseconds already include); nothing for another text.
std::optional<int64_t> ParseJsonDateMs(std::string_view text);

// ASCII case-insensitive comparison of UTF-16 texts.
bool WmiEqualsIgnoringCase(std::u16string_view a, std::u16string_view b);
std::u16string WmiUtf16(std::string_view utf8);
std::string WmiUtf8(std::u16string_view text);
