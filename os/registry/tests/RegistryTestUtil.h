// Test helpers for the registry: a registry over a copy of a fixture machine
// folder, and short forms for reading values and building their data.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "os/machine/Machine.h"
#include "os/registry/RegNames.h"
#include "os/registry/RegistryC.h"
#include "tests/support/TempMachineFolderC.h"

inline std::u16string U(const std::string& utf8) { return RegUtf16(utf8); }

// The data of a string value: UTF-16LE with its terminator.
inline std::string Sz(const std::string& utf8) {
  std::string bytes;
  RegAppendUtf16Bytes(utf8, &bytes);
  bytes.append(2, '\0');
  return bytes;
}

inline std::string Dword(uint32_t n) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return bytes;
}

inline std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct RegValueReadT {
  int32_t status = 0;
  uint32_t type = 0;
  std::string data;
};

// Reads root\path's value through a fresh handle.
inline RegValueReadT ReadValue(RegistryI& registry, HKEY root, const std::string& path,
                               const std::string& name, REGSAM view = 0) {
  RegValueReadT result;
  HKEY key = nullptr;
  std::u16string wide = U(path);
  result.status = registry.OpenKey(root, wide.c_str(), 0, KEY_READ | view, &key);
  if (result.status != ERROR_SUCCESS) return result;
  std::u16string valueName = U(name);
  uint32_t size = 0;
  result.status = registry.QueryValue(key, valueName.c_str(), &result.type, nullptr, &size);
  if (result.status == ERROR_SUCCESS) {
    result.data.resize(size);
    result.status =
        registry.QueryValue(key, valueName.c_str(), &result.type, result.data.data(), &size);
    result.data.resize(size);
  }
  EXPECT_EQ(registry.CloseKey(key), ERROR_SUCCESS);
  return result;
}

// The text of a string value, or "<error N>".
inline std::string ReadText(RegistryI& registry, HKEY root, const std::string& path,
                            const std::string& name, REGSAM view = 0) {
  RegValueReadT value = ReadValue(registry, root, path, name, view);
  if (value.status != ERROR_SUCCESS) return "<error " + std::to_string(value.status) + ">";
  std::u16string text(value.data.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(value.data[2 * i]) |
                                    (static_cast<unsigned char>(value.data[2 * i + 1]) << 8));
  }
  while (!text.empty() && text.back() == 0) text.pop_back();
  return RegUtf8(text);
}

inline int32_t WriteText(RegistryI& registry, HKEY root, const std::string& path,
                         const std::string& name, const std::string& text, REGSAM view = 0) {
  HKEY key = nullptr;
  std::u16string wide = U(path);
  int32_t status =
      registry.CreateKey(root, wide.c_str(), 0, KEY_READ | KEY_WRITE | view, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  std::string data = Sz(text);
  std::u16string valueName = U(name);
  status = registry.SetValue(key, valueName.c_str(), REG_SZ, data.data(),
                             static_cast<uint32_t>(data.size()));
  registry.CloseKey(key);
  return status;
}

// The names of the sub-keys, in enumeration order, joined by ",".
inline std::string SubKeys(RegistryI& registry, HKEY root, const std::string& path,
                           REGSAM view = 0) {
  HKEY key = nullptr;
  std::u16string wide = U(path);
  int32_t status = registry.OpenKey(root, wide.c_str(), 0, KEY_READ | view, &key);
  if (status != ERROR_SUCCESS) return "<error " + std::to_string(status) + ">";
  std::string names;
  for (uint32_t i = 0;; ++i) {
    char16_t name[256];
    uint32_t chars = 256;
    status = registry.EnumKey(key, i, name, &chars);
    if (status != ERROR_SUCCESS) break;
    if (!names.empty()) names += ",";
    names += RegUtf8(std::u16string_view(name, chars));
  }
  EXPECT_EQ(status, ERROR_NO_MORE_ITEMS);
  registry.CloseKey(key);
  return names;
}

// A registry over a private copy of tests/fixtures/machines/<fixture>.
class RegistryFixtureC {
 public:
  explicit RegistryFixtureC(const std::string& fixture) : folder_(fixture) { Open(); }
  RegistryFixtureC() { Open(); }

  // A second registry object over the same folder, as another process
  // would have it.
  std::unique_ptr<RegistryC> Another() { return std::make_unique<RegistryC>(*machine_); }

  RegistryC& Registry() { return *registry_; }
  MachineI& Machine() { return *machine_; }
  const TempMachineFolderC& Folder() const { return folder_; }
  std::string HivePath(const std::string& name) const {
    return folder_.Path() + "/registry/" + name;
  }
  // Starts again on the folder as it is on disk now (machine.ini too).
  void Reopen() {
    registry_.reset();
    Open();
  }

 private:
  void Open() {
    machine_ = CreateFixtureMachine(folder_.Path());
    registry_ = std::make_unique<RegistryC>(*machine_);
  }

  TempMachineFolderC folder_;
  std::unique_ptr<MachineI> machine_;
  std::unique_ptr<RegistryC> registry_;
};

inline constexpr const char* kAliceSid = "S-1-5-21-1545501227-2638168294-2830616277-1000";
