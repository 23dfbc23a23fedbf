// SPDX-License-Identifier: MIT
// The monitor layouts `hopfall render --monitors` reads: the primary first, moved so the screen
// starts at 0,0, and every layout that is not one refused with a reason.
#include "platform/headless/monitor_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts the screen size and the first `count` rectangles into one vector of 2 + 4 × count numbers,
// so a missing, extra or reordered monitor fails the same comparison as a wrong edge.
std::vector<int32_t> Flat(const MonitorList& list) {
  std::vector<int32_t> out{list.screenWidth, list.screenHeight};
  for (int32_t i = 0; i < list.count; ++i) {
    const PlatformRect& m = list.monitors[i];
    out.insert(out.end(), {m.left, m.top, m.right, m.bottom});
  }
  return out;
}

// The monitors keep the order of the text; only their origin moves. In
// `100x50+300+10,200x80+100+0` the smallest left is 100 and the smallest top 0, so the primary
// goes to 200,10 and ends at 300,60, which makes the screen 300 wide and 80 high.
TEST(MonitorList, ReadsLayoutsWithThePrimaryFirst) {
  const struct {
    const char* text;
    std::vector<int32_t> expected;  // screen W, H, then each monitor's left, top, right, bottom
  } cases[] = {
      {"640x480+0+0", {640, 480, 0, 0, 640, 480}},
      {"640x480+100+50", {640, 480, 0, 0, 640, 480}},  // alone, it is the screen
      {"640x400+640+200,640x600+0+0", {1280, 600, 640, 200, 1280, 600, 0, 0, 640, 600}},
      {"100x50+300+10,200x80+100+0", {300, 80, 200, 10, 300, 60, 0, 0, 200, 80}},
      {"8x8+0+0,8x8+8+0,8x8+0+8", {16, 16, 0, 0, 8, 8, 8, 0, 16, 8, 0, 8, 8, 16}},
  };
  for (const auto& c : cases) {
    MonitorList list{};
    std::string reason;
    ASSERT_EQ(ReadMonitorList(c.text, 16384, int64_t{8192} * 8192, &list, &reason), 0)
        << c.text << ": " << reason;
    EXPECT_EQ(Flat(list), c.expected) << c.text;
  }
}

// The two size refusals reach different limits: 10000 + 10000 = 20000 is wider than 16384 though
// the area is small, while 8193 x 8193 keeps both sides under 16384 but exceeds 8192 * 8192
// pixels.
TEST(MonitorList, RefusesWhatIsNoLayout) {
  const struct {
    const char* text;
    // Only a part of the message, looked up with `find`, so the text around it may change freely.
    const char* reason;
  } cases[] = {
      {"", "is not WxH+X+Y"},
      {"640x480", "is not WxH+X+Y"},
      {"640x480+0", "is not WxH+X+Y"},
      {"640x480+0+0,", "is not WxH+X+Y"},
      {",640x480+0+0", "is not WxH+X+Y"},
      {"640x480+0+0+", "is not WxH+X+Y"},
      {"0x480+0+0", "is not WxH+X+Y"},
      {"640x480-10+0", "is not WxH+X+Y"},
      {"640X480+0+0", "is not WxH+X+Y"},
      {"16385x10+0+0", "is not WxH+X+Y"},
      {"640x480+0+0;640x480+640+0", "is not WxH+X+Y"},
      {"1x1+99999999999+0", "is not WxH+X+Y"},
      {"640x480+0+0,640x480+639+0", "overlap"},
      {"640x480+0+0,640x480+0+0", "overlap"},
      {"10000x10+0+0,10000x10+10000+0", "larger than the size limits"},
      {"8192x8192+0+0,1x1+8192+8192", "larger than the size limits"},
      {"1x1+0+0,1x1+1+0,1x1+2+0,1x1+3+0,1x1+4+0,1x1+5+0,1x1+6+0,1x1+7+0,1x1+8+0,1x1+9+0,"
       "1x1+10+0,1x1+11+0,1x1+12+0,1x1+13+0,1x1+14+0,1x1+15+0,1x1+16+0",
       "more than 16"},
  };
  for (const auto& c : cases) {
    MonitorList list{};
    std::string reason;
    EXPECT_EQ(ReadMonitorList(c.text, 16384, int64_t{8192} * 8192, &list, &reason), -1) << c.text;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << ": " << reason;
  }
}

}  // namespace
