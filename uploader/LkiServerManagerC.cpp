/*
 * Reads server locations from registry keys, keeps them in order of priority and turns a rule's
 * text into a URL on one of them. A location is a reference-counted set of named attributes; the
 * manager holds the candidates in a sorted array beside a list of their names, and the two must
 * change together. BuildUrl composes the location's address, sets it as ServerLocation and expands
 * the text with it. The URL object remembers its location, so that SelectLocation can move that
 * one from the candidates to the tried ones. Rules must be loaded before GetLocationUrl can find
 * one.
 */
#include "uploader/LkiServerManagerC.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/containers/BlobArrayC.h"
#include "common/containers/StringArrayC.h"
#include "common/text/CStrings.h"
#include "config/EnvPreferencesC.h"
#include "config/FileNameParts.h"
#include "config/options/SharedOptions.h"
#include "config/registry/EnvMSWPreferencesC.h"
#include "config/registry/PreferenceRegistryPaths.h"
#include "os/status/StatusCodes.h"
#include "uploader/RegKeyC.h"
#include "uploader/UplUploaderC.h"
#include "uploader/net/url/URLC.h"

namespace {

// Given to a location that names no priority. Lower numbers come first in the list.
constexpr int32_t kDefaultPriority = 50;
// What a priority that is no whole number counts as.
constexpr int32_t kUnparsablePriority = 101;

// Created by the first LkiGetServerManager and deleted by LkiReleaseServerManager.
LkiServerManagerC* g_manager = nullptr;

StringC ServerLocationReference() { return StringC("$(ServerLocation)"); }

StringC Text(const char* text) { return StringC(text); }

// A null BSTR counts as the empty string, as is usual in COM.
StringC FromBStr(BSTR text) { return StringC(text != nullptr ? text : u""); }

// A name's one path component (UTF-8) as one segment of a URL's path.
std::string NameSegmentOfUrl(std::string_view component) {
  return EscapeNameSegment(UplAnsi(StringC::FromUtf8(std::string(component))));
}

BSTR ToBStr(const StringC& text) {
  char16_t* wide = text.ToWide();
  // The text is copied because a BSTR must come from SysAllocString, while the wide buffer goes
  // back through FreeWide.
  BSTR copy = SysAllocString(wide != nullptr ? wide : u"");
  text.FreeWide(wide);
  return copy;
}

int32_t PriorityOf(LkiServerLocationC* location) {
  const StringC text = location->Attribute(Text("Priority"));
  int32_t status = 0;
  const int32_t value = text.ToLong(&status, 10);
  // An empty text counts as unparsable too, so it ranks as 101, behind a location with the default
  // of 50.
  return status == 0 && !text.IsEmpty() ? value : kUnparsablePriority;
}

// Byte-wise equality of names (same length, case counts).
bool SameName(const StringC& a, const StringC& b) { return a.Compare(b) == 0; }

}  // namespace

// ---- LkiAttributesC

StringC LkiAttributesC::Get(const StringC& name) {
  EnvPreferencesC store(&store_);
  // With expansion off, a value that holds a $(Name) reference comes back as it was written.
  store.SetExpandReferences(false);
  return store.GetValueByName(name, false);
}

void LkiAttributesC::Set(const StringC& name, const StringC& value) {
  EnvPreferencesC store(&store_);
  store.SetValueByName(name, value, true);
}

bool LkiAttributesC::Exists(const StringC& name) { return store_.Exists(name); }

int32_t LkiAttributesC::Count() { return store_.Count(); }

int32_t LkiAttributesC::LoadKey(const StringC& path) {
  EnvMSWPreferencesC store(&store_);
  store.SetExpandReferences(false);
  return store.LoadKey(path, StringC());
}

// ---- LkiServerLocationC

LkiServerLocationC::~LkiServerLocationC() = default;

int32_t LkiServerLocationC::QueryInterface(const GuidT& iid, void** out) {
  if (out == nullptr) return kComPointer;
  if (iid == kIID_IUnknown || iid == kIID_KVXLKIServerLocationI) {
    *out = static_cast<KVXLKIServerLocationI*>(this);
    // The pointer handed out carries its own reference, which the caller must release.
    AddRef();
    return 0;
  }
  *out = nullptr;
  return kComNoInterface;
}

uint32_t LkiServerLocationC::AddRef() { return ++references_; }

uint32_t LkiServerLocationC::Release() {
  // The count is kept in a local because the member is gone once the object deletes itself.
  const uint32_t count = --references_;
  if (count == 0) delete this;
  return count;
}

int32_t LkiServerLocationC::GetAttribute(BSTR name, BSTR* value) {
  if (value == nullptr) return kComInvalidArg;
  *value = ToBStr(attributes_.Get(FromBStr(name)));
  return 0;
}

int32_t LkiServerLocationC::EnumAttributes(IUnknown** out) {
  if (out == nullptr) return kComInvalidArg;
  *out = nullptr;
  return kStatusNotImplemented;
}

int32_t LkiServerLocationC::GetAttributeCount(int32_t* count) {
  if (count == nullptr) return kComInvalidArg;
  *count = attributes_.Count();
  return 0;
}

int32_t LkiServerLocationC::SetAttribute(BSTR name, BSTR value) {
  attributes_.Set(FromBStr(name), FromBStr(value));
  return 0;
}

int32_t LkiServerLocationC::ExistsAttribute(BSTR name, int32_t* exists) {
  if (exists != nullptr) *exists = attributes_.Exists(FromBStr(name)) ? 1 : 0;
  return 0;
}

int32_t LkiServerLocationC::GetName(BSTR* name) {
  if (name == nullptr) return kComInvalidArg;
  *name = ToBStr(name_);
  return 0;
}

int32_t LkiServerLocationC::SetName(BSTR name) {
  name_ = FromBStr(name);
  return 0;
}

int32_t LkiServerLocationC::LoadFromKey(const StringC& keyPath) {
  const int32_t status = attributes_.LoadKey(keyPath);
  // The key's last component becomes the name: Servers\Main gives "Main". It is set even when
  // loading the attributes failed.
  name_ = keyPath.Substring(keyPath.FindLast('\\') + 1);
  return status;
}

// ---- LkiServerArrayC

int LkiComparePriority(LkiServerLocationC* a, LkiServerLocationC* b) {
  const int32_t pa = PriorityOf(a);
  const int32_t pb = PriorityOf(b);
  if (pb < pa) return 1;
  if (pa < pb) return -1;
  return 0;
}

// A binary search for the place after the last item of equal priority, so equals keep the order in
// which they came. Adding a 50 to 10, 50, 50 moves low from 0 to 2 and then to 3, the end. The
// array must already be sorted.
void LkiServerArrayC::InsertSorted(LkiServerLocationC* location) {
  if (location == nullptr) return;
  size_t low = 0;
  size_t high = items_.size();
  while (low < high) {
    const size_t mid = (low + high) / 2;
    if (LkiComparePriority(location, items_[mid].Get()) < 0) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(low),
                RefPtrM<LkiServerLocationC>(location));
}

// Returns a counted reference that the caller must release, or null past the end; At lends the
// same pointer without counting it.
LkiServerLocationC* LkiServerArrayC::GetAt(uint32_t index) const {
  RefPtrM<LkiServerLocationC> location(At(index));
  return location.Detach();
}

LkiServerLocationC* LkiServerArrayC::At(uint32_t index) const {
  return index < items_.size() ? items_[index].Get() : nullptr;
}

void LkiServerArrayC::DeleteAt(uint32_t index) {
  if (index >= items_.size()) return;
  // The reference goes after the element has left the array.
  const RefPtrM<LkiServerLocationC> location = std::move(items_[index]);
  items_.erase(items_.begin() + index);
}

void LkiServerArrayC::RemoveAll() {
  // The references go after the array is empty.
  std::vector<RefPtrM<LkiServerLocationC>> items;
  items.swap(items_);
}

void LkiServerArrayC::Sort() {
  // The sort moves plain pointers; the array then takes them back in the
  // new order.
  std::vector<LkiServerLocationC*> order;
  order.reserve(items_.size());
  for (const RefPtrM<LkiServerLocationC>& item : items_) order.push_back(item.Get());
  QuickSort(
      order.data(), static_cast<uint32_t>(order.size()), sizeof(LkiServerLocationC*),
      [](void*, const void* a, const void* b) -> int32_t {
        return LkiComparePriority(*static_cast<LkiServerLocationC* const*>(a),
                                  *static_cast<LkiServerLocationC* const*>(b));
      },
      nullptr);
  // The new array takes its references while items_ still holds the old ones, so no location's
  // count falls to zero during the exchange.
  std::vector<RefPtrM<LkiServerLocationC>> sorted(order.begin(), order.end());
  items_.swap(sorted);
}

// ---- LkiServerUrlC

LkiServerUrlC::LkiServerUrlC(const StringC& text, LkiServerLocationC* location,
                             LkiServerManagerC* manager)
    : location_(location), manager_(manager) {
  char* bytes = text.ToSystem8();
  url_.Parse(bytes, nullptr);
  text.FreeSystem8(bytes);
}

StringC LkiServerUrlC::GetText() const {
  char* composed = url_.Compose(false);
  StringC text(composed != nullptr ? composed : "", "system-8");
  FreeCString(composed);
  return text;
}

StringC LkiServerUrlC::GetUser() const {
  return location_ != nullptr ? location_->Attribute(Text("User")) : StringC();
}

// BuildUrl leaves the password out of the URL's text, so it is read from the location here.
StringC LkiServerUrlC::GetPassword() const {
  return location_ != nullptr ? location_->Attribute(Text("Password")) : StringC();
}

StringC LkiServerUrlC::GetProxy() const {
  return location_ != nullptr ? location_->Attribute(Text("Proxy")) : StringC();
}

void LkiServerUrlC::SelectLocation() {
  // Takes this URL's location out of the manager's candidates, so a later URL built without a
  // given location uses another one.
  if (manager_ != nullptr && location_ != nullptr) (void)manager_->SelectLocation(location_);
}

// ---- LkiServerManagerC

LkiServerManagerC::~LkiServerManagerC() {
  candidates_.RemoveAll();
  tried_.RemoveAll();
}

int32_t LkiServerManagerC::LoadDownloadLocations() {
  return LoadLocations(GetSectionRegistryPath(Text("CommonDownloadSettings"), true),
                       Text("Download"));
}

// Uploads and downloads fill the same candidate list; the Type attribute tells them apart.
int32_t LkiServerManagerC::LoadUploadLocations() {
  return LoadLocations(GetSectionRegistryPath(Text("CommonUploadSettings"), true), Text("Upload"));
}

int32_t LkiServerManagerC::LoadLocations(const StringC& path, const StringC& type) {
  // Splits the path at its first backslash: HKEY_CURRENT_USER\Software\A gives the root
  // HKEY_CURRENT_USER and the key Software\A. A path without a backslash is all root.
  const int32_t slash = path.Find('\\');
  const StringC rootName = slash < 0 ? path : path.Left(slash);
  const StringC keyPath = slash < 0 ? StringC() : path.Substring(slash + 1);
  char* root = rootName.ToSystem8();
  char* sub = keyPath.ToSystem8();
  RegKeyC key(RegKeyC::RootFromName(root), sub, 0);
  rootName.FreeSystem8(root);
  keyPath.FreeSystem8(sub);
  bool exists = false;
  if (!key.ExistsKey(&exists, nullptr).IsSuccess() || !exists) return kComFail;
  StringArrayC* subKeys = nullptr;
  (void)key.EnumSubKeys(&subKeys);
  // Without sub-keys the result stays kComFalse; otherwise it is the status of the last one
  // loaded.
  int32_t status = kComFalse;
  for (uint32_t i = 0; subKeys != nullptr && i < subKeys->Count(); ++i) {
    status = LoadLocation(path + Text("\\") + *subKeys->At(i), type);
  }
  delete subKeys;
  return status;
}

int32_t LkiServerManagerC::LoadLocation(const StringC& keyPath, const StringC& type) {
  RefPtrM<LkiServerLocationC> location;
  location.Attach(new LkiServerLocationC());
  (void)location->LoadFromKey(keyPath);
  // Set after the key is read, so it replaces a Type the key itself holds.
  if (!type.IsEmpty()) location->SetAttributeText(Text("Type"), type);
  int32_t status = kComFalse;
  // A location needs a protocol and either a host or a directory to make a URL. Any other is
  // dropped here with kComFalse, which also covers a key that gave no attributes, as the load
  // status is ignored.
  if (!location->Attribute(Text("Protocol")).IsEmpty() &&
      (!location->Attribute(Text("Host")).IsEmpty() ||
       !location->Attribute(Text("Directory")).IsEmpty())) {
    status = AddLocation(location.Get());
  }
  return status;
}

int32_t LkiServerManagerC::AddLocationUrl(const StringC& name, const StringC& url,
                                          const StringC& priority) {
  // A name already taken is refused here, whereas AddLocation replaces the earlier location.
  if (names_.Contains(name)) return kComFail;
  char* bytes = url.ToSystem8();
  URLC parsed(bytes, nullptr);
  url.FreeSystem8(bytes);
  auto text = [](const char* part) { return StringC(part != nullptr ? part : "", "system-8"); };
  RefPtrM<LkiServerLocationC> location;
  location.Attach(new LkiServerLocationC());
  location->SetNameText(name);
  location->SetAttributeText(Text("Protocol"), text(parsed.Scheme()));
  location->SetAttributeText(Text("Host"), text(parsed.Host()));
  location->SetAttributeText(Text("Port"), StringC(std::to_string(parsed.Port()).c_str()));
  location->SetAttributeText(Text("User"), text(parsed.User()));
  location->SetAttributeText(Text("Password"), text(parsed.Password()));
  location->SetAttributeText(Text("Directory"), text(parsed.Path()));
  location->SetAttributeText(
      Text("Priority"),
      priority.IsEmpty() ? StringC(std::to_string(kDefaultPriority).c_str()) : priority);
  candidates_.InsertSorted(location.Get());
  names_.Add(name);
  return 0;
}

int32_t LkiServerManagerC::AddLocation(LkiServerLocationC* location) {
  if (location == nullptr) return kComInvalidArg;
  const StringC name = location->Name();
  if (names_.Contains(name)) {
    // Walks from the end, because DeleteAt moves the later items down and a forward walk would
    // skip one.
    for (uint32_t i = candidates_.Count(); i-- > 0;) {
      if (SameName(candidates_.At(i)->Name(), name)) candidates_.DeleteAt(i);
    }
  } else {
    names_.Add(name);
  }
  // Must come before the insertion, which reads the priority: left empty, it would sort as 101
  // instead of 50.
  if (location->Attribute(Text("Priority")).IsEmpty()) {
    location->SetAttributeText(Text("Priority"), StringC(std::to_string(kDefaultPriority).c_str()));
  }
  candidates_.InsertSorted(location);
  return 0;
}

int32_t LkiServerManagerC::RemoveLocation(LkiServerLocationC* location) {
  if (location == nullptr) return kComInvalidArg;
  for (uint32_t i = 0; i < candidates_.Count(); ++i) {
    // Compares the object itself, not its name, so another location of the same name is not
    // removed.
    if (candidates_.At(i) == location) {
      // The name goes first, since DeleteAt may release the last reference to the location.
      delete names_.Remove(location->Name());
      candidates_.DeleteAt(i);
      return 0;
    }
  }
  return kComFail;
}

// The location found carries a reference for the caller to release.
LkiServerLocationC* LkiServerManagerC::FindLocation(const StringC& name) {
  for (uint32_t i = 0; i < candidates_.Count(); ++i) {
    if (SameName(candidates_.At(i)->Name(), name)) return candidates_.GetAt(i);
  }
  return nullptr;
}

void LkiServerManagerC::RemoveAllLocations() {
  for (uint32_t i = 0; i < candidates_.Count(); ++i) {
    // The names must go while the candidates can still be asked for them; otherwise AddLocationUrl
    // would go on refusing them. The tried locations stay.
    delete names_.Remove(candidates_.At(i)->Name());
  }
  candidates_.RemoveAll();
}

uint32_t LkiServerManagerC::GetLocationCount() { return candidates_.Count(); }

LkiServerUrlC* LkiServerManagerC::GetLocationUrl(const StringC& ruleName,
                                                 LkiServerLocationC* location) {
  const StringC text = rules_.Rule(ruleName);
  return text.IsEmpty() ? nullptr : BuildUrl(text, location);
}

LkiServerUrlC* LkiServerManagerC::ExpandServerLocation(const StringC& text,
                                                       LkiServerLocationC* location) {
  StringC path = text;
  // A text without the reference is taken as a path below the server: both "in/a" and "/in/a"
  // become "$(ServerLocation)/in/a".
  if (text.Find(ServerLocationReference()) < 0) {
    path = (!text.IsEmpty() && text.CharAt(0) == '/')
               ? ServerLocationReference() + text
               : ServerLocationReference() + Text("/") + text;
  }
  return BuildUrl(path, location);
}

// Releases what GetLocationUrl and ExpandServerLocation return.
void LkiServerManagerC::FreeUrl(LkiServerUrlC* url) { delete url; }

LkiServerLocationC* LkiServerManagerC::GetLocation(uint32_t index) {
  return candidates_.GetAt(index);
}

LkiServerLocationC* LkiServerManagerC::GetCurrentLocation() { return candidates_.GetAt(current_); }

RefPtrM<LkiServerLocationC> LkiServerManagerC::Chosen(LkiServerLocationC* location) {
  if (location != nullptr) return RefPtrM<LkiServerLocationC>(location);
  RefPtrM<LkiServerLocationC> current;
  // Attach takes over the reference that GetCurrentLocation already counted. With no candidate at
  // the current index the result is null, which callers must check.
  current.Attach(GetCurrentLocation());
  return current;
}

int32_t LkiServerManagerC::SelectLocation(LkiServerLocationC* location) {
  const RefPtrM<LkiServerLocationC> chosen = Chosen(location);
  if (!chosen) return 0;
  // Added to the tried ones before it leaves the candidates. Its name becomes free again, so a
  // location of that name can be added anew.
  tried_.InsertSorted(chosen.Get());
  (void)RemoveLocation(chosen.Get());
  return 0;
}

int32_t LkiServerManagerC::SortLocations() {
  candidates_.Sort();
  return 0;
}

int32_t LkiServerManagerC::LoadRules() {
  return LoadRulesFrom(GetSectionRegistryPath(Text("Rules"), true));
}

int32_t LkiServerManagerC::LoadRulesFrom(const StringC& path) {
  (void)rules_.Load(path);
  return 0;
}

LkiServerUrlC* LkiServerManagerC::BuildUrl(const StringC& text, LkiServerLocationC* location) {
  const RefPtrM<LkiServerLocationC> chosen = Chosen(location);
  // Without a location there is no address to expand the text with, so the caller gets null.
  if (!chosen) return nullptr;
  const StringC protocol = chosen->Attribute(Text("Protocol"));
  const StringC host = chosen->Attribute(Text("Host"));
  const StringC port = chosen->Attribute(Text("Port"));
  std::string directory = chosen->Attribute(Text("Directory")).ToStdString();
  std::replace(directory.begin(), directory.end(), '\\', '/');
  std::string url = protocol.ToStdString() + "://";
  if (!host.IsEmpty()) {
    if (EqualsIgnoringCase(protocol, Text("file"))) {
      url += "//" + host.ToStdString();
    } else {
      const StringC user = chosen->Attribute(Text("User"));
      if (!user.IsEmpty()) url += user.ToStdString() + "@";
      // An IPv6 literal goes in brackets, so its colons are not a port.
      std::string name = host.ToStdString();
      if (name.find(':') != std::string::npos && name[0] != '[') name = "[" + name + "]";
      url += name;
      if (!port.IsEmpty()) url += ":" + port.ToStdString();
    }
  }
  if (directory.empty() || directory[0] != '/') url += "/";
  url += directory;
  if (!url.empty() && url.back() == '/') url.pop_back();
  EnvPreferencesC store;
  // Must precede the expansion below, which replaces $(ServerLocation) in the text by this value.
  store.SetValue(env_opt::ServerLocation, StringC::FromUtf8(url), false);
  // The account's and machine's names in the rule are each one folder on
  // the server, whatever they hold: written in the URL as the upload names
  // its files (percent-encoded, in the ANSI code page), so every way to the
  // server reads back the folder the run queued its file in.
  return new LkiServerUrlC(ExpandFileNameText(store, text, &NameSegmentOfUrl),
                           location != nullptr ? location : chosen.Get(), this);
}

LkiServerManagerC* LkiGetServerManager() {
  if (g_manager == nullptr) {
    // Both load results are ignored: without the registry keys the manager still exists, with no
    // locations or rules.
    g_manager = new LkiServerManagerC();
    (void)g_manager->LoadUploadLocations();
    (void)g_manager->LoadRules();
  }
  return g_manager;
}

void LkiReleaseServerManager() {
  // URLs still held keep a pointer to this manager, so they must not select a location afterwards.
  // The next LkiGetServerManager reads the registry again.
  delete g_manager;
  g_manager = nullptr;
}
