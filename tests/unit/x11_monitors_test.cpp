// SPDX-License-Identifier: MIT
// The monitors a window lies over, from the list RandR gives: cut to the window, in its
// coordinates, the primary first whatever place the server lists it in, at most kMostMonitors.
#include "platform/x11/x11_monitors.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One table row. A listed monitor is x, y, width, height and the primary flag, while `window` and
// `expected` hold edges, so equal numbers can mean different things. `expected` is relative to the
// window's top left corner: in a window from 60,20 to 140,70, a 100x100 monitor at 100,0 becomes
// 40,0 to 80,50.
struct MonitorCase {
  const char* name;
  std::vector<RandRMonitor> list;
  PlatformRect window;  // on the root: left, top, right, bottom
  std::vector<PlatformRect> expected;
};

// Compares all four edges. The check below uses it inside EXPECT_TRUE, so the failure text has to
// print the found rectangle itself.
bool operator==(const PlatformRect& a, const PlatformRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Lays `count` 10x10 monitors side by side from x = 0, so twenty span exactly 0 to 200. A
// `primaryAt` of -1 matches no index and leaves the row without a primary.
std::vector<RandRMonitor> Row(int32_t count, int32_t primaryAt) {
  std::vector<RandRMonitor> list;
  for (int32_t i = 0; i < count; ++i) list.push_back({i * 10, 0, 10, 10, i == primaryAt});
  return list;
}

// The edges expected for monitors of such a row, in the order given: index 19 gives 190,0 to
// 200,10.
std::vector<PlatformRect> RowRects(std::vector<int32_t> order) {
  std::vector<PlatformRect> rects;
  for (int32_t i : order) rects.push_back({i * 10, 0, i * 10 + 10, 10});
  return rects;
}

TEST(X11Monitors, PrimaryFirstCutToTheWindowAtMostSixteen) {
  // The braces make a list holding the one index 19; parentheses would make nineteen zeros. With 0
  // to 14 added it has sixteen entries, so monitors 15 to 18 drop out.
  std::vector<int32_t> firstSixteen, primaryThenFifteen{19};
  for (int32_t i = 0; i < 16; ++i) firstSixteen.push_back(i);
  for (int32_t i = 0; i < 15; ++i) primaryThenFifteen.push_back(i);
  const MonitorCase cases[] = {
      {"none listed", {}, {0, 0, 100, 100}, {}},
      {"one", {{0, 0, 100, 80, true}}, {0, 0, 100, 80}, {{0, 0, 100, 80}}},
      {"primary listed first",
       {{0, 0, 50, 50, true}, {50, 0, 100, 50, false}},
       {0, 0, 150, 50},
       {{0, 0, 50, 50}, {50, 0, 150, 50}}},
      {"primary listed last moves to the front, the others keep their order",
       {{0, 0, 50, 50, false}, {50, 0, 50, 50, false}, {100, 0, 50, 50, true}},
       {0, 0, 150, 50},
       {{100, 0, 150, 50}, {0, 0, 50, 50}, {50, 0, 100, 50}}},
      {"no primary: the server's order",
       {{50, 0, 50, 50, false}, {0, 0, 50, 50, false}},
       {0, 0, 100, 50},
       {{50, 0, 100, 50}, {0, 0, 50, 50}}},
      {"in the window's coordinates, cut to it",
       {{0, 0, 100, 100, false}, {100, 0, 100, 100, true}},
       {60, 20, 140, 70},
       {{40, 0, 80, 50}, {0, 0, 40, 50}}},
      {"monitors outside the window are left out, a primary too",
       {{0, 0, 100, 100, true}, {100, 0, 100, 100, false}, {200, 0, 100, 100, false}},
       {110, 10, 250, 50},
       {{0, 0, 90, 40}, {90, 0, 140, 40}}},
      {"a monitor touching the window's edge is not in it",
       {{0, 0, 100, 100, false}, {100, 0, 100, 100, true}},
       {0, 0, 100, 100},
       {{0, 0, 100, 100}}},
      {"twenty without a primary: the first sixteen",
       Row(20, -1),
       {0, 0, 200, 10},
       RowRects(firstSixteen)},
      {"twenty, the primary last: it and the first fifteen",
       Row(20, 19),
       {0, 0, 200, 10},
       RowRects(primaryThenFifteen)},
  };
  for (const MonitorCase& c : cases) {
    // The call is given no capacity, so the rows of twenty also check that the count returned
    // stays within this array.
    PlatformRect rects[kMostMonitors];
    const int32_t found = MonitorsInWindow(
        c.list.data(), static_cast<int32_t>(c.list.size()), c.window.left, c.window.top,
        c.window.right - c.window.left, c.window.bottom - c.window.top, rects);
    // Must stop the test on a mismatch, as the loop below indexes `expected` by `found`.
    ASSERT_EQ(found, static_cast<int32_t>(c.expected.size())) << c.name;
    for (int32_t i = 0; i < found; ++i) {
      EXPECT_TRUE(rects[i] == c.expected[i])
          << c.name << ": monitor " << i << " is " << rects[i].left << "," << rects[i].top << " "
          << rects[i].right << "," << rects[i].bottom;
    }
  }
}

}  // namespace

namespace {

// Fractions round to the nearest whole number (144.4 to 144, 119.5 to 120). A missing, unreadable,
// zero, negative or absurdly large value gives 96.
TEST(X11Monitors, XftDpiFromTheResourceDatabase) {
  const struct {
    const char* resources;
    int32_t dpi;
  } cases[] = {
      {nullptr, 96},
      {"", 96},
      {"Xft.dpi:\t192\n", 192},
      {"Xcursor.size: 48\nXft.dpi: 144.4\nXft.antialias: 1\n", 144},
      {"Xft.dpi: 119.5\n", 120},
      {"Xft.Dpi: 240\n", 240},
      {"*dpi: 288\n", 288},
      {"Xft.dpi: huge\n", 96},
      {"Xft.dpi: 0\n", 96},
      {"Xft.dpi: -192\n", 96},
      {"Xft.dpi: 99999\n", 96},
      {"Xft.hinting: 1\n", 96},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DpiFromResources(c.resources), c.dpi) << (c.resources ? c.resources : "(none)");
}

}  // namespace
