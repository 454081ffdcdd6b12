// Node classes for the XML tests: each takes its element name (and a
// document its identifiers) at construction, and counts its destruction so
// tests can see that every node is released exactly once.
#pragma once

#include <string>

#include "common/text/StringC.h"
#include "xml/XmlNodes.h"

namespace xmltest {

// Destructions since the last Reset, across all test nodes.
inline int& Destroyed() {
  static int count = 0;
  return count;
}

// The name is held as a string shared with the parser's, as the agent's
// own node classes hold theirs.
template <typename BaseT>
class NamedM : public BaseT {
 public:
  explicit NamedM(const std::string& name) : name_(StringC::FromUtf8(name)) {}
  explicit NamedM(const StringC& name) : name_(name) {}
  ~NamedM() override { ++Destroyed(); }
  void GetName(StringC& name) override { name = name_; }

 private:
  StringC name_;
};

using ElementC = NamedM<XmlParentAndAttrsC>;
using LeafC = NamedM<XmlChildAndAttrsC>;
using TextC = NamedM<XmlChildAndTextC>;

class DocumentC : public XmlDocumentC {
 public:
  DocumentC(std::string name, std::string publicId = "", std::string systemId = "")
      : name_(std::move(name)), publicId_(std::move(publicId)), systemId_(std::move(systemId)) {}
  ~DocumentC() override { ++Destroyed(); }
  void GetName(StringC& name) override { name = StringC::FromUtf8(name_); }
  void GetPublicId(StringC& id) override { id = StringC::FromUtf8(publicId_); }
  void GetSystemId(StringC& id) override { id = StringC::FromUtf8(systemId_); }

 private:
  std::string name_;
  std::string publicId_;
  std::string systemId_;
};

inline StringC S(const char* utf8) { return StringC(utf8, "utf8"); }

}  // namespace xmltest
