// The state of one scan and of each of its walks.
//
// A scan's state is what its walks share: the holes its digests may still
// read, and the files it left without their digests for them. The scan
// owns it for its life, so nothing of one run's scan is left for the next.
//
// A walk's state is what the files below one root share while
// ScanDirectory walks it (the rule lists read once, the last answers of
// the rules, the texts made once for a folder or a time, the file being
// processed) and the open folder the digests read ahead use. ScanDirectory
// owns it for the walk and drops it at the end, so nothing of one walk
// leaks into the next or into the calls made outside a walk.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "common/text/StringC.h"
#include "config/env/env_EnvOptsC.h"
#include "platform/FileDigest.h"
#include "tracker/filescan/DigestAheadC.h"
#include "tracker/filescan/TrkTrackSoftwareC.h"

// Parses of directory texts for the directory lists, by drive and text:
// the lists are still read afresh for every file, only the parsing of the
// same texts is not repeated.
struct TrkTrackSoftwareC::DirectoryParsesT {
  std::map<std::string, DirectoryPartsT> parsed;
  // The last parses asked for (pointing into parsed).
  struct RecentParseT {
    char drive = 0;
    StringC text;
    const DirectoryPartsT* parts = nullptr;
  };
  std::array<RecentParseT, 4> recent;
  size_t nextRecent = 0;
};

struct TrkTrackSoftwareC::ScanT {
  explicit ScanT(int64_t holeBound) : holes(holeBound) {}
  // The holes the digests of the scan may still read, over all its walks.
  HoleBudgetC holes;
  // The files left without their digests past that bound.
  uint64_t leftForHoles = 0;
};

struct TrkTrackSoftwareC::WalkT {
  // The rule lists read during the walk, each once.
  std::vector<std::pair<const env_EnvOptsC*, std::shared_ptr<const StringArrayC>>> ruleLists;
  // The listed file being decided or recorded, with its one open (made on
  // first use); null between files.
  PendingFileT* current = nullptr;
  // The DateTimeFormat text of the walk and its bytes for strftime (none
  // when it has no form in the system code page).
  bool timePatternKnown = false;
  StringC timeFormat;
  std::string timePattern;
  bool timePatternValid = false;
  // The last file's modification time (seconds) and its text in that
  // format.
  bool lastDateKnown = false;
  int64_t lastDateSeconds = 0;
  StringC lastDateText;
  StringC lastDateClean;  // the same, cleaned for the inventory
  DirectoryParsesT directories;
  // The open folder of the file last admitted, and its text: files of one
  // folder come one after another, and are opened from it.
  std::shared_ptr<const DigestAheadC::FolderC> admittedFolder;
  StringC admittedFolderText;
  // The folder part of the name FolderOf last made a text for (its drive,
  // root and rest up to the last backslash), and that text.
  bool listedFolderKnown = false;
  char listedFolderDrive = 0;
  bool listedFolderRooted = false;
  bool listedFolderUnc = false;
  std::string listedFolderRest;
  StringC listedFolderText;
  // Whether the folder of the files last admitted is tracked and a content
  // folder (-1: not asked yet).
  struct FolderAnswersT {
    StringC folder;
    int tracked = -1;
    int content = -1;
  };
  FolderAnswersT folderAnswers;
  // The last answers of the extension lists, by list and extension
  // (compared exactly).
  struct ExtensionAnswerT {
    const env_EnvOptsC* option = nullptr;
    StringC extension;
    bool listed = false;
  };
  std::array<ExtensionAnswerT, 12> extensionAnswers;
  size_t nextExtensionAnswer = 0;
  // The inventory's root entity the last file was recorded under (a
  // reference of the file's holds it), and whether it is our own
  // inventory's.
  KVXWYTInventoryEntityI* root = nullptr;
  bool rootOwn = false;
};
