// The previous inventory file, read into digests and the few entities the
// delta may list as removed.
#include "tracker/inventory/TrkPreviousInventoryC.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "os/status/StatusCodes.h"
#include "tracker/inventory/TrkInventoryC.h"
#include "xml/XmlBinderC.h"

namespace {

constexpr uint32_t kDigits = 32;

}  // namespace

bool TrkDigestElemC::KeyEquals(const void* key, HashTableC*) {
  return std::memcmp(digits_, key, kDigits) == 0;
}

uint32_t TrkDigestIndexC::Hash(const void* key) { return HashBytes(key, kDigits); }

// The binder over the previous file: every top-level element is digested
// from its events; only those whose shallow digest the current inventory
// lacks go on to the binder, which builds them as a full load would. Text
// between top-level elements belongs to the root, which the delta never
// reads, and is dropped.
class TrkPreviousReaderC : public XmlBinderC {
 public:
  TrkPreviousReaderC(TrkPreviousInventoryC* out, const TrkDigestSetC* current,
                     XmlDocTypeHandlerI* handler)
      : XmlBinderC(handler, true, nullptr), out_(out), current_(current), feeder_(&md5_) {
    LimitStartTags(kTrkPreviousStartTagBytes);
  }

  void HandleStartElement(const char* name, const char** attributes, int specified) override {
    if (depth_ == 1) {
      md5_.Init();
      Feed(name, attributes, specified);
      // The deep digest goes on from what the shallow one is made of.
      MD5C own = *feeder_.Md5();
      shallow_ = TrkFinishDigest(own);
      keep_ = current_ == nullptr || !current_->Contains(shallow_);
    } else if (depth_ > 1) {
      Feed(name, attributes, specified);
    }
    const bool forward = depth_ == 0 || keep_;
    ++depth_;
    if (forward) XmlBinderC::HandleStartElement(name, attributes, specified);
  }

  void HandleEndElement(const char* name) override {
    if (depth_ == 0) return;  // expat pairs every end with a start
    --depth_;
    const bool forward = depth_ == 0 || keep_;
    if (depth_ == 1) {
      out_->AddEntry(shallow_, TrkFinishDigest(*feeder_.Md5()));
      keep_ = false;
    }
    if (forward) XmlBinderC::HandleEndElement(name);
  }

  void HandleCharacterData(const char* bytes, int length) override {
    if (keep_) XmlBinderC::HandleCharacterData(bytes, length);
  }

 private:
  // An element's name and attributes as the entity feeds them.
  void Feed(const char* name, const char** attributes, int specified) {
    feeder_.Add('<');
    feeder_.AddParsed(name);
    feeder_.Add(' ');
    // Only the attributes written in the start tag, as the binder takes.
    for (int i = 0; i + 1 < specified; i += 2) {
      feeder_.AddParsed(attributes[i]);
      feeder_.Add('=');
      feeder_.AddParsed(attributes[i + 1]);
      feeder_.Add(' ');
    }
  }

  TrkPreviousInventoryC* out_;
  const TrkDigestSetC* current_;
  uint32_t depth_ = 0;  // open elements
  bool keep_ = false;   // the open top-level element is being built
  TrkDigestT shallow_{};
  MD5C md5_;
  TrkDigestFeederC feeder_;
};

TrkPreviousInventoryC::TrkPreviousInventoryC() = default;

TrkPreviousInventoryC::~TrkPreviousInventoryC() = default;

namespace {

size_t FirstWord(const TrkDigestT& digest) {
  uint64_t word = 0;
  std::memcpy(&word, digest.data(), sizeof word);
  return static_cast<size_t>(word);
}

}  // namespace

TrkPreviousInventoryC::GroupT& TrkPreviousInventoryC::SlotOf(const TrkDigestT& shallow) {
  const size_t mask = groups_.size() - 1;
  size_t slot = FirstWord(shallow) & mask;
  while (groups_[slot].count != 0 && groups_[slot].shallow != shallow) slot = (slot + 1) & mask;
  return groups_[slot];
}

void TrkPreviousInventoryC::Group() {
  size_t size = 16;
  while (size < 2 * shallow_.size()) size *= 2;
  groups_.assign(size, GroupT{});
  const size_t mask = size - 1;
  // The slots are written in the file's order, which is random over the
  // table: each is asked for some entries ahead.
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < shallow_.size(); ++i) {
    if (i + kAhead < shallow_.size()) {
      __builtin_prefetch(&groups_[FirstWord(shallow_[i + kAhead]) & mask], 1);
    }
    GroupT& group = SlotOf(shallow_[i]);
    group.shallow = shallow_[i];
    group.newest = static_cast<uint32_t>(i);
    ++group.count;
  }
  // The groups hold every digest from now on.
  std::vector<TrkDigestT>().swap(shallow_);
}

uint32_t TrkPreviousInventoryC::Take(const TrkDigestT& shallow) {
  if (groups_.empty()) return 0;
  GroupT& group = SlotOf(shallow);
  if (group.count == 0) return 0;
  group.taken = 1;
  return group.count;
}

void TrkPreviousInventoryC::Prefetch(const TrkDigestT& shallow, const TrkDigestT& deep) const {
  if (!groups_.empty()) __builtin_prefetch(&groups_[FirstWord(shallow) & (groups_.size() - 1)]);
  deep_.Prefetch(deep);
}

int32_t TrkPreviousInventoryC::Read(const FileNameC& file, const TrkDigestSetC* current) {
  TrkInventoryDocTypeHandlerC handler;
  TrkPreviousReaderC reader(this, current, &handler);
  int32_t status = ReadXmlFileInto(file, &reader, nullptr, nullptr);
  if (status < 0) return status;
  try {
    deep_.Seal();
    Group();
  } catch (const std::bad_alloc&) {
    return kComOutOfMemory;
  }
  XmlDocumentI* document = reader.GetRoot();
  auto* built = dynamic_cast<TrkInventoryC*>(document);
  if (built == nullptr) {
    delete document;
    return kComFail;
  }
  // The binder's ownership becomes ours.
  built_.Attach(built);
  return kComOk;
}

int32_t TrkPreviousInventoryC::Leftovers(std::vector<TrkInventoryEntityC*>* out) {
  out->clear();
  try {
    // The groups left, by the place of their last entity in the file.
    std::vector<std::pair<uint32_t, const GroupT*>> left;
    uint32_t entries = 0;
    for (const GroupT& group : groups_) {
      entries += group.count;
      if (group.count != 0 && group.taken == 0) left.emplace_back(group.newest, &group);
    }
    if (left.empty()) return kComOk;
    std::sort(left.begin(), left.end());
    // An index grown for every entity of the file, holding the last of
    // each group left in file order, walks those as the index of them all
    // would (each chain runs from the newest; a key is met first at its
    // newest element).
    auto elements = std::make_unique<TrkDigestElemC[]>(left.size());
    TrkDigestIndexC index;
    index.Reserve(entries);
    for (size_t i = 0; i < left.size(); ++i) {
      elements[i].SetDigest(left[i].second->shallow);
      index.Insert(&elements[i]);
    }
    out->reserve(left.size());
    int32_t status = 0;
    HashIteratorC walk(&index, false);
    for (HashElemI* element = walk.Next(&status); element != nullptr;
         element = walk.Next(&status)) {
      const StringC key(static_cast<TrkDigestElemC*>(element)->Digits(),
                        static_cast<int32_t>(kDigits), "ascii");
      auto* found = built_.Get() != nullptr
                        ? static_cast<TrkInventoryHashElemC*>(built_->ShallowIndex().Find(&key))
                        : nullptr;
      TrkInventoryEntityC* entity =
          found != nullptr ? TrkInventoryEntityC::FromInterface(found->PeekEntity()) : nullptr;
      if (entity == nullptr) return kComFail;
      out->push_back(entity);
    }
    return status < 0 ? status : kComOk;
  } catch (const std::bad_alloc&) {
    return kComOutOfMemory;
  }
}
