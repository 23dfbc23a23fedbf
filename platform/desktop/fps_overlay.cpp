// SPDX-License-Identifier: MIT
#include "platform/desktop/fps_overlay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Turns frame presents into two short lines of text and the text into a 32-bit picture. CountFrame
// keeps its running count in the caller's FpsMeter and, when a count ends, has FpsText format the
// reading. The caller then hands that string, or kFpsWaiting before the first reading, to
// DrawFpsPicture, which looks up each character in a fixed glyph table. Nothing here keeps state
// between calls.
constexpr int32_t kGlyphWidth = 5;
constexpr int32_t kGlyphHeight = 7;
constexpr int32_t kColumnAdvance = kGlyphWidth + 1;  // a blank column between characters
constexpr int32_t kLineAdvance = kGlyphHeight + 3;
constexpr int32_t kMargin = 3;  // black around the text, in font pixels

struct Glyph {
  char c;
  // Each string needs exactly kGlyphWidth characters, since the drawing code indexes them without
  // checking their length.
  const char* rows[kGlyphHeight];  // '#' lit
};

// Only what the overlay says: "FPS: 59.8" and "Load: 12.5%", and the dots it shows while waiting.
const Glyph kGlyphs[] = {
    {' ', {".....", ".....", ".....", ".....", ".....", ".....", "....."}},
    {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
    {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
    {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
    {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
    {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
    {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
    {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
    {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
    {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
    {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
    {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'o', {".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'d', {"....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"}},
    {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
    {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
    {'%', {"##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##"}},
};

// Case matters: 'L' is found but 'l' is not, so new wording needs its glyphs added to the table.
const Glyph* FindGlyph(char c) {
  for (const Glyph& glyph : kGlyphs) {
    if (glyph.c == c) return &glyph;
  }
  return nullptr;
}

}  // namespace

const char kFpsWaiting[] = "FPS: ...\nLoad: ...";

// Capping the load at 100 keeps its line within kFpsColumns: "Load: 100.0%" is exactly 12
// characters.
std::string FpsText(double framesPerSecond, double loadPercent) {
  char text[64];
  std::snprintf(text, sizeof text, "FPS: %.1f\nLoad: %.1f%%", std::max(framesPerSecond, 0.0),
                std::min(std::max(loadPercent, 0.0), 100.0));
  return text;
}

int CountFrame(FpsMeter* meter, int64_t nowNs, int64_t cpuNs, std::string* text) {
  // The first frame only marks the start and is not counted, so frames equals the number of
  // intervals since then: 60 more frames over exactly 1 s read 60.0, and 125 ms of CPU time in
  // that second reads 12.5%.
  if (!meter->started) {
    *meter = FpsMeter{true, nowNs, cpuNs, 0};
    return 0;
  }
  ++meter->frames;
  const int64_t wallNs = nowNs - meter->sinceNs;
  // Also keeps the divisions below away from a zero or negative time.
  if (wallNs < 1000000000) return 0;
  const double seconds = static_cast<double>(wallNs) / 1e9;
  *text = FpsText(meter->frames / seconds, 100.0 * static_cast<double>(cpuNs - meter->sinceCpuNs) /
                                               static_cast<double>(wallNs));
  *meter = FpsMeter{true, nowNs, cpuNs, 0};
  return 1;
}

FpsPicture DrawFpsPicture(const std::string& text, int32_t scale) {
  FpsPicture picture{};
  // The last column needs no gap after it: 6 + 12 * 6 - 1 = 77 font pixels, or 154 at scale 2.
  picture.width = (2 * kMargin + kFpsColumns * kColumnAdvance - 1) * scale;
  picture.height = (2 * kMargin + kFpsLines * kLineAdvance - (kLineAdvance - kGlyphHeight)) * scale;
  // Black, opaque: 0, 0, 0, x.
  picture.pixels.assign(static_cast<size_t>(picture.width) * picture.height * 4, 0);
  const int32_t stride = picture.width * 4;
  int32_t line = 0, column = 0;
  for (const char c : text) {
    if (c == '\n') {
      ++line, column = 0;
      continue;
    }
    if (line >= kFpsLines) break;
    // Skips rather than stops, so a '\n' after an overlong line still starts the next one.
    if (column >= kFpsColumns) continue;
    const Glyph* glyph = FindGlyph(c);
    const int32_t left = (kMargin + column * kColumnAdvance) * scale;
    const int32_t top = (kMargin + line * kLineAdvance) * scale;
    // Advances before the glyph check, so an unknown character still takes up a blank cell.
    ++column;
    if (glyph == nullptr) continue;
    for (int32_t y = 0; y < kGlyphHeight * scale; ++y) {
      // Dividing by scale repeats each font row: at scale 2, y 0 and 1 both read row 0.
      const char* row = glyph->rows[y / scale];
      uint8_t* at = picture.pixels.data() + static_cast<intptr_t>(top + y) * stride + left * 4;
      for (int32_t x = 0; x < kGlyphWidth * scale; ++x) {
        // Sets B, G and R only; the fourth byte stays 0.
        if (row[x / scale] == '#') std::memset(at + x * 4, 0xFF, 3);
      }
    }
  }
  return picture;
}

int32_t FpsFontScale(int32_t desktopScale) {
  // 0 gives 2, 3 gives 6 and 9 gives 8.
  return 2 * std::min(std::max(desktopScale, 1), 4);
}

bool FpsGlyphPixel(char c, int32_t x, int32_t y, bool* lit) {
  const Glyph* glyph = FindGlyph(c);
  // On false, *lit is left untouched; a space returns true with *lit false.
  if (glyph == nullptr || x < 0 || x >= kGlyphWidth || y < 0 || y >= kGlyphHeight) return false;
  *lit = glyph->rows[y][x] == '#';
  return true;
}
