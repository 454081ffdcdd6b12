// Gzip compression through zlib and the upload directory's tidying.
#include "tracker/stage/GzipFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/errors/ErrCatalog.h"
#include "common/text/ArgListC.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/FileServiceC.h"
#include "platform/FileSystemCalls.h"
#include "platform/listers/FileListerI.h"
#include "tracker/TrkStandardError.h"

namespace {

// The source is read, and one stream written, in blocks of this size.
constexpr size_t kBlockSize = 256 * 1024;
// Source bytes of one piece, and the smallest source cut into pieces.
constexpr size_t kPieceSize = 128 * 1024;
constexpr size_t kSmallestInPieces = 2 * kPieceSize;
// Each piece is deflated with the bytes before it as its dictionary, so
// that it compresses as well as inside one stream.
constexpr size_t kDictionarySize = 32 * 1024;
constexpr int kWindowBits = 15;
constexpr int kGzipWindowBits = kWindowBits + 16;
constexpr int kMemoryLevel = 8;
// No flags (so no file name), time 0, no extra flags, made on Unix: the
// header zlib writes for its own gzip streams at the default level.
constexpr unsigned char kGzipHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};

// The target is opened here so that a new file gets mode 0600 whatever the
// umask.
int OpenTarget(const char* target) {
  return open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0600);
}

// Reads until size bytes or the end of the file; false on a read error.
bool ReadBlock(int fd, unsigned char* data, size_t size, size_t* count) {
  *count = 0;
  while (*count < size) {
    const ssize_t got = read(fd, data + *count, size - *count);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    *count += static_cast<size_t>(got);
  }
  return true;
}

bool WriteBlock(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t put = write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

// A deflate stream that ends with its scope. One stream serves the pieces
// a thread deflates one after another: a reset gives the state a new
// stream starts from (what Init ends with), without making its tables and
// window again, which cost a piece as much as a tenth of its time.
class DeflaterC {
 public:
  DeflaterC() = default;
  DeflaterC(const DeflaterC&) = delete;
  DeflaterC& operator=(const DeflaterC&) = delete;
  ~DeflaterC() {
    if (ready_)
      IgnoreStatus(deflateEnd(&stream_),
                   "frees the stream; whether its data was complete is decided already");
  }
  int Init(int windowBits) {
    const int result = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits,
                                    kMemoryLevel, Z_DEFAULT_STRATEGY);
    ready_ = result == Z_OK;
    return result;
  }
  // A fresh stream of windowBits: the one made before, reset.
  int Start(int windowBits) {
    if (!ready_) return Init(windowBits);
    const int result = deflateReset(&stream_);
    if (result != Z_OK) {
      IgnoreStatus(deflateEnd(&stream_),
                   "frees the stream; whether its data was complete is decided already");
      ready_ = false;
    }
    return result;
  }
  z_stream& Stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// The whole source as one gzip stream on the calling thread.
int DeflateOneStream(int in, int out) {
  DeflaterC deflater;
  int result = deflater.Init(kGzipWindowBits);
  if (result != Z_OK) return result;
  z_stream& stream = deflater.Stream();
  std::vector<unsigned char> input(kBlockSize);
  std::vector<unsigned char> output(kBlockSize);
  bool finished = false;
  while (!finished) {
    size_t count = 0;
    if (!ReadBlock(in, input.data(), input.size(), &count)) return Z_ERRNO;
    const bool end = count < input.size();
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(count);
    do {
      stream.next_out = output.data();
      stream.avail_out = static_cast<uInt>(output.size());
      result = deflate(&stream, end ? Z_FINISH : Z_NO_FLUSH);
      // No progress (Z_BUF_ERROR) is no fault: the next block goes on.
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return result;
      if (!WriteBlock(out, output.data(), output.size() - stream.avail_out)) return Z_ERRNO;
    } while (stream.avail_out == 0);
    if (end && result != Z_STREAM_END) return Z_STREAM_ERROR;
    finished = end;
  }
  return Z_OK;
}

// A block of bytes whose room outlives its use: a piece's buffers serve
// the pieces after it, so their pages are not made and filled again.
class BytesC {
 public:
  unsigned char* Data() { return data_.get(); }
  const unsigned char* Data() const { return data_.get(); }
  size_t Size() const { return size_; }
  size_t Room() const { return room_; }
  // Makes size bytes usable; the first kept bytes stay. The new bytes are
  // not cleared: they are written before they are read.
  void Resize(size_t size, size_t kept = 0) {
    if (size > room_) {
      std::unique_ptr<unsigned char[]> larger(new unsigned char[size]);
      if (kept > 0) std::copy(data_.get(), data_.get() + std::min(kept, size_), larger.get());
      data_ = std::move(larger);
      room_ = size;
    }
    size_ = size;
  }

 private:
  std::unique_ptr<unsigned char[]> data_;
  size_t size_ = 0;
  size_t room_ = 0;
};

// One piece of the source: the dictionary bytes before it, then its own.
struct PieceT {
  BytesC input;
  size_t dictionary = 0;
  bool last = false;  // ends the stream
  // Set by the thread that deflated it:
  BytesC output;
  uLong crc = 0;  // of its own bytes
  int result = Z_OK;
  bool done = false;
};

// Deflates the piece as raw deflate data that the next piece's data
// continues: a full flush ends it on a byte, the last one ends the stream.
// deflater is the calling thread's stream.
void DeflatePiece(PieceT& piece, DeflaterC& deflater) {
  const size_t length = piece.input.Size() - piece.dictionary;
  const unsigned char* own = piece.input.Data() + piece.dictionary;
  piece.crc = crc32(crc32(0, nullptr, 0), own, static_cast<uInt>(length));
  piece.result = deflater.Start(-kWindowBits);
  if (piece.result != Z_OK) return;
  z_stream& stream = deflater.Stream();
  if (piece.dictionary > 0) {
    piece.result =
        deflateSetDictionary(&stream, piece.input.Data(), static_cast<uInt>(piece.dictionary));
    if (piece.result != Z_OK) return;
  }
  // Room for the worst case and the flush's marker; more when it is short.
  piece.output.Resize(deflateBound(&stream, static_cast<uLong>(length)) + 64);
  stream.next_in = const_cast<unsigned char*>(own);
  stream.avail_in = static_cast<uInt>(length);
  stream.next_out = piece.output.Data();
  stream.avail_out = static_cast<uInt>(piece.output.Size());
  const int flush = piece.last ? Z_FINISH : Z_FULL_FLUSH;
  for (;;) {
    const int result = deflate(&stream, flush);
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
      piece.result = result;
      return;
    }
    const bool complete =
        piece.last ? result == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out > 0;
    if (complete) break;
    const size_t used = piece.output.Size() - stream.avail_out;
    piece.output.Resize(piece.output.Size() * 2, used);
    stream.next_out = piece.output.Data() + used;
    stream.avail_out = static_cast<uInt>(piece.output.Size() - used);
  }
  piece.output.Resize(piece.output.Size() - stream.avail_out);
  piece.result = Z_OK;
}

// Workers deflating the pieces handed to them; the caller reads the source
// and writes the pieces in order, and while it waits for a piece it
// deflates one still waiting for a worker rather than stand idle. The
// workers start only when asked (Start): a source of a few pieces is
// deflated on the caller alone, which costs less than starting threads,
// each with its own stream and memory, for it.
class PieceWorkersC {
 public:
  // count: the threads Start starts at most.
  explicit PieceWorkersC(unsigned count) : count_(count) {}
  PieceWorkersC(const PieceWorkersC&) = delete;
  PieceWorkersC& operator=(const PieceWorkersC&) = delete;
  // Stops the workers after the pieces in hand; pieces not started stay so.
  ~PieceWorkersC() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    handed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // Starts the threads, once.
  void Start() {
    if (started_) return;
    started_ = true;
    try {
      for (unsigned i = 0; i < count_; ++i) threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // The threads started carry on alone.
    }
  }

  bool Started() const { return started_; }

  // Deflates piece on a worker, or at once on the caller before Start or
  // without workers.
  void Hand(PieceT* piece) {
    if (threads_.empty()) {
      DeflatePiece(*piece, callerDeflater_);
      piece->done = true;
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      waiting_.push_back(piece);
    }
    handed_.notify_one();
  }

  // Returns once piece is deflated, having deflated waiting pieces (piece
  // or others) on the caller meanwhile.
  void Wait(const PieceT& piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!piece.done) {
      if (waiting_.empty()) {
        finished_.wait(lock);
        continue;
      }
      DeflateFirstWaiting(lock, callerDeflater_);
    }
  }

 private:
  void Work() {
    DeflaterC deflater;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      handed_.wait(lock, [this] { return stop_ || !waiting_.empty(); });
      if (stop_) return;
      DeflateFirstWaiting(lock, deflater);
    }
  }

  // Takes the first waiting piece and deflates it with deflater, outside
  // the lock, which is held again on return.
  void DeflateFirstWaiting(std::unique_lock<std::mutex>& lock, DeflaterC& deflater) {
    PieceT* piece = waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    DeflatePiece(*piece, deflater);
    lock.lock();
    piece->done = true;
    finished_.notify_all();
  }

  DeflaterC callerDeflater_;
  std::mutex mutex_;
  std::condition_variable handed_;
  std::condition_variable finished_;
  std::deque<PieceT*> waiting_;
  bool stop_ = false;
  const unsigned count_;
  bool started_ = false;
  std::vector<std::thread> threads_;
};

// Source bytes cut into pieces deflated on workers threads and put out in
// order as one gzip member: header, the pieces, the CRC-32 and the size.
// Pieces are cut at every kPieceSize source bytes whoever hands them in
// and however, so the same source gives the same bytes.
class GzipPiecesC {
 public:
  // put takes the compressed bytes in order; false stops with Z_ERRNO.
  // long: the source is known to fill the pieces kept ahead, so the
  // workers start with its first piece. mostAhead: the pieces handed on
  // and not yet put out that Add lets wait before it puts out the first;
  // fewer than the workers' share counts as that share.
  GzipPiecesC(unsigned workers, std::function<bool(const unsigned char*, size_t)> put,
              bool longSource = false, size_t mostAhead = 0)
      : put_(std::move(put)),
        ahead_(2 * static_cast<size_t>(std::max(workers, 1u))),
        mostAhead_(std::max(ahead_, mostAhead)),
        longSource_(longSource),
        pool_(workers) {
    if (!put_(kGzipHeader, sizeof kGzipHeader)) result_ = Z_ERRNO;
  }
  GzipPiecesC(const GzipPiecesC&) = delete;
  GzipPiecesC& operator=(const GzipPiecesC&) = delete;

  // Takes more source bytes: each piece they fill is handed on; the
  // caller deflates waiting pieces while enough are ahead of the output.
  // Returns Z_OK or the first failure, after which bytes are ignored.
  int Add(const unsigned char* bytes, size_t length) {
    while (result_ == Z_OK && length > 0) {
      if (current_ == nullptr) NewPiece();
      PieceT& piece = *current_;
      const size_t own = piece.input.Size() - piece.dictionary;
      const size_t take = std::min(length, kPieceSize - own);
      const size_t at = piece.input.Size();
      piece.input.Resize(at + take, at);
      std::copy(bytes, bytes + take, piece.input.Data() + at);
      bytes += take;
      length -= take;
      if (own + take == kPieceSize) HandCurrent(false);
    }
    return result_;
  }

  // Ends the source: the piece begun (empty when the source ended on a
  // piece's end) is the last; waits for every piece and puts the trailer.
  int Finish() {
    if (result_ == Z_OK) {
      if (current_ == nullptr) NewPiece();
      HandCurrent(true);
    }
    while (result_ == Z_OK && !inFlight_.empty()) result_ = PutFirst();
    if (result_ != Z_OK) return result_;
    unsigned char trailer[8];
    for (int i = 0; i < 4; ++i) {
      trailer[i] = static_cast<unsigned char>(crc_ >> (8 * i));
      trailer[4 + i] = static_cast<unsigned char>(total_ >> (8 * i));
    }
    if (!put_(trailer, sizeof trailer)) result_ = Z_ERRNO;
    return result_;
  }

 private:
  // A piece to fill, with the last source bytes before it as dictionary.
  void NewPiece() {
    if (spare_.empty()) {
      current_ = std::make_unique<PieceT>();
    } else {
      current_ = std::move(spare_.back());
      spare_.pop_back();
      current_->done = false;
      current_->result = Z_OK;
    }
    const size_t keep = tail_.size();
    // Room for a dictionary from the first piece on, so the piece after it
    // fills the same block instead of leaving it for a larger one.
    current_->input.Resize(kDictionarySize + kPieceSize);
    std::copy(tail_.begin(), tail_.end(), current_->input.Data());
    current_->input.Resize(keep);
    current_->dictionary = keep;
  }

  void HandCurrent(bool last) {
    PieceT& piece = *current_;
    piece.last = last;
    const unsigned char* end = piece.input.Data() + piece.input.Size();
    tail_.assign(end - std::min(kDictionarySize, piece.input.Size()), end);
    inFlight_.push_back(std::move(current_));
    // The workers start once the source has filled as many pieces as are
    // kept ahead; before, each piece is deflated on the caller and put out
    // at once, so a short source starts no thread and holds one piece.
    if (++handed_ >= ahead_ || longSource_) pool_.Start();
    pool_.Hand(inFlight_.back().get());
    // Enough pieces ahead to keep every worker busy while one is put out,
    // or as many as the caller lets wait.
    const size_t most = pool_.Started() ? mostAhead_ : 1;
    while (result_ == Z_OK && inFlight_.size() >= most) result_ = PutFirst();
  }

  int PutFirst() {
    PieceT& piece = *inFlight_.front();
    pool_.Wait(piece);
    if (piece.result != Z_OK) return piece.result;
    if (!put_(piece.output.Data(), piece.output.Size())) return Z_ERRNO;
    const size_t length = piece.input.Size() - piece.dictionary;
    crc_ = crc32_combine(crc_, piece.crc, static_cast<z_off_t>(length));
    total_ += length;
    spare_.push_back(std::move(inFlight_.front()));
    inFlight_.pop_front();
    return Z_OK;
  }

  std::function<bool(const unsigned char*, size_t)> put_;
  const size_t ahead_;
  const size_t mostAhead_;
  const bool longSource_;
  size_t handed_ = 0;  // pieces handed on so far
  int result_ = Z_OK;
  uLong crc_ = crc32(0, nullptr, 0);
  uint64_t total_ = 0;
  std::vector<unsigned char> tail_;  // the last source bytes taken
  std::unique_ptr<PieceT> current_;
  // Declared before the workers, so that they stop before it goes; spent
  // pieces wait in spare for their buffers to serve again.
  std::deque<std::unique_ptr<PieceT>> inFlight_;
  std::vector<std::unique_ptr<PieceT>> spare_;
  PieceWorkersC pool_;
};

// The source read in pieces deflated on workers threads into out.
int DeflateInPieces(int in, int out, unsigned workers) {
  GzipPiecesC pieces(workers, [out](const unsigned char* data, size_t size) {
    return WriteBlock(out, data, size);
  });
  std::vector<unsigned char> block(kPieceSize);
  for (;;) {
    size_t count = 0;
    if (!ReadBlock(in, block.data(), block.size(), &count)) return Z_ERRNO;
    if (count == 0) break;
    if (pieces.Add(block.data(), count) != Z_OK) break;
  }
  return pieces.Finish();
}

bool EndsWithIgnoringCase(const std::string& text, const std::string& ending) {
  if (ending.size() > text.size()) return false;
  for (size_t i = 0; i < ending.size(); ++i) {
    char a = text[text.size() - ending.size() + i];
    char b = ending[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

bool IsReplacedInventoryName(const std::string& name, const std::string& inventoryEnding,
                             const std::string& compressedEnding) {
  if (EndsWithIgnoringCase(name, inventoryEnding)) return true;
  if (!compressedEnding.empty() && EndsWithIgnoringCase(name, compressedEnding)) return true;
  if (name.compare(0, 3, "vrd") != 0) return false;
  if (EndsWithIgnoringCase(name, inventoryEnding + ".tmp")) return true;
  return !compressedEnding.empty() && EndsWithIgnoringCase(name, compressedEnding + ".tmp");
}

}  // namespace

namespace {

// Ends a target written with result: written through to the disk before
// it counts as made; what was written of a failed archive goes, so no part
// of it passes for a whole one.
int CloseTarget(int out, const char* target, int result) {
  if (result == Z_OK && fsync(out) != 0) result = Z_ERRNO;
  if (close(out) != 0 && result == Z_OK) result = Z_ERRNO;
  if (result != Z_OK)
    IgnoreStatus(unlink(target), "clean-up: a file left behind changes no result");
  return result;
}

// The compressed bytes a copy keeps in memory at most.
constexpr size_t kMostKept = 64u * 1024 * 1024;
// They are kept in blocks of this size, each filled before the next is
// made: no byte is copied again as they grow, and only the pages they fill
// are taken.
constexpr size_t kKeptBlockBytes = 256u * 1024;
// The source bytes of the pieces a copy lets wait for the workers: the
// writer runs this far ahead of the deflate, which catches up while the
// file is closed (written through to the disk). Each piece waiting holds
// its own room, fresh memory whose first touch costs more than its copy.
constexpr size_t kCopyAheadBytes = 2u * 1024 * 1024;

}  // namespace

struct GzipCopyC::StateT {
  unsigned workers = 1;
  uint64_t expectedBytes = 0;
  int result = Z_OK;
  bool finished = false;
  bool made = false;
  // The first bytes, until the file is known to be cut into pieces.
  std::vector<unsigned char> early;
  std::vector<std::vector<unsigned char>> compressed;
  size_t compressedBytes = 0;

  // Keeps the compressed bytes; false past kMostKept.
  bool Keep(const unsigned char* bytes, size_t size) {
    if (compressedBytes + size > kMostKept) return false;
    compressedBytes += size;
    while (size > 0) {
      if (compressed.empty() || compressed.back().size() == compressed.back().capacity()) {
        compressed.emplace_back();
        compressed.back().reserve(kKeptBlockBytes);
      }
      std::vector<unsigned char>& block = compressed.back();
      const size_t take = std::min(size, block.capacity() - block.size());
      block.insert(block.end(), bytes, bytes + take);
      bytes += take;
      size -= take;
    }
    return true;
  }
  std::unique_ptr<GzipPiecesC> pieces;
};

GzipCopyC::GzipCopyC(unsigned workers, uint64_t expectedBytes)
    : state_(std::make_unique<StateT>()) {
  state_->workers = workers;
  state_->expectedBytes = expectedBytes;
  // One stream is made of the file then: it is compressed once written.
  if (workers <= 1) state_->result = Z_STREAM_ERROR;
}

GzipCopyC::~GzipCopyC() = default;

void GzipCopyC::Copy(const char* bytes, size_t length) {
  sourceSize_ += length;
  StateT& state = *state_;
  if (state.result != Z_OK || state.finished) return;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes);
  if (state.pieces != nullptr) {
    state.result = state.pieces->Add(data, length);
    return;
  }
  // Room for all the bytes that decide, at once: growing it step by step
  // would fill fresh pages over and over. It never takes more, so the
  // bytes that pass it never move it to a block twice the size.
  if (state.early.capacity() < kSmallestInPieces) state.early.reserve(kSmallestInPieces);
  const size_t early = std::min(length, kSmallestInPieces - state.early.size());
  state.early.insert(state.early.end(), data, data + early);
  if (state.early.size() < kSmallestInPieces) return;
  const bool longSource = state.expectedBytes >= 2 * uint64_t{state.workers} * kPieceSize;
  state.pieces = std::make_unique<GzipPiecesC>(
      state.workers,
      [&state](const unsigned char* out, size_t size) { return state.Keep(out, size); }, longSource,
      kCopyAheadBytes / kPieceSize);
  state.result = state.pieces->Add(state.early.data(), state.early.size());
  std::vector<unsigned char>().swap(state.early);
  // The pieces are cut at the same source bytes however they are handed in.
  if (state.result == Z_OK && early < length) {
    state.result = state.pieces->Add(data + early, length - early);
  }
}

bool GzipCopyC::Finish() {
  StateT& state = *state_;
  if (state.finished) return state.made;
  state.finished = true;
  if (state.pieces != nullptr && state.result == Z_OK) state.result = state.pieces->Finish();
  state.made = state.pieces != nullptr && state.result == Z_OK;
  state.pieces.reset();
  std::vector<unsigned char>().swap(state.early);
  if (!state.made) {
    std::vector<std::vector<unsigned char>>().swap(state.compressed);
    state.compressedBytes = 0;
  }
  return state.made;
}

int GzipCopyC::WriteTo(const char* target) {
  if (target == nullptr) return -1;
  const int out = OpenTarget(target);
  if (out < 0) return -1;
  const StateT& state = *state_;
  bool written = state.made;
  for (const std::vector<unsigned char>& block : state.compressed) {
    written = written && WriteBlock(out, block.data(), block.size());
  }
  return CloseTarget(out, target, written ? Z_OK : Z_ERRNO);
}

int GzipFile(const char* source, const char* target) { return GzipFileInPieces(source, target, 1); }

int GzipFileInPieces(const char* source, const char* target, unsigned workers) {
  if (source == nullptr || target == nullptr) return -1;
  const int in = open(source, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return -1;
  const int out = OpenTarget(target);
  if (out < 0) {
    const int saved = errno;
    close(in);
    errno = saved;
    return -1;
  }
  struct stat info {};
  const bool inPieces = workers > 1 && fstat(in, &info) == 0 &&
                        static_cast<uint64_t>(info.st_size) >= kSmallestInPieces;
  int result = inPieces ? DeflateInPieces(in, out, workers) : DeflateOneStream(in, out);
  close(in);
  return CloseTarget(out, target, result);
}

unsigned CompressionWorkers(bool lowProfile) {
  if (lowProfile) return 1;
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online < 2) return 1;
  return static_cast<unsigned>(std::min<long>(online / 2, 4));
}

namespace {

// Whether path is a plain file that reads to its end.
bool ReadsWhole(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat info {};
  bool whole = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  std::vector<unsigned char> buffer(65536);
  size_t count = buffer.size();
  while (whole && count == buffer.size()) {
    whole = ReadBlock(fd, buffer.data(), buffer.size(), &count);
  }
  close(fd);
  return whole;
}

// Why a file cannot be written in folder (ENOSPC when its file system has
// no block free for the account, else access's errno), 0 when it can.
int WhyFolderTakesNoFile(const std::string& folder) {
  struct statvfs space {};
  if (statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0) return ENOSPC;
  return access(folder.c_str(), W_OK) == 0 ? 0 : errno;
}

}  // namespace

int32_t GzipInventoryFile(const PathMapperC& mapper, const FileNameC& source,
                          const FileNameC& target, unsigned workers, GzipCopyC* copy) {
  std::string sourcePath;
  std::string targetPath;
  int result = -1;
  if (!source.GetNormalizedName().IsEmpty() && !target.GetNormalizedName().IsEmpty() &&
      mapper.MapName(source.GetNormalizedName().ToStdString(), &sourcePath) == kErrorSuccess &&
      mapper.MapName(target.GetNormalizedName().ToStdString(), &targetPath) == kErrorSuccess) {
    // A folder that cannot be made shows as a target that cannot be opened.
    IgnoreStatus(MakeDirectories(ParentPath(targetPath), 0700),
                 "the write into the folder that follows reports a missing one");
    struct stat info {};
    errno = 0;
    if (copy != nullptr && copy->Finish() && stat(sourcePath.c_str(), &info) == 0 &&
        static_cast<uint64_t>(info.st_size) == copy->SourceSize()) {
      result = copy->WriteTo(targetPath.c_str());
    } else {
      result = GzipFileInPieces(sourcePath.c_str(), targetPath.c_str(), workers);
    }
    int error = errno;
    // A write on a worker thread leaves its errno there: the folder is asked.
    if (result != 0 && error == 0) error = WhyFolderTakesNoFile(ParentPath(targetPath));
    // A failure of the system while the source reads whole is the upload
    // folder's (full, read-only, refused): told with the file, the folder
    // and why, which is what the user can mend.
    if ((result == -1 || result == Z_ERRNO) && error != 0 && ReadsWhole(sourcePath)) {
      const std::string folder = ParentPath(targetPath);
      return static_cast<int32_t>(PostError(
          static_cast<uint32_t>(kTrkStatusUploadCopyNotWritten),
          StatusDefaultText(kTrkStatusUploadCopyNotWritten),
          ArgListC().Add(targetPath.c_str()).Add(folder.c_str()).Add(std::strerror(error))));
    }
  }
  if (result == 0) return 0;
  return static_cast<int32_t>(PostError(static_cast<uint32_t>(kStatusCompressInventory),
                                        StatusDefaultText(kStatusCompressInventory)));
}

namespace {

// The Linux path of an agent file name; empty when it has none.
std::string PathOf(const FileNameC& file) {
  std::string path;
  if (Platform().PathMapper().MapName(file.GetNormalizedName().ToStdString(), &path) !=
      kErrorSuccess) {
    path.clear();
  }
  return path;
}

// Whether a run that writes the file holds it (WriterHoldC).
bool HeldByWriter(const FileNameC& file) {
  const std::string path = PathOf(file);
  if (path.empty()) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held;
}

}  // namespace

WriterHoldC::WriterHoldC(const FileNameC& file) {
  const std::string path = PathOf(file);
  if (path.empty()) return;
  fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

WriterHoldC::~WriterHoldC() {
  if (fd_ >= 0) close(fd_);
}

int32_t CleanUploadDirectory(FileServiceI& service, const FileNameC& directory,
                             const FileNameC& keep, const StringC& inventoryExtension,
                             const StringC& compressedExtension,
                             std::vector<std::string>* removed) {
  if (inventoryExtension.IsEmpty()) return kComFail;
  const std::string inventoryEnding = "." + inventoryExtension.ToStdString();
  const std::string compressedEnding =
      compressedExtension.IsEmpty() ? std::string()
                                    : inventoryEnding + "." + compressedExtension.ToStdString();
  // Told apart by the file each name leads to: a listing spells a byte
  // that is no text (a control byte, a byte that is not UTF-8) otherwise
  // than the name the upload was queued by, but both lead to one file.
  const std::string kept = PathOf(keep);
  FileListerI* lister = service.ListDirectory(directory, 0);
  if (lister == nullptr) return kComFail;
  int32_t status = 0;
  for (;;) {
    FileNameC* name = nullptr;
    bool isDirectory = false;
    status = lister->NextName(&name, &isDirectory);
    if (status != 0) break;         // the lister is gone
    if (name == nullptr) continue;  // the directory did not open; the errno follows
    if (!isDirectory && (kept.empty() || PathOf(*name) != kept) &&
        IsReplacedInventoryName(name->GetBaseName(StringC()).ToStdString(), inventoryEnding,
                                compressedEnding) &&
        !HeldByWriter(*name)) {
      // One that resists stays; the upload library sends it again.
      const std::string base = name->GetBaseName(StringC()).ToStdString();
      if (service.Delete(name, false, false) && removed != nullptr &&
          !EndsWithIgnoringCase(base, ".tmp")) {
        removed->push_back(base);
      }
    }
    delete name;
  }
  return status == kStatusEndOfListing ? 0 : kComFail;
}

void TellUploadsReplaced(const FileNameC& directory, const std::vector<std::string>& removed,
                         const char* replacement) {
  if (removed.empty()) return;
  // A few names say which; a long queue is counted.
  constexpr size_t kNamed = 5;
  std::string names;
  for (size_t i = 0; i < removed.size() && i < kNamed; ++i) {
    names += (i == 0 ? "'" : ", '") + removed[i] + "'";
  }
  if (removed.size() > kNamed) names += " and " + std::to_string(removed.size() - kNamed) + " more";
  const std::string count =
      std::to_string(removed.size()) + (removed.size() == 1 ? " file" : " files");
  std::string folder = PathOf(directory);
  if (folder.empty()) folder = directory.GetNormalizedName().ToStdString();
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(log->Log('G', 0, kTrkMsgUploadsReplaced, StatusDefaultText(kTrkMsgUploadsReplaced),
                          folder.c_str(), count.c_str(), names.c_str(), replacement),
                 "a log line that cannot be written has nowhere else to go");
  }
  trk_SayOnStandardError(
      kTrkMsgUploadsReplaced,
      ArgListC().Add(folder.c_str()).Add(count.c_str()).Add(names.c_str()).Add(replacement));
}
