// Physical disk identity in the records Windows' storage drivers hand out,
// and the decoders of those records: the 256 words of ATA IDENTIFY DEVICE,
// the storage device descriptor of a property query, and the media serial
// number record. Decoders are pure functions on a byte buffer and its
// length and never read beyond it.
//
// On Linux physical drive n is the n-th whole disk of /sys/block in name
// order (os/hardware HardwareReaders); its descriptor is made from sysfs
// without opening the device, so an account without root still gets the
// model and the serial.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct BlockDiskT;

// "UNKNOWN", "SCSI", ... "SATA" for 0 to 11; empty for another number.
std::string StorageBusTypeName(uint32_t busType);

// The text of identify words first..last: per word the high byte, then the
// low byte; trailing spaces removed. (Spaces only give the empty text.)
std::string IdentifyString(const uint16_t* words, size_t count, size_t first, size_t last);

struct IdentifyFactsT {
  std::string model;
  std::string serialNumber;  // also without leading spaces
  int32_t mediaType = 0;     // 0 unknown, 1 fixed, 2 removable
  uint64_t sizeBytes = 0;
};
// The facts of 256 identify words (fewer: nothing decoded, false).
bool DecodeIdentifyData(const uint16_t* words, size_t count, IdentifyFactsT* facts);

// The serial of a storage descriptor at offset: read as hexadecimal codes
// when every pair makes 0 or a printable byte, else as plain printable
// text, else empty; pairs exchanged when swapPairs (an odd last character
// stays at the end); blanks at both ends removed. Reads up to the first
// NUL within length.
std::string DecodeDescriptorSerial(const uint8_t* bytes, size_t length, int64_t offset,
                                   bool swapPairs);

struct StorageDescriptorFactsT {
  std::string model;
  std::string serialNumber;
  std::string busType;  // by name; "UNKNOWN" from 12 on
  uint32_t busNumber = 0;
  int32_t mediaType = 1;
};
// The facts of a storage device descriptor of length bytes (at most the
// first 512 are used, as the query's buffer holds). False when it is
// shorter than the descriptor's fixed part.
bool DecodeStorageDescriptor(const uint8_t* bytes, size_t length, StorageDescriptorFactsT* facts);

// The serial number of a media serial number record: the text from byte 16
// up to the first NUL, never beyond length nor beyond 512 bytes.
std::string DecodeMediaSerialRecord(const uint8_t* bytes, size_t length);

// A storage device descriptor for a disk, as the property query answers:
// vendor, product, revision and serial texts after the fixed part, the
// serial written as hexadecimal codes of its pair-exchanged characters so
// that the decoder above gives it back; removable flag and bus number.
std::vector<uint8_t> BuildStorageDescriptor(const BlockDiskT& disk);
// A media serial number record holding serial (cut to fit 512 bytes).
std::vector<uint8_t> BuildMediaSerialRecord(std::string_view serial);
