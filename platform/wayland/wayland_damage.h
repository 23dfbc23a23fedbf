// SPDX-License-Identifier: MIT
// What a commit tells the compositor changed. The saver's frame changes in many small rectangles
// (about two for each flake that moved), and compositors do poorly with them: wlroots 0.15 turns
// an output's damage into its bounding box once it holds more than 20 rectangles after pixman
// has cut it into bands, having spent much of its frame on that region arithmetic first; weston's
// work grows with the number of rectangles more than with their area. So where they are many the
// compositor is told the tiles of a coarse grid they touch, a row of touching tiles one
// rectangle. Every pixel that changed is inside what it is told, so what it shows is the same; it
// only copies a little more.
//
// One rule for every compositor, chosen by measure (1920x1080, 200 flakes, sway -D noscanout,
// weston headless on pixman and on GL over Mesa's software rasteriser; CPU of a core, the
// compositor alone, 20 s runs):
//   the rectangles as they are   sway 5.0-6.0 %  weston pixman 4.5-5.5 %  weston GL 18-22 %
//   their bounding box           sway 3.1-3.9 %  weston pixman 4.3-4.7 %  weston GL 79 %
//   16-pixel tiles               sway 4.4-4.6 %  weston pixman 3.0 %      weston GL 16-18 %
//   32-pixel tiles               sway 3.9-4.8 %  weston pixman 3.3-3.8 %  weston GL 24-28 %
//   64-pixel tiles               sway 4.3 %      weston pixman 5.0 %      weston GL 41 %
// The box suits sway alone; 16-pixel tiles are the best or near it on each, and what they repaint
// follows what changed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

// Up to this many, the rectangles as they are.
constexpr int32_t kExactDamageRects = 8;
// The grid's tile side, in buffer pixels.
constexpr int32_t kDamageTile = 16;

struct DamageHint {
  int32_t width = 0, height = 0;    // the buffer's
  int32_t columns = 0, rows = 0;    // of tiles
  std::vector<uint8_t> tiles;       // touched this commit, row by row
  std::vector<PlatformRect> rects;  // what is told
};

// Room for a buffer of width x height, so hints allocate nothing.
void SetUpDamageHint(DamageHint* hint, int32_t width, int32_t height);

// What to tell for `rects` (buffer coordinates, inside the buffer): `rects` itself where they
// are few, else hint->rects. Sets *told to their number.
const PlatformRect* HintDamage(DamageHint* hint, const PlatformRect* rects, int32_t count,
                               int32_t* told);
