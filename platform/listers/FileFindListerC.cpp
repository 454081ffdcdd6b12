// Accepting files by the ending of their names.
#include "platform/listers/FileFindListerC.h"

#include <string>

#include "os/errors/Win32Error.h"

FileFindListerC::FileFindListerC(const FileNameC& directory, int32_t flags)
    : FileListerC(directory, flags) {}

int32_t FileFindListerC::AddEndings(StringArrayC* endings) {
  if (endings == nullptr) return 1;
  try {
    for (uint32_t i = 0; i < endings->Count(); ++i) endings_.Append(*endings->At(i));
  } catch (...) {
    return HresultFromWin32(kErrorNotEnoughMemory);
  }
  return 0;
}

bool FileFindListerC::Accept(const FileNameC& fullName, bool isDirectory) {
  if (isDirectory) return false;
  // Byte comparison of UTF-8 texts: equal final bytes are equal final code
  // points.
  const std::string name = fullName.GetNormalizedName().ToStdString();
  for (uint32_t i = 0; i < endings_.Count(); ++i) {
    const std::string ending = endings_.At(i)->ToStdString();
    if (ending.size() <= name.size() &&
        name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
      return true;
    }
  }
  return false;
}
