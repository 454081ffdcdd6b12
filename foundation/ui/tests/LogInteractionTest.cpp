// The log interaction: what reaches the process's log manager.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "foundation/log/log_LogManagerI.h"
#include "foundation/ui/ngi_LogInteractionI.h"
#include "foundation/ui/tests/UiTestSupport.h"

namespace {

// Stands in for the process's log manager and records each Log call.
class RecordingLogManagerC : public log_LogManagerI {
 public:
  virtual ~RecordingLogManagerC() = default;
  int32_t QueryInterface(const GuidT&, void** out) override {
    if (out != nullptr) *out = nullptr;
    return kComNoInterface;
  }
  uint32_t AddRef() override { return ++references; }
  uint32_t Release() override { return --references; }
  int32_t LogText(BSTR) override { return 0; }
  int32_t GetMessageText(uint32_t, BSTR*) override { return kComFail; }
  int32_t Log(int32_t category, int32_t level, uint32_t code, const char* defaultText,
              ...) override {
    va_list args;
    va_start(args, defaultText);
    const char* text = va_arg(args, const char*);
    va_end(args);
    calls.push_back(std::string(1, static_cast<char>(category)) + " " + std::to_string(level) +
                    " " + std::to_string(code) + " [" + defaultText + "] " + text);
    return 0;
  }
  int32_t LogSetMsg(int32_t, int32_t, int32_t, int32_t, const char*, ...) override { return 0; }
  int32_t LogV(int32_t, int32_t, int32_t, int32_t, const char*, va_list) override { return 0; }
  int32_t CloseCatalog() override { return 0; }

  uint32_t references = 0;
  std::vector<std::string> calls;
};

TEST(LogInteractionTest, LinesWithTextBecomeUserInteractionEntries) {
  RecordingLogManagerC manager;
  ASSERT_EQ(log_SetLogManager(&manager), &manager);

  ngi_LogInteractionI log;
  EXPECT_EQ(log.GetKind(), 4);
  const ngi_OutputStringC line("QUERY: 100% sure?");
  const ngi_OutputStringC empty;
  log.Write(&line);
  log.Write(&empty);
  log.Write(nullptr);

  log_ReleaseLogManager(false);
  EXPECT_EQ(manager.references, 0u);
  ASSERT_EQ(manager.calls.size(), 1u);
  EXPECT_EQ(manager.calls[0],
            "U 0 " + std::to_string(0xE0050001u) + " [\x01\x01i\x01%1$s] QUERY: 100% sure?");
}

TEST(LogInteractionTest, TestWriterTakesLinesInsteadOfTheLogManager) {
  ui_test::LogCaptureC capture;
  ngi_LogInteractionI log;
  const ngi_OutputStringC line("captured");
  log.Write(&line);
  EXPECT_EQ(ui_test::LogCaptureC::Lines(), (std::vector<std::string>{"captured"}));
}

}  // namespace
