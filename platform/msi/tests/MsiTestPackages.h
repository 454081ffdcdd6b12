// Test helpers: installer packages built by the tests (an .msi by wixl, an
// .msp by the patch tool).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Runs a tool and gives its exit status, -1 when it did not exit.
inline int RunMsiTool(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    // libmsi keeps an allocation to the end of the process: not ours to report.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Builds msi (a path) from a small product: code
// {11111111-2222-3333-4444-555555555555}, upgrade code
// {22222222-3333-4444-5555-666666666666}, name "Sample", version 1.2.3.
inline void BuildTestMsi(const std::string& msi) {
  std::string source = msi + ".wxs";
  FILE* file = fopen(source.c_str(), "w");
  ASSERT_NE(file, nullptr) << source;
  fputs(R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{11111111-2222-3333-4444-555555555555}" Name="Sample" Language="1033"
           Version="1.2.3" Manufacturer="Tessvale Test" UpgradeCode="{22222222-3333-4444-5555-666666666666}">
    <Package Id="{ABCDEF01-2345-6789-ABCD-EF0123456789}" InstallerVersion="200" Compressed="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir"/>
    <Feature Id="Main" Level="1"/>
  </Product>
</Wix>
)",
        file);
  fclose(file);
  EXPECT_EQ(RunMsiTool({WY_WIXL, "-o", msi, source}), 0);
  std::remove(source.c_str());
}
