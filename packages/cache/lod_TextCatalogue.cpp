/*
 * Reads the older line-based catalogue and appends its entries to an XML catalogue in memory.
 * lod_ReadTextCatalogue opens the file, hands each piece that fgets returns to
 * lod_ParseTextCatalogueLine and moves the resulting record into the document, skipping pieces
 * that give none. The parser keeps no state between calls.
 */
#include "packages/cache/lod_TextCatalogue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

std::unique_ptr<lod_XmlPkgC> lod_ParseTextCatalogueLine(const char* line) {
  if (line == nullptr) return nullptr;
  const size_t blank = std::strcspn(line, " \t");
  // Index 8 is where "pkg" and five characters end; a blank there also makes line + 9 valid, at
  // worst the terminator.
  if (blank != 8 || std::strncmp(line, "pkg", 3) != 0) return nullptr;
  // The number as the token's digits read it; a token the number does not
  // fill (a sign, a letter) still names the numbered directory.
  const long number = std::atol(std::string(line + 3, 5).c_str());
  if (number <= 0) return nullptr;

  std::string rest(line + 9);
  if (rest.size() >= 2 && rest.compare(rest.size() - 2, 2, "\r\n") == 0) {
    rest.erase(rest.size() - 2, 1);
  } else if (!rest.empty() && rest.back() == '\r') {
    rest.pop_back();
  }
  // A line feed is still in rest at this point, so a line with only a line feed after the blank
  // passes and gives a record with an empty name.
  if (rest.empty()) return nullptr;  // no fields at all
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t end = rest.find_first_of("\t\n", start);
    pieces.push_back(
        rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }

  auto record = std::make_unique<lod_XmlPkgC>();
  record->SetName(StringC(pieces[0].c_str(), "system-8"));
  if (pieces.size() > 1 && !pieces[1].empty()) {
    record->SetCatalogName(StringC(pieces[1].c_str(), "system-8"));
  }
  if (pieces.size() > 2 && !pieces[2].empty()) {
    record->SetInstallDate(StringC(pieces[2].c_str(), "system-8"));
  }
  char directory[32];
  std::snprintf(directory, sizeof directory, "pkg%05ld", number);
  record->SetDirectory(StringC(directory));
  return record;
}

bool lod_ReadTextCatalogue(const char* path, lod_PkgXmlDocC* catalogue) {
  if (path == nullptr || catalogue == nullptr) return false;
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  // O_NONBLOCK keeps the open from waiting on a FIFO. The type is checked on the descriptor, so
  // the file tested is the file read.
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return false;
  }
  FILE* file = ::fdopen(fd, "r");
  if (file == nullptr) {
    ::close(fd);
    return false;
  }
  char line[512];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::unique_ptr<lod_XmlPkgC> record = lod_ParseTextCatalogueLine(line);
    // The pointer is released only after AddChild has taken it; on failure the unique_ptr still
    // deletes the record.
    if (record != nullptr && catalogue->AddChild(record.get()) == 0) (void)record.release();
  }
  std::fclose(file);
  return true;
}
