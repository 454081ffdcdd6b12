// Test support of the interaction framework: a capture of the lines the
// interactions send to the log, a catalogue of our own in place of the
// agent's catalogue file, an in-memory saved-credential list, and
// RecordingInteractionManagerC, the double of the graphical manager: it
// records every call it and its interactions receive and answers as the
// test scripts it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/errors/ErrCatalog.h"
#include "foundation/ui/lsc_PasswordListI.h"
#include "foundation/ui/ngi_AuthRequestInteractionI.h"
#include "foundation/ui/ngi_FileSystemInteractionI.h"
#include "foundation/ui/ngi_ImageInteractionI.h"
#include "foundation/ui/ngi_InformInteractionI.h"
#include "foundation/ui/ngi_InteractionManagerI.h"
#include "foundation/ui/ngi_LogInteractionI.h"
#include "foundation/ui/ngi_ProgressInteractionI.h"
#include "foundation/ui/ngi_QueryInteractionI.h"
#include "foundation/ui/ngi_StringManagerC.h"
#include "foundation/ui/ngi_TrayIconInteractionI.h"
#include "os/msgqueue/MessageQueueI.h"

namespace ui_test {

// Collects what reaches the log through ngi_WriteLogLine while alive.
class LogCaptureC {
 public:
  LogCaptureC() {
    Lines().clear();
    previous_ = ngi_SetLogLineWriter(&Record);
  }
  ~LogCaptureC() { ngi_SetLogLineWriter(previous_); }
  LogCaptureC(const LogCaptureC&) = delete;
  LogCaptureC& operator=(const LogCaptureC&) = delete;

  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  void Clear() { Lines().clear(); }

 private:
  static void Record(const char* text) { Lines().emplace_back(text); }
  ngi_LogLineWriterT previous_;
};

// The module catalogue for the duration of a test: entries by code (entry
// syntax), nothing else; everything else falls back to the default texts.
class MapCatalogC : public ErrCatalogI {
 public:
  explicit MapCatalogC(std::map<uint32_t, std::string> entries) : entries_(std::move(entries)) {}
  StringC* GetMessage(StringC* result, int32_t* severity, uint32_t code, const char*,
                      const StringC* selector) override {
    auto found = entries_.find(code);
    *result =
        found == entries_.end() ? StringC() : SelectCatalogText(found->second, severity, selector);
    return result;
  }
  int32_t SetContext(const StringC&) override { return 0; }

 private:
  std::map<uint32_t, std::string> entries_;
};

class CatalogScopeC {
 public:
  explicit CatalogScopeC(std::map<uint32_t, std::string> entries = {})
      : previous_(SetModuleErrCatalog(new MapCatalogC(std::move(entries)))) {}
  ~CatalogScopeC() { delete SetModuleErrCatalog(previous_); }
  CatalogScopeC(const CatalogScopeC&) = delete;
  CatalogScopeC& operator=(const CatalogScopeC&) = delete;

 private:
  ErrCatalogI* previous_;
};

// A saved-credential list in memory; counts its saves.
class MemoryPasswordListC : public lsc_PasswordListI {
 public:
  void Add(const lsc_PasswordEntryC& entry) override { entries_.push_back(entry); }
  void Remove(const lsc_PasswordEntryC& entry) override {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (*it == entry) {
        entries_.erase(it);
        break;
      }
    }
    cursor_ = 0;
  }
  void Rewind() override { cursor_ = 0; }
  int32_t Next(lsc_PasswordEntryC* entry) override {
    if (cursor_ >= entries_.size()) return 1;
    *entry = entries_[cursor_++];
    return 0;
  }
  int32_t Save(env_EnvironmentI*) override {
    ++saves;
    return 0;
  }

  std::vector<lsc_PasswordEntryC>& Entries() { return entries_; }
  int saves = 0;

 private:
  std::vector<lsc_PasswordEntryC> entries_;
  size_t cursor_ = 0;
};

inline std::string Text(const ngi_OutputStringI* text) {
  return text != nullptr ? text->GetText() : "<null>";
}

// ---- the recording double of the graphical manager

class RecordingInteractionManagerC;

class RecordingInformC : public ngi_InformInteractionI {
 public:
  RecordingInformC(ngi_StringManagerI* strings, ngi_LogInteractionI* log,
                   std::vector<std::string>* calls)
      : ngi_InformInteractionI(strings, log), calls_(calls) {}
  int32_t Inform(int32_t kind, uint32_t code, const ngi_OutputStringI* message,
                 const ngi_OutputStringI* title, uint32_t flags, const char*, const ngi_HelpInfoC*,
                 const char*) override {
    calls_->push_back("Inform " + std::to_string(kind) + " " + std::to_string(code) + " " +
                      Text(message) + "|" + Text(title) + " " + std::to_string(flags));
    return 8;
  }

 private:
  std::vector<std::string>* calls_;
};

class RecordingQueryC : public ngi_QueryInteractionI {
 public:
  RecordingQueryC(ngi_StringManagerI* strings, ngi_LogInteractionI* log,
                  std::vector<std::string>* calls, const int32_t* answer)
      : ngi_QueryInteractionI(strings, log), calls_(calls), answer_(answer) {}
  int32_t AskMessage(uint32_t flags, int32_t, const ngi_OutputStringI* message,
                     const ngi_OutputStringI* title, const char*, const ngi_HelpInfoC*,
                     const char*) override {
    return Record("AskMessage", flags, message, title);
  }
  int32_t AskTable(uint32_t flags, int32_t, ngi_QueryTableC*, const ngi_OutputStringI* message,
                   const ngi_OutputStringI* title, ngi_TableCallbackT, ngi_TableCallbackT, void*,
                   const char*, const ngi_HelpInfoC*, const char*) override {
    return Record("AskTable", flags, message, title);
  }
  int32_t AskCheckbox(uint32_t flags, int32_t, uint8_t*, const ngi_OutputStringI* message,
                      const ngi_OutputStringI* title, const ngi_OutputStringI*, const char*,
                      const ngi_HelpInfoC*, const char*) override {
    return Record("AskCheckbox", flags, message, title);
  }
  int32_t AskTableAndCheckbox(uint32_t flags, int32_t, ngi_QueryTableC*, uint8_t*,
                              const ngi_OutputStringI* message, const ngi_OutputStringI* title,
                              const ngi_OutputStringI*, ngi_TableRowCallbackT,
                              ngi_TableRowCallbackT, const char*, const ngi_HelpInfoC*,
                              const char*) override {
    return Record("AskTableAndCheckbox", flags, message, title);
  }
  int32_t AskScrollableText(uint32_t flags, int32_t, const ngi_OutputStringI* message,
                            const ngi_OutputStringI* title, const ngi_OutputStringI*, const char*,
                            const ngi_HelpInfoC*, const char*) override {
    return Record("AskScrollableText", flags, message, title);
  }
  int32_t AskRadioSelection(uint32_t flags, int32_t, const ngi_OutputStringI* message,
                            const ngi_OutputStringI* title, const ngi_OutputStringI*, int32_t*,
                            const char*, const ngi_HelpInfoC*, const char*) override {
    return Record("AskRadioSelection", flags, message, title);
  }

 private:
  int32_t Record(const char* name, uint32_t flags, const ngi_OutputStringI* message,
                 const ngi_OutputStringI* title) {
    calls_->push_back(std::string(name) + " " + Text(message) + "|" + Text(title) + " " +
                      std::to_string(flags));
    return *answer_;
  }
  std::vector<std::string>* calls_;
  const int32_t* answer_;
};

class RecordingAuthRequestC : public ngi_AuthRequestInteractionI {
 public:
  RecordingAuthRequestC(ngi_StringManagerI* strings, ngi_LogInteractionI* log,
                        std::vector<std::string>* calls)
      : ngi_AuthRequestInteractionI(strings, log), calls_(calls) {}
  bool AskCredentials(char*, int32_t, char*, int32_t, const ngi_OutputStringI* resource,
                      const ngi_OutputStringI*) override {
    calls_->push_back("AskCredentials " + Text(resource));
    return true;
  }

 private:
  std::vector<std::string>* calls_;
};

class RecordingFileSystemC : public ngi_FileSystemInteractionI {
 public:
  RecordingFileSystemC(ngi_StringManagerI* strings, ngi_LogInteractionI* log,
                       std::vector<std::string>* calls)
      : ngi_FileSystemInteractionI(strings, log), calls_(calls) {}
  int32_t SelectDirectory(char*, int32_t, const ngi_OutputStringI* message,
                          const ngi_OutputStringI*, uint32_t, int32_t) override {
    calls_->push_back("SelectDirectory " + Text(message));
    return 8;
  }

 private:
  std::vector<std::string>* calls_;
};

class RecordingTrayIconC : public ngi_TrayIconInteractionI {
 public:
  explicit RecordingTrayIconC(std::vector<std::string>* calls) : calls_(calls) {}
  int32_t SetTip(const StringC& text, int32_t value) override {
    calls_->push_back("SetTip " + text.ToStdString() + " " + std::to_string(value));
    return 1;
  }

 private:
  std::vector<std::string>* calls_;
};

class RecordingLogC : public ngi_LogInteractionI {
 public:
  explicit RecordingLogC(std::vector<std::string>* calls) : calls_(calls) {}
  void Write(const ngi_OutputStringI* text) override { calls_->push_back("Write " + Text(text)); }

 private:
  std::vector<std::string>* calls_;
};

class RecordingInteractionManagerC : public ngi_InteractionManagerI {
 public:
  // destroyed: set to true by the destructor, so a test can see who deleted
  // the double.
  explicit RecordingInteractionManagerC(bool* destroyed = nullptr)
      : destroyed_(destroyed),
        log_(&calls),
        inform_(&strings_, &log_, &calls),
        query_(&strings_, &log_, &calls, &answer),
        authRequest_(&strings_, &log_, &calls),
        fileSystem_(&strings_, &log_, &calls),
        progress_(this),
        trayIcon_(&calls) {}
  ~RecordingInteractionManagerC() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }

  ngi_InteractionI* GetInteraction(int32_t kind) override {
    calls.push_back("GetInteraction " + std::to_string(kind));
    switch (kind) {
      case 0:
        return &inform_;
      case 1:
        return &query_;
      case 2:
        return &authRequest_;
      case 3:
        return &fileSystem_;
      case 4:
        return &log_;
      case 5:
        return &progress_;
      case 6:
        return nullptr;  // the graphical manager has no image interaction
      case 9:
        return &trayIcon_;
      default:
        return nullptr;
    }
  }
  void ReleaseInteraction(ngi_InteractionI* interaction) override {
    calls.push_back("ReleaseInteraction " +
                    std::to_string(interaction != nullptr ? interaction->GetKind() : -1));
  }
  ngi_ImageInteractionI* AcquireImageDisplay(int32_t selector) override {
    calls.push_back("AcquireImageDisplay " + std::to_string(selector));
    return &imageDisplay_;
  }
  void ReleaseImageDisplay(int32_t selector) override {
    calls.push_back("ReleaseImageDisplay " + std::to_string(selector));
  }
  ngi_StringManagerI* GetStringManager() override {
    calls.push_back("GetStringManager");
    return &strings_;
  }
  int32_t PumpMessages() override {
    calls.push_back("PumpMessages");
    return 0;
  }
  int32_t GetManagerType() override { return 0x101; }
  bool IsVisible() override {
    calls.push_back("IsVisible");
    return visible;
  }
  void Show(bool show) override {
    calls.push_back(show ? "Show 1" : "Show 0");
    visible = show;
  }
  bool CanHide() override { return true; }
  void DispatchMessage(const MsgT* message) override {
    calls.push_back("DispatchMessage " + std::to_string(message != nullptr ? message->message : 0));
  }

  // Only the calls whose text starts with prefix.
  std::vector<std::string> CallsStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& call : calls) {
      if (call.rfind(prefix, 0) == 0) found.push_back(call);
    }
    return found;
  }
  bool Called(const std::string& call) const {
    for (const std::string& c : calls) {
      if (c == call) return true;
    }
    return false;
  }

  ngi_StringManagerI* Strings() { return &strings_; }
  ngi_ProgressInteractionI* Progress() { return &progress_; }

  std::vector<std::string> calls;
  int32_t answer = 2;  // what every question answers
  bool visible = true;

 private:
  bool* destroyed_;
  ngi_StringManagerWithCatalogC strings_;
  RecordingLogC log_;
  RecordingInformC inform_;
  RecordingQueryC query_;
  RecordingAuthRequestC authRequest_;
  RecordingFileSystemC fileSystem_;
  ngi_ProgressInteractionI progress_;
  RecordingTrayIconC trayIcon_;
  ngi_ImageInteractionI imageDisplay_;
};

}  // namespace ui_test
