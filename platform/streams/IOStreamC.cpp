// The position of a read-write stream.
#include "platform/streams/IOStreamC.h"

int64_t IOStreamC::GetPosition() { return Seek(0, kSeekFromCurrent); }
