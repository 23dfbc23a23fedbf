// SPDX-License-Identifier: MIT
// Where the animation finds things on the sprite sheet: 24 x 24 cells, one column per flake kind,
// row 0 colour, rows 1..10 masks for fade levels 0..9, and the scratch cell at column 0, row 11.
#pragma once

#include <cstdint>

constexpr int32_t kCellSize = 24;
constexpr int32_t kScratchCellX = 0;
constexpr int32_t kScratchCellY = 11 * kCellSize;  // 264

constexpr int32_t ColourCellX(int32_t kind) {
  return kCellSize * kind;
}
constexpr int32_t ColourCellY() {
  return 0;
}
constexpr int32_t MaskCellX(int32_t kind) {
  return kCellSize * kind;
}
constexpr int32_t MaskCellY(int32_t fadeLevel) {
  return kCellSize * (fadeLevel + 1);
}
