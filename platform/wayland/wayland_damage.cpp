// SPDX-License-Identifier: MIT
#include "platform/wayland/wayland_damage.h"

#include <algorithm>
#include <cstring>

// Called again for a new size, this resets the grid and its marks. Reserving the worst case here
// keeps push_back in HintDamage from reallocating.
void SetUpDamageHint(DamageHint* hint, int32_t width, int32_t height) {
  hint->width = std::max(width, 0);
  hint->height = std::max(height, 0);
  // Rounded up so a partial last tile counts: 1080 rows of pixels give 68 rows of tiles, the last
  // 8 pixels high.
  hint->columns = (hint->width + kDamageTile - 1) / kDamageTile;
  hint->rows = (hint->height + kDamageTile - 1) / kDamageTile;
  hint->tiles.assign(static_cast<size_t>(hint->columns) * hint->rows, 0);
  // At most one rectangle for every other tile of a row.
  hint->rects.clear();
  hint->rects.reserve(static_cast<size_t>(hint->rows) * ((hint->columns + 1) / 2));
}

// A result in hint->rects lasts until the next call that refills it.
const PlatformRect* HintDamage(DamageHint* hint, const PlatformRect* rects, int32_t count,
                               int32_t* told) {
  if (count <= kExactDamageRects || hint->tiles.empty()) {
    *told = count;
    return rects;
  }
  // Marks left from the previous call would be told again.
  std::fill(hint->tiles.begin(), hint->tiles.end(), uint8_t{0});
  for (int32_t i = 0; i < count; ++i) {
    const PlatformRect& r = rects[i];
    const int32_t left = std::max(r.left, 0), top = std::max(r.top, 0);
    const int32_t right = std::min(r.right, hint->width), bottom = std::min(r.bottom, hint->height);
    // An empty rectangle must stop here: its negative tile span would become a huge memset length.
    if (left >= right || top >= bottom) continue;
    // Right and bottom are exclusive, hence the -1: pixels 10 to 32 touch tiles 0 and 1, not 2.
    for (int32_t ty = top / kDamageTile; ty <= (bottom - 1) / kDamageTile; ++ty) {
      uint8_t* row = hint->tiles.data() + static_cast<size_t>(ty) * hint->columns;
      std::memset(row + left / kDamageTile, 1,
                  static_cast<size_t>((right - 1) / kDamageTile - left / kDamageTile + 1));
    }
  }
  hint->rects.clear();
  for (int32_t ty = 0; ty < hint->rows; ++ty) {
    const uint8_t* row = hint->tiles.data() + static_cast<size_t>(ty) * hint->columns;
    const int32_t top = ty * kDamageTile;
    const int32_t bottom = std::min(top + kDamageTile, hint->height);
    for (int32_t tx = 0; tx < hint->columns;) {
      if (row[tx] == 0) {
        ++tx;
        continue;
      }
      const int32_t from = tx;
      while (tx < hint->columns && row[tx] != 0) ++tx;
      // tx is now one past the run. At width 100, tiles 5 and 6 give 80 to 100, not 112.
      hint->rects.push_back(
          PlatformRect{from * kDamageTile, top, std::min(tx * kDamageTile, hint->width), bottom});
    }
  }
  *told = static_cast<int32_t>(hint->rects.size());
  return hint->rects.data();
}
