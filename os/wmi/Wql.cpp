// The WQL subset: a small tokenizer and a parser of one statement form.
#include "os/wmi/Wql.h"

#include "os/status/StatusCodes.h"

namespace {

// Parses one SELECT statement into a WqlQueryT, then tests objects against its conditions and
// trims them to its columns. TokenizerC hands out tokens in a single forward pass, and ParseWql
// checks each one as it arrives, with no step back. The WqlQueryT filled there is what WqlMatches
// and WqlProject read. Matching has to come before projection, because projection drops properties
// that a condition may still name.
constexpr int32_t kInvalid = kWbemEInvalidQuery;

// For kWord and kText, text holds the characters with quotes and escapes removed. The default kEnd
// marks the end of the input, and kBad is a token that no grammar position accepts.
struct TokenT {
  enum Kind { kEnd, kWord, kText, kStar, kComma, kEquals, kBad } kind = kEnd;
  std::u16string text;
};

// Dots and hyphens count as word characters so that -5 arrives as one token; IsName and IsNumber
// later decide which words are acceptable.
bool IsWordChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'_' || c == u'.' || c == u'-' || c > 0x7F;
}

class TokenizerC {
 public:
  explicit TokenizerC(std::u16string_view text) : text_(text) {}

  TokenT Next() {
    while (pos_ < text_.size() && (text_[pos_] == u' ' || text_[pos_] == u'\t' ||
                                   text_[pos_] == u'\r' || text_[pos_] == u'\n')) {
      ++pos_;
    }
    TokenT token;
    if (pos_ >= text_.size()) return token;
    char16_t c = text_[pos_];
    if (c == u'*' || c == u',' || c == u'=') {
      ++pos_;
      token.kind = c == u'*' ? TokenT::kStar : c == u',' ? TokenT::kComma : TokenT::kEquals;
      return token;
    }
    if (c == u'\'' || c == u'"') {
      ++pos_;
      while (pos_ < text_.size() && text_[pos_] != c) {
        // A backslash gives way to the character after it, so 'it\'s' yields it's and the escaped
        // quote does not end the literal.
        if (text_[pos_] == u'\\' && pos_ + 1 < text_.size()) ++pos_;
        token.text += text_[pos_++];
      }
      if (pos_ >= text_.size()) {
        token.kind = TokenT::kBad;  // the literal never ends
        return token;
      }
      ++pos_;
      token.kind = TokenT::kText;
      return token;
    }
    if (!IsWordChar(c)) {
      token.kind = TokenT::kBad;
      return token;
    }
    while (pos_ < text_.size() && IsWordChar(text_[pos_])) token.text += text_[pos_++];
    token.kind = TokenT::kWord;
    return token;
  }

 private:
  std::u16string_view text_;
  size_t pos_ = 0;
};

bool IsKeyword(const TokenT& token, std::u16string_view keyword) {
  return token.kind == TokenT::kWord && WmiEqualsIgnoringCase(token.text, keyword);
}

// Refuses words that the tokenizer lets through for the sake of numbers, such as 1.5, a-b or 7up.
bool IsName(const TokenT& token) {
  if (token.kind != TokenT::kWord || token.text.empty()) return false;
  char16_t first = token.text[0];
  if (first >= u'0' && first <= u'9') return false;
  for (char16_t c : token.text) {
    if (c == u'.' || c == u'-') return false;
  }
  return true;
}

// Accepts whole numbers: -12 passes, while a lone hyphen and 1.5 fail.
bool IsNumber(std::u16string_view text) {
  size_t start = !text.empty() && text[0] == u'-' ? 1 : 0;
  if (start >= text.size()) return false;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
  }
  return true;
}

}  // namespace

int32_t ParseWql(std::u16string_view text, WqlQueryT* query) {
  *query = WqlQueryT{};
  TokenizerC tokens(text);
  TokenT token = tokens.Next();
  if (!IsKeyword(token, u"SELECT")) return kInvalid;
  token = tokens.Next();
  if (token.kind == TokenT::kStar) {
    token = tokens.Next();
  } else {
    for (;;) {
      // Refusing FROM as a column name catches an empty list and a trailing comma, as in SELECT A,
      // FROM B.
      if (!IsName(token) || IsKeyword(token, u"FROM")) return kInvalid;
      query->properties.push_back(token.text);
      token = tokens.Next();
      if (token.kind != TokenT::kComma) break;
      token = tokens.Next();
    }
  }
  if (!IsKeyword(token, u"FROM")) return kInvalid;
  token = tokens.Next();
  if (!IsName(token)) return kInvalid;
  query->className = token.text;
  token = tokens.Next();
  if (token.kind == TokenT::kEnd) return 0;
  if (!IsKeyword(token, u"WHERE")) return kInvalid;
  for (;;) {
    TokenT name = tokens.Next();
    if (!IsName(name)) return kInvalid;
    if (tokens.Next().kind != TokenT::kEquals) return kInvalid;
    TokenT value = tokens.Next();
    if (value.kind == TokenT::kWord) {
      if (IsKeyword(value, u"TRUE") || IsKeyword(value, u"FALSE")) {
        // Brings the word to the spelling WmiScalarText uses for booleans, so true and True give
        // the same condition.
        value.text = IsKeyword(value, u"TRUE") ? u"TRUE" : u"FALSE";
      } else if (!IsNumber(value.text)) {
        return kInvalid;
      }
    } else if (value.kind != TokenT::kText) {
      return kInvalid;
    }
    query->conditions.emplace_back(name.text, value.text);
    token = tokens.Next();
    if (token.kind == TokenT::kEnd) return 0;
    if (!IsKeyword(token, u"AND")) return kInvalid;
  }
}

bool WqlMatches(const WqlQueryT& query, const WmiObjectT& object) {
  for (const auto& [name, literal] : query.conditions) {
    // Declared outside the lookup because property may point into it until the comparison is done.
    std::optional<WmiPropertyT> system;
    const WmiPropertyT* property = object.Find(name);
    if (property == nullptr && (system = object.SystemProperty(name))) property = &*system;
    if (property == nullptr) return false;
    std::optional<std::u16string> text = WmiScalarText(property->value);
    // A null or array property has no scalar text, so it matches no literal, not even an empty
    // one.
    if (!text || !WmiEqualsIgnoringCase(*text, literal)) return false;
  }
  return true;
}

int32_t WqlProject(const WqlQueryT& query, WmiObjectT* object) {
  if (query.properties.empty()) return 0;
  std::vector<WmiPropertyT> kept;
  // The names are checked before anything is moved, so a refusal leaves the object whole.
  for (const std::u16string& name : query.properties) {
    if (name.size() > 2 && name[0] == u'_' && name[1] == u'_') continue;  // system property
    if (object->Find(name) == nullptr) return kInvalid;
  }
  for (WmiPropertyT& property : object->properties) {
    bool wanted = false;
    for (const std::u16string& name : query.properties)
      wanted |= WmiEqualsIgnoringCase(name, property.name);
    for (const std::u16string& key : object->keys)
      wanted |= WmiEqualsIgnoringCase(key, property.name);
    if (wanted) kept.push_back(std::move(property));
  }
  object->properties = std::move(kept);
  return 0;
}
