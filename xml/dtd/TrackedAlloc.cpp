// Tracked allocation of the validating parser.
#include "xml/dtd/TrackedAlloc.h"

#include <cstring>

#include "platform/streams/InputStreamC.h"
#include "platform/toolkit/wyk_ListC.h"
#include "xml/dtd/ContentModel.h"
#include "xml/dtd/Document.h"
#include "xml/dtd/ElementDecl.h"
#include "xml/dtd/ElementImpl.h"
#include "xml/dtd/Parser.h"

namespace {

// One record: the object and its kind.
struct TrackRecordT {
  void* object;
  int32_t kind;
};

// Records come from blocks of a pool, all given back by the bulk free, so
// a record costs no allocation of its own.
struct RecordBlockT {
  static constexpr size_t kRecords = 1024;
  RecordBlockT* next = nullptr;
  size_t used = 0;
  TrackRecordT records[kRecords];
};

bool gTracking = false;
// Made on first use, never by a static initialiser; freed by
// ReleaseTrackingList.
wyk_ListC* gList = nullptr;
RecordBlockT* gBlocks = nullptr;
size_t gCount = 0;

// Hands out the slots of the head block in order. When all 1024 are used, a fresh block becomes
// the head, so the 1025th record is slot 0 of a second block. Slots are not given back one by one;
// ResetRecords reclaims them together.
TrackRecordT* NewRecord() {
  if (gBlocks == nullptr || gBlocks->used == RecordBlockT::kRecords) {
    auto* block = new RecordBlockT;
    block->next = gBlocks;
    gBlocks = block;
  }
  return &gBlocks->records[gBlocks->used++];
}

// Keeps one block for the next parse.
void ResetRecords() {
  // Deletes from the newest block back to the oldest, the one with no next, and reopens that one
  // by zeroing its count. This must run after the list is emptied, as its items point into these
  // blocks.
  while (gBlocks != nullptr && gBlocks->next != nullptr) {
    RecordBlockT* next = gBlocks->next;
    delete gBlocks;
    gBlocks = next;
  }
  if (gBlocks != nullptr) gBlocks->used = 0;
}

// T must be a complete type here so that its destructor runs; the class headers above are included
// for that.
template <typename T>
void Delete(void* pointer) {
  delete static_cast<T*>(pointer);
}

}  // namespace

// The block comes from plain operator new with no constructor run, which is what the default case
// of FreeTrackedObject gives back.
void* TrackedAlloc(size_t size, int32_t kind) {
  void* block = ::operator new(size);
  TrackAllocation(block, kind);
  return block;
}

void TrackAllocation(void* pointer, int32_t kind) {
  if (!gTracking || pointer == nullptr) return;
  try {
    if (gList == nullptr) gList = new wyk_ListC(false, false);
    TrackRecordT* record = NewRecord();
    record->object = pointer;
    record->kind = kind;
    // A slot taken for an insert that fails stays used but is on no list, so the bulk free does
    // not release its object a second time.
    if (gList->Insert(record) == nullptr) throw std::bad_alloc();
    ++gCount;
  } catch (...) {
    // The caller gets the exception instead of the pointer, so the object is released here or it
    // would leak.
    FreeTrackedObject(pointer, kind);
    throw;
  }
}

char* TrackedStrDup(const char* text) {
  if (text == nullptr) return nullptr;
  return TrackedStrDup(text, std::strlen(text));
}

char* TrackedStrDup(const char* text, size_t length) {
  auto* copy = static_cast<char*>(TrackedAlloc(length + 1, kTrackText));
  if (length > 0) std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

void SetAllocationTracking(bool on) { gTracking = on; }

bool IsAllocationTracking() { return gTracking; }

size_t TrackedAllocationCount() { return gCount; }

bool FreeTrackedAllocations() {
  if (gList == nullptr) return true;
  // The pending error may be one of the records.
  ClearPendingParseError();
  // The head is fetched anew on each pass because the previous one has been removed. The record is
  // still readable after Remove, since its slot lies in a pool block that lives until
  // ResetRecords.
  while (wyk_ListC::NodeT* head = gList->Head()) {
    auto* record = static_cast<TrackRecordT*>(head->item);
    gList->Remove(record);
    FreeTrackedObject(record->object, record->kind);
  }
  gCount = 0;
  ResetRecords();
  return true;
}

void ReleaseTrackingList() {
  (void)FreeTrackedAllocations();
  delete gList;
  gList = nullptr;
  // The bulk free leaves at most one block, so a single delete empties the pool.
  delete gBlocks;
  gBlocks = nullptr;
}

// The pointer is cast straight from void* to the type of its kind, so it must have been recorded
// with exactly that type. A new kind needs a case here unless plain operator delete suits it.
void FreeTrackedObject(void* pointer, int32_t kind) {
  if (pointer == nullptr) return;
  switch (kind) {
    case kTrackAttDef:
      Delete<AttDef>(pointer);
      break;
    case kTrackAttribute:
      Delete<Attribute>(pointer);
      break;
    case kTrackAttributes:
      Delete<Attributes>(pointer);
      break;
    case kTrackBitSet:
      Delete<BitSet>(pointer);
      break;
    case kTrackBitSetArray:
      // Made with new[], so delete[] has to run the destructor of each item.
      delete[] static_cast<BitSet*>(pointer);
      break;
    case kTrackChoice:
      Delete<Choice>(pointer);
      break;
    case kTrackClosure:
      Delete<Closure>(pointer);
      break;
    case kTrackContentModel:
      Delete<ContentModel>(pointer);
      break;
    case kTrackContext:
      Delete<Context>(pointer);
      break;
    case kTrackDocument:
      Delete<Document>(pointer);
      break;
    case kTrackElementDecl:
      Delete<ElementDecl>(pointer);
      break;
    case kTrackElementFactory:
      Delete<ElementFactoryImpl>(pointer);
      break;
    case kTrackElementImpl:
      Delete<ElementImpl>(pointer);
      break;
    case kTrackElementVectorEnum:
      Delete<ElementVectorEnum>(pointer);
      break;
    case kTrackEntity:
      Delete<Entity>(pointer);
      break;
    case kTrackEntityReader:
      Delete<EntityReader>(pointer);
      break;
    case kTrackEnumWrapper:
      Delete<EnumWrapper>(pointer);
      break;
    case kTrackIdCheck:
      Delete<IDCheck>(pointer);
      break;
    case kTrackInputStream:
    case kTrackStream:
      // The most-derived stream, through its virtual destructor.
      delete static_cast<InputStreamC*>(pointer);
      break;
    case kTrackBitSetMap:
      Delete<map_BitSetKey>(pointer);
      break;
    case kTrackName:
      Delete<Name>(pointer);
      break;
    case kTrackNameArray:
      delete[] static_cast<Name*>(pointer);
      break;
    case kTrackNameToValueEnum:
      Delete<NameToValueEnum>(pointer);
      break;
    case kTrackNode:
      Delete<Node>(pointer);
      break;
    case kTrackNotation:
      Delete<Notation>(pointer);
      break;
    case kTrackParseException:
      Delete<ParseException>(pointer);
      break;
    case kTrackParser:
      Delete<Parser>(pointer);
      break;
    case kTrackSequence:
      Delete<Sequence>(pointer);
      break;
    case kTrackTerminal:
      Delete<Terminal>(pointer);
      break;
    case kTrackVector:
      Delete<stl_VectorC>(pointer);
      break;
    default:
      // Texts, integers, integer rows and plain blocks.
      ::operator delete(pointer);
      break;
  }
}
