// The node store of a document load.
//
// A load makes a handful of small node objects and strings a record, and
// most of its time went to the heap and to the first write of the fresh
// pages they land on. While a store is open on a thread, the nodes made on
// that thread (XmlNodeI's operator new) are cut one after the other from
// chunks mapped for the load (common/system/ChunkStoreC.h), and so are the
// strings the parser makes of the document's names, values and texts
// (through the string factory, whose strings are freed where they were
// made). A chunk is unmapped when the last node or string cut from it is
// freed: every byte goes back to the system once the load's nodes and the
// strings copied out of them are gone, whichever thread frees them and in
// whatever order. A node or string that outlives its document keeps only
// its own chunk; nodes and strings never share a chunk.
//
// The attributes and the children of an element are one block each, which
// grows an entry at a time as the element is built. While a store is open
// the attributes are cut from the node chunks (right behind their element,
// as the parser sets them all before anything else is made) and the child
// lists from chunks of their own (where a list is still the last one cut
// when its element gets its next leaf child): either block is most often
// the last one cut when it has to grow, and then grows where it lies, so a
// loaded element holds exactly the entries it has.
//
// Nodes made with no store open on the thread come from the heap, as do
// blocks too large for a chunk; XmlNodeStoreC::Free tells the two apart.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/system/ChunkStoreC.h"

class StringC;
class StringImplFactoryI;

class XmlNodeStoreC {
 public:
  // Opens the store on the calling thread (a store opened inside another
  // one takes over until it closes).
  XmlNodeStoreC();
  // Closes it: the thread's earlier store, if any, cuts again. Chunks with
  // living nodes or strings stay until their last one is freed.
  ~XmlNodeStoreC();
  XmlNodeStoreC(const XmlNodeStoreC&) = delete;
  XmlNodeStoreC& operator=(const XmlNodeStoreC&) = delete;

  // A block of size bytes aligned to 8 bytes: from the thread's open
  // store, else from the heap. Raises std::bad_alloc.
  static void* Allocate(size_t size);
  // Gives back a block of Allocate or AllocateList; size is the size it
  // was asked or last grown with.
  static void Free(void* block, size_t size) noexcept;

  // The kinds of block that grow where they lie.
  enum class GrowingE { kAttributes, kChildren };
  // Whether a store is open on the calling thread.
  static bool Cutting();
  // A block of size bytes aligned to 8 bytes for entries of that kind:
  // from the thread's open store when it is no larger than kLargestList,
  // else from the heap. Raises std::bad_alloc.
  static void* AllocateList(GrowingE kind, size_t size);
  // Grows the block of that kind cut last from the thread's open store
  // from size to grown bytes where it lies: true; false (nothing done)
  // for any other block or when its chunk is short of room.
  static bool GrowLast(GrowingE kind, void* block, size_t size, size_t grown);
  static constexpr size_t kLargestList = 512;

  // Well-formed UTF-8 (as the parser hands it out) as a string: in the
  // thread's open store, else from the heap.
  static StringC MakeText(const char* bytes, size_t length);

  // The bytes of the chunks of nodes mapped in the process now.
  static size_t MappedBytes();
  // The same for the chunks of strings.
  static size_t MappedTextBytes();

 private:
  ChunkStoreC nodes_;
  ChunkStoreC children_;
  StringImplFactoryI* factory_;
  void* texts_;  // the string factory's store of this load, or null
  XmlNodeStoreC* previous_;
};
