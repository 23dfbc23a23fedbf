// SPDX-License-Identifier: MIT
#include "shell/host_switch.h"

#include <gtest/gtest.h>

namespace {

struct SwitchCase {
  const char* commandLine;
  HostMode mode;
  uint64_t window;
};

TEST(HostSwitch, ParsesTheScreenSaverConvention) {
  // The quoted paths contain blanks: in "C:\p dir\Hopfall.scr" neither the p nor the s may be
  // taken for a switch. Runs of blanks, slashes and dashes before the letter are skipped, and its
  // case does not matter. A handle may follow directly, after a blank or after a colon; one
  // without digits gives 0, and one too large stops at UINT64_MAX.
  const SwitchCase cases[] = {
      {"Hopfall.scr", kHostDialog, 0},
      {"Hopfall.scr   ", kHostDialog, 0},
      {"Hopfall.scr /s", kHostFullScreen, 0},
      {"Hopfall.scr -S", kHostFullScreen, 0},
      {"Hopfall.scr s", kHostFullScreen, 0},
      {"Hopfall.scr  /-/ s", kHostFullScreen, 0},
      {"\"C:\\My Savers\\Hopfall.scr\" /s", kHostFullScreen, 0},
      {"\"C:\\p dir\\Hopfall.scr\"", kHostDialog, 0},
      {"Hopfall.scr /p 1234", kHostPreview, 1234},
      {"Hopfall.scr /P1234", kHostPreview, 1234},
      {"Hopfall.scr /l 77", kHostPreview, 77},
      {"Hopfall.scr /p", kHostPreview, 0},
      {"Hopfall.scr /p abc", kHostPreview, 0},
      {"Hopfall.scr /p 99999999999999999999999", kHostPreview, UINT64_MAX},
      {"Hopfall.scr /c", kHostConfigure, 0},
      {"Hopfall.scr /c:5678", kHostConfigure, 5678},
      {"Hopfall.scr /C 5678", kHostConfigure, 5678},
      {"Hopfall.scr /a", kHostPassword, 0},
      {"Hopfall.scr /x", kHostInvalid, 0},
      {"Hopfall.scr /?", kHostInvalid, 0},
      {"", kHostDialog, 0},
  };
  for (const SwitchCase& c : cases) {
    HostSwitch parsed = ParseHostSwitch(c.commandLine);
    EXPECT_EQ(parsed.mode, c.mode) << c.commandLine;
    EXPECT_EQ(parsed.window, c.window) << c.commandLine;
  }
  // Null is tested apart from the table, whose failure messages print commandLine as a string.
  EXPECT_EQ(ParseHostSwitch(nullptr).mode, kHostDialog);
}

// Travel is the sum of both distances from (100, 100): (102, 102) gives 2 + 2 = 4 and stays open,
// (98, 97) gives 2 + 3 = 5 and closes. In the last row the distances do not fit in 32 bits, so the
// sum needs a wider type.
TEST(HostSwitch, CursorTravelOfMoreThanFourPixelsCloses) {
  struct Case {
    int32_t x, y;
    bool closes;
  } cases[] = {
      {100, 100, false}, {104, 100, false}, {105, 100, true},
      {96, 100, false},  {95, 100, true},   {102, 102, false},
      {103, 102, true},  {98, 97, true},    {INT32_MAX, INT32_MIN, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CursorTravelCloses(100, 100, c.x, c.y), c.closes) << c.x << "," << c.y;
  }
}

}  // namespace
