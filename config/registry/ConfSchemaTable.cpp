// Configuration variables made from a schema table (see the header).
#include "config/registry/ConfSchemaTable.h"

#include <string>
#include <string_view>
#include <vector>

#include "os/text/AsciiCase.h"

namespace {

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// False only where a name surely is not the one wanted: both ASCII and
// unequal ignoring the case of ASCII letters. A name beyond ASCII is left
// to the full comparison. Spares making a text of every name looked at.
bool MayBeName(const char* raw, std::string_view wanted, bool wantedAscii) {
  const std::string_view name = raw != nullptr ? std::string_view(raw) : std::string_view();
  if (!wantedAscii || !IsAscii(name)) return true;
  return EqualsIgnoringAsciiCase(name, wanted);
}

// The key path the table declares above variable: its nodes' own names
// joined by "\".
std::string DeclaredParentPath(const ConfVarC& variable) {
  std::vector<const char*> names;
  for (const ConfVarC* node = variable.Parent(); node != nullptr; node = node->Parent()) {
    names.push_back(node->GetRawName());
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (*it == nullptr || **it == '\0') continue;
    if (!path.empty()) path += '\\';
    path += *it;
  }
  return path;
}

bool SameText(const StringC& a, const StringC& b) {
  return a.Length() == b.Length() && a.CompareIgnoreCase(b) == 0;
}

std::unique_ptr<ConfVarC> MakeVariable(const ConfSchemaRowT& row, ConfVarContextC* context,
                                       ConfVarC* parent,
                                       ConfSchemaTableC::OwnStringMakerT ownString) {
  const StringC text = (row.flags & kConfVarHasDefault) != 0 && row.text != nullptr
                           ? StringC(row.text, "utf8")
                           : StringC();
  switch (row.kind) {
    case ConfSchemaRowT::kNode:
      return std::make_unique<ConfVarC>(context, parent, row.name, row.legacyName, row.copyMode,
                                        row.flags, row.rootFlag);
    case ConfSchemaRowT::kString:
      return std::make_unique<ConfVarStringC>(context, parent, row.alias, row.name,
                                              row.environmentName, row.flags, row.rootFlag,
                                              row.legacyName, row.copyMode, text);
    case ConfSchemaRowT::kOwnString:
      if (ownString != nullptr) return ownString(row, context, parent, text);
      return std::make_unique<ConfVarStringC>(context, parent, row.alias, row.name,
                                              row.environmentName, row.flags, row.rootFlag,
                                              row.legacyName, row.copyMode, text);
    case ConfSchemaRowT::kBoolean:
      return std::make_unique<ConfVarBooleanC>(context, parent, row.alias, row.name,
                                               row.environmentName, row.flags, row.rootFlag,
                                               row.legacyName, row.copyMode, row.number != 0);
    case ConfSchemaRowT::kInt32:
      return std::make_unique<ConfVarInt32C>(
          context, parent, row.alias, row.name, row.environmentName, row.flags, row.rootFlag,
          row.legacyName, row.copyMode, static_cast<int32_t>(row.number),
          static_cast<int32_t>(row.minimum), static_cast<int32_t>(row.maximum));
    case ConfSchemaRowT::kUInt32:
      return std::make_unique<ConfVarUInt32C>(
          context, parent, row.alias, row.name, row.environmentName, row.flags, row.rootFlag,
          row.legacyName, row.copyMode, static_cast<uint32_t>(row.number),
          static_cast<uint32_t>(row.minimum), static_cast<uint32_t>(row.maximum));
    case ConfSchemaRowT::kStringList:
      return std::make_unique<ConfVarStringArrayC>(context, parent, row.alias, row.name,
                                                   row.environmentName, row.flags, row.rootFlag,
                                                   row.legacyName, row.copyMode, nullptr);
  }
  return nullptr;
}

}  // namespace

ConfSchemaTableC::ConfSchemaTableC(const ConfSchemaRowT* rows, int32_t count,
                                   OwnStringMakerT ownString)
    : context_(std::make_unique<ConfVarContextC>()) {
  std::vector<ConfVarC*> nodes;
  objects_.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const ConfSchemaRowT& row = rows[i];
    ConfVarC* parent = row.parent >= 0 ? nodes[static_cast<size_t>(row.parent)] : nullptr;
    objects_.push_back(MakeVariable(row, context_.get(), parent, ownString));
    if (row.kind == ConfSchemaRowT::kNode) nodes.push_back(objects_.back().get());
  }
  context_->MakeOverrideMap();
}

ConfSchemaTableC::~ConfSchemaTableC() {
  // Reverse table order, then the context.
  while (!objects_.empty()) objects_.pop_back();
}

ConfVarC* ConfSchemaTableC::Find(const StringC& keyPath, const StringC& valueName) const {
  const std::string wanted = valueName.ToStdString();
  const bool wantedAscii = IsAscii(wanted);
  for (const auto& object : objects_) {
    if (object->Type() != ConfVarC::kNode && MayBeName(object->GetRawName(), wanted, wantedAscii) &&
        SameText(object->GetName(), valueName) && SameText(object->GetParentPath(), keyPath)) {
      return object.get();
    }
  }
  return nullptr;
}

ConfVarC* ConfSchemaTableC::FindDeclared(std::string_view keyPath,
                                         std::string_view valueName) const {
  for (const auto& object : objects_) {
    const char* name = object->GetRawName();
    if (object->Type() != ConfVarC::kNode && name != nullptr &&
        EqualsIgnoringAsciiCase(name, valueName) &&
        EqualsIgnoringAsciiCase(DeclaredParentPath(*object), keyPath)) {
      return object.get();
    }
  }
  return nullptr;
}

ConfVarC* ConfSchemaTableC::FindNode(const StringC& keyPath) const {
  for (const auto& object : objects_) {
    if (object->Type() != ConfVarC::kNode) continue;
    const StringC above = object->GetParentPath();
    const StringC own =
        above.IsEmpty() ? object->GetName() : above + StringC("\\", "ascii") + object->GetName();
    if (SameText(own, keyPath)) return object.get();
  }
  return nullptr;
}
