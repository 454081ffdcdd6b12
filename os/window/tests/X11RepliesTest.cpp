// The questions the desktop display asks its X server while its windows
// are up, byte for byte as the protocol lays them out (this machine's byte
// order, least significant first), and the reading of the server's
// replies: whole, cut at every shorter length, and stating more than came.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/window/X11Replies.h"

namespace {

// Bytes written as the protocol's fields: each item's size in bytes first.
std::string Bytes(std::initializer_list<std::pair<int, int64_t>> fields) {
  std::string bytes;
  for (const auto& [size, value] : fields) {
    // Low byte first. A negative value comes out as two's complement cut to its size: -800 in two
    // bytes is 0xFCE0, written E0 FC.
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
  return bytes;
}

// A reply's first 8 bytes (the 32-bit words that follow its first 32).
std::string ReplyHead(uint8_t data, uint32_t words) {
  // The 7 fills the sequence number. `words` counts only what follows the first 32 bytes, so a
  // reply of exactly 32 states 0 and the two monitors below, 28 + 24 = 52 bytes, state 13.
  return Bytes({{1, 1}, {1, data}, {2, 7}, {4, words}});
}

// The two-byte field after the first two bytes is the request's whole length in four-byte words,
// padding included: "RANDR" takes 8 + 5 + 3 = 16 bytes and states 4, while "ABCD" needs no padding
// and states 3.
TEST(X11RepliesTest, TheRequestsAreLaidOutAsTheProtocolSays) {
  const struct {
    const char* name;
    std::string built;
    std::string expected;
  } cases[] = {
      {"GetSelectionOwner", xrequest::GetSelectionOwner(0x123),
       Bytes({{1, 23}, {1, 0}, {2, 2}, {4, 0x123}})},
      {"GrabPointer", xrequest::GrabPointer(0x400001, 0x4C),
       Bytes({{1, 26},
              {1, 0},
              {2, 6},
              {4, 0x400001},
              {2, 0x4C},
              {1, 1},
              {1, 1},
              {4, 0},
              {4, 0},
              {4, 0}})},
      {"GrabKeyboard", xrequest::GrabKeyboard(0x400001),
       Bytes({{1, 31}, {1, 0}, {2, 4}, {4, 0x400001}, {4, 0}, {1, 1}, {1, 1}, {2, 0}})},
      {"GetProperty", xrequest::GetProperty(1, 2, 6, 4),
       Bytes({{1, 20}, {1, 0}, {2, 6}, {4, 1}, {4, 2}, {4, 6}, {4, 0}, {4, 4}})},
      {"RandR GetMonitors", xrequest::RandrGetMonitors(140, 0x2A5),
       Bytes({{1, 140}, {1, 42}, {2, 3}, {4, 0x2A5}, {1, 1}, {1, 0}, {2, 0}})},
      {"Xinerama QueryScreens", xrequest::XineramaQueryScreens(150),
       Bytes({{1, 150}, {1, 5}, {2, 1}})},
      {"QueryExtension", xrequest::QueryExtension("RANDR"),
       Bytes({{1, 98}, {1, 0}, {2, 4}, {2, 5}, {2, 0}}) + "RANDR" + std::string(3, '\0')},
      {"InternAtom of a name of four", xrequest::InternAtom("ABCD"),
       Bytes({{1, 16}, {1, 0}, {2, 3}, {2, 4}, {2, 0}}) + "ABCD"},
      {"QueryPointer", xrequest::QueryPointer(0x2A5), Bytes({{1, 38}, {1, 0}, {2, 2}, {4, 0x2A5}})},
      {"RandR QueryVersion", xrequest::RandrQueryVersion(140),
       Bytes({{1, 140}, {1, 0}, {2, 3}, {4, 1}, {4, 5}})},
      {"RandR SelectInput", xrequest::RandrSelectInput(140, 0x2A5, 7),
       Bytes({{1, 140}, {1, 4}, {2, 3}, {4, 0x2A5}, {2, 7}, {2, 0}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.built, c.expected);
    // The length field can only state whole words, so a request of another size would leave the
    // server reading the next one from the wrong byte. It also checks the expected bytes, should a
    // row be written wrongly.
    EXPECT_EQ(c.built.size() % 4, 0u);
  }
}

// The rectangles as text ("x,y widthxheight", "*" for the primary one).
std::string Text(const std::vector<RootRectT>& rects) {
  std::string text;
  for (const RootRectT& r : rects) {
    // Each rectangle ends in ";", so no rectangles gives the empty text that the cut replies
    // expect.
    text += std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
            std::to_string(r.height) + (r.primary ? "*" : "") + ";";
  }
  return text;
}

// Every reply read whole, then at every shorter length (nothing, or -1),
// and once with more items stated than came.
TEST(X11RepliesTest, RepliesAreReadWholeAndNothingIsReadOfATruncatedOne) {
  // Two monitors (the first primary, with an output), one left of the
  // root's origin.
  const std::string monitors = ReplyHead(0, 13) +
                               Bytes({{4, 99}, {4, 2}, {4, 1}, {4, 0}, {4, 0}, {4, 0}}) +
                               Bytes({{4, 300},
                                      {1, 1},
                                      {1, 1},
                                      {2, 1},
                                      {2, 0},
                                      {2, 0},
                                      {2, 1024},
                                      {2, 768},
                                      {4, 270},
                                      {4, 200},
                                      {4, 77}}) +
                               Bytes({{4, 301},
                                      {1, 0},
                                      {1, 0},
                                      {2, 0},
                                      {2, -800},
                                      {2, 0},
                                      {2, 800},
                                      {2, 600},
                                      {4, 210},
                                      {4, 160}});
  // Two heads of 8 bytes each make the 4 words stated; their count is the field at byte 8.
  const std::string screens =
      ReplyHead(0, 4) + Bytes({{4, 2}, {4, 0}, {4, 0}, {4, 0}, {4, 0}, {4, 0}}) +
      Bytes({{2, 0}, {2, 0}, {2, 800}, {2, 600}}) + Bytes({{2, 800}, {2, 0}, {2, 640}, {2, 480}});
  // The 32 in the head is the item size in bits, 6 the property's type and the last 4 the item
  // count, at byte 16. The zeros fill up to byte 32, where the items begin.
  const std::string workArea = ReplyHead(32, 4) + Bytes({{4, 6}, {4, 0}, {4, 4}}) +
                               std::string(12, '\0') +
                               Bytes({{4, 0}, {4, 30}, {4, 1024}, {4, 738}});
  const struct {
    const char* name;
    std::string reply;
    // Turns each parser's result into text, so that rectangles, numbers and lists share one table
    // and one loop.
    std::function<std::string(std::string_view)> read;
    std::string whole;  // what reading the whole gives
    // For a wrong type or an absent extension this equals `whole`: such a reply reads the same as
    // one that was cut.
    std::string cut;    // what reading less gives
  } cases[] = {
      {"RandR's monitors", monitors, [](std::string_view r) { return Text(ParseMonitorsReply(r)); },
       "0,0 1024x768*;-800,0 800x600;", ""},
      {"Xinerama's heads", screens, [](std::string_view r) { return Text(ParseScreensReply(r)); },
       "0,0 800x600;800,0 640x480;", ""},
      {"the work area", workArea,
       [](std::string_view r) { return testing::PrintToString(ParsePropertyReply(r, 6)); },
       testing::PrintToString(std::vector<uint32_t>{0, 30, 1024, 738}),
       testing::PrintToString(std::vector<uint32_t>{})},
      {"the work area read as another type", workArea,
       [](std::string_view r) { return testing::PrintToString(ParsePropertyReply(r, 4)); },
       testing::PrintToString(std::vector<uint32_t>{}),
       testing::PrintToString(std::vector<uint32_t>{})},
      {"a grab held by another client", ReplyHead(1, 0) + std::string(24, '\0'),
       [](std::string_view r) { return std::to_string(ParseGrabReply(r)); }, "1", "-1"},
      {"an extension",
       ReplyHead(0, 0) + Bytes({{1, 1}, {1, 140}, {1, 89}, {1, 147}}) + std::string(20, '\0'),
       [](std::string_view r) {
         // Both fields are printed, so a cut reply must leave the first event at zero as well as
         // the major number.
         const X11ExtensionT e = ParseQueryExtensionReply(r);
         return std::to_string(e.major) + "/" + std::to_string(e.firstEvent);
       },
       "140/89", "0/0"},
      {"an extension not there", ReplyHead(0, 0) + std::string(24, '\0'),
       [](std::string_view r) { return std::to_string(ParseQueryExtensionReply(r).major); }, "0",
       "0"},
      {"an atom", ReplyHead(0, 0) + Bytes({{4, 301}}) + std::string(20, '\0'),
       [](std::string_view r) { return std::to_string(ParseInternAtomReply(r)); }, "301", "0"},
      {"the pointer",
       ReplyHead(1, 0) + Bytes({{4, 0x2A5}, {4, 0}, {2, 1100}, {2, -5}}) + std::string(12, '\0'),
       [](std::string_view r) {
         int32_t x = 0;
         int32_t y = 0;
         // The condition is evaluated before either branch, so the coordinates are read only after
         // a successful parse has filled them. The y of -5 shows that they are read as signed
         // 16-bit values.
         return ParseQueryPointerReply(r, &x, &y) ? std::to_string(x) + "," + std::to_string(y)
                                                  : std::string("none");
       },
       "1100,-5", "none"},
      {"RandR's version", ReplyHead(0, 0) + Bytes({{4, 1}, {4, 6}}) + std::string(16, '\0'),
       [](std::string_view r) { return std::to_string(ParseRandrVersionReply(r)); }, "106", "0"},
      {"a selection's owner", ReplyHead(0, 0) + Bytes({{4, 0x400001}}) + std::string(20, '\0'),
       [](std::string_view r) { return std::to_string(ParseSelectionOwnerReply(r)); },
       std::to_string(0x400001), "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.read(c.reply), c.whole);
    // Stops one byte short of the whole. Replies whose fields end early are still refused until
    // all 32 bytes are there: the pointer's coordinates end at byte 20, yet 31 bytes must give
    // "none".
    for (size_t length = 0; length < c.reply.size(); ++length) {
      SCOPED_TRACE(length);
      // Fatal, so a parser that accepts short replies reports its first bad length instead of one
      // failure for each length.
      ASSERT_EQ(c.read(std::string_view(c.reply).substr(0, length)), c.cut);
    }
  }
  // Counts that promise more than came.
  std::string moreMonitors = monitors;
  // Byte 12 is the low byte of the monitor count, raised from 2 to 3 while the data stays at 84
  // bytes. The result must be empty, not the two monitors that did come.
  moreMonitors[12] = 3;
  EXPECT_TRUE(ParseMonitorsReply(moreMonitors).empty());
  std::string moreHeads = screens;
  // States 255 heads, which would need 2040 bytes where 16 follow; the cast is there because 0xFF
  // does not fit a signed char.
  moreHeads[8] = static_cast<char>(0xFF);
  EXPECT_TRUE(ParseScreensReply(moreHeads).empty());
  std::string moreItems = workArea;
  // Five items need 20 bytes and 16 are there. The type asked for still matches, so the empty
  // result comes from the count alone.
  moreItems[16] = 5;
  EXPECT_TRUE(ParsePropertyReply(moreItems, 6).empty());
}

}  // namespace
