// Chunks of 2 MiB cut into blocks for the objects of one large piece of
// work (a document load), given back to the system when their last block
// goes.
//
// A store cuts blocks one after the other from chunks mapped for it, so no
// block carries a heap header. The first chunk keeps ordinary pages, taken
// as they are touched, so a small piece of work holds no more than the
// pages it touched; the chunks after it take all their pages in one call
// when they are mapped, so a large piece of work (a document load) takes
// no page fault a block: huge pages where the system hands them out
// unasked, never by asking for them, which on a machine whose memory is
// fragmented stalls each fault while the kernel compacts memory. A store
// made for work known to be large (a file scan's records) asks for huge
// pages from its first chunk on, and maps each next chunk before it needs
// it: a thread of its own takes that chunk's pages while the store cuts
// from the one before, so the store's own thread never waits for fresh
// pages to be cleared (on a virtual machine, whose host may hand out each
// page of memory new to the guest only when it is touched, the larger
// part of a scan's cost for its records).
//
// A chunk counts the blocks cut from it that are still alive, plus one
// while the store still cuts from it; it is unmapped when that count
// reaches 0. So every byte goes back once the blocks are freed, whichever
// thread frees them and in whatever order, and a block that outlives the
// rest keeps only its own chunk. FreeIfInChunk tells a block of a chunk
// from any other by a bitmap of the 2 MiB spans that are chunks, one for
// each copy of this code in the process (each deliverable frees what its
// own copy cut).
//
// A store cuts on one thread at a time; blocks are freed on any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <future>

class ChunkStoreC {
 public:
  // mapped: the bytes of the chunks of stores of one kind, kept up to date
  // as chunks come and go (it must outlive every chunk). align: the
  // alignment of every block, a power of two up to 16 (as the heap aligns).
  // hugeFromFirst: the first chunk asks for huge pages as the later ones do.
  explicit ChunkStoreC(std::atomic<size_t>* mapped, size_t align = 16, bool hugeFromFirst = false);
  // Stops cutting: chunks with living blocks stay until their last block
  // is freed.
  ~ChunkStoreC();
  ChunkStoreC(const ChunkStoreC&) = delete;
  ChunkStoreC& operator=(const ChunkStoreC&) = delete;

  // A block of size bytes aligned as the store aligns; null when it is too
  // large for a chunk or no chunk can be mapped (the caller then takes the
  // heap).
  void* Cut(size_t size);
  // Grows the block of Cut last (of size bytes) to grown bytes where it
  // lies, when the chunk has room behind it: true; false (and nothing
  // done) for any other block or when the room is short.
  bool GrowLast(void* block, size_t size, size_t grown);
  // Whether block was cut from a chunk (of any store) still mapped.
  static bool InChunk(const void* block) noexcept;
  // Gives back a block of Cut and returns true; false (and nothing done)
  // for a block that is not in a chunk. size is the size it was cut with,
  // or less.
  static bool FreeIfInChunk(void* block, size_t size) noexcept;

 private:
  struct ChunkT;
  // How a chunk takes its pages: as touched (ordinary ones), all at once
  // when mapped, or asking for huge pages.
  enum class PagesE { kTouched, kWhole, kHuge };

  // A chunk with its pages as pages says: the one mapped ahead when there
  // is one; null when none can be mapped.
  ChunkT* NextChunk(PagesE pages);
  // Maps the next chunk of huge pages and takes its pages on a thread.
  void MapAhead();

  std::atomic<size_t>* mapped_;
  size_t align_;
  bool hugeFromFirst_;
  // A large store's next chunk, being mapped ahead.
  std::future<ChunkT*> ahead_;
  ChunkT* chunk_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  uint32_t chunks_ = 0;
  uint32_t cuts_ = 0;  // blocks cut from chunk_
};
