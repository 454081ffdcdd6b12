// The node store of a document load.
//
// A load makes a handful of small node objects a record, and most of its
// time went to the first write of the fresh heap pages they land on. While
// a store is open on a thread, the nodes made on that thread (XmlNodeI's
// operator new) are cut one after the other from chunks of 2 MiB mapped for
// the load; the chunks after the first ask for huge pages, so a large
// document takes one page fault a chunk instead of one every 4 KiB. The
// first chunk keeps ordinary pages, so a small document holds no more than
// the pages it touched.
//
// A chunk counts the nodes cut from it that are still alive, plus one while
// the store still cuts from it; it is unmapped when that count reaches 0.
// So every byte goes back to the system once the nodes of the load are
// deleted, whichever thread deletes them and in whatever order, and a node
// that outlives its document keeps only its own chunk. Strings are never
// put in a store: a text copied out of a document does not depend on it.
//
// Nodes made with no store open on the thread come from the heap, as do
// blocks too large for a chunk; XmlNodeStoreC::Free tells the two apart by
// a process-wide bitmap of the 2 MiB spans that are chunks.
#pragma once

#include <cstddef>
#include <cstdint>

class XmlNodeStoreC {
 public:
  // Opens the store on the calling thread (a store opened inside another
  // one takes over until it closes).
  XmlNodeStoreC();
  // Closes it: the thread's earlier store, if any, cuts again. Chunks with
  // living nodes stay until their last node is freed.
  ~XmlNodeStoreC();
  XmlNodeStoreC(const XmlNodeStoreC&) = delete;
  XmlNodeStoreC& operator=(const XmlNodeStoreC&) = delete;

  // A block of size bytes aligned as the heap aligns: from the thread's
  // open store, else from the heap. Raises std::bad_alloc.
  static void* Allocate(size_t size);
  // Gives back a block of Allocate; size is the size it was asked with.
  static void Free(void* block, size_t size) noexcept;

  // The bytes of all chunks mapped in the process now.
  static size_t MappedBytes();

 private:
  struct ChunkT;
  void* Cut(size_t size);

  ChunkT* chunk_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  uint32_t chunks_ = 0;
  XmlNodeStoreC* previous_;
};
