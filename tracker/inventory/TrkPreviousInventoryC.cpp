// The previous inventory file, read into digests and the few entities the
// delta may list as removed.
#include "tracker/inventory/TrkPreviousInventoryC.h"

#include <cstring>
#include <new>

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
      : XmlBinderC(handler, true, nullptr), out_(out), current_(current), feeder_(&md5_) {}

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

void TrkPreviousInventoryC::AddEntry(const TrkDigestT& shallow, const TrkDigestT& deep) {
  deep_.Add(deep);
  if (usedInLast_ == kChunk) {
    chunks_.push_back(std::make_unique<TrkDigestElemC[]>(kChunk));
    usedInLast_ = 0;
  }
  TrkDigestElemC* element = &chunks_.back()[usedInLast_++];
  element->SetDigest(shallow);
  shallow_.Insert(element);
}

int32_t TrkPreviousInventoryC::Read(const FileNameC& file, const TrkDigestSetC* current) {
  TrkInventoryDocTypeHandlerC handler;
  TrkPreviousReaderC reader(this, current, &handler);
  int32_t status = ReadXmlFileInto(file, &reader, nullptr, nullptr);
  if (status < 0) return status;
  try {
    deep_.Seal();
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

TrkInventoryEntityC* TrkPreviousInventoryC::EntityOf(const TrkDigestElemC* element) {
  if (element == nullptr || built_.Get() == nullptr) return nullptr;
  const StringC key(element->Digits(), static_cast<int32_t>(kDigits), "ascii");
  auto* found = static_cast<TrkInventoryHashElemC*>(built_->ShallowIndex().Find(&key));
  return found != nullptr ? TrkInventoryEntityC::FromInterface(found->PeekEntity()) : nullptr;
}
