// The event parser wrapper over expat.
// expat declares the settings of its guard against entity amplification
// only to builds that say the library parses document types, as Debian's
// does.
#define XML_DTD 1
#include "xml/XmlParserC.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/WordHash.h"
#include "common/errors/ErrBufI.h"
#include "common/vrdcmn/Vrdcmn.h"
#include "platform/FileNameC.h"
#include "platform/FileServiceC.h"
#include "platform/streams/FileStreamC.h"
#include "platform/streams/InputStreamC.h"
#include "xml/XmlEntityBounds.h"
#include "xml/XmlEntityFilterC.h"
#include "xml/XmlNodeStoreC.h"
#include "xml/XmlStatus.h"

namespace {

constexpr int32_t kShareRead = 1;
// The buffer of this size lives on the stack in ParseXmlStream. A block may end in the middle of a
// tag or a character, because expat keeps the unfinished rest until the next call.
constexpr int kStreamBlock = 4096;

// The cast is right only because the constructor registers this as an XmlExpatParserC pointer.
// Registering a derived class pointer instead could give a wrong address where that class has
// several bases.
XmlExpatParserC* Reader(void* data) { return static_cast<XmlExpatParserC*>(data); }

}  // namespace

// The trampolines from expat to the virtual operations.
class XmlExpatHandlersC {
 public:
  // An exception of any type is recorded as "out of memory"; its own message or type goes no
  // further.
  static void Abort(XmlExpatParserC* reader) { reader->Abort(XML_ERROR_NO_MEMORY); }
  static XML_Parser Parser(XmlExpatParserC* reader) { return reader->parser_; }
};

namespace {

// No exception may cross expat: one that escapes a handler stops the parse
// with "out of memory", the only failure our handlers meet themselves.
template <typename FnT>
void Guard(void* data, FnT&& call) {
  try {
    call(Reader(data));
  } catch (...) {
    XmlExpatHandlersC::Abort(Reader(data));
  }
}

// The variant for handlers whose result expat acts on. After an exception the caller's failed
// value is returned, which is 0 in the three uses below, and 0 tells expat to stop with an error.
template <typename FnT>
int GuardResult(void* data, int failed, FnT&& call) {
  try {
    return call(Reader(data));
  } catch (...) {
    XmlExpatHandlersC::Abort(Reader(data));
    return failed;
  }
}

// The attribute count belongs to the start tag expat is reporting, so it has to be fetched here,
// during the callback.
void OnStartElement(void* data, const XML_Char* name, const XML_Char** attributes) {
  Guard(data, [&](XmlExpatParserC* r) {
    r->HandleStartElement(name, attributes,
                          XML_GetSpecifiedAttributeCount(XmlExpatHandlersC::Parser(r)));
  });
}
void OnEndElement(void* data, const XML_Char* name) {
  Guard(data, [&](XmlExpatParserC* r) { r->HandleEndElement(name); });
}
void OnCharacterData(void* data, const XML_Char* bytes, int length) {
  Guard(data, [&](XmlExpatParserC* r) { r->HandleCharacterData(bytes, length); });
}
void OnProcessingInstruction(void* data, const XML_Char* target, const XML_Char* text) {
  Guard(data, [&](XmlExpatParserC* r) { r->HandleProcessingInstruction(target, text); });
}
void OnComment(void* data, const XML_Char* text) {
  Guard(data, [&](XmlExpatParserC* r) { r->HandleComment(text); });
}
void OnStartCdata(void* data) {
  Guard(data, [&](XmlExpatParserC* r) { r->HandleStartCdataSection(); });
}
void OnEndCdata(void* data) {
  Guard(data, [&](XmlExpatParserC* r) { r->HandleEndCdataSection(); });
}
void OnDefault(void* data, const XML_Char* bytes, int length) {
  Guard(data, [&](XmlExpatParserC* r) { r->HandleDefault(bytes, length); });
}
void OnUnparsedEntityDecl(void* data, const XML_Char* name, const XML_Char* base,
                          const XML_Char* systemId, const XML_Char* publicId,
                          const XML_Char* notation) {
  Guard(data, [&](XmlExpatParserC* r) {
    r->HandleUnparsedEntityDecl(name, base, systemId, publicId, notation);
  });
}
void OnNotationDecl(void* data, const XML_Char* name, const XML_Char* base,
                    const XML_Char* systemId, const XML_Char* publicId) {
  Guard(data, [&](XmlExpatParserC* r) { r->HandleNotationDecl(name, base, systemId, publicId); });
}
void OnStartNamespace(void* data, const XML_Char* prefix, const XML_Char* uri) {
  Guard(data, [&](XmlExpatParserC* r) { r->HandleStartNamespaceDecl(prefix, uri); });
}
void OnEndNamespace(void* data, const XML_Char* prefix) {
  Guard(data, [&](XmlExpatParserC* r) { r->HandleEndNamespaceDecl(prefix); });
}
int OnNotStandalone(void* data) {
  return GuardResult(data, 0, [&](XmlExpatParserC* r) { return r->HandleNotStandalone(); });
}
// Unlike the other handlers this one receives the parser in place of the user data, so the reader
// is looked up through XML_GetUserData.
int OnExternalEntityRef(XML_Parser parser, const XML_Char* context, const XML_Char* base,
                        const XML_Char* systemId, const XML_Char* publicId) {
  return GuardResult(XML_GetUserData(parser), 0, [&](XmlExpatParserC* r) {
    return r->HandleExternalEntityRef(context, base, systemId, publicId);
  });
}
// The data pointer here is the one given to XML_SetUnknownEncodingHandler, not the parser's user
// data; InstallHandlers passes this for both.
int OnUnknownEncoding(void* data, const XML_Char* name, XML_Encoding* info) {
  return GuardResult(data, 0,
                     [&](XmlExpatParserC* r) { return r->HandleUnknownEncoding(name, info); });
}

// expat passes null for parts a declaration does not have, such as a missing public identifier.
// They become empty strings, so the StringC operations cannot tell an absent part from an empty
// one.
StringC Text(const char* utf8) { return utf8 != nullptr ? StringC(utf8, "utf8") : StringC(); }

// expat hands out names, values and character data as well-formed UTF-8,
// so they are taken without decoding them again; while a document loads,
// in the load's store.
StringC Checked(const char* bytes, size_t length) { return XmlNodeStoreC::MakeText(bytes, length); }

}  // namespace

// A null or empty encoding lets expat work out the encoding from the document; any other name
// overrides what the document declares. encoding_ keeps the name for the entity filter, which is
// not made until the first Parse.
XmlExpatParserC::XmlExpatParserC(const char* encoding)
    : parser_(XML_ParserCreate(encoding != nullptr && *encoding != '\0' ? encoding : nullptr)),
      encoding_(encoding != nullptr ? encoding : "") {
  // A constructor has no status to return, so the failure is kept in ownError_. Parse then returns
  // 0 before it touches the null parser, and GetErrorCode reports the cause.
  if (parser_ == nullptr) {
    ownError_ = XML_ERROR_NO_MEMORY;
    return;
  }
  // Handlers run only inside Parse, when the derived object is complete, so registering this
  // during construction still reaches the overrides.
  XML_SetUserData(parser_, this);
  InstallHandlers();
#if XML_MAJOR_VERSION > 2 || (XML_MAJOR_VERSION == 2 && XML_MINOR_VERSION >= 4)
  // The bound every reader keeps on entity expansion (xml/XmlEntityBounds.h);
  // a library without document types expands no entity and refuses it.
  (void)XML_SetBillionLaughsAttackProtectionActivationThreshold(
      parser_, static_cast<unsigned long long>(kXmlMaxExpandedBytes));
#endif
}

XmlExpatParserC::~XmlExpatParserC() {
  // The filter was built on parser_, so it is destroyed before the parser is freed.
  filter_.reset();
  if (parser_ != nullptr) XML_ParserFree(parser_);
}

void XmlExpatParserC::InstallHandlers() {
  XML_SetElementHandler(parser_, OnStartElement, OnEndElement);
  XML_SetCharacterDataHandler(parser_, OnCharacterData);
  XML_SetProcessingInstructionHandler(parser_, OnProcessingInstruction);
  XML_SetCommentHandler(parser_, OnComment);
  XML_SetCdataSectionHandler(parser_, OnStartCdata, OnEndCdata);
  // The form that does not expand internal entities: a declared entity
  // left to expat reaches HandleDefault as written.
  XML_SetDefaultHandler(parser_, OnDefault);
  XML_SetUnparsedEntityDeclHandler(parser_, OnUnparsedEntityDecl);
  XML_SetNotationDeclHandler(parser_, OnNotationDecl);
  XML_SetNamespaceDeclHandler(parser_, OnStartNamespace, OnEndNamespace);
  XML_SetNotStandaloneHandler(parser_, OnNotStandalone);
  XML_SetExternalEntityRefHandler(parser_, OnExternalEntityRef);
  XML_SetUnknownEncodingHandler(parser_, OnUnknownEncoding, this);
}

// Only the first error is kept, so a later failure cannot hide the cause. Once it is set, every
// later Parse returns 0 at once.
void XmlExpatParserC::Abort(int errorCode) {
  if (ownError_ == 0) ownError_ = errorCode;
  // XML_FALSE makes the stop final: the parse cannot be resumed. expat may still deliver a few
  // events after this call, such as the end of an empty element, so handlers must cope with being
  // called once more.
  if (parser_ != nullptr) XML_StopParser(parser_, XML_FALSE);
}

// Has an effect only before the first Parse, which decides whether input goes through the filter
// or straight to expat. A later call is ignored without notice, since switching in the middle of a
// document would split it between the two paths.
void XmlExpatParserC::ReportEntityReferences() {
  if (!started_) reportEntities_ = true;
}

// Like ReportEntityReferences, ignored once parsing has started.
void XmlExpatParserC::LimitStartTags(uint64_t bytes) {
  if (!started_) startTagLimit_ = bytes;
}

// Feeds one block and returns 1 for success or 0 for failure, with the reason in GetErrorCode. The
// last call of a document must pass final as true, or expat never checks that the document is
// complete.
int XmlExpatParserC::Parse(const char* bytes, int length, bool final) {
  started_ = true;
  if (ownError_ != 0) return 0;
  try {
    if (reportEntities_) {
      // The filter is made on the first block and kept, because it has to see the document as one
      // continuous input.
      if (filter_ == nullptr) {
        filter_ = std::make_unique<XmlEntityFilterC>(*this, parser_, encoding_.c_str());
      }
      // ownError_ is tested again after the call: an Abort during this block counts as failure
      // even when the parsing call itself reports success.
      return filter_->Parse(bytes, length, final) != 0 && ownError_ == 0 ? 1 : 0;
    }
    return XML_Parse(parser_, bytes, length, final ? XML_TRUE : XML_FALSE) != XML_STATUS_ERROR &&
                   ownError_ == 0
               ? 1
               : 0;
  } catch (...) {
    // Handler exceptions are already caught in Guard; this covers what is thrown outside expat,
    // such as a failed allocation of the filter.
    Abort(XML_ERROR_NO_MEMORY);
    return 0;
  }
}

// The order matters: after Abort, expat itself knows only that it was stopped, so the recorded
// reason goes first, then the filter's, and expat's own code last.
int XmlExpatParserC::GetErrorCode() const {
  if (ownError_ != 0) return ownError_;
  if (filter_ != nullptr && filter_->OwnError() != 0) return filter_->OwnError();
  return parser_ != nullptr ? static_cast<int>(XML_GetErrorCode(parser_)) : XML_ERROR_NO_MEMORY;
}

uint32_t XmlExpatParserC::GetCurrentLine() const {
  if (parser_ == nullptr) return 0;
  auto line = static_cast<uint32_t>(XML_GetCurrentLineNumber(parser_));
  // With a filter, expat's position refers to the text the filter handed on, so the filter
  // translates it to a position in the input.
  return filter_ != nullptr ? filter_->Line(line) : line;
}

uint32_t XmlExpatParserC::GetCurrentColumn() const {
  if (parser_ == nullptr) return 0;
  auto line = static_cast<uint32_t>(XML_GetCurrentLineNumber(parser_));
  auto column = static_cast<uint32_t>(XML_GetCurrentColumnNumber(parser_));
  // The filter needs the line as well as the column to translate a column.
  return filter_ != nullptr ? filter_->Column(line, column) : column;
}

// The defaults ignore their events, so a derived reader overrides just those it needs.
void XmlExpatParserC::HandleStartElement(const char*, const char**, int) {}
void XmlExpatParserC::HandleEndElement(const char*) {}
void XmlExpatParserC::HandleCharacterData(const char*, int) {}
void XmlExpatParserC::HandleProcessingInstruction(const char*, const char*) {}
void XmlExpatParserC::HandleComment(const char*) {}
void XmlExpatParserC::HandleStartCdataSection() {}
void XmlExpatParserC::HandleEndCdataSection() {}
void XmlExpatParserC::HandleDefault(const char*, int) {}
void XmlExpatParserC::HandleUnparsedEntityDecl(const char*, const char*, const char*, const char*,
                                               const char*) {}
void XmlExpatParserC::HandleNotationDecl(const char*, const char*, const char*, const char*) {}
void XmlExpatParserC::HandleStartNamespaceDecl(const char*, const char*) {}
void XmlExpatParserC::HandleEndNamespaceDecl(const char*) {}
// 1 lets the parse go on; 0 would end it with the "not standalone" error.
int XmlExpatParserC::HandleNotStandalone() { return 1; }
int XmlExpatParserC::HandleExternalEntityRef(const char*, const char*, const char*, const char*) {
  // 1 tells expat the reference was dealt with, so by default an external entity is passed over
  // without being opened and the parse goes on.
  return 1;
}
int XmlExpatParserC::HandleEntityReference(bool, const char*, char**, int* length) {
  *length = 0;
  // Only the length is set; the text pointer is left as the caller had it, so it must not be read
  // after this answer.
  return -1;
}

bool XmlExpatParserC::LeavesPredefinedEntitiesToExpat() const { return false; }
// 0 means the encoding is not supported, which makes expat fail with its unknown encoding error.
int XmlExpatParserC::HandleUnknownEncoding(const char*, XML_Encoding*) { return 0; }

// An empty encoding leaves the choice to expat, as the base constructor treats empty like null.
XmlParserC::XmlParserC(const StringC& encoding) : XmlExpatParserC(encoding.ToUtf8()) {}

namespace {

// The 32-bit FNV-1a hash, with the multiplication meant to wrap. The cast to uint8_t keeps bytes
// above 0x7F from being sign-extended into the upper bits. The result only picks a cache slot, so
// collisions cost time, not correctness.
uint32_t Fnv1a(const char* bytes, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<uint8_t>(bytes[i])) * 16777619u;
  return hash;
}

}  // namespace

// Each slot holds one text. The full bytes are compared, so two texts that fall into the same slot
// replace each other and are never mixed up. The returned reference points into the slot and holds
// only until another text takes it over; callers that keep the value must copy it.
const StringC& XmlParserC::Cached(NameEntryT& entry, const char* bytes, size_t length) {
  if (entry.bytes.size() != length || entry.bytes.compare(0, length, bytes, length) != 0) {
    entry.bytes.assign(bytes, length);
    entry.value = Checked(bytes, length);
  }
  return entry.value;
}

const StringC& XmlParserC::Name(const char* name) {
  // Documents repeat a few element and attribute names over and over: a
  // small cache hands out shared copies instead of new strings.
  const size_t length = std::strlen(name);
  return Cached(names_[Fnv1a(name, length) % kNameCacheSize], name, length);
}

void XmlParserC::AppendValue(std::vector<StringC>& values, const char* value) {
  // Short values repeat too (flags, kinds, sources of evidence, numbers):
  // those found in the cache are shared; longer ones are mostly unique and
  // made in their place.
  const size_t length = std::strlen(value);
  // A value of exactly kCachedValueBytes bytes is still cached.
  if (length > kCachedValueBytes) {
    values.push_back(Checked(value, length));
    return;
  }
  values.push_back(Cached(values_[Fnv1a(value, length) % kValueCacheSize], value, length));
}

// The reference is good only until the next call, which may overwrite longText_ or the same cache
// slot.
const StringC& XmlParserC::SharedText(const char* bytes, size_t length) {
  if (length > kCachedTextBytes) {
    longText_ = Checked(bytes, length);
    return longText_;
  }
  // Texts of up to 64 bytes are hashed for every run of character data:
  // eight bytes at a time.
  return Cached(texts_[WordHash(bytes, length) % kTextCacheSize], bytes, length);
}

void XmlParserC::HandleStartElement(const char* name, const char** attributes, int specified) {
  // expat counts names and values separately: 4 means two attributes, at indexes 0 to 3 as name,
  // value, name, value. Attributes filled in from defaults in the document type follow the
  // specified ones and are not passed on.
  const auto count = static_cast<size_t>(specified / 2);
  std::vector<StringC>& names = attributeNames_;
  std::vector<StringC>& values = attributeValues_;
  // The values are emptied on every way out: they belong to this element
  // only. The names stay, as the name cache holds them anyway: elements
  // of one kind repeat their names, which then need no new reference.
  struct ClearT {
    std::vector<StringC>& values;
    ~ClearT() { values.clear(); }
  } clear{values};
  values.clear();
  // The vector grows but never shrinks. After an element with three attributes, one with a single
  // attribute still finds old names at indexes 1 and 2, so receivers must go by the count.
  if (names.size() < count) names.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const StringC& attributeName = Name(attributes[2 * i]);
    // Comparing the shared representation is enough here: equal pointers mean the same string, and
    // a name that was evicted and made anew is simply assigned again. The copy is needed because
    // the next Name call may reuse the slot.
    if (names[i].Impl() != attributeName.Impl()) names[i] = attributeName;
    AppendValue(values, attributes[2 * i + 1]);
  }
  // The arrays are valid only during this call: the values are cleared on return and the names
  // overwritten by later elements. An override must copy what it wants to keep.
  StartElement(Name(name), names.data(), values.data(), static_cast<int>(count));
}

void XmlParserC::HandleEndElement(const char* name) { EndElement(Name(name)); }

void XmlParserC::HandleCharacterData(const char* bytes, int length) {
  // expat may deliver one text in several runs, for instance around line ends or block boundaries,
  // so CharacterData can be called more than once for it. A negative length counts as 0 instead of
  // turning into a huge size_t.
  CharacterData(Checked(bytes, length > 0 ? static_cast<size_t>(length) : 0));
}

void XmlParserC::HandleProcessingInstruction(const char* target, const char* data) {
  ProcessingInstruction(Text(target), Text(data));
}

void XmlParserC::HandleComment(const char* text) { Comment(Text(text)); }

void XmlParserC::HandleDefault(const char* bytes, int length) {
  Default(StringC(bytes, length, "utf8"));
}

void XmlParserC::HandleUnparsedEntityDecl(const char* name, const char* base, const char* systemId,
                                          const char* publicId, const char* notation) {
  UnparsedEntityDecl(Text(name), Text(base), Text(systemId), Text(publicId), Text(notation));
}

void XmlParserC::HandleNotationDecl(const char* name, const char* base, const char* systemId,
                                    const char* publicId) {
  NotationDecl(Text(name), Text(base), Text(systemId), Text(publicId));
}

void XmlParserC::HandleStartNamespaceDecl(const char* prefix, const char* uri) {
  StartNamespaceDecl(Text(prefix), Text(uri));
}

void XmlParserC::HandleEndNamespaceDecl(const char* prefix) { EndNamespaceDecl(Text(prefix)); }

int XmlParserC::HandleExternalEntityRef(const char* context, const char* base, const char* systemId,
                                        const char* publicId) {
  return ExternalEntityRef(Text(context), Text(base), Text(systemId), Text(publicId));
}

// Turns the answer of EntityReference into expat-side bytes. A positive answer is returned with
// null text and length 0; for 0 or a negative answer the replacement is copied out, even when it
// is empty.
int XmlParserC::HandleEntityReference(bool inAttribute, const char* name, char** text,
                                      int* length) {
  *text = nullptr;
  *length = 0;
  StringC replacement;
  int answer = EntityReference(inAttribute, Text(name), replacement);
  if (answer > 0) return answer;
  const int32_t size = replacement.Utf8Length();
  // The block comes from malloc and leaves through text, so whoever takes it must release it with
  // free, not delete. A replacement "ab" gives a block of 3 bytes and a length of 2: the closing
  // zero is not counted.
  auto* block = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
  if (block == nullptr) throw std::bad_alloc();
  std::memcpy(block, replacement.ToUtf8(), static_cast<size_t>(size));
  block[size] = '\0';
  *text = block;
  *length = size;
  return answer;
}

int XmlParserC::HandleUnknownEncoding(const char* name, XML_Encoding* info) {
  return UnknownEncoding(Text(name), info);
}

// As in the base class, the defaults ignore the events; the three operations with a result repeat
// the base class answers.
void XmlParserC::StartElement(const StringC&, const StringC*, const StringC*, int) {}
void XmlParserC::EndElement(const StringC&) {}
void XmlParserC::CharacterData(const StringC&) {}
void XmlParserC::ProcessingInstruction(const StringC&, const StringC&) {}
void XmlParserC::Comment(const StringC&) {}
void XmlParserC::Default(const StringC&) {}
void XmlParserC::UnparsedEntityDecl(const StringC&, const StringC&, const StringC&, const StringC&,
                                    const StringC&) {}
void XmlParserC::NotationDecl(const StringC&, const StringC&, const StringC&, const StringC&) {}
void XmlParserC::StartNamespaceDecl(const StringC&, const StringC&) {}
void XmlParserC::EndNamespaceDecl(const StringC&) {}
int XmlParserC::ExternalEntityRef(const StringC&, const StringC&, const StringC&, const StringC&) {
  return 1;
}
int XmlParserC::EntityReference(bool, const StringC&, StringC&) { return -1; }
int XmlParserC::UnknownEncoding(const StringC&, XML_Encoding*) { return 0; }

// Reads the stream to its end and returns 0 or the status made from the reader's first error.
// Neither the stream nor the reader is deleted here.
int32_t ParseXmlStream(InputStreamC* stream, XmlExpatParserC* reader) {
  int32_t status = 0;
  char buffer[kStreamBlock];
  while (status == 0) {
    int32_t count = stream->read(buffer, kStreamBlock);
    if (count < 0) break;
    if (reader->Parse(buffer, count, false) == 0) {
      // A failed block ends the loop through status, and the final Parse below is then skipped, so
      // the error is not asked for twice.
      status = XmlSyntaxStatus(reader->GetErrorCode());
    }
    if (count == 0) break;
  }
  // The closing call carries no bytes. It lets expat report what only the end can show, such as an
  // empty document or an element left open.
  if (status == 0 && reader->Parse(nullptr, 0, true) == 0) {
    status = XmlSyntaxStatus(reader->GetErrorCode());
  }
  return status;
}

int32_t ParseXmlFile(const FileNameC& fileName, XmlExpatParserC* reader) {
  ErrBufI* errors = getErrBuf(2);
  // The mark is taken before the open, so that a failed open can take the error buffer back to
  // this point and the caller gets only the returned status. The buffer may be missing, hence the
  // null checks.
  const uint32_t mark = errors != nullptr ? errors->GetMark() : 0;
  std::unique_ptr<FileStreamC> stream(
      GetFileService()->OpenStream(fileName, kOpenExisting, kAccessRead, kShareRead, false));
  if (stream == nullptr) {
    if (errors != nullptr) errors->RecoverTo(mark);
    return kXmlStatusOpenFile;
  }
  // The unique_ptr deletes the stream after the parse, whatever the status.
  return ParseXmlStream(stream.get(), reader);
}
