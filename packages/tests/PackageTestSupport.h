// Helpers of the package tests: a package description's tree as one line,
// the launcher's error reports as they are made, and a FIFO or a link in a
// temporary folder.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/text/StringC.h"
#include "packages/describe/osd_DocumentC.h"
#include "packages/describe/osd_Elements.h"
#include "platform/toolkit/wyk_DirScan.h"

namespace pkgtest {

// The reports of wyk_ReportError while the object lives: code and text.
class ReportsC {
 public:
  ReportsC() {
    Seen().clear();
    previous_ = wyk_SetErrorHook(&Record);
  }
  ~ReportsC() { wyk_SetErrorHook(previous_); }
  ReportsC(const ReportsC&) = delete;
  ReportsC& operator=(const ReportsC&) = delete;

  const std::vector<std::pair<uint32_t, std::string>>& All() const { return Seen(); }
  void Clear() { Seen().clear(); }
  // "code text" lines, one a report.
  std::string Lines() const {
    std::string lines;
    char code[16];
    for (const auto& [value, text] : Seen()) {
      std::snprintf(code, sizeof code, "%08X ", value);
      lines += code + text + "\n";
    }
    return lines;
  }

 private:
  static std::vector<std::pair<uint32_t, std::string>>& Seen() {
    static std::vector<std::pair<uint32_t, std::string>> seen;
    return seen;
  }
  static void Record(uint32_t code, const StringC& text) {
    Seen().emplace_back(code, text.ToStdString());
  }

  wyk_ErrorHookT previous_ = nullptr;
};

inline std::string Or(const char* value) { return value != nullptr ? value : "null"; }

// " name=value" for a present value, nothing for an absent one; get is
// the element's getter.
template <typename GetT>
void Field(std::string* out, const char* name, GetT get) {
  const char* value = nullptr;
  if (!get(&value)) return;
  if (out->back() != '(') *out += ' ';
  *out += std::string(name) + "=" + (value != nullptr ? value : "(null)");
}

template <typename GetT>
void Number(std::string* out, const char* name, GetT get) {
  int32_t value = 0;
  if (!get(&value)) return;
  if (out->back() != '(') *out += ' ';
  *out += std::string(name) + "=" + std::to_string(value);
}

template <typename GetT>
void Flag(std::string* out, const char* name, GetT get) {
  bool value = false;
  if (!get(&value)) return;
  if (out->back() != '(') *out += ' ';
  *out += std::string(name) + "=" + (value ? "true" : "false");
}

inline void Mark(std::string* out, const char* name, bool on) {
  if (!on) return;
  if (out->back() != '(') *out += ' ';
  *out += std::string(name) + "=yes";
}

inline std::string Dump(const osd_BaseI* element);

// The children in braces, through the iterator.
inline std::string DumpChildren(const osd_BaseI* element) {
  osd_IteratorC it;
  osd_IteratorC end;
  element->Begin(&it);
  element->End(&end);
  if (it == end) return "";
  std::string out = "{";
  for (bool first = true; it != end; ++it, first = false) {
    if (!first) out += ' ';
    out += Dump(it.Current());
  }
  return out + "}";
}

// One line for an element and its subtree: its kind, its present values in
// parentheses and its children in braces.
inline std::string Dump(const osd_BaseI* element) {
  if (element == nullptr) return "null";
  const void* id = element->GetTypeId();
  std::string out;
  if (id == &osd_DocumentC::kTypeId) {
    auto* d = static_cast<const osd_DocumentI*>(element);
    out = "SOFTPKG(";
    Field(&out, "name", [&](const char** o) { return d->GetName(o); });
    Field(&out, "version", [&](const char** o) { return d->GetVersion(o); });
    Field(&out, "type", [&](const char** o) { return d->GetType(o); });
    Field(&out, "format", [&](const char** o) { return d->GetFormat(o); });
    Field(&out, "href", [&](const char** o) { return d->GetHref(o); });
    Field(&out, "title", [&](const char** o) { return d->GetTitle(o); });
    Field(&out, "abstract", [&](const char** o) { return d->GetAbstract(o); });
    Field(&out, "license", [&](const char** o) { return d->GetLicense(o); });
    Field(&out, "splash", [&](const char** o) { return d->GetSplash(o); });
    Mark(&out, "selfupdate", d->IsSelfUpdate());
    Mark(&out, "selfpatch", d->IsSelfPatch());
  } else if (id == &osd_ImplementationC::kTypeId) {
    auto* i = static_cast<const osd_ImplementationI*>(element);
    out = "IMPLEMENTATION(";
    Number(&out, "disk", [&](int32_t* o) { return i->GetDiskSize(o); });
    Number(&out, "mem", [&](int32_t* o) { return i->GetMemSize(o); });
    Field(&out, "impltype", [&](const char** o) { return i->GetImplType(o); });
    Field(&out, "vm", [&](const char** o) { return i->GetVm(o); });
    Field(&out, "banner", [&](const char** o) { return i->GetBanner(o); });
    Field(&out, "link", [&](const char** o) { return i->GetBannerHyperlink(o); });
    Field(&out, "digest", [&](const char** o) { return i->GetDigest(o); });
    Mark(&out, "dependency", i->HasDependency());
  } else if (id == &osd_DependencyC::kTypeId) {
    auto* d = static_cast<const osd_DependencyI*>(element);
    out = "DEPENDENCY(";
    Field(&out, "action", [&](const char** o) { return d->GetAction(o); });
    Field(&out, "type", [&](const char** o) { return d->GetType(o); });
    Field(&out, "pkgname", [&](const char** o) { return d->GetPkgName(o); });
    Mark(&out, "platform", d->HasPlatformConditions());
  } else if (id == &osd_UserDomainC::kTypeId) {
    auto* u = static_cast<const osd_UserDomainI*>(element);
    out = "USERDOMAIN(";
    Field(&out, "default", [&](const char** o) { return u->GetDefault(o); });
    Flag(&out, "inherit", [&](bool* o) { return u->GetInherit(o); });
    Flag(&out, "userselect", [&](bool* o) { return u->GetUserSelect(o); });
  } else if (id == &osd_SymbolC::kTypeId) {
    auto* s = static_cast<const osd_SymbolI*>(element);
    out = "SYMBOL(";
    Field(&out, "name", [&](const char** o) { return s->GetName(o); });
    Field(&out, "value", [&](const char** o) { return s->GetValue(o); });
    Field(&out, "mode", [&](const char** o) { return s->GetMode(o); });
  } else if (id == &osd_PropertyC::kTypeId) {
    auto* p = static_cast<const osd_PropertyI*>(element);
    out = "PROPERTY(" + p->GetName().ToStdString() + "=" + p->GetValue().ToStdString();
  } else if (id == &osd_OsC::kTypeId || id == &osd_LanguageC::kTypeId ||
             id == &osd_ArchitectureC::kTypeId || id == &osd_ProcessorC::kTypeId ||
             id == &osd_LocaleC::kTypeId || id == &osd_OsVersionC::kTypeId) {
    out = id == &osd_OsC::kTypeId             ? "OS("
          : id == &osd_LanguageC::kTypeId     ? "LANGUAGE("
          : id == &osd_ArchitectureC::kTypeId ? "ARCHITECTURE("
          : id == &osd_ProcessorC::kTypeId    ? "PROCESSOR("
          : id == &osd_LocaleC::kTypeId       ? "LOCALE("
                                              : "OSVERSION(";
    auto* v = static_cast<const osd_LanguageI*>(element);
    Field(&out, "value", [&](const char** o) { return v->GetValue(o); });
  } else if (id == &osd_CodeBaseC::kTypeId) {
    auto* c = static_cast<const osd_CodeBaseI*>(element);
    out = "CODEBASE(";
    Field(&out, "filename", [&](const char** o) { return c->GetFilename(o); });
    Field(&out, "href", [&](const char** o) { return c->GetHref(o); });
    Number(&out, "size", [&](int32_t* o) { return c->GetSize(o); });
  } else if (id == &osd_PrerequisiteC::kTypeId) {
    auto* p = static_cast<const osd_PrerequisiteI*>(element);
    out = "PREREQ(";
    Field(&out, "type", [&](const char** o) { return p->GetType(o); });
    const char* name = nullptr;
    const char* version = nullptr;
    const char* match = nullptr;
    const char* code = nullptr;
    if (p->GetSoftware(&name, &version, &match, &code)) {
      out += " software=" + Or(name) + "," + Or(version) + "," + Or(match) + "," + Or(code);
    }
    if (p->GetHardware(&name, &version)) {
      out += " hardware=" + Or(name) + "," + Or(version);
    }
  } else if (id == &osd_HardwareValueC::kTypeId) {
    auto* h = static_cast<const osd_HardwareValueI*>(element);
    out = "HARDWAREVALUE(";
    Field(&out, "value", [&](const char** o) { return h->GetValue(o); });
    Field(&out, "match", [&](const char** o) { return h->GetMatch(o); });
  } else if (id == &osd_CalloutC::kTypeId) {
    auto* c = static_cast<const osd_CalloutI*>(element);
    out = "CALLOUT(";
    Field(&out, "action", [&](const char** o) { return c->GetAction(o); });
    Field(&out, "type", [&](const char** o) { return c->GetType(o); });
    Field(&out, "clsid", [&](const char** o) { return c->GetClsid(o); });
    Field(&out, "class", [&](const char** o) { return c->GetClass(o); });
    Flag(&out, "mandatory", [&](bool* o) { return c->GetMandatory(o); });
    out += " hrefs=";
    for (int32_t i = 0; i <= c->GetCodebaseCount(); ++i) {
      const char* href = c->GetCodebaseHref(i);
      out += std::string(i > 0 ? "," : "") + (href != nullptr ? href : "null");
    }
    out += " attributes=";
    const StringArrayC& names = c->GetAttributeNames();
    const StringArrayC& values = c->GetAttributeValues();
    for (uint32_t i = 0; i < names.Count(); ++i) {
      out += std::string(i > 0 ? "," : "") + names.At(i)->ToStdString() + ":" +
             values.At(i)->ToStdString();
    }
  } else {
    out = "UNKNOWN(";
  }
  return out + ")" + DumpChildren(element);
}

// Makes a FIFO at path; false when it cannot be made.
inline bool MakeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

}  // namespace pkgtest
