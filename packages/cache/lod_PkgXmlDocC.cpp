/*
 * Holds a package cache's catalogue as a tree of one root and flat records, and builds and writes
 * that tree. On loading, the handler makes the document and a record for each "Package" element;
 * AddChild passes records on to InsertChildAt, the one place that admits them. That filter is what
 * lets RecordAt and DetachChildAt cast without a check. On saving, the document writes its own
 * attribute and then its records, each of which writes its non-empty values.
 */
#include "packages/cache/lod_PkgXmlDocC.h"

#include <string>

#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"

namespace {

// The order must match lod_PkgAttrE, because the enum value is the index both here and in values_.
// One name too few would still compile and leave a null pointer at the end.
constexpr const char* kAttrNames[lod_XmlPkgC::kAttrCount] = {"Name",
                                                             "Directory",
                                                             "CatalogName",
                                                             "InstallDate",
                                                             "PolicyName",
                                                             "PolicyGuid",
                                                             "PolicyVersion",
                                                             "PolicyType",
                                                             "PackageObjectId",
                                                             "InstallType",
                                                             "PostponedVersion",
                                                             "PostponePeriodStart",
                                                             "PostponePeriodEnd",
                                                             "Exclusive",
                                                             "Removable",
                                                             "PolicyInstalled",
                                                             "SecurityPatchName",
                                                             "Precedence",
                                                             "PolicyPriority"};

// The names are built once, on the first call, and never deleted, so the reference stays valid
// until the process ends. index is not checked; the callers here loop below kAttrCount.
const StringC& AttrNameText(int index) {
  static const StringC* names = [] {
    auto* all = new StringC[lod_XmlPkgC::kAttrCount];
    for (int i = 0; i < lod_XmlPkgC::kAttrCount; ++i) all[i] = StringC(kAttrNames[i]);
    return all;
  }();
  return names[index];
}

const StringC& PackageName() {
  static const StringC* name = new StringC("Package");
  return *name;
}

bool IsPackageNode(XmlNodeI* node) {
  StringC name;
  node->GetName(name);
  return name == PackageName();
}

}  // namespace

const char* lod_PkgAttrName(lod_PkgAttrE attr) {
  const int index = static_cast<int>(attr);
  return index >= 0 && index < lod_XmlPkgC::kAttrCount ? kAttrNames[index] : "";
}

lod_XmlPkgC::lod_XmlPkgC(const StringC* names, const StringC* values, int32_t count) {
  // A name given twice keeps the later value.
  for (int32_t i = 0; i < count; ++i) (void)SetAttribute(names[i], values[i]);
  const StringC unset("-1");
  if (GetPrecedence().IsEmpty()) SetPrecedence(unset);
  if (GetPolicyPriority().IsEmpty()) SetPolicyPriority(unset);
}

void lod_XmlPkgC::GetName(StringC& name) { name = PackageName(); }

int32_t lod_XmlPkgC::SetAttribute(const StringC& name, const StringC& value) {
  for (int i = 0; i < kAttrCount; ++i) {
    if (name == AttrNameText(i)) {
      values_[i] = value;
      break;
    }
  }
  return 0;
}

int32_t lod_XmlPkgC::AddChild(XmlNodeI* child) {
  delete child;
  return 0;
}

int32_t lod_XmlPkgC::WriteContent(XmlOutputStreamI* writer) {
  for (int i = 0; i < kAttrCount; ++i) {
    // An empty value is left out, so the file does not tell an attribute never set from one set to
    // empty text. A "Precedence" emptied by its setter comes back as "-1" after a save and load.
    if (!values_[i].IsEmpty())
      IgnoreStatus(writer->WriteAttribute(AttrNameText(i), values_[i]),
                   "the writer keeps its first failure and returns it from Finish");
  }
  return 0;
}

lod_PkgXmlDocC::lod_PkgXmlDocC(const StringC* names, const StringC* values, int32_t count)
    : version_("1.0") {
  for (int32_t i = 0; i < count; ++i) (void)SetAttribute(names[i], values[i]);
}

void lod_PkgXmlDocC::GetName(StringC& name) { name = StringC("CachedPackages"); }

int32_t lod_PkgXmlDocC::AddChild(XmlNodeI* node) { return InsertChildAt(records_.Count(), node); }

int32_t lod_PkgXmlDocC::InsertChildAt(uint32_t index, XmlNodeI* record) {
  if (record == nullptr) return kStatusPkgCatalogueNoRecord;
  // Only the catalogue's own records are kept, so RecordAt can hand them
  // out as such.
  auto* package = dynamic_cast<lod_XmlPkgC*>(record);
  if (package == nullptr || !IsPackageNode(record)) {
    delete record;
    return 0;
  }
  // An index past the end is pulled back to the count: with 3 records, index 7 becomes 3 and
  // appends.
  records_.InsertObjectAt(index < records_.Count() ? index : records_.Count(),
                          static_cast<XmlNodeI*>(package));
  return 0;
}

int32_t lod_PkgXmlDocC::RemoveChildAt(uint32_t index) {
  lod_XmlPkgC* record = DetachChildAt(index);
  // Null can only mean an index past the end, since InsertChildAt never stores a null.
  if (record == nullptr) return kStatusPkgCatalogueNoRecord;
  delete record;
  return 0;
}

lod_XmlPkgC* lod_PkgXmlDocC::DetachChildAt(uint32_t index) {
  if (index >= records_.Count()) return nullptr;
  return static_cast<lod_XmlPkgC*>(static_cast<XmlNodeI*>(records_.RemoveAt(index)));
}

lod_XmlPkgC* lod_PkgXmlDocC::RecordAt(uint32_t index) const {
  return static_cast<lod_XmlPkgC*>(records_.ChildAt(index));  // only records are kept
}

int32_t lod_PkgXmlDocC::WriteContent(XmlOutputStreamI* writer) {
  // Attributes belong to the element's start tag, so "Version" has to be written before the
  // children.
  if (!version_.IsEmpty())
    IgnoreStatus(writer->WriteAttribute(StringC("Version"), version_),
                 "the writer keeps its first failure and returns it from Finish");
  records_.WriteChildren(writer);
  return 0;
}

void lod_PackageTypeHandlerC::GetDocTypeName(StringC& name) { name = StringC("CachedPackages"); }

int32_t lod_PackageTypeHandlerC::CreateDocument(const StringC&, const StringC* names,
                                                const StringC* values, int32_t count,
                                                XmlDocumentI** document) {
  *document = new lod_PkgXmlDocC(names, values, count);
  return 0;
}

int32_t lod_PackageTypeHandlerC::CreateElement(XmlNodeI*, const StringC& name, const StringC* names,
                                               const StringC* values, int32_t count,
                                               XmlNodeI** node) {
  *node = nullptr;
  // Any other name leaves *node null with status 0, so an unknown element is no error here. The
  // parent is ignored, so a "Package" nested in another one gets a record too, which the outer
  // record deletes if it is added there.
  if (name == PackageName()) *node = new lod_XmlPkgC(names, values, count);
  return 0;
}

bool lod_IsPackageDirectoryName(const StringC& directory) {
  const std::string text = directory.ToStdString();
  if (text.empty() || text == "." || text == "..") return false;
  // The explicit length 4 keeps the NUL in the set; built from the literal alone, the string would
  // end before it. "pkg00012" passes, while "a/b" and "c:" do not.
  return text.find_first_of(std::string("\\/:\0", 4)) == std::string::npos;
}
