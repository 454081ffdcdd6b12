// Benchmark helper: the text of a large hive file, shaped like the software
// keys of a real export (vendor, product, component, with a handful of
// values each, some binary ones long enough to wrap), of about targetBytes.
// Inline, so that only the programs that use it need the registry layer.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "os/registry/RegFileFormat.h"
#include "os/registry/RegNames.h"

// lookups, when given, receives key paths below HKLM spread over the whole
// hive, to look up.
inline std::string GenerateLargeHive(size_t targetBytes,
                                     std::vector<std::u16string>* lookups = nullptr) {
  std::string text(kRegFileHeader);
  text.append("\r\n");
  text.reserve(targetBytes + (1 << 20));
  std::string data;
  for (int i = 0; i < 48; ++i) data.push_back(static_cast<char>(i * 7));
  std::string version("\x01\x00\x02\x00", 4);
  char path[160];
  for (int vendor = 0; text.size() < targetBytes; ++vendor) {
    for (int product = 0; product < 40 && text.size() < targetBytes; ++product) {
      for (int part = 0; part < 25; ++part) {
        std::snprintf(path, sizeof path,
                      "HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor %04d\\Product %02d\\Component %02d",
                      vendor, product, part);
        RegAppendKeyLine(path, &text);
        std::string display =
            "Component " + std::to_string(part) + " of product " + std::to_string(product);
        std::string display16;
        RegAppendUtf16Bytes(display, &display16);
        display16.append(2, '\0');
        RegAppendValueLines(u"DisplayName", 1, display16, &text);
        RegAppendValueLines(u"Version", 4, version, &text);
        std::string location16;
        RegAppendUtf16Bytes("C:\\Program Files\\Vendor\\Product\\Component", &location16);
        location16.append(2, '\0');
        RegAppendValueLines(u"InstallLocation", 1, location16, &text);
        RegAppendValueLines(u"Data", 3, data, &text);
        text.append("\r\n");
        if (lookups != nullptr && part == 7 && product % 5 == 0) {
          lookups->push_back(RegUtf16(std::string(path).substr(19)));
        }
      }
    }
  }
  return text;
}
