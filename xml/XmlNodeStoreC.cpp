// The node store of a document load.
#include "xml/XmlNodeStoreC.h"

#include <atomic>
#include <new>

#include "common/text/StringC.h"
#include "common/vrdcmn/Vrdcmn.h"

namespace {

// Routes the allocations of XML nodes, their lists and their texts to the store open on the
// calling thread. The constructor makes a store current and remembers the one before it, the
// destructor puts that one back, and the static functions look only at the current one. Nested
// stores must therefore close in reverse order, on the thread that opened them. With none open,
// nodes and texts come from the heap, while the list calls report failure and leave the fallback
// to their caller.
std::atomic<size_t> gNodeBytes{0};
thread_local XmlNodeStoreC* tCurrent = nullptr;

}  // namespace

// Node classes need no more than a pointer's alignment (XmlNodeI makes
// those that ask for more on the heap), so no node is rounded up to the
// heap's 16 bytes.
XmlNodeStoreC::XmlNodeStoreC(bool large)
    : nodes_(&gNodeBytes, alignof(void*), large),
      children_(&gNodeBytes, alignof(void*), large),
      factory_(getStringFactory(1)),
      texts_(large ? factory_->OpenLargeTextStore() : factory_->OpenTextStore()),
      previous_(tCurrent) {
  tCurrent = this;
}

XmlNodeStoreC::~XmlNodeStoreC() {
  // The cached name lists hold strings that may lie in the text store, so they go before it is
  // closed; left to the member's own destruction they would go after.
  cache_.reset();
  tCurrent = previous_;
  if (texts_ != nullptr) factory_->CloseTextStore(texts_);
}

void* XmlNodeStoreC::Allocate(size_t size) {
  if (XmlNodeStoreC* store = tCurrent) {
    if (void* block = store->nodes_.Cut(size)) return block;
  }
  return ::operator new(size);
}

void XmlNodeStoreC::Free(void* block, size_t size) noexcept {
  // The block's address decides, not the current store, so a node can be freed after its store has
  // closed.
  if (block != nullptr && !ChunkStoreC::FreeIfInChunk(block, size)) ::operator delete(block);
}

void* XmlNodeStoreC::CutList(GrowingE kind, size_t size) {
  XmlNodeStoreC* store = tCurrent;
  if (store == nullptr) return nullptr;
  return (kind == GrowingE::kChildren ? store->children_ : store->nodes_).Cut(size);
}

// With 8-byte pointers, a child list going from two entries to three passes size 16 and grown 24.
bool XmlNodeStoreC::GrowLast(GrowingE kind, void* block, size_t size, size_t grown) {
  XmlNodeStoreC* store = tCurrent;
  if (store == nullptr) return false;
  return (kind == GrowingE::kChildren ? store->children_ : store->nodes_)
      .GrowLast(block, size, grown);
}

bool XmlNodeStoreC::InChunk(const void* block) { return ChunkStoreC::InChunk(block); }

XmlNodeStoreC::LoadCacheI* XmlNodeStoreC::Cache() {
  XmlNodeStoreC* store = tCurrent;
  return store != nullptr ? store->cache_.get() : nullptr;
}

void XmlNodeStoreC::SetCache(std::unique_ptr<LoadCacheI> cache) {
  if (XmlNodeStoreC* store = tCurrent) store->cache_ = std::move(cache);
}

StringC XmlNodeStoreC::MakeText(const char* bytes, size_t length) {
  XmlNodeStoreC* store = tCurrent;
  // An open store may still lack a text store; its strings then come from the heap.
  if (store == nullptr || store->texts_ == nullptr) {
    return StringC(bytes, static_cast<int32_t>(length), "vutf8");
  }
  return StringC(
      store->factory_->CreateInTextStore(store->texts_, bytes, static_cast<int32_t>(length)));
}

bool XmlNodeStoreC::IsOpen() { return tCurrent != nullptr; }

size_t XmlNodeStoreC::MappedBytes() { return gNodeBytes.load(std::memory_order_relaxed); }

size_t XmlNodeStoreC::MappedTextBytes() { return getStringFactory(1)->TextStoreBytes(); }
