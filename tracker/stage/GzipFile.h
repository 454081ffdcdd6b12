// Compression of the inventory file into the gzip form the upload library
// sends, and the tidying of the upload directory around it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/text/StringC.h"
#include "platform/FileNameC.h"
#include "xml/XmlOutputStreamC.h"

class FileServiceI;
class PathMapperC;

// Compresses the file source into the gzip file target (default level, no
// file name and time 0 in the header, so the same input always gives the
// same bytes). A new target is made with mode 0600; the finished target is
// written through to the disk. Paths are Linux paths (UTF-8), so names in
// any script survive.
// Returns 0; -1 when the source cannot be opened; -1 with errno set when the
// target cannot be opened; Z_ERRNO (-1) when reading the source
// or writing the target failed part-way, so a truncated archive never
// counts as complete; else the zlib error of the failed compression. A
// target opened and not finished is removed.
int GzipFile(const char* source, const char* target);

// GzipFile on up to workers threads: a source of more than a few hundred
// KB is cut into pieces, each deflated at the default level on its own
// with the 32 KB before it as its dictionary, and the pieces are joined in
// order into one gzip member that any reader takes as one stream; the
// calling thread, which writes the pieces in order, deflates waiting ones
// while it waits. The bytes depend on the source alone, never on how many
// workers there are beyond one or on their timing. With
// workers at most 1, or a smaller source, one stream on the calling thread
// (GzipFile).
int GzipFileInPieces(const char* source, const char* target, unsigned workers);

// The threads compression runs on: one in the background (lowProfile),
// else half the online processors, at most 4 and at least 1.
unsigned CompressionWorkers(bool lowProfile);

// The compressed copy of a file made while the file is written: the bytes
// handed to Copy are the file's, in order. Once they pass the size that
// GzipFileInPieces cuts into pieces, each whole piece is deflated on the
// workers as soon as its bytes have come, cut and deflated exactly as
// GzipFileInPieces does with the same workers, so when the file is
// complete only its last piece and the trailer remain. Copy waits for the
// workers only once 2 MB of pieces are waiting for them, so the writer
// runs ahead and the deflate catches up while the file is closed. The
// compressed bytes wait in memory for WriteTo. No copy is made of a
// smaller file, with workers at most 1 (GzipFileInPieces makes one stream
// then), or past 64 MB of compressed bytes: the file is then compressed
// once written.
// The workers start once the file has filled as many pieces as they keep
// ahead (a file of a few pieces starts no thread), or with its first piece
// when expectedBytes (the size of the file it replaces, say) says it will
// be that long: its first pieces then keep the writer no longer waiting.
class GzipCopyC : public XmlByteCopyI {
 public:
  explicit GzipCopyC(unsigned workers, uint64_t expectedBytes = 0);
  GzipCopyC(const GzipCopyC&) = delete;
  GzipCopyC& operator=(const GzipCopyC&) = delete;
  ~GzipCopyC() override;

  void Copy(const char* bytes, size_t length) override;
  // Ends the file; true when the copy is made and whole. Only after this
  // does WriteTo write.
  bool Finish();
  // How many bytes were handed in.
  uint64_t SourceSize() const { return sourceSize_; }
  // Writes the finished copy to target as GzipFileInPieces writes its
  // target, with its results: -1 (errno set) when the target cannot be
  // opened, Z_ERRNO when writing fails or no copy is made. A target opened
  // and not finished is removed.
  int WriteTo(const char* target);

 private:
  struct StateT;
  std::unique_ptr<StateT> state_;
  uint64_t sourceSize_ = 0;
};

// GzipFileInPieces on agent file names (mapped through mapper), after
// making the target's folder (0700) when missing. With copy, made of the
// source as it was written, the target is copy's bytes when copy is made
// and took as many bytes as the source holds (else the source is
// compressed). Returns 0, or posts and returns 0xE0BD0106 for every
// failure.
[[nodiscard]] int32_t GzipInventoryFile(const PathMapperC& mapper, const FileNameC& source,
                                        const FileNameC& target, unsigned workers = 1,
                                        GzipCopyC* copy = nullptr);

// Held by the run that writes a compression target, from when it is made
// until it has its final name: CleanUploadDirectory leaves a target that
// is held alone, whichever run cleans. A lock on the open file, which the
// kernel drops with a writer that dies.
class WriterHoldC {
 public:
  explicit WriterHoldC(const FileNameC& file);
  ~WriterHoldC();
  WriterHoldC(const WriterHoldC&) = delete;
  WriterHoldC& operator=(const WriterHoldC&) = delete;

 private:
  int fd_ = -1;
};

// Deletes the inventory files an earlier run left in the upload directory
// that a new full inventory replaces: regular files (and links) named
// "*.<inventoryExtension>" or "*.<inventoryExtension>.<compressedExtension>",
// and stale compression targets "vrd*" with one of those endings and
// ".tmp" that no run holds (WriterHoldC). keep (the upload file just made)
// and every other name (a waiting
// security-analysis result, folders) are left alone; endings compare
// ignoring case. Call it once the new upload file is in place, so that a
// failed run never leaves the directory without a pending upload.
// Returns 0, or E_FAIL (0x80004005) when the directory cannot be listed or
// inventoryExtension is empty; a file that resists deletion is left. With
// removed, the names of the queued files it removed (not the stale
// compression targets) are added there.
[[nodiscard]] int32_t CleanUploadDirectory(FileServiceI& service, const FileNameC& directory,
                                           const FileNameC& keep, const StringC& inventoryExtension,
                                           const StringC& compressedExtension,
                                           std::vector<std::string>* removed = nullptr);

// Says in the log and on the standard error, as a warning, that the files
// removed (their names) waited in the upload folder directory undelivered
// and went unsent, because replacement ("the full inventory this run
// queues") replaces them. Nothing when none was removed.
void TellUploadsReplaced(const FileNameC& directory, const std::vector<std::string>& removed,
                         const char* replacement);
