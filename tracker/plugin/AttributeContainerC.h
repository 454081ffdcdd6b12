// AttributeContainerC: a reference-counted, ordered collection of named
// lists of strings. The plug-in context keeps in one the "Global."
// attributes that plug-ins and the upload library set through its
// preferences face, so that what one plug-in sets the next one sees for as
// long as the context lives. The container writes itself to one line of
// text and reads itself back (ToString, FromString).
//
// Names compare case-sensitively; each name is held once, in the order it
// was first set.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/GuidT.h"
#include "common/containers/StringArrayC.h"
#include "common/text/StringC.h"
#include "os/com/ComInterfaces.h"

// {CEA7A3B6-F8BB-4844-A8FE-F09812EC18F9}
constexpr GuidT kIID_AttributeContainerI = {
    0xCEA7A3B6, 0xF8BB, 0x4844, {0xA8, 0xFE, 0xF0, 0x98, 0x12, 0xEC, 0x18, 0xF9}};

// Statuses: 0; kStatusNoSuchAttribute (0xE0AD0065) and kStatusAttributeIndex
// (0xE0AD0067), never posted; E_UNEXPECTED, E_INVALIDARG and E_FAIL as
// each operation says.
class AttributeContainerI : public IUnknown {
 public:
  // E_UNEXPECTED for a null out.
  [[nodiscard]] virtual int32_t Exists(const StringC& name, bool* out) = 0;
  // E_INVALIDARG for a null out.
  [[nodiscard]] virtual int32_t GetCount(int32_t* out) = 0;
  // E_INVALIDARG for a null out; *out is emptied first; 0xE0AD0067 for an
  // index outside the names.
  [[nodiscard]] virtual int32_t GetName(int32_t index, StringC* out) = 0;
  // E_FAIL for an empty name, 0xE0AD0065 for a missing one; later entries
  // move up by one.
  [[nodiscard]] virtual int32_t Remove(const StringC& name) = 0;
  // The attribute's list, still the container's. E_UNEXPECTED for an empty
  // name or a null out, 0xE0AD0065 for a missing name.
  [[nodiscard]] virtual int32_t GetList(const StringC& name, StringArrayC** out) = 0;
  // The first value of the list, empty for an empty list; GetList's
  // failures, E_UNEXPECTED for a null out.
  [[nodiscard]] virtual int32_t GetValue(const StringC& name, StringC* out) = 0;
  // The list becomes a copy of values (empty for null); a new name goes to
  // the end. E_UNEXPECTED for an empty name.
  [[nodiscard]] virtual int32_t SetList(const StringC& name, const StringArrayC* values) = 0;
  [[nodiscard]] virtual int32_t SetValue(const StringC& name, const StringC& value) = 0;
  // Serialize / Parse with the separators " ", "=" and ",".
  [[nodiscard]] virtual int32_t ToString(StringC* out) = 0;
  [[nodiscard]] virtual int32_t FromString(const StringC& text) = 0;
  // Each attribute as its escaped name, nameSeparator and its escaped values
  // joined by valueSeparator; attributes joined by entrySeparator. Escaping
  // puts a backslash before every separator and backslash. E_INVALIDARG for
  // a null out.
  [[nodiscard]] virtual int32_t Serialize(StringC* out, char entrySeparator, char nameSeparator,
                                          char valueSeparator) = 0;
  // Empties the container, then reads what Serialize writes. A piece that
  // is not one name and one value part stops the reading with E_UNEXPECTED;
  // the attributes read before it stay.
  [[nodiscard]] virtual int32_t Parse(const StringC& text, char entrySeparator, char nameSeparator,
                                      char valueSeparator) = 0;
  // The pieces of text between the separators that follow an even number
  // of backslashes, still escaped; the last piece is always there, so ""
  // gives one empty piece. *out is a new array the caller deletes.
  [[nodiscard]] virtual int32_t Split(const StringC& text, char separator, StringArrayC** out) = 0;

 protected:
  ~AttributeContainerI() = default;
};

class AttributeContainerC final : public AttributeContainerI {
 public:
  // Reference count 0: the creator takes the first reference.
  AttributeContainerC() = default;
  AttributeContainerC(const AttributeContainerC&) = delete;
  AttributeContainerC& operator=(const AttributeContainerC&) = delete;

  // E_UNEXPECTED for a null out (as the container has always answered).
  [[nodiscard]] int32_t QueryInterface(const GuidT& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  [[nodiscard]] int32_t Exists(const StringC& name, bool* out) override;
  [[nodiscard]] int32_t GetCount(int32_t* out) override;
  [[nodiscard]] int32_t GetName(int32_t index, StringC* out) override;
  [[nodiscard]] int32_t Remove(const StringC& name) override;
  [[nodiscard]] int32_t GetList(const StringC& name, StringArrayC** out) override;
  [[nodiscard]] int32_t GetValue(const StringC& name, StringC* out) override;
  [[nodiscard]] int32_t SetList(const StringC& name, const StringArrayC* values) override;
  [[nodiscard]] int32_t SetValue(const StringC& name, const StringC& value) override;
  [[nodiscard]] int32_t ToString(StringC* out) override;
  [[nodiscard]] int32_t FromString(const StringC& text) override;
  [[nodiscard]] int32_t Serialize(StringC* out, char entrySeparator, char nameSeparator,
                                  char valueSeparator) override;
  [[nodiscard]] int32_t Parse(const StringC& text, char entrySeparator, char nameSeparator,
                              char valueSeparator) override;
  [[nodiscard]] int32_t Split(const StringC& text, char separator, StringArrayC** out) override;

 private:
  struct EntryT {
    StringC name;
    std::unique_ptr<StringArrayC> values;
  };

  ~AttributeContainerC();
  // The index of name, -1 when missing.
  int32_t IndexOf(const StringC& name) const;

  std::atomic<int32_t> references_{0};
  std::vector<EntryT> entries_;
};
