// The WMI tracker's run over the configuration file and its corrections.
#include "tracker/wmi/TrkTrackWMIC.h"

#include <memory>
#include <string>
#include <vector>

#include "common/refcount/RefPtrM.h"
#include "common/text/ArgListC.h"
#include "common/trace/TraceVarRefC.h"
#include "config/options/TrackerOptions.h"
#include "foundation/errors/ErrorPosting.h"
#include "foundation/log/log_LogManagerI.h"
#include "os/cpu/ProcessorsC.h"
#include "os/kernel32/ProfileSections.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "platform/wmi/WMIServiceC.h"
#include "tracker/hardware/TrkTrackDrives.h"
#include "tracker/hardware/TrkTrackHardwareC.h"
#include "tracker/track/TrkTrackerGUIC.h"
#include "tracker/wmi/TrkEntityEdit.h"

namespace {

// Records the hardware that WMI reports for the sections of a configuration file, then corrects it
// with the program's own readings. Track reads the section names and each section's entries,
// fetches the instances and adds one entity per instance under the inventory's root. The merge
// methods must run after that loop, because they search the root for the classes it recorded. Each
// fills a detached "Inventory" entity from a native reader, matches its content against the WMI
// entities and moves or merges the useful part into the root. What is left in the detached entity
// goes away with it.
TraceVarRefC g_trace("Tracker/Hardware");

// The sizes the list buffers take: from 1,024 bytes, doubled while the
// list did not fit, up to 65,536; a list that needed the largest is
// refused.
constexpr uint32_t kFirstListSize = 1024;
constexpr uint32_t kLargestListSize = 65535;

void Trace(const char* text, const ArgListC& args = NoArgs) {
  if (g_trace.IsEnabled()) g_trace.Print(text, args);
}

// Does nothing when there is no log manager, so tracking never depends on logging.
void Log(uint32_t code, const std::string& text = std::string()) {
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code), text.c_str()),
                 "a log line that cannot be written has nowhere else to go");
  }
}

int32_t Post(uint32_t code) {
  return static_cast<int32_t>(PostErrorText(code, StatusDefaultText(code)));
}

// The integer value of a "Property" entity; 0 when it is not a number.
long NumberOf(TrkInventoryEntityC* property) {
  if (property == nullptr) return 0;
  int32_t status = 0;
  const long value = TrkAttribute(property, StringC::Ascii("Value")).ToLong(&status, 0);
  // Text that does not convert counts as 0, the same as a missing property. A result above 0
  // therefore proves that the property exists, and the clock speed code uses the pointer on that
  // ground.
  return status == 0 ? value : 0;
}

// Accepts null, so callers can pass the result of a lookup without checking it first.
void Rename(TrkInventoryEntityC* property, const char* name) {
  if (property != nullptr)
    (void)property->SetAttribute(StringC::Ascii("Name"), StringC::Ascii(name));
}

// Where a property goes after `anchor` of entity: right after it, or at
// the end when there is no anchor.
void InsertAfter(TrkInventoryEntityC* property, TrkInventoryEntityC* entity,
                 TrkInventoryEntityC* anchor) {
  TrkMoveEntity(property, entity, anchor);
}

// A list through one of the profile queries, with the buffer doubled while
// the list did not fit. The largest size tried, and the list.
template <typename QueryT>
uint32_t ReadList(QueryT query, std::vector<std::string>* items) {
  uint32_t size = kFirstListSize;
  std::vector<char> buffer;
  uint32_t length = 0;
  for (;;) {
    buffer.assign(size, '\0');
    length = query(buffer.data(), size);
    // The profile queries report a list that was cut off by returning the buffer size less 2. With
    // 1,024 bytes, a length of 1,022 means "try 2,048". The second test ends the loop at 65,536,
    // whether or not the list fitted there.
    if (length != size - 2 || size > kLargestListSize) break;
    size *= 2;
  }
  // The items lie one after another, each closed by a null character. "A", "BC" fills five
  // characters: the items start at 0 and 2, and the scan ends at 5. An empty item also ends it.
  for (uint32_t start = 0; start < length && buffer[start] != '\0';) {
    std::string item(buffer.data() + start);
    start += static_cast<uint32_t>(item.size()) + 1;
    items->push_back(std::move(item));
  }
  // The size is the only sign of an oversized list: both callers compare it with kLargestListSize
  // and refuse the list when it is greater.
  return size;
}

// Clears out as well as posting the error, because Track ignores the status and simply works with
// whatever list it gets back.
int32_t Refuse(uint32_t warning, const std::string& file, StringArrayC* out) {
  Log(warning, file);
  out->RemoveAll();
  return Post(kStatusTrkUnknownError);
}

void Append(const std::vector<std::string>& items, StringArrayC* out) {
  for (const std::string& item : items) out->Append(StringC(item.c_str(), "system-8"));
}

}  // namespace

int32_t TrkTrackWMIC::GetSectionNames(const StringC& file, StringArrayC* out) {
  const std::string path = file.ToStdString();
  std::vector<std::string> names;
  const uint32_t size = ReadList(
      [&path](char* buffer, uint32_t room) {
        return OsGetPrivateProfileSectionNames(buffer, room, path.c_str());
      },
      &names);
  // Tested before the size: a file that cannot be read and one without sections look the same
  // here, as both give no names.
  if (names.empty()) return Refuse(kMsgTrkWmiConfigMissing, path, out);
  if (size > kLargestListSize) return Refuse(kMsgTrkWmiConfigInvalid, path, out);
  Append(names, out);
  return 0;
}

int32_t TrkTrackWMIC::GetSectionEntries(const StringC& file, const StringC& section,
                                        StringArrayC* out) {
  const std::string path = file.ToStdString();
  const std::string name = section.ToStdString();
  std::vector<std::string> entries;
  const uint32_t size = ReadList(
      [&path, &name](char* buffer, uint32_t room) {
        return OsGetPrivateProfileSection(name.c_str(), buffer, room, path.c_str());
      },
      &entries);
  // Unlike the section names, an empty list is no error here: Track takes it as the wish for the
  // instance's own property names.
  if (size > kLargestListSize) return Refuse(kMsgTrkWmiConfigInvalid, path, out);
  Append(entries, out);
  return 0;
}

int32_t TrkTrackWMIC::Track(KVXWYTInventoryI* inventory, void*, void*) {
  Trace("Started tracking hardware\n");
  if (inventory == nullptr) return kComInvalidArg;
  RefPtrM<WMIServiceC> service(
      new WMIServiceC(StringC::Ascii("."), StringC::Ascii("root\\cimv2"), StringC(), StringC()));
  if (!service->IsValid()) return 1;
  RefPtrM<KVXWYTInventoryEntityI> rootFace;
  // The raw root pointer taken from rootFace stays valid only while rootFace holds its reference,
  // so rootFace must live until the merges are done.
  if (inventory->GetRootEntity(rootFace.Out()) != 0 || rootFace == nullptr) return kComFail;
  TrkInventoryEntityC* root = TrkInventoryEntityC::FromInterface(rootFace.Get());

  int32_t result = 0;
  const StringC file = Preferences().GetValue(trk_opt::WMIConfigFile, true);
  Trace("WMI config file: %s\n", Args(file));
  Log(kMsgTrkWmiConfigFile, file.ToStdString());
  StringArrayC sections;
  (void)GetSectionNames(file, &sections);
  Log(kMsgTrkStartedHardware);
  TrkTrackerGUIC* gui = TrkTrackerGUIC::GetInstance();
  // The range is the number of sections, and the loop steps once per section, even for a class
  // that has no instances.
  if (gui != nullptr) gui->SetProgressRange(sections.Count());

  const StringC nameText = StringC::Ascii("Name");
  const StringC captionText = StringC::Ascii("Caption");
  // A result other than 0 stops this loop and the one over the instances. The only source of such
  // a result inside them is the user's cancel.
  for (uint32_t s = 0; s < sections.Count() && result == 0 && root != nullptr; ++s) {
    const StringC section = *sections.At(s);
    StringArrayC entries;
    (void)GetSectionEntries(file, section, &entries);
    std::unique_ptr<StringArrayC> paths;
    // A "=" marks an object path, which names one instance and needs no enumeration.
    // "Win32_Processor" has none, so its instances are listed; a path with a key value is used as
    // it stands.
    if (section.Find(static_cast<uint32_t>('=')) < 0) {
      paths = service->GetInstancePaths(section);
      Trace("WMI class tracked: %s\n", Args(section));
    } else {
      paths = std::make_unique<StringArrayC>();
      paths->Append(section);
    }
    const int32_t dot = section.Find(static_cast<uint32_t>('.'));
    const StringC className = dot < 0 ? section : section.Left(dot);
    if (gui != nullptr) gui->StepProgress();

    for (uint32_t p = 0; paths != nullptr && p < paths->Count() && result == 0; ++p) {
      const StringC path = *paths->At(p);
      Trace("WMI instance tracked: %s\n", Args(path));
      RefPtrM<WMIInstanceC> instance = service->GetInstance(path);
      // An instance that cannot be fetched is skipped, and the others of the section still follow.
      if (!instance) {
        Trace("Did not get a WMI instance.\n");
        continue;
      }
      Trace("Got a WMI instance.\n");
      // Owns the list that properties may point to, so it has to be declared outside the branch
      // and outlive the property loop.
      std::unique_ptr<StringArrayC> ownNames;
      const StringArrayC* properties = &entries;
      if (entries.Count() == 0) {
        ownNames = instance->GetPropertyNames();
        properties = ownNames.get();
      }
      StringC name = instance->GetPropertyText(nameText);
      if (name.IsEmpty()) name = instance->GetPropertyText(captionText);
      const RefPtrM<KVXWYTInventoryEntityI> entity =
          AddHardwareEntity(rootFace.Get(), className, name, StringC::Ascii("WMI"));
      for (uint32_t n = 0; properties != nullptr && n < properties->Count(); ++n) {
        // Pending window messages are handled before each property, so that a cancel by the user
        // is seen at the next test. The entity being filled then stays in the inventory with the
        // properties it has so far.
        TrkTrackerGUIC::ProcessMessages();
        if (TrkTrackerGUIC::IsCancelled()) {
          result = Post(kStatusTrackingCancelled);
          break;
        }
        const StringC property = *properties->At(n);
        const StringC value = instance->GetPropertyText(property);
        // An entry that gives no text leaves no trace in the inventory, so an absent property and
        // an empty one look alike.
        if (value.IsEmpty() || entity == nullptr) continue;
        (void)AddPropertyEntity(entity.Get(), property, value, StringC(), false);
        Trace("WMI property tracked: %s=%s\n", Args(property).Add(value));
      }
    }
  }

  if (root != nullptr) {
    MergeDiskDrives(root);
    MergeProcessors(root);
    MergeBiosSerialNumber(root);
  }
  // The cancel status is negative as a signed number, so a cancelled run logs no finish message.
  if (result >= 0) Log(kMsgTrkFinishedHardware);
  Trace("Finished tracking hardware\n");
  return result;
}

void TrkTrackWMIC::TrackNativeDiskDrives(KVXWYTInventoryEntityI* parent) {
  (void)TrackDiskDrives(parent);
}

void TrkTrackWMIC::MergeDiskDrives(TrkInventoryEntityC* root) {
  const RefPtrM<TrkInventoryEntityC> native = TrkNewEntity(StringC::Ascii("Inventory"));
  if (native == nullptr) return;
  TrackNativeDiskDrives(native.Get());
  const StringC hardware = StringC::Ascii("Hardware");
  const StringC classText = StringC::Ascii("Class");
  const StringC diskClass = StringC::Ascii("Win32_DiskDrive");
  const StringC nameText = StringC::Ascii("Name");
  TrkInventoryEntityC* lastDisk = nullptr;
  for (TrkInventoryEntityC* disk = TrkFindChild(root, hardware, classText, diskClass);
       disk != nullptr; disk = TrkFindChild(root, hardware, classText, diskClass, disk)) {
    // Set for matched and unmatched disks alike, since the native drives left over go behind the
    // last WMI disk.
    lastDisk = disk;
    const StringC name = TrkAttribute(disk, nameText);
    // An empty name matches the first native drive.
    TrkInventoryEntityC* match = nullptr;
    for (TrkInventoryEntityC* candidate = native->FirstChild(); candidate != nullptr;
         candidate = candidate->NextSibling()) {
      if (candidate->Name() == hardware &&
          (name.IsEmpty() || TrkAttribute(candidate, nameText) == name)) {
        match = candidate;
        break;
      }
    }
    if (match == nullptr) continue;
    (void)disk->MergeEntities(StringC::Ascii("Property"), nameText, match);
    // A native drive that was merged leaves the detached entity, so it can neither match a second
    // WMI disk nor be added again below.
    TrkDropEntity(match);
  }
  TrkInventoryEntityC* after = lastDisk;
  // Each move takes the entity out of native, which is what ends the loop. The anchor advances to
  // keep the order: with WMI disks A, B and native drives C, D left, the root gets A, B, C, D.
  // Without a WMI disk the anchor stays null and each drive goes to the end.
  while (TrkInventoryEntityC* left = TrkFindChild(native.Get(), hardware, StringC(), StringC())) {
    TrkMoveEntity(left, root, after);
    if (after != nullptr) after = left;
  }
}

void TrkTrackWMIC::MergeProcessors(TrkInventoryEntityC* root) {
  if (!Preferences().GetBool(trk_opt::DetectMultiCore, true)) return;
  const StringC hardware = StringC::Ascii("Hardware");
  const StringC classText = StringC::Ascii("Class");
  const StringC nameText = StringC::Ascii("Name");
  const StringC valueText = StringC::Ascii("Value");
  const StringC evidenceText = StringC::Ascii("Evidence");

  if (TrkInventoryEntityC* system =
          TrkFindChild(root, hardware, classText, StringC::Ascii("Win32_ComputerSystem"))) {
    Trace(
        "Fix NumberOfLogicalProcessors and NumberOfProcessors in Win32_ComputerSystem if "
        "necessary...");
    // The test is on the recorded properties. Without a logical count, the recorded
    // NumberOfProcessors is replaced by the package count and the logical count is added: two
    // packages of eight logical processors each give 2 and 16.
    if (TrkFindProperty(system, StringC::Ascii("NumberOfLogicalProcessors")) != nullptr) {
      Trace(
          "...NumberOfLogicalProcessors and NumberOfProcessors in Win32_ComputerSystem are "
          "ok.");
    } else {
      Trace("Fixing NumberOfLogicalProcessors and NumberOfProcessors in Win32_ComputerSystem...");
      TrkDropEntity(TrkFindProperty(system, StringC::Ascii("NumberOfProcessors")));
      (void)AddPropertyEntity(system, StringC::Ascii("NumberOfProcessors"),
                              StringC::Ascii(std::to_string(GetPackageCount()).c_str()), StringC(),
                              false);
      (void)AddPropertyEntity(system, StringC::Ascii("NumberOfLogicalProcessors"),
                              StringC::Ascii(std::to_string(GetLogicalProcessorCount()).c_str()),
                              StringC(), false);
      Trace("...fixed NumberOfLogicalProcessors and NumberOfProcessors in Win32_ComputerSystem.");
    }
  }

  const RefPtrM<TrkInventoryEntityC> native = TrkNewEntity(StringC::Ascii("Inventory"));
  if (native == nullptr) return;
  {
    TrkTrackMSWHardwareC reader;
    (void)reader.TrackProcessors(native.Get());
  }
  const StringC processorClass = StringC::Ascii("Win32_Processor");
  bool multiCore = false;
  uint32_t index = 0;
  TrkInventoryEntityC* previous = nullptr;
  // The search resumes after the last processor that was kept, not after the current one, because
  // the current one may have been dropped from the list. The index still advances for a dropped
  // one, so the fallback ids "CPU0", "CPU1" follow the order WMI gave.
  for (TrkInventoryEntityC* wmi = TrkFindChild(root, hardware, classText, processorClass, previous);
       wmi != nullptr;
       wmi = TrkFindChild(root, hardware, classText, processorClass, previous), ++index) {
    TrkInventoryEntityC* deviceId = TrkFindProperty(wmi, StringC::Ascii("DeviceID"));
    const StringC id = deviceId != nullptr
                           ? TrkAttribute(deviceId, valueText)
                           : StringC::Ascii(("CPU" + std::to_string(index)).c_str());
    // Once one processor has NumberOfCores, the flag stays set for the rest of the loop. It
    // selects the native key to match: "DeviceID" with it, "LogicalDeviceID" without.
    if (TrkFindProperty(wmi, StringC::Ascii("NumberOfCores")) != nullptr) multiCore = true;
    const StringC key = StringC::Ascii(multiCore ? "DeviceID" : "LogicalDeviceID");
    TrkInventoryEntityC* match = TrkFindChild(native.Get(), hardware, key, id);
    // Without core counts, a WMI entry with no native partner is dropped. If the native list knows
    // only the logical id "CPU0", the entry "CPU1" goes.
    if (match == nullptr && !multiCore) {
      TrkDropEntity(wmi);
      continue;
    }
    RefPtrM<TrkInventoryEntityC> nativeCurrent;
    RefPtrM<TrkInventoryEntityC> nativeMaximum;
    long nativeCur = 0;
    long nativeMax = 0;
    if (match != nullptr) {
      if (!multiCore) TrkDropEntity(deviceId);
      if (TrkInventoryEntityC* nameProperty = TrkFindProperty(wmi, nameText)) {
        const StringC wmiName = TrkAttribute(nameProperty, valueText);
        const StringC nativeName = TrkAttribute(match, nameText);
        // Sixteen characters are the length of "Intel Pentium II", so a name starting "Intel
        // Pentium III" is replaced too. The native name must not be empty, or the entity would
        // lose its name.
        if (!nativeName.IsEmpty() &&
            (wmiName.IsEmpty() || wmiName.Left(16) == StringC::Ascii("Intel Pentium II"))) {
          TrkDropEntity(nameProperty);
          (void)wmi->SetAttribute(nameText, nativeName);
        }
      }
      // Takes a speed property out of the native processor before the merge, so that the merge
      // does not bring it in and the rules below can place it. The evidence is copied from the
      // processor first, as the property is about to leave it. The reference in held keeps the
      // property alive after the drop.
      const auto take = [&](const char* name, long* number) -> RefPtrM<TrkInventoryEntityC> {
        TrkInventoryEntityC* property = TrkFindProperty(match, StringC::Ascii(name));
        if (property == nullptr) return nullptr;
        *number = NumberOf(property);
        if (TrkAttribute(property, evidenceText).IsEmpty()) {
          (void)property->SetAttribute(evidenceText, TrkAttribute(match, evidenceText));
        }
        RefPtrM<TrkInventoryEntityC> held(property);
        TrkDropEntity(property);
        return held;
      };
      nativeCurrent = take("CurrentClockSpeed", &nativeCur);
      nativeMaximum = take("MaxClockSpeed", &nativeMax);
      // Keeps the native processor alive: it is dropped from its parent first and read by the
      // merge afterwards.
      const RefPtrM<TrkInventoryEntityC> held(match);
      TrkDropEntity(match);
      (void)wmi->MergeEntities(StringC::Ascii("Property"), nameText, match);
    }

    // The clock speeds.
    TrkInventoryEntityC* wmiCurrent = TrkFindProperty(wmi, StringC::Ascii("CurrentClockSpeed"));
    TrkInventoryEntityC* wmiMaximum = TrkFindProperty(wmi, StringC::Ascii("MaxClockSpeed"));
    const long wmiCur = NumberOf(wmiCurrent);
    const long wmiMax = NumberOf(wmiMaximum);
    if (nativeMax > 0) {
      // The WMI maximum is believed within a quarter of the native one. For a native 2,000 the
      // accepted range is 1,500 to 2,500, both included. Outside it the WMI value is renamed and
      // the native one stands as MaxClockSpeed; inside it the native one gets the other name.
      if (wmiMax < nativeMax * 3 / 4 || wmiMax > nativeMax * 5 / 4) {
        Rename(wmiMaximum, "MaxClockSpeedWMI");
      } else {
        Rename(nativeMaximum.Get(), "MaxClockSpeedNonWMI");
      }
      InsertAfter(nativeMaximum.Get(), wmi, wmiMaximum);
    } else if (nativeCur > 0) {
      RefPtrM<TrkInventoryEntityC> copy;
      copy.Attach(nativeCurrent->Clone());
      if (copy) {
        // With only a native current speed, a WMI maximum below nine tenths of it cannot be right:
        // for 3,000 the limit is 2,700. The copy then serves as the maximum, while the property
        // itself is still needed as the current speed below.
        if (wmiMax < nativeCur * 9 / 10) {
          Rename(wmiMaximum, "MaxClockSpeedWMI");
          Rename(copy.Get(), "MaxClockSpeed");
        } else {
          Rename(copy.Get(), "CurrentClockSpeedNonWMI");
        }
        InsertAfter(copy.Get(), wmi, wmiMaximum);
      }
    } else if (wmiCur > 0 && wmiMax == 0) {
      RefPtrM<TrkInventoryEntityC> copy;
      copy.Attach(wmiCurrent->Clone());
      if (copy) {
        // No native speed and no usable maximum: the WMI current speed is repeated as the maximum,
        // and its evidence names the property it came from.
        Rename(copy.Get(), "MaxClockSpeed");
        (void)copy->SetAttribute(evidenceText, StringC::Ascii("CurrentClockSpeed"));
        InsertAfter(copy.Get(), wmi, wmiCurrent);
      }
    }
    if (nativeCur > 0) {
      // The native speed keeps the plain name only when WMI recorded no current speed; otherwise
      // both stay, side by side.
      if (wmiCurrent != nullptr) Rename(nativeCurrent.Get(), "CurrentClockSpeedNonWMI");
      InsertAfter(nativeCurrent.Get(), wmi, wmiCurrent);
    }
    // Natives that were not inserted (no positive value) are dropped when
    // their holders go at the end of the pass.
    previous = wmi;
  }

  // Native processors left over are added only when no WMI entry had core counts. Otherwise they
  // are discarded together with native.
  if (!multiCore) {
    TrkInventoryEntityC* after = previous;
    while (TrkInventoryEntityC* left = TrkFindChild(native.Get(), hardware, StringC(), StringC())) {
      TrkMoveEntity(left, root, after);
      if (after != nullptr) after = left;
    }
  }
}

void TrkTrackWMIC::MergeBiosSerialNumber(TrkInventoryEntityC* root) {
  if (!Preferences().GetBool(trk_opt::DetectSerial, true)) return;
  const RefPtrM<TrkInventoryEntityC> native = TrkNewEntity(StringC::Ascii("Inventory"));
  if (native == nullptr) return;
  {
    TrkTrackMSWHardwareC reader;
    (void)reader.TrackBios(native.Get());
  }
  const StringC hardware = StringC::Ascii("Hardware");
  const StringC classText = StringC::Ascii("Class");
  const StringC biosClass = StringC::Ascii("Win32_BIOS");
  const StringC evidenceText = StringC::Ascii("Evidence");
  TrkInventoryEntityC* wmiBios = TrkFindChild(root, hardware, classText, biosClass);
  TrkInventoryEntityC* nativeBios = TrkFindChild(native.Get(), hardware, classText, biosClass);
  TrkInventoryEntityC* serial = TrkFindProperty(nativeBios, StringC::Ascii("SerialNumber"));
  bool meaningful = false;
  if (serial != nullptr) {
    const std::string value = TrkAttribute(serial, StringC::Ascii("Value")).ToStdString();
    // Many boards report a serial number of blanks only. Such a value, like an empty one, must not
    // displace what WMI gave.
    meaningful = value.find_first_not_of(' ') != std::string::npos;
  }
  if (wmiBios != nullptr && meaningful) {
    TrkInventoryEntityC* wmiSerial = TrkFindProperty(wmiBios, StringC::Ascii("SerialNumber"));
    // The WMI number is kept under another name, so the native one becomes the only SerialNumber
    // and stands right after it.
    Rename(wmiSerial, "SerialNumberWMI");
    // Must come before the move: the property inherits the evidence of the native BIOS entity,
    // which it is about to leave.
    if (TrkAttribute(serial, evidenceText).IsEmpty()) {
      (void)serial->SetAttribute(evidenceText, TrkAttribute(nativeBios, evidenceText));
    }
    TrkMoveEntity(serial, wmiBios, wmiSerial);
  }
}
