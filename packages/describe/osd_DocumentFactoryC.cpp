// The package description reader: one regular-file open, the validating
// parse, the model built from the parser's tree, the raw text, and the
// bulk free of everything the parse allocated.
#include "packages/describe/osd_DocumentFactoryC.h"

#include <memory>
#include <new>
#include <string>

#include "common/errors/ErrCatalog.h"
#include "common/text/ArgListC.h"
#include "foundation/log/log_LogManagerI.h"
#include "foundation/ui/ngi_InteractionManagerI.h"
#include "foundation/ui/ngi_OutputStringC.h"
#include "foundation/ui/ngi_StringManagerC.h"
#include "os/status/IgnoreStatus.h"
#include "os/status/StatusCodes.h"
#include "packages/describe/osd_DocumentC.h"
#include "platform/RegularFileC.h"
#include "platform/streams/InputStreamC.h"
#include "xml/dtd/Document.h"
#include "xml/dtd/Parser.h"
#include "xml/dtd/TrackedAlloc.h"

namespace {

// Set once the parser's shared tables exist and tracking is on.
bool gParserReady = false;

// The parser reads the open file from its start.
class RegularInputC final : public InputStreamC {
 public:
  explicit RegularInputC(RegularFileC* file) : file_(file) {}
  int32_t read(void* buffer, int32_t length) override {
    if (length <= 0) return 0;
    return static_cast<int32_t>(
        file_->Read(static_cast<char*>(buffer), static_cast<size_t>(length)));
  }
  int64_t GetSize() override { return file_->Size(); }

 private:
  RegularFileC* file_;
};

// The file's text as a text-mode read gives it: each CR LF as one line
// feed. Up to the size the file had when it was opened; false when it
// cannot be read.
bool ReadRawText(const RegularFileC& file, std::string* text) {
  std::string bytes;
  if (!file.ReadAt(0, static_cast<size_t>(file.Size()), &bytes)) return false;
  text->clear();
  text->reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text->push_back(bytes[i]);
  }
  return true;
}

}  // namespace

osd_DocumentFactoryC::osd_DocumentFactoryC() {
  if (gParserReady) return;
  // The shared tables come first, untracked, so that no load's bulk free
  // ever releases them.
  InitPredefinedEntities();
  InitParserKeywords();
  gParserReady = true;
  SetAllocationTracking(true);
}

void osd_DocumentFactoryC::ResetError() {
  status_ = 0;
  text_.clear();
}

int32_t osd_DocumentFactoryC::GetError(const char** text) {
  if (text != nullptr) *text = text_.c_str();
  return status_;
}

void osd_DocumentFactoryC::Release(osd_DocumentI* document) {
  ResetError();
  delete document;
}

void osd_DocumentFactoryC::Refuse(const char* path, const std::string& reason) {
  status_ = 3;
  StringC message;
  FormatErrorMessage(&message, nullptr, kMsgOsdEntitiesRefused,
                     StatusDefaultText(kMsgOsdEntitiesRefused), ArgListC(path).Add(reason.c_str()));
  text_ = message.ToStdString();
  if (log_LogManagerI* log = log_GetLogManager()) {
    IgnoreStatus(log->Log('G', 0, kMsgOsdEntitiesRefused, StatusDefaultText(kMsgOsdEntitiesRefused),
                          path, reason.c_str()),
                 "a log line that cannot be written has nowhere else to go");
  }
}

osd_DocumentI* osd_DocumentFactoryC::Load(const char* path, ngi_InteractionManagerI* manager) {
  ResetError();
  if (path == nullptr) path = "";
  RegularFileC file;
  if (!file.Open(StringC(path, "system-8"))) {
    status_ = 2;
    if (ngi_StringManagerI* strings = manager != nullptr ? manager->GetStringManager() : nullptr) {
      ngi_OutputStringC out;
      ngi_FormatCodeMessage(strings, &out, nullptr, kMsgOsdFileMissing,
                            StatusDefaultText(kMsgOsdFileMissing), path);
      text_ = out.GetText() != nullptr ? out.GetText() : "";
    } else {
      StringC message;
      FormatErrorMessage(&message, nullptr, kMsgOsdFileMissing,
                         StatusDefaultText(kMsgOsdFileMissing), ArgListC(path));
      text_ = message.ToStdString();
    }
    return nullptr;
  }

  std::unique_ptr<osd_DocumentC> result;
  try {
    auto* document = TrackedNew<Document>(kTrackDocument);
    RegularInputC input(&file);
    (void)document->ParseStream(&input, manager);
    const Parser* parser = document->GetLastParser();
    const Parser::EntityBoundE bound =
        parser != nullptr ? parser->EntityBoundPassed() : Parser::EntityBoundE::kNone;
    if (bound != Parser::EntityBoundE::kNone) {
      Refuse(path, bound == Parser::EntityBoundE::kDepth
                       ? "nest more than " + std::to_string(kXmlMaxEntityDepth) + " deep"
                       : "expand to more than " + std::to_string(kXmlMaxExpandedBytes) + " bytes");
    } else if (document->GetRootElement() != nullptr) {
      // The description is the document's element; a comment after it
      // does not hide it.
      result = std::make_unique<osd_DocumentC>(document);
      std::string text;
      if (ReadRawText(file, &text)) result->SetText(std::move(text));
    }
  } catch (const std::bad_alloc&) {
    result.reset();
  }
  // The parser's document and tree go; the model holds its own copies.
  (void)FreeTrackedAllocations();
  return result.release();
}
