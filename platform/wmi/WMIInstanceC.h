// The enumerator of a WMI result and one object of it, with its properties
// read as text.
#pragma once

#include <cstdint>
#include <memory>

#include "common/refcount/RefCountC.h"
#include "common/refcount/RefPtrM.h"
#include "common/text/StringC.h"

class IEnumWbemClassObject;
class IWbemClassObject;
class StringArrayC;
class WMIServiceC;
class WMIInstanceC;

class WMIEnumC : public RefCountC {
 public:
  // Takes a reference to enumerator and to service.
  WMIEnumC(IEnumWbemClassObject* enumerator, WMIServiceC* service);
  ~WMIEnumC() override;

  bool IsValid() const { return enumerator_ != nullptr; }
  // The next object; null at the end (nothing posted) or on failure
  // (0xE1730007 posted).
  RefPtrM<WMIInstanceC> Next();

 private:
  RefPtrM<IEnumWbemClassObject> enumerator_;
  RefPtrM<WMIServiceC> service_;
};

class WMIInstanceC : public RefCountC {
 public:
  // Takes a reference to object and to service.
  WMIInstanceC(IWbemClassObject* object, WMIServiceC* service);
  // The object at objectPath of service; invalid (0xE1730003 posted) when
  // it cannot be had.
  WMIInstanceC(WMIServiceC* service, const StringC& objectPath);
  ~WMIInstanceC() override;

  bool IsValid() const { return object_ != nullptr; }
  // The names of the object's non-system properties (empty when invalid).
  std::unique_ptr<StringArrayC> GetPropertyNames();
  // The property as text (date-times as 20240131T235900+0100, arrays
  // joined with ","); empty on failure (0xE1730004 posted).
  StringC GetPropertyText(const StringC& name);
  // The object's relative path; empty on failure (0xE1730008 posted).
  StringC GetRelPath();

 private:
  RefPtrM<IWbemClassObject> object_;
  RefPtrM<WMIServiceC> service_;
};
