// The messages the validating parser records, as rows of the status table
// (kDtd*, os/status/StatusTable.def).
//
// With an interaction manager a coded message is the catalogue text of its
// code (the row's default text when the catalogue has none), formatted by
// the manager's string manager; otherwise, and always for a message without
// a catalogue entry of its own, the plain row's text formatted into the
// parser's 1024-byte message buffer (longer messages are cut). Arguments
// follow the conversions of the texts: %s a const char*, %c and %d an int.
#pragma once

#include <cstdint>

#include "os/status/StatusCodes.h"

struct DtdMessageT {
  // The catalogue code (with a manager).
  uint32_t code;
  // The row whose text is the wording without a manager.
  uint32_t plain;
  // False: the plain text in both cases.
  bool coded;
};

// The message part of a row's default text (without the selector and
// severity fields of the group form); the empty text for an unknown row.
const char* DtdMessageText(uint32_t row);

namespace dtd_msg {

// Tokenizer.
inline constexpr DtdMessageT kIllegalStringChar{kDtdIllegalStringChar, kDtdIllegalStringChar, true};
inline constexpr DtdMessageT kUnknownTagToken{kDtdUnknownTagToken, kDtdUnknownTagToken, true};
inline constexpr DtdMessageT kBadCommentStart{kDtdBadCommentStart, kDtdBadCommentStartText, true};
inline constexpr DtdMessageT kBadEntityUsage{kDtdBadEntityUsage, kDtdBadEntityUsageText, true};
inline constexpr DtdMessageT kBadNameChar{kDtdBadNameChar, kDtdBadNameCharText, true};
inline constexpr DtdMessageT kEntityRefSyntax{kDtdEntityRefSyntax, kDtdEntityRefSyntax, true};
inline constexpr DtdMessageT kMissingEntity{kDtdMissingEntity, kDtdMissingEntity, true};
inline constexpr DtdMessageT kExpected{kDtdExpected, kDtdExpected, true};
inline constexpr DtdMessageT kBadCharRef{kDtdBadCharRef, kDtdBadCharRefText, true};
inline constexpr DtdMessageT kUnterminatedString{kDtdUnterminatedString, kDtdUnterminatedString,
                                                 true};
inline constexpr DtdMessageT kEntityRecursion{kDtdEntityRecursion, kDtdEntityRecursion, true};
inline constexpr DtdMessageT kEntityTooDeep{kDtdEntityTooDeep, kDtdEntityTooDeep, true};
inline constexpr DtdMessageT kExpansionLimit{kDtdExpansionLimit, kDtdExpansionLimit, true};
inline constexpr DtdMessageT kNameTooLong{kDtdNameTooLong, kDtdNameTooLong, true};
inline constexpr DtdMessageT kStringTooLong{kDtdStringTooLong, kDtdStringTooLong, true};

// Content models.
inline constexpr DtdMessageT kIllegalModelToken{kDtdIllegalModelToken, kDtdIllegalModelToken, true};
inline constexpr DtdMessageT kExpectedParticle{kDtdExpectedParticleText, kDtdExpectedParticleText,
                                               false};
inline constexpr DtdMessageT kUnknownElement{kDtdUnknownElement, kDtdUnknownElement, true};
inline constexpr DtdMessageT kModelTooLarge{kDtdModelTooLarge, kDtdModelTooLarge, true};
inline constexpr DtdMessageT kGroupTooDeep{kDtdGroupTooDeep, kDtdGroupTooDeep, true};

// Declarations and attribute values.
inline constexpr DtdMessageT kUnknownDeclToken{kDtdUnknownDeclToken, kDtdUnknownDeclToken, true};
inline constexpr DtdMessageT kNotationNotDeclared{kDtdNotationNotDeclared, kDtdNotationNotDeclared,
                                                  true};
inline constexpr DtdMessageT kUnknownAttlistToken{kDtdUnknownAttlistToken, kDtdUnknownAttlistToken,
                                                  true};
inline constexpr DtdMessageT kExpectedDefault{kDtdExpectedDefault, kDtdExpectedDefault, true};
inline constexpr DtdMessageT kExpectedParen{kDtdExpectedParenText, kDtdExpectedParenText, false};
inline constexpr DtdMessageT kIllegalAttribute{kDtdIllegalAttribute, kDtdIllegalAttribute, true};
inline constexpr DtdMessageT kEntityNotFound{kDtdEntityNotFound, kDtdEntityNotFound, true};
inline constexpr DtdMessageT kAttributeMismatch{kDtdAttributeMismatch, kDtdAttributeMismatch, true};

// The grammar.
inline constexpr DtdMessageT kNotationDeclared{kDtdNotationDeclared, kDtdNotationDeclared, true};
inline constexpr DtdMessageT kUnknownDtdKeyword{kDtdUnknownDtdKeyword, kDtdUnknownDtdKeyword, true};
inline constexpr DtdMessageT kEntityRedefined{kDtdEntityRedefined, kDtdEntityRedefined, true};
inline constexpr DtdMessageT kExpectedDoctypeEnd{kDtdExpectedEnd, kDtdExpectedDoctypeEndText, true};
inline constexpr DtdMessageT kExpectedDeclEnd{kDtdExpectedEnd, kDtdExpectedEnd, true};
inline constexpr DtdMessageT kExpectedEndGot{kDtdExpectedEndGot, kDtdExpectedEndGot, true};
inline constexpr DtdMessageT kExpectedTagEnd{kDtdExpectedTagEnd, kDtdExpectedTagEnd, true};
inline constexpr DtdMessageT kExpectedEntityName{kDtdExpectedEntityName, kDtdExpectedEntityName,
                                                 true};
inline constexpr DtdMessageT kElementDeclared{kDtdElementDeclared, kDtdElementDeclared, true};
inline constexpr DtdMessageT kElementNotDeclared{kDtdElementNotDeclared, kDtdElementNotDeclared,
                                                 true};
inline constexpr DtdMessageT kContentMismatch{kDtdContentMismatch, kDtdContentMismatch, true};
inline constexpr DtdMessageT kBadContentToken{kDtdBadContentToken, kDtdBadContentTokenText, true};
inline constexpr DtdMessageT kExpectedPiEnd{kDtdExpectedPiEnd, kDtdExpectedPiEnd, true};
inline constexpr DtdMessageT kExpectedStringOrSystem{kDtdExpectedStringOrSystem,
                                                     kDtdExpectedStringOrSystem, true};
inline constexpr DtdMessageT kSystemOrPublic{kDtdSystemOrPublic, kDtdSystemOrPublic, true};
inline constexpr DtdMessageT kExpectedElementName{kDtdExpectedElementName, kDtdExpectedElementName,
                                                  true};
inline constexpr DtdMessageT kCloseTagMismatch{kDtdCloseTagMismatchText, kDtdCloseTagMismatchText,
                                               false};
inline constexpr DtdMessageT kExpectedBracket{kDtdExpectedBracketText, kDtdExpectedBracketText,
                                              false};
inline constexpr DtdMessageT kNestingTooDeep{kDtdNestingTooDeep, kDtdNestingTooDeep, true};
inline constexpr DtdMessageT kOutOfMemory{kDtdOutOfMemory, kDtdOutOfMemory, true};

}  // namespace dtd_msg
