// The element classes of a package description and the readers they
// share.
#include "packages/describe/osd_Elements.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstring>

#include "packages/describe/osd_DocumentC.h"
#include "xml/dtd/ElementImpl.h"

namespace osd {

bool SameName(const char* a, const char* b) {
  // The null tests come first because strcasecmp needs two real strings.
  return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

bool NameIsOneOf(const char* name, std::initializer_list<const char*> names) {
  for (const char* candidate : names) {
    if (SameName(name, candidate)) return true;
  }
  return false;
}

const char* TagOf(Element* element) { return element->GetTagName(); }

std::vector<Element*> ElementChildren(Element* element) {
  std::vector<Element*> children;
  Enumeration* all = element->GetChildren();
  // A null enumeration counts as no children, so callers get an empty list and need no test of
  // their own.
  while (all != nullptr && all->HasMore()) {
    auto* child = static_cast<Element*>(all->Next());
    // The type is tested because the enumeration also yields texts and comments as Element
    // pointers.
    if (child != nullptr && child->GetType() == kElementElement) children.push_back(child);
  }
  return children;
}

std::vector<std::pair<const char*, const char*>> AttributesOf(Element* element) {
  std::vector<std::pair<const char*, const char*>> attributes;
  if (element->GetAttributeCount() == 0) return attributes;
  Enumeration* all = element->GetAttributes();
  while (all != nullptr && all->HasMore()) {
    auto* attribute = static_cast<Attribute*>(all->Next());
    // An attribute without a name could match nothing, so it is left out.
    if (attribute == nullptr || attribute->GetName() == nullptr) continue;
    const char* value = attribute->GetValue();
    // A null value becomes the empty text, because the ReadAttribute methods assign the value
    // straight to a string, which must not be given null.
    attributes.emplace_back(attribute->GetName(), value != nullptr ? value : "");
  }
  return attributes;
}

osd_TextT TextOf(Element* element) {
  // The parser's own joined text would take in the text of comments and
  // processing instructions too: only the text children (character data
  // and CDATA sections) count.
  if (element->GetChildCount() == 0) return std::string();
  // Character data "Wave", a comment and a CDATA section "Two" give "Wave Two". An element holding
  // only a comment gives no value, whereas one with no children at all has already answered the
  // empty text.
  std::string joined;
  Enumeration* all = element->GetChildren();
  while (all != nullptr && all->HasMore()) {
    auto* child = static_cast<Element*>(all->Next());
    if (child == nullptr) continue;
    const int32_t type = child->GetType();
    if (type != kElementText && type != kElementRaw) continue;
    const char* text = child->GetText();
    // The blank goes in only once something has been joined, so the result never starts with a
    // separator.
    if (!joined.empty()) joined += ' ';
    if (text != nullptr) joined += text;
  }
  return joined.empty() ? osd_TextT() : osd_TextT(std::move(joined));
}

osd_TextT AttributeOf(Element* element, const char* name) {
  const char* value = element->GetAttribute(name);
  // Copies the value, so it outlives the parser's tree. An attribute that is present but empty
  // stays distinct from a missing one.
  return value != nullptr ? osd_TextT(value) : osd_TextT();
}

// Examples: " 12abc" gives 12, "abc" gives 0, "-5" gives -1 and "9999999999" gives 2147483647.
int32_t NumberOf(const osd_TextT& text) {
  if (!text) return -1;
  const char* p = text->c_str();
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  // Steps past either sign but remembers only the minus.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  // The test before each step keeps the value at or below 2147483647 * 10 + 9, which fits 64 bits.
  // Once past the 32-bit limit it stops growing, while the remaining digits are still consumed.
  for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
    // Held at the largest 32-bit number: a longer run of digits does not
    // wrap into another value.
    if (value <= INT32_MAX) value = value * 10 + (*p - '0');
  }
  // "-0" passes this test and gives 0, a present number, not the -1 that means absent.
  if (negative && value != 0) return -1;
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

bool IsTrue(const char* value) { return SameName(value, "true"); }

bool Give(const osd_TextT& text, const char** out) {
  // The pointer leads into the element's own string: it holds until that text is replaced or the
  // element destroyed. A null out just asks whether the text is present.
  if (out != nullptr) *out = text ? text->c_str() : nullptr;
  return text.has_value();
}

bool GiveNumber(int32_t number, int32_t* out) {
  // An absent number (-1) is handed out as 0, so only the return value tells it from a real 0.
  if (out != nullptr) *out = number >= 0 ? number : 0;
  return number >= 0;
}

}  // namespace osd

namespace {

using osd::NameIsOneOf;
using osd::SameName;

bool IsSymbol(const char* tag) {
  return NameIsOneOf(tag, {"Tessvale:Symbol", "SYMBOL", "WENDMOOR::SYMBOL"});
}
bool IsCallout(const char* tag) {
  return NameIsOneOf(tag, {"Tessvale:Callout", "CALLOUT", "WENDMOOR::CALLOUT"});
}
// Only the two prefixed names count; a bare PREREQ is skipped.
bool IsPrerequisite(const char* tag) {
  return NameIsOneOf(tag, {"WENDMOOR::PREREQ", "Tessvale:Prereq"});
}
bool IsHardwareValue(const char* tag) {
  return NameIsOneOf(tag, {"WENDMOOR::HARDWAREVALUE", "Tessvale:HardwareValue"});
}
bool IsDigest(const char* tag) {
  return NameIsOneOf(tag, {"Tessvale:Digest", "DIGEST", "WENDMOOR::DIGEST"});
}

// A flag attribute: absent, or true for "true" ignoring case.
bool GiveFlag(const osd_TextT& value, bool* flag) {
  // The flag is false both when the attribute is absent and when it holds another text such as
  // "yes"; the return value tells the two apart.
  if (flag != nullptr) *flag = value && osd::IsTrue(value->c_str());
  return value.has_value();
}

}  // namespace

// ---- IMPLEMENTATION

bool osd_ImplementationC::ReadValueChild(const char* tag, Element* child) {
  if (SameName(tag, "DISKSIZE")) {
    // A DISKSIZE without VALUE stores -1, the absent number, even over the size an earlier
    // DISKSIZE gave.
    diskSize_ = osd::NumberOf(osd::AttributeOf(child, "VALUE"));
  } else if (SameName(tag, "MEMSIZE")) {
    memSize_ = osd::NumberOf(osd::AttributeOf(child, "VALUE"));
  } else if (SameName(tag, "IMPLTYPE")) {
    implType_ = osd::AttributeOf(child, "VALUE");
  } else if (SameName(tag, "VM")) {
    vm_ = osd::AttributeOf(child, "VALUE");
  } else if (SameName(tag, "BANNER")) {
    banner_ = osd::AttributeOf(child, "HREF");
  } else if (SameName(tag, "BANNERHYPERLINK")) {
    bannerHyperlink_ = osd::AttributeOf(child, "HREF");
  } else if (IsDigest(tag)) {
    const osd_TextT algorithm = osd::AttributeOf(child, "ALGORITHM");
    // The algorithm's value is compared with regard to case, unlike the names. A digest of another
    // algorithm leaves digest_ as it was, yet the child still counts as read.
    if (algorithm && *algorithm == "MD5") digest_ = osd::AttributeOf(child, "VALUE");
  } else {
    return false;
  }
  return true;
}

bool osd_ImplementationC::AcceptsChild(const char* tag) const {
  return NameIsOneOf(tag, {"DEPENDENCY", "LANGUAGE", "LOCALE", "ARCHITECTURE", "OS", "PROCESSOR",
                           "CODEBASE"}) ||
         IsSymbol(tag) || IsCallout(tag) || IsPrerequisite(tag);
}

osd_BaseI* osd_ImplementationC::CreateChild(const char* tag, Element* child) {
  if (SameName(tag, "DEPENDENCY")) return new osd_DependencyC(child);
  if (SameName(tag, "LANGUAGE")) return new osd_LanguageC(child);
  if (SameName(tag, "LOCALE")) return new osd_LocaleC(child);
  if (SameName(tag, "ARCHITECTURE")) return new osd_ArchitectureC(child);
  if (SameName(tag, "OS")) return new osd_OsC(child);
  if (SameName(tag, "PROCESSOR")) return new osd_ProcessorC(child);
  if (SameName(tag, "CODEBASE")) return new osd_CodeBaseC(child);
  if (IsSymbol(tag)) return new osd_SymbolC(child);
  if (IsCallout(tag)) return new osd_CalloutC(child);
  // What is left after the tests above is a prerequisite, as long as this chain covers every other
  // tag AcceptsChild allows.
  return new osd_PrerequisiteC(child);
}

bool osd_ImplementationC::HasDependency() const {
  // Looks at direct children only, by the address of the class's kTypeId.
  return HasChildOfType({&osd_DependencyC::kTypeId});
}

// ---- DEPENDENCY

osd_DependencyC::osd_DependencyC(Element* element) {
  Build(element);
  // Set after Build, so the default applies only when no ACTION was given; an empty ACTION is
  // present and stays empty.
  if (!action_) action_ = "Assert";
}

bool osd_DependencyC::AcceptsChild(const char* tag) const {
  return NameIsOneOf(tag, {"SOFTPKG", "CODEBASE", "OS", "ARCHITECTURE", "LANGUAGE"}) ||
         IsSymbol(tag);
}

osd_BaseI* osd_DependencyC::CreateChild(const char* tag, Element* child) {
  // A nested package is a whole document model built by recursion, with children of its own. Its
  // raw text is not set here, and without that its Save answers 3.
  if (SameName(tag, "SOFTPKG")) return new osd_DocumentC(child);
  if (SameName(tag, "CODEBASE")) return new osd_CodeBaseC(child);
  if (SameName(tag, "OS")) return new osd_OsC(child);
  if (SameName(tag, "ARCHITECTURE")) return new osd_ArchitectureC(child);
  if (SameName(tag, "LANGUAGE")) return new osd_LanguageC(child);
  return new osd_SymbolC(child);
}

void osd_DependencyC::ReadAttribute(const char* name, const char* value) {
  if (SameName(name, "ACTION")) {
    action_ = value;
  } else if (SameName(name, "TYPE")) {
    type_ = value;
  } else if (SameName(name, "PKGNAME")) {
    pkgName_ = value;
  }
}

bool osd_DependencyC::HasPlatformConditions() const {
  // Any one of the three kinds is enough. Symbols, code bases and nested packages do not count.
  return HasChildOfType({&osd_OsC::kTypeId, &osd_LanguageC::kTypeId, &osd_ArchitectureC::kTypeId});
}

// ---- user domain, symbol, property

bool osd_UserDomainC::GetInherit(bool* flag) const { return GiveFlag(inherit_, flag); }

bool osd_UserDomainC::GetUserSelect(bool* flag) const { return GiveFlag(userSelect_, flag); }

// The flags are kept as raw text, so that GetInherit and GetUserSelect can still tell an absent
// attribute from a false one.
void osd_UserDomainC::ReadAttribute(const char* name, const char* value) {
  if (SameName(name, "DEFAULT")) {
    default_ = value;
  } else if (SameName(name, "INHERIT")) {
    inherit_ = value;
  } else if (SameName(name, "USERSELECT")) {
    userSelect_ = value;
  }
}

void osd_SymbolC::ReadAttribute(const char* name, const char* value) {
  if (SameName(name, "NAME")) {
    name_ = value;
  } else if (SameName(name, "VALUE")) {
    value_ = value;
  } else if (SameName(name, "MODE")) {
    mode_ = value;
  }
}

osd_PropertyC::osd_PropertyC(Element* element) {
  // Build is not used: a property keeps no object children, only its attributes and text.
  ReadAttributes(element);
  const osd_TextT text = osd::TextOf(element);
  // Without a text, value_ keeps its initial state. Both strings are made with the "system-8" code
  // page.
  if (text) value_ = StringC(text->c_str(), "system-8");
}

void osd_PropertyC::ReadAttribute(const char* name, const char* value) {
  if (SameName(name, "NAME")) name_ = StringC(value, "system-8");
}

// ---- OS, CODEBASE, prerequisite, hardware value

bool osd_OsC::AcceptsChild(const char* tag) const {
  return NameIsOneOf(tag, {"OSVERSION", "ENVSYMBOL"});
}

osd_BaseI* osd_OsC::CreateChild(const char* tag, Element* child) {
  if (SameName(tag, "OSVERSION")) return new osd_OsVersionC(child);
  // An ENVSYMBOL is held as an ordinary symbol, though the tag SYMBOL itself is not accepted under
  // OS.
  return new osd_SymbolC(child);
}

void osd_OsC::ReadAttribute(const char* name, const char* value) {
  if (SameName(name, "VALUE")) value_ = value;
}

void osd_CodeBaseC::ReadAttribute(const char* name, const char* value) {
  if (SameName(name, "FILENAME")) {
    filename_ = value;
  } else if (SameName(name, "HREF")) {
    href_ = value;
  } else if (SameName(name, "SIZE")) {
    // SIZE goes through NumberOf: "2048" is stored as 2048, "abc" as 0 and "-1" as absent.
    size_ = osd::NumberOf(osd_TextT(value));
  }
}

void osd_HardwareValueC::ReadAttribute(const char* name, const char* value) {
  if (SameName(name, "VALUE")) {
    value_ = value;
  } else if (SameName(name, "MATCH")) {
    match_ = value;
  }
}

bool osd_PrerequisiteC::GetSoftware(const char** name, const char** version, const char** match,
                                    const char** productCode) const {
  // For another type, or none, the out pointers are left untouched, so callers must check the
  // result before reading them.
  if (!type_ || !SameName(type_->c_str(), "Software")) return false;
  osd::Give(name_, name);
  osd::Give(version_, version);
  osd::Give(match_, match);
  osd::Give(productCode_, productCode);
  // True tells only that the type matches; an attribute that was not given comes out as null.
  return true;
}

bool osd_PrerequisiteC::GetHardware(const char** className, const char** property) const {
  // Same contract as GetSoftware. The hardware values are not handed out here: they are the
  // element's children.
  if (!type_ || !SameName(type_->c_str(), "Hardware")) return false;
  osd::Give(class_, className);
  osd::Give(property_, property);
  return true;
}

bool osd_PrerequisiteC::AcceptsChild(const char* tag) const { return IsHardwareValue(tag); }

osd_BaseI* osd_PrerequisiteC::CreateChild(const char*, Element* child) {
  return new osd_HardwareValueC(child);
}

void osd_PrerequisiteC::ReadAttribute(const char* name, const char* value) {
  if (SameName(name, "TYPE")) {
    type_ = value;
  } else if (SameName(name, "NAME")) {
    name_ = value;
  } else if (SameName(name, "VERSION")) {
    version_ = value;
  } else if (SameName(name, "PRODUCTCODE")) {
    productCode_ = value;
  } else if (SameName(name, "CLASS")) {
    class_ = value;
  } else if (SameName(name, "PROPERTY")) {
    property_ = value;
  } else if (SameName(name, "MATCH")) {
    match_ = value;
  }
}

// ---- callout

osd_CalloutC::osd_CalloutC(Element* element) {
  // Reads the children itself rather than through Build, because each code base must also fill the
  // entry of the same index in hrefs_.
  ReadAttributes(element);
  std::vector<Element*> codeBases;
  for (Element* child : osd::ElementChildren(element)) {
    if (SameName(osd::TagOf(child), "CODEBASE")) codeBases.push_back(child);
  }
  if (!codeBases.empty()) {
    children_.SetCount(static_cast<int32_t>(codeBases.size()));
    // children_ and hrefs_ run in parallel over the CODEBASE children alone: in CODEBASE, another
    // element, CODEBASE, the two code bases get indexes 0 and 1.
    hrefs_.resize(codeBases.size());
    for (size_t i = 0; i < codeBases.size(); ++i) {
      children_.SetAt(static_cast<int32_t>(i), new osd_CodeBaseC(codeBases[i]));
      // A code base without HREF leaves an absent entry, so the later ones keep their index.
      hrefs_[i] = osd::AttributeOf(codeBases[i], "HREF");
    }
  }
  // Always this value: an ACTION attribute on the element does not reach action_, only the name
  // and value lists.
  action_ = "Install";
}

bool osd_CalloutC::GetMandatory(bool* flag) const { return GiveFlag(mandatory_, flag); }

const char* osd_CalloutC::GetCodebaseHref(int32_t index) const {
  // Null means either an index out of range or a code base without HREF. The pointer belongs to
  // this element.
  if (index < 0 || static_cast<size_t>(index) >= hrefs_.size() || !hrefs_[index]) return nullptr;
  return hrefs_[index]->c_str();
}

void osd_CalloutC::ReadAttribute(const char* name, const char* value) {
  if (SameName(name, "CLSID")) {
    clsid_ = value;
  } else if (SameName(name, "CLASS")) {
    class_ = value;
  } else if (SameName(name, "MANDATORY")) {
    mandatory_ = value;
  } else if (SameName(name, "TYPE")) {
    type_ = value;
  }
  // Every attribute is listed, including those stored above. Both lists must grow together, since
  // a name and its value share an index. A repeated name is listed each time, while its field
  // keeps the last value.
  names_.Append(StringC(name, "system-8"));
  values_.Append(StringC(value != nullptr ? value : "", "system-8"));
}
