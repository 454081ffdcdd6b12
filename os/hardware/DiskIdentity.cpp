// Disk identity records and their decoders.
#include "os/hardware/DiskIdentity.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "os/hardware/HardwareReaders.h"

namespace {

constexpr size_t kDescriptorFixedPart = 40;
constexpr size_t kQueryBuffer = 512;

bool Printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

std::string TrimBlanks(std::string text) {
  size_t first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string::npos) return {};
  size_t last = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(first, last - first + 1);
}

uint32_t Le32(const uint8_t* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void PutLe32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The NUL-terminated text at offset within length bytes.
std::string_view TextAt(const uint8_t* bytes, size_t length, size_t offset) {
  if (offset >= length) return {};
  const char* start = reinterpret_cast<const char*>(bytes) + offset;
  const void* nul = std::memchr(start, 0, length - offset);
  size_t size =
      nul == nullptr ? length - offset : static_cast<size_t>(static_cast<const char*>(nul) - start);
  return {start, size};
}

}  // namespace

std::string StorageBusTypeName(uint32_t busType) {
  static const char* const kNames[] = {"UNKNOWN", "SCSI", "ATAPI", "IDE",   "IEEE 1394", "SSA",
                                       "FIBRE",   "USB",  "RAID",  "iSCSI", "SAS",       "SATA"};
  return busType < 12 ? kNames[busType] : std::string();
}

std::string IdentifyString(const uint16_t* words, size_t count, size_t first, size_t last) {
  std::string text;
  for (size_t i = first; i <= last && i < count; ++i) {
    text.push_back(static_cast<char>(words[i] >> 8));
    text.push_back(static_cast<char>(words[i] & 0xFF));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool DecodeIdentifyData(const uint16_t* words, size_t count, IdentifyFactsT* facts) {
  if (count < 256) return false;
  uint32_t general = words[0];
  facts->mediaType = (general & 0x80) != 0 ? 2 : (general & 0x40) != 0 ? 1 : 0;
  std::string serial = IdentifyString(words, count, 10, 19);
  size_t lead = serial.find_first_not_of(' ');
  facts->serialNumber = lead == std::string::npos ? std::string() : serial.substr(lead);
  facts->model = IdentifyString(words, count, 27, 46);
  uint64_t sectors = static_cast<uint64_t>(words[61]) * 65536 + words[60];
  if ((static_cast<uint32_t>(words[83]) & 0x400) != 0) {
    sectors = (static_cast<uint64_t>(words[103]) << 48) |
              (static_cast<uint64_t>(words[102]) << 32) |
              (static_cast<uint64_t>(words[101]) << 16) | words[100];
  }
  facts->sizeBytes = sectors * 512;
  return true;
}

std::string DecodeDescriptorSerial(const uint8_t* bytes, size_t length, int64_t offset,
                                   bool swapPairs) {
  if (offset <= 0 || static_cast<uint64_t>(offset) >= length) return {};
  std::string_view text = TextAt(bytes, length, static_cast<size_t>(offset));
  std::string result;
  bool hex = true;
  // A trailing single digit is dropped.
  for (size_t i = 0; i + 1 < text.size() && hex; i += 2) {
    int nibbles[2];
    for (int k = 0; k < 2; ++k) {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + k])));
      if (std::isspace(static_cast<unsigned char>(c))) c = '0';
      if (c >= '0' && c <= '9') {
        nibbles[k] = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        nibbles[k] = c - 'a' + 10;
      } else {
        hex = false;
        break;
      }
    }
    if (!hex) break;
    auto byte = static_cast<unsigned char>(nibbles[0] * 16 + nibbles[1]);
    if (byte != 0 && !Printable(byte)) {
      hex = false;
      break;
    }
    if (byte != 0) result.push_back(static_cast<char>(byte));
  }
  if (!hex) {
    result.clear();
    for (char c : text) {
      if (!Printable(static_cast<unsigned char>(c))) return {};
      result.push_back(c);
    }
  }
  if (swapPairs) {
    for (size_t i = 0; i + 1 < result.size(); i += 2) std::swap(result[i], result[i + 1]);
  }
  return TrimBlanks(result);
}

bool DecodeStorageDescriptor(const uint8_t* bytes, size_t length, StorageDescriptorFactsT* facts) {
  length = std::min(length, kQueryBuffer);
  if (length < kDescriptorFixedPart) return false;
  uint32_t product = Le32(bytes + 16);
  uint32_t serial = Le32(bytes + 24);
  if (product >= 1 && product < length) facts->model = std::string(TextAt(bytes, length, product));
  if (serial >= 1 && serial < length) {
    facts->serialNumber = DecodeDescriptorSerial(bytes, length, serial, true);
  }
  facts->busNumber = Le32(bytes + 28);
  facts->busType = facts->busNumber < 12 ? StorageBusTypeName(facts->busNumber) : "UNKNOWN";
  facts->mediaType = bytes[10] != 0 ? 2 : 1;
  return true;
}

std::string DecodeMediaSerialRecord(const uint8_t* bytes, size_t length) {
  length = std::min(length, kQueryBuffer);
  if (length <= 16) return {};
  return std::string(TextAt(bytes, length, 16));
}

std::vector<uint8_t> BuildStorageDescriptor(const BlockDiskT& disk) {
  std::vector<uint8_t> bytes(kDescriptorFixedPart, 0);
  auto append = [&bytes](std::string_view text) -> uint32_t {
    // Keep the whole record within the query's buffer, NUL included.
    if (bytes.size() + text.size() + 1 > kQueryBuffer)
      text = text.substr(0, kQueryBuffer - bytes.size() - 1);
    auto at = static_cast<uint32_t>(bytes.size());
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return at;
  };
  uint32_t vendor = disk.vendor.empty() ? 0 : append(disk.vendor);
  uint32_t product = disk.model.empty() ? 0 : append(disk.model);
  uint32_t revision = disk.firmware.empty() ? 0 : append(disk.firmware);
  uint32_t serial = 0;
  if (!disk.serial.empty() && bytes.size() + 3 <= kQueryBuffer) {
    std::string swapped = disk.serial.substr(0, (kQueryBuffer - bytes.size() - 1) / 2);
    for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
    std::string hex;
    static const char kDigits[] = "0123456789abcdef";
    for (unsigned char c : swapped) {
      hex.push_back(kDigits[c >> 4]);
      hex.push_back(kDigits[c & 0xF]);
    }
    serial = append(hex);
  }
  PutLe32(&bytes, 0, static_cast<uint32_t>(kDescriptorFixedPart));  // version
  PutLe32(&bytes, 4, static_cast<uint32_t>(bytes.size()));
  bytes[10] = disk.removable ? 1 : 0;
  PutLe32(&bytes, 12, vendor);
  PutLe32(&bytes, 16, product);
  PutLe32(&bytes, 20, revision);
  PutLe32(&bytes, 24, serial);
  PutLe32(&bytes, 28, disk.busType);
  return bytes;
}

std::vector<uint8_t> BuildMediaSerialRecord(std::string_view serial) {
  serial = serial.substr(0, std::min(serial.size(), kQueryBuffer - 17));
  // Sized whole first: the header, the serial and its terminating NUL.
  std::vector<uint8_t> bytes(16 + serial.size() + 1, 0);
  PutLe32(&bytes, 0, static_cast<uint32_t>(serial.size()));  // serial number length
  std::copy(serial.begin(), serial.end(), bytes.begin() + 16);
  return bytes;
}
