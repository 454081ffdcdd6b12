// Benchmark helper: the text of a large hive file of about targetBytes, in
// one of two shapes: the software keys of a real export (vendor, product,
// component, with a handful of values each, some binary ones long enough
// to wrap), or keys of many short values (20 short strings and 20 numbers
// each, their names the same in every key), where what a value costs in
// memory beside its few bytes of text shows most.
// Inline, so that only the programs that use it need the registry layer.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "os/registry/RegFileFormat.h"
#include "os/registry/RegNames.h"

enum class LargeHiveShapeT { kSoftware, kShortValues };

inline const char* LargeHiveShapeName(LargeHiveShapeT shape) {
  return shape == LargeHiveShapeT::kSoftware ? "software" : "short values";
}

inline std::string GenerateShortValuesHive(size_t targetBytes) {
  std::string text(kRegFileHeader);
  text.append("\r\n");
  text.reserve(targetBytes + (1 << 20));
  char path[160];
  char name[16];
  char value[32];
  for (int group = 0; text.size() < targetBytes; ++group) {
    for (int item = 0; item < 100 && text.size() < targetBytes; ++item) {
      std::snprintf(path, sizeof path,
                    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Settings\\Group %04d\\Item %02d", group, item);
      RegAppendKeyLine(path, &text);
      for (int i = 0; i < 20; ++i) {
        std::snprintf(name, sizeof name, "Text%02d", i);
        std::snprintf(value, sizeof value, "t%d.%d", item, i);
        std::string data;
        RegAppendUtf16Bytes(value, &data);
        data.append(2, '\0');
        RegAppendValueLines(RegUtf16(name), 1, data, &text);
      }
      for (int i = 0; i < 20; ++i) {
        std::snprintf(name, sizeof name, "Count%02d", i);
        const uint32_t number = static_cast<uint32_t>(group * 31 + item * 7 + i);
        RegAppendValueLines(RegUtf16(name), 4,
                            std::string(reinterpret_cast<const char*>(&number), 4), &text);
      }
      text.append("\r\n");
    }
  }
  return text;
}

// lookups, when given, receives key paths below HKLM spread over the whole
// hive, to look up (software shape).
inline std::string GenerateLargeHive(size_t targetBytes,
                                     std::vector<std::u16string>* lookups = nullptr,
                                     LargeHiveShapeT shape = LargeHiveShapeT::kSoftware) {
  if (shape == LargeHiveShapeT::kShortValues) return GenerateShortValuesHive(targetBytes);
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
