// CPUID tables from a raw dump and from the kernel's topology files.
#include "os/cpu/Cpuid.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "os/text/TextLines.h"

namespace {

// Builds per-processor tables of CPUID registers, either from the text of a dump or from the
// package and core ids the kernel reports, and reads them back. The small text helpers each
// consume the front of a string_view, so a register line is read left to right and given up at the
// first mismatch. The kernel path makes two passes: the first counts packages, cores and threads
// to size the APIC id fields, the second numbers each processor and writes its leaves. Lookups
// never fail on a missing leaf; they give zero registers. Nothing is kept between calls.
std::string_view TrimmedLine(std::string_view line) {
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  return line;
}

// "0x1f" (or "1f") as a number; moves text past it.
bool TakeHex(std::string_view* text, uint32_t* value) {
  std::string_view t = *text;
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.remove_prefix(2);
  auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), *value, 16);
  if (error != std::errc() || end == t.data()) return false;
  // The distance is taken from the start of text, not of t, so a "0x" prefix is dropped together
  // with the digits.
  text->remove_prefix(static_cast<size_t>(end - text->data()));
  return true;
}

void SkipBlanks(std::string_view* text) {
  while (!text->empty() && (text->front() == ' ' || text->front() == '\t')) text->remove_prefix(1);
}

// Reads " name=hex" and leaves text behind the number. Leading blanks are consumed even when the
// name does not match; the size test comes before the index so that a line ending right after the
// name is not read past its end.
bool TakeRegister(std::string_view* text, std::string_view name, uint32_t* value) {
  SkipBlanks(text);
  if (text->substr(0, name.size()) != name || text->size() <= name.size() ||
      (*text)[name.size()] != '=') {
    return false;
  }
  text->remove_prefix(name.size() + 1);
  return TakeHex(text, value);
}

// "0x0000000b 0x01: eax=... ebx=... ecx=... edx=..."
bool ParseRegisterLine(std::string_view line, uint32_t* leaf, uint32_t* subleaf,
                       CpuidRegistersT* registers) {
  // Each step depends on the text the one before it left, so the order is that of the line. On
  // failure the outputs may be partly filled and must be dropped, as ParseCpuidDump does; text
  // after the edx value is ignored.
  if (!TakeHex(&line, leaf)) return false;
  SkipBlanks(&line);
  if (!TakeHex(&line, subleaf)) return false;
  if (line.empty() || line.front() != ':') return false;
  line.remove_prefix(1);
  return TakeRegister(&line, "eax", &registers->eax) &&
         TakeRegister(&line, "ebx", &registers->ebx) &&
         TakeRegister(&line, "ecx", &registers->ecx) && TakeRegister(&line, "edx", &registers->edx);
}

// Bits needed to number count items (0 for one item).
uint32_t WidthFor(uint32_t count) {
  uint32_t width = 0;
  while ((1u << width) < count && width < 31) ++width;
  return width;
}

}  // namespace

CpuidTablesT ParseCpuidDump(std::string_view text) {
  CpuidTablesT tables;
  uint32_t processor = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    std::string_view line = TrimmedLine(NextTextLine(text, &pos));
    if (line.substr(0, 4) == "CPU " && line.back() == ':') {
      // Trimming removed trailing blanks, so a line that matched "CPU " has at least five
      // characters and the length cannot wrap. "CPU 12:" has seven, which leaves the two of "12".
      std::string_view number = line.substr(4, line.size() - 5);
      uint32_t value = 0;
      auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
      if (error == std::errc() && end == number.data() + number.size()) processor = value;
      continue;
    }
    uint32_t leaf = 0, subleaf = 0;
    CpuidRegistersT registers;
    if (ParseRegisterLine(line, &leaf, &subleaf, &registers)) {
      // A processor gets a table only with its first register line; a repeated leaf and subleaf
      // replaces the earlier one.
      tables[processor][{leaf, subleaf}] = registers;
    }
  }
  return tables;
}

CpuidRegistersT CpuidLookup(const CpuidTableT& table, uint32_t leaf, uint32_t subleaf) {
  auto found = table.find({leaf, subleaf});
  return found == table.end() ? CpuidRegistersT{} : found->second;
}

// Only a missing processor gives nothing; a table without the asked leaf gives id 0 through
// CpuidLookup. The initial APIC id is the top byte of EBX, so it holds no more than 8 bits.
std::optional<uint32_t> ApicIdInTables(const CpuidTablesT& tables, uint32_t processor, bool leafB) {
  auto table = tables.find(processor);
  if (table == tables.end()) return std::nullopt;
  return leafB ? CpuidLookup(table->second, 0xB, 0).edx
               : CpuidLookup(table->second, 1, 0).ebx >> 24;
}

CpuidTablesT CpuidTablesFromKernelTopology(const std::vector<KernelCpuT>& cpus) {
  // Ordinals: packages in ascending id, cores in ascending id within their
  // package, threads in processor order within their core.
  std::set<int64_t> packageIds;
  // Sets and maps keep the ids sorted, so the distance from begin() is the ordinal. Core ids with
  // gaps such as 0, 1, 8, 9 thus become 0, 1, 2, 3 and need two bits instead of four.
  std::map<int64_t, std::set<int64_t>> coresOf;
  std::map<std::pair<int64_t, int64_t>, uint32_t> threadsOf;
  for (const KernelCpuT& cpu : cpus) {
    int64_t package = cpu.packageId < 0 ? 0 : cpu.packageId;
    packageIds.insert(package);
    coresOf[package].insert(cpu.coreId);
    ++threadsOf[{package, cpu.coreId}];
  }
  // Field widths must suit the largest core and package, since one layout is shared by all
  // processors. Starting at 1 gives a width of 0 where there is nothing to tell apart.
  uint32_t maxThreads = 1, maxCores = 1, maxLogical = 1;
  for (const auto& [key, count] : threadsOf) maxThreads = std::max(maxThreads, count);
  for (const auto& [package, cores] : coresOf) {
    maxCores = std::max(maxCores, static_cast<uint32_t>(cores.size()));
  }
  for (int64_t package : packageIds) {
    uint32_t logical = 0;
    for (const auto& [key, count] : threadsOf) {
      if (key.first == package) logical += count;
    }
    maxLogical = std::max(maxLogical, logical);
  }
  const uint32_t smtBits = WidthFor(maxThreads);
  const uint32_t coreBits = WidthFor(maxCores);

  CpuidTablesT tables;
  std::map<std::pair<int64_t, int64_t>, uint32_t> threadSeen;
  // The second pass must apply the same rule for negative package ids as the first, or the find
  // below would miss the set's entries.
  for (const KernelCpuT& cpu : cpus) {
    int64_t package = cpu.packageId < 0 ? 0 : cpu.packageId;
    auto packageOrdinal =
        static_cast<uint32_t>(std::distance(packageIds.begin(), packageIds.find(package)));
    const std::set<int64_t>& cores = coresOf[package];
    auto coreOrdinal = static_cast<uint32_t>(std::distance(cores.begin(), cores.find(cpu.coreId)));
    // The count of threads already met on this core is the ordinal, so the order of cpus decides
    // which sibling is thread 0.
    uint32_t threadOrdinal = threadSeen[{package, cpu.coreId}]++;
    // With 4 cores per package and 2 threads per core, smtBits is 1 and coreBits is 2; package 1,
    // core 2, thread 1 gives (1 << 3) | (2 << 1) | 1 = 13.
    uint32_t apic =
        (packageOrdinal << (smtBits + coreBits)) | (coreOrdinal << smtBits) | threadOrdinal;
    CpuidTableT& table = tables[cpu.processor];
    // "GenuineIntel": the vendor whose masks come from leaf 0xB.
    table[{0, 0}] = {0xB, 0x756e6547, 0x6c65746e, 0x49656e69};
    table[{0x80000000, 0}] = {0x80000000, 0, 0, 0};
    // Leaf 1: initial APIC id and logical processors per package in EBX,
    // the multi-threading flag (bit 28) in EDX, no time-stamp counter.
    table[{1, 0}] = {0, ((apic & 0xFF) << 24) | ((maxLogical & 0xFF) << 16), 0, 1u << 28};
    table[{0xB, 0}] = {smtBits, maxThreads, 0x100, apic};
    // EAX is the shift that takes an APIC id to the next level: id 13 shifted by 3 gives package
    // 1, while subleaf 0's shift by 1 gives 6, the id without its thread bit.
    table[{0xB, 1}] = {smtBits + coreBits, maxLogical, 0x201, apic};
  }
  return tables;
}

// Numbers come out in the order written, neither sorted nor freed of duplicates: "5,0-1" gives 5,
// 0, 1. One bad item discards the whole list, so a caller cannot tell malformed text from empty
// text.
std::vector<uint32_t> ParseCpuList(std::string_view text) {
  std::vector<uint32_t> cpus;
  text = TrimmedLine(text);
  while (!text.empty() && (text.back() == '\n')) text.remove_suffix(1);
  text = TrimmedLine(text);
  if (text.empty()) return cpus;
  size_t pos = 0;
  // The comparison includes the end so that a trailing comma yields one last empty item, which is
  // then refused; after the last item pos is set one past the size to end the loop.
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    std::string_view item = text.substr(pos, comma == std::string_view::npos ? comma : comma - pos);
    pos = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
    size_t dash = item.find('-');
    uint32_t first = 0, last = 0;
    std::string_view a = item.substr(0, dash);
    // The number must fill its whole part, so blanks inside the list, as in "0, 3", make it
    // malformed.
    auto [endA, errorA] = std::from_chars(a.data(), a.data() + a.size(), first);
    if (errorA != std::errc() || endA != a.data() + a.size() || a.empty()) return {};
    last = first;
    if (dash != std::string_view::npos) {
      std::string_view b = item.substr(dash + 1);
      auto [endB, errorB] = std::from_chars(b.data(), b.data() + b.size(), last);
      if (errorB != std::errc() || endB != b.data() + b.size() || b.empty() || last < first) {
        return {};
      }
    }
    // A list naming more processors than any machine has is not a CPU list.
    if (last - first > 65536 || cpus.size() > 65536) return {};
    for (uint32_t cpu = first; cpu <= last; ++cpu) cpus.push_back(cpu);
  }
  return cpus;
}
