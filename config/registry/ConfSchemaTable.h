// A configuration schema built from a table: one row per key node or
// value, parents before children, made into configuration variables
// (ConfVarC.h) in table order. The agent's registry schema (ConfSchema.h)
// and the upload library's product-wide schema are two such tables.
//
// Making a table first makes the variables' context, which reads the
// alternate hives, then the variables, then the override map; it is
// destroyed in reverse order.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "config/registry/ConfVarC.h"

// One row of a schema table.
struct ConfSchemaRowT {
  // kOwnString: a string variable of a class the schema supplies through
  // its maker (ConfSchemaTableC::OwnStringMakerT).
  enum KindE : uint8_t { kNode, kString, kBoolean, kInt32, kUInt32, kStringList, kOwnString };
  KindE kind;
  int16_t parent;  // ordinal of the parent node; -1 for the root
  const char* name;
  const char* legacyName;
  const char* copyMode;
  const char* environmentName;
  uint32_t flags;
  bool rootFlag;
  const char* alias;
  const char* text;  // string default
  int64_t number;    // boolean or integer default
  int64_t minimum;
  int64_t maximum;
};

class ConfSchemaTableC {
 public:
  // Makes the variable of a kOwnString row under parent, with its default
  // text.
  using OwnStringMakerT = std::unique_ptr<ConfVarC> (*)(const ConfSchemaRowT& row,
                                                        ConfVarContextC* context, ConfVarC* parent,
                                                        StringC text);

  // Parents are node ordinals (nodes counted from 0 in table order). A
  // string's default is the row's "utf8" text when its flags declare a
  // default, else the empty text.
  ConfSchemaTableC(const ConfSchemaRowT* rows, int32_t count, OwnStringMakerT ownString = nullptr);
  ~ConfSchemaTableC();
  ConfSchemaTableC(const ConfSchemaTableC&) = delete;
  ConfSchemaTableC& operator=(const ConfSchemaTableC&) = delete;

  ConfVarContextC& Context() { return *context_; }
  // Every variable in table order.
  const std::vector<std::unique_ptr<ConfVarC>>& Objects() const { return objects_; }
  // The value named valueName (ignoring case) whose parent's plain key
  // path is keyPath (ignoring case); null when there is none.
  ConfVarC* Find(const StringC& keyPath, const StringC& valueName) const;
  // The node of that plain key path; null when there is none.
  ConfVarC* FindNode(const StringC& keyPath) const;
  // The value declared as valueName below the nodes declared as keyPath
  // ("SOFTWARE\Tessvale Corp\Tessvale\Common"), compared as the table
  // spells them, byte for byte but for the case of ASCII letters; null
  // when the table declares none. Unlike Find it reads no name in the
  // ANSI code page, so a code page that spells "" or a letter otherwise
  // cannot hide a value the program looks for by its declared name.
  ConfVarC* FindDeclared(std::string_view keyPath, std::string_view valueName) const;

 private:
  std::unique_ptr<ConfVarContextC> context_;
  std::vector<std::unique_ptr<ConfVarC>> objects_;
};
