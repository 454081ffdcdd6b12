// The ANSI registry functions: names and strings converted, each string of
// a multi-string apart, sizes and ERROR_MORE_DATA counted in ANSI bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "os/registry/RegistryAnsi.h"
#include "os/registry/tests/RegistryTestUtil.h"

namespace {

TEST(RegistryAnsiTest, StringsTravelAsAnsiBytes) {
  TempMachineFolderC folder;
  std::unique_ptr<MachineI> machine = CreateFixtureMachine(folder.Path());
  RegistryC registry(*machine);
  HKEY key = nullptr;
  uint32_t disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(registry, HKEY_LOCAL_MACHINE, "SOFTWARE\\Größe", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // The literal's own closing null follows the written one, so the data ends in the two nulls a
  // multi-string needs, and sizeof counts both.
  const char multi[] = "eins\0zwölf\0";
  ASSERT_EQ(RegSetValueExA(registry, key, "Liste", 0, REG_MULTI_SZ,
                           reinterpret_cast<const uint8_t*>(multi), sizeof multi),
            ERROR_SUCCESS);
  const char text[] = "Grüße";
  ASSERT_EQ(RegSetValueExA(registry, key, "Text", 0, REG_SZ, reinterpret_cast<const uint8_t*>(text),
                           sizeof text),
            ERROR_SUCCESS);

  // Stored as UTF-16, as every other reader expects.
  uint32_t type = 0;
  uint32_t wideSize = 0;
  ASSERT_EQ(registry.QueryValue(key, u"Text", &type, nullptr, &wideSize), ERROR_SUCCESS);
  // Five characters and the terminator at two bytes each make 12. The ü and the ß must each become
  // one UTF-16 unit, so the ANSI conversion has to read the encoding the literals are compiled in.
  EXPECT_EQ(wideSize, (5u + 1u) * 2u);

  uint32_t size = 0;
  ASSERT_EQ(RegQueryValueExA(registry, key, "Liste", nullptr, &type, nullptr, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_MULTI_SZ);
  EXPECT_EQ(size, sizeof multi);
  uint8_t small[4];
  uint32_t smallSize = sizeof small;
  // Four bytes can't hold the list: the call fails but still writes the full size needed into
  // smallSize.
  EXPECT_EQ(RegQueryValueExA(registry, key, "Liste", nullptr, &type, small, &smallSize),
            ERROR_MORE_DATA);
  EXPECT_EQ(smallSize, sizeof multi);
  uint8_t data[64];
  size = sizeof data;
  ASSERT_EQ(RegQueryValueExA(registry, key, "Liste", nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), std::string(multi, sizeof multi));
  // Each read overwrites size with the length it returned, so the buffer's capacity is set again
  // before the next.
  size = sizeof data;
  ASSERT_EQ(RegQueryValueExA(registry, key, "text", nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof text);
  EXPECT_STREQ(reinterpret_cast<char*>(data), text);
  uint32_t reserved = 0;
  // The reserved pointer itself must be null; one that points at a zero is refused as well.
  EXPECT_EQ(RegQueryValueExA(registry, key, "Text", &reserved, &type, data, &size),
            ERROR_INVALID_PARAMETER);
  registry.CloseKey(key);

  // Case is matched one character to one: ö finds Ö below, but ß against SS would be five
  // characters against six.
  ASSERT_EQ(RegOpenKeyExA(registry, HKEY_LOCAL_MACHINE, "software\\GRÖSSE", 0, KEY_READ, &key),
            ERROR_FILE_NOT_FOUND)
      << "names compare ignoring case, not by folding ß";
  ASSERT_EQ(RegOpenKeyExA(registry, HKEY_LOCAL_MACHINE, "software\\GRÖßE", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  registry.CloseKey(key);
}

}  // namespace
