#include "uploader/UplUploaderC.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/config/ConfRegistryI.h"
#include "common/config/ConfigurationI.h"
#include "common/errors/ErrBufI.h"
#include "common/errors/ErrCatalog.h"
#include "common/refcount/RefPtrM.h"
#include "common/text/ArgListC.h"
#include "common/text/CStrings.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/EnvPreferencesC.h"
#include "config/FileNameParts.h"
#include "config/SecretOptions.h"
#include "config/UploadFolders.h"
#include "config/options/SharedOptions.h"
#include "config/registry/EnvMSWPreferencesC.h"
#include "config/registry/PreferenceRegistryPaths.h"
#include "foundation/context/WYContextC.h"
#include "foundation/files/PathHelpers.h"
#include "foundation/system/SystemInfo.h"
#include "foundation/text/StringFunctions.h"
#include "os/machine/MachineI.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/process/StandardError.h"
#include "os/process/StartupGate.h"
#include "os/registry/RegistryI.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/FileServiceC.h"
#include "platform/net/StreamRegistryC.h"
#include "uploader/LkiServerManagerC.h"
#include "uploader/UplConnectionWindowListC.h"
#include "uploader/UplCredentialFile.h"
#include "uploader/UplFailureCause.h"
#include "uploader/UplModule.h"
#include "uploader/UplProductSchema.h"
#include "uploader/UplTestSeams.h"
#include "uploader/WYEncryptionC.h"
#include "uploader/net/url/NetLocationC.h"

namespace {

constexpr const char* kProductKey = "SOFTWARE\\Tessvale Corp\\Tessvale";
constexpr const char* kCommonKey = "SOFTWARE\\Tessvale Corp\\Tessvale\\Common";

EnvPreferencesC* g_activeStore = nullptr;

StringC S(const char* text) { return StringC(text); }

std::string Ansi(const StringC& text) { return UplAnsi(text); }

// Keeps the working directory open and goes back to it on every path.
class WorkingDirectoryC {
 public:
  WorkingDirectoryC() : fd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~WorkingDirectoryC() {
    if (fd_ >= 0) {
      (void)fchdir(fd_);
      close(fd_);
    }
  }
  WorkingDirectoryC(const WorkingDirectoryC&) = delete;
  WorkingDirectoryC& operator=(const WorkingDirectoryC&) = delete;

 private:
  int fd_;
};

// A child of the current context for as long as it lives: what the run
// sets goes there and vanishes with it, also when an exception ends the
// run.
class ChildContextC {
 public:
  ChildContextC() {
    WYContextC* context = WYContextC::GetCurrent();
    if (context != nullptr && context->PushChildContext() != nullptr) parent_ = context;
  }
  ~ChildContextC() {
    if (parent_ != nullptr) parent_->PopContext();
  }
  ChildContextC(const ChildContextC&) = delete;
  ChildContextC& operator=(const ChildContextC&) = delete;

 private:
  WYContextC* parent_ = nullptr;
};

// The store UplActivePreferences answers while it lives.
class ActiveStoreC {
 public:
  explicit ActiveStoreC(EnvPreferencesC* store) { g_activeStore = store; }
  ~ActiveStoreC() { g_activeStore = nullptr; }
  ActiveStoreC(const ActiveStoreC&) = delete;
  ActiveStoreC& operator=(const ActiveStoreC&) = delete;
};

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// The folder with every link and "." or ".." resolved; "" when it cannot
// be resolved.
std::string RealFolder(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string folder = real;
  free(real);
  return folder;
}

// The folder of a file name of the agent, mapped to this machine, resolved.
std::string RealFolderOf(const PathMapperC& mapper, const StringC& name) {
  std::string path;
  if (name.IsEmpty() || mapper.MapName(name.ToStdString(), &path) != 0) return "";
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return RealFolder(slash == 0 ? std::string("/") : path.substr(0, slash));
}

bool IsBelow(const std::string& path, const std::string& folder) {
  if (folder.empty() || path.size() <= folder.size() ||
      path.compare(0, folder.size(), folder) != 0) {
    return false;
  }
  return folder == "/" || path[folder.size()] == '/';
}

// Whether a temporary log file, which the upload sends and then deletes,
// is one of the agent's own: a regular file (a link is refused, not
// followed) below the temporary folder or the folder of the log file.
bool IsOwnTempLogFile(EnvPreferencesC& store, const StringC& name) {
  const PathMapperC& mapper = Platform().PathMapper();
  std::string path;
  if (mapper.MapName(name.ToStdString(), &path) != 0) return false;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return false;
  const std::string base = path.substr(slash + 1);
  const std::string folder = RealFolderOf(mapper, name);
  if (folder.empty() || base == "." || base == "..") return false;
  const std::string file = (folder == "/" ? "" : folder) + "/" + base;
  struct stat info {};
  if (lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::string temp;
  if (mapper.KnownFolder(KnownFolderE::kTemp, &temp) == 0 && IsBelow(file, RealFolder(temp))) {
    return true;
  }
  return IsBelow(file, RealFolderOf(mapper, store.GetValueByName(S("LogFile"), true)));
}

// The URL of one piece of UploadLocation: a shared folder's name
// (\\server\share\in) as the "file" URL of its path, any other text as it
// stands.
StringC LocationUrl(const StringC& piece) {
  return StringC(ShareNameAsUrl(Ansi(piece)).c_str(), "system-8");
}

// A location the transfer can reach: a scheme, and a host unless it is a
// folder ("file").
bool IsUrlLocation(LkiServerLocationC& location) {
  const StringC protocol = location.Attribute(S("Protocol"));
  if (protocol.IsEmpty()) return false;
  return EqualsIgnoringCase(protocol, S("file")) || !location.Attribute(S("Host")).IsEmpty();
}

// A pair that names no server is offered at every location no pair
// names (so a file written before pairs named their servers works as it
// did): where the file set's locations are on more than one server, each
// such password reaches them all, a plain FTP server among them. Said
// once a run, in the log and on the standard error, naming the file.
void WarnOfUnnamedPairs(const StringC& file, const StringArrayC& servers, uint32_t pairs,
                        LkiServerManagerC& manager, const StringC& ruleText) {
  uint32_t unnamed = 0;
  for (uint32_t i = 0; i < pairs && i < servers.Count(); ++i) {
    if (servers.At(i)->IsEmpty()) ++unnamed;
  }
  if (unnamed == 0) return;
  std::vector<std::string> reached;
  for (uint32_t i = 0; i < manager.GetLocationCount(); ++i) {
    RefPtrM<LkiServerLocationC> location;
    location.Attach(manager.GetLocation(i));
    if (!location || !IsUrlLocation(*location) ||
        EqualsIgnoringCase(location->Attribute(S("Protocol")), S("file"))) {
      continue;
    }
    const LkiServerUrlHolderT url(manager.ExpandServerLocation(ruleText, location.Get()),
                                  LkiServerUrlFreeT{&manager});
    if (url == nullptr) continue;
    const std::string text = Ansi(url->GetText());
    const std::vector<uint32_t> offered = UplCredentialPairsFor(servers, text);
    const bool offersUnnamed = std::any_of(offered.begin(), offered.end(), [&](uint32_t pair) {
      return pair < pairs && servers.At(pair)->IsEmpty();
    });
    const std::string server = UplCauseServer(UplAddressForLog(text));
    if (offersUnnamed && std::find(reached.begin(), reached.end(), server) == reached.end()) {
      reached.push_back(server);
    }
  }
  if (reached.size() < 2) return;
  std::string list;
  for (const std::string& server : reached) list += (list.empty() ? "" : ", ") + server;
  const std::string path = Ansi(file);
  const std::string count = std::to_string(unnamed) + (unnamed == 1 ? " pair" : " pairs");
  const ArgListC args = ArgListC()
                            .Add(path.c_str())
                            .Add(count.c_str())
                            .Add(static_cast<int32_t>(reached.size()))
                            .Add(list.c_str());
  StringC text;
  int32_t severity = 0;
  FormatErrorMessage(&text, &severity, kUplMsgCredUnnamedPairs,
                     StatusDefaultText(kUplMsgCredUnnamedPairs), args);
  const std::string program = ProgramFilePath();
  const std::string name = program.substr(program.rfind('/') + 1);
  if (SayOnceOnStandardError(StderrLevelE::kWarning,
                             name + ": " + EscapedForOneLine(text.ToStdString()))) {
    UplLog(kUplMsgCredUnnamedPairs, path.c_str(), count.c_str(),
           static_cast<int32_t>(reached.size()), list.c_str());
  }
}

}  // namespace

EnvPreferencesC* UplActivePreferences() { return g_activeStore; }

std::string UplAnsi(const StringC& text) {
  char* bytes = text.ToSystem8();
  std::string copy = bytes != nullptr ? bytes : "";
  text.FreeSystem8(bytes);
  return copy;
}

StringC UplUrlDirectoryPart(const StringC& url) {
  std::string text = Ansi(url);
  // A separator that directly follows ':' stays.
  auto trimSeparators = [&text]() {
    while (!text.empty() && IsSeparator(text.back()) &&
           !(text.size() >= 2 && text[text.size() - 2] == ':' && text.back() != ':')) {
      text.pop_back();
    }
  };
  trimSeparators();
  while (!text.empty() && !IsSeparator(text.back())) text.pop_back();
  trimSeparators();
  return StringC(text.c_str(), "system-8");
}

UplUploaderC::UplUploaderC() {
  EnvMSWPreferencesC store(&rules_);
  store.SetExpandReferences(false);
  (void)store.LoadKey(GetSectionRegistryPath(S("Rules"), true), StringC());
}

UplUploaderC::~UplUploaderC() = default;

int32_t UplUploaderC::Run() {
  {
    EnvPreferencesC current;
    if (UplProductSchema().EventLogProcessing().GetValue() &&
        current.IsEmpty(env_opt::UploadLocation)) {
      UplLog(kUplMsgAdministrationServer);
      return 0;
    }
    if (current.GetBool(env_opt::AllowPeerToPeer, false) &&
        !current.GetBool(env_opt::IgnoreConnectionWindows, false)) {
      const UplConnectionWindowListC windows(
          UplAgentSchemaText(kCommonKey, "ParentConnectionWindows"));
      const int32_t* value = windows.GetCurrentValue();
      if (value == nullptr || *value == 0) {
        UplLog(static_cast<uint32_t>(kUplOutsideTimeWindows));
        return kUplOutsideTimeWindows;
      }
    }
  }

  const ChildContextC child;
  int32_t status = 0;
  {
    EnvPreferencesC store;
    EnvPreferencesC ruleStore(&rules_);
    const ActiveStoreC active(&store);
    LkiServerManagerC* manager = LkiGetServerManager();

    if (!store.IsEmpty(env_opt::UploadLocation)) {
      std::unique_ptr<StringArrayC> pieces =
          Split(store.GetValue(env_opt::UploadLocation, true), S(";,"), true, true);
      manager->RemoveAllLocations();
      for (uint32_t i = 0; pieces != nullptr && i < pieces->Count(); ++i) {
        (void)manager->AddLocationUrl(*pieces->At(i), LocationUrl(*pieces->At(i)), StringC());
      }
    }
    if (!store.IsEmpty(env_opt::UploadRule) && !store.IsEmpty(env_opt::UploadRuleValue)) {
      ruleStore.SetValueByName(store.GetValue(env_opt::UploadRule, true),
                               store.GetValue(env_opt::UploadRuleValue, false), false);
    }

    if (!store.IsEmpty(env_opt::SourceFile) || store.IsEmpty(env_opt::UploadRule)) {
      status = UploadFileSet();
    } else {
      const StringC ruleName = store.GetValue(env_opt::UploadRule, true);
      StringC extension;
      ruleStore.SetExpandReferences(false);
      if (rules_.Exists(ruleName)) {
        const StringC ruleText = ruleStore.GetValueByName(ruleName, false);
        extension = ruleText.Substring(ruleText.FindLast('.') + 1);
        if (!extension.IsEmpty()) {
          FileNameC directory;
          status =
              GetRuleDirectory(store.GetValue(env_opt::UploadType, true), ruleText, &directory);
          if (status == 0) {
            const FileNameC source(directory.GetName(), S("*.") + extension);
            store.SetValue(env_opt::SourceFile, source.GetName(), false);
          }
        }
      }
      store.SetValue(env_opt::SourceRemove, S("true"), false);
      if (status == 0) status = UploadFileSet();
      // A file the server refused for good holds back none of the rule's
      // other files.
      if (UplOthersGoOn(status)) {
        // The folder as the first set read it: its names are not expanded
        // a second time.
        store.SetValue(env_opt::SourceFile, store.GetValue(env_opt::SourceFile, false) + S(".gz"),
                       false);
        status = UplLaterResult(status, UploadFileSet());
      }
      WorkThroughTempLogFiles(store, extension, &status);
    }
  }
  return status;
}

void UplUploaderC::WorkThroughTempLogFiles(EnvPreferencesC& store, const StringC& extension,
                                           int32_t* status) {
  if (store.IsEmptyByName(S("TempLogFiles"))) return;
  std::unique_ptr<StringArrayC> list =
      Split(store.GetValueByName(S("TempLogFiles"), true), S("|"), true, true);
  if (list == nullptr) return;
  FileServiceI* files = GetFileService();
  for (int64_t i = 0; UplOthersGoOn(*status) && i < static_cast<int64_t>(list->Count()); ++i) {
    const StringC name = *list->At(static_cast<uint32_t>(i));
    const FileNameC file(name);
    if (file.GetExtension('.').Compare(extension) != 0) continue;
    if (files != nullptr && files->Exists(file)) {
      if (IsOwnTempLogFile(store, name)) {
        store.SetValueByName(S("SourceFile"), name, false);
        *status = UplLaterResult(*status, UploadFileSet());
        if (files->Exists(file)) continue;
      } else {
        // The list comes from the registry: a file elsewhere is never
        // sent and deleted on its word.
        UplLog(kUplMsgTempLogFileRefused, Ansi(name).c_str());
      }
    }
    list->DeleteAt(static_cast<uint32_t>(i));
    --i;
  }
  const StringC joined = JoinStrings(*list, S("|"));
  ConfigurationI* configuration = getConfiguration(1);
  ConfRegistryI* registry = configuration != nullptr ? configuration->GetRegistry() : nullptr;
  const StringC keyPath = GetSectionRegistryKey(S("UploadingAgent"));
  if (registry != nullptr) {
    if (list->Count() != 0) {
      HKEY key = nullptr;
      if (registry->CreateKey(HKEY_CURRENT_USER, keyPath, &key) == 0 && key != nullptr) {
        IgnoreStatus(registry->CloseKey(key),
                     "closing a key changes no value read or written through it");
      }
      // Without the value a later run never sends the files still listed:
      // the run goes on, and says so.
      const int32_t written =
          registry->WriteString(HKEY_CURRENT_USER, keyPath, S("TempLogFiles"), joined);
      if (written != 0) {
        UplLog(kUplMsgTempLogFilesNotWritten, Ansi(keyPath).c_str(),
               static_cast<unsigned long>(static_cast<uint32_t>(written)));
      }
    } else {
      const int32_t deleted = registry->DeleteValue(HKEY_CURRENT_USER, keyPath, S("TempLogFiles"));
      // Nothing to delete when no run left a list behind.
      if (deleted != 0 && deleted != kRegFileNotFound && deleted != kRegPathNotFound) {
        UplLog(kUplMsgTempLogFilesNotDeleted, Ansi(keyPath).c_str(),
               static_cast<unsigned long>(static_cast<uint32_t>(deleted)));
      }
    }
  }
  env_EnvironmentI* environment = store.GetEnvironment();
  if (environment != nullptr) {
    environment->SetInAllEnvironments(env_EnvOptsC(S("TempLogFiles"), 0),
                                      list->Count() != 0 ? joined : StringC());
  }
}

int32_t UplUploaderC::GetRuleDirectory(const StringC& uploadType, const StringC& ruleText,
                                       FileNameC* directory) {
  EnvPreferencesC store;
  FileNameC upload;
  const int32_t placed = UploadRuleFolder(store, uploadType, ruleText, directory, &upload);
  if (placed < 0) {
    UplLog(static_cast<uint32_t>(placed), Ansi(directory->GetNormalizedName()).c_str(),
           Ansi(upload.GetNormalizedName()).c_str());
  }
  return placed;
}

int32_t UplUploaderC::UploadFileSet() {
  EnvPreferencesC store;
  EnvPreferencesC ruleStore(&rules_);
  ruleStore.SetExpandReferences(false);
  WorkingDirectoryC remembered;

  // Each account's or machine's name in it is the one folder the run
  // queued its file in.
  const FileNameC source(ExpandFileNameText(store, store.GetValue(env_opt::SourceFile, false)));
  const StringC sourceDirectory = source.GetDirectory();
  const FileNameC pattern(source.GetComponent(source.GetComponentCount() - 1));

  StringArrayC users;
  StringArrayC passwords;
  StringArrayC servers;
  if (!store.IsEmpty(env_opt::UploadCredFile)) {
    const int32_t status =
        UplSeamOr(UplTestSeams().readCredentials, UplReadCredentials,
                  store.GetValue(env_opt::UploadCredFile, true), &users, &passwords, &servers);
    if (status != 0) return status;
  }
  LkiServerManagerC* manager = LkiGetServerManager();

  const std::string directoryText = Ansi(sourceDirectory);
  if (source.IsRooted() && ChangeDirectory(directoryText.c_str()) != 0) {
    UplLog(kUplMsgSourceNotAccessible, directoryText.c_str());
    return 0;
  }
  UplLog(kUplMsgUploadDirectory, directoryText.c_str());
  const std::string patternText = Ansi(pattern.GetName());
  UplLog(kUplMsgWillAttempt, patternText.c_str());

  if (store.IsEmpty(env_opt::UploadRule)) {
    return UploadToLocation(pattern, store.GetValue(env_opt::UploadLocation, true), users,
                            passwords, servers, store);
  }
  if (users.Count() > 0) {
    WarnOfUnnamedPairs(store.GetValue(env_opt::UploadCredFile, true), servers,
                       users.Count() < passwords.Count() ? users.Count() : passwords.Count(),
                       *manager,
                       ruleStore.GetValueByName(store.GetValue(env_opt::UploadRule, true), false));
  }

  int32_t status = 0;
  const uint32_t total = manager->GetLocationCount();
  const env_EnvOptsC* const kSaved[] = {&env_opt::UploadUser, &env_opt::UploadPassword,
                                        &env_opt::UploadProxy};
  constexpr int kSavedCount = 3;
  StringC saved[kSavedCount];
  for (int i = 0; i < kSavedCount; ++i) saved[i] = store.GetValue(*kSaved[i], true);
  const bool distributionServer = !UplAgentSchemaText(kProductKey, "QXHRInstallDir").IsEmpty();
  bool invalidRule = false;
  bool stopped = false;
  // The locations that refused a file of the set for good: they took its
  // other files (the refused one went on to the next location).
  std::vector<RefPtrM<LkiServerLocationC>> refusedAt;
  for (;;) {
    RefPtrM<LkiServerLocationC> location;
    location.Attach(manager->GetCurrentLocation());
    if (!location) break;
    // The attempt loop reads the priority with base 0, where a leading 0
    // makes the number octal.
    int32_t parse = 0;
    (void)location->Attribute(S("Priority")).ToLong(&parse, 0);
    if (parse != 0) {
      (void)manager->SelectLocation(location.Get());
      continue;
    }
    const StringC ruleName = store.GetValue(env_opt::UploadRule, true);
    const std::string ruleAnsi = Ansi(ruleName);
    UplLog(kUplMsgUploadRule, ruleAnsi.c_str());
    const StringC ruleText = ruleStore.GetValueByName(ruleName, false);
    const LkiServerUrlHolderT url(manager->ExpandServerLocation(ruleText, location.Get()),
                                  LkiServerUrlFreeT{manager});
    if (url == nullptr) {
      UplLog(static_cast<uint32_t>(kUplRuleInvalid), ruleAnsi.c_str());
      invalidRule = true;
      break;
    }
    if (!IsUrlLocation(*location)) {
      // Nothing to connect to: this attempt fails on its own, and the text
      // never becomes a path on another location.
      const std::string name = Ansi(location->Name());
      UplLog(static_cast<uint32_t>(kUplLocationNotUrl), name.c_str());
      UplCauseLocation(name);
      UplCauseFromErrors(nullptr, kUplLocationNotUrl);
      (void)manager->SelectLocation(location.Get());
      status = kUplLocationNotUrl;
      if (distributionServer) {
        UplLog(kUplMsgDistributionServer);
        status = kUplAllServersFailed;
        break;
      }
      continue;
    }
    const StringC directory = UplUrlDirectoryPart(url->GetText());
    if (store.IsEmpty(env_opt::UploadLocation)) {
      // A configured location keeps its password encrypted.
      const StringC stored = location->Attribute(S("Password"));
      StringC plain;
      if (UplSeamOr(UplTestSeams().decryptPassword, UplDecryptStoredPassword, stored, &plain) ==
          0) {
        store.SetValue(env_opt::UploadPassword, plain, false);
      } else {
        UplLog(kUplMsgDecryptFailed, SecretValueMask());
      }
    }
    if (store.IsEmpty(env_opt::UploadUser)) {
      store.SetValue(env_opt::UploadUser, url->GetUser(), false);
    }
    if (store.IsEmpty(env_opt::UploadPassword)) {
      store.SetValue(env_opt::UploadPassword, url->GetPassword(), false);
    }
    if (store.IsEmpty(env_opt::UploadProxy)) {
      store.SetValue(env_opt::UploadProxy, url->GetProxy(), false);
    }
    // Every attempt goes to its own location's folder for the rule.
    status = UploadToLocation(pattern, directory, users, passwords, servers, store);
    if (status == kNetDirRefusedForGood) refusedAt.push_back(location);
    // A file of the set that left the folder unsent is the folder's doing,
    // not the location's, and no other location can send it: the set ends
    // failed there rather than succeed elsewhere without it.
    const bool fileGone = status == kUplLocalFileGone;
    if (status != 0 && !fileGone) url->SelectLocation();
    for (int i = 0; i < kSavedCount; ++i) store.SetValue(*kSaved[i], saved[i], false);
    if (status == 0 || fileGone) break;
    // A run told to stop tries no other location, and says nothing of
    // the others: the stop is what ended the set.
    if (StreamRegistryC::StopFlag()) {
      stopped = true;
      break;
    }
    if (distributionServer) {
      UplLog(kUplMsgDistributionServer);
      status = kUplAllServersFailed;
      break;
    }
  }
  if (invalidRule) {
    status = kUplRuleInvalid;
  } else if (total == 0) {
    UplLog(static_cast<uint32_t>(kUplNoServers));
    status = kUplNoServers;
  } else if (status != 0 && !stopped && manager->GetLocationCount() == 0 && refusedAt.empty()) {
    // A location that refused one file for good took the set's other
    // files: the attempt was not aborted.
    UplLog(static_cast<uint32_t>(kUplAllServersFailed));
    status = kUplAllServersFailed;
  }
  if (status != 0 && !stopped && !invalidRule && !refusedAt.empty()) {
    // Only the refused file failed there: the set ends as that refusal,
    // and those locations stay for the run's other sets.
    for (const RefPtrM<LkiServerLocationC>& refusing : refusedAt)
      (void)manager->AddLocation(refusing.Get());
    status = kNetDirRefusedForGood;
  }
  return status;
}

bool UplOthersGoOn(int32_t status) { return status == 0 || status == kNetDirRefusedForGood; }

int32_t UplLaterResult(int32_t before, int32_t next) {
  return before == 0 || !UplOthersGoOn(next) ? next : before;
}

int32_t UplUploaderC::UploadToLocation(const FileNameC& pattern, const StringC& location,
                                       const StringArrayC& users, const StringArrayC& passwords,
                                       const StringArrayC& servers, EnvPreferencesC& store) {
  const uint32_t pairs = users.Count() < passwords.Count() ? users.Count() : passwords.Count();
  if (pairs == 0) return UplSeamOr(UplTestSeams().uploadFiles, UploadFiles, pattern, location);
  // A password goes only to the server its pair is for.
  const std::string locationText = Ansi(location);
  std::vector<uint32_t> chosen = UplCredentialPairsFor(servers, locationText);
  std::erase_if(chosen, [pairs](uint32_t i) { return i >= pairs; });
  if (chosen.empty()) {
    UplLog(kUplMsgCredNoPairFor, UplCauseServer(UplAddressForLog(locationText)).c_str());
    return UplSeamOr(UplTestSeams().uploadFiles, UploadFiles, pattern, location);
  }
  int32_t status = 0;
  for (size_t n = 0; n < chosen.size(); ++n) {
    const uint32_t i = chosen[n];
    UplLog(kUplMsgTryCredential, static_cast<uint32_t>(n + 1),
           static_cast<uint32_t>(chosen.size()));
    store.SetValue(env_opt::UploadUser, *users.At(i), false);
    store.SetValue(env_opt::UploadPassword, *passwords.At(i), false);
    status = UplSeamOr(UplTestSeams().uploadFiles, UploadFiles, pattern, location);
    // Other credentials cannot send a file that left the folder, and a run
    // told to stop tries none.
    if (status == 0 || status == kUplLocalFileGone || StreamRegistryC::StopFlag()) return status;
  }
  return status;
}

namespace {

// Whether an error shows that the server or the proxy answered, asking for
// credentials or refusing those it was sent: the connection was made, and
// no folder was at fault.
bool AsksForCredentials(uint32_t code) {
  switch (static_cast<int32_t>(code)) {
    case static_cast<int32_t>(0xE0500000u + 401u):
    case static_cast<int32_t>(0xE0500000u + 407u):
    case kNetErrCredentialRefused:
    case kNetErrNoCredentialForServer:
    case kNetErrNoAuthoriser:
    case kNetErrProxyAsksCredentials:
    case kNetErrTunnelAsksCredentials:
    case kNetErrProxyAsksOtherScheme:
    case kNetErrProxyAsksUnansweredScheme:
      return true;
    default:
      return false;
  }
}

}  // namespace

void UplUploaderC::ReportResult(int32_t status) {
  ErrBufI* errors = getErrBuf(2);
  // A stop or cancel in the middle of an exchange is told as that alone:
  // the failures it brought about (a folder not made, a transfer ended)
  // are not the upload's causes.
  if (status != 0 && UplCauseTellStop()) {
    if (errors != nullptr) errors->Report();
    return;
  }
  bool credentials = false;
  if (errors != nullptr) {
    for (int32_t i = 0; i < errors->Count(); ++i) {
      ErrEntryI* entry = errors->GetEntry(static_cast<uint32_t>(i));
      if (entry == nullptr) continue;
      const StringC text = entry->GetText();
      UplLogCategory('N', kUplMsgErrorEntry, static_cast<unsigned long>(entry->GetCode()), &text);
      credentials = credentials || AsksForCredentials(entry->GetCode());
    }
    UplCauseFromErrors(errors, status);
    errors->Report();
  }
  // Where the status's own line would say what did not happen (the
  // connection was made, the folder is not at fault; a bare number of
  // libcurl's), the line says what did.
  const std::string why = UplCauseOfFile().why;
  if (!why.empty() &&
      (status == kUplCurlTransferFailed ||
       (credentials && (status == kNetTransConnectFailed || status == kNetTransRemoteDirectory)))) {
    UplLog(kUplMsgUploadFailedBecause, why.c_str());
    return;
  }
  uint32_t message = kUplMsgUploaderError;
  switch (status) {
    case 0:
      message = kUplMsgSuccessful;
      break;
    case kNetTransProtocolNotSupported:
      message = kUplMsgProtocolUnsupported;
      break;
    case kNetTransSocketInterface:
    case kNetTransConnectFailed:
      message = kUplMsgConnectionFailed;
      break;
    case kNetTransRemoteDirectory:
      message = kUplMsgRemoteDirectoryInvalid;
      break;
    case kNetTransTransferFailed:
      message = kUplMsgLocalPutFailed;
      break;
    case kNetTransOptionValue:
    case kNetTransUnknownOption:
      message = kUplMsgOptionNotSet;
      break;
    case kNetTransForcedTermination:
      message = kUplMsgForcedTermination;
      break;
    default:
      break;
  }
  if (message == kUplMsgUploaderError) {
    UplLog(message, static_cast<unsigned long>(static_cast<uint32_t>(status)));
  } else {
    UplLog(message);
  }
}
