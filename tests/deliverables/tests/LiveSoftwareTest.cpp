// The built wytrack on this very machine, as `make run` runs it: its
// inventory lists every package dpkg lists as installed below the native
// Uninstall key, and xmllint accepts the document.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempTreeC.h"

namespace {

// Collects a shell command's standard output in full. The exit status from pclose is dropped and a
// failed popen gives an empty string, so callers judge by the text alone; one that needs the
// status has the shell print it.
std::string CommandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// The installed packages as dpkg-query names them.
std::set<std::string> DpkgInstalled() {
  std::set<std::string> names;
  std::istringstream lines(
      CommandOutput("dpkg-query -W -f='${binary:Package}\\t${db:Status-Status}\\n' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    std::string state = line.substr(tab + 1);
    // Both trigger states count as installed: such a package is unpacked and configured, with only
    // trigger processing outstanding.
    if (state == "installed" || state == "triggers-pending" || state == "triggers-awaited") {
      // The name keeps any architecture qualifier dpkg adds, such as "libc6:amd64", so the
      // inventory's key must carry it too.
      names.insert(line.substr(0, tab));
    }
  }
  return names;
}

// The sub-keys the inventory lists below the native Uninstall key.
std::set<std::string> InventoryPackages(const std::string& path) {
  // Matches lines by their exact indentation instead of parsing XML: one tab for the Uninstall
  // key, two for its direct sub-keys. A file that cannot be opened gives an empty set.
  std::set<std::string> names;
  std::ifstream in(path);
  const std::string open =
      "\t<Key Path=\"HKLM64\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\">";
  const std::string child = "\t\t<Key Path=\"";
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    // The opening and closing keys are compared as whole lines, so a carriage return left at the
    // end would make both miss.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!inside) {
      inside = line == open;
      continue;
    }
    if (line == "\t</Key>") break;
    if (line.compare(0, child.size(), child) == 0) {
      // For a line starting with two tabs and <Key Path="bash">, the prefix is 13 characters and
      // the closing quote is at 17, which leaves the 4 of "bash".
      names.insert(line.substr(child.size(), line.find('"', child.size()) - child.size()));
    }
  }
  return names;
}

}  // namespace

TEST(LiveSoftware, TheInventoryListsEveryInstalledDpkgPackage) {
  struct stat info {};
  if (stat("/var/lib/dpkg/status", &info) != 0) GTEST_SKIP() << "no dpkg on this machine";
  std::set<std::string> installed = DpkgInstalled();
  if (installed.empty()) GTEST_SKIP() << "dpkg-query lists nothing here";

  TempTreeC folder("wy-live-inventory");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    unsetenv("WY_MACHINE");
    const std::string output = folder.Path("wytrack.out");
    (void)!freopen(output.c_str(), "w", stdout);
    (void)!freopen(output.c_str(), "a", stderr);
    const std::string directory = "InventoryDirectory=" + folder.Path("inventory");
    execl(WY_WYTRACK_PATH, WY_WYTRACK_PATH, "-o", "Upload=False", "-o", directory.c_str(),
          static_cast<char*>(nullptr));
    // Reached only if execl fails; _exit keeps the forked child from running the test's
    // destructors, and 127 fails the parent's status check.
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "wytrack: " << CommandOutput("cat '" + folder.Path("wytrack.out") + "'");
  std::string inventory = CommandOutput("ls '" + folder.Path("inventory") + "'/*.wyi 2>/dev/null");
  while (!inventory.empty() && inventory.back() == '\n') inventory.pop_back();
  ASSERT_FALSE(inventory.empty()) << "no inventory written";
  // ls prints one path per line, so a newline left inside means more than one inventory was
  // written.
  ASSERT_EQ(inventory.find('\n'), std::string::npos) << inventory;

  std::set<std::string> listed = InventoryPackages(inventory);
  std::vector<std::string> missing;
  for (const std::string& name : installed) {
    if (listed.count(name) == 0) missing.push_back(name);
  }
  std::vector<std::string> extra;
  for (const std::string& name : listed) {
    if (installed.count(name) == 0) extra.push_back(name);
  }
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(missing.empty()) << missing.size() << " packages missing, first " << missing.front();
  EXPECT_TRUE(extra.empty()) << extra.size() << " keys no package, first " << extra.front();
  // Passes only if xmllint prints nothing, warnings included, and exits with 0.
  EXPECT_EQ(CommandOutput("xmllint --noout --nonet '" + inventory + "' 2>&1; echo $?"), "0\n");
}
