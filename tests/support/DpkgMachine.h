// Benchmark helper: a machine folder whose installed software is a
// generated dpkg status file of a given number of packages, stanzas shaped
// like Debian's (long descriptions, dependencies, Multi-Arch: same on one
// package in seven, architecture "all" on one in eleven), each with its
// file list, so the packages have install dates. Inline, so that only the
// programs that use it pay for it.
#pragma once

#include <cstdio>
#include <string>

#include "tests/support/TempTreeC.h"

// Writes machine.ini ([packages] source = dpkg, uid 0), var/lib/dpkg/status
// and the file lists into tree; returns the status file's size.
inline size_t WriteDpkgMachine(const TempTreeC& tree, int packages) {
  tree.WriteFile("machine.ini",
                 "[machine]\nhost_name = bench\n[identity]\nuid = 0\n[packages]\nsource = dpkg\n");
  std::string text;
  char line[256];
  for (int i = 0; i < packages; ++i) {
    const bool multiArch = i % 7 == 0;
    std::snprintf(line, sizeof line, "lib%s-tool%04d", i % 3 == 0 ? "gnome" : "x", i);
    const std::string name = line;
    text += "Package: " + name + "\n";
    text += "Status: install ok installed\n";
    text += "Priority: optional\nSection: libs\n";
    text += "Installed-Size: " + std::to_string(100 + i * 13 % 9000) + "\n";
    text += "Maintainer: Debian Library Maintainers <pkg-libs@lists.debian.example>\n";
    text += std::string("Architecture: ") + (i % 11 == 0 ? "all" : "amd64") + "\n";
    if (multiArch) text += "Multi-Arch: same\n";
    text += "Source: " + name + "-src\n";
    text += "Version: 1:" + std::to_string(i % 40) + "." + std::to_string(i % 17) + "-2+deb12u1\n";
    text +=
        "Depends: libc6 (>= 2.34), libglib2.0-0 (>= 2.75.3), libgcc-s1 (>= 3.0), "
        "libstdc++6 (>= 12), libssl3 (>= 3.0.0), zlib1g (>= 1:1.2.0)\n";
    text += "Recommends: " + name + "-data (= " + std::to_string(i % 40) + ".0), ca-certificates\n";
    text += "Description: library number " + std::to_string(i) + " of the benchmark\n";
    text +=
        " This package holds the shared library of the tool, which the programs\n"
        " that use the tool load when they start. Without it they do not run; with\n"
        " it they find the functions they were linked against.\n"
        " of the tool need at run time. It is a long description, as real ones\n"
        " are, so that the status file has the size of a real one.\n .\n"
        " A second paragraph says what the first one did not.\n";
    text += "Homepage: https://tools.example/" + name + "\n\n";
    const std::string list = "var/lib/dpkg/info/" + name + (multiArch ? ":amd64" : "") + ".list";
    tree.WriteFile(list, "/usr/lib/" + name + ".so.1\n");
  }
  tree.WriteFile("var/lib/dpkg/status", text);
  return text.size();
}
