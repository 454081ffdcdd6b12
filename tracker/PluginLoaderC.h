// PluginLoaderC: loads the plug-in libraries of the plug-in folder (the
// option PluginDirectory) and its sub-folders, each of which registers its
// classes and names with the process's class registry.
//
// A plug-in runs with the program's rights, so nothing is loaded from a
// place another account could have written: the folder must be named by
// an absolute path, and it, every sub-folder walked and every library must
// belong to root or to the running account and be writable by neither its
// group nor others; links are not followed. Each refusal and each library
// that fails to load or initialise is logged; the others are still loaded.
// Libraries stay loaded until the process ends.
#pragma once

#include <string>
#include <vector>

class PluginLoaderC {
 public:
  PluginLoaderC() = default;
  ~PluginLoaderC() { (void)Unload(); }
  PluginLoaderC(const PluginLoaderC&) = delete;
  PluginLoaderC& operator=(const PluginLoaderC&) = delete;

  // True when every library found was loaded and initialised with status 0
  // (also when there was none); false when one was refused or failed.
  bool LoadPlugins();
  // Plug-ins stay loaded: does nothing, false.
  bool Unload() { return false; }
};

// The last "." of name stands after its first character and ".so" (any
// letter case) follows it to the end.
bool IsPluginLibraryName(const char* name);

// The names in folder except "." and "..", sorted by their bytes; empty
// when the folder cannot be opened. Plug-in folders are walked in this order.
std::vector<std::string> SortedFolderEntries(const std::string& folder);
