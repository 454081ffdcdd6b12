// A reader that writes every event it receives as one line of text, so
// tests can compare whole event sequences. Adjacent character data and
// adjacent default data are merged: expat splits runs wherever its input
// blocks end, which says nothing about the document.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "xml/XmlParserC.h"

namespace xmltest {

class EventRecorderC : public XmlParserC {
 public:
  // With filter set, the reader asks for the entity-reference event and
  // answers from answers_ (name to answer and text), -1 for other names.
  explicit EventRecorderC(bool filter, const char* encoding = "")
      : XmlParserC(StringC(encoding, "utf8")) {
    if (filter) ReportEntityReferences();
  }

  std::map<std::string, std::pair<int, std::string>> answers_;
  std::vector<std::string> events_;
  // Entity-reference events, kept apart from the others unless
  // inlineReferences_ is set.
  std::vector<std::string> references_;
  bool inlineReferences_ = false;

  void StartElement(const StringC& name, const StringC* names, const StringC* values,
                    int count) override {
    std::string line = "S " + name.ToStdString();
    for (int i = 0; i < count; ++i) {
      line += " " + names[i].ToStdString() + "=[" + values[i].ToStdString() + "]";
    }
    Add(line);
  }
  void EndElement(const StringC& name) override { Add("E " + name.ToStdString()); }
  void CharacterData(const StringC& text) override { Merge('C', text.ToStdString()); }
  void Default(const StringC& text) override { Merge('D', text.ToStdString()); }
  void ProcessingInstruction(const StringC& target, const StringC& data) override {
    Add("P " + target.ToStdString() + " [" + data.ToStdString() + "]");
  }
  void Comment(const StringC& text) override { Add("M [" + text.ToStdString() + "]"); }
  void UnparsedEntityDecl(const StringC& name, const StringC& base, const StringC& systemId,
                          const StringC& publicId, const StringC& notation) override {
    Add("U " + name.ToStdString() + " [" + base.ToStdString() + "] [" + systemId.ToStdString() +
        "] [" + publicId.ToStdString() + "] " + notation.ToStdString());
  }
  void HandleStartCdataSection() override { Add("<CDATA"); }
  void HandleEndCdataSection() override { Add("CDATA>"); }
  int EntityReference(bool inAttribute, const StringC& name, StringC& text) override {
    const std::string key = name.ToStdString();
    references_.push_back((inAttribute ? "A " : "R ") + key);
    if (inlineReferences_) Add((inAttribute ? "A " : "R ") + key);
    auto found = answers_.find(key);
    if (found == answers_.end()) return -1;
    text = StringC::FromUtf8(found->second.second);
    return found->second.first;
  }

  // Feeds the document in blocks of the given size. Returns the parser's
  // error code, 0 for success.
  int Feed(const std::string& document, size_t block) {
    for (size_t at = 0; at < document.size(); at += block) {
      size_t size = std::min(block, document.size() - at);
      if (Parse(document.data() + at, static_cast<int>(size), false) == 0) return GetErrorCode();
    }
    return Parse(nullptr, 0, true) == 0 ? GetErrorCode() : 0;
  }

 private:
  void Add(std::string line) { events_.push_back(std::move(line)); }
  void Merge(char kind, const std::string& text) {
    if (!events_.empty() && events_.back()[0] == kind) {
      events_.back() += text;
    } else {
      events_.push_back(std::string(1, kind) + " " + text);
    }
  }
};

}  // namespace xmltest
