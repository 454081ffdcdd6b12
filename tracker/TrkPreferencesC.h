// TrkPreferencesC and TrkMSWPreferencesC: the tracker's preferences and the
// sequence that loads them at start-up.
//
// Both are faces over the current process environment: the values live in
// the environment, not in the object, so any number of short-lived
// TrkPreferencesC objects read what start-up's one TrkMSWPreferencesC
// loaded. Names are resolved through the tracker's option table, so a list
// option named by text in any letter case stays a list.
//
// Load runs, while the status is not negative: the defaults before load,
// the registry, the command line ("-o name=value", "-o name", "-t type"),
// an XML step that reads nothing, and the defaults after load; then,
// always, a line of asterisks, the checks (while not negative), the trace
// dump of every option when the debug trace asks for it, the program's
// arguments and the outcome. A single-valued option takes the latest value
// of the layers, a list option gathers the values of all of them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/text/StringC.h"
#include "config/EnvPreferencesC.h"

class ConfRegistryI;
class env_EnvironmentI;
struct RunNameMarkT;

// Has a line the load's steps want in the log logged once the load's
// layers are read (by Load, after its last step, whatever its outcome): a
// line logged before would open the log with the defaults' LogFile,
// LogFileSize and LogLevel, not those of the registry and command line.
void trk_LogOnceLoaded(std::function<void()> logLine);

class TrkPreferencesC : public EnvPreferencesC {
 public:
  // environment: borrowed; null binds to the current process context's.
  explicit TrkPreferencesC(env_EnvironmentI* environment = nullptr);
  ~TrkPreferencesC() override;

  // The tracker's descriptor of name (trk_FindOption).
  env_EnvOptsC GetOption(const StringC& name) override;

  // The load sequence; the status of the first failing step, else 0.
  virtual int32_t Load(int argc, char** argv);
  virtual int32_t PreloadDefaults();
  virtual int32_t PostloadDefaults();
  // Reads nothing here; 0.
  virtual int32_t LoadRegistry();
  // 0, or 0xE0BD0109 (posted and logged) for a switch other than -o and
  // -t or a switch without its value.
  virtual int32_t LoadCommandLine(int argc, char** argv);
  // The tracker reads no XML preference files; 0.
  virtual int32_t LoadXml();
  // Every check runs; the status of the last failing one, or 0.
  virtual int32_t Check();
  // Replaces the option's values by the directories each value's wild
  // cards match (a value without wild cards is kept as it is).
  virtual void ExpandWildcardDirectories(const env_EnvOptsC& opts);

  // Takes again, once the run holds the single-instance lock, what names
  // the run's files and documents: the time stamp DateTime (when the load
  // stamped it, no layer gave it) past the one mark holds
  // (TakeRunSecond), and the generation of a delta (the load's base
  // advanced again). Runs of one account started together load their
  // preferences together, but take these one after another. The stamp
  // taken is recorded in mark, for the caller to write before anything
  // else. Nothing when the load did not reach its post-load defaults.
  virtual void TakeRunStamp(RunNameMarkT* mark);
  // The generation the account's runs had stored when TakeRunStamp took
  // this run's, where it went on from the stored one: a run that then
  // makes a full inventory marks the count as starting again from there.
  // False here: only a run that reads its generation back from where the
  // runs write it knows one.
  virtual bool GenerationStoredAtTake(std::string* stored) const;

 protected:
  // Shows the newest error of a failed load to the user.
  virtual void ShowLoadError();

  // What the post-load defaults started from, and whether they stamped
  // DateTime: TakeRunStamp starts from it again.
  struct RunStampT {
    bool loaded = false;
    bool stampedDateTime = false;
    StringC difference;
    StringC generation;
  };
  RunStampT runStamp_;

 private:
  // DateTime := the local time of second in the form of DateTimeFormat.
  void StampDateTime(int64_t second);
  // Generation := Generation + 1 when a delta is asked for and the
  // generation is below GenerationMax; else Difference := "False".
  void AdvanceGeneration();
};

class TrkMSWPreferencesC : public TrkPreferencesC {
 public:
  explicit TrkMSWPreferencesC(env_EnvironmentI* environment = nullptr);
  // Stores the option Generation under the section "InventoryAgent" of the
  // machine hive (LocalSystem) or of the user's own hive; not where the
  // program is not the installation recorded elsewhere, whose count it is.
  ~TrkMSWPreferencesC() override;

  int32_t PreloadDefaults() override;
  int32_t PostloadDefaults() override;
  // The sections "Root" (machine), then, unless the run is remote,
  // "Common", "SecurityAgent" and "InventoryAgent" (machine), three single
  // values, and the four sections of the user's hive unless the process
  // runs as LocalSystem. 0: unreadable keys are skipped.
  int32_t LoadRegistry() override;

  virtual StringC QueryWindowsDirectory();
  virtual StringC QuerySystemDirectory();
  // "ProgramFilesDir" under HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion
  // (the 32-bit view, as the agent sees it); empty when missing.
  virtual StringC QueryProgramFilesDirectory();
  // True unless the program file lies below the recorded QXMRInstallDir
  // (letters compared without case); true when none is recorded.
  virtual bool IsRemote();
  // A generation the registry gave the load is read again from where the
  // runs of the account write it back: the run that held the lock before
  // this one may have advanced it since. Where the registry still holds the
  // generation mark records a delta went on from, that run never wrote its
  // own back (it was killed): this one goes on from the marked one. A delta
  // records in mark the generation it takes and the stored one it went on
  // from. One the command line gave stays, and is not recorded.
  void TakeRunStamp(RunNameMarkT* mark) override;
  bool GenerationStoredAtTake(std::string* stored) const override;

  // The registry accessor of the layer and the write-back (borrowed); null
  // is the process's.
  void SetRegistry(ConfRegistryI* registry) { registry_ = registry; }

 private:
  // The generation the registry holds now where the load reads it (the
  // section "InventoryAgent" of the machine, then of the user unless the
  // run is LocalSystem's); false when none is stored, or when the run is
  // remote (its load reads none).
  bool ReadStoredGeneration(StringC* value);

  ConfRegistryI* registry_ = nullptr;
  // Generation as the registry layer left it.
  StringC registryGeneration_;
  // What TakeRunStamp read back from the store, when it went on from it.
  bool storedAtTake_ = false;
  std::string generationStoredAtTake_;
  // The run is a program's beside an installation recorded elsewhere: it
  // read none of that installation's keys, and writes none back.
  bool besideInstallation_ = false;
  // That installation's folder still holds its program: its upload folder
  // is its own queue, which this run neither joins nor clears.
  bool otherInstallation_ = false;
};
