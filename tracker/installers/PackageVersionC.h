// Package versions as other installers write them, and their comparison.
//
// A version of kind 1 may carry an epoch ("2:") in front and a release
// ("-7") behind: "2:1.4-7". Versions compare segment by segment: runs of
// digits by value (so 1.10 is newer than 1.9 and 1.01 equals 1.1), runs of
// other characters as bytes (case-sensitive); the separators " \t\n\r:,.-"
// only divide segments.
#pragma once

#include <cstdint>
#include <string>

#include "common/text/StringC.h"

class PackageVersionC {
 public:
  // 0 a plain version; 1 a version with epoch and release.
  static constexpr int32_t kPlain = 0;
  static constexpr int32_t kWithRelease = 1;

  PackageVersionC() = default;
  PackageVersionC(const StringC& text, int32_t kind) { Parse(text, kind); }

  // Splits the trimmed text: with kind 1, leading digits followed by ":"
  // are the epoch, and the part after the last "-" (when that "-" is not
  // the first character) the release; the rest is the version.
  void Parse(const StringC& text, int32_t kind);
  // "epoch:" (with withEpoch and an epoch), the version, "-release" when
  // there is a release.
  StringC Format(bool withEpoch) const;
  // Positive when this version is newer than other, negative when older,
  // 0 when equal. This version's kind decides whether epochs and releases
  // count.
  int32_t Compare(const PackageVersionC& other) const;

  int32_t GetKind() const { return kind_; }
  const std::string& GetEpoch() const { return epoch_; }
  const std::string& GetVersion() const { return version_; }
  const std::string& GetRelease() const { return release_; }

 private:
  int32_t kind_ = kWithRelease;
  std::string epoch_;
  std::string version_;
  std::string release_;
};

// Compares two version texts segment by segment (see above): positive when
// a is newer, negative when older, 0 when equal.
int32_t CompareVersionText(const std::string& a, const std::string& b);
