// Tracked allocation of the validating parser.
//
// Every object, text and array the validating parser makes is recorded,
// with a kind code, in one process-wide tracking list while tracking is on.
// The parser's objects point at each other freely and none deletes another;
// the caller frees everything recorded so far in one call
// (FreeTrackedAllocations) once it has copied what it needs out of a parsed
// document. The kind code tells the bulk free how each record is released.
// No destructor of a tracked class releases another tracked object (only
// what its own containers allocated outside the tracking), so every tracked
// object is released exactly once, by its own record, in allocation order.
//
// While tracking is off, allocations are made but not recorded: the shared
// tables of the parser (keywords, predefined entities) are built that way
// and live until ReleaseParserTables (xml/dtd/Parser.h) frees them.
//
// A block that cannot be had is reported by throwing std::bad_alloc; the
// parse entry points (Document::ParseStream and ParsePlaceholder) catch it,
// so no exception leaves the parser. What was recorded before the failure
// goes with the next bulk free.
//
// Process-wide and unguarded: the parser and its caller run on one thread
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

// The kind codes of the records.
enum TrackKindE : int32_t {
  kTrackAttDef = 0,
  kTrackAttribute = 1,
  kTrackAttributes = 2,
  kTrackBitSet = 3,
  kTrackBitSetArray = 4,
  kTrackBlock = 5,
  kTrackText = 6,
  kTrackChoice = 7,
  kTrackClosure = 8,
  kTrackContentModel = 9,
  kTrackContext = 10,
  kTrackDocument = 11,
  kTrackElementDecl = 12,
  kTrackElementFactory = 13,
  kTrackElementImpl = 14,
  kTrackElementVectorEnum = 15,
  kTrackEntity = 16,
  kTrackEntityReader = 17,
  kTrackEnumWrapper = 18,
  kTrackIdCheck = 19,
  kTrackInteger = 20,
  kTrackIntegerArray = 21,
  kTrackInputStream = 22,
  kTrackBitSetMap = 23,
  kTrackName = 24,
  kTrackNameArray = 25,
  kTrackNameToValueEnum = 26,
  kTrackNode = 27,
  kTrackNotation = 28,
  kTrackStream = 29,
  kTrackParseException = 30,
  kTrackParser = 31,
  kTrackSequence = 32,
  kTrackTerminal = 33,
  kTrackPlaceholderNumber = 34,
  kTrackVector = 35,
};

// size bytes from the general allocator, recorded as kind when tracking is
// on. For the plain kinds (texts, integers, integer rows, kind 5); objects
// go through TrackedNew. Throws std::bad_alloc.
void* TrackedAlloc(size_t size, int32_t kind);
// Records pointer, made elsewhere, as kind when tracking is on (arrays made
// with new[], streams, containers made by copying). When the record cannot
// be made, the object is released by its kind and std::bad_alloc thrown.
void TrackAllocation(void* pointer, int32_t kind);
// A tracked copy (kind 6) of text with its terminating NUL; null for null.
char* TrackedStrDup(const char* text);
// A tracked copy of length bytes of text, NUL-terminated.
char* TrackedStrDup(const char* text, size_t length);

void SetAllocationTracking(bool on);
bool IsAllocationTracking();

// Releases every record, first to last, and empties the list; true.
bool FreeTrackedAllocations();
// Releases one object by its kind; null is skipped.
void FreeTrackedObject(void* pointer, int32_t kind);
// The number of records held (for checks of the bulk free).
size_t TrackedAllocationCount();
// Frees the tracking list itself (after a bulk free); part of
// ReleaseParserTables.
void ReleaseTrackingList();

// A new T recorded as kind (when tracking is on). Throws std::bad_alloc.
template <typename T, typename... ArgsT>
T* TrackedNew(int32_t kind, ArgsT&&... args) {
  T* object = new T(std::forward<ArgsT>(args)...);
  TrackAllocation(object, kind);
  return object;
}
