// The node store of a document load.
#include "xml/XmlNodeStoreC.h"

#include <sys/mman.h>

#include <atomic>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define WY_XML_STORE_SANITIZED 1
#endif

namespace {

constexpr size_t kChunkShift = 21;
constexpr size_t kChunkBytes = size_t{1} << kChunkShift;
constexpr size_t kAlign = 16;
// User addresses stay below 2^47 unless a mapping asks for more.
constexpr size_t kAddressBits = 47;
constexpr size_t kSpans = size_t{1} << (kAddressBits - kChunkShift);
constexpr size_t kBitmapBytes = kSpans / 8;

// One bit a 2 MiB span of the address space: set while the span is a chunk.
// Mapped on the first chunk, never written where no chunk ever was, so it
// takes a few pages of memory however large it is.
std::atomic<std::atomic<uint64_t>*> gBitmap{nullptr};
std::atomic<size_t> gMappedBytes{0};
thread_local XmlNodeStoreC* tCurrent = nullptr;

std::atomic<uint64_t>* Bitmap() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* map = mmap(nullptr, kBitmapBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map != MAP_FAILED) gBitmap.store(static_cast<std::atomic<uint64_t>*>(map));
  });
  return gBitmap.load(std::memory_order_acquire);
}

size_t Span(const void* address) { return reinterpret_cast<uintptr_t>(address) >> kChunkShift; }

uint64_t SpanBit(size_t span) { return uint64_t{1} << (span % 64); }

size_t RoundUp(size_t size) { return (size + kAlign - 1) & ~(kAlign - 1); }

}  // namespace

struct XmlNodeStoreC::ChunkT {
  // Living blocks, plus one while a store cuts from the chunk.
  std::atomic<uint32_t> live{1};

  static constexpr size_t kHeader = 64;

  char* First() { return reinterpret_cast<char*>(this) + kHeader; }
  char* End() { return reinterpret_cast<char*>(this) + kChunkBytes; }

  // A chunk of 2 MiB on a 2 MiB boundary; null when none can be mapped.
  static ChunkT* Map(bool hugePages) {
    std::atomic<uint64_t>* bitmap = Bitmap();
    if (bitmap == nullptr) return nullptr;
    void* map =
        mmap(nullptr, 2 * kChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    const auto start = reinterpret_cast<uintptr_t>(map);
    const uintptr_t aligned = (start + kChunkBytes - 1) & ~(kChunkBytes - 1);
    if (aligned > start) munmap(map, aligned - start);
    if (aligned + kChunkBytes < start + 2 * kChunkBytes) {
      munmap(reinterpret_cast<void*>(aligned + kChunkBytes),
             start + 2 * kChunkBytes - aligned - kChunkBytes);
    }
    void* chunk = reinterpret_cast<void*>(aligned);
    if (Span(chunk) >= kSpans) {
      munmap(chunk, kChunkBytes);
      return nullptr;
    }
    // Even where huge pages are the system's default, the first chunk of a
    // load holds only the pages its nodes touch.
    (void)madvise(chunk, kChunkBytes, hugePages ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    const size_t span = Span(chunk);
    bitmap[span / 64].fetch_or(SpanBit(span), std::memory_order_release);
    gMappedBytes.fetch_add(kChunkBytes, std::memory_order_relaxed);
#if defined(WY_XML_STORE_SANITIZED)
    // The nodes hold the only references to their strings: the leak check
    // must see them. Nothing is handed out yet.
    __lsan_register_root_region(chunk, kChunkBytes);
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(chunk) + kHeader, kChunkBytes - kHeader);
#endif
    return new (chunk) ChunkT;
  }

  // Drops one count; the last unmaps the chunk.
  void Release() {
    if (live.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    const size_t span = Span(this);
    gBitmap.load(std::memory_order_relaxed)[span / 64].fetch_and(~SpanBit(span),
                                                                 std::memory_order_acq_rel);
    gMappedBytes.fetch_sub(kChunkBytes, std::memory_order_relaxed);
#if defined(WY_XML_STORE_SANITIZED)
    ASAN_UNPOISON_MEMORY_REGION(this, kChunkBytes);
    __lsan_unregister_root_region(this, kChunkBytes);
#endif
    this->~ChunkT();
    munmap(this, kChunkBytes);
  }
};

XmlNodeStoreC::XmlNodeStoreC() : previous_(tCurrent) { tCurrent = this; }

XmlNodeStoreC::~XmlNodeStoreC() {
  tCurrent = previous_;
  if (chunk_ != nullptr) chunk_->Release();
}

void* XmlNodeStoreC::Cut(size_t size) {
  size = RoundUp(size);
  if (size > static_cast<size_t>(end_ - next_)) {
    if (size > kChunkBytes - ChunkT::kHeader) return nullptr;
    ChunkT* chunk = ChunkT::Map(chunks_ != 0);
    if (chunk == nullptr) return nullptr;
    if (chunk_ != nullptr) chunk_->Release();
    chunk_ = chunk;
    ++chunks_;
    next_ = chunk->First();
    end_ = chunk->End();
  }
  void* block = next_;
  next_ += size;
  chunk_->live.fetch_add(1, std::memory_order_relaxed);
#if defined(WY_XML_STORE_SANITIZED)
  ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
  return block;
}

void* XmlNodeStoreC::Allocate(size_t size) {
  if (XmlNodeStoreC* store = tCurrent) {
    if (void* block = store->Cut(size)) return block;
  }
  return ::operator new(size);
}

void XmlNodeStoreC::Free(void* block, size_t size) noexcept {
  if (block == nullptr) return;
  std::atomic<uint64_t>* bitmap = gBitmap.load(std::memory_order_acquire);
  const size_t span = Span(block);
  if (bitmap == nullptr || span >= kSpans ||
      (bitmap[span / 64].load(std::memory_order_acquire) & SpanBit(span)) == 0) {
    ::operator delete(block);
    return;
  }
#if defined(WY_XML_STORE_SANITIZED)
  ASAN_POISON_MEMORY_REGION(block, RoundUp(size));
#else
  (void)size;
#endif
  reinterpret_cast<ChunkT*>(reinterpret_cast<uintptr_t>(block) & ~(kChunkBytes - 1))->Release();
}

size_t XmlNodeStoreC::MappedBytes() { return gMappedBytes.load(std::memory_order_relaxed); }
