// The name-space tree of the class registry and its class tables.
#include "platform/com/ComNameSpaceC.h"

#include "foundation/text/System8ViewC.h"
#include "os/com/ComInterfaces.h"
#include "os/status/StatusCodes.h"

ComClassEntryC::~ComClassEntryC() { HashTableC::Detach(this); }

bool ComClassEntryC::KeyEquals(const void* key, HashTableC* /*table*/) {
  const StringC& other = *static_cast<const StringC*>(key);
  return other.Length() == name_.Length() && other.Compare(name_) == 0;
}

ComClassTableC::~ComClassTableC() { DeleteAll(); }

uint32_t ComClassTableC::HashKey(const StringC& key) {
  Utf8ViewC bytes(key);
  return HashString(bytes.Bytes());
}

ComNameSpaceC::ComNameSpaceC(const StringC& name, ComNameSpaceC* parent)
    : name_(name.ToLower()), parent_(parent) {}

ComNameSpaceC::~ComNameSpaceC() {
  if (parent_ != nullptr) parent_->children_.Remove(this);
  // Each child unlinks itself from this list as it goes.
  while (!children_.IsEmpty()) {
    auto* child = static_cast<ComNameSpaceC*>(children_.Head()->data);
    delete child;
  }
}

bool ComNameSpaceC::SplitName(const StringC& name, StringC* first, StringC* rest) {
  const int32_t colon = name.Find(':');
  const int32_t dot = name.Find('.');
  *first = StringC();
  *rest = name.ToLower();
  if (colon < 0) return true;
  if (dot >= 0 && dot < colon) {
    *first = name.Substring(0, dot).ToLower();
    *rest = name.Substring(dot + 1).ToLower();
    return false;
  }
  *first = name.Substring(0, colon).ToLower();
  *rest = name.Substring(colon + 1).ToLower();
  return true;
}

StringC ComNameSpaceC::LeafName(const StringC& name) {
  const int32_t colon = name.Find(':');
  return (colon < 0 ? name : name.Substring(colon + 1)).ToLower();
}

ComNameSpaceC* ComNameSpaceC::Child(const StringC& name) {
  RingListC::NodeT* head = children_.Head();
  if (head == nullptr) return nullptr;
  RingListC::NodeT* node = head;
  do {
    auto* child = static_cast<ComNameSpaceC*>(node->data);
    if (child->name_ == name) return child;
    node = node->next;
  } while (node != head);
  return nullptr;
}

ComNameSpaceC* ComNameSpaceC::FindNameSpace(const StringC& name) {
  StringC first;
  StringC rest;
  const bool leaf = SplitName(name, &first, &rest);
  if (leaf && first == name_) return this;
  ComNameSpaceC* child = Child(first);
  if (child == nullptr) return nullptr;
  return leaf ? child : child->FindNameSpace(rest);
}

void ComNameSpaceC::CreateNameSpace(const StringC& name) {
  StringC first;
  StringC rest;
  const bool leaf = SplitName(name, &first, &rest);
  if (first.IsEmpty()) return;
  ComNameSpaceC* next = FindNameSpace(first + StringC(":"));
  if (next == nullptr) {
    next = new ComNameSpaceC(first, this);
    children_.Insert(next, nullptr, false);
  }
  // After a ":" only the leaf is left: no further name space to make.
  if (!leaf) next->CreateNameSpace(rest);
}

int32_t ComNameSpaceC::AddClass(const StringC& name, const GuidT& clsid) {
  auto* entry = new ComClassEntryC(LeafName(name), clsid);
  delete static_cast<ComClassEntryC*>(classes_.Replace(entry));
  return kComOk;
}

int32_t ComNameSpaceC::RemoveClass(const StringC& name) {
  const StringC leaf = LeafName(name);
  delete static_cast<ComClassEntryC*>(classes_.Remove(&leaf));
  return kComOk;
}

int32_t ComNameSpaceC::FindClass(const StringC& name, GuidT* out) {
  *out = GuidT{};
  const StringC leaf = LeafName(name);
  auto* entry = static_cast<ComClassEntryC*>(classes_.Find(&leaf));
  if (entry == nullptr) return kRegdbClassNotReg;
  *out = entry->ClassId();
  return kComOk;
}
