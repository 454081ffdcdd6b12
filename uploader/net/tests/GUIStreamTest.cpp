// The transfer session's GUI stream: while a transfer waits for the
// network, the thread's window messages are dispatched, so windows stay
// responsive during an upload.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "os/msgqueue/MessageQueueI.h"
#include "tests/support/TempTreeC.h"
#include "uploader/net/tests/NetTestSupport.h"
#include "uploader/net/wyk_NetTransferC.h"

namespace {

bool g_transferring = false;
int g_dispatched = 0;
int g_dispatchedWhileTransferring = 0;

intptr_t RecordProc(HwndT, uint32_t message, uintptr_t, intptr_t) {
  if (message == kWmUser + 7) {
    ++g_dispatched;
    if (g_transferring) ++g_dispatchedWhileTransferring;
  }
  return 0;
}

TEST(GUIStream, AWindowMessagePostedDuringATransferIsDispatchedBeforeItEnds) {
  const int apache = nettest::ServerPort("apache", "http");
  ASSERT_NE(apache, 0);
  TempTreeC tree("wy-guistream");
  const std::string bytes(200000, 'g');
  tree.WriteFile("src/report.wyi.gz", bytes);
  char* previous = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(tree.Path("src").c_str()), 0);
  MessageQueueI& queue = ThreadMessageQueue();
  HwndT window = queue.CreateWindow(&RecordProc, nullptr);
  ASSERT_NE(window, nullptr);
  const std::string folder = "basic/" + nettest::Tag() + "/GuiStream";
  {
    wyk_NetTransferC transfer(
        StringC(("http://127.0.0.1:" + std::to_string(apache) + "/" + folder).c_str(), "system-8"));
    ASSERT_EQ(transfer.Open(StringC("uploader"), StringC("s3cret pass"), StringC(), 0, 0, 10), 0);
    // Nothing else takes messages from the queue while the file goes out.
    ASSERT_TRUE(queue.PostMessage(window, kWmUser + 7, 0, 0));
    g_transferring = true;
    EXPECT_EQ(transfer.WriteFile(StringC("report.wyi.gz")), 0);
    g_transferring = false;
  }
  EXPECT_EQ(g_dispatched, 1);
  EXPECT_EQ(g_dispatchedWhileTransferring, 1);
  EXPECT_EQ(nettest::ServerFile("apache", "htdocs/" + folder + "/report.wyi.gz"), bytes);
  queue.DestroyWindow(window);
  EXPECT_EQ(chdir(previous), 0);
  free(previous);
}

}  // namespace
