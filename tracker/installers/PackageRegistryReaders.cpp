// InstallAnywhere and BEA registry readers.
#include "tracker/installers/PackageRegistryReaders.h"

#include "common/errors/ErrBufRollbackC.h"
#include "common/time/DateTimeC.h"
#include "foundation/text/StringFunctions.h"
#include "tracker/installers/PackageRegistryPaths.h"
#include "xml/RegularXmlFile.h"

namespace {

// Turns the registry XML files of both kinds into package records. ReadIARegistries and
// ReadBEARegistries hand one shared template the parser class and path collection of their kind;
// it asks the collection for paths and runs each file through a fresh parser. The parsers get
// start and end calls in document order and keep between them just enough state to know which
// element they are in. A record goes into the caller's list as soon as its opening tag is read, so
// what came before an error stays there.
bool Is(const StringC& name, const char* expected) {
  return EqualsIgnoringCase(name, StringC::Ascii(expected));
}

// The value of the attribute (the last one of that name); empty when absent.
StringC Attribute(const StringC* names, const StringC* values, int count, const char* wanted) {
  StringC value;
  for (int i = 0; i < count; ++i) {
    // There is no early exit, so a later attribute that differs only in case, such as "Name" after
    // "name", replaces the earlier value.
    if (Is(names[i], wanted)) value = values[i];
  }
  return value;
}

StringC TrimBlanks(const StringC& text) { return TrimString(text, StringC::Ascii(" \t\n\r")); }

// Seconds since 1970 of a "date time" or "dateTtime" text; 0 when it does
// not parse (the record then has no install time).
int64_t ParseInstallTime(const StringC& text) {
  // A text that does not parse is not reported.
  ErrBufRollbackC rollback;
  DateTimeC when;
  int64_t seconds = 0;
  // Parsing and conversion can each fail; both end in 0, the value that stands for no install
  // time.
  if (when.Parse(text, true) != 0 || !when.ToTimeT(&seconds)) seconds = 0;
  return seconds;
}

template <typename ParserT>
int32_t ReadRegistries(PackageRecordListT* list, uint32_t mask,
                       PackageRegistryPathCollectionC& collection) {
  list->clear();
  // The paths come sorted by their text, and that fixes the order of the records in the list.
  for (const StringC& path : collection.GetPaths(mask)) {
    // A file below another account's home is read only where that account
    // did not lead the way there with a link of its own (to a file only
    // root may read, for one).
    RegularFileC file;
    // A file that cannot be opened this way is skipped and the remaining ones are still read.
    if (!file.OpenWithoutForeignLinks(path)) continue;
    // Parser state such as the open elements or the current product must not carry over from a
    // file that broke off, hence a new parser for each path.
    ParserT parser(list);
    // The records read before an error in a file are kept.
    (void)ParseRegularXmlFile(file, &parser);
  }
  return 0;
}

}  // namespace

IARegistryParserC::IARegistryParserC(PackageRecordListT* output)
    : XmlParserC(StringC()), output_(output) {}

void IARegistryParserC::StartElement(const StringC& name, const StringC* names,
                                     const StringC* values, int count) {
  // The new element is pushed only at the end of this method, so the top of open_ is still its
  // parent here.
  const StringC parent = open_.empty() ? StringC() : open_.back();
  if (Is(parent, "products") && Is(name, "product")) {
    const StringC product = Attribute(names, values, count, "name");
    const StringC version = Attribute(names, values, count, "version");
    const StringC location = Attribute(names, values, count, "location");
    const StringC modified = Attribute(names, values, count, "last_modified");
    if (!product.IsEmpty() && !version.IsEmpty()) {
      std::unique_ptr<PackageInfoC> record = CreatePackageInfo(StringC::Ascii("IA"));
      if (record != nullptr) {
        record->SetName(product);
        record->Reset();
        // SetVersion also resets the record, which empties the properties and the install time.
        // Both must therefore be set after it, or they would be lost.
        record->SetVersion(version);
        if (!location.IsEmpty()) record->SetProperty(StringC::Ascii("InstallLocation"), location);
        if (!modified.IsEmpty()) record->SetInstallTime(ParseInstallTime(modified));
        // The list takes ownership below, but the record itself does not move when the list grows,
        // so this pointer stays good for the vendor, the summary and the end tag.
        current_ = record.get();
        output_->push_back(std::move(record));
      }
    }
  } else if (Is(parent, "product") && Is(name, "vendor") && current_ != nullptr) {
    const StringC vendor = Attribute(names, values, count, "name");
    if (!vendor.IsEmpty()) current_->SetProperty(StringC::Ascii("Publisher"), vendor);
  }
  open_.push_back(name);
}

void IARegistryParserC::CharacterData(const StringC& text) {
  // Only text directly inside the product counts, not that of its children. It is appended because
  // it can arrive in pieces, for example before and after a vendor element.
  if (!open_.empty() && Is(open_.back(), "product")) text_.Append(text);
}

void IARegistryParserC::EndElement(const StringC& name) {
  if (!open_.empty()) open_.pop_back();
  if (!Is(name, "product")) return;
  if (current_ != nullptr) {
    const StringC summary = TrimBlanks(text_);
    if (!summary.IsEmpty()) current_->SetProperty(StringC::Ascii("Summary"), summary);
  }
  // Without a current record, a vendor in a following product that lacks a name or version is
  // ignored instead of changing the previous record.
  current_ = nullptr;
  text_ = StringC();
}

BEARegistryParserC::BEARegistryParserC(PackageRecordListT* output)
    : XmlParserC(StringC()), output_(output) {}

void BEARegistryParserC::StartElement(const StringC& name, const StringC* names,
                                      const StringC* values, int count) {
  if (Is(name, "bea-product-information")) {
    inInformation_ = true;
    return;
  }
  // Elements met before the information element has opened produce nothing.
  if (!inInformation_) return;
  const auto addRecord = [this](const StringC& recordName, const StringC& version,
                                const StringC& directory) {
    std::unique_ptr<PackageInfoC> record = CreatePackageInfo(StringC::Ascii("BEA"));
    if (record == nullptr) return;
    record->SetName(recordName);
    record->Reset();
    record->SetVersion(version);
    if (!directory.IsEmpty()) record->SetProperty(StringC::Ascii("InstallLocation"), directory);
    record->SetProperty(StringC::Ascii("Publisher"), StringC::Ascii("Oracle Corporation"));
    output_->push_back(std::move(record));
  };
  if (Is(name, "product")) {
    // A product without a name leaves this empty, and its releases are then passed over.
    product_ = Attribute(names, values, count, "name");
  } else if (Is(name, "release") && !product_.IsEmpty()) {
    if (Is(Attribute(names, values, count, "Status"), "uninstalled")) {
      // Clearing the flag keeps the components inside an uninstalled release out of the list as
      // well.
      inRelease_ = false;
      return;
    }
    // Set before the level is checked, so a release without a level gives no record of its own but
    // its components are still read.
    inRelease_ = true;
    const StringC level = Attribute(names, values, count, "level");
    if (level.IsEmpty()) return;
    StringC version = level;
    const StringC servicePack = Attribute(names, values, count, "ServicePackLevel");
    const StringC patch = Attribute(names, values, count, "PatchLevel");
    if (!servicePack.IsEmpty()) version = version + StringC::Ascii(".") + servicePack;
    if (!patch.IsEmpty()) version = version + StringC::Ascii(".") + patch;
    addRecord(product_, version, Attribute(names, values, count, "InstallDir"));
  } else if (Is(name, "component") && inRelease_) {
    const StringC component = Attribute(names, values, count, "name");
    const StringC version = Attribute(names, values, count, "version");
    if (!component.IsEmpty() && !version.IsEmpty()) {
      addRecord(component, version, Attribute(names, values, count, "InstallDir"));
    }
  }
}

void BEARegistryParserC::EndElement(const StringC& name) {
  if (Is(name, "product")) {
    product_ = StringC();
    inRelease_ = false;
  } else if (Is(name, "release")) {
    inRelease_ = false;
  }
}

int32_t ReadIARegistries(PackageRecordListT* list, uint32_t mask) {
  return ReadRegistries<IARegistryParserC>(list, mask, IARegistryPaths());
}

int32_t ReadBEARegistries(PackageRecordListT* list, uint32_t mask) {
  return ReadRegistries<BEARegistryParserC>(list, mask, BEARegistryPaths());
}
