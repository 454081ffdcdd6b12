// Test helper: a block device in a machine folder as the kernel shows it:
// the device's folder at the place the link text names, its attribute
// files, and sys/block/<name> linking there (the link text tells the bus).
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempMachineFolderC.h"

// link is relative to sys/block ("../devices/.../ata1/.../block/sda");
// files are (name below the device folder, text without line end).
// Returns the device folder below the machine folder.
inline std::string WriteSysfsBlockDevice(
    const TempMachineFolderC& machine, const std::string& name, const std::string& link,
    const std::vector<std::pair<std::string, std::string>>& files) {
  const std::string folder = "sys/" + link.substr(3);
  for (const auto& [file, text] : files) machine.Write(folder + "/" + file, text + "\n");
  std::error_code error;
  std::filesystem::create_directories(machine.Path() + "/sys/block", error);
  std::filesystem::create_directory_symlink(link, machine.Path() + "/sys/block/" + name, error);
  EXPECT_FALSE(error) << "linking sys/block/" << name;
  return folder;
}
