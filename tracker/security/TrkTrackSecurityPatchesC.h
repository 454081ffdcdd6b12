// TrkTrackSecurityPatchesC: the security step of a run. It takes a results
// object (the outside analysis library's when that is newer than the
// program, else the built-in one), runs its analysis of every kind, writes
// the analysis document to a private temporary file, keeps a copy in
// InventoryDirectory (named SecurityAnalysisFile) and moves the file into
// the upload directory under the last component of SecurityAnalysis,
// where the run's upload finds it.
//
// Track returns the analysis's failure (the run marks the step failed and
// goes on with the inventory); no file is left in the upload directory
// then, and the temporary file is always removed.
#pragma once

#include <cstdint>
#include <string>

#include "common/time/DateTimeC.h"
#include "tracker/track/TrkTrackC.h"

class FileNameC;
class VrdSecurityAnalysisI;
class XmlDocumentC;

class TrkTrackSecurityPatchesC : public TrkTrackC {
 public:
  // programFile: the program whose folder and version decide on the
  // outside library; empty for the running program.
  explicit TrkTrackSecurityPatchesC(std::string programFile = std::string());

  [[nodiscard]] int32_t Track(KVXWYTInventoryI* inventory, void* first, void* second) override;

  // Moves the written file into the upload directory (keeping the copy
  // first).
  [[nodiscard]] virtual int32_t StoreAnalysisFile(const FileNameC& temporary);
  [[nodiscard]] virtual int32_t WriteAnalysisFile(VrdSecurityAnalysisI* results,
                                                  const FileNameC& file);
  virtual int32_t AddHeader(VrdSecurityAnalysisI* results, XmlDocumentC* document);
  virtual int32_t AddBulletins(VrdSecurityAnalysisI* results, XmlDocumentC* document);
  virtual int32_t AddVulnerabilities(VrdSecurityAnalysisI* results, XmlDocumentC* document);
  virtual int32_t AddMalwareThreats(VrdSecurityAnalysisI* results, XmlDocumentC* document);
  // Removes the earlier results from the upload directory.
  [[nodiscard]] virtual int32_t ClearUploadDirectory();

 private:
  std::string programFile_;
  DateTimeC scanStart_;
  DateTimeC scanEnd_;
};

// The results object to analyse with. The outside library is
// "marlhaven.so" beside the program, else under
// <QXMRInstallDir>/SecurityAnalysis; it is loaded only when its version
// note is higher than the program's (or the program has none), from a
// folder the agent owns (see SecurityLibraryFiles.h). A library that is
// refused, lacks the export or answers no object is logged and the
// process-wide built-in object is used. The library is never unloaded.
// programFile: as for the tracker.
VrdSecurityAnalysisI* AcquireSecurityAnalysis(const std::string& programFile = std::string());
