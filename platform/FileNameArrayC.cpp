// The array of file names and its sort.
#include "platform/FileNameArrayC.h"

FileNameArrayC::~FileNameArrayC() {
  if (!owns_) return;
  // The test i-- > 0 compares before it decrements, so the unsigned index ends at 0 and an empty
  // array makes no pass.
  for (uint32_t i = Count(); i-- > 0;) DeleteElement(ObjectAt(i));
}

void FileNameArrayC::DeleteElement(void* object) { delete static_cast<FileNameC*>(object); }

void FileNameArrayC::SortBy(FileNameCompareFn compare, void* context) {
  struct AdapterT {
    FileNameCompareFn compare;
    void* context;
  } adapter{compare, context};
  BlobArrayC::Sort(
      [](void* adapterContext, const void* a, const void* b) -> int32_t {
        // The sort hands over the addresses of two slots, each holding a FileNameC pointer, so one
        // dereference gives compare its names.
        const auto* self = static_cast<const AdapterT*>(adapterContext);
        return self->compare(self->context, *static_cast<FileNameC* const*>(a),
                             *static_cast<FileNameC* const*>(b));
      },
      &adapter);
}

void FileNameArrayC::Sort() {
  SortBy([](void*, const FileNameC* first,
            const FileNameC* second) -> int32_t { return first->CompareByShortPath(*second); },
         nullptr);
}
