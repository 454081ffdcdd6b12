// Builds a root\cimv2 object property by property, in the class's order;
// an empty text or a missing number is a null value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/wmi/WmiProviderI.h"
#include "os/wmi/WmiValue.h"

// Gathers typed properties into one WmiObjectT, each adding method pairing a CIM type with a
// value, so a property keeps its place and type even where the machine gives nothing for it.
// Properties stay in call order. Take comes last: it works out the keys from the finished list and
// moves the object out, which leaves the builder spent.
class ObjectBuilderC {
 public:
  ObjectBuilderC(std::u16string className, std::u16string server) {
    object_.className = std::move(className);
    object_.nameSpace = u"root\\cimv2";
    object_.server = std::move(server);
  }
  void Text(std::u16string name, std::string_view value) {
    Add(std::move(name), kCimString, value.empty() ? WmiValueT::Null() : WmiValueT::Utf8(value));
  }
  void Uint16(std::u16string name, uint32_t value) {
    Add(std::move(name), kCimUint16, WmiValueT::Int(kVtUi2, value));
  }
  void Uint32(std::u16string name, std::optional<uint32_t> value) {
    Add(std::move(name), kCimUint32, value ? WmiValueT::Int(kVtUi4, *value) : WmiValueT::Null());
  }
  // The number travels as decimal text under the uint64 type, since WMI carries 64-bit integers as
  // strings: 8589934592 becomes "8589934592".
  void Uint64(std::u16string name, std::optional<uint64_t> value) {
    Add(std::move(name), kCimUint64,
        value ? WmiValueT::Utf8(std::to_string(*value)) : WmiValueT::Null());
  }
  void Bool(std::u16string name, bool value) {
    Add(std::move(name), kCimBoolean, WmiValueT::Bool(value));
  }
  void Texts(std::u16string name, const std::vector<std::string>& values) {
    // No texts means a null property that still has the array type, not an array of zero elements.
    if (values.empty()) {
      Add(std::move(name), kCimString | kCimFlagArray, WmiValueT::Null());
      return;
    }
    WmiValueT array;
    array.vt = kVtArray | kVtBstr;
    for (const std::string& value : values) array.elements.push_back(WmiValueT::Utf8(value));
    Add(std::move(name), kCimString | kCimFlagArray, std::move(array));
  }
  void DateTime(std::u16string name, std::optional<std::u16string> value) {
    Add(std::move(name), kCimDateTime, value ? WmiValueT::Text(*value) : WmiValueT::Null());
  }
  WmiObjectT Take() {
    // The keys need the class name and the properties, so they are set before the move empties the
    // object.
    object_.keys = WmiKeyProperties(object_.className, object_.properties);
    return std::move(object_);
  }

 private:
  void Add(std::u16string name, int32_t cimType, WmiValueT value) {
    object_.properties.push_back({std::move(name), cimType, std::move(value)});
  }
  WmiObjectT object_;
};
