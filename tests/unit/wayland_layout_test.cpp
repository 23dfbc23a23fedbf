// SPDX-License-Identifier: MIT
// The Wayland host's outputs without a compositor: each full-screen buffer's size in real pixels
// (what the compositor configured times the output's scale, or the output's mode turned with its
// transform), which output comes first (--output), the outputs side by side as the saver's
// monitors, grim's picture of an output, and the middle of it under a window.
#include "platform/wayland/wayland_layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "platform/headless/frame_files.h"
#include "platform/wayland/wayland_picture.h"
#include "tests/unit/temp_dir.h"

namespace {

// wl_output transforms: 0 normal, 1 90, 2 180, 3 270, then the same flipped (4 to 7).
TEST(WaylandLayout, AFullScreenBufferHasTheOutputsRealPixels) {
  const struct {
    const char* what;
    int32_t configuredWidth, configuredHeight, scale, modeWidth, modeHeight, transform;
    int32_t width, height;
  } cases[] = {
      {"configured, scale 1", 1280, 720, 1, 1280, 720, 0, 1280, 720},
      {"configured in surface units, scale 2", 960, 540, 2, 1920, 1080, 0, 1920, 1080},
      {"configured, scale 3, turned", 360, 640, 3, 1920, 1080, 1, 1080, 1920},
      {"configured smaller than the mode (a bar left room)", 1280, 700, 1, 1280, 720, 0, 1280, 700},
      {"a scale below 1 counts as 1", 800, 600, 0, 1024, 768, 0, 800, 600},
      {"left to us: the mode", 0, 0, 2, 1920, 1080, 0, 1920, 1080},
      {"left to us, 90", 0, 0, 1, 1920, 1080, 1, 1080, 1920},
      {"left to us, 180", 0, 0, 1, 1920, 1080, 2, 1920, 1080},
      {"left to us, 270", 0, 0, 1, 1920, 1080, 3, 1080, 1920},
      {"left to us, flipped", 0, 0, 1, 1920, 1080, 4, 1920, 1080},
      {"left to us, flipped 90", 0, 0, 1, 1920, 1080, 5, 1080, 1920},
      {"left to us, flipped 180", 0, 0, 1, 1920, 1080, 6, 1920, 1080},
      {"left to us, flipped 270", 0, 0, 1, 1920, 1080, 7, 1080, 1920},
      {"one side left to us: the mode", 1280, 0, 1, 1920, 1080, 0, 1920, 1080},
  };
  for (const auto& c : cases) {
    int32_t width = -1, height = -1;
    FullScreenBufferSize(c.configuredWidth, c.configuredHeight, c.scale, c.modeWidth, c.modeHeight,
                         c.transform, 16384, &width, &height);
    EXPECT_EQ(std::make_tuple(width, height), std::make_tuple(c.width, c.height)) << c.what;
  }
}

// --output names the output that comes first (the saver's primary); the others follow in the
// compositor's order. A name no output has, or no outputs at all, is -1 (the host says so and
// exits).
TEST(WaylandLayout, TheNamedOutputComesFirstAndTheOthersKeepTheirOrder) {
  const std::vector<std::string> names = {"HEADLESS-1", "HEADLESS-2", "DP-3"};
  const struct {
    const char* wanted;
    int32_t first;
    std::vector<int32_t> order;
  } cases[] = {
      {"", 0, {0, 1, 2}},     {"HEADLESS-1", 0, {0, 1, 2}}, {"HEADLESS-2", 1, {1, 0, 2}},
      {"DP-3", 2, {2, 0, 1}}, {"headless-2", -1, {}},  // names are exact
      {"HEADLESS", -1, {}},   {"HDMI-A-9", -1, {}},
  };
  for (const auto& c : cases) {
    const int32_t first = ChooseFirstOutput(names, c.wanted);
    EXPECT_EQ(first, c.first) << "--output '" << c.wanted << "'";
    if (first >= 0) {
      EXPECT_EQ(OutputOrder(3, first), c.order) << "--output '" << c.wanted << "'";
    }
  }
  EXPECT_EQ(ChooseFirstOutput({}, ""), -1);
  EXPECT_EQ(ChooseFirstOutput({}, "DP-3"), -1);
}

TEST(WaylandLayout, OutputsLieSideBySideTopAlignedWithinTheLimits) {
  constexpr int32_t kSide = 16384;
  constexpr int64_t kArea = int64_t{8192} * 8192;
  PlatformRect rects[kMostMonitors + 2];
  int32_t screenWidth = 0, screenHeight = 0;

  const int32_t widths[] = {1920, 1280, 3840};
  const int32_t heights[] = {1080, 1024, 2160};
  ASSERT_EQ(LayOutOutputs(widths, heights, 3, kSide, kArea, rects, &screenWidth, &screenHeight), 0);
  EXPECT_EQ(std::make_tuple(screenWidth, screenHeight), std::make_tuple(7040, 2160));
  const PlatformRect expected[] = {
      {0, 0, 1920, 1080}, {1920, 0, 3200, 1024}, {3200, 0, 7040, 2160}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(
        std::make_tuple(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom),
        std::make_tuple(expected[i].left, expected[i].top, expected[i].right, expected[i].bottom))
        << "output " << i;
  }

  const struct {
    const char* what;
    std::vector<int32_t> widths, heights;
    int result;
  } limits[] = {
      {"no outputs", {}, {}, -1},
      {"an empty buffer", {1920, 0}, {1080, 1080}, -1},
      {"a side at the limit", {kSide}, {100}, 0},
      {"a side past the limit together", {kSide - 100, 101}, {100, 100}, -1},
      {"the area at the limit (the tallest sets the height)", {4096, 4096}, {8192, 100}, 0},
      {"the area past it", {4096, 4097}, {8192, 10}, -1},
  };
  for (const auto& c : limits) {
    EXPECT_EQ(
        LayOutOutputs(c.widths.data(), c.heights.data(), static_cast<int32_t>(c.widths.size()),
                      kSide, kArea, rects, &screenWidth, &screenHeight),
        c.result)
        << c.what;
  }

  // More outputs than the saver lays out: the first kMostMonitors, the rest left out.
  std::vector<int32_t> many(kMostMonitors + 2, 100);
  ASSERT_EQ(LayOutOutputs(many.data(), many.data(), kMostMonitors + 2, kSide, kArea, rects,
                          &screenWidth, &screenHeight),
            0);
  EXPECT_EQ(screenWidth, 100 * kMostMonitors);
  EXPECT_EQ(rects[kMostMonitors - 1].right, 100 * kMostMonitors);
}

// A picture whose every pixel says where it is: red its column, green its row.
RgbPicture NumberedPicture(int32_t width, int32_t height) {
  RgbPicture picture{width, height, {}};
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      picture.rgb.push_back(static_cast<uint8_t>(x));
      picture.rgb.push_back(static_cast<uint8_t>(y));
      picture.rgb.push_back(7);
    }
  }
  return picture;
}

// A window in the middle of an output has the middle of grim's picture under it: cut from the
// middle (an odd spare pixel falls on the right or bottom), all of it on a side where the window
// is larger.
TEST(WaylandPicture, TheMiddleOfThePictureIsCutOutOfItsMiddle) {
  const RgbPicture picture = NumberedPicture(9, 6);
  const struct {
    const char* what;
    int32_t width, height;
    int32_t cutWidth, cutHeight, left, top;
  } cases[] = {
      {"smaller on both sides", 3, 2, 3, 2, 3, 2},
      {"an odd spare pixel", 4, 3, 4, 3, 2, 1},
      {"the whole picture", 9, 6, 9, 6, 0, 0},
      {"wider than the picture", 20, 2, 9, 2, 0, 2},
      {"taller than the picture", 5, 60, 5, 6, 2, 0},
      {"larger on both sides", 100, 100, 9, 6, 0, 0},
  };
  for (const auto& c : cases) {
    const RgbPicture middle = MiddleOfPicture(picture, c.width, c.height);
    ASSERT_EQ(std::make_tuple(middle.width, middle.height),
              std::make_tuple(c.cutWidth, c.cutHeight))
        << c.what;
    ASSERT_EQ(middle.rgb.size(), static_cast<size_t>(c.cutWidth) * c.cutHeight * 3) << c.what;
    for (int32_t y = 0; y < middle.height; ++y) {
      for (int32_t x = 0; x < middle.width; ++x) {
        const uint8_t* pixel = &middle.rgb[(static_cast<size_t>(y) * middle.width + x) * 3];
        ASSERT_EQ(std::make_tuple(pixel[0], pixel[1], pixel[2]),
                  std::make_tuple(c.left + x, c.top + y, 7))
            << c.what << ": pixel " << x << "," << y;
      }
    }
  }
}

// grim run as a child with our own grim first on PATH: the output's name reaches it as one
// argument whatever it holds (no shell), its PNG comes back through the pipe, and a grim that
// fails or writes no PNG leaves the output black (-1).
class GrimPicture : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    const char* path = std::getenv("PATH");
    hadPath_ = path != nullptr;
    if (hadPath_) path_ = path;
    ASSERT_EQ(mkdir("bin", 0755), 0);
    setenv("PATH", (Dir() + "/bin:/usr/bin:/bin").c_str(), 1);
  }
  void TearDown() override {
    if (hadPath_) {
      setenv("PATH", path_.c_str(), 1);
    } else {
      unsetenv("PATH");
    }
    InTempDir::TearDown();
  }
  static void Grim(const std::string& body) {
    WriteFile("bin/grim", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > args.txt\n" + body + "\n");
    ASSERT_EQ(chmod("bin/grim", 0755), 0);
  }
  std::string Dir() const {
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
  }

 private:
  bool hadPath_ = false;
  std::string path_;
};

TEST_F(GrimPicture, TheOutputsPictureComesBackFromGrimAndNothingElseRuns) {
  const RgbPicture expected = NumberedPicture(9, 6);
  ASSERT_EQ(WriteRgbPng("desk.png", expected.rgb.data(), expected.width, expected.height), 0);
  Grim("exec cat desk.png");
  RgbPicture picture{};
  const std::string name = "HEADLESS-1; touch hacked $(touch hacked)";
  ASSERT_EQ(TakeOutputPicture(name, -1, &picture), 0);
  EXPECT_EQ(ReadFile("args.txt"), "3|-o|" + name + "|-|");
  EXPECT_NE(access("hacked", F_OK), 0);
  EXPECT_EQ(std::make_tuple(picture.width, picture.height), std::make_tuple(9, 6));
  EXPECT_EQ(picture.rgb, expected.rgb);
}

TEST_F(GrimPicture, AGrimThatFailsOrGivesNoPictureLeavesTheOutputBlack) {
  const RgbPicture expected = NumberedPicture(4, 4);
  ASSERT_EQ(WriteRgbPng("desk.png", expected.rgb.data(), expected.width, expected.height), 0);
  const struct {
    const char* what;
    const char* body;
  } cases[] = {
      {"refused by the compositor", "echo 'compositor does not support screencopy' >&2; exit 1"},
      {"a picture, then a failure", "cat desk.png; exit 1"},
      {"no PNG", "echo not a picture"},
      {"half a PNG", "head -c 40 desk.png"},
      {"nothing", "exit 0"},
      {"killed", "kill -KILL $$"},
  };
  for (const auto& c : cases) {
    Grim(c.body);
    RgbPicture picture{};
    EXPECT_EQ(TakeOutputPicture("HEADLESS-1", -1, &picture), -1) << c.what;
  }
}

constexpr int32_t kSide = 16384;
constexpr int64_t kArea = int64_t{8192} * 8192;

TEST(WaylandLayout, BufferSizeIsTheConfigureTimesTheScaleOrTheTurnedModeWithinTheLimit) {
  const struct {
    int32_t configuredWidth, configuredHeight, scale, modeWidth, modeHeight, transform;
    int status;
    int32_t width, height;
  } cases[] = {
      {1280, 720, 1, 9999, 9999, 0, 0, 1280, 720},
      {640, 360, 2, 1280, 720, 0, 0, 1280, 720},
      {640, 360, 0, 1280, 720, 0, 0, 640, 360},  // no scale sent: 1
      {640, 360, -3, 1280, 720, 0, 0, 640, 360},
      {0, 0, 2, 1920, 1080, 0, 0, 1920, 1080},  // left to us: the mode
      {0, 0, 1, 1920, 1080, 1, 0, 1080, 1920},  // 90 degrees
      {0, 0, 1, 1920, 1080, 7, 0, 1080, 1920},  // flipped, 270
      {0, 0, 1, 1920, 1080, 6, 0, 1920, 1080},  // flipped, 180
      {1280, 0, 1, 800, 600, 0, 0, 800, 600},   // half a configure: the mode
      {8192, 8192, 2, 0, 0, 0, 0, 16384, 16384},
      {8193, 100, 2, 0, 0, 0, -1, 0, 0},  // a side over the limit
      // Products that overflow 32 bits, and scales past any real one.
      {662026, 5391432, 1, 0, 0, 0, -1, 0, 0},
      {200, 100, 5391432, 0, 0, 0, -1, 0, 0},  // 20000 wide at the most scale
      {65536, 65536, 65536, 0, 0, 0, -1, 0, 0},
      {INT32_MAX, INT32_MAX, INT32_MAX, 0, 0, 0, -1, 0, 0},
      {100, 100, INT32_MAX, 0, 0, 0, 0, 10000, 10000},  // counts as the most scale
      {0, 0, 1, 0, 1080, 0, -1, 0, 0},                  // an empty mode
      {0, 0, 1, -1920, 1080, 0, -1, 0, 0},
      {0, 0, 1, INT32_MAX, INT32_MAX, 0, -1, 0, 0},
      {0, 0, 1, 1920, 1080, INT32_MIN, 0, 1920, 1080},  // an unknown transform turns nothing
  };
  for (const auto& c : cases) {
    int32_t width = 0, height = 0;
    EXPECT_EQ(FullScreenBufferSize(c.configuredWidth, c.configuredHeight, c.scale, c.modeWidth,
                                   c.modeHeight, c.transform, kSide, &width, &height),
              c.status)
        << c.configuredWidth << "x" << c.configuredHeight << " scale " << c.scale;
    EXPECT_EQ(width, c.width) << c.configuredWidth << "x" << c.configuredHeight;
    EXPECT_EQ(height, c.height) << c.configuredWidth << "x" << c.configuredHeight;
  }
}

TEST(WaylandLayout, ScalesPastAnyRealOneCountAsTheMost) {
  const struct {
    int32_t scale, usable;
  } cases[] = {{1, 1},
               {2, 2},
               {3, 3},
               {0, 1},
               {-5, 1},
               {INT32_MIN, 1},
               {kMostOutputScale, kMostOutputScale},
               {5391432, kMostOutputScale},
               {INT32_MAX, kMostOutputScale}};
  for (const auto& c : cases) EXPECT_EQ(UsableScale(c.scale), c.usable) << c.scale;
}

TEST(WaylandLayout, OutputsLieSideBySideOrAreRefusedWithNothingFilled) {
  const struct {
    std::vector<int32_t> widths, heights;
    int status;
    int32_t screenWidth, screenHeight;
  } cases[] = {
      {{1280}, {720}, 0, 1280, 720},
      {{1280, 1024}, {720, 768}, 0, 2304, 768},
      {{8192, 8192}, {4096, 4096}, 0, 16384, 4096},
      {{8192, 8193}, {100, 100}, -1, 0, 0},   // past the widest screen
      {{8192, 8192}, {4097, 100}, -1, 0, 0},  // past the largest area
      {{16384}, {16384}, -1, 0, 0},
      {{1280, 0}, {720, 720}, -1, 0, 0},  // an empty buffer
      {{1280}, {-720}, -1, 0, 0},
      {{}, {}, -1, 0, 0},
      // Sums and products past 32 and near 64 bits.
      {{INT32_MAX, INT32_MAX}, {1, 1}, -1, 0, 0},
      {{662026}, {5391432}, -1, 0, 0},
      {std::vector<int32_t>(kMostMonitors, INT32_MAX),
       std::vector<int32_t>(kMostMonitors, INT32_MAX), -1, 0, 0},
      {std::vector<int32_t>(kMostMonitors, 1024), std::vector<int32_t>(kMostMonitors, 768), 0,
       16384, 768},
  };
  for (const auto& c : cases) {
    PlatformRect rects[kMostMonitors] = {};
    int32_t screenWidth = 0, screenHeight = 0;
    const int32_t count = static_cast<int32_t>(c.widths.size());
    EXPECT_EQ(LayOutOutputs(c.widths.data(), c.heights.data(), count, kSide, kArea, rects,
                            &screenWidth, &screenHeight),
              c.status)
        << count << " outputs, the first " << (count > 0 ? c.widths[0] : 0);
    EXPECT_EQ(screenWidth, c.screenWidth);
    EXPECT_EQ(screenHeight, c.screenHeight);
    int32_t x = 0;
    for (int32_t i = 0; i < count; ++i) {
      const PlatformRect expected =
          c.status == 0 ? PlatformRect{x, 0, x + c.widths[i], c.heights[i]} : PlatformRect{};
      EXPECT_EQ(rects[i].left, expected.left) << i;
      EXPECT_EQ(rects[i].right, expected.right) << i;
      EXPECT_EQ(rects[i].bottom, expected.bottom) << i;
      if (c.status == 0) x += c.widths[i];
    }
  }
}

// While the saver runs, outputs that no longer fit beside the others are left out (black), in
// the order given: the first that fits is kept, later ones while there is room.
TEST(WaylandLayout, OutputsThatDoNotFitAreLeftOutInOrder) {
  const struct {
    std::vector<int32_t> widths, heights;
    std::vector<bool> kept;
  } cases[] = {
      {{1280, 1024}, {720, 768}, {true, true}},
      {{1280, 16000}, {720, 200}, {true, false}},  // too wide beside the first
      {{1280, 16000, 1024}, {720, 200, 768}, {true, false, true}},
      {{17000, 1280}, {100, 720}, {false, true}},              // the first alone too wide
      {{1280, 8192}, {720, 8192}, {true, false}},              // too much area beside it
      {{1280, 0, 1024}, {720, 768, 0}, {true, false, false}},  // empty sizes
      {{INT32_MAX, INT32_MAX, 640}, {INT32_MAX, 1, 480}, {false, false, true}},
      {{16384}, {4096}, {true}},
  };
  for (const auto& c : cases) {
    const int32_t count = static_cast<int32_t>(c.widths.size());
    bool kept[kMostMonitors] = {};
    int32_t expected = 0;
    for (bool k : c.kept) expected += k ? 1 : 0;
    EXPECT_EQ(KeepOutputsThatFit(c.widths.data(), c.heights.data(), count, kSide, kArea, kept),
              expected)
        << c.widths[0] << " and " << count - 1 << " more";
    for (int32_t i = 0; i < count; ++i) EXPECT_EQ(kept[i], c.kept[i]) << c.widths[0] << ", " << i;
  }
}

}  // namespace
