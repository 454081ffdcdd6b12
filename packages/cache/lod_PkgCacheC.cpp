// The package cache: opening under the catalogue's lock (with the repairs
// of a missing directory, an older text catalogue and a damaged or missing
// XML one), enumeration as package records, and closing, which writes a
// changed catalogue back whole.
#include "packages/cache/lod_PkgCacheC.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/containers/StringArrayC.h"
#include "common/errors/ErrCatalog.h"
#include "common/text/ArgListC.h"
#include "config/Globals.h"
#include "config/env/env_EnvironmentI.h"
#include "config/names/PreferenceNames.h"
#include "config/prefs/PrefsC.h"
#include "config/registry/EnvMSWPreferencesC.h"
#include "foundation/context/WYContextC.h"
#include "foundation/log/log_LogManagerI.h"
#include "foundation/system/SimpleSemaphoreC.h"
#include "foundation/ui/ngi_InformInteractionI.h"
#include "os/machine/MachineI.h"
#include "os/paths/PathMapperC.h"
#include "os/platform/PlatformC.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "packages/cache/lod_PkgXmlDocC.h"
#include "packages/cache/lod_TextCatalogue.h"
#include "packages/describe/osd_DocumentFactoryC.h"
#include "packages/describe/osd_Interfaces.h"
#include "platform/FileServiceC.h"
#include "platform/listers/FileFindListerC.h"
#include "platform/listers/FileListingC.h"
#include "xml/XmlBinderC.h"
#include "xml/XmlOutputStreamC.h"
#include "xml/mini/MiniXmlDocumentC.h"

namespace {

// Keeps the catalogue of one package cache directory and the files of its packages. The catalogue
// is held in memory only between OpenCatalogue and ReleaseCatalogue, under a lock named after its
// path; changes set dirty_, and WriteIfDirty saves the whole document while the lock is still
// held. Open and Close serve the enumeration, whereas AddPackage, PrepareUpdate, Commit,
// UpdatePackageRecords and RemovePackage need the cache closed. A package is changed in two steps:
// AddPackage or PrepareUpdate leaves files under a temporary prefix, and Commit renames them to
// the final one, stores the policy values and sorts the catalogue.
StringC System8(const char* text) { return StringC(text, "system-8"); }

const char kXmlCatalogue[] = "dir2pkg.xml";
const char kTextCatalogue[] = "dir2pkg.txt";
// The option of a commit's policy data that fills the install type.
const char kInstallOption[] = "Install";

// The converted text is copied and then handed back to the StringC that made it. A text that
// cannot be converted gives an empty string, which callers pass on as an empty path or value.
std::string Bytes(const StringC& text) {
  std::string out;
  char* converted = text.ToSystem8();
  if (converted != nullptr) {
    out = converted;
    text.FreeSystem8(converted);
  }
  return out;
}

// Logs code (category 'G', level 0) with its text arguments ("%1$S" ...).
template <typename... Args>
void LogCode(uint32_t code, const Args&... args) {
  // The arguments travel as addresses, and nothing here checks them against the message text. The
  // callers pass StringC objects; another type would not fit a "%1$S" place.
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(log->Log('G', 0, code, StatusDefaultText(code), &args...),
                 "a log line that cannot be written has nowhere else to go");
  }
}

uint32_t ContextFlags() {
  WYContextC* context = WYContextC::GetCurrent();
  // Without a context the default flags decide, so Prefixes gives an answer in that case too.
  return context != nullptr ? context->GetFlags() : kWYContextDefaultFlags;
}

// The Linux path of an agent name; empty when it maps to none.
std::string LinuxPath(const FileNameC& name) {
  std::string path;
  if (Platform().PathMapper().MapName(name.GetNormalizedName().ToStdString(), &path) != 0) {
    return std::string();
  }
  return path;
}

// The computer's name as the machine policy file is named: the host
// name's first label, lower-cased.
StringC PolicyComputerName() {
  const std::string host = Platform().Machine().HostName();
  // For the host name "PC17.lan" this gives "pc17". A name without a dot is used whole, because
  // substr takes everything when find reports no position.
  return StringC::FromUtf8(host.substr(0, host.find('.'))).ToLower();
}

}  // namespace

// cataloguePath_ is built from directory_, so directory_ must stay declared before it in the
// class: members are initialised in the order of their declaration, not of this list. Nothing is
// opened or created on disk here.
lod_PkgCacheC::lod_PkgCacheC(const KVXStringC& directory, ngi_InformInteractionI* inform,
                             ngi_StringManagerI* strings, const KVXStringC& name)
    : inform_(inform),
      strings_(strings),
      directory_(directory.ToStringC()),
      cataloguePath_(&directory_, StringC::Ascii(kXmlCatalogue)),
      name_(name) {
  std::string lockName = cataloguePath_.GetNormalizedName().ToStdString();
  // The lock is named by the catalogue's path with slashes turned, as in "C:/Cache/dir2pkg.xml"
  // for C:\Cache\dir2pkg.xml. Cache objects over the same path therefore ask for the same lock,
  // also when their cache names differ.
  std::replace(lockName.begin(), lockName.end(), '\\', '/');
  lockName_ = StringC::FromUtf8(lockName);
  EnvMSWPreferencesC preferences;
  (void)preferences.ReadKeyValueByName(GetSectionRegistryPath(env_section::PolicyAgent, true),
                                       env_name::MachinePolicyDirectory,
                                       StringC::Ascii(kEnvRegistryLoadSeparators));
  const StringC folder = preferences.GetValueByName(env_name::MachinePolicyDirectory, true);
  // With the folder C:\Policies and the computer name "pc17" the path is C:\Policies\pc17.npl. It
  // is settled once here, so a later change of the preference is not seen by this object.
  policyFilePath_ = folder + StringC::Ascii("\\") + PolicyComputerName() + StringC::Ascii(".npl");
}

// Closing can save the catalogue and show an error through inform_, so the interaction must still
// be usable when the cache is destroyed.
lod_PkgCacheC::~lod_PkgCacheC() { Close(); }

// The error is posted before the interaction is asked to show it. Without an interaction it is
// only posted, and the method that met it still reports through its own result.
void lod_PkgCacheC::PostAndShow(uint32_t code, const ArgListC& args) {
  (void)PostError(code, StatusDefaultText(code), args);
  if (inform_ != nullptr) (void)inform_->ShowErrors(nullptr, 0, nullptr, nullptr, nullptr);
}

bool lod_PkgCacheC::Open() {
  // A second Open is refused instead of counted, so one Close always ends the enumeration. The
  // writing methods test the same flag, because they open and release the catalogue themselves.
  if (open_) return false;
  if (!OpenCatalogue()) return false;
  First();
  return true;
}

void lod_PkgCacheC::Close() { CloseCatalogue(); }

// On true the lock is held and document_ is set, though perhaps with no records; on false neither
// is left behind. Unlike Open it does not position the enumeration, which the writing methods do
// not need.
bool lod_PkgCacheC::OpenCatalogue() {
  if (!lock_) lock_.reset(SimpleSemaphoreC::Create(lockName_, 0, 1));
  open_ = lock_ && lock_->Lock();
  if (!open_) {
    // The lock object is dropped after a failed attempt, so the next call starts with a newly
    // created one.
    lock_.reset();
    return false;
  }
  textCatalogueConverted_ = false;
  lod_PackageTypeHandlerC handler;
  XmlDocumentI* loaded = nullptr;
  if (LoadXmlDocument(&cataloguePath_, &handler, true, &loaded, nullptr, nullptr) == 0) {
    // A file can load without error and still not be a catalogue. Such a document is deleted and
    // the code goes on as for a damaged file.
    auto* catalogue = dynamic_cast<lod_PkgXmlDocC*>(loaded);
    if (catalogue != nullptr) {
      document_.reset(catalogue);
      dirty_ = false;
      return true;
    }
    delete loaded;
  }
  document_ = std::make_unique<lod_PkgXmlDocC>();
  // The new catalogue counts as changed from the start, so closing writes it even if no record
  // gets into it.
  dirty_ = true;
  FileServiceI* files = GetFileService();
  if (!files->IsDirectory(directory_)) {
    // Something that is not a directory may occupy the path, and the directory could not be
    // created over it.
    IgnoreStatus(files->Delete(&directory_, false, true),
                 "the write into the folder that follows reports a missing one");
    IgnoreStatus(files->CreateDirectory(directory_, true),
                 "the write into the folder that follows reports a missing one");
    if (!files->IsDirectory(directory_)) {
      PostAndShow(kMsgPkgCacheCannotCreate, ArgListC(directory_.GetNormalizedName()));
      // From here everything gained so far is given back, as ReleaseCatalogue does, so that the
      // caller finds a plainly closed cache and may try again.
      IgnoreStatus(lock_->Unlock(), "Unlock answers true in every case");
      lock_.reset();
      open_ = false;
      document_.reset();
      dirty_ = false;
      return false;
    }
    return true;
  }
  const FileNameC textCatalogue(&directory_, StringC::Ascii(kTextCatalogue));
  // The text catalogue counts only when there is no XML file at all. If a damaged XML file lies
  // beside it, the repair below rebuilds from the package folders and leaves the text file alone.
  if (!files->Exists(cataloguePath_) && files->Exists(textCatalogue)) {
    const StringC textName = textCatalogue.GetNormalizedName();
    const StringC xmlName = cataloguePath_.GetNormalizedName();
    LogCode(kMsgPkgCacheConverting, textName, xmlName);
    ConvertTextCatalogue(textCatalogue);
    return true;
  }
  bool healed = false;
  if (files->Exists(cataloguePath_)) {
    IgnoreStatus(files->Delete(&cataloguePath_, false, false),
                 "a catalogue that stays is read again and healed next time");
    healed = true;
  }
  // The result decides only about the log line. In a new, empty directory nothing was deleted and
  // nothing is found, so the cache opens with an empty catalogue and no message.
  if (Rebuild()) healed = true;
  if (healed) {
    const StringC directoryName = directory_.GetNormalizedName();
    LogCode(kMsgPkgCacheSelfHealing, directoryName);
  }
  return true;
}

void lod_PkgCacheC::ConvertTextCatalogue(const FileNameC& textCatalogue) {
  // The reader of the text catalogue takes a Linux path, so a name that maps to none is not read
  // and the text file is kept.
  const std::string path = LinuxPath(textCatalogue);
  // The text file goes only once Close has saved the XML catalogue made of
  // it: until then the converted records live in memory alone.
  if (!path.empty() && lod_ReadTextCatalogue(path.c_str(), document_.get())) {
    textCatalogueConverted_ = true;
  }
}

// Makes the records anew from what lies on disk: the ".osd" files give the package names, the
// folders the directories, and a pkg.sym beside them the policy values. What is in neither, such
// as the catalog name or the install date, is not restored. True means that at least one record
// was added.
bool lod_PkgCacheC::Rebuild() {
  auto* lister = new FileFindListerC(directory_, kFileListDescend);
  StringArrayC endings;
  endings.Append(StringC::Ascii(".osd"));
  (void)lister->AddEndings(&endings);
  FileListingC listing(lister, true);
  std::set<std::string> done;
  bool added = false;
  osd_DocumentFactoryC factory;
  static const char* const kSymbols[] = {
      "PackageObjectId", "PolicyName", "PolicyGuid",      "PolicyVersion", "PolicyType",
      "Exclusive",       "Removable",  "PolicyInstalled", "Install",       "PolicyTargetType"};
  for (uint32_t i = 0; i < listing.Count(); ++i) {
    const FileNameC* file = listing.GetAt(i);
    if (file == nullptr) continue;
    const FileNameC folder = file->GetParent();
    const std::string folderText = folder.GetNormalizedName().ToStdString();
    // A folder may hold several descriptions, for instance pkg.osd and stg.osd, but gets one
    // record. It is marked as done only after a name was read, so a description without a name
    // does not keep the next file in the folder from being tried.
    if (done.count(folderText) != 0) continue;
    osd_DocumentI* description = factory.Load(Bytes(file->GetNormalizedName()).c_str(), nullptr);
    StringC name;
    const char* nameText = nullptr;
    if (description != nullptr && description->GetName(&nameText) && nameText != nullptr) {
      // The name is copied before the factory takes the description back, since nameText was
      // obtained from it.
      name = System8(nameText);
    }
    factory.Release(description);
    if (name.IsEmpty()) continue;
    auto record = std::make_unique<lod_XmlPkgC>();
    record->SetName(name);
    record->SetDirectory(folder.GetBaseName(StringC()));
    const FileNameC symbolsFile(&folder, StringC::Ascii("pkg.sym"));
    PrefsC symbols;
    if (symbols.Load(Bytes(symbolsFile.GetNormalizedName()).c_str())) {
      for (const char* symbol : kSymbols) {
        const char* value = symbols.GetValue("Symbols", symbol, nullptr);
        // Only symbols that are present become attributes; an absent one leaves the attribute
        // unset instead of storing an empty value.
        if (value != nullptr) (void)record->SetAttribute(StringC::Ascii(symbol), System8(value));
      }
    }
    if (document_->AddChild(record.release()) == 0) added = true;
    done.insert(folderText);
  }
  return added;
}

void lod_PkgCacheC::CloseCatalogue() {
  if (!open_) return;
  // Saving must come before releasing, because ReleaseCatalogue gives up the lock and throws the
  // document away whether it was saved or not.
  WriteIfDirty();
  ReleaseCatalogue();
}

void lod_PkgCacheC::WriteIfDirty() {
  if (!open_ || !dirty_ || !document_) return;
  // After a failed save dirty_ and the text catalogue both stay as they are: the XML file does not
  // hold the records yet, so the text file must not go.
  if (SaveXmlDocument(&cataloguePath_, document_.get()) != 0) {
    PostAndShow(kMsgPkgCacheCannotUpdate, NoArgs);
    return;
  }
  dirty_ = false;
  if (textCatalogueConverted_) {
    const FileNameC textCatalogue(&directory_, StringC::Ascii(kTextCatalogue));
    IgnoreStatus(GetFileService()->Delete(&textCatalogue, false, false),
                 "clean-up: a file left behind changes no result");
    textCatalogueConverted_ = false;
  }
}

// Drops the catalogue without saving. It also works when the lock is held but no catalogue is
// open, a state that Commit can reach and for which CloseCatalogue would return at once.
void lod_PkgCacheC::ReleaseCatalogue() {
  if (lock_) IgnoreStatus(lock_->Unlock(), "Unlock answers true in every case");
  lock_.reset();
  open_ = false;
  document_.reset();
  dirty_ = false;
  textCatalogueConverted_ = false;
  current_ = nullptr;
}

void lod_PkgCacheC::First() {
  if (!open_ || !document_) return;
  atEnd_ = false;
  // index_ is the record to be fetched next, one ahead of current_. With two records First leaves
  // it at 1 and the following Next at 2; only the Next after that finds no record and sets atEnd_.
  index_ = 0;
  Next();
}

void lod_PkgCacheC::Next() {
  if (!open_ || !document_ || atEnd_) return;
  if (index_ < document_->GetChildCount()) {
    current_ = document_->RecordAt(index_);
    ++index_;
  } else {
    atEnd_ = true;
    current_ = nullptr;
  }
}

// A closed cache is at its end, so a loop over it does not run and does not depend on what atEnd_
// kept from an earlier enumeration.
bool lod_PkgCacheC::AtEnd() { return open_ && document_ ? atEnd_ : true; }

bool lod_PkgCacheC::PackageDirectory(const lod_XmlPkgC& record, FileNameC* directory) const {
  const StringC name = record.GetDirectory();
  // The name was read from the catalogue file, so it is checked before it is joined to the cache's
  // path. A refused name is logged together with its package and cache.
  if (!lod_IsPackageDirectoryName(name)) {
    const StringC package = record.GetName();
    const StringC cache = directory_.GetNormalizedName();
    LogCode(kMsgPkgCacheBadDirectory, name, package, cache);
    return false;
  }
  *directory = FileNameC(&directory_, name);
  return true;
}

lod_AppInfoC& lod_PkgCacheC::GetCurrent(lod_AppInfoC* record) {
  if (!open_ || current_ == nullptr || atEnd_) {
    *record = lod_AppInfoC();
    return *record;
  }
  const lod_XmlPkgC& source = *current_;
  lod_AppInfoValuesT values;
  values.packageName = Bytes(source.GetName());
  FileNameC directory;
  // A record whose directory name is refused is still delivered, with directoryPath left empty, so
  // the package stays visible to searches and enumerations.
  if (PackageDirectory(source, &directory)) {
    values.directoryPath = Bytes(directory.GetNormalizedName());
  }
  values.cacheName = name_;
  if (!source.GetCatalogName().IsEmpty()) values.catalogName = Bytes(source.GetCatalogName());
  values.installDate = source.GetInstallDate();
  values.policyName = source.GetPolicyName();
  values.policyGuid = source.GetPolicyGuid();
  values.policyVersion = source.GetPolicyVersion();
  values.policyType = source.GetPolicyType();
  values.objectId = source.GetPackageObjectId();
  values.installType = source.GetInstallType();
  values.postponedVersion = source.GetPostponedVersion();
  values.postponePeriodStart = source.GetPostponePeriodStart();
  values.postponePeriodEnd = source.GetPostponePeriodEnd();
  values.securityPatchName = source.GetSecurityPatchName();
  values.exclusive = env_ParseBoolean(source.GetExclusive(), false);
  values.removable = env_ParseBoolean(source.GetRemovable(), false);
  values.policyInstalled = env_ParseBoolean(source.GetPolicyInstalled(), false);
  *record = lod_AppInfoC(values);
  return *record;
}

// --- Writing operations ------------------------------------------------------

namespace {

// The two prefixes of one change to a package: files are prepared under temporary and take effect
// under final. staging tells Commit that its final files are the staged ones and must not be
// cleared away afterwards.
struct PrefixesT {
  StringC final;
  StringC temporary;
  bool staging = false;
};

// The file prefixes of the current context's mode; a commit stages when
// flag 0x01 is set and 0x02 clear.
PrefixesT Prefixes(bool commit) {
  // The temporary prefix does not depend on commit, so Commit finds what AddPackage or
  // PrepareUpdate wrote, provided kWYContextFlag10 is the same in both calls. With only flag 0x01
  // set, preparing uses "pkg." and "tmp.", while committing turns "tmp." into "stg.".
  const uint32_t flags = ContextFlags();
  if ((flags & kWYContextFlag10) != 0)
    return {StringC::Ascii("base."), StringC::Ascii("basetmp."), false};
  if (commit && (flags & kWYContextFlag1) != 0 && (flags & kWYContextFlag2) == 0) {
    return {StringC::Ascii("stg."), StringC::Ascii("tmp."), true};
  }
  return {StringC::Ascii("pkg."), StringC::Ascii("tmp."), false};
}

bool StartsWith(const StringC& text, const StringC& prefix) {
  return text.Length() >= prefix.Length() && text.Left(prefix.Length()) == prefix;
}

// The files (not directories) directly in directory whose name begins with
// prefix; collected before any of them is changed.
std::vector<FileNameC> FilesWithPrefix(const FileNameC& directory, const StringC& prefix) {
  std::vector<FileNameC> found;
  FileListerI* lister = GetFileService()->ListDirectory(directory, 0);
  if (lister == nullptr) return found;
  for (;;) {
    FileNameC* name = nullptr;
    bool isDirectory = false;
    if (lister->NextName(&name, &isDirectory) != 0) break;  // the lister is gone
    if (name == nullptr) continue;
    // The lister hands over each name as an object of its own, so the match is copied into the
    // result and the object deleted in every round.
    if (!isDirectory && StartsWith(name->GetBaseName(StringC()), prefix)) found.push_back(*name);
    delete name;
  }
  return found;
}

// file's name with its prefix from replaced by to; only the base name
// changes, whatever the folders above it are called.
FileNameC Reprefixed(const FileNameC& directory, const FileNameC& file, const StringC& from,
                     const StringC& to) {
  // With from "pkg." and to "tmp.", the file "pkg.osd" loses four characters and becomes
  // "tmp.osd". The file must really begin with from, as those listed by FilesWithPrefix do.
  return FileNameC(&directory, to + file.GetBaseName(StringC()).Substring(from.Length()));
}

StringC Flag(bool value) { return StringC::Ascii(value ? "True" : "False"); }

// The catalogue's order: "PolicyPriority", then "Precedence", each highest
// first; an element that has an attribute the other lacks comes first.
int CompareByPriority(const void* left, const void* right) {
  const auto* a = *static_cast<MiniXmlElementC* const*>(left);
  const auto* b = *static_cast<MiniXmlElementC* const*>(right);
  const int32_t aPriority = a->FindAttribute("PolicyPriority");
  const int32_t bPriority = b->FindAttribute("PolicyPriority");
  if (aPriority >= 0 && bPriority < 0) return -1;
  if (aPriority < 0 && bPriority >= 0) return 1;
  if (aPriority < 0) return 0;
  const int32_t aPrecedence = a->FindAttribute("Precedence");
  const int32_t bPrecedence = b->FindAttribute("Precedence");
  if (aPrecedence >= 0 && bPrecedence < 0) return -1;
  if (aPrecedence < 0 && bPrecedence >= 0) return 1;
  if (aPrecedence < 0) return 0;
  const int32_t pa = a->GetAttribute(aPriority)->GetValueInt();
  const int32_t pb = b->GetAttribute(bPriority)->GetValueInt();
  // The values are compared and not subtracted, since the difference of two extreme integers could
  // overflow and turn the order round. Priorities 1 and 3 give 1 here, which puts the 3 first.
  if (pa != pb) return pb > pa ? 1 : -1;
  const int32_t qa = a->GetAttribute(aPrecedence)->GetValueInt();
  const int32_t qb = b->GetAttribute(bPrecedence)->GetValueInt();
  return qb > qa ? 1 : (qb < qa ? -1 : 0);
}

}  // namespace

// The counterpart of PackageDirectory for a path that comes from a caller's record. It accepts
// only a direct child of this cache's directory: for a cache at C:\Cache\Policy that is
// C:\Cache\Policy\pkg00003, but not the same folder name below another cache or a folder deeper
// down.
bool lod_PkgCacheC::RecordDirectory(const lod_AppInfoC& record, FileNameC* directory) const {
  const char* path = record.GetDirectoryPath();
  if (path == nullptr) return false;
  const FileNameC full(FileNameC(System8(path)).GetNormalizedName());
  const StringC name = full.GetBaseName(StringC());
  if (!lod_IsPackageDirectoryName(name) ||
      full.GetParent().GetNormalizedName() != directory_.GetNormalizedName()) {
    const StringC package = System8(record.GetPackageName());
    const StringC cache = directory_.GetNormalizedName();
    const StringC given = System8(path);
    LogCode(kMsgPkgCacheBadDirectory, given, package, cache);
    return false;
  }
  *directory = full;
  return true;
}

bool lod_PkgCacheC::WriteDescription(osd_DocumentI* description, const FileNameC& directory,
                                     const StringC& prefix) {
  const FileNameC file(&directory, prefix + StringC::Ascii("osd"));
  // The prefix brings its own dot, so "tmp." gives the file tmp.osd. Statuses 1 and 2 have
  // messages of their own; any other status but 0 makes the method answer false without one.
  const int32_t status = description->Save(Bytes(file.GetNormalizedName()).c_str());
  if (status == 1) PostAndShow(kMsgPkgCacheNoPackageDirectory, directory.GetNormalizedName());
  if (status == 2) PostAndShow(kMsgPkgCacheNoWritePermission, file.GetNormalizedName());
  return status == 0;
}

// False means only that no catalogue is open. A name that is not found gives true with an empty
// directory, so callers have to test both; of several records with the name the first one counts.
bool lod_PkgCacheC::FindDirectoryByName(const StringC& name, StringC* directory) {
  if (!open_ || !document_) return false;
  *directory = StringC();
  for (uint32_t i = 0; i < document_->GetChildCount(); ++i) {
    const lod_XmlPkgC* record = document_->RecordAt(i);
    if (record != nullptr && EqualsIgnoringCase(record->GetName(), name)) {
      *directory = record->GetDirectory();
      break;
    }
  }
  return true;
}

bool lod_PkgCacheC::AddCatalogEntry(const StringC& name, const StringC& catalogName,
                                    StringC* directory) {
  if (!open_ || !document_) return false;
  std::vector<int32_t> numbers;
  for (uint32_t i = 0; i < document_->GetChildCount(); ++i) {
    const lod_XmlPkgC* record = document_->RecordAt(i);
    // The number follows the three letters "pkg", so "pkg00007" gives 7. The list is sorted next
    // because the records stand in priority order after a commit, not in the order of their
    // numbers.
    if (record != nullptr) numbers.push_back(record->GetDirectory().Substring(3).ToLong());
  }
  std::sort(numbers.begin(), numbers.end());
  int64_t last = 0;
  uint32_t index = 0;
  for (const int32_t number : numbers) {
    // Looks for the lowest free number. With 1, 2 and 4 in use the loop stops at 4, which is
    // greater than 2 + 1, and the new directory is pkg00003; an empty catalogue gives pkg00001.
    // last has 64 bits, so adding 1 to the largest 32-bit number does not overflow.
    if (number > last + 1) break;
    last = number;
    ++index;
  }
  char text[32];
  std::snprintf(text, sizeof text, "pkg%05lld", static_cast<long long>(last + 1));
  *directory = StringC::Ascii(text);
  auto record = std::make_unique<lod_XmlPkgC>();
  record->SetName(name);
  record->SetDirectory(*directory);
  // The catalog name is stored only where it differs from the package name, ignoring case; a
  // record without one is known by its package name.
  if (!EqualsIgnoringCase(catalogName, name)) record->SetCatalogName(catalogName);
  if (document_->InsertChildAt(index, record.release()) != 0) return false;
  dirty_ = true;
  return true;
}

bool lod_PkgCacheC::RemoveCatalogEntry(const StringC& name) {
  if (!open_ || !document_) return false;
  for (uint32_t i = 0; i < document_->GetChildCount(); ++i) {
    const lod_XmlPkgC* record = document_->RecordAt(i);
    if (record != nullptr && EqualsIgnoringCase(record->GetName(), name)) {
      (void)document_->RemoveChildAt(i);
      dirty_ = true;
      // Returning at once is needed as well as enough: the removal shifts the later records down
      // by one, so the loop could not simply go on with its index.
      return true;
    }
  }
  LogCode(kMsgPkgCacheRemoveNotFound, name);
  return false;
}

StringC lod_PkgCacheC::NewPackageDirectory(const StringC& name, const StringC& catalogName) {
  StringC directory;
  if (!FindDirectoryByName(name, &directory)) return StringC();
  // A package that is recorded already keeps its directory, and only an unknown one gets a new
  // entry and number. Adding the same package twice therefore leads to the same folder.
  if (directory.IsEmpty() && !AddCatalogEntry(name, catalogName, &directory)) return StringC();
  if (!lod_IsPackageDirectoryName(directory)) {
    const StringC cache = directory_.GetNormalizedName();
    LogCode(kMsgPkgCacheBadDirectory, directory, name, cache);
    return StringC();
  }
  const FileNameC folder(&directory_, directory);
  FileServiceI* files = GetFileService();
  if (!files->IsDirectory(folder))
    IgnoreStatus(files->CreateDirectory(folder, true),
                 "the write into the folder that follows reports a missing one");
  // The folder is looked for again after the attempt to create it, and an empty result tells
  // AddPackage to write nothing.
  return files->IsDirectory(folder) ? directory : StringC();
}

void lod_PkgCacheC::DeleteFilesWithPrefix(const FileNameC& directory, const StringC& prefix) {
  for (const FileNameC& file : FilesWithPrefix(directory, prefix)) {
    IgnoreStatus(GetFileService()->Delete(&file, false, false),
                 "clean-up: a file left behind changes no result");
  }
}

// Records the package and writes its description under the temporary prefix only; Commit makes it
// take effect. The record is filled only on success and carries the folder path and cache name
// that Commit needs.
bool lod_PkgCacheC::AddPackage(osd_DocumentI* description, lod_AppInfoC* record) {
  if (open_ || description == nullptr || record == nullptr) return false;
  bool stored = false;
  if (OpenCatalogue()) {
    const char* nameText = nullptr;
    if (!description->GetName(&nameText) || nameText == nullptr || *nameText == 0) {
      PostAndShow(kMsgPkgCacheNoName, NoArgs);
    } else {
      const StringC name = System8(nameText);
      const char* note = nullptr;
      const StringC catalogName = description->GetNote(&note) ? System8(note) : StringC();
      const StringC directory = NewPackageDirectory(name, catalogName);
      if (!directory.IsEmpty()) {
        const FileNameC folder(&directory_, directory);
        const StringC prefix = Prefixes(false).temporary;
        // Files left by an earlier attempt that was never committed would otherwise be renamed by
        // the next Commit and become part of this package.
        DeleteFilesWithPrefix(folder, prefix);
        if (WriteDescription(description, folder, prefix)) {
          lod_AppInfoValuesT values;
          values.packageName = nameText;
          values.directoryPath = Bytes(folder.GetNormalizedName());
          values.cacheName = name_;
          if (!catalogName.IsEmpty()) values.catalogName = Bytes(catalogName);
          *record = lod_AppInfoC(values);
          stored = true;
        }
      }
    }
  }
  // Reached on the failing paths too, so the lock does not stay held. If opening failed there is
  // nothing open and the call does nothing.
  CloseCatalogue();
  return stored;
}

// Copies the files in force to the temporary prefix, so that the update starts from the present
// state and Commit can replace the whole set. The catalogue is neither read nor locked here.
bool lod_PkgCacheC::PrepareUpdate(osd_DocumentI* description, const lod_AppInfoC& record) {
  FileNameC folder;
  if (open_ || description == nullptr || !RecordDirectory(record, &folder)) return false;
  const PrefixesT prefixes = Prefixes(false);
  DeleteFilesWithPrefix(folder, prefixes.temporary);
  bool prepared = true;
  for (const FileNameC& file : FilesWithPrefix(folder, prefixes.final)) {
    const FileNameC target = Reprefixed(folder, file, prefixes.final, prefixes.temporary);
    if (GetFileService()->Copy(file, target, nullptr, nullptr) != 0) {
      PostAndShow(kMsgPkgCacheCannotCopy,
                  ArgListC().Add(file.GetNormalizedName()).Add(target.GetNormalizedName()));
      prepared = false;
    }
  }
  // The description must be written after the copying, because the old pkg.osd was copied to
  // tmp.osd and would otherwise replace the new one. A failed copy does not stop the work but
  // makes the answer false.
  if (!WriteDescription(description, folder, prefixes.temporary)) prepared = false;
  return prepared;
}

bool lod_PkgCacheC::Commit(lod_AppInfoC* record) {
  if (open_ || record == nullptr || record->GetDirectoryPath() == nullptr) return false;
  // A failure to open does not end the commit: the clean-up of staged files and the sorting are
  // still tried, but the answer is already settled as false.
  const bool opened = OpenCatalogue();
  bool committed = opened;
  const PrefixesT prefixes = Prefixes(true);
  FileNameC folder;
  const bool hasFolder = RecordDirectory(*record, &folder);
  if (!hasFolder) committed = false;
  if (opened && hasFolder) {
    // The old files go first, so a file that the new version no longer has does not survive beside
    // the renamed ones.
    DeleteFilesWithPrefix(folder, prefixes.final);
    for (const FileNameC& file : FilesWithPrefix(folder, prefixes.temporary)) {
      const FileNameC target = Reprefixed(folder, file, prefixes.temporary, prefixes.final);
      if (GetFileService()->Rename(file, target) != 0) {
        PostAndShow(kMsgPkgCacheCannotRename,
                    ArgListC().Add(file.GetNormalizedName()).Add(target.GetNormalizedName()));
        committed = false;
      }
    }
  }
  // Does nothing when the catalogue could not be opened, and its outcome does not enter into the
  // answer, which covers the opening, the folder and the renaming.
  ApplyPolicyAttributes(*record);
  // Once files are in force under another prefix, staged ones are out of date. A staging commit
  // has to skip this, since it has just given its files the "stg." prefix.
  if (!prefixes.staging && hasFolder) DeleteFilesWithPrefix(folder, StringC::Ascii("stg."));
  // The reorder runs under the catalogue's lock, so no writer's records
  // saved in between are lost: the lock of the open catalogue is kept over
  // it, or taken for it when opening failed.
  if (opened) {
    // The reorder works on the file, so the changes in memory have to be on disk before it starts.
    WriteIfDirty();
  } else {
    if (!lock_) lock_.reset(SimpleSemaphoreC::Create(lockName_, 0, 1));
    if (lock_ && !lock_->Lock()) lock_.reset();
  }
  if (lock_) Reorder();
  // CloseCatalogue would be wrong at this point: if the save above had failed, it would write the
  // unsorted document again, over the file just sorted.
  ReleaseCatalogue();
  return committed;
}

// The result is dropped because a catalogue left unsorted still holds the same records; the
// failures that matter to a maintainer are logged inside.
void lod_PkgCacheC::Reorder() { (void)lod_ReorderCatalogueFile(cataloguePath_); }

namespace {

// Every value of each record of a catalogue, records in sorted order (the
// order is what the reorder changes; the records must not change).
using CatalogueRecordsT = std::vector<std::vector<std::string>>;

// Reduces a catalogue to plain values, one list for each record, so that two catalogues can be
// compared with a single test. A null catalogue, the result of a failed cast in the callers, gives
// false.
bool RecordsOf(lod_PkgXmlDocC* catalogue, CatalogueRecordsT* records) {
  if (catalogue == nullptr) return false;
  records->clear();
  for (uint32_t i = 0; i < catalogue->GetChildCount(); ++i) {
    const lod_XmlPkgC* record = catalogue->RecordAt(i);
    if (record == nullptr) continue;
    std::vector<std::string> values;
    for (int attr = 0; attr < lod_XmlPkgC::kAttrCount; ++attr) {
      const StringC value = record->Get(static_cast<lod_PkgAttrE>(attr));
      const char* text = value.ToUtf8();
      values.emplace_back(text != nullptr ? text : "");
      value.FreeUtf8(text);
    }
    records->push_back(std::move(values));
  }
  std::sort(records->begin(), records->end());
  return true;
}

// The records the cache reads from the file at path.
bool RecordsOfFile(const FileNameC& path, CatalogueRecordsT* records) {
  lod_PackageTypeHandlerC handler;
  XmlDocumentI* loaded = nullptr;
  if (LoadXmlDocument(&path, &handler, true, &loaded, nullptr, nullptr) != 0) return false;
  // The cast pointer on the next line points into this document, so the owner must live until the
  // records are copied; it also frees a document of another kind.
  const std::unique_ptr<XmlDocumentI> owned(loaded);
  return RecordsOf(dynamic_cast<lod_PkgXmlDocC*>(loaded), records);
}

// The records the cache would read from text, read as a file is.
bool RecordsOfText(std::string_view text, CatalogueRecordsT* records) {
  // A leading UTF-8 byte order mark is cut off before parsing, as the block should begin with the
  // XML itself.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  lod_PackageTypeHandlerC handler;
  XmlBinderC binder(&handler, true, nullptr);
  if (binder.ParseBlock(text.data(), static_cast<int32_t>(text.size()), true) != 0) return false;
  const std::unique_ptr<XmlDocumentI> owned(binder.GetRoot());
  return RecordsOf(dynamic_cast<lod_PkgXmlDocC*>(owned.get()), records);
}

}  // namespace

// Takes no lock of its own, so the caller has to hold the catalogue's lock from the reading to the
// saving. True means that the sorted text was written.
bool lod_ReorderCatalogueFile(const FileNameC& path) {
  MiniXmlDocumentC catalogue;
  const StringC name = path.GetNormalizedName();
  // A catalogue that did not come in whole, or is not one, is left alone:
  // saving it would replace the file by what little was read.
  if (!catalogue.Load(Bytes(name).c_str(), kMiniXmlByteName)) {
    // A file that does not exist is no fault worth a log line; one that exists and cannot be
    // loaded is.
    if (GetFileService()->Exists(path)) LogCode(kMsgPkgCacheReorderUnreadable, name);
    return false;
  }
  MiniXmlElementC* root = catalogue.GetRoot();
  CatalogueRecordsT before;
  // The records are read through the cache's own reader before sorting, to have something to check
  // the sorted text against. If that reader fails, no comparison is possible and the file is left
  // alone.
  if (root == nullptr || root->GetName() != "CachedPackages" || !RecordsOfFile(path, &before)) {
    LogCode(kMsgPkgCacheReorderUnreadable, name);
    return false;
  }
  root->SortElements(&CompareByPriority);
  // The small library keeps the file's text as written; the sorted text
  // must give the cache every record it gave before, value for value, or
  // the file stays as it is.
  CatalogueRecordsT after;
  if (!RecordsOfText(catalogue.Serialise(true), &after) || after != before) {
    LogCode(kMsgPkgCacheReorderMismatch, name);
    return false;
  }
  return catalogue.Save(nullptr, true, kMiniXmlByteName) == 1;
}

void lod_PkgCacheC::ApplyPolicyAttributes(const lod_AppInfoC& record) {
  EnvPreferencesC options;
  // An empty PolicyGuid means that this commit belongs to no policy, and the values already in the
  // catalogue stay as they are.
  if (options.GetValueByName(env_name::PolicyGuid, true).IsEmpty()) return;
  // The policy values go into a copy, so the caller's record is not changed by the commit.
  lod_AppInfoC copy(record);
  lod_AppInfoValuesT values;
  values.policyName = options.GetValueByName(env_name::PolicyName, true);
  values.policyGuid = options.GetValueByName(env_name::PolicyGuid, true);
  values.policyVersion = options.GetValueByName(env_name::PolicyVersion, true);
  values.policyType = options.GetValueByName(env_name::PolicyType, true);
  values.objectId = options.GetValueByName(env_name::PackageObjectId, true);
  values.installType = options.GetValueByName(StringC::Ascii(kInstallOption), true);
  values.exclusive = env_ParseBoolean(options.GetValueByName(env_name::Exclusive, true), false);
  values.securityPatchName = options.GetValueByName(env_name::SecurityPatchName, true);
  values.removable = env_ParseBoolean(options.GetValueByName(env_name::Removable, true), false);
  values.policyInstalled =
      env_ParseBoolean(options.GetValueByName(env_name::PolicyInstalled, true), false);
  copy.SetPolicyValues(values);
  (void)UpdateRecords(&copy);
}

// Overwrites the policy, date and postponement values of all records with the package's name,
// empty ones included; name, directory and catalog name are not touched. It needs an open
// catalogue and only marks it changed, so the caller has to save it.
bool lod_PkgCacheC::UpdateRecords(lod_AppInfoC* record) {
  if (!open_ || !document_) return false;
  const StringC name = System8(record->GetPackageName());
  bool matched = false;
  for (uint32_t i = 0; i < document_->GetChildCount(); ++i) {
    lod_XmlPkgC* entry = document_->RecordAt(i);
    if (entry == nullptr || !EqualsIgnoringCase(entry->GetName(), name)) continue;
    entry->SetInstallDate(record->GetInstallDate());
    entry->SetPolicyName(record->GetPolicyName());
    entry->SetPolicyGuid(record->GetPolicyGuid());
    entry->SetPolicyVersion(record->GetPolicyVersion());
    entry->SetPolicyType(record->GetPolicyType());
    entry->SetPackageObjectId(record->GetObjectId());
    entry->SetInstallType(record->GetInstallType());
    entry->SetPostponedVersion(record->GetPostponedVersion());
    entry->SetPostponePeriodStart(record->GetPostponePeriodStart());
    entry->SetPostponePeriodEnd(record->GetPostponePeriodEnd());
    entry->SetSecurityPatchName(record->GetSecurityPatchName());
    entry->SetExclusive(Flag(record->IsExclusive()));
    entry->SetRemovable(Flag(record->IsRemovable()));
    entry->SetPolicyInstalled(Flag(record->IsPolicyInstalled()));
    if (!entry->GetPolicyGuid().IsEmpty()) {
      StringC precedence;
      int32_t position = 0;
      LookupPolicyEntry(entry->GetPackageObjectId(), &precedence, &position);
      // "-1" means that the policy file gave no entry, and a precedence stored earlier is then
      // kept. The priority is written in either case: it becomes 0, which sorts after the groups
      // that were found, as they count from 1.
      if (precedence != StringC::Ascii("-1")) entry->SetPrecedence(precedence);
      entry->SetPolicyPriority(StringC::Ascii(std::to_string(position).c_str()));
    }
    dirty_ = true;
    matched = true;
  }
  if (!matched) LogCode(kMsgPkgCacheFinalizeNotFound, name);
  return matched;
}

bool lod_PkgCacheC::UpdatePackageRecords(lod_AppInfoC* record) {
  if (open_ || record == nullptr) return false;
  // The method opens, updates and closes under one lock, so no other holder of that lock can
  // change the catalogue between reading and saving it.
  if (!OpenCatalogue()) return false;
  const bool updated = UpdateRecords(record);
  CloseCatalogue();
  return updated;
}

// Both results are preset, so an early return means "not found" with "-1" and 0. If the object is
// in the second child of the root with the precedence "5", the results are "5" and 2. The loops
// run on after a match, so a later match replaces an earlier one.
void lod_PkgCacheC::LookupPolicyEntry(const StringC& objectId, StringC* precedence,
                                      int32_t* position) {
  *precedence = StringC::Ascii("-1");
  *position = 0;
  MiniXmlDocumentC policy;
  // A file that cannot be read whole gives no entry: its load failed.
  if (!policy.Load(Bytes(policyFilePath_).c_str(), kMiniXmlByteName)) return;
  const MiniXmlElementC* root = policy.GetRoot();
  if (root == nullptr) return;
  for (int32_t g = 0; g < root->GetChildCount(); ++g) {
    const MiniXmlElementC* group = root->GetChild(g);
    for (int32_t e = 0; e < group->GetChildCount(); ++e) {
      const MiniXmlElementC* entry = group->GetChild(e);
      const int32_t id = entry->FindAttribute("ObjectID");
      if (id < 0) continue;
      const StringC value = StringC::FromUtf8(DecodeEntities(entry->GetAttribute(id)->RawValue()));
      if (!EqualsIgnoringCase(value, objectId)) continue;
      const int32_t found = entry->FindAttribute("Precedence");
      // A matching entry without "Precedence" ends the search, and the results stay as they were
      // up to this point.
      if (found < 0) return;
      *precedence = StringC::FromUtf8(DecodeEntities(entry->GetAttribute(found)->RawValue()));
      *position = g + 1;
    }
  }
}

bool lod_PkgCacheC::RemovePackage(const char* name) {
  if (open_ || name == nullptr) return false;
  if (!OpenCatalogue()) {
    PostAndShow(kMsgPkgCacheLockDenied, NoArgs);
    return false;
  }
  const StringC packageName = System8(name);
  StringC directory;
  bool removed = false;
  // An unknown package gives an empty directory, so nothing is deleted and the answer is false.
  if (FindDirectoryByName(packageName, &directory) && !directory.IsEmpty()) {
    if (lod_IsPackageDirectoryName(directory)) {
      const FileNameC folder(&directory_, directory);
      // Deletes the folder with its contents. If something remains, the entry goes all the same,
      // and its number becomes free for AddCatalogEntry; NewPackageDirectory accepts a folder that
      // already exists.
      IgnoreStatus(GetFileService()->Delete(&folder, true, true),
                   "clean-up: a file left behind changes no result");
    } else {
      const StringC cache = directory_.GetNormalizedName();
      LogCode(kMsgPkgCacheBadDirectory, directory, packageName, cache);
    }
    // The entry is removed even when its directory name was refused, so a record that points to no
    // usable folder can still be got rid of.
    removed = RemoveCatalogEntry(packageName);
  }
  CloseCatalogue();
  return removed;
}

// Only the name is taken from the description; which folder goes is decided by the catalogue. A
// missing or empty name is reported here, because RemovePackage itself shows no message for it.
bool lod_PkgCacheC::RemovePackageOfDocument(osd_DocumentI* description) {
  const char* name = nullptr;
  if (description == nullptr || !description->GetName(&name) || name == nullptr || *name == 0) {
    PostAndShow(kMsgPkgCacheNoName, NoArgs);
    return false;
  }
  return RemovePackage(name);
}
