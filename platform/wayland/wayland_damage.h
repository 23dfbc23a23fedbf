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
// One rule for every compositor, chosen by measure (1920x1080, 200 flakes, sway -D noscanout and
// weston headless on pixman, CPU of a core, compositor alone): the rectangles as they are, sway
// 5.0-6.0 %, weston 4.5-5.5 %; their bounding box, sway 3.1-3.9 %, weston 4.3-4.7 %; 32-pixel
// tiles, sway 4.0-4.8 %, weston 3.3-3.6 %; 64-pixel tiles, sway 4.3 %, weston 5.0 %. The box
// suits sway and makes weston repaint the whole output; the tiles keep both within the least of
// the others by about a point, and what they repaint follows what changed.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/platform.h"

// Up to this many, the rectangles as they are.
constexpr int32_t kExactDamageRects = 8;
// The grid's tile side, in buffer pixels.
constexpr int32_t kDamageTile = 32;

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
