// Parsing a regular file with an event parser: the file is opened as
// platform/RegularFileC.h opens it (no final link followed, no FIFO or
// device), so a file swapped in by someone else cannot make the reader
// wait or read without end.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "platform/RegularFileC.h"

class XmlExpatParserC;

// Parses the regular file name with reader, in pieces of 4096 bytes. 0, or
// 0xE0CD0032 when the file cannot be opened as a regular file, or
// 0xE0CD0000 | the parser's error code.
[[nodiscard]] int32_t ParseRegularXmlFile(const StringC& name, XmlExpatParserC* reader);
// The same over an open file, read from its start with ReadAt (its
// position is neither used nor moved); 0xE0CD0032 when it is not open.
[[nodiscard]] int32_t ParseRegularXmlFile(const RegularFileC& file, XmlExpatParserC* reader);
