// The interfaces of the inventory model: the entity (a named node with
// ordered text attributes and ordered child entities), the inventory
// document, and the XML-tree faces through which the XML writer writes them
// and the XML binder builds them from a file.
//
// Trackers and plug-ins hold entities and documents through these tables,
// so the slot orders are shared: only ever append. Status codes: 0, or a
// negative code; a null pointer argument gives E_INVALIDARG (0x80070057), a
// search without a match E_FAIL (0x80004005). Every operation that hands out
// an entity or a document through an out parameter adds a reference that
// the caller releases.
#pragma once

#include <cstdint>

#include "base/GuidT.h"
#include "common/text/StringC.h"
#include "foundation/context/KVXWYContextI.h"
#include "os/com/AutomationString.h"
#include "xml/XmlNodeI.h"

class MD5C;
class FileNameC;

// {890322A4-FFF9-11D3-A205-0020AF767658}
constexpr GuidT kIID_KVXWYTInventoryEntityI = {
    0x890322A4, 0xFFF9, 0x11D3, {0xA2, 0x05, 0x00, 0x20, 0xAF, 0x76, 0x76, 0x58}};
// {CCC84A82-00A1-11D4-A205-0020AF767658}
constexpr GuidT kIID_KVXWYTInventoryI = {
    0xCCC84A82, 0x00A1, 0x11D4, {0xA2, 0x05, 0x00, 0x20, 0xAF, 0x76, 0x76, 0x58}};

class KVXWYTInventoryEntityI : public KVXAttributeCollectionI {
 public:
  using KVXAttributeCollectionI::ExistsAttribute;
  using KVXAttributeCollectionI::GetAttribute;
  using KVXAttributeCollectionI::SetAttribute;

  // The automation face: each converts its automation strings and forwards
  // to the text face below.
  [[nodiscard]] virtual int32_t CreateEntity(BSTR name, KVXWYTInventoryEntityI** out) = 0;
  [[nodiscard]] virtual int32_t FindEntity(BSTR name, KVXWYTInventoryEntityI* after,
                                           KVXWYTInventoryEntityI** out) = 0;
  // Automation callers hold the entity as an IUnknown; it is asked for
  // KVXWYTInventoryEntityI first (E_NOINTERFACE when it is none).
  [[nodiscard]] virtual int32_t AddEntity(IUnknown* entity) = 0;
  [[nodiscard]] virtual int32_t RemoveEntity(IUnknown* entity) = 0;
  [[nodiscard]] virtual int32_t GetEntityCount(int32_t* count) = 0;
  [[nodiscard]] virtual int32_t GetName(BSTR* name) = 0;

  // The text face.
  // *value: the attribute's text, empty when there is none; 0 either way.
  [[nodiscard]] virtual int32_t GetAttribute(const StringC& name, StringC* value) = 0;
  // Cleans name and value; replaces an attribute of that name in place,
  // else appends one. 0.
  [[nodiscard]] virtual int32_t SetAttribute(const StringC& name, const StringC& value) = 0;
  [[nodiscard]] virtual int32_t ExistsAttribute(const StringC& name, bool* exists) = 0;
  // A new detached entity with that name; it is not added to this one.
  [[nodiscard]] virtual int32_t CreateEntity(const StringC& name, KVXWYTInventoryEntityI** out) = 0;
  // The first child after `after` (from the first child when null) named
  // `name` (any child when empty); E_FAIL and *out null when none.
  [[nodiscard]] virtual int32_t FindEntity(const StringC& name, KVXWYTInventoryEntityI* after,
                                           KVXWYTInventoryEntityI** out) = 0;
  // Links child after `after` (at the end when null) and takes a reference.
  // E_INVALIDARG, changing nothing, when child is already in a list, is this
  // entity or one of its ancestors, or when `after` is not a child.
  [[nodiscard]] virtual int32_t AddEntity(KVXWYTInventoryEntityI* child,
                                          KVXWYTInventoryEntityI* after) = 0;
  // Unlinks child when it is one of the children, then releases one
  // reference (also when it was in no list). E_INVALIDARG, changing nothing,
  // for a child in another entity's list.
  [[nodiscard]] virtual int32_t RemoveEntity(KVXWYTInventoryEntityI* child) = 0;
  // Feeds "<name ", then "name=value " per attribute, and with deep the
  // children in order, as "system-8" bytes.
  [[nodiscard]] virtual int32_t HashContent(MD5C* md5, bool deep) = 0;
  // The MD5 of HashContent as 32 lower-case hexadecimal digits; *digest is
  // set only on success.
  [[nodiscard]] virtual int32_t GetDigest(StringC* digest, bool deep) = 0;

 protected:
  ~KVXWYTInventoryEntityI() = default;
};

// The XML-tree face of an entity.
class TrkXmlParentI : public XmlParentI {
 public:
  // The entity's COM-style face with a reference.
  [[nodiscard]] virtual int32_t GetEntity(KVXWYTInventoryEntityI** out) = 0;
};

class KVXWYTInventoryI : public IUnknown {
 public:
  // Both give the root entity's face with a reference; the first forwards
  // to the second.
  [[nodiscard]] virtual int32_t GetRootEntity(KVXWYTInventoryEntityI** out) = 0;
  [[nodiscard]] virtual int32_t GetRootEntityFace(KVXWYTInventoryEntityI** out) = 0;
  // Compares this (current) inventory with the inventory file
  // previousFile and makes the delta document. Consumes this document:
  // afterwards (after a failure too) its children are only the unchanged
  // top-level entities.
  [[nodiscard]] virtual int32_t GenerateDelta(const FileNameC* previousFile,
                                              KVXWYTInventoryI** delta) = 0;

 protected:
  ~KVXWYTInventoryI() = default;
};

// The document face of an inventory, for the XML writer and the loader.
class TrkXmlDocumentI : public XmlDocumentI {
 public:
  [[nodiscard]] virtual int32_t GetInventory(KVXWYTInventoryI** out) = 0;
};
