// What the live machine answers for files of /proc that a /proc mounted
// with subset=pid does not show (systemd's ProcSubset=pid, which
// `systemd-analyze security` suggests, leaves only the processes' own
// folders): the same facts, from where the system also gives them.
//
//   proc/cpuinfo               the processors of sys/devices/system/cpu
//                              (online, topology, cpufreq) and, on x86,
//                              the CPUID instruction (vendor, family,
//                              model, stepping, name)
//   proc/meminfo               sysinfo(2): MemTotal and MemFree
//   proc/stat                  btime: the clock less the time since boot
//   proc/sys/kernel/osrelease  uname(2)'s release
//   proc/sys/kernel/version    uname(2)'s version (the kernel's build)
//   proc/net/...               the same file of /proc/self/net (the routes
//                              the adapters' gateways are read from)
//
// The texts are in the form the kernel writes, so every reader of these
// files takes them as it takes the real ones. The parts that make them
// take their facts as arguments, so tests feed them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One processor as the stand-in for cpuinfo describes it.
struct ProcCpuT {
  uint32_t index = 0;
  std::string vendorId;  // "GenuineIntel"; empty where CPUID is not at hand
  std::optional<uint32_t> family;
  std::optional<uint32_t> model;
  std::optional<uint32_t> stepping;
  std::string modelName;
  std::optional<uint32_t> khz;  // the current clock (cpufreq)
  int64_t packageId = 0;
  int64_t coreId = 0;
};

std::string ProcCpuInfoText(const std::vector<ProcCpuT>& cpus);
std::string ProcMemInfoText(uint64_t totalBytes, uint64_t freeBytes);
std::string ProcStatText(int64_t bootTime);

// The stand-in for path ("proc/cpuinfo", ...) on the live machine; nothing
// for a path it does not stand in for, or whose facts cannot be had.
std::optional<std::string> LiveProcStandIn(std::string_view path);

// The parts of /proc the live machine's readers use that /proc does not
// show now ("cpuinfo", "meminfo", "stat", "sys/kernel", "net"), in that order;
// empty when it shows them all (or shows nothing at all: /proc is not
// mounted).
std::vector<std::string> LiveProcPartsMissing();
