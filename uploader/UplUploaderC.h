// UplUploaderC: the upload driver of one rule. It decides whether an upload
// may happen at all (event-log processing, connection windows), builds the
// location list from UploadLocation, resolves an upload rule into the local
// files that belong to it (its upload directory and "*.<extension>"),
// uploads them and their ".gz" companions, then works through the
// temporary log files earlier runs left behind (TempLogFiles). Every
// option it sets lives in a child context that vanishes when it ends,
// except TempLogFiles, which it writes back to the user's registry and to
// every environment of the context chain.
//
// A file set (UploadFileSet) is tried at the one location the options name
// or, for a rule, at the configured locations in priority order until one
// succeeds; a location that fails moves to the tried list. A file of the
// set that left the upload folder before the attempt could send it
// (kUplLocalFileGone) ends the set failed: no location can send it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "common/text/StringC.h"
#include "config/env/env_EnvironmentC.h"
#include "platform/FileNameC.h"

class EnvPreferencesC;
class NetLocationC;

// One attempt's way of delivering files to its location: the own stack's
// transfer session or libcurl, both under the delivery rules
// (uploader/net/DeliveryC.h). The loop over the files of a set
// (UplUploaderC::DeliverFiles) is the same for both.
class UplFileWayI {
 public:
  virtual ~UplFileWayI() = default;
  // Delivers name, a file of the working directory, under its name; a
  // file of that name the location holds stays. 0, kNetDirNameTaken (the
  // next free name is tried), kNetDirLookUnanswered, kNetDirRefusedForGood
  // (the other files go on), or the way's failure status.
  virtual int32_t Deliver(const std::string& name) = 0;
  // The files (names as Deliver takes them) the way delivers now and
  // next, in order; none once the set is done. A way may send their
  // copies ahead (DeliveryC::Expect), and removes those of names no
  // longer to come.
  virtual void Expect(const std::vector<std::string>& names) = 0;
  // Whether a file goes only while the upload holds its write lock (one
  // another writer holds is skipped and stays for a later run); otherwise
  // it is opened for reading, and one that cannot be ends the attempt with
  // kUplCurlFileOpenFailed.
  virtual bool LocksFiles() const = 0;
};

class UplUploaderC {
 public:
  // The rules of the machine's section Rules.
  UplUploaderC();
  UplUploaderC(const UplUploaderC&) = delete;
  UplUploaderC& operator=(const UplUploaderC&) = delete;
  ~UplUploaderC();

  // 0, kUplOutsideTimeWindows, or the status of the file sets.
  [[nodiscard]] int32_t Run();
  // In *directory the local directory of a rule's files, where the run
  // queued them (UploadRuleFolder): the upload directory of the type
  // (UploadDirectory first) joined with the rule text's components between
  // its first and its last, each account's or machine's name in them one
  // folder. Returns 0, or kStatusRuleFolderOutside, logged with both
  // folders, where that directory would not lie in the upload directory:
  // nothing there is read, sent or removed.
  [[nodiscard]] int32_t GetRuleDirectory(const StringC& uploadType, const StringC& ruleText,
                                         FileNameC* directory);
  // Uploads the files SourceFile names. 0 (an inaccessible source folder
  // counts as success), the status of the last attempt (kUplLocalFileGone
  // ends the attempts), kUplRuleInvalid, kUplNoServers,
  // kUplAllServersFailed or a credentials-file status.
  [[nodiscard]] int32_t UploadFileSet();
  // One attempt per credential pair that is for location (servers: the
  // server each pair names, UplCredentialPairsFor) until one succeeds; one
  // attempt with the location's own user and password when the file has
  // no pair for it, or when there is no file.
  [[nodiscard]] int32_t UploadToLocation(const FileNameC& pattern, const StringC& location,
                                         const StringArrayC& users, const StringArrayC& passwords,
                                         const StringArrayC& servers, EnvPreferencesC& store);
  // One attempt with the library's own network stack: the files matching
  // pattern in the working directory go to location, which is parsed once
  // for the attempt (the libcurl path instead when UploadCurl is true). 0,
  // a net-control status, kNetCtlTooSlow or the status of the transfer.
  // A file another writer keeps locked is skipped with a warning and left
  // for a later run; one that is gone when it is opened, or gone by the
  // end of the attempt after such a skip, is neither sent nor kept: it is
  // logged as an error, the other files still go, and the attempt returns
  // kUplLocalFileGone.
  [[nodiscard]] static int32_t UploadFiles(const FileNameC& pattern, const StringC& location);
  // The libcurl path: one PUT per file of the working directory matching
  // pattern. 0; kUplCurlInitFailed (0x3D) when libcurl cannot start;
  // kUplCurlTransferFailed (0x3E) when libcurl fails or the final answer is
  // not 2xx (the file stays); kUplCurlFileOpenFailed (1) when a file
  // cannot be opened; kUplLocalFileGone when a file was gone by the time it
  // was opened (logged; the other files still go). Names with '~' are
  // renamed with 'x' first.
  [[nodiscard]] static int32_t UploadWithLibcurl(const FileNameC& pattern,
                                                 const NetLocationC& location);
  // The files of listing (in the working directory) through way, one
  // after the other while they succeed: a name with '~' takes 'x' for it
  // first; a kept name the location holds (or would not say it is free)
  // moves the file to the next free stamped name, up to kMostStampedNames
  // names and no more than kMostUnansweredNames that the location did not
  // answer for, after which it stays queued and the log says why; a file
  // delivered leaves the folder when SourceRemove says so; each file's
  // result is reported. shownLocation names the location in the log. The
  // status of the last file, or kUplLocalFileGone (see UploadFiles).
  [[nodiscard]] static int32_t DeliverFiles(const std::vector<FileNameC>& listing, UplFileWayI* way,
                                            const std::string& shownLocation);
  // Whether location is this computer's own folder of the upload
  // directory (the working directory): see uploader/UplSameLocation.h.
  // False on any failure, so the upload goes ahead.
  static bool IsSourceAtLocation(const NetLocationC& location);
  // Logs the thread's error entries (category 'N') and empties the buffer,
  // then one line for status.
  static void ReportResult(int32_t status);

  env_EnvironmentI* Rules() { return &rules_; }

 private:
  void WorkThroughTempLogFiles(EnvPreferencesC& store, const StringC& extension, int32_t* status);

  env_EnvironmentC rules_;
};

// Whether the result of a file set lets the run's other files go: every
// file delivered, or one the server refused for good (it stays queued,
// and sending it again changes nothing).
bool UplOthersGoOn(int32_t status);
// The result of the sets of a run so far (before) and of the next one:
// a failure that ends the run wins over a refusal for good.
int32_t UplLaterResult(int32_t before, int32_t next);

// The preference store Run set up over the current environment, while it
// runs (the credentials file's key is read through it); null otherwise.
EnvPreferencesC* UplActivePreferences();

// The system-8 bytes of text, for the "%s" arguments of the messages and
// the texts handed to C libraries.
std::string UplAnsi(const StringC& text);

// A proxy or location for the log: a password in its authority
// ("http://user:pw@host/...") is shown as the mask.
std::string UplAddressForLog(const std::string& address);

// The directory part of a URL text: trailing separators ('\', '/', ':')
// go, then the last component, then the separators that now end the text,
// except one that directly follows ':'.
StringC UplUrlDirectoryPart(const StringC& url);
