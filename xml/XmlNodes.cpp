// The reusable node classes of the generic XML tree.
#include "xml/XmlNodes.h"

#include "xml/XmlStatus.h"

int32_t XmlTextC::AppendText(const StringC& text) {
  text_.Append(text);
  return 0;
}

int32_t XmlTextC::Write(XmlOutputStreamI* writer) {
  if (!text_.IsEmpty()) (void)writer->WriteText(text_);
  return 0;
}

XmlMappedAttributeC::~XmlMappedAttributeC() { HashTableC::Detach(this); }

bool XmlMappedAttributeC::KeyEquals(const void* key, HashTableC*) {
  const StringC& other = *static_cast<const StringC*>(key);
  return name_.Length() == other.Length() && name_.Compare(other) == 0;
}

XmlAttributeMapC::~XmlAttributeMapC() { DeleteAll(); }

uint32_t XmlAttributeMapC::Hash(const void* key) {
  return HashStringValue(*static_cast<const StringC*>(key));
}

int32_t XmlAttributeMapC::SetAttribute(const StringC& name, const StringC& value) {
  if (HashElemI* old = Remove(&name)) old->DeleteSelf();
  Insert(new XmlMappedAttributeC(name, value));
  return 0;
}

int32_t XmlAttributeMapC::WriteAttributes(XmlOutputStreamI* writer) {
  int32_t status = 0;
  HashIteratorC walk(this, true);
  for (HashElemI* element = walk.Next(&status); element != nullptr; element = walk.Next(&status)) {
    auto* attribute = static_cast<XmlMappedAttributeC*>(element);
    (void)writer->WriteAttribute(attribute->GetName(), attribute->GetValue());
  }
  return status;
}

const StringC* XmlAttributeMapC::FindAttribute(const StringC& name) {
  HashElemI* element = Find(&name);
  return element != nullptr ? &static_cast<XmlMappedAttributeC*>(element)->GetValue() : nullptr;
}

XmlNodeArrayC::~XmlNodeArrayC() {
  for (uint32_t i = Count(); i > 0; --i) DeleteAt(i - 1);
}

void XmlNodeArrayC::DeleteElement(void* object) { delete static_cast<XmlNodeI*>(object); }

int32_t XmlNodeArrayC::Append(XmlNodeI* child) {
  InsertObjectAt(Count(), child);
  return 0;
}

void XmlNodeArrayC::WriteChildren(XmlOutputStreamI* writer) {
  for (uint32_t i = 0; i < Count(); ++i) (void)writer->WriteNode(ChildAt(i));
}

int32_t AcceptOnlyOneSpace(const StringC& text) {
  return text.Length() == 1 && text.CharAt(0) == ' ' ? 0 : kXmlStatusNoText;
}

int32_t XmlParentC::WriteContent(XmlOutputStreamI* writer) {
  WriteChildren(writer);
  return 0;
}

int32_t XmlParentAndAttrsC::WriteContent(XmlOutputStreamI* writer) {
  (void)WriteAttributes(writer);
  WriteChildren(writer);
  return 0;
}

int32_t XmlChildAndAttrsC::AddChild(XmlNodeI*) { return kXmlStatusNoChildren; }

int32_t XmlChildAndAttrsC::WriteContent(XmlOutputStreamI* writer) {
  (void)WriteAttributes(writer);
  return 0;
}

int32_t XmlChildAndTextC::SetAttribute(const StringC&, const StringC&) {
  return kXmlStatusNoAttributes;
}

int32_t XmlChildAndTextC::AddChild(XmlNodeI*) { return kXmlStatusNoChildren; }

int32_t XmlChildAndTextC::WriteContent(XmlOutputStreamI* writer) { return Write(writer); }

int32_t XmlDocumentC::WriteContent(XmlOutputStreamI* writer) {
  (void)WriteAttributes(writer);
  WriteChildren(writer);
  return 0;
}
