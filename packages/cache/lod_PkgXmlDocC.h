// The catalogue of a package cache ("dir2pkg.xml" in the cache directory):
// the document (root "CachedPackages"), its records (one empty "Package"
// element per cached package, every value in an attribute) and the
// document-type handler through which LoadXmlDocument builds them.
//
// A record keeps exactly the 19 attributes below, matched by name with
// case; any other attribute is dropped, so a catalogue read and written
// again holds only what the cache knows. The document writes version
// "1.0" whatever the file it was loaded from said.
#pragma once

#include <cstdint>

#include "common/text/StringC.h"
#include "xml/XmlBinderC.h"
#include "xml/XmlNodeI.h"
#include "xml/XmlNodes.h"

// The attributes of a record, in the order they are written.
enum class lod_PkgAttrE : int {
  kName,
  kDirectory,
  kCatalogName,
  kInstallDate,
  kPolicyName,
  kPolicyGuid,
  kPolicyVersion,
  kPolicyType,
  kPackageObjectId,
  kInstallType,
  kPostponedVersion,
  kPostponePeriodStart,
  kPostponePeriodEnd,
  kExclusive,
  kRemovable,
  kPolicyInstalled,
  kSecurityPatchName,
  kPrecedence,
  kPolicyPriority,
  kCount
};

// The attribute's name as the file has it.
const char* lod_PkgAttrName(lod_PkgAttrE attr);

// One "Package" element. Child elements and text are accepted and ignored.
class lod_XmlPkgC final : public XmlNodeI {
 public:
  static constexpr int kAttrCount = static_cast<int>(lod_PkgAttrE::kCount);

  // Every value empty, then each name and value pair set in order; a
  // "Precedence" or "PolicyPriority" still empty becomes "-1".
  lod_XmlPkgC(const StringC* names, const StringC* values, int32_t count);
  lod_XmlPkgC() : lod_XmlPkgC(nullptr, nullptr, 0) {}

  void GetName(StringC& name) override;
  // Replaces the value of the attribute of exactly that name; any other
  // name is ignored. Always 0.
  [[nodiscard]] int32_t SetAttribute(const StringC& name, const StringC& value) override;
  // Nothing lives inside a record: the child is taken (as a successful
  // AddChild promises) and deleted at once.
  [[nodiscard]] int32_t AddChild(XmlNodeI* child) override;
  [[nodiscard]] int32_t AddText(const StringC&) override { return 0; }
  [[nodiscard]] int32_t AddEntityReference(const StringC&) override { return 0; }
  // The non-empty attributes in table order.
  [[nodiscard]] int32_t WriteContent(XmlOutputStreamI* writer) override;

  StringC Get(lod_PkgAttrE attr) const { return values_[static_cast<int>(attr)]; }
  void Set(lod_PkgAttrE attr, const StringC& value) { values_[static_cast<int>(attr)] = value; }

#define LOD_PKG_ACCESSORS(Attr)                                    \
  StringC Get##Attr() const { return Get(lod_PkgAttrE::k##Attr); } \
  void Set##Attr(const StringC& value) { Set(lod_PkgAttrE::k##Attr, value); }
  LOD_PKG_ACCESSORS(Name)
  LOD_PKG_ACCESSORS(Directory)
  LOD_PKG_ACCESSORS(CatalogName)
  LOD_PKG_ACCESSORS(InstallDate)
  LOD_PKG_ACCESSORS(PolicyName)
  LOD_PKG_ACCESSORS(PolicyGuid)
  LOD_PKG_ACCESSORS(PolicyVersion)
  LOD_PKG_ACCESSORS(PolicyType)
  LOD_PKG_ACCESSORS(PackageObjectId)
  LOD_PKG_ACCESSORS(InstallType)
  LOD_PKG_ACCESSORS(PostponedVersion)
  LOD_PKG_ACCESSORS(PostponePeriodStart)
  LOD_PKG_ACCESSORS(PostponePeriodEnd)
  LOD_PKG_ACCESSORS(Exclusive)
  LOD_PKG_ACCESSORS(Removable)
  LOD_PKG_ACCESSORS(PolicyInstalled)
  LOD_PKG_ACCESSORS(SecurityPatchName)
  LOD_PKG_ACCESSORS(Precedence)
  LOD_PKG_ACCESSORS(PolicyPriority)
#undef LOD_PKG_ACCESSORS

 private:
  StringC values_[kAttrCount];
};

// The catalogue: the document and its root element in one. Owns its
// records and deletes them last first.
class lod_PkgXmlDocC final : public XmlDocumentI, public XmlParentI {
 public:
  // The attributes are offered to SetAttribute, which ignores them.
  lod_PkgXmlDocC(const StringC* names, const StringC* values, int32_t count);
  lod_PkgXmlDocC() : lod_PkgXmlDocC(nullptr, nullptr, 0) {}
  ~lod_PkgXmlDocC() override = default;
  lod_PkgXmlDocC(const lod_PkgXmlDocC&) = delete;
  lod_PkgXmlDocC& operator=(const lod_PkgXmlDocC&) = delete;

  XmlParentI* GetRoot() override { return this; }
  void GetPublicId(StringC& id) override { id = StringC(); }
  void GetSystemId(StringC& id) override { id = StringC(); }

  void GetName(StringC& name) override;
  [[nodiscard]] int32_t SetAttribute(const StringC&, const StringC&) override { return 0; }
  // Null: kStatusPkgCatalogueNoRecord. A "Package" node is appended; any
  // other node is taken and deleted, since a successful AddChild owns it.
  [[nodiscard]] int32_t AddChild(XmlNodeI* node) override;
  [[nodiscard]] int32_t AddText(const StringC&) override { return 0; }
  [[nodiscard]] int32_t AddEntityReference(const StringC&) override { return 0; }
  // "Version", then each record in order.
  [[nodiscard]] int32_t WriteContent(XmlOutputStreamI* writer) override;
  uint32_t GetChildCount() override { return records_.Count(); }
  XmlNodeI* GetChild(uint32_t index) override { return records_.ChildAt(index); }

  // The record at index, null past the end.
  lod_XmlPkgC* RecordAt(uint32_t index) const;
  // Inserts before the record at index (appends when index is the count or
  // past it). Null: kStatusPkgCatalogueNoRecord; a node that is not a
  // record of this catalogue is taken and deleted.
  [[nodiscard]] int32_t InsertChildAt(uint32_t index, XmlNodeI* record);
  // Takes the record out and deletes it; kStatusPkgCatalogueNoRecord when
  // index is at or past the count (nothing changes).
  [[nodiscard]] int32_t RemoveChildAt(uint32_t index);
  // Takes the record out and hands it to the caller; null past the end.
  lod_XmlPkgC* DetachChildAt(uint32_t index);

 private:
  StringC version_;
  XmlNodeArrayC records_;
};

class lod_PackageTypeHandlerC final : public XmlDocTypeHandlerI {
 public:
  void GetDocTypeName(StringC& name) override;
  [[nodiscard]] int32_t CreateDocument(const StringC& name, const StringC* names,
                                       const StringC* values, int32_t count,
                                       XmlDocumentI** document) override;
  // A record for "Package" (exactly); no node for any other element.
  [[nodiscard]] int32_t CreateElement(XmlNodeI* parent, const StringC& name, const StringC* names,
                                      const StringC* values, int32_t count,
                                      XmlNodeI** node) override;
  StringC GetEntityText(const StringC&) override { return StringC(); }
};

// Whether a record's "Directory" text may name a package directory: one
// path component, not empty, not "." or "..", without "\", "/" or ":".
// The text comes from the catalogue file, which anyone able to edit it
// controls; every operation that turns it into a path (reading, storing,
// updating, committing, removing) asks this first, so a record cannot
// point outside its cache.
bool lod_IsPackageDirectoryName(const StringC& directory);
