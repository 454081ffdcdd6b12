// The inventory document, its document type for the binder, and the delta.
#include "tracker/inventory/TrkInventoryC.h"

#include <cstring>
#include <iterator>
#include <new>

#include "common/refcount/RefPtrM.h"
#include "config/EnvPreferencesC.h"
#include "config/options/TrackerOptions.h"
#include "os/status/StatusCodes.h"
#include "tracker/inventory/TrkPreviousInventoryC.h"

namespace {}  // namespace

// TrkInventoryHashTableC

int32_t TrkInventoryHashTableC::Add(const StringC& key, KVXWYTInventoryEntityI* entity) {
  auto* element = new (std::nothrow) TrkInventoryHashElemC(key, entity);
  if (element == nullptr) return kComOutOfMemory;
  try {
    Insert(element);
  } catch (const std::bad_alloc&) {
    delete element;
    return kComOutOfMemory;
  }
  return kComOk;
}

// TrkInventoryC

TrkInventoryC::TrkInventoryC(const StringC* names, const StringC* values, uint32_t count)
    : TrkInventoryEntityC(StringC::Ascii("Inventory"), names, values, count) {}

TrkInventoryC::~TrkInventoryC() {
  deep_.DeleteAll();
  shallow_.DeleteAll();
}

int32_t TrkInventoryC::QueryInterface(const GuidT& iid, void** out) {
  if (out == nullptr) return kComInvalidArg;
  if (iid == kIID_IUnknown || iid == kIID_KVXWYTInventoryI) {
    *out = static_cast<KVXWYTInventoryI*>(this);
  } else if (iid == kIID_KVXWYTInventoryEntityI) {
    *out = static_cast<KVXWYTInventoryEntityI*>(this);
  } else {
    *out = nullptr;
    return kComNoInterface;
  }
  AddRef();
  return kComOk;
}

uint32_t TrkInventoryC::AddRef() { return static_cast<uint32_t>(++references_); }

uint32_t TrkInventoryC::Release() {
  int32_t left = --references_;
  if (left == 0) delete this;
  return static_cast<uint32_t>(left);
}

int32_t TrkInventoryC::GetRootEntity(KVXWYTInventoryEntityI** out) {
  return GetRootEntityFace(out);
}

int32_t TrkInventoryC::GetRootEntityFace(KVXWYTInventoryEntityI** out) {
  if (out == nullptr) return kComInvalidArg;
  AddRef();
  *out = static_cast<KVXWYTInventoryEntityI*>(this);
  return kComOk;
}

void TrkInventoryC::GetPublicId(StringC& id) { id = Name(); }

void TrkInventoryC::GetSystemId(StringC& id) { id = StringC::Ascii(kTrkInventoryDtdUrl); }

int32_t TrkInventoryC::GetInventory(KVXWYTInventoryI** out) {
  if (out == nullptr) return kComInvalidArg;
  AddRef();
  *out = static_cast<KVXWYTInventoryI*>(this);
  return kComOk;
}

int32_t TrkInventoryC::AddChild(XmlNodeI* child) {
  if (child == nullptr) return kComInvalidArg;
  auto* node = dynamic_cast<TrkXmlParentI*>(child);
  if (node == nullptr) return kComInvalidArg;
  RefPtrM<KVXWYTInventoryEntityI> entity;
  int32_t status = node->GetEntity(entity.Out());
  if (status < 0) return status;
  StringC shallow;
  StringC deep;
  TrkInventoryEntityC* own = TrkInventoryEntityC::FromInterface(entity.Get());
  if (own == nullptr) return kComInvalidArg;
  status = own->GetDigests(&shallow, &deep);
  if (status < 0) return status;
  auto* shallowElement = new (std::nothrow) TrkInventoryHashElemC(shallow, entity.Get());
  auto* deepElement = new (std::nothrow) TrkInventoryHashElemC(deep, entity.Get());
  if (shallowElement == nullptr || deepElement == nullptr) {
    delete shallowElement;
    delete deepElement;
    return kComOutOfMemory;
  }
  try {
    shallow_.Insert(shallowElement);
  } catch (const std::bad_alloc&) {
    delete shallowElement;
    delete deepElement;
    return kComOutOfMemory;
  }
  try {
    deep_.Insert(deepElement);
  } catch (const std::bad_alloc&) {
    delete shallowElement;  // unlinks itself
    delete deepElement;
    return kComOutOfMemory;
  }
  // The node's own reference: the indexes hold theirs now.
  AdoptRef(entity.Get()).Reset();
  return kComOk;
}

int32_t TrkInventoryC::SetDeltaHeader(TrkInventoryC* delta) {
  EnvPreferencesC preferences;
  const StringC kTrue = StringC::Ascii("True");
  struct TextRowT {
    const char* attribute;
    const env_EnvOptsC* option;
    const char* optionName;  // when the tracker has no descriptor of its own
    bool onlyWhenSet;
  };
  const TextRowT leading[] = {
      {"Tracker", &trk_opt::Version, nullptr, false},
      {"Audience", &trk_opt::InventoryType, nullptr, false},
      {"Scope", &trk_opt::FullQualifiedDomainName, nullptr, false},
      {"MachineName", &trk_opt::MachineId, nullptr, false},
      {"UserName", &trk_opt::UserId, nullptr, false},
      {"UserDomain", nullptr, "UserLogonDomain", true},
  };
  for (const TextRowT& row : leading) {
    StringC value = row.option != nullptr
                        ? preferences.GetValue(*row.option, true)
                        : preferences.GetValueByName(StringC::Ascii(row.optionName), true);
    if (row.onlyWhenSet && value.IsEmpty()) continue;
    int32_t status = delta->SetAttribute(StringC::Ascii(row.attribute), value);
    if (status < 0) return status;
  }
  struct FlagRowT {
    const char* attribute;
    const env_EnvOptsC* option;
  };
  const FlagRowT flags[] = {
      {"Hardware", &trk_opt::ExpectHardware},
      {"Software", &trk_opt::ExpectSoftware},
      {"TrackFilesInUserInventory", &trk_opt::ExpectTrackFilesInUserInventory},
  };
  for (const FlagRowT& row : flags) {
    if (!preferences.GetBool(*row.option, false)) continue;
    int32_t status = delta->SetAttribute(StringC::Ascii(row.attribute), kTrue);
    if (status < 0) return status;
  }
  int32_t status = delta->SetAttribute(StringC::Ascii("DateTime"),
                                       preferences.GetValue(trk_opt::DateTime, true));
  if (status < 0) return status;
  StringC configuration = preferences.GetValue(trk_opt::Configuration, true);
  if (!configuration.IsEmpty())
    (void)delta->SetAttribute(StringC::Ascii("Configuration"), configuration);
  status = delta->SetAttribute(StringC::Ascii("Type"), StringC::Ascii("Difference"));
  if (status < 0) return status;
  return delta->SetAttribute(StringC::Ascii("Generation"),
                             preferences.GetValue(trk_opt::Generation, true));
}

int32_t TrkInventoryC::CompareWith(const std::vector<DigestedT>& current,
                                   TrkPreviousInventoryC& previous,
                                   KVXWYTInventoryEntityI* removeList,
                                   KVXWYTInventoryEntityI* updateList,
                                   KVXWYTInventoryEntityI* addList) {
  // This document's own top-level entities by shallow digest; a document
  // read from a file may have indexed entities of its own before. Grown
  // ahead, so that no insertion splits a bucket.
  deep_.DeleteAll();
  shallow_.DeleteAll();
  const size_t count = current.size();
  std::vector<uint32_t> buckets;
  try {
    shallow_.Reserve(static_cast<uint32_t>(count));
    buckets.resize(count);
  } catch (const std::bad_alloc&) {
    return kComOutOfMemory;
  }
  // A digest's text is its 32 digits, hashed as the index hashes it. The
  // hashes come first, so that each insertion's bucket can be asked for
  // some entries ahead: the buckets are far apart in a large index.
  for (size_t i = 0; i < count; ++i) {
    char digits[33];
    TrkDigestDigits(current[i].shallow, digits);
    buckets[i] = HashBytes(digits, 32);
  }
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < count; ++i) {
    if (i + kAhead < count) {
      __builtin_prefetch(shallow_.BucketHead(shallow_.BucketOf(buckets[i + kAhead])), 1);
    }
    int32_t status = shallow_.Add(TrkDigestText(current[i].shallow), current[i].entity);
    if (status < 0) return status;
  }

  // The groups of entities sharing a shallow digest go in the order the
  // index walks them, each group once: bucket by bucket, and in a bucket
  // newest first (every insertion goes to its chain's front, and a split
  // keeps the order of what it moves), so a group's members follow one
  // another from the newest. Worked out from the entries in order here
  // rather than by walking the index, which would visit the entities in
  // the random order of their hashes: the entries are laid out in the
  // index's order once, and read in that order from then on.
  std::vector<uint32_t> starts;
  std::vector<const DigestedT*> sorted;
  std::vector<uint32_t> members;
  try {
    starts.assign(static_cast<size_t>(shallow_.BucketCount()) + 1, 0);
    sorted.resize(count);
  } catch (const std::bad_alloc&) {
    return kComOutOfMemory;
  }
  for (size_t i = 0; i < count; ++i) {
    buckets[i] = shallow_.BucketOf(buckets[i]);
    ++starts[buckets[i] + 1];
  }
  for (size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
  // From the newest down, each bucket's entries fill its part in order;
  // starts[b] ends as the start of bucket b + 1.
  for (size_t i = count; i-- > 0;) sorted[starts[buckets[i]]++] = &current[i];

  // The look-ups in the previous inventory's tables land anywhere in
  // them: each is asked for some entries ahead too.
  for (size_t i = 0; i < kAhead && i < count; ++i) {
    previous.Prefetch(sorted[i]->shallow, sorted[i]->deep);
  }
  size_t bucketEnd = 0;
  size_t bucket = 0;
  for (size_t at = 0; at < count; ++at) {
    if (at + kAhead < count && sorted[at + kAhead] != nullptr) {
      previous.Prefetch(sorted[at + kAhead]->shallow, sorted[at + kAhead]->deep);
    }
    while (at >= bucketEnd) bucketEnd = starts[bucket++];
    const DigestedT* first = sorted[at];
    if (first == nullptr) continue;  // a member of a group met before
    const TrkDigestT shallow = first->shallow;
    members.clear();
    for (size_t next = at; next < bucketEnd; ++next) {
      if (sorted[next] != nullptr && sorted[next]->shallow == shallow) {
        try {
          members.push_back(static_cast<uint32_t>(next));
        } catch (const std::bad_alloc&) {
          return kComOutOfMemory;
        }
      }
    }
    const uint32_t previousCount = previous.Take(shallow);
    const bool add = previousCount == 0;
    bool update = false;
    uint32_t matched = 0;
    // Every current entity of the group must be known by its deep digest,
    // stopping at the first that is not.
    for (size_t m = 0; !add && m < members.size(); ++m) {
      if (!previous.HasDeepDigest(sorted[members[m]]->deep)) {
        update = true;
        break;
      }
      ++matched;
    }
    if (previousCount != matched) update = true;
    const bool listed = add || update;
    KVXWYTInventoryEntityI* target = add ? addList : updateList;
    for (const uint32_t member : members) {
      KVXWYTInventoryEntityI* entity = sorted[member]->entity;
      sorted[member] = nullptr;
      if (!listed) continue;
      // The index's reference keeps the entity alive between the two.
      int32_t moveStatus = RemoveEntity(entity);
      if (moveStatus >= 0) moveStatus = target->AddEntity(entity, nullptr);
      if (moveStatus < 0) return moveStatus;
    }
  }

  // What is left of the previous inventory has no counterpart: one entity
  // per shallow digest. Those were built from the file and are in no list,
  // so appending them is all.
  std::vector<TrkInventoryEntityC*> leftovers;
  int32_t status = previous.Leftovers(&leftovers);
  if (status < 0) return status;
  for (TrkInventoryEntityC* entity : leftovers) {
    int32_t moveStatus = removeList->AddEntity(entity, nullptr);
    if (moveStatus < 0) return moveStatus;
  }
  return kComOk;
}

int32_t TrkInventoryC::GenerateDelta(const FileNameC* previousFile, KVXWYTInventoryI** delta) {
  if (previousFile == nullptr || delta == nullptr) return kComInvalidArg;
  RefPtrM<TrkInventoryC> result;
  {
    auto* made = new (std::nothrow) TrkInventoryC(nullptr, nullptr, 0);
    if (made == nullptr) return kComFail;
    result = RefPtrM<TrkInventoryC>(made);
  }
  int32_t status = SetDeltaHeader(result.Get());
  if (status < 0) return status;

  RefPtrM<KVXWYTInventoryEntityI> lists[3];
  const char* const kListNames[3] = {"Remove", "Update", "Add"};
  for (int i = 0; i < 3; ++i) {
    status = result->CreateEntity(StringC::Ascii(kListNames[i]), lists[i].Out());
    if (status >= 0) status = result->AddEntity(lists[i].Get(), nullptr);
    if (status < 0) return status;
  }

  // The current top-level entities' shallow digests come first: reading
  // the previous file builds only the entities whose digest is not among
  // them. Nothing of this document changes until that read succeeded.
  std::vector<DigestedT> current;
  TrkDigestSetC currentKeys;
  try {
    current.reserve(static_cast<size_t>(GetCount()));
    currentKeys.Reserve(static_cast<size_t>(GetCount()));
    for (TrkInventoryEntityC* child = FirstChild(); child != nullptr;
         child = child->NextSibling()) {
      DigestedT& entry = current.emplace_back();
      entry.entity = child;
      child->RawDigests(&entry.shallow, &entry.deep);
      currentKeys.Add(entry.shallow);
    }
    currentKeys.Seal();
  } catch (const std::bad_alloc&) {
    return kComOutOfMemory;
  }

  TrkPreviousInventoryC previous;
  status = previous.Read(*previousFile, &currentKeys);
  if (status < 0) return status;
  status = CompareWith(current, previous, lists[0].Get(), lists[1].Get(), lists[2].Get());
  if (status < 0) return status;
  *delta = static_cast<KVXWYTInventoryI*>(result.Detach());
  return kComOk;
}

// TrkInventoryDocTypeHandlerC

void TrkInventoryDocTypeHandlerC::GetDocTypeName(StringC& name) {
  name = StringC::Ascii("Inventory");
}

int32_t TrkInventoryDocTypeHandlerC::CreateDocument(const StringC&, const StringC* names,
                                                    const StringC* values, int32_t count,
                                                    XmlDocumentI** document) {
  if (document == nullptr) return kComInvalidArg;
  *document = nullptr;
  auto* inventory =
      new (std::nothrow) TrkInventoryC(names, values, count > 0 ? static_cast<uint32_t>(count) : 0);
  if (inventory == nullptr) return kComOutOfMemory;
  inventory->AddRef();
  *document = static_cast<TrkXmlDocumentI*>(inventory);
  return kComOk;
}

StringC TrkInventoryDocTypeHandlerC::Intern(const StringC& name) {
  // The parser hands out one shared string per name it sees often.
  for (const StringC& known : names_) {
    if (known.Impl() == name.Impl()) return known;
  }
  const int32_t length = name.Utf8Length();
  for (const StringC& known : names_) {
    if (known.Utf8Length() == length &&
        std::memcmp(known.ToUtf8(), name.ToUtf8(), static_cast<size_t>(length)) == 0) {
      return known;
    }
  }
  if (names_.size() < kInternedNames) {
    try {
      names_.push_back(name);
    } catch (const std::bad_alloc&) {
      // Only a saving is lost.
    }
  }
  return name;
}

int32_t TrkInventoryDocTypeHandlerC::CreateElement(XmlNodeI*, const StringC& name,
                                                   const StringC* names, const StringC* values,
                                                   int32_t count, XmlNodeI** node) {
  if (node == nullptr) return kComInvalidArg;
  *node = nullptr;
  const uint32_t attributes = count > 0 && names != nullptr ? static_cast<uint32_t>(count) : 0;
  StringC small[8];
  std::vector<StringC> large;
  StringC* shared = small;
  if (attributes > std::size(small)) {
    try {
      large.resize(attributes);
    } catch (const std::bad_alloc&) {
      return kComOutOfMemory;
    }
    shared = large.data();
  }
  for (uint32_t i = 0; i < attributes; ++i) shared[i] = Intern(names[i]);
  auto* entity = TrkInventoryEntityC::Make(Intern(name), shared, values, attributes);
  if (entity == nullptr) return kComOutOfMemory;
  entity->AddRef();
  *node = static_cast<TrkXmlParentI*>(entity);
  return kComOk;
}

StringC TrkInventoryDocTypeHandlerC::GetEntityText(const StringC&) { return StringC(); }

int32_t TrkLoadInventory(const FileNameC& file, TrkInventoryC** inventory) {
  if (inventory == nullptr) return kComInvalidArg;
  *inventory = nullptr;
  TrkInventoryDocTypeHandlerC handler;
  XmlDocumentI* document = nullptr;
  int32_t status = LoadXmlDocument(&file, &handler, true, &document, nullptr, nullptr);
  if (status < 0) return status;
  auto* loaded = dynamic_cast<TrkInventoryC*>(document);
  if (loaded == nullptr) {
    delete document;
    return kComFail;
  }
  // The binder's ownership becomes the caller's reference.
  *inventory = loaded;
  return kComOk;
}
