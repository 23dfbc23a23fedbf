// SPDX-License-Identifier: MIT
#include "platform/desktop/fps_overlay.h"

#include <gtest/gtest.h>

#include <string>

#include "animation/sprite_scale.h"

namespace {

constexpr int64_t kSecond = 1000000000;

// The reading after `frames` frames spread evenly over `wallNs`, the drawing thread busy for
// `cpuNs` of it; empty when none was made.
std::string ReadingAfter(int32_t frames, int64_t wallNs, int64_t cpuNs) {
  FpsMeter meter{};
  std::string text;
  const int64_t start = 5 * kSecond, cpuStart = 3 * kSecond;  // clocks that do not start at 0
  EXPECT_EQ(CountFrame(&meter, start, cpuStart, &text), 0);   // the first frame starts the count
  int readings = 0;
  for (int32_t i = 1; i <= frames; ++i) {
    readings +=
        CountFrame(&meter, start + wallNs * i / frames, cpuStart + cpuNs * i / frames, &text);
  }
  EXPECT_LE(readings, 1);
  return readings == 1 ? text : "";
}

TEST(FpsMeter, ReadsFramesAndLoadOnceASecond) {
  const struct {
    int32_t frames;
    int64_t wallNs, cpuNs;
    const char* reading;
  } cases[] = {
      {60, kSecond, kSecond / 8, "FPS: 60.0\nLoad: 12.5%"},
      {59, kSecond - 1, kSecond / 8, ""},                                // not yet a second
      {45, 3 * kSecond / 2, 3 * kSecond / 4, "FPS: 30.0\nLoad: 50.0%"},  // read at the first second
      {1, 3 * kSecond / 2, 0, "FPS: 0.7\nLoad: 0.0%"},  // a slow frame: the reading comes with it
      {64, kSecond, 0, "FPS: 64.0\nLoad: 0.0%"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadingAfter(c.frames, c.wallNs, c.cpuNs), c.reading)
        << c.frames << " frames in " << c.wallNs << " ns";
  }
}

TEST(FpsMeter, EachReadingCountsOnlyItsOwnSecond) {
  FpsMeter meter{};
  std::string text;
  CountFrame(&meter, 0, 0, &text);
  for (int i = 1; i <= 50; ++i) CountFrame(&meter, kSecond * i / 50, 0, &text);
  EXPECT_EQ(text, "FPS: 50.0\nLoad: 0.0%");
  for (int i = 1; i <= 20; ++i)
    CountFrame(&meter, kSecond + kSecond * i / 20, kSecond / 4 * i / 20, &text);
  EXPECT_EQ(text, "FPS: 20.0\nLoad: 25.0%");
}

TEST(FpsText, KeepsTheLoadWithinZeroToAHundred) {
  EXPECT_EQ(FpsText(59.94, 12.345), "FPS: 59.9\nLoad: 12.3%");
  EXPECT_EQ(FpsText(60, 130), "FPS: 60.0\nLoad: 100.0%");  // a thread's clock a little ahead
  EXPECT_EQ(FpsText(-1, -5), "FPS: 0.0\nLoad: 0.0%");
}

// Every character a reading or the waiting text can hold has a glyph, and a reading fits the
// overlay's lines.
TEST(FpsPicture, HasAGlyphForEveryCharacterItShows) {
  for (const std::string& text : {FpsText(0, 0), FpsText(9999.9, 100), FpsText(123.4, 56.7),
                                  FpsText(8, 9.5), std::string(kFpsWaiting)}) {
    int32_t column = 0;
    for (const char c : text) {
      if (c == '\n') {
        column = 0;
        continue;
      }
      bool lit = false;
      EXPECT_TRUE(FpsGlyphPixel(c, 0, 0, &lit)) << "'" << c << "' in " << text;
      EXPECT_LT(column++, kFpsColumns) << text;
    }
  }
}

struct Pixel {
  uint8_t b, g, r;
};

Pixel At(const FpsPicture& picture, int32_t x, int32_t y) {
  const uint8_t* p = picture.pixels.data() + (static_cast<size_t>(y) * picture.width + x) * 4;
  return Pixel{p[0], p[1], p[2]};
}

// White where the glyph is lit and black around it, each font pixel scale x scale; the size is
// the same for any text, so a new reading always covers the last one.
TEST(FpsPicture, DrawsWhiteGlyphsOnABlackBoxOfOneSize) {
  for (const int32_t scale : {1, 2, 3}) {
    const FpsPicture picture = DrawFpsPicture("F\nL", scale);
    const FpsPicture longer = DrawFpsPicture("FPS: 1234.5\nLoad: 100.0%", scale);
    const FpsPicture empty = DrawFpsPicture("", scale);
    EXPECT_EQ(picture.width, longer.width);
    EXPECT_EQ(picture.height, longer.height);
    EXPECT_EQ(picture.width, empty.width);
    EXPECT_EQ(picture.width, (6 + kFpsColumns * 6 - 1) * scale);
    EXPECT_EQ(picture.height, 23 * scale);
    ASSERT_EQ(picture.pixels.size(), static_cast<size_t>(picture.width) * picture.height * 4);
    // The first glyph starts 3 font pixels in, the second line 10 below the first.
    for (int32_t line = 0; line < 2; ++line) {
      const char c = line == 0 ? 'F' : 'L';
      for (int32_t y = 0; y < 7; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
          bool lit = false;
          ASSERT_TRUE(FpsGlyphPixel(c, x, y, &lit));
          for (int32_t dy = 0; dy < scale; ++dy) {
            for (int32_t dx = 0; dx < scale; ++dx) {
              const Pixel p = At(picture, (3 + x) * scale + dx, (3 + line * 10 + y) * scale + dy);
              const uint8_t expected = lit ? 0xFF : 0;
              EXPECT_TRUE(p.b == expected && p.g == expected && p.r == expected)
                  << c << " at " << x << "," << y << " scale " << scale;
            }
          }
        }
      }
    }
    // Everything but those two glyphs is black.
    int32_t white = 0;
    for (int32_t y = 0; y < picture.height; ++y) {
      for (int32_t x = 0; x < picture.width; ++x) white += At(picture, x, y).r != 0;
    }
    EXPECT_EQ(white, (14 + 11) * scale * scale);  // the lit pixels of F and of L
  }
}

TEST(FpsPicture, LeavesOutWhatDoesNotFit) {
  const FpsPicture one = DrawFpsPicture("8", 1);
  // Past the last column and the last line, and a character without a glyph, nothing is drawn.
  for (const char* text : {"8\n\nFFFF", "8?", "8           8"}) {
    EXPECT_EQ(DrawFpsPicture(text, 1).pixels, one.pixels) << text;
  }
}

// The lettering follows the sprites' rule for a DPI (X11's Xft.dpi), and a Wayland output's scale
// as it is.
TEST(FpsPicture, GrowsWithTheDesktopScale) {
  EXPECT_EQ(FpsFontScale(ScaleForDpi(96)), 2);
  EXPECT_EQ(FpsFontScale(ScaleForDpi(120)), 2);
  EXPECT_EQ(FpsFontScale(ScaleForDpi(144)), 4);
  EXPECT_EQ(FpsFontScale(ScaleForDpi(192)), 4);
  EXPECT_EQ(FpsFontScale(ScaleForDpi(1)), 2);
  EXPECT_EQ(FpsFontScale(ScaleForDpi(10000)), 8);
  EXPECT_EQ(FpsFontScale(3), 6);
  EXPECT_EQ(FpsFontScale(0), 2);
  EXPECT_EQ(FpsFontScale(9), 8);
}

}  // namespace
