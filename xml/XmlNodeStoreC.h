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
// The attribute values and the children of an element are one block each,
// which grows an entry at a time as the element is built. While a store is
// open the first is cut from the chunks: the values from the node chunks
// (right behind their element, as the parser sets them all before anything
// else is made), the child lists from chunks of their own (where a list is
// still the last one cut when its element gets its next leaf child). A
// block of a chunk holds exactly its entries: it grows only where it lies,
// as long as it is the last one cut; one that cannot moves to the heap. The
// names of the attributes are lists shared by the elements of a load that
// set the same names in the same order (xml/XmlNodes.cpp), found through a
// cache that lives as long as the store.
//
// Nodes made with no store open on the thread come from the heap, as do
// blocks too large for a chunk; XmlNodeStoreC::Free tells the two apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/system/ChunkStoreC.h"

class StringC;
class StringImplFactoryI;

class XmlNodeStoreC {
 public:
  // Opens the store on the calling thread (a store opened inside another
  // one takes over until it closes).
  XmlNodeStoreC() : XmlNodeStoreC(false) {}
  // The same; with large, for work known to fill more than a chunk (a file
  // scan's records), whose chunks take huge pages from the first one (see
  // common/system/ChunkStoreC.h).
  explicit XmlNodeStoreC(bool large);
  // Closes it: the thread's earlier store, if any, cuts again. Chunks with
  // living nodes or strings stay until their last one is freed.
  ~XmlNodeStoreC();
  XmlNodeStoreC(const XmlNodeStoreC&) = delete;
  XmlNodeStoreC& operator=(const XmlNodeStoreC&) = delete;

  // A block of size bytes aligned to 8 bytes: from the thread's open
  // store, else from the heap. Raises std::bad_alloc.
  static void* Allocate(size_t size);
  // Gives back a block of Allocate, CutList or the heap; size is the size
  // it was asked or last grown with, or less.
  static void Free(void* block, size_t size) noexcept;

  // The kinds of block that grow where they lie.
  enum class GrowingE { kValues, kChildren };
  // A block of size bytes aligned to 8 bytes for entries of that kind, cut
  // from the thread's open store; null when none is open or it has no room.
  static void* CutList(GrowingE kind, size_t size);
  // Grows the block of that kind cut last from the thread's open store
  // from size to grown bytes where it lies: true; false (nothing done)
  // for any other block or when its chunk is short of room.
  static bool GrowLast(GrowingE kind, void* block, size_t size, size_t grown);
  // Whether block lies in a chunk (a block of CutList holds exactly its
  // entries).
  static bool InChunk(const void* block);

  // What the node classes keep while a load runs, dropped with the store.
  class LoadCacheI {
   public:
    virtual ~LoadCacheI() = default;
  };
  // The cache of the thread's open store; null when there is none yet or
  // no store is open.
  static LoadCacheI* Cache();
  // Hands the open store its cache; dropped at once when none is open.
  static void SetCache(std::unique_ptr<LoadCacheI> cache);

  // Well-formed UTF-8 (as the parser hands it out) as a string: in the
  // thread's open store, else from the heap.
  static StringC MakeText(const char* bytes, size_t length);

  // Whether a store is open on the calling thread.
  static bool IsOpen();

  // The bytes of the chunks of nodes mapped in the process now.
  static size_t MappedBytes();
  // The same for the chunks of strings.
  static size_t MappedTextBytes();

 private:
  ChunkStoreC nodes_;
  ChunkStoreC children_;
  std::unique_ptr<LoadCacheI> cache_;
  StringImplFactoryI* factory_;
  void* texts_;  // the string factory's store of this load, or null
  XmlNodeStoreC* previous_;
};
