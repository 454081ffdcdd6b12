// Chunks cut into blocks, unmapped when their last block goes.
#include "common/system/ChunkStoreC.h"

#include <sys/mman.h>

#include <future>
#include <mutex>
#include <new>
#include <system_error>

#include "os/status/IgnoreStatus.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#define WY_CHUNK_STORE_SANITIZED 1
#endif

namespace {

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

constexpr size_t kChunkShift = 21;
constexpr size_t kChunkBytes = size_t{1} << kChunkShift;
constexpr size_t kMostAlign = 16;
// User addresses stay below 2^47 unless a mapping asks for more.
constexpr size_t kAddressBits = 47;
constexpr size_t kSpans = size_t{1} << (kAddressBits - kChunkShift);
constexpr size_t kBitmapBytes = kSpans / 8;

// One bit a 2 MiB span of the address space: set while the span is a chunk.
// Mapped on the first chunk, never written where no chunk ever was, so it
// takes a few pages of memory however large it is.
std::atomic<std::atomic<uint64_t>*> gBitmap{nullptr};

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

size_t RoundUp(size_t size, size_t align) { return (size + align - 1) & ~(align - 1); }

}  // namespace

struct ChunkStoreC::ChunkT {
  // Living blocks, plus kCutting while a store cuts from the chunk: the
  // store counts its cuts itself and settles them when it lets the chunk
  // go, so a cut costs no atomic operation (a chunk holds far fewer
  // blocks than kCutting).
  static constexpr uint32_t kCutting = 1u << 30;
  std::atomic<uint32_t> live{kCutting};
  std::atomic<size_t>* mapped;

  static constexpr size_t kHeader = 64;

  explicit ChunkT(std::atomic<size_t>* counter) : mapped(counter) {}

  char* First() { return reinterpret_cast<char*>(this) + kHeader; }
  char* End() { return reinterpret_cast<char*>(this) + kChunkBytes; }

  // A chunk of 2 MiB on a 2 MiB boundary, its pages as pages says; null
  // when none can be mapped.
  static ChunkT* Map(PagesE pages, std::atomic<size_t>* counter) {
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
    switch (pages) {
      case PagesE::kTouched:
        // Even where huge pages are the system's default, the first chunk
        // of a store holds only the pages its blocks touch.
        IgnoreStatus(madvise(chunk, kChunkBytes, MADV_NOHUGEPAGE),
                     "the chunk works with any pages; it may only hold more than it needs");
        break;
      case PagesE::kWhole:
        // Every page at once, in one call rather than one fault each: huge
        // ones where the system gives them unasked, never by compacting
        // memory for them (which asking for huge pages may do, stalling
        // each fault on a busy machine).
        IgnoreStatus(madvise(chunk, kChunkBytes, MADV_POPULATE_WRITE),
                     "a kernel without it faults the pages in as they are touched");
        break;
      case PagesE::kHuge:
        IgnoreStatus(madvise(chunk, kChunkBytes, MADV_HUGEPAGE),
                     "huge pages only speed it up; the memory works either way");
        break;
    }
    const size_t span = Span(chunk);
    bitmap[span / 64].fetch_or(SpanBit(span), std::memory_order_release);
    counter->fetch_add(kChunkBytes, std::memory_order_relaxed);
#if defined(WY_CHUNK_STORE_SANITIZED)
    // The blocks may hold the only references to heap blocks: the leak
    // check must see them. Nothing is handed out yet.
    __lsan_register_root_region(chunk, kChunkBytes);
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(chunk) + kHeader, kChunkBytes - kHeader);
#endif
    return new (chunk) ChunkT(counter);
  }

  // Drops count counts; the last unmaps the chunk.
  void Release(uint32_t count = 1) {
    if (live.fetch_sub(count, std::memory_order_acq_rel) != count) return;
    const size_t span = Span(this);
    gBitmap.load(std::memory_order_relaxed)[span / 64].fetch_and(~SpanBit(span),
                                                                 std::memory_order_acq_rel);
    mapped->fetch_sub(kChunkBytes, std::memory_order_relaxed);
#if defined(WY_CHUNK_STORE_SANITIZED)
    ASAN_UNPOISON_MEMORY_REGION(this, kChunkBytes);
    __lsan_unregister_root_region(this, kChunkBytes);
#endif
    this->~ChunkT();
    munmap(this, kChunkBytes);
  }
};

ChunkStoreC::ChunkStoreC(std::atomic<size_t>* mapped, size_t align, bool hugeFromFirst)
    : mapped_(mapped),
      align_(align == 0 || align > kMostAlign ? kMostAlign : align),
      hugeFromFirst_(hugeFromFirst) {
  if (hugeFromFirst_) MapAhead();
}

ChunkStoreC::~ChunkStoreC() {
  if (ahead_.valid()) {
    if (ChunkT* chunk = ahead_.get()) chunk->Release(ChunkT::kCutting);
  }
  if (chunk_ != nullptr) chunk_->Release(ChunkT::kCutting - cuts_);
}

ChunkStoreC::ChunkT* ChunkStoreC::NextChunk(PagesE pages) {
  if (pages != PagesE::kHuge) return ChunkT::Map(pages, mapped_);
  ChunkT* chunk = ahead_.valid() ? ahead_.get() : nullptr;
  if (chunk == nullptr) chunk = ChunkT::Map(pages, mapped_);
  if (chunk != nullptr) MapAhead();
  return chunk;
}

void ChunkStoreC::MapAhead() {
  std::atomic<size_t>* const mapped = mapped_;
  try {
    ahead_ = std::async(std::launch::async, [mapped] {
      ChunkT* chunk = ChunkT::Map(PagesE::kHuge, mapped);
      if (chunk != nullptr) {
        IgnoreStatus(madvise(chunk, kChunkBytes, MADV_POPULATE_WRITE),
                     "a kernel without it faults the pages in as they are touched");
      }
      return chunk;
    });
  } catch (const std::system_error&) {
    // The next chunk is mapped when it is needed.
  }
}

void* ChunkStoreC::Cut(size_t size) {
  size = RoundUp(size, align_);
  if (size > static_cast<size_t>(end_ - next_)) {
    if (size > kChunkBytes - ChunkT::kHeader) return nullptr;
    const PagesE pages = hugeFromFirst_ ? PagesE::kHuge
                         : chunks_ == 0 ? PagesE::kTouched
                                        : PagesE::kWhole;
    ChunkT* chunk = NextChunk(pages);
    if (chunk == nullptr) return nullptr;
    if (chunk_ != nullptr) chunk_->Release(ChunkT::kCutting - cuts_);
    chunk_ = chunk;
    cuts_ = 0;
    ++chunks_;
    next_ = chunk->First();
    end_ = chunk->End();
  }
  void* block = next_;
  next_ += size;
  ++cuts_;
#if defined(WY_CHUNK_STORE_SANITIZED)
  ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
  return block;
}

bool ChunkStoreC::GrowLast(void* block, size_t size, size_t grown) {
  size = RoundUp(size, align_);
  grown = RoundUp(grown, align_);
  if (block == nullptr || static_cast<char*>(block) + size != next_ || grown < size ||
      grown - size > static_cast<size_t>(end_ - next_)) {
    return false;
  }
#if defined(WY_CHUNK_STORE_SANITIZED)
  ASAN_UNPOISON_MEMORY_REGION(next_, grown - size);
#endif
  next_ += grown - size;
  return true;
}

bool ChunkStoreC::InChunk(const void* block) noexcept {
  if (block == nullptr) return false;
  std::atomic<uint64_t>* bitmap = gBitmap.load(std::memory_order_acquire);
  const size_t span = Span(block);
  return bitmap != nullptr && span < kSpans &&
         (bitmap[span / 64].load(std::memory_order_acquire) & SpanBit(span)) != 0;
}

bool ChunkStoreC::FreeIfInChunk(void* block, size_t size) noexcept {
  if (!InChunk(block)) return false;
#if defined(WY_CHUNK_STORE_SANITIZED)
  ASAN_POISON_MEMORY_REGION(block, size);
#else
  (void)size;
#endif
  reinterpret_cast<ChunkT*>(reinterpret_cast<uintptr_t>(block) & ~(kChunkBytes - 1))->Release();
  return true;
}
