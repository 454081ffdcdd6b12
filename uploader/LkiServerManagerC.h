// The server locations of the upload library: each location is a named set
// of attributes (Protocol, Host, Port, User, Password, Directory, Priority,
// Proxy, Type) read from a registry key below "Common\UploadSettings" or
// made from a URL of the option UploadLocation. The manager keeps the
// locations that may still be tried in ascending priority (equal
// priorities in the order they came), hands out the first, builds the URL
// of an upload path on a location by expanding "$(ServerLocation)", and
// moves a location that failed to a "tried" list that lasts as long as the
// manager (one load of the library). It also holds the server rules, named
// URL templates read from "Common\Rules".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/containers/StringSetC.h"
#include "common/refcount/RefPtrM.h"
#include "common/text/StringC.h"
#include "config/env/env_EnvironmentC.h"
#include "foundation/context/KVXWYContextI.h"
#include "uploader/net/url/URLC.h"

// {E3D523A8-9BA1-4DC8-B45F-E3CB1974DA5E}
constexpr GuidT kIID_KVXLKIServerLocationI = {
    0xE3D523A8, 0x9BA1, 0x4DC8, {0xB4, 0x5F, 0xE3, 0xCB, 0x19, 0x74, 0xDA, 0x5E}};

class KVXLKIServerLocationI : public KVXAttributeCollectionI {
 public:
  [[nodiscard]] virtual int32_t GetName(BSTR* name) = 0;
  [[nodiscard]] virtual int32_t SetName(BSTR name) = 0;

 protected:
  ~KVXLKIServerLocationI() = default;
};

// The attributes of a location or of the rules: options of a private
// environment, so names compare ignoring case.
class LkiAttributesC {
 public:
  StringC Get(const StringC& name);
  void Set(const StringC& name, const StringC& value);
  bool Exists(const StringC& name);
  int32_t Count();
  // Every value of the registry key at path ("HKLM\...") as an attribute;
  // the registry status.
  [[nodiscard]] int32_t LoadKey(const StringC& path);

 private:
  env_EnvironmentC store_;
};

class LkiServerLocationC : public KVXLKIServerLocationI {
 public:
  LkiServerLocationC() = default;
  LkiServerLocationC(const LkiServerLocationC&) = delete;
  LkiServerLocationC& operator=(const LkiServerLocationC&) = delete;

  [[nodiscard]] int32_t QueryInterface(const GuidT& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;
  [[nodiscard]] int32_t GetAttribute(BSTR name, BSTR* value) override;
  [[nodiscard]] int32_t EnumAttributes(IUnknown** out) override;
  [[nodiscard]] int32_t GetAttributeCount(int32_t* count) override;
  [[nodiscard]] int32_t SetAttribute(BSTR name, BSTR value) override;
  [[nodiscard]] int32_t ExistsAttribute(BSTR name, int32_t* exists) override;
  [[nodiscard]] int32_t GetName(BSTR* name) override;
  [[nodiscard]] int32_t SetName(BSTR name) override;

  // Loads every value of the key as an attribute; the name is the key's
  // last component.
  [[nodiscard]] int32_t LoadFromKey(const StringC& keyPath);

  StringC Attribute(const StringC& name) { return attributes_.Get(name); }
  void SetAttributeText(const StringC& name, const StringC& value) { attributes_.Set(name, value); }
  const StringC& Name() const { return name_; }
  void SetNameText(const StringC& name) { name_ = name; }

 private:
  virtual ~LkiServerLocationC();

  std::atomic<uint32_t> references_{1};
  StringC name_;
  LkiAttributesC attributes_;
};

// The server rules: attribute name = rule name, text = URL template.
class LkiServerRuleC {
 public:
  [[nodiscard]] int32_t Load(const StringC& keyPath) { return attributes_.LoadKey(keyPath); }
  StringC Rule(const StringC& name) { return attributes_.Get(name); }
  void SetRule(const StringC& name, const StringC& text) { attributes_.Set(name, text); }

 private:
  LkiAttributesC attributes_;
};

// The priority order: each priority is its "Priority" attribute read as a
// whole base-10 number (blanks around it allowed), else 101. -1, 0 or 1.
int LkiComparePriority(LkiServerLocationC* a, LkiServerLocationC* b);

// Locations holding one reference each, in ascending priority.
class LkiServerArrayC {
 public:
  LkiServerArrayC() = default;
  LkiServerArrayC(const LkiServerArrayC&) = delete;
  LkiServerArrayC& operator=(const LkiServerArrayC&) = delete;
  ~LkiServerArrayC() { RemoveAll(); }

  // Inserts after every element of equal or lower priority; takes a
  // reference.
  void InsertSorted(LkiServerLocationC* location);
  // The element with a new reference, or null beyond the count.
  LkiServerLocationC* GetAt(uint32_t index) const;
  // Borrowed element, or null.
  LkiServerLocationC* At(uint32_t index) const;
  void DeleteAt(uint32_t index);
  void RemoveAll();
  // Sorts by priority (not stable).
  void Sort();
  uint32_t Count() const { return static_cast<uint32_t>(items_.size()); }

 private:
  std::vector<RefPtrM<LkiServerLocationC>> items_;
};

class LkiServerManagerC;

// The URL of an upload path on a location. The location is borrowed: the
// caller keeps it alive while it uses this object.
class LkiServerUrlC {
 public:
  LkiServerUrlC(const StringC& text, LkiServerLocationC* location, LkiServerManagerC* manager);

  // The URL as text (without the password), parsed and composed again.
  StringC GetText() const;
  StringC GetUser() const;
  StringC GetPassword() const;
  StringC GetProxy() const;
  // Moves the location to the tried list.
  void SelectLocation();
  const URLC& Url() const { return url_; }

 private:
  URLC url_;
  LkiServerLocationC* location_;
  LkiServerManagerC* manager_;
};

class LkiServerManagerC {
 public:
  LkiServerManagerC() = default;
  LkiServerManagerC(const LkiServerManagerC&) = delete;
  LkiServerManagerC& operator=(const LkiServerManagerC&) = delete;
  virtual ~LkiServerManagerC();

  [[nodiscard]] virtual int32_t LoadDownloadLocations();
  [[nodiscard]] virtual int32_t LoadUploadLocations();
  // Every sub-key of path ("HKLM\...") as a location of that type. The
  // status of the last location, S_FALSE without sub-keys, E_FAIL for a
  // missing key.
  [[nodiscard]] virtual int32_t LoadLocations(const StringC& path, const StringC& type);
  // A location named name from the URL's parts; an empty priority is 50.
  // E_FAIL when a candidate has that name.
  [[nodiscard]] virtual int32_t AddLocationUrl(const StringC& name, const StringC& url,
                                               const StringC& priority);
  // Replaces candidates of the same name; a missing priority becomes 50.
  [[nodiscard]] virtual int32_t AddLocation(LkiServerLocationC* location);
  [[nodiscard]] virtual int32_t RemoveLocation(LkiServerLocationC* location);
  virtual LkiServerLocationC* FindLocation(const StringC& name);
  virtual void RemoveAllLocations();
  virtual uint32_t GetLocationCount();
  virtual LkiServerUrlC* GetLocationUrl(const StringC& ruleName, LkiServerLocationC* location);
  // text placed below "$(ServerLocation)" unless it names it, then
  // BuildUrl. Null without a location.
  virtual LkiServerUrlC* ExpandServerLocation(const StringC& text, LkiServerLocationC* location);
  virtual void FreeUrl(LkiServerUrlC* url);
  virtual LkiServerLocationC* GetLocation(uint32_t index);
  virtual LkiServerLocationC* GetCurrentLocation();
  // Moves location (null: the current one) to the tried list.
  [[nodiscard]] virtual int32_t SelectLocation(LkiServerLocationC* location);
  [[nodiscard]] virtual int32_t SortLocations();
  [[nodiscard]] virtual int32_t LoadRules();
  [[nodiscard]] virtual int32_t LoadRulesFrom(const StringC& path);
  [[nodiscard]] virtual int32_t LoadLocation(const StringC& keyPath, const StringC& type);

  // Sets the option ServerLocation to the location's URL and returns the
  // URL of text with its references expanded; null without a location.
  LkiServerUrlC* BuildUrl(const StringC& text, LkiServerLocationC* location);

  const LkiServerArrayC& Tried() const { return tried_; }
  LkiServerRuleC& Rules() { return rules_; }

 private:
  // location with a reference of its own, or (null) the current one.
  RefPtrM<LkiServerLocationC> Chosen(LkiServerLocationC* location);

  uint32_t current_ = 0;
  LkiServerArrayC candidates_;
  LkiServerArrayC tried_;
  LkiServerRuleC rules_;
  StringSetC names_{false};
};

// Hands a URL back to the manager that built it (FreeUrl), so that a URL
// held in an LkiServerUrlHolderT goes back also when an exception ends
// its use.
struct LkiServerUrlFreeT {
  LkiServerManagerC* manager;
  void operator()(LkiServerUrlC* url) const { manager->FreeUrl(url); }
};
using LkiServerUrlHolderT = std::unique_ptr<LkiServerUrlC, LkiServerUrlFreeT>;

// The library's manager; the first call makes it and loads the upload
// locations and the rules from the registry.
LkiServerManagerC* LkiGetServerManager();
// Destroys the manager (the library does so when it unloads), so that the
// next LkiGetServerManager reads the registry again.
void LkiReleaseServerManager();
