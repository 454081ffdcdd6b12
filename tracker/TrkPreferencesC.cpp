// The tracker's preferences: the load sequence, the command line and the
// checks. The defaults of both steps around the layers are in
// TrkPreferenceDefaults.cpp, the registry layer in TrkMSWPreferencesC.cpp.
#include "tracker/TrkPreferencesC.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "common/errors/ErrBufI.h"
#include "common/trace/TraceVarRefC.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "config/SecretOptions.h"
#include "config/env/env_EnvironmentI.h"
#include "config/options/TrackerOptions.h"
#include "foundation/errors/ErrorPosting.h"
#include "foundation/log/log_LogManagerI.h"
#include "foundation/system/CommandLineHelpers.h"
#include "foundation/trace/DebugTrace.h"
#include "os/process/StandardError.h"
#include "os/process/StartupGate.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "os/text/AsciiCase.h"
#include "tracker/TrkSettingNames.h"
#include "tracker/TrkTraceOptions.h"
#include "tracker/WildCardDirectoryListingC.h"

namespace {

const TraceVarRefC kPreferencesTrace("Tracker/Preferences");

template <typename... ArgsT>
void LogLine(int32_t category, int32_t level, uint32_t code, ArgsT... args) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    // Log returns 0 in every case.
    IgnoreStatus(log->Log(category, level, code, StatusDefaultText(code), args...),
                 "a log line that cannot be written has nowhere else to go");
  }
}

void TraceStep(const char* what, const char* step) {
  IgnoreStatus(
      kPreferencesTrace.Print("%s loading %s preferences\n", ArgListC().Add(what).Add(step)),
      "a trace line that cannot be written has nowhere else to go");
}

// True for the empty text and for a text env_ParseBoolean reads the same
// way whatever its fallback.
bool IsBooleanText(const StringC& text) {
  return text.IsEmpty() || env_ParseBoolean(text, false) == env_ParseBoolean(text, true);
}

bool IsMd5Text(const std::string& text) {
  if (text.size() != 32) return false;
  for (char c : text) {
    const char lower = AsciiToLower(c);
    if (!((lower >= '0' && lower <= '9') || (lower >= 'a' && lower <= 'f'))) return false;
  }
  return true;
}

std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// One word of the command line as the log shows it: the value of a
// "name=value" word (the argument of "-o", in the switch's word or the
// next) whose name is a secret option is masked. Any word of that form is
// masked, whatever switch it belongs to, a mistyped one ("-pName=value")
// included: a command line is logged often, and a value shown too few
// costs nothing.
std::string LoggedWord(const char* word) {
  std::string text(word != nullptr ? word : "");
  const size_t equals = text.find('=');
  if (equals == std::string::npos) return text;
  const std::string name = Trimmed(text.substr(0, equals));
  const bool switchWord = text.size() > 2 && (text[0] == '-' || text[0] == '/');
  if (IsSecretOption(name) ||
      (switchWord && name.size() > 2 && IsSecretOption(Trimmed(name.substr(2))))) {
    text.replace(equals + 1, std::string::npos, SecretValueMask());
  }
  return text;
}

// The lines of trk_LogOnceLoaded not yet logged.
std::vector<std::function<void()>>& LinesOnceLoaded() {
  static std::vector<std::function<void()>> lines;
  return lines;
}

// An -o name that is no setting of the agent or its libraries is still
// taken (a plug-in may read a name of its own), but said on the standard
// error and in the log, so a mistyped name is not silently of no effect.
void WarnOfUnknownSetting(const std::string& name) {
  const std::string shown = EscapedForOneLine(name);
  SayOnStandardError(StderrLevelE::kWarning,
                     "wytrack: WARNING: '" + shown +
                         "' is not a setting of the agent or its libraries; it is taken as given");
  trk_LogOnceLoaded([shown] { LogLine('P', 0, kTrkMsgUnknownSetting, shown.c_str()); });
}

}  // namespace

void trk_LogOnceLoaded(std::function<void()> logLine) {
  LinesOnceLoaded().push_back(std::move(logLine));
}

TrkPreferencesC::TrkPreferencesC(env_EnvironmentI* environment) : EnvPreferencesC(environment) {}

TrkPreferencesC::~TrkPreferencesC() = default;

env_EnvOptsC TrkPreferencesC::GetOption(const StringC& name) { return trk_FindOption(name); }

int32_t TrkPreferencesC::Load(int argc, char** argv) {
  int32_t status = 0;
  struct StepT {
    const char* name;
    int32_t (TrkPreferencesC::*run)();
  };
  auto step = [&](const char* name, auto&& body) {
    if (status < 0) return;
    TraceStep("Started", name);
    status = body();
    TraceStep("Finished", name);
  };
  step("default", [&] { return PreloadDefaults(); });
  step("registry", [&] { return LoadRegistry(); });
  step("command-line", [&] { return LoadCommandLine(argc, argv); });
  step("XML", [&] { return LoadXml(); });
  step("post-load default", [&] { return PostloadDefaults(); });

  std::vector<std::function<void()>> lines;
  lines.swap(LinesOnceLoaded());
  for (const std::function<void()>& line : lines) line();
  LogLine('G', 0, kTrkMsgAsterisks, std::string(60, '*').c_str());
  if (status >= 0) {
    TraceStep("Started", "checked");
    status = Check();
    TraceStep("Finished", "checked");
  }
  IndentedTraceC* trace = GetAppTrace();
  if (trace != nullptr && trace->IsOn('P', 0) && GetEnvironment() != nullptr) {
    TrkTraceEnvironmentC dump;
    GetEnvironment()->ForEach(&dump);
  }

  std::string arguments;
  for (int i = 0; i < argc && argv != nullptr; ++i) {
    if (i > 0) arguments += ' ';
    arguments += LoggedWord(argv[i]);
  }
  LogLine('G', 0, kTrkMsgArguments, arguments.c_str());

  if (status >= 0) {
    LogLine('G', 0, kTrkMsgPreferencesLoaded);
  } else {
    ShowLoadError();
  }
  return status;
}

int32_t TrkPreferencesC::LoadRegistry() { return 0; }

int32_t TrkPreferencesC::LoadXml() { return 0; }

int32_t TrkPreferencesC::LoadCommandLine(int argc, char** argv) {
  int32_t status = 0;
  if (argv == nullptr) return status;
  ResetGetOpt();
  GetOptStateT& state = GetOptState();
  // A word the program does not take: refused as an unknown switch is,
  // ending the loop, so that no switch after it is silently dropped.
  auto refuse = [&status](const char* argument) {
    const std::string word = LoggedWord(argument);
    status = static_cast<int32_t>(PostError(static_cast<uint32_t>(kTrkStatusBadSwitch),
                                            StatusDefaultText(kTrkStatusBadSwitch),
                                            ArgListC().Add(word.c_str())));
    LogLine('P', 0, kTrkMsgBadSwitch, word.c_str());
  };
  // A setting is a name of the agent's or its libraries' tables, or one
  // the environment holds already (its defaults, computed for the machine,
  // and the registry's values).
  auto warnUnlessSetting = [this](const std::string& name) {
    const std::string trimmed = Trimmed(name);
    if (trk_IsSettingName(trimmed) || ExistsByName(StringC::FromUtf8(trimmed))) return;
    WarnOfUnknownSetting(name);
  };
  while (status >= 0) {
    const int before = state.index;
    const int letter = GetOpt(argc, argv, "o:t:");
    if (letter == -1) {
      // The switches end at a plain word, at "--" (or "//"), or at a word
      // that begins with "--" (which the scanner passes over as if it were
      // "--"). The tracker takes no plain words: the first one left is
      // refused, and so is a "--name" of any length but two.
      auto at = [&](int index) {
        return index >= 0 && index < argc && argv[index] != nullptr ? argv[index] : nullptr;
      };
      const char* passed = state.index > before ? at(before) : nullptr;
      if (passed != nullptr && std::strlen(passed) > 2) {
        refuse(passed);
      } else if (const char* word = at(state.index)) {
        refuse(word);
      }
      break;
    }
    if (letter == 't') {
      SetValue(trk_opt::InventoryType, StringC::FromUtf8(state.argument), false);
    } else if (letter == 'o') {
      const std::string argument(state.argument != nullptr ? state.argument : "");
      const size_t equals = argument.find('=');
      if (equals == std::string::npos) {
        warnUnlessSetting(argument);
        SetValueByName(StringC::FromUtf8(argument), StringC("True", "ascii"), false);
        continue;
      }
      const StringC name = StringC::FromUtf8(argument.substr(0, equals));
      const std::string value = argument.substr(equals + 1);
      warnUnlessSetting(argument.substr(0, equals));
      if ((GetOption(name).GetFlags() & kEnvOptList) == 0) {
        SetValueByName(name, StringC::FromUtf8(value), false);
        continue;
      }
      // A list gathers the pieces over every layer; "-o name=" adds none.
      size_t start = 0;
      while (start <= value.size()) {
        const size_t end = value.find_first_of(",;", start);
        const std::string piece = Trimmed(
            value.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (!piece.empty()) SetValueByName(name, StringC::FromUtf8(piece), false);
        if (end == std::string::npos) break;
        start = end + 1;
      }
    } else {
      // The word that held the switch: the current one while the parser is
      // still inside it ("-brx"), else the one it has just passed.
      const bool inside = state.scan != nullptr && *state.scan != '\0';
      const int index = inside ? state.index : state.index - 1;
      refuse((index >= 0 && index < argc && argv[index] != nullptr) ? argv[index] : "");
    }
  }
  ResetGetOpt();
  return status;
}

int32_t TrkPreferencesC::Check() {
  int32_t status = 0;
  auto fail = [&status](int32_t posted, const ArgListC& args, uint32_t logged, const char* name) {
    status = static_cast<int32_t>(
        PostError(static_cast<uint32_t>(posted), StatusDefaultText(posted), args));
    if (name != nullptr) {
      LogLine('P', 2, logged, name);
    } else {
      LogLine('P', 2, logged);
    }
  };
  auto checkDigests = [&](const env_EnvOptsC& opts, int32_t posted, uint32_t logged) {
    std::unique_ptr<StringArrayC> values(GetList(opts, true));
    if (values == nullptr) return;
    for (uint32_t i = 0; i < values->Count(); ++i) {
      if (!IsMd5Text(values->At(i)->ToStdString())) fail(posted, NoArgs, logged, nullptr);
    }
  };
  auto checkBoolean = [&](const env_EnvOptsC& opts) {
    if (IsBooleanText(GetValue(opts, true))) return;
    const std::string name = opts.GetName().ToStdString();
    fail(kTrkStatusBadBoolean, ArgListC().Add(opts.GetName()), kTrkMsgBadBoolean, name.c_str());
  };

  checkDigests(trk_opt::IncludeMD5, kTrkStatusBadIncludeMD5, kTrkMsgBadIncludeMD5);
  checkDigests(trk_opt::ExcludeMD5, kTrkStatusBadExcludeMD5, kTrkMsgBadExcludeMD5);
  checkBoolean(trk_opt::Recurse);
  checkBoolean(trk_opt::VersionInfo);
  checkBoolean(trk_opt::MSI);

  const std::string level = GetValue(trk_opt::UserInteractionLevel, true).ToStdString();
  if (!EqualsIgnoringAsciiCase(level, "QUIET") && !EqualsIgnoringAsciiCase(level, "FULL") &&
      !EqualsIgnoringAsciiCase(level, "STATUS") && !EqualsIgnoringAsciiCase(level, "AUTO")) {
    fail(kTrkStatusBadInteractionLevel, NoArgs, kTrkMsgBadInteractionLevel, nullptr);
  }
  const std::string type = GetValue(trk_opt::InventoryType, true).ToStdString();
  if (!EqualsIgnoringAsciiCase(type, "Machine") && !EqualsIgnoringAsciiCase(type, "User")) {
    fail(kTrkStatusBadInventoryType, NoArgs, kTrkMsgBadInventoryType, nullptr);
  }
  checkBoolean(trk_opt::Upload);
  checkBoolean(trk_opt::Compress);
  checkBoolean(trk_opt::ShowIcon);

  const long depth =
      std::strtol(GetValue(trk_opt::ProgressDepth, true).ToStdString().c_str(), nullptr, 10);
  if (depth < 1 || depth > 10) {
    SetValue(trk_opt::ProgressDepth, StringC("3", "ascii"), false);
    LogLine('P', 2, kTrkMsgBadProgressDepth);
  }
  checkBoolean(trk_opt::LowProfile);
  // Settings read as whole numbers, from whichever layer: a value that is
  // none fails the load as a boolean that is none does, rather than be
  // read as 0 (no time-out, no size limit).
  for (const std::string& name : trk_NumberSettingNames()) {
    const StringC option = StringC::FromUtf8(name);
    if (!ExistsByName(option)) continue;
    if (trk_IsNumberText(GetValueByName(option, true).ToStdString())) continue;
    fail(kTrkStatusBadNumber, ArgListC().Add(option), kTrkMsgBadNumber, name.c_str());
  }

  ExpandWildcardDirectories(trk_opt::IncludeDirectory);
  ExpandWildcardDirectories(trk_opt::EmbedFileContentDirectory);
  return status;
}

void TrkPreferencesC::ExpandWildcardDirectories(const env_EnvOptsC& opts) {
  std::unique_ptr<StringArrayC> values(GetList(opts, true));
  if (values == nullptr) return;
  Remove(opts);
  WildCardDirectoryListingC listing;
  for (uint32_t i = 0; i < values->Count(); ++i) {
    (void)listing.Search(*values->At(i));
    const FileNameArrayC* found = listing.GetResults();
    if (found == nullptr) continue;
    for (uint32_t j = 0; j < found->Count(); ++j) {
      SetValue(opts, found->GetAt(j)->GetName(), false);
    }
  }
}

void TrkPreferencesC::ShowLoadError() {
  // The user interface shows the newest error once it exists; until then
  // the message goes to the standard error, so a mistyped command line is
  // never silent.
  ErrBufI* errors = getErrBuf(1);
  if (errors == nullptr || errors->Count() <= 0) return;
  ErrEntryI* newest = errors->GetEntry(static_cast<uint32_t>(errors->Count() - 1));
  if (newest == nullptr) return;
  SayOnStandardError(StderrLevelE::kError, "wytrack: " + newest->GetText().ToStdString());
}
