// Copying one stream into another.
#include "platform/streams/OutputStreamC.h"

#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "os/errors/Win32Error.h"
#include "platform/streams/FileStatusCodes.h"

int32_t OutputStreamC::WriteFrom(InputStreamC* input, int32_t limit) {
  if (input == nullptr) return 0;
  ErrBufI* errors = getErrBuf(2);
  // Mark and count are taken before the first read, so that after a failed read an entry already
  // in the buffer is not returned as its cause.
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  const int32_t entriesBefore = errors != nullptr ? errors->Count() : 0;
  unsigned char block[1024];
  int64_t copied = 0;
  for (;;) {
    int32_t size = static_cast<int32_t>(sizeof block);
    // A limit of 1500 reads at most 1024 bytes, then 476, and the next size of 0 ends the loop.
    // Without a positive limit, size stays 1024 and only input or a failure ends the copy.
    if (limit > 0 && limit - copied < size) size = static_cast<int32_t>(limit - copied);
    if (size <= 0) return 0;
    int32_t count = input->read(block, size);
    if (count == 0) return 0;
    if (count < 0) {
      // The input posted why it failed; hand that on.
      if (errors != nullptr && errors->Count() > entriesBefore) {
        ErrEntryI* last = errors->GetEntry(static_cast<uint32_t>(errors->Count() - 1));
        if (last != nullptr && last->GetOccurrence() >= mark) {
          return static_cast<int32_t>(last->GetCode());
        }
      }
      return HresultFromWin32(kErrorReadFault);
    }
    // Counts what was read, so short reads still add up to the limit.
    copied += count;
    if (write(block, count) != 0) {
      return PostFileError(kStatusStreamWrite, kTextStreamWrite);
    }
  }
}

OutputStreamC* OutputStreamC::Append(InputStreamC* input) {
  (void)WriteFrom(input, 0);
  return this;
}
