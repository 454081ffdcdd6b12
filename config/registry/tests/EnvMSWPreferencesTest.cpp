// Tests of the registry layer of the preferences over machine folders:
// sections of the machine's and the user's hives with their policies, the
// conversion of registry values to option values, the markers that fix
// options, and writing options back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "config/Globals.h"
#include "config/registry/EnvMSWPreferencesC.h"
#include "config/registry/tests/RegistryPrefsTestSupport.h"
#include "os/status/StatusCodes.h"

namespace {

using regprefs::CurrentEnvironmentC;
using regprefs::EnvListingT;
using regprefs::Hive;
using regprefs::Listing;
using regprefs::PrefsMachineC;
using regprefs::S;
using regprefs::TrackerOwnerC;

const StringC kLoadSeps(kEnvRegistryLoadSeparators, "ascii");
constexpr const char* kCarolSid = "S-1-5-21-1066033602-3837217037-2585550383-1000";
// The 32-bit view's product key, where a 64-bit Windows machine keeps the
// agent's machine preferences.
constexpr const char* kProduct32 = "SOFTWARE\\WOW6432Node\\Tessvale Corp\\Tessvale";

// The layer over the current environment, resolving names like the
// tracker's preferences, with the registry of a machine folder.
class LayerC {
 public:
  explicit LayerC(PrefsMachineC& machine)
      : owner_(current_.Get()), layer_(current_.Get(), &owner_) {
    layer_.SetRegistry(machine.Registry());
  }
  EnvMSWPreferencesC& operator*() { return layer_; }
  EnvMSWPreferencesC* operator->() { return &layer_; }
  env_EnvironmentI* Environment() const { return current_.Get(); }
  EnvListingT Options() const { return Listing(current_.Get()); }
  std::vector<std::string> Values(const std::string& name) const {
    if (!current_.Get()->Exists(S(name))) return {"<missing>"};
    return envtest::Values(current_.Get()->FindParam(env_EnvOptsC(S(name), 0)));
  }

 private:
  CurrentEnvironmentC current_;
  TrackerOwnerC owner_;
  EnvMSWPreferencesC layer_;
};

void LoadSections(EnvMSWPreferencesC& layer, bool machine) {
  for (const StringC* section :
       {&env_section::Root, &env_section::Common, &env_section::InventoryAgent}) {
    EXPECT_EQ(layer.LoadSection(*section, machine, kLoadSeps), 0) << section->ToStdString();
  }
}

// The machine's sections, then carol's: machine values, policies over them
// unless fixed, then the user's values over both.
TEST(RegistryPreferences, SectionsOfMachineAndUserGiveTheExpectedEnvironment) {
  PrefsMachineC machine("windows10-managed-workstation");
  machine.Machine().SetEffectiveUid(1000);
  LayerC layer(machine);

  LoadSections(*layer, true);
  // The 32-bit view: the native key's values are never seen.
  EXPECT_EQ(layer.Values("Recurse"), std::vector<std::string>{"True"});
  EXPECT_EQ(layer.Values("InventoryFile"), std::vector<std::string>{"<missing>"});
  EXPECT_EQ(layer.Values("UploadLocation"),
            std::vector<std::string>{"http://policy.example.test/upload"});

  LoadSections(*layer, false);
  const EnvListingT expected = {
      {"CheckCertificateRevocation", {"True"}},
      // The product key's "Fxd" marker keeps the policy's value out.
      {"Compress", {"False"}},
      {"CompressFxd", {"Yes"}},
      // A list of texts for a single option.
      {"DateTimeFormat", {"yyyy,;MM"}},
      // 64-bit numbers as decimal text.
      {"EmbedFileContentMaxSize", {"5000000000"}},
      // Split at "," and ";", trimmed, empties dropped; carol's value
      // extends the machine's list through $(ExcludeDirectory).
      {"ExcludeDirectory", {"C:\\Windows", "C:\\Temp", "D:\\Scratch", "C:\\Users\\carol\\Cache"}},
      {"ExcludeFile", {"pagefile.sys"}},
      // Three characters: an option, not a marker.
      {"Fxd", {"not a marker"}},
      {"GenerationMax", {"42"}},
      {"Hardware", {"True"}},
      {"HardwareFixed", {"True"}},
      {"IncludeExtension", {"exe", "dll"}},
      {"InstallDir", {"C:\\Program Files (x86)\\Tessvale"}},
      // carol's value, then her policy's.
      {"InventoryType", {"Policy"}},
      {"LogLevel", {"3"}},
      // Stored as written; references are expanded on reading.
      {"MachineInventoryDirectory",
       {"$(CommonAppDataFolder)\\Tessvale Corp\\Tessvale\\Tracker\\Inventories"}},
      {"NetworkTimeout", {"60"}},
      {"Recurse", {"False"}},
      {"Software", {"True"}},
      {"UploadLocation", {"http://carol.example.test/upload"}},
      // Fixed by the machine: carol's "Full" is refused.
      {"UserInteractionLevel", {"Status"}},
      {"UserInteractionLevelFixed", {"True"}},
      {"Version", {"9.2.0"}},
  };
  EXPECT_EQ(layer.Options(), expected);
}

// The Common section's product key can move the policy key of the machine;
// the new place counts from that section's own policy load on.
TEST(RegistryPreferences, PolicyKeyFollowsTheAlternateHiveJustLoaded) {
  PrefsMachineC machine("windows10-managed-workstation");
  ASSERT_EQ(machine.Registry()->WriteString(HKEY_LOCAL_MACHINE,
                                            S("Software\\Tessvale Corp\\Tessvale\\Common"),
                                            S("MachineAlternateRegistryHive"),
                                            S("SOFTWARE\\Policies\\Tessvale Corp\\Tessvale Site")),
            0);
  LayerC layer(machine);
  EXPECT_EQ(GetPolicyRegistryPath(env_section::Common, true).ToStdString(),
            "HKLM\\Software\\Policies\\Tessvale Corp\\Tessvale\\Common");
  LoadSections(*layer, true);
  EXPECT_EQ(layer.Values("UploadLocation"),
            std::vector<std::string>{"http://site.example.test/upload"});
  EXPECT_EQ(layer.Values("Software"), std::vector<std::string>{"Site"});
  // The default policy key was not read for these sections.
  EXPECT_EQ(layer.Values("ExcludeFile"), std::vector<std::string>{"<missing>"});
  EXPECT_EQ(GetPolicyRegistryPath(env_section::Rules, true).ToStdString(),
            "HKLM\\SOFTWARE\\Policies\\Tessvale Corp\\Tessvale Site\\Common\\Rules");
}

// The user's hive is the one of the account the machine acts as; CI runs
// as root, so the identity comes from the machine seam.
TEST(RegistryPreferences, UserSectionsReadTheHiveOfTheActingAccount) {
  struct CaseT {
    uint32_t uid;
    const char* inventoryType;
  } cases[] = {{1000, "Policy"}, {0, "LocalSystem"}};
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.uid);
    PrefsMachineC machine("windows10-managed-workstation");
    machine.Machine().SetEffectiveUid(c.uid);
    LayerC layer(machine);
    EXPECT_EQ(layer->LoadSection(env_section::InventoryAgent, false, kLoadSeps), 0);
    EXPECT_EQ(layer.Values("InventoryType"), std::vector<std::string>{c.inventoryType});
  }
}

// One value into the option named "Opt", by registry data form.
TEST(RegistryPreferences, ValuesBecomeOptionValuesByTypeAndDescriptor) {
  struct CaseT {
    const char* data;  // the .reg form of the value
    int flags;         // of the descriptor passed
    const char* seps;
    std::vector<std::string> expected;
  } cases[] = {
      {"\"a; b,,c\"", kEnvOptList | kEnvOptNoDuplicates, ",;", {"a", "b", "c"}},
      // Without separators a list option takes the text whole.
      {"\"a; b,,c\"", kEnvOptList | kEnvOptNoDuplicates, "", {"a; b,,c"}},
      {"\"a; b,,c\"", 0, ",;", {"a; b,,c"}},
      // x, y as a list of texts.
      {"hex(7):78,00,00,00,79,00,00,00,00,00", 0, ",;", {"x,;y"}},
      {"hex(7):78,00,00,00,79,00,00,00,00,00", kEnvOptList, ",;", {"x", "y"}},
      {"hex(7):00,00", kEnvOptList, ",;", {}},
      {"dword:0000002a", 0, ",;", {"42"}},
      {"dword:ffffffff", 0, ",;", {"-1"}},
      {"hex(b):2a,00,00,00,00,00,00,00", 0, ",;", {"42"}},
      {"hex(b):ff,ff,ff,ff,ff,ff,ff,ff", 0, ",;", {"-1"}},
      // Left unexpanded: references are the preferences' business.
      {"hex(2):25,00,54,00,4d,00,50,00,25,00,00,00", 0, ",;", {"%TMP%"}},
  };
  for (const CaseT& c : cases) {
    SCOPED_TRACE(c.data);
    std::unique_ptr<PrefsMachineC> machine =
        PrefsMachineC::WithHive(Hive({std::string("[HKEY_LOCAL_MACHINE\\") + kProduct32 + "\\Test]",
                                      std::string("\"Opt\"=") + c.data}));
    LayerC layer(*machine);
    EXPECT_EQ(layer->ReadKeyValue(S("HKLM\\Software\\Tessvale Corp\\Tessvale\\Test"),
                                  env_EnvOptsC(S("Opt"), c.flags), S(c.seps)),
              0);
    EXPECT_EQ(layer.Values("Opt"), c.expected);
  }
}

TEST(RegistryPreferences, MarkersFixOptionsAgainstLaterKeys) {
  std::unique_ptr<PrefsMachineC> machine = PrefsMachineC::WithHive(Hive({
      std::string("[HKEY_LOCAL_MACHINE\\") + kProduct32 + "\\First]",
      "\"X\"=\"1\"",
      "\"XFixed\"=\"True\"",
      // "1" is no boolean text: only True or Yes fix an option.
      "\"Y\"=\"1\"",
      "\"YFixed\"=\"1\"",
      "\"Z\"=\"1\"",
      "\"ZFxd\"=\"False\"",
      // A marker without its option is skipped and fixes nothing.
      "\"WFixed\"=\"True\"",
      "",
      std::string("[HKEY_LOCAL_MACHINE\\") + kProduct32 + "\\Second]",
      "\"X\"=\"2\"",
      "\"Y\"=\"2\"",
      "\"Z\"=\"2\"",
      // A marker already stored can't be changed by a later key.
      "\"ZFxd\"=\"True\"",
      "\"W\"=\"2\"",
  }));
  LayerC layer(*machine);
  EXPECT_EQ(layer->LoadKey(S("HKLM\\Software\\Tessvale Corp\\Tessvale\\First"), kLoadSeps), 0);
  EXPECT_EQ(layer->LoadKey(S("HKLM\\Software\\Tessvale Corp\\Tessvale\\Second"), kLoadSeps), 0);
  const EnvListingT expected = {
      {"W", {"2"}},      {"X", {"1"}}, {"XFixed", {"True"}}, {"Y", {"2"}},
      {"YFixed", {"1"}}, {"Z", {"2"}}, {"ZFxd", {"False"}},
  };
  EXPECT_EQ(layer.Options(), expected);
}

TEST(RegistryPreferences, MarkerNamesNeedAFullName) {
  struct CaseT {
    const char* name;
    bool marker;
  } cases[] = {{"Fxd", false},   {"Fixed", false},   {"AFxd", true},       {"aFIXED", true},
               {"XFxdY", false}, {"LogFixed", true}, {"Fixedness", false}, {"", false}};
  for (const CaseT& c : cases) {
    EXPECT_EQ(EnvMSWPreferencesC::IsMarkerName(S(c.name)), c.marker) << c.name;
  }
}

TEST(RegistryPreferences, MissingPiecesLeaveTheEnvironmentAsItWas) {
  std::unique_ptr<PrefsMachineC> machine = PrefsMachineC::WithHive(Hive({
      std::string("[HKEY_LOCAL_MACHINE\\") + kProduct32 + "\\Common]",
      // A marker whose option is missing is not read either.
      "\"GoneFixed\"=\"True\"",
  }));
  LayerC layer(*machine);
  envtest::Put(layer.Environment(), "Kept", "k");
  const StringC common = GetSectionRegistryPath(env_section::Common, true);
  EXPECT_EQ(layer->LoadSection(env_section::InventoryAgent, true, kLoadSeps), 0);
  EXPECT_EQ(layer->LoadSection(env_section::Common, true, kLoadSeps), 0);
  EXPECT_EQ(layer->LoadKey(S("HKLM\\Software\\Nowhere"), kLoadSeps), kRegFileNotFound);
  EXPECT_EQ(layer->LoadKey(S("HKXX\\Software"), kLoadSeps), kRegPathNotFound);
  EXPECT_EQ(layer->ReadKeyValueByName(common, S("Gone"), kLoadSeps), kComFail);
  EXPECT_EQ(layer->LoadValueByName(env_section::Common, true, S("Gone"), kLoadSeps), 0);
  EXPECT_EQ(layer.Options(), (EnvListingT{{"Kept", {"k"}}}));
}

// Values written are the expanded ones, joined by the separators; loading
// them again with the load separators gives the option back.
TEST(RegistryPreferences, WritingBackRoundTrips) {
  PrefsMachineC machine("windows10-managed-workstation");
  const StringC path = GetSectionRegistryPath(env_section::InventoryAgent, true);
  {
    LayerC layer(machine);
    LoadSections(*layer, true);
    envtest::Put(layer.Environment(), "CommonAppDataFolder", "C:\\ProgramData");
    envtest::Put(layer.Environment(), "Generation", "7");
    const StringC write(kEnvRegistryWriteSeparators, "ascii");
    for (const char* name : {"ExcludeDirectory", "MachineInventoryDirectory", "Generation"}) {
      EXPECT_EQ(layer->WriteKeyValueByName(path, S(name), write), 0) << name;
    }
    // Into a key that does not exist yet.
    EXPECT_EQ(layer->WriteKeyValueByName(S("HKLM\\Software\\Tessvale Corp\\Tessvale\\Fresh"),
                                         S("IncludeExtension"), write),
              0);
  }
  // The hive on disk, as another process sees it: every option one text in
  // the 32-bit view.
  auto other = std::make_unique<RegistryC>(machine.Machine());
  const std::string tracker = std::string(kProduct32) + "\\Tracker\\CurrentVersion";
  EXPECT_EQ(ReadText(*other, HKEY_LOCAL_MACHINE, tracker, "ExcludeDirectory"),
            "C:\\Windows;C:\\Temp;D:\\Scratch");
  EXPECT_EQ(ReadValue(*other, HKEY_LOCAL_MACHINE, tracker, "IncludeExtension").type, REG_MULTI_SZ);
  EXPECT_EQ(ReadText(*other, HKEY_LOCAL_MACHINE, tracker, "MachineInventoryDirectory"),
            "C:\\ProgramData\\Tessvale Corp\\Tessvale\\Tracker\\Inventories");
  EXPECT_EQ(
      ReadText(*other, HKEY_LOCAL_MACHINE, std::string(kProduct32) + "\\Fresh", "IncludeExtension"),
      "exe;dll");

  LayerC reloaded(machine);
  // By descriptor: the by-name load resolves names without the tracker's
  // table, which would make the list a single text.
  EXPECT_EQ(
      reloaded->LoadValue(env_section::InventoryAgent, true, trk_opt::ExcludeDirectory, kLoadSeps),
      0);
  EXPECT_EQ(
      reloaded->LoadValueByName(env_section::InventoryAgent, true, S("Generation"), kLoadSeps), 0);
  EXPECT_EQ(reloaded->ReadKeyValue(S("HKLM\\Software\\Tessvale Corp\\Tessvale\\Fresh"),
                                   trk_opt::IncludeExtension, kLoadSeps),
            0);
  const EnvListingT expected = {
      {"ExcludeDirectory", {"C:\\Windows", "C:\\Temp", "D:\\Scratch"}},
      {"Generation", {"7"}},
      {"IncludeExtension", {"exe", "dll"}},
  };
  EXPECT_EQ(reloaded.Options(), expected);
}

TEST(RegistryPreferences, WriteValueJoinsExpandedValues) {
  std::unique_ptr<PrefsMachineC> machine = PrefsMachineC::WithHive(Hive({}));
  LayerC layer(*machine);
  const env_EnvOptsC list(S("L"), kEnvOptList | kEnvOptNoDuplicates);
  layer->SetValue(list, S("p"), false);
  layer->SetValue(list, S("$(Q)"), false);
  envtest::Put(layer.Environment(), "Q", "q");
  HKEY key = nullptr;
  ConfRegistryI* registry = machine->Registry();
  ASSERT_EQ(registry->CreateKey(HKEY_LOCAL_MACHINE, S("Software\\Test"), &key), 0);
  EXPECT_EQ(layer->WriteValue(key, list, S(";")), 0);
  StringC text;
  ASSERT_EQ(registry->ReadString(key, StringC(), S("L"), &text), 0);
  EXPECT_EQ(text.ToStdString(), "p;q");
  // Separators are the whole text between two values.
  EXPECT_EQ(layer->WriteValueByName(key, S("L"), S(" | ")), 0);
  EXPECT_EQ(layer->WriteValueByName(key, S("Undefined"), S(";")), 0);
  ASSERT_EQ(registry->ReadString(key, StringC(), S("L"), &text), 0);
  EXPECT_EQ(text.ToStdString(), "p | q");
  ASSERT_EQ(registry->ReadString(key, StringC(), S("Undefined"), &text), 0);
  EXPECT_EQ(text.ToStdString(), "");
  EXPECT_EQ(registry->CloseKey(key), 0);
  EXPECT_EQ(ReadText(machine->Store(), HKEY_LOCAL_MACHINE, "SOFTWARE\\WOW6432Node\\Test", "L"),
            "p | q");
}

}  // namespace
