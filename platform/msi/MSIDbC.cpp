// Installer databases and patch files: package code and template.
#include "platform/msi/MSIDbC.h"

#include <vector>

#include "common/containers/StringArrayC.h"
#include "common/errors/ErrCatalog.h"
#include "common/system/DynLoadC.h"
#include "foundation/text/StringFunctions.h"
#include "os/errors/Win32Error.h"
#include "os/status/IgnoreStatus.h"
#include "platform/msi/MsiLibrary.h"

namespace {

// Opens a database or patch file through installer functions fetched by ordinal, then reads its
// summary properties as text. The constructor stores the handle, which both getters use through
// ReadSummaryText and which the destructor commits and closes. The constructor can only clear the
// ok flag, while each getter sets it anew, so the flag tells of the latest call.
constexpr uint32_t kErrorModNotFound = 126;
constexpr uint32_t kErrorProcNotFound = 127;
constexpr uint32_t kSummaryBufferChars = 4096;

// The function taken by ordinal, or null.
template <typename FunctionT>
FunctionT Ordinal(const char* ordinal) {
  DynLoadC* library = MsiLibrary();
  return library != nullptr ? reinterpret_cast<FunctionT>(library->GetSymbol(ordinal)) : nullptr;
}

// Tells a library that did not load (126) from one that loaded but lacks the ordinal (127).
uint32_t MissingFunction() {
  return MsiLibrary() == nullptr ? kErrorModNotFound : kErrorProcNotFound;
}

}  // namespace

MSIDbC::MSIDbC(const StringC& path, int32_t openMode) {
  auto open = Ordinal<MsiOpenDatabaseFn>(kMsiOrdinalOpenDatabase);
  uint32_t error = MissingFunction();
  if (open != nullptr) {
    char* bytes = path.ToSystem8();
    // The open call's second argument is either a string or a small number carried in the pointer
    // itself, so openMode 32 travels as the address 32 and is not read as text.
    error = bytes == nullptr
                ? 87u
                : open(bytes, reinterpret_cast<const char*>(static_cast<uintptr_t>(openMode)),
                       &database_);
    if (bytes != nullptr) path.FreeSystem8(bytes);
  }
  if (error != 0) {
    PostError(static_cast<uint32_t>(HresultFromWin32(error)), nullptr);
    ok_ = 0;
  }
}

MSIDbC::~MSIDbC() {
  // Still zero when no open stored a handle.
  if (database_ == 0) return;
  if (auto commit = Ordinal<MsiDatabaseCommitFn>(kMsiOrdinalDatabaseCommit)) {
    IgnoreStatus(commit(database_), "opened only to be read, the database has no change to keep");
  }
  if (auto close = Ordinal<MsiCloseHandleFn>(kMsiOrdinalCloseHandle))
    IgnoreStatus(close(database_), "the commit before it decides what is kept");
}

bool MSIDbC::ReadSummaryText(uint32_t property, StringC* text) {
  auto getSummary = Ordinal<MsiGetSummaryInformationFn>(kMsiOrdinalGetSummaryInformation);
  auto getProperty = Ordinal<MsiSummaryInfoGetPropertyFn>(kMsiOrdinalSummaryInfoGetProperty);
  auto close = Ordinal<MsiCloseHandleFn>(kMsiOrdinalCloseHandle);
  if (getSummary == nullptr || getProperty == nullptr || close == nullptr) return false;
  MSIHANDLE summary = 0;
  // The zero asks for no room for changed properties, so the summary is opened for reading alone.
  if (getSummary(database_, nullptr, 0, &summary) != 0) return false;
  std::vector<char> buffer(kSummaryBufferChars, '\0');
  uint32_t chars = kSummaryBufferChars;
  uint32_t type = 0;
  int32_t integer = 0;
  MsiFileTimeT fileTime{};
  uint32_t error =
      getProperty(summary, property, &type, &integer, &fileTime, buffer.data(), &chars);
  // Closed before the error is looked at, so a failed read does not leak the summary handle.
  IgnoreStatus(close(summary), "closing a handle only read from changes no result");
  if (error != 0) return false;
  *text = StringC(buffer.data(), static_cast<int32_t>(chars < kSummaryBufferChars ? chars : 0),
                  "system-8");
  return true;
}

StringC MSIDbC::GetPackageCode() {
  StringC code;
  if (ReadSummaryText(kPidRevNumber, &code)) {
    // A patch lists its own code and then those it replaces: keep the first.
    int32_t pair = code.Find(StringC::FromUtf8("}{"));
    // For "{A}{B}" the pair is at 2 and Left(3) keeps "{A}". A pair at 0 would leave a lone "}",
    // so such text stays whole.
    if (pair > 0) code = code.Left(pair + 1);
  }
  ok_ = code.IsEmpty() ? 0 : 1;
  return code;
}

std::unique_ptr<StringArrayC> MSIDbC::GetTemplate() {
  StringC text;
  std::unique_ptr<StringArrayC> list;
  if (ReadSummaryText(kPidTemplate, &text)) {
    // An empty property gives an empty list and not null, so the ok flag still reads as success.
    list = text.IsEmpty() ? std::make_unique<StringArrayC>()
                          : SplitString(text, StringC::FromUtf8(";"), true, true);
  }
  ok_ = list ? 1 : 0;
  return list;
}
