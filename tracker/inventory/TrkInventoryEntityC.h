// TrkInventoryEntityC: one piece of inventory data. A named node with an
// ordered set of text attributes and an ordered list of child entities; at
// the same time a COM-style object (reference-counted), a node of the
// generic XML tree (so the writer writes it and the binder builds it), the
// list of its children and an element of its parent's list.
//
// Names and values are cleaned when stored: every character outside
// U+0020-U+D7FF, U+E000-U+FFFD and U+10000-U+10FFFF (tab, line feed and
// carriage return, lone surrogates, U+FFFE, U+FFFF) becomes one blank, so
// whatever a tracker reads can be written as XML. Two kinds of value keep
// their tabs, line feeds and carriage returns, which the writer puts in an
// attribute as character references: a value read from a file (only such
// a reference gets one of them past the parser), and a file's recorded
// path (a name of its own, the file scan's SetCleanAttribute). Names of attributes and
// entities compare case-sensitively. Attributes keep the order in which
// each name was first set.
//
// Ownership: a parent holds one reference to each child in its list; an
// entity deletes itself when its count reaches 0 and then releases its
// children. Used by the run's single thread; only the counts are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <vector>

#include "common/refcount/RefPtrM.h"
#include "foundation/containers/AgentLists.h"
#include "tracker/inventory/TrkDigestC.h"
#include "tracker/inventory/TrkInventoryInterfaces.h"
#include "xml/XmlNodes.h"

// The text with every character that XML cannot carry replaced by a blank;
// the same string (shared) when there is none.
StringC TrkCleanText(const StringC& text);
// The same, except that tab, line feed and carriage return stay: an
// attribute carries them as character references.
StringC TrkCleanTextKeepingWhiteSpace(const StringC& text);

class TrkInventoryEntityC : public KVXWYTInventoryEntityI,
                            public TrkXmlParentI,
                            public ListDoubleC,
                            public ListElemI {
 public:
  // The attributes of an entity in first-set order, held by value in one
  // block (inventories hold millions of attributes): the room the entity
  // was made with, else one heap block; destroyed last first.
  class TrkAttributeMapC {
   public:
    TrkAttributeMapC() = default;
    // The first `room` attributes go to storage, which the owner keeps for
    // the map's lifetime.
    TrkAttributeMapC(void* storage, uint32_t room)
        : items_(room != 0 ? static_cast<XmlAttributeC*>(storage) : nullptr),
          capacity_(room),
          inRoom_(room != 0) {}
    TrkAttributeMapC(const TrkAttributeMapC&) = delete;
    TrkAttributeMapC& operator=(const TrkAttributeMapC&) = delete;
    ~TrkAttributeMapC();

    uint32_t Count() const { return count_; }
    const XmlAttributeC* AttributeAt(uint32_t index) const {
      return index < count_ ? &items_[index] : nullptr;
    }
    // Index of the attribute of that name, or -1.
    int32_t IndexOf(const StringC& name) const;
    // Replaces in place or appends; the strings are stored as given. Raises
    // std::bad_alloc when memory runs out.
    void Set(StringC name, StringC value);
    void Reserve(uint32_t count) { Grow(count); }

   private:
    // Room for at least `needed` attributes; raises std::bad_alloc.
    void Grow(uint32_t needed);

    XmlAttributeC* items_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    bool inRoom_ = false;  // items_ is the owner's storage
  };

  // The cleaned name, then SetAttribute(names[i], values[i]) in order (the
  // arrays may be null when count is 0). The count starts at 0.
  TrkInventoryEntityC(const StringC& name, const StringC* names, const StringC* values,
                      uint32_t count);
  // The same with the storage of its count attributes in the entity's own
  // heap block (what a file being read makes: the count is known), the
  // values keeping their tabs, line feeds and carriage returns as the file
  // gave them; null when memory runs out.
  static TrkInventoryEntityC* Make(const StringC& name, const StringC* names, const StringC* values,
                                   uint32_t count);
  // An entity without attributes yet, with room for its first `room` in
  // its own block (what a scan makes for each file: the attributes it
  // sets are known), one reference counted; null when memory runs out. The
  // block is cut from the calling thread's open XmlNodeStoreC, if any
  // (the file scan's walk opens one for its records), else from the heap.
  // The name is one the inventory can carry as it stands (the caller's own
  // record names): it is stored without a cleaning pass.
  static TrkInventoryEntityC* MakeWithRoom(const StringC& name, uint32_t room);
  // Entities live in blocks of operator new, or of a node store (made with
  // attribute room), each freed as one block.
  static void* operator new(size_t size);
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void operator delete(void* block) noexcept;
  static void operator delete(void* block, const std::nothrow_t&) noexcept;
  // Releases the children (first to last). Deleting an entity through its
  // XML-tree face (what the binder does with a node it could not link)
  // drops the references it still counted.
  ~TrkInventoryEntityC() override;

  // The entity behind an interface pointer made by this module; null for
  // null or for a foreign object.
  static TrkInventoryEntityC* FromInterface(KVXWYTInventoryEntityI* entity);
  static TrkInventoryEntityC* FromInterface(IUnknown* entity);

  // IUnknown: IUnknown and KVXWYTInventoryEntityI give this face.
  [[nodiscard]] int32_t QueryInterface(const GuidT& iid, void** out) override;
  uint32_t AddRef() override;
  uint32_t Release() override;

  // KVXAttributeCollectionI.
  [[nodiscard]] int32_t GetAttribute(BSTR name, BSTR* value) override;
  // Always E_NOTIMPL (*out null).
  [[nodiscard]] int32_t EnumAttributes(IUnknown** out) override;
  [[nodiscard]] int32_t GetAttributeCount(int32_t* count) override;
  [[nodiscard]] int32_t SetAttribute(BSTR name, BSTR value) override;
  [[nodiscard]] int32_t ExistsAttribute(BSTR name, int32_t* exists) override;

  // Sets an attribute whose name and value are both text the inventory
  // can carry as it stands (what TrkCleanText gives back unchanged: a
  // record's own names, digits, text cleaned once for many entities),
  // stored as given without a cleaning pass. kComOk, or kComOutOfMemory.
  [[nodiscard]] int32_t SetCleanAttribute(const StringC& name, const StringC& value);

  // KVXWYTInventoryEntityI.
  [[nodiscard]] int32_t CreateEntity(BSTR name, KVXWYTInventoryEntityI** out) override;
  [[nodiscard]] int32_t FindEntity(BSTR name, KVXWYTInventoryEntityI* after,
                                   KVXWYTInventoryEntityI** out) override;
  [[nodiscard]] int32_t AddEntity(IUnknown* entity) override;
  [[nodiscard]] int32_t RemoveEntity(IUnknown* entity) override;
  [[nodiscard]] int32_t GetEntityCount(int32_t* count) override;
  [[nodiscard]] int32_t GetName(BSTR* name) override;
  [[nodiscard]] int32_t GetAttribute(const StringC& name, StringC* value) override;
  [[nodiscard]] int32_t SetAttribute(const StringC& name, const StringC& value) override;
  [[nodiscard]] int32_t ExistsAttribute(const StringC& name, bool* exists) override;
  [[nodiscard]] int32_t CreateEntity(const StringC& name, KVXWYTInventoryEntityI** out) override;
  [[nodiscard]] int32_t FindEntity(const StringC& name, KVXWYTInventoryEntityI* after,
                                   KVXWYTInventoryEntityI** out) override;
  [[nodiscard]] int32_t AddEntity(KVXWYTInventoryEntityI* child,
                                  KVXWYTInventoryEntityI* after) override;
  [[nodiscard]] int32_t RemoveEntity(KVXWYTInventoryEntityI* child) override;
  [[nodiscard]] int32_t HashContent(MD5C* md5, bool deep) override;
  [[nodiscard]] int32_t GetDigest(StringC* digest, bool deep) override;

  // XmlNodeI / XmlParentI / TrkXmlParentI.
  void GetName(StringC& name) override;
  // Takes the child's entity and appends it; the reference the binder held
  // on the node becomes the list's.
  [[nodiscard]] int32_t AddChild(XmlNodeI* child) override;
  // Appends character data. A piece that is only one blank is the file's
  // indentation between elements (the binder folds every run of white
  // space to one blank) and is not kept.
  [[nodiscard]] int32_t AddText(const StringC& text) override;
  [[nodiscard]] int32_t AddEntityReference(const StringC&) override { return 0; }
  // Attributes in order, the text when not empty, then each child; 0 (the
  // writer keeps its own first failure).
  [[nodiscard]] int32_t WriteContent(XmlOutputStreamI* writer) override;
  uint32_t GetChildCount() override;
  XmlNodeI* GetChild(uint32_t index) override;
  [[nodiscard]] int32_t GetEntity(KVXWYTInventoryEntityI** out) override;

  // ListElemI: this entity's links in its parent's list.
  uintptr_t* NextLink() override { return &next_; }
  uintptr_t* PrevLink() override { return &prev_; }

  // The first child named `name` (empty: any) after `after` whose attribute
  // `attribute` equals `value` (empty value: any). E_FAIL when none.
  [[nodiscard]] int32_t FindEntityByAttribute(const StringC& name, const StringC& attribute,
                                              const StringC& value, KVXWYTInventoryEntityI* after,
                                              KVXWYTInventoryEntityI** out);
  // Moves every child named `name` out of source: dropped when this entity
  // already has a child of that name with the same keyAttribute, else
  // appended here, taking source's Evidence when it has none and the two
  // parents' Evidence differ. 0.
  [[nodiscard]] int32_t MergeEntities(const StringC& name, const StringC& keyAttribute,
                                      KVXWYTInventoryEntityI* source);
  // Both digests in one pass over the subtree.
  [[nodiscard]] int32_t GetDigests(StringC* shallow, StringC* deep);
  // The digest's 16 bytes (GetDigest gives their text).
  TrkDigestT RawDigest(bool deep);
  // Both digests' bytes in one pass over the subtree.
  void RawDigests(TrkDigestT* shallow, TrkDigestT* deep);
  // A copy of name, attributes and children (text is not copied) with one
  // reference; null when memory runs out.
  TrkInventoryEntityC* Clone();

  const StringC& Name() const { return name_; }
  const StringC& Text() const { return text_; }
  const TrkAttributeMapC& Attributes() const { return attributes_; }
  TrkInventoryEntityC* Parent() const { return parent_; }
  // The first child, the next sibling; null at the end.
  TrkInventoryEntityC* FirstChild() const;
  TrkInventoryEntityC* NextSibling();

 protected:
  // The XML-tree face of a child.
  static XmlNodeI* NodeOf(TrkInventoryEntityC* entity) {
    return static_cast<TrkXmlParentI*>(entity);
  }
  // Links child at the end (after null) or after `after`, with the checks of
  // AddEntity; takes no reference.
  int32_t Link(TrkInventoryEntityC* child, TrkInventoryEntityC* after);
  void Unlink(TrkInventoryEntityC* child);
  // Unlinks child when it is in this list and hands over the reference the
  // list held on it (an unlinked child gives up the caller's).
  [[nodiscard]] RefPtrM<TrkInventoryEntityC> TakeOut(TrkInventoryEntityC* child);
  // Feeds the name and the attributes, and with deep every child's.
  void HashTree(TrkDigestFeederC& feeder, bool deep);

  std::atomic<int32_t> count_{0};

 private:
  static void* operator new(size_t size, uint32_t room, const std::nothrow_t&) noexcept;
  static void operator delete(void* block, uint32_t room, const std::nothrow_t&) noexcept;
  // SetAttribute; with valueAsRead (a value read from a file), the value's
  // tabs, line feeds and carriage returns stay.
  [[nodiscard]] int32_t StoreAttribute(const StringC& name, const StringC& value, bool valueAsRead);
  // nameIsClean: the name is stored as given, not cleaned. valuesAsRead:
  // the values keep their tabs, line feeds and carriage returns.
  TrkInventoryEntityC(uint32_t room, const StringC& name, const StringC* names,
                      const StringC* values, uint32_t count, bool nameIsClean = false,
                      bool valuesAsRead = false);

  StringC text_;
  StringC name_;
  TrkAttributeMapC attributes_;
  uintptr_t next_ = 0;
  uintptr_t prev_ = 0;
  TrkInventoryEntityC* parent_ = nullptr;
};
