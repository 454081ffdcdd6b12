/*
 * Compares a remote file's bytes with a local file as they arrive, passes notices between callers,
 * and builds and recognises the temporary and claim names used beside a target file. A comparison
 * is fed in order, asked for its verdict at the end, and restarted when the bytes begin again.
 * Notices and the reason a name was taken are process-wide, and taking them empties them. The
 * names built here and the tests that recognise them share the same stem cutting, so both sides
 * must be given the same length limit.
 */
#include "uploader/net/dirs/KeptNames.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "foundation/files/FileHelpers.h"

namespace {

// Guards both function-local statics below; the accessors don't lock, so callers hold this first.
std::mutex g_lock;

std::vector<KeptNameNoticeT>& Notices() {
  static std::vector<KeptNameNoticeT> notices;
  return notices;
}

std::string& NameTakenWhy() {
  static std::string why;
  return why;
}

}  // namespace

LookMatchC::LookMatchC(const std::string& localFile) {
  file_ = OpenFilePath(localFile.c_str(), "rb");
  struct stat info {};
  // Only a regular file gets a size here. A size of zero or more therefore also means that file_
  // is open, which Take relies on before it reads.
  if (file_ != nullptr && fstat(fileno(file_), &info) == 0 && S_ISREG(info.st_mode)) {
    size_ = info.st_size;
  }
}

LookMatchC::~LookMatchC() {
  if (file_ != nullptr) (void)fclose(file_);
}

bool LookMatchC::Take(const char* data, size_t size) {
  if (differs_) return false;
  if (size == 0) return true;
  // Subtracting taken_ from the size, rather than adding the block to it, keeps the test from
  // overflowing. A block running past the local end is a difference without any reading.
  if (size_ < 0 || static_cast<int64_t>(size) > size_ - taken_) {
    differs_ = true;
    return false;
  }
  char own[16384];
  size_t done = 0;
  while (done < size) {
    const size_t piece = std::min(sizeof own, size - done);
    if (fread(own, 1, piece, file_) != piece || memcmp(own, data + done, piece) != 0) {
      differs_ = true;
      return false;
    }
    done += piece;
  }
  // Counted only once the whole block matched. After a mismatch the read position and taken_
  // disagree, so only Restart makes the object usable again.
  taken_ += static_cast<int64_t>(size);
  return true;
}

size_t LookMatchC::Wanted() const {
  if (size_ < 0 || differs_) return 1;
  // The extra byte exposes a longer remote file: with 100 bytes local and 40 taken, 61 are wanted,
  // and a 61st byte makes Take fail.
  return static_cast<size_t>(size_ - taken_) + 1;
}

void LookMatchC::Restart() {
  taken_ = 0;
  differs_ = false;
  // A failed rewind is final: nothing sets the size again, so Same stays false.
  if (file_ != nullptr && fseeko(file_, 0, SEEK_SET) != 0) size_ = -1;
}

// The count matters as well as the bytes, since a remote file that is merely a prefix never sets
// differs_.
bool LookMatchC::Same() const { return !differs_ && size_ >= 0 && taken_ == size_; }

void PostKeptNameNotice(const KeptNameNoticeT& notice) {
  const std::lock_guard<std::mutex> hold(g_lock);
  Notices().push_back(notice);
}

std::vector<KeptNameNoticeT> TakeKeptNameNotices() {
  const std::lock_guard<std::mutex> hold(g_lock);
  std::vector<KeptNameNoticeT> taken;
  taken.swap(Notices());
  return taken;
}

void NoteNameTaken(const std::string& why) {
  const std::lock_guard<std::mutex> hold(g_lock);
  // One slot only: a later reason replaces one not yet taken.
  NameTakenWhy() = why;
}

std::string TakeNameTaken() {
  const std::lock_guard<std::mutex> hold(g_lock);
  std::string why;
  why.swap(NameTakenWhy());
  return why;
}

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// What a temporary name adds to the file's: ".", ".XXXXXX", ".part".
constexpr size_t kTemporaryExtra = 13;
// And a claim's: ".claim".
constexpr size_t kClaimExtra = 6;

// As much of name as leaves room for extra within longest, cut before a
// character.
std::string Stem(const std::string& name, size_t longest, size_t extra) {
  size_t keep = name.size();
  if (keep + extra > longest) {
    // With a limit of 255 and 13 extra, 242 bytes stay. If the first byte cut off continues a
    // UTF-8 character, the loop backs up to that character's start and drops it whole.
    keep = longest > extra ? longest - extra : 0;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  }
  return name.substr(0, keep);
}

// Six random letters or digits.
std::string RandomSuffix() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // Without randomness the suffix still keeps the name apart from any
    // collector's pattern; two runs of one second then share it at worst.
    for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(getpid() + (&byte - bytes));
  }
  std::string suffix;
  for (const unsigned char byte : bytes) suffix += kLetters[byte % (sizeof kLetters - 1)];
  return suffix;
}

}  // namespace

std::string TemporaryNameFor(const std::string& name, size_t longest) {
  return "." + Stem(name, longest, kTemporaryExtra) + "." + RandomSuffix() + ".part";
}

std::string PlainTemporaryNameFor(const std::string& name) {
  // ".XXXXXX.part" after as much of the name as keeps it no longer than
  // the name; a name too short for any of it gets "XXXXXX.part".
  const std::string stem = Stem(name, name.size(), kTemporaryExtra - 1);
  // A 17-byte name keeps 5 bytes and gains 12, so its length is unchanged; one of 12 bytes or
  // fewer has no stem left.
  return stem.empty() ? RandomSuffix() + ".part" : stem + "." + RandomSuffix() + ".part";
}

std::string ListedTemporaryNameFor(const std::string& name, size_t longest) {
  return Stem(name, longest, kTemporaryExtra - 1) + "." + RandomSuffix() + ".part";
}

std::vector<std::string> TemporaryStartsFor(const std::string& name, size_t longest) {
  const std::string plain = Stem(name, name.size(), kTemporaryExtra - 1);
  // One start for each of the three name builders above, in their order. The empty one matches a
  // bare "XXXXXX.part".
  return {"." + Stem(name, longest, kTemporaryExtra) + ".",
          Stem(name, longest, kTemporaryExtra - 1) + ".",
          plain.empty() ? std::string() : plain + "."};
}

std::string TemporaryStartOf(const std::string& listed) {
  // The 11 characters are the six of the suffix and ".part". A shorter name would wrap the
  // subtraction, so IsTemporaryName must have accepted it first.
  return listed.substr(0, listed.size() - 11);
}

bool IsTemporaryFor(const std::string& listed, const std::string& name, size_t longest) {
  if (!IsTemporaryName(listed)) return false;
  const std::vector<std::string> starts = TemporaryStartsFor(name, longest);
  return std::find(starts.begin(), starts.end(), TemporaryStartOf(listed)) != starts.end();
}

std::string ClaimNameFor(const std::string& name, size_t longest) {
  // No random part: clients using the same name and limit arrive at the same claim and so collide
  // on it.
  return Stem(name, longest, kClaimExtra) + ".claim";
}

bool IsTemporaryName(const std::string& name) {
  if (name.size() < 11 || !name.ends_with(".part")) return false;
  const size_t first = name.size() - 11;
  for (size_t i = first; i < first + 6; ++i) {
    if (isalnum(static_cast<unsigned char>(name[i])) == 0) return false;
  }
  // "XXXXXX.part" alone, or after "." (after the name's stem, with or
  // without a leading ".").
  return first == 0 || name[first - 1] == '.';
}
