// Parsing a regular file with an event parser.
#include "xml/RegularXmlFile.h"

#include <string>

#include "xml/XmlParserC.h"
#include "xml/XmlStatus.h"

int32_t ParseRegularXmlFile(const StringC& name, XmlExpatParserC* reader) {
  RegularFileC file;
  if (!file.Open(name)) return kXmlStatusOpenFile;
  return ParseRegularXmlFile(file, reader);
}

int32_t ParseRegularXmlFile(const RegularFileC& file, XmlExpatParserC* reader) {
  if (!file.IsOpen()) return kXmlStatusOpenFile;
  std::string piece;
  uint64_t offset = 0;
  for (;;) {
    // A read failure ends the input; the final call then reports the
    // document as incomplete.
    if (!file.ReadAt(offset, 4096, &piece) || piece.empty()) break;
    offset += piece.size();
    if (reader->Parse(piece.data(), static_cast<int>(piece.size()), false) == 0) {
      return XmlSyntaxStatus(reader->GetErrorCode());
    }
  }
  if (reader->Parse(nullptr, 0, true) == 0) {
    return XmlSyntaxStatus(reader->GetErrorCode());
  }
  return 0;
}
