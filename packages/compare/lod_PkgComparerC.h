// Comparison of package versions and MD5 digests.
//
// A version is a text of up to four numbers separated by full stops or
// commas ("1.2", "10,0,0,1"); parts it does not give are 0, so "1.2" is
// "1.2.0.0". The numbers compare as signed integers, major first. The
// comparer holds nothing: construct it where it is needed.
#pragma once

#include <cstdint>

class KVXStringC;
class osd_DocumentI;
class osd_ImplementationI;

// Results of CompareVersions and CompareDocumentVersions.
constexpr int32_t kLodVersionsSame = 0;
// The first is older than the second, or the first text is missing.
constexpr int32_t kLodVersionOlder = 1;
constexpr int32_t kLodVersionNewer = 2;
constexpr int32_t kLodVersionsUnknown = 3;
// Results of CompareDigests and CompareFileDigest.
constexpr int32_t kLodDigestsSame = 0;
constexpr int32_t kLodDigestsDifferent = 1;
constexpr int32_t kLodDigestsUnknown = 2;

// Slot order: destructor, CompareVersions, CompareDocumentVersions,
// CompareDigests, CompareFileDigest.
class lod_PkgComparerI {
 public:
  virtual ~lod_PkgComparerI() = default;
  // Either text may be null: a null second gives 3 (whatever the first), a
  // null first 1; a text that is no version gives 3.
  virtual int32_t CompareVersions(const char* first, const char* second) = 0;
  // The documents' versions, logged (category 'G', level 2) with their
  // names: the comparison, then the result. A null second document gives
  // 3, a null first one 1, a document without version 3.
  virtual int32_t CompareDocumentVersions(const osd_DocumentI* first,
                                          const osd_DocumentI* second) = 0;
  // 2 when either is null or not exactly 32 characters long; else 0 when
  // they are equal ignoring ASCII case, 1 when not.
  virtual int32_t CompareDigests(const char* first, const char* second) = 0;
  // The MD5 digest of the file at path against the implementation's
  // expected digest, logged with the documents' names: 2 when the file
  // cannot be read as a regular file or the implementation has no digest,
  // else as CompareDigests.
  virtual int32_t CompareFileDigest(const osd_DocumentI* first, const osd_DocumentI* second,
                                    const KVXStringC& path,
                                    const osd_ImplementationI* implementation) = 0;
};

class lod_PkgComparerC final : public lod_PkgComparerI {
 public:
  int32_t CompareVersions(const char* first, const char* second) override;
  int32_t CompareDocumentVersions(const osd_DocumentI* first, const osd_DocumentI* second) override;
  int32_t CompareDigests(const char* first, const char* second) override;
  int32_t CompareFileDigest(const osd_DocumentI* first, const osd_DocumentI* second,
                            const KVXStringC& path,
                            const osd_ImplementationI* implementation) override;

  // Reads text into four numbers (0 where it gives none): leading blanks,
  // then up to four runs of digits, each ended by a full stop or comma
  // (consumed; after the fourth number too), a blank or the end; then
  // nothing but blanks. A number with more digits than 32 bits hold is
  // held at 2147483647. False for anything else ("1.2.", "1 .2", "-1",
  // "v1", "1.2.3.4.5", an empty or blank text).
  static bool ParseVersion(const char* text, int32_t numbers[4]);
};
