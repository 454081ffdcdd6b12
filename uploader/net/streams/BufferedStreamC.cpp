/*
 * Puts a read buffer and a write buffer between an owner and an inner stream, which it takes over
 * and destroys. Unread bytes lie from readPos_ to dataEnd_, and outside raw mode read() gives out
 * no more than what ends at lineEnd_, normally one line. Written bytes wait from flushPos_ to
 * writeEnd_ until Flush() passes them on, so a successful write() does not mean that the transport
 * has them. Inner events arrive in Notify(), which fills or drains the buffers before it tells the
 * owner, while PollOrFd() announces what the buffers alone can already serve.
 */
#include "uploader/net/streams/BufferedStreamC.h"

#include <strings.h>

#include <cstring>
#include <memory>

#include "common/trace/TraceVarRefC.h"
#include "platform/net/StreamRegistryC.h"

namespace {
TraceVarRefC g_bufferTrace("Communication/Network/Library/Detail/Stream/Buffered");
}  // namespace

BufferedStreamC::BufferedStreamC(StreamC* inner, int32_t size, StreamWatcherC* watcher)
    : StreamC(watcher), inner_(inner) {
  NetTrace(g_bufferTrace, "BufferedStreamC::BufferedStreamC(%p, %d, %p) @ %p\n",
           ArgListC().AddPointer(inner).Add(size).AddPointer(watcher).AddPointer(this));
  // Twice size, so that size is the half-full mark at which FindLineEnd() stops waiting for a line
  // feed and Writable() stops accepting more.
  readCapacity_ = 2 * static_cast<int64_t>(size);
  readBuffer_ = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(readCapacity_));
  readPos_ = dataEnd_ = lineEnd_ = readBuffer_.get();
  writeCapacity_ = 2 * static_cast<int64_t>(size);
  writeBuffer_ = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(writeCapacity_));
  flushPos_ = writeEnd_ = writeBuffer_.get();
  if (inner_ != nullptr) inner_->SetWatcher(this);
  StreamRegistryC::Add(this);
}

BufferedStreamC::~BufferedStreamC() {
  NetTrace(g_bufferTrace, "BufferedStreamC::~BufferedStreamC() @ %p\n",
           ArgListC().AddPointer(this));
  NotifyDeleting();
  StreamRegistryC::Remove(this);
  // The inner stream belongs to this object; bytes still waiting in the write buffer are not
  // flushed here.
  if (inner_ != nullptr) inner_->Destroy();
}

// Returns the position after the first line feed at or beyond from, or readPos_ when there is no
// line to give out yet. With a capacity of 2048, 1023 unread bytes without a line feed yield
// readPos_, but 1024 yield dataEnd_, or an overlong line would fill the buffer and stall.
char* BufferedStreamC::FindLineEnd(char* from) const {
  if (from < readPos_ || from > dataEnd_) return readPos_;
  void* lf = memchr(from, '\n', static_cast<size_t>(dataEnd_ - from));
  if (lf != nullptr) return static_cast<char*>(lf) + 1;
  // A line that does not fit in half the buffer is handed out in pieces.
  return (dataEnd_ - readPos_) * 2 < readCapacity_ ? readPos_ : dataEnd_;
}

void BufferedStreamC::GrowReadBuffer(int64_t size) {
  auto grown = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
  int64_t unread = dataEnd_ - readPos_;
  if (unread > size) unread = size;
  // Taken as an offset before the old buffer is released, since the pointers into it die with it.
  int64_t lineOffset = lineEnd_ - readPos_;
  memcpy(grown.get(), readPos_, static_cast<size_t>(unread));
  readBuffer_ = std::move(grown);
  readCapacity_ = size;
  readPos_ = readBuffer_.get();
  dataEnd_ = readBuffer_.get() + unread;
  lineEnd_ = readBuffer_.get() + (lineOffset < unread ? lineOffset : unread);
}

void BufferedStreamC::MoveUnreadToStart() {
  int64_t unread = dataEnd_ - readPos_;
  int64_t lineOffset = lineEnd_ - readPos_;
  memmove(readBuffer_.get(), readPos_, static_cast<size_t>(unread));
  readPos_ = readBuffer_.get();
  dataEnd_ = readBuffer_.get() + unread;
  lineEnd_ = readBuffer_.get() + lineOffset;
}

int64_t BufferedStreamC::read(void* buffer, int64_t length) {
  NetTrace(g_bufferTrace, "BufferedStreamC %p->read(%x, %lld)\n",
           ArgListC().AddPointer(this).AddPointer(buffer).Add(static_cast<long long>(length)));
  acted_ = true;
  readableSeen_ = false;
  // The end is reported here, once the buffered bytes are used up, because Notify() holds back the
  // inner stream's end event.
  if (eof_ && readPos_ == dataEnd_) {
    StreamC::Notify(kStreamEventEnd, 0);
    return 0;
  }
  // With nothing buffered, raw mode reads straight into the caller's memory and saves a copy.
  if (raw_ && readPos_ == dataEnd_) {
    int64_t count = inner_->read(buffer, length);
    if (count == 0) eof_ = true;
    return count;
  }
  // Keeps a request within half the capacity: a length of 1500 against 2048 grows the buffer to
  // 3000.
  if (2 * length > readCapacity_) GrowReadBuffer(2 * length);
  if (!CanHandOut() && readPos_ + length > readBuffer_.get() + readCapacity_) MoveUnreadToStart();
  while (!CanHandOut() && dataEnd_ < readPos_ + length && !eof_) {
    int64_t room = readBuffer_.get() + readCapacity_ - dataEnd_;
    if (room <= 0) break;
    int64_t count = inner_->read(dataEnd_, room);
    NetTrace(g_bufferTrace, "BufferedStreamC %p->read() stream blocking read returns %d\n",
             ArgListC().AddPointer(this).Add(static_cast<int>(count)));
    // Bytes gathered by earlier rounds stay in the buffer for the next call.
    if (count < 0) return -1;
    if (count > 0) {
      char* oldEnd = dataEnd_;
      dataEnd_ += count;
      // Searching from the old end is enough: the loop runs on only while the earlier bytes held
      // no line.
      if (!raw_) lineEnd_ = FindLineEnd(oldEnd);
    } else {
      eof_ = true;
      // No line feed can follow any more, so the unterminated rest counts as a line.
      lineEnd_ = dataEnd_;
    }
  }
  char* limit = raw_ ? dataEnd_ : lineEnd_;
  int64_t count = limit - readPos_;
  if (count > length) count = length;
  memcpy(buffer, readPos_, static_cast<size_t>(count));
  readPos_ += count;
  if (readPos_ == dataEnd_) {
    readPos_ = dataEnd_ = lineEnd_ = readBuffer_.get();
  } else if (!raw_) {
    // The caller may have taken part of a line or a whole one; the limit moves to the end of the
    // rest or of the next line.
    lineEnd_ = FindLineEnd(readPos_);
  }
  NetTrace(g_bufferTrace, "BufferedStreamC %p->read() returns %d\n",
           ArgListC().AddPointer(this).Add(static_cast<int>(count)));
  return count;
}

// Takes the whole length or, with -1, none of it; there is no partial write.
int64_t BufferedStreamC::write(const void* buffer, int64_t length) {
  NetTrace(g_bufferTrace, "BufferedStreamC %p->write(%x, %d)\n",
           ArgListC().AddPointer(this).AddPointer(buffer).Add(static_cast<int>(length)));
  acted_ = true;
  if (2 * length > writeCapacity_) {
    int64_t waiting = writeEnd_ - flushPos_;
    int64_t size = 2 * length;
    // Twice the length may not cover what already waits: with 1800 waiting and 1100 new bytes,
    // 2200 is too small and 2900 is taken.
    if (size < waiting + length) size = waiting + length;
    auto grown = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
    memcpy(grown.get(), flushPos_, static_cast<size_t>(waiting));
    writeBuffer_ = std::move(grown);
    writeCapacity_ = size;
    flushPos_ = writeBuffer_.get();
    writeEnd_ = writeBuffer_.get() + waiting;
  }
  if ((writeEnd_ - flushPos_) + length > writeCapacity_) {
    (void)Flush();
    if ((writeEnd_ - flushPos_) + length > writeCapacity_) return -1;
  }
  // The total fits, but flushed bytes left a gap at the front, so the waiting ones move down to
  // free the tail.
  if (writeEnd_ + length > writeBuffer_.get() + writeCapacity_) {
    int64_t waiting = writeEnd_ - flushPos_;
    memmove(writeBuffer_.get(), flushPos_, static_cast<size_t>(waiting));
    flushPos_ = writeBuffer_.get();
    writeEnd_ = writeBuffer_.get() + waiting;
  }
  memcpy(writeEnd_, buffer, static_cast<size_t>(length));
  writeEnd_ += length;
  writableSeen_ = false;
  return length;
}

int64_t BufferedStreamC::Flush() {
  int64_t waiting = writeEnd_ - flushPos_;
  if (waiting <= 0) return 0;
  int64_t written = inner_->write(flushPos_, waiting);
  NetTrace(g_bufferTrace, "BufferedStreamC %p->flush() stream write returns %d\n",
           ArgListC().AddPointer(this).Add(static_cast<int>(written)));
  if (written < 0) return -1;
  // The inner stream may take just a part; the rest keeps its order and goes with a later flush.
  flushPos_ += written;
  if (flushPos_ == writeEnd_) flushPos_ = writeEnd_ = writeBuffer_.get();
  return written;
}

void BufferedStreamC::flush() { (void)Flush(); }

bool BufferedStreamC::Readable() {
  if (eof_ || readableSeen_) return true;
  // The half-full test matches FindLineEnd(), which hands out a piece from that mark on.
  if (CanHandOut() || (dataEnd_ - readPos_) * 2 >= readCapacity_) return true;
  if (!inner_->Readable()) return false;
  // Raw mode leaves the bytes in the transport, so that read() can fetch them directly.
  if (raw_) return true;
  // Less than half is unread at this point, so moving it to the start leaves more than half the
  // buffer free.
  if ((readBuffer_.get() + readCapacity_ - dataEnd_) * 2 < readCapacity_) MoveUnreadToStart();
  char* oldEnd = dataEnd_;
  int64_t count = inner_->read(dataEnd_, readBuffer_.get() + readCapacity_ - dataEnd_);
  NetTrace(g_bufferTrace, "BufferedStreamC %p->Readable() stream read returns %d\n",
           ArgListC().AddPointer(this).Add(static_cast<int>(count)));
  // A failed transport is readable, so that the reader meets its error.
  if (count < 0) return GetError() != 0;
  if (count > 0) {
    dataEnd_ += count;
    lineEnd_ = FindLineEnd(oldEnd);
    // Remembered until the next read(), which clears it.
    readableSeen_ = CanHandOut();
    return readableSeen_;
  }
  eof_ = true;
  if (lineEnd_ == readPos_) lineEnd_ = dataEnd_;
  return true;
}

bool BufferedStreamC::Writable() {
  if (writableSeen_ || (writeEnd_ - flushPos_) * 2 <= writeCapacity_) return true;
  if (!inner_->Writable()) return false;
  (void)Flush();
  return (writeEnd_ - flushPos_) * 2 <= writeCapacity_;
}

int BufferedStreamC::PollOrFd(int mask) {
  // read() and write() set this again when the owner calls them from within the notifications
  // below; that progress asks for another poll.
  acted_ = false;
  if ((mask & kStreamEventReadable) != 0 && CanHandOut()) {
    readableSeen_ = true;
    StreamC::Notify(kStreamEventReadable, 0);
  }
  if ((mask & kStreamEventWritable) != 0 && (writeEnd_ - flushPos_) * 2 <= writeCapacity_) {
    writableSeen_ = true;
    StreamC::Notify(kStreamEventWritable, 0);
  }
  return acted_ ? kPollAgain : kPollNothing;
}

bool BufferedStreamC::SetParam(int code, const char* value) {
  if (code == kParamRawMode) {
    raw_ = value != nullptr && strcasecmp(value, "True") == 0;
    // Raw reads do not maintain the line limit, so leaving raw mode has to find it anew.
    if (!raw_) lineEnd_ = FindLineEnd(readPos_);
  }
  return inner_ != nullptr && inner_->SetParam(code, value);
}

int BufferedStreamC::GetParamCount(int code) { return inner_->GetParamCount(code); }
const char* BufferedStreamC::GetParam(int code, int index) { return inner_->GetParam(code, index); }
int64_t BufferedStreamC::GetLength() { return inner_->GetLength(); }
bool BufferedStreamC::SetLength(int64_t length) { return inner_->SetLength(length); }

void BufferedStreamC::SetActive(bool active) {
  StreamC::SetActive(active);
  if (inner_ != nullptr) inner_->SetActive(active);
}

int32_t BufferedStreamC::GetError() {
  int32_t own = StreamC::GetError();
  // An error of this stream's own hides the inner one.
  return own != 0 || inner_ == nullptr ? own : inner_->GetError();
}

void BufferedStreamC::Notify(EventStreamC* /*stream*/, int event, long value) {
  NetTrace(g_bufferTrace, "BufferedStreamC %p->Notify(%x)\n",
           ArgListC().AddPointer(this).Add(event));
  switch (event) {
    case kStreamEventReadable:
      // Readable() pulls the bytes in first, so a fragment of a line does not wake the owner.
      if (Readable()) StreamC::Notify(event, value);
      return;
    case kStreamEventWritable:
      (void)Flush();
      if (Writable()) StreamC::Notify(event, value);
      return;
    case kStreamEventEnd:
      // Not forwarded, as unread bytes may remain; read() raises the event after the last of them.
      eof_ = true;
      if (lineEnd_ == readPos_) lineEnd_ = dataEnd_;
      return;
    default:
      StreamC::Notify(event, value);
  }
}

int BufferedStreamC::GetWatchMask(EventStreamC* /*stream*/) {
  int mask = GetEventMask();
  // While the buffer can serve the owner, the transport is not asked for more, which bounds what
  // piles up here.
  if (CanHandOut()) mask &= ~kStreamEventReadable;
  mask &= ~(kStreamEventWritable | kStreamEventException | kStreamEventEnd);
  // Writability matters to the inner stream only while bytes wait; asking with an empty buffer
  // would wake the poll for nothing.
  if (writeEnd_ != flushPos_) mask |= kStreamEventWritable;
  return mask;
}
