// An installer database or patch file opened by path, for its package code
// and template (in a patch file: the patch code and the product codes it
// applies to). The installer's functions come from "msi.dll" of the system
// directory, loaded on the first use and kept.
#pragma once

#include <cstdint>
#include <memory>

#include "common/text/StringC.h"
#include "os/msi/MsiApi.h"

class StringArrayC;

class MSIDbC {
 public:
  // Opens the database (openMode: 0 read-only, 32 read-only patch file,
  // ...). A failure is posted as 0x8007xxxx and clears the ok flag.
  MSIDbC(const StringC& path, int32_t openMode);
  // Commits the database (result ignored) and closes it.
  virtual ~MSIDbC();
  MSIDbC(const MSIDbC&) = delete;
  MSIDbC& operator=(const MSIDbC&) = delete;

  bool IsOk() const { return ok_ != 0; }
  // Summary property 9 up to the first "}" of a "}{" pair after its start
  // ({A}{B}{C} gives {A}); empty on failure.
  StringC GetPackageCode();
  // Summary property 7 split at ";" with blanks trimmed and empty pieces
  // kept; null on failure.
  std::unique_ptr<StringArrayC> GetTemplate();

 private:
  // The summary property as "system-8" text; false on any failure.
  bool ReadSummaryText(uint32_t property, StringC* text);

  MSIHANDLE database_ = 0;
  uint8_t ok_ = 1;
};
