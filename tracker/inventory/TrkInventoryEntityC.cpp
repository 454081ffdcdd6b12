// The inventory entity: attributes, children, digests and the XML form.
#include "tracker/inventory/TrkInventoryEntityC.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>

#include "base/AsciiRun.h"
#include "base/MD5C.h"
#include "common/refcount/RefPtrM.h"
#include "foundation/system/ModuleLockCount.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/com/BStrC.h"
#include "tracker/inventory/TrkDigestC.h"
#include "xml/XmlNodeStoreC.h"

namespace {

// The length of the UTF-8 sequence at bytes[i] whose code point XML cannot
// carry, or 0 when the character there is allowed (with keepWhiteSpace,
// tab, line feed and carriage return too). The bytes come from a StringC
// and are well-formed, except that a lone surrogate may appear in its
// three-byte form.
size_t IllegalSequenceAt(std::string_view bytes, size_t i, bool keepWhiteSpace) {
  // Reading past the end gives 0, which matches none of the trail bytes tested below, so a
  // sequence cut off at the end of the text counts as allowed and nothing outside the view is
  // read.
  const auto byte = [&](size_t k) -> uint8_t {
    return k < bytes.size() ? static_cast<uint8_t>(bytes[k]) : 0;
  };
  uint8_t lead = byte(i);
  // Each control character is one byte long. The blank 0x20 and everything above it passes this
  // test, 0x7F included.
  if (lead < 0x20) {
    return keepWhiteSpace && (lead == '\t' || lead == '\n' || lead == '\r') ? 0 : 1;
  }
  // U+D800-U+DFFF: ED A0..BF xx.
  if (lead == 0xED && byte(i + 1) >= 0xA0 && byte(i + 1) <= 0xBF) return 3;
  // U+FFFE and U+FFFF: EF BF BE, EF BF BF.
  if (lead == 0xEF && byte(i + 1) == 0xBF && (byte(i + 2) == 0xBE || byte(i + 2) == 0xBF)) {
    // All three bytes are reported as one unit, so the caller replaces the character with one
    // blank and does not start again in the middle of it. ED A0 80 (U+D800) gives 3 in the test
    // before this one, while ED 9F BF (U+D7FF) gives 0.
    return 3;
  }
  return 0;
}

// The text with what XML cannot carry replaced (see TrkCleanText).
StringC CleanText(const StringC& text, bool keepWhiteSpace) {
  // The view borrows the bytes of text, which must stay alive and unchanged until the function
  // returns.
  std::string_view bytes(text.ToUtf8(), static_cast<size_t>(text.Utf8Length()));
  // Printable ASCII, most of any inventory, is passed over a word at a time.
  size_t i = AsciiRunLength(bytes.data(), bytes.size(), 0x20);
  // This first pass looks for the first illegal character without building anything. Going on one
  // byte at a time is enough: the trail bytes of a UTF-8 sequence lie in 80..BF and so cannot be
  // taken for a lead byte ED or EF.
  while (i < bytes.size()) {
    // Only control characters and sequences led by 0xED or 0xEF can be
    // illegal: every other byte is passed over without a closer look.
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (byte >= 0x20 && byte != 0xED && byte != 0xEF) {
      ++i;
    } else if (IllegalSequenceAt(bytes, i, keepWhiteSpace) == 0) {
      ++i;
    } else {
      break;
    }
  }
  // The usual case: nothing to replace, so the string that came in is handed back and no new text
  // is built.
  if (i == bytes.size()) return text;
  // From here a copy is made: the part already checked goes over whole, then the rest is filtered.
  // The bytes 'a', 01, 'b' leave the first pass with i = 1 and come out as "a b".
  std::string cleaned(bytes.substr(0, i));
  while (i < bytes.size()) {
    size_t illegal = IllegalSequenceAt(bytes, i, keepWhiteSpace);
    if (illegal != 0) {
      // One blank stands for the whole sequence, whether it was one byte or three, so the text can
      // get shorter in bytes but keeps its number of characters.
      cleaned.push_back(' ');
      i += illegal;
    } else {
      cleaned.push_back(bytes[i]);
      ++i;
    }
  }
  return StringC::FromUtf8(cleaned);
}

}  // namespace

StringC TrkCleanText(const StringC& text) { return CleanText(text, false); }

// The two differ in tab, line feed and carriage return: "a", tab, "b" comes back unchanged here
// and as "a b" from TrkCleanText.
StringC TrkCleanTextKeepingWhiteSpace(const StringC& text) { return CleanText(text, true); }

// TrkAttributeMapC

TrkInventoryEntityC::TrkAttributeMapC::~TrkAttributeMapC() {
  while (count_ > 0) items_[--count_].~XmlAttributeC();
  // Attributes still in the room lie in the entity's own block and go with it. Only storage that
  // Grow took from the heap is released here.
  if (!inRoom_) ::operator delete(items_);
}

// Makes space for at least needed attributes by moving them to a larger heap array. Capacity
// doubles, with a floor of 4: from 0 with 1 needed it becomes 4, from 4 with 5 needed 8, and from
// 4 with 10 needed 10. Pointers to attributes obtained earlier are invalid afterwards.
void TrkInventoryEntityC::TrkAttributeMapC::Grow(uint32_t needed) {
  if (needed <= capacity_) return;
  // Doubled in 64 bits, since twice a large 32-bit capacity would wrap to a small number.
  uint64_t capacity = uint64_t{capacity_} * 2;
  if (capacity < needed) capacity = needed;
  if (capacity < 4) capacity = 4;
  // This allocation can throw. It comes before any member changes, so a failure leaves the map as
  // it was, still owning its old storage.
  auto* grown = static_cast<XmlAttributeC*>(
      ::operator new(static_cast<size_t>(capacity) * sizeof(XmlAttributeC)));
  for (uint32_t i = 0; i < count_; ++i) {
    // Raw storage holds no objects yet, so each attribute is move-constructed in place and its
    // source destroyed by hand. The old array is then released as plain memory, without
    // destructors.
    new (&grown[i]) XmlAttributeC(std::move(items_[i]));
    items_[i].~XmlAttributeC();
  }
  if (!inRoom_) ::operator delete(items_);
  items_ = grown;
  capacity_ = static_cast<uint32_t>(capacity);
  inRoom_ = false;
}

// A linear search that compares names exactly and gives -1 when there is none. Set relies on it to
// keep names unique within the map.
int32_t TrkInventoryEntityC::TrkAttributeMapC::IndexOf(const StringC& name) const {
  for (uint32_t i = 0; i < count_; ++i) {
    if (items_[i].GetName() == name) return static_cast<int32_t>(i);
  }
  return -1;
}

// Replaces the value of a known name in place, or appends a new one, so attributes keep the order
// in which their names first came. Setting A=1, B=2, A=3 leaves A=3, B=2. HashTree and
// WriteContent walk that same order.
void TrkInventoryEntityC::TrkAttributeMapC::Set(StringC name, StringC value) {
  int32_t at = IndexOf(name);
  if (at < 0) {
    Grow(count_ + 1);
    // The count is raised after the construction, so the destructor does not meet a slot that
    // holds no object.
    new (&items_[count_]) XmlAttributeC(std::move(name), std::move(value));
    ++count_;
  } else {
    // The new record takes the old one's place.
    items_[static_cast<size_t>(at)] = XmlAttributeC(std::move(name), std::move(value));
  }
}

// TrkInventoryEntityC

TrkInventoryEntityC::TrkInventoryEntityC(const StringC& name, const StringC* names,
                                         const StringC* values, uint32_t count)
    : TrkInventoryEntityC(0, name, names, values, count) {}

// The room is the number of attribute slots lying directly behind this object, and must be no more
// than what operator new was given for the same block. An entity made in any other way, also one
// that is the base part of a larger object, passes 0 through the other constructor, since the
// bytes behind it are not its own.
TrkInventoryEntityC::TrkInventoryEntityC(uint32_t room, const StringC& name, const StringC* names,
                                         const StringC* values, uint32_t count, bool nameIsClean,
                                         bool valuesAsRead)
    : name_(nameIsClean ? name : TrkCleanText(name)),
      attributes_(reinterpret_cast<char*>(this) + sizeof(TrkInventoryEntityC), room) {
  // Reserving once for the whole list saves growing step by step. The list may hold a name twice:
  // the later value then wins, at the earlier position.
  if (names != nullptr && values != nullptr) {
    try {
      attributes_.Reserve(count);
    } catch (const std::bad_alloc&) {
      // StoreAttribute reports what cannot be stored.
    }
  }
  for (uint32_t i = 0; i < count && names != nullptr && values != nullptr; ++i) {
    (void)StoreAttribute(names[i], values[i], valuesAsRead);
  }
}

// Each child is unlinked and the list's reference to it dropped. A child that someone else still
// holds lives on without a parent; the others are destroyed in turn, with their own children.
TrkInventoryEntityC::~TrkInventoryEntityC() {
  while (TrkInventoryEntityC* child = FirstChild()) TakeOut(child).Reset();
  // Deleted directly (through the XML-tree face) while still counted.
  for (int32_t left = count_.exchange(0); left > 0; --left) UnlockModule();
}

void* TrkInventoryEntityC::operator new(size_t size) { return ::operator new(size); }

void* TrkInventoryEntityC::operator new(size_t size, const std::nothrow_t&) noexcept {
  return ::operator new(size, std::nothrow);
}

// A node store cuts its blocks at 8-byte alignment.
static_assert(alignof(TrkInventoryEntityC) <= 8 && alignof(XmlAttributeC) <= 8);

// Takes one block for the object and its attribute slots: with room 3, size plus three times
// sizeof(XmlAttributeC). As the function is noexcept, a null result makes the new expression yield
// null without running the constructor, which is what Make and MakeWithRoom count on.
void* TrkInventoryEntityC::operator new(size_t size, uint32_t room,
                                        const std::nothrow_t&) noexcept {
  try {
    return XmlNodeStoreC::Allocate(size + size_t{room} * sizeof(XmlAttributeC));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// A block of the store goes back to its chunk, any other to the heap. Its
// size is not known here (the room varies): the store needs it only to mark
// a freed block for the address sanitizer.
void TrkInventoryEntityC::operator delete(void* block) noexcept { XmlNodeStoreC::Free(block, 0); }

void TrkInventoryEntityC::operator delete(void* block, const std::nothrow_t&) noexcept {
  XmlNodeStoreC::Free(block, 0);
}

// The language calls this form when the constructor throws after the matching operator new
// succeeded. Without it the block would not be given back.
void TrkInventoryEntityC::operator delete(void* block, uint32_t, const std::nothrow_t&) noexcept {
  XmlNodeStoreC::Free(block, 0);
}

// The attribute room starts right after the object.
static_assert(sizeof(TrkInventoryEntityC) % alignof(XmlAttributeC) == 0);

// For elements read from a file: names are cleaned, values keep their tabs and line ends. The
// entity comes back with no reference counted, so the caller must call AddRef, as CreateElement
// does. Null when there is no memory.
TrkInventoryEntityC* TrkInventoryEntityC::Make(const StringC& name, const StringC* names,
                                               const StringC* values, uint32_t count) {
  const uint32_t room = names != nullptr && values != nullptr ? count : 0;
  return new (room, std::nothrow)
      TrkInventoryEntityC(room, name, names, values, count, false, true);
}

// Unlike Make, this returns the entity with one reference that belongs to the caller. The name is
// stored as given, so it must be clean already. The room allows that many attributes to be set
// before Grow has to go to the heap.
TrkInventoryEntityC* TrkInventoryEntityC::MakeWithRoom(const StringC& name, uint32_t room) {
  auto* entity =
      new (room, std::nothrow) TrkInventoryEntityC(room, name, nullptr, nullptr, 0, true);
  if (entity != nullptr) entity->AddRef();
  return entity;
}

TrkInventoryEntityC* TrkInventoryEntityC::FromInterface(KVXWYTInventoryEntityI* entity) {
  // A plain entity, what nearly every call is about (each file a scan
  // records makes two), is told by its type alone, without the search of
  // a cast through the class tree.
  if (entity != nullptr && typeid(*entity) == typeid(TrkInventoryEntityC)) {
    return static_cast<TrkInventoryEntityC*>(entity);
  }
  // Reached for null, which gives null, and for classes derived from the entity such as the
  // inventory document, whose exact type differs.
  return dynamic_cast<TrkInventoryEntityC*>(entity);
}

TrkInventoryEntityC* TrkInventoryEntityC::FromInterface(IUnknown* entity) {
  return dynamic_cast<TrkInventoryEntityC*>(entity);
}

// Borrowed, like the result of NextSibling: no reference is added, so the pointer is good only
// while the child stays alive.
TrkInventoryEntityC* TrkInventoryEntityC::FirstChild() const {
  return static_cast<TrkInventoryEntityC*>(GetHead());
}

TrkInventoryEntityC* TrkInventoryEntityC::NextSibling() {
  return static_cast<TrkInventoryEntityC*>(ListSingleUncountedC::GetNext(this));
}

int32_t TrkInventoryEntityC::QueryInterface(const GuidT& iid, void** out) {
  if (out == nullptr) return kComInvalidArg;
  // Both interfaces answer with the same pointer, so callers can compare IUnknown pointers to tell
  // whether two references mean one object, as COM requires.
  if (iid == kIID_IUnknown || iid == kIID_KVXWYTInventoryEntityI) {
    *out = static_cast<KVXWYTInventoryEntityI*>(this);
    AddRef();
    return kComOk;
  }
  *out = nullptr;
  return kComNoInterface;
}

// Each reference also holds a lock on the module. Release gives back one lock per call, and the
// destructor those of references still counted.
uint32_t TrkInventoryEntityC::AddRef() {
  LockModule();
  return static_cast<uint32_t>(++count_);
}

uint32_t TrkInventoryEntityC::Release() {
  UnlockModule();
  // The count is kept in a local because the object may be gone by the time the value is returned.
  int32_t left = --count_;
  if (left == 0) delete this;
  return static_cast<uint32_t>(left);
}

// KVXWYTInventoryEntityI: text face

int32_t TrkInventoryEntityC::GetAttribute(const StringC& name, StringC* value) {
  if (value == nullptr) return kComInvalidArg;
  // A missing attribute is no error: the value comes back empty with kComOk. ExistsAttribute is
  // the way to tell it from one that is present but empty.
  int32_t at = attributes_.IndexOf(name);
  *value = at < 0 ? StringC() : attributes_.AttributeAt(static_cast<uint32_t>(at))->GetValue();
  return kComOk;
}

int32_t TrkInventoryEntityC::SetAttribute(const StringC& name, const StringC& value) {
  return StoreAttribute(name, value, false);
}

// The name is cleaned fully in either case; valueAsRead affects the value alone. SetAttribute
// passes false, so a tab in a value becomes a blank there, while Make passes true and keeps it.
int32_t TrkInventoryEntityC::StoreAttribute(const StringC& name, const StringC& value,
                                            bool valueAsRead) {
  try {
    attributes_.Set(TrkCleanText(name),
                    valueAsRead ? TrkCleanTextKeepingWhiteSpace(value) : TrkCleanText(value));
  } catch (const std::exception&) {
    return kComOutOfMemory;
  }
  return kComOk;
}

// Skips the cleaning, so the caller must hand over text that is already clean. WriteContent passes
// stored values to the writer as they are.
int32_t TrkInventoryEntityC::SetCleanAttribute(const StringC& name, const StringC& value) {
  try {
    attributes_.Set(name, value);
  } catch (const std::exception&) {
    return kComOutOfMemory;
  }
  return kComOk;
}

int32_t TrkInventoryEntityC::ExistsAttribute(const StringC& name, bool* exists) {
  if (exists == nullptr) return kComInvalidArg;
  *exists = attributes_.IndexOf(name) >= 0;
  return kComOk;
}

// The new entity is not linked under this one: the caller gets it with one reference and adds it
// with AddEntity.
int32_t TrkInventoryEntityC::CreateEntity(const StringC& name, KVXWYTInventoryEntityI** out) {
  if (out == nullptr) return kComInvalidArg;
  *out = nullptr;
  auto* entity = new (std::nothrow) TrkInventoryEntityC(name, nullptr, nullptr, 0);
  if (entity == nullptr) return kComOutOfMemory;
  entity->AddRef();
  *out = entity;
  return kComOk;
}

// Searches the direct children, not deeper levels. An empty name matches any child. Passing the
// last result as after continues behind it, so repeated calls visit every match until kComFail,
// with a null result, marks the end.
int32_t TrkInventoryEntityC::FindEntity(const StringC& name, KVXWYTInventoryEntityI* after,
                                        KVXWYTInventoryEntityI** out) {
  if (out == nullptr) return kComInvalidArg;
  *out = nullptr;
  TrkInventoryEntityC* from = FirstChild();
  if (after != nullptr) {
    TrkInventoryEntityC* start = FromInterface(after);
    // The starting point must be a child of this very entity; otherwise the search would run on
    // through another parent's list.
    if (start == nullptr || start->parent_ != this) return kComInvalidArg;
    from = start->NextSibling();
  }
  for (TrkInventoryEntityC* child = from; child != nullptr; child = child->NextSibling()) {
    if (name.IsEmpty() || child->name_ == name) {
      child->AddRef();
      *out = child;
      return kComOk;
    }
  }
  return kComFail;
}

// Puts the child into the list without touching its count; AddEntity adds the list's reference
// once this has succeeded. A refusal leaves the child and the list as they were.
int32_t TrkInventoryEntityC::Link(TrkInventoryEntityC* child, TrkInventoryEntityC* after) {
  if (child == nullptr) return kComInvalidArg;
  // A child still in a list would tie two chains together; an ancestor
  // (or this entity itself) would make the tree a cycle.
  if (child->next_ != 0 || child->parent_ != nullptr) return kComInvalidArg;
  for (TrkInventoryEntityC* up = this; up != nullptr; up = up->parent_) {
    if (up == child) return kComInvalidArg;
  }
  if (after != nullptr && after->parent_ != this) return kComInvalidArg;
  if (!InsertAfter(child, after)) return kComInvalidArg;
  // Set once the list has accepted the child, so that parent_ names an entity whose list really
  // holds it. Unlink clears it again.
  child->parent_ = this;
  return kComOk;
}

// Drops no reference: the one the list held is still counted, and TakeOut hands it to its caller.
void TrkInventoryEntityC::Unlink(TrkInventoryEntityC* child) {
  (void)Remove(child);
  child->parent_ = nullptr;
}

int32_t TrkInventoryEntityC::AddEntity(KVXWYTInventoryEntityI* child,
                                       KVXWYTInventoryEntityI* after) {
  if (child == nullptr) return kComInvalidArg;
  TrkInventoryEntityC* entity = FromInterface(child);
  TrkInventoryEntityC* afterEntity = nullptr;
  if (after != nullptr) {
    afterEntity = FromInterface(after);
    if (afterEntity == nullptr) return kComInvalidArg;
  }
  // A child that is not one of these entities arrives here as null, and Link refuses it.
  int32_t status = Link(entity, afterEntity);
  if (status < 0) return status;
  // The list takes a reference of its own; the caller keeps the one it had and still has to
  // release it.
  entity->AddRef();
  return kComOk;
}

int32_t TrkInventoryEntityC::RemoveEntity(KVXWYTInventoryEntityI* child) {
  if (child == nullptr) return kComInvalidArg;
  TrkInventoryEntityC* entity = FromInterface(child);
  if (entity == nullptr) return kComInvalidArg;
  if (entity->parent_ != nullptr && entity->parent_ != this) return kComInvalidArg;
  // Gives up the list's reference at once. Whoever wants to use the entity afterwards must hold
  // another one, as MergeEntities does, or it may be destroyed here.
  TakeOut(entity).Reset();
  return kComOk;
}

RefPtrM<TrkInventoryEntityC> TrkInventoryEntityC::TakeOut(TrkInventoryEntityC* child) {
  if (child->parent_ == this) Unlink(child);
  return AdoptRef(child);
}

// Feeds the name and attributes as text: File with Path=a and Size=1 gives "<File Path=a Size=1 ".
// Attributes go in stored order, so the same ones set in another order give another digest. Any
// change to this form changes the digests computed from then on.
void TrkInventoryEntityC::HashTree(TrkDigestFeederC& feeder, bool deep) {
  feeder.Add('<');
  feeder.Add(name_);
  feeder.Add(' ');
  for (uint32_t i = 0; i < attributes_.Count(); ++i) {
    const XmlAttributeC* attribute = attributes_.AttributeAt(i);
    feeder.Add(attribute->GetName());
    feeder.Add('=');
    feeder.Add(attribute->GetValue());
    feeder.Add(' ');
  }
  // The shallow digest ends here. With deep, the children follow in list order, each with its
  // whole subtree.
  if (!deep) return;
  for (TrkInventoryEntityC* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
    child->HashTree(feeder, true);
  }
}

int32_t TrkInventoryEntityC::HashContent(MD5C* md5, bool deep) {
  if (md5 == nullptr) return kComInvalidArg;
  TrkDigestFeederC feeder(md5);
  HashTree(feeder, deep);
  return kComOk;
}

int32_t TrkInventoryEntityC::GetDigest(StringC* digest, bool deep) {
  if (digest == nullptr) return kComInvalidArg;
  *digest = TrkDigestText(RawDigest(deep));
  return kComOk;
}

TrkDigestT TrkInventoryEntityC::RawDigest(bool deep) {
  MD5C md5;
  (void)HashContent(&md5, deep);
  return TrkFinishDigest(md5);
}

void TrkInventoryEntityC::RawDigests(TrkDigestT* shallow, TrkDigestT* deep) {
  // The deep digest starts with what the shallow one is made of.
  MD5C md5;
  TrkDigestFeederC feeder(&md5);
  HashTree(feeder, false);
  // Copies the hash state at the point where the shallow input ends. The copy is finished as the
  // shallow digest while the feeder goes on with the children, so both results match those of two
  // RawDigest calls, with this entity's own part hashed once.
  MD5C own = *feeder.Md5();
  for (TrkInventoryEntityC* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
    child->HashTree(feeder, true);
  }
  *shallow = TrkFinishDigest(own);
  *deep = TrkFinishDigest(*feeder.Md5());
}

int32_t TrkInventoryEntityC::GetDigests(StringC* shallow, StringC* deep) {
  if (shallow == nullptr || deep == nullptr) return kComInvalidArg;
  TrkDigestT shallowBytes;
  TrkDigestT deepBytes;
  RawDigests(&shallowBytes, &deepBytes);
  *shallow = TrkDigestText(shallowBytes);
  *deep = TrkDigestText(deepBytes);
  return kComOk;
}

// XML-tree face

void TrkInventoryEntityC::GetName(StringC& name) { name = name_; }

int32_t TrkInventoryEntityC::AddChild(XmlNodeI* child) {
  if (child == nullptr) return kComInvalidArg;
  auto* node = dynamic_cast<TrkXmlParentI*>(child);
  if (node == nullptr) return kComInvalidArg;
  RefPtrM<KVXWYTInventoryEntityI> entity;
  int32_t status = node->GetEntity(entity.Out());
  if (status < 0) return status;
  // Traced for a new node with one reference: GetEntity makes it 2, the list 3, giving up the
  // node's own leaves 2, and the end of this function 1, which is the list's. On failure the
  // node's reference stays with the caller.
  status = AddEntity(entity.Get(), nullptr);
  // On success the node's own reference is given up too: the list's
  // reference now stands for it.
  if (status >= 0) AdoptRef(entity.Get()).Reset();
  return status;
}

// Text that is exactly one blank is dropped. Anything else is appended, so text arriving in
// several pieces is joined in order.
int32_t TrkInventoryEntityC::AddText(const StringC& text) {
  static const StringC kOneBlank(" ", "ascii");
  if (text == kOneBlank) return kComOk;
  text_.Append(text);
  return kComOk;
}

// Attributes must go first, as they belong to the start tag, which text or a child element would
// close.
int32_t TrkInventoryEntityC::WriteContent(XmlOutputStreamI* writer) {
  if (writer == nullptr) return kComInvalidArg;
  for (uint32_t i = 0; i < attributes_.Count(); ++i) {
    const XmlAttributeC* attribute = attributes_.AttributeAt(i);
    // Stops at the first refused attribute yet answers kComOk, so the result says nothing about
    // the output: the failure has to be taken from the writer's Finish.
    if (writer->WriteAttribute(attribute->GetName(), attribute->GetValue()) != 0) return kComOk;
  }
  if (!text_.IsEmpty())
    IgnoreStatus(writer->WriteText(text_),
                 "the writer keeps its first failure and returns it from Finish");
  for (TrkInventoryEntityC* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
    IgnoreStatus(writer->WriteNode(NodeOf(child)),
                 "the writer keeps its first failure and returns it from Finish");
  }
  return kComOk;
}

uint32_t TrkInventoryEntityC::GetChildCount() { return static_cast<uint32_t>(GetCount()); }

// Walks from the first child on every call, so going through n children by index takes about n*n/2
// steps. An index past the end gives null.
XmlNodeI* TrkInventoryEntityC::GetChild(uint32_t index) {
  TrkInventoryEntityC* child = FirstChild();
  for (uint32_t i = 0; child != nullptr && i < index; ++i) child = child->NextSibling();
  return child != nullptr ? NodeOf(child) : nullptr;
}

int32_t TrkInventoryEntityC::GetEntity(KVXWYTInventoryEntityI** out) {
  if (out == nullptr) return kComInvalidArg;
  AddRef();
  *out = this;
  return kComOk;
}

// Operations of the trackers

int32_t TrkInventoryEntityC::FindEntityByAttribute(const StringC& name, const StringC& attribute,
                                                   const StringC& value,
                                                   KVXWYTInventoryEntityI* after,
                                                   KVXWYTInventoryEntityI** out) {
  if (out == nullptr) return kComInvalidArg;
  *out = nullptr;
  // Holds a reference to the position, so that it stays valid while the next search starts from
  // it.
  RefPtrM<KVXWYTInventoryEntityI> current(after);
  for (;;) {
    RefPtrM<KVXWYTInventoryEntityI> found;
    int32_t status = FindEntity(name, current.Get(), found.Out());
    current.Reset();
    if (status < 0) return status;
    StringC text;
    (void)found->GetAttribute(attribute, &text);
    // An empty value accepts the first child of that name, whatever its attribute holds. A missing
    // attribute reads as empty, so it does not match a value that is not.
    if (value.IsEmpty() || text == value) {
      *out = found.Detach();
      return kComOk;
    }
    current = std::move(found);
  }
}

// Moves the children of that name out of source into this entity. A child whose key is already
// present here is taken out of source too, but not added. Since children moved earlier are found
// as well, two in source with the same key leave one, the first.
int32_t TrkInventoryEntityC::MergeEntities(const StringC& name, const StringC& keyAttribute,
                                           KVXWYTInventoryEntityI* source) {
  if (source == nullptr) return kComInvalidArg;
  static const StringC kEvidence("Evidence", "ascii");
  StringC targetEvidence;
  StringC sourceEvidence;
  (void)GetAttribute(kEvidence, &targetEvidence);
  (void)source->GetAttribute(kEvidence, &sourceEvidence);
  for (;;) {
    RefPtrM<KVXWYTInventoryEntityI> child;
    // Starts from the front each time: the match found before has left source, so the loop ends
    // when none is left. Continuing behind it would fail, because a removed child no longer has
    // source as its parent.
    if (source->FindEntity(name, nullptr, child.Out()) < 0) break;
    // The search's reference keeps the child alive across its removal.
    int32_t status = source->RemoveEntity(child.Get());
    if (status < 0) return status;
    StringC key;
    (void)child->GetAttribute(keyAttribute, &key);
    RefPtrM<KVXWYTInventoryEntityI> existing;
    if (FindEntityByAttribute(name, keyAttribute, key, nullptr, existing.Out()) < 0) {
      StringC evidence;
      (void)child->GetAttribute(kEvidence, &evidence);
      // A child without evidence of its own gets that of source when the two parents differ. With
      // "A" here and "B" on source, an empty child gets "B" and one that says "C" keeps it; with
      // "A" on both, the child is left as it is.
      if (evidence.IsEmpty() && !(targetEvidence == sourceEvidence)) {
        (void)child->SetAttribute(kEvidence, sourceEvidence);
      }
      // Works because the child was removed from source first: Link refuses one that still has a
      // parent.
      status = AddEntity(child.Get(), nullptr);
      if (status < 0) return status;
    }
  }
  return kComOk;
}

// Copies the entity and, by recursion, its subtree. The copy has no parent and comes with one
// reference for the caller. On null, the parts already made are released by their smart pointers.
TrkInventoryEntityC* TrkInventoryEntityC::Clone() {
  RefPtrM<KVXWYTInventoryEntityI> made;
  if (CreateEntity(name_, made.Out()) < 0) return nullptr;
  // The cast is sound because CreateEntity makes exactly this class. Detach and AdoptRef pass the
  // single reference along without changing the count.
  RefPtrM<TrkInventoryEntityC> copy = AdoptRef(static_cast<TrkInventoryEntityC*>(made.Detach()));
  // The values are copied as stored: cleaned already, and keeping what a
  // file or a recorded path gave them.
  for (uint32_t i = 0; i < attributes_.Count(); ++i) {
    const XmlAttributeC* attribute = attributes_.AttributeAt(i);
    if (copy->SetCleanAttribute(attribute->GetName(), attribute->GetValue()) < 0) return nullptr;
  }
  for (TrkInventoryEntityC* child = FirstChild(); child != nullptr; child = child->NextSibling()) {
    // Adopts the reference Clone returns. AddEntity then adds the list's, and the end of the loop
    // body drops this one, leaving the child owned by the copy alone.
    RefPtrM<TrkInventoryEntityC> childCopy = AdoptRef(child->Clone());
    if (childCopy == nullptr) return nullptr;
    (void)copy->AddEntity(childCopy.Get(), nullptr);
  }
  return copy.Detach();
}
