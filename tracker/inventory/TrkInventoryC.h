// TrkInventoryC: the inventory, an entity named "Inventory" that is also an
// XML document, and the delta against the previous inventory file.
//
// The run makes one, the trackers add entities under it, and the file
// writer writes it (SaveXmlDocument) or writes the delta GenerateDelta
// makes. A document read from a file (LoadXmlDocument with
// TrkInventoryDocTypeHandlerC) does not link its top-level entities:
// each is put into two indexes instead, by its shallow digest (name and
// attributes) and by its deep digest (the whole subtree), which is what the
// delta compares. GenerateDelta itself reads the previous file into
// digests only (TrkPreviousInventoryC), building just the entities it may
// list as removed.
//
// The document counts references for the whole object: its entity faces
// answer AddRef, Release and QueryInterface with the document's own.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/refcount/RefPtrM.h"
#include "foundation/containers/StringKeyedHashC.h"
#include "tracker/inventory/TrkInventoryEntityC.h"
#include "xml/XmlBinderC.h"

class TrkPreviousInventoryC;

// The system identifier of the inventory's document type.
inline constexpr const char* kTrkInventoryDtdUrl = "http://www.tessvale.com/inventory.dtd";

// One entity under a digest; several elements may share a digest. The
// element holds one reference to its entity.
class TrkInventoryHashElemC : public StringKeyedHashElemC {
 public:
  TrkInventoryHashElemC(const StringC& key, KVXWYTInventoryEntityI* entity)
      : StringKeyedHashElemC(key), entity_(entity) {}

  const StringC& GetKey() const { return KeyText(); }
  // The entity with a reference for the caller.
  KVXWYTInventoryEntityI* GetEntity() {
    RefPtrM<KVXWYTInventoryEntityI> copy(entity_);
    return copy.Detach();
  }
  // Borrowed.
  KVXWYTInventoryEntityI* PeekEntity() const { return entity_.Get(); }
  void SetEntity(KVXWYTInventoryEntityI* entity) { entity_ = RefPtrM(entity); }

 private:
  RefPtrM<KVXWYTInventoryEntityI> entity_;
};

// Top-level entities by digest, keys compared case-sensitively; deletes its
// elements (releasing their entities) when destroyed.
class TrkInventoryHashTableC : public StringKeyedHashC {
 public:
  TrkInventoryHashTableC() : StringKeyedHashC(false) {}
  // Inserts one element for entity under key; E_OUTOFMEMORY when it cannot
  // be made.
  [[nodiscard]] int32_t Add(const StringC& key, KVXWYTInventoryEntityI* entity);
};

class TrkInventoryC : public KVXWYTInventoryI, public TrkXmlDocumentI, public TrkInventoryEntityC {
 public:
  // The root entity "Inventory" with these attributes; count 0, empty
  // indexes.
  TrkInventoryC(const StringC* names, const StringC* values, uint32_t count);
  // Indexes first, then the entity part with all its children.
  ~TrkInventoryC() override;

  // IUnknown: IUnknown and KVXWYTInventoryI give the document face,
  // KVXWYTInventoryEntityI the root entity's.
  [[nodiscard]] int32_t QueryInterface(const GuidT& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // KVXWYTInventoryI.
  [[nodiscard]] int32_t GetRootEntity(KVXWYTInventoryEntityI** out) override;
  [[nodiscard]] int32_t GetRootEntityFace(KVXWYTInventoryEntityI** out) override;
  // Returns 0 with *delta set; the status of LoadXmlDocument when the
  // previous file cannot be read (nothing made); E_FAIL when the delta
  // document cannot be made; any other failure of an entity operation.
  [[nodiscard]] int32_t GenerateDelta(const FileNameC* previousFile,
                                      KVXWYTInventoryI** delta) override;

  // TrkXmlDocumentI: the root is the document itself; the public
  // identifier is "Inventory", the system identifier kTrkInventoryDtdUrl.
  XmlParentI* GetRoot() override { return static_cast<TrkXmlParentI*>(this); }
  void GetPublicId(StringC& id) override;
  void GetSystemId(StringC& id) override;
  [[nodiscard]] int32_t GetInventory(KVXWYTInventoryI** out) override;

  // A top-level element of a file being loaded: indexed by its shallow and
  // deep digests, not linked. On success the node's reference is the
  // indexes' to keep; on failure nothing is indexed.
  [[nodiscard]] int32_t AddChild(XmlNodeI* child) override;

  TrkInventoryHashTableC& ShallowIndex() { return shallow_; }
  TrkInventoryHashTableC& DeepIndex() { return deep_; }

 private:
  // Steps of GenerateDelta.
  int32_t SetDeltaHeader(TrkInventoryC* delta);
  // A top-level entity with both its digests.
  struct DigestedT {
    TrkDigestT shallow;
    TrkDigestT deep;
    TrkInventoryEntityC* entity;
  };
  // current: this document's top-level entities with their digests, in
  // order.
  int32_t CompareWith(const std::vector<DigestedT>& current, TrkPreviousInventoryC& previous,
                      KVXWYTInventoryEntityI* removeList, KVXWYTInventoryEntityI* updateList,
                      KVXWYTInventoryEntityI* addList);

  std::atomic<int32_t> references_{0};
  TrkInventoryHashTableC shallow_;
  TrkInventoryHashTableC deep_;
};

// The document type of inventory files for the XML binder.
class TrkInventoryDocTypeHandlerC : public XmlDocTypeHandlerI {
 public:
  // "Inventory".
  void GetDocTypeName(StringC& name) override;
  // A new TrkInventoryC with these attributes (the element name is
  // ignored: any root element reads as an inventory); the binder's
  // ownership is one reference.
  [[nodiscard]] int32_t CreateDocument(const StringC& name, const StringC* names,
                                       const StringC* values, int32_t count,
                                       XmlDocumentI** document) override;
  // A new TrkInventoryEntityC holding one reference.
  [[nodiscard]] int32_t CreateElement(XmlNodeI* parent, const StringC& name, const StringC* names,
                                      const StringC* values, int32_t count,
                                      XmlNodeI** node) override;
  // Every other entity reference expands to nothing.
  StringC GetEntityText(const StringC& name) override;

 private:
  // The copy of a name seen before, so that the many entities of a file
  // share one string per element and attribute name.
  StringC Intern(const StringC& name);

  static constexpr size_t kInternedNames = 64;
  std::vector<StringC> names_;
};

// Reads an inventory file. Returns 0 with *inventory (a reference for the
// caller), or the status of LoadXmlDocument (*inventory null).
[[nodiscard]] int32_t TrkLoadInventory(const FileNameC& file, TrkInventoryC** inventory);
