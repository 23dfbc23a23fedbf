// SPDX-License-Identifier: MIT
#include "animation/flake_model.h"

#include "imaging/drawing_surface.h"
#include "settings/saver_settings.h"

namespace {

const int32_t kFallSteps[kFlakeKinds] = {5, 7, 5, 3, 6, 3};
const int32_t kJitter[kFlakeKinds] = {2, 3, 2, 1, 1, 1};
constexpr int32_t kDriftStep = 2;  // pixels per frame sideways when drifting

// Positions are WorkSurface coordinates: the field starts kWorkMargin in from the surface's top
// left corner. A flake that leaves the left side re-enters at the field's right edge, one that
// leaves the right edge re-enters here, already partly on screen.
constexpr int32_t kLeftWrapX = 24;
// A flake drawn lower than this many rows above fieldHeight fades: in full screen, the bottom 148
// rows of the screen.
constexpr int32_t kFadeDepth = 118;

// The column of the field's right edge and the first row below the field.
int32_t RightEdge(const FlakeField* field) {
  return field->fieldWidth + kWorkMargin;
}
int32_t BottomEdge(const FlakeField* field) {
  return field->fieldHeight + kWorkMargin;
}

// Horizontal offsets per frame, each followed by end markers; every pattern sums to 0.
constexpr int16_t kEnd = 255;
const int16_t kWide[24] = {3, 2, 1,    0,    -1,   -2,   -3,   -3,   -2,   -1,   0,    1,
                           2, 3, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd};
const int16_t kMedium[20] = {2,    1,    0,    -1,   -2,   -2,   -1,   0,    1,    2,
                             kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd};
const int16_t kNarrow[20] = {1,    1,    0,    -1,   -1,   -1,   -1,   0,    1,    1,
                             kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd};

struct SwayPattern {
  const int16_t* values;
  int16_t length;  // index of the first end marker
};

const SwayPattern kSway[kFlakeKinds] = {
    {kWide, 14}, {kWide, 14}, {kMedium, 10}, {kNarrow, 10}, {kWide, 14}, {kNarrow, 10},
};

void Respawn(FlakeField* field, Flake* flake) {
  flake->x = RandomInRange(field, kLeftWrapX, RightEdge(field));
  flake->y = RandomInRange(field, 0, kWorkMargin);  // in the top margin, or the first screen row
  flake->kind = RandomInRange(field, 0, kFlakeKinds - 1);
  flake->fadeLevel = 0;
}

}  // namespace

void SeedRandom(FlakeField* field, uint32_t seed) {
  field->randomState = seed;
}

int32_t NextRandom(FlakeField* field) {
  field->randomState = field->randomState * 214013u + 2531011u;
  return static_cast<int32_t>((field->randomState >> 16) & 0x7FFF);
}

int16_t RandomInRange(FlakeField* field, int32_t lo, int32_t hi) {
  const int32_t low = static_cast<int16_t>(lo);
  const int32_t high = static_cast<int16_t>(hi);
  const int32_t n = high - low + 1;
  const int32_t r = NextRandom(field);
  // Callers always pass lo <= hi; a degenerate range still yields lo rather than a division fault.
  const int32_t offset = n > 0 ? r % n : 0;
  return static_cast<int16_t>(static_cast<uint16_t>(low + offset));
}

int SpawnFlakes(FlakeField* field, SpawnPause pause, void* context) {
  for (int32_t i = 0; i < field->flakeCount; ++i) {
    Flake* flake = &field->flakes[i];
    flake->x = RandomInRange(field, 0, RightEdge(field));
    flake->y = RandomInRange(field, -field->fieldHeight, 0);
    flake->kind = RandomInRange(field, 0, kFlakeKinds - 1);
    flake->swayPhase = RandomInRange(field, 0, 7);
    flake->fadeLevel = 0;
    if (pause != nullptr && pause(context) != 0) return -1;
  }
  return 0;
}

void PrepareFlake(FlakeField* field, Flake* flake) {
  if (flake->x > RightEdge(field)) flake->x = kLeftWrapX;
  if (flake->x < kLeftWrapX) flake->x = RightEdge(field);
  if (flake->y >= BottomEdge(field)) Respawn(field, flake);  // its top edge has left the field
}

void FlakeDrawPosition(const FlakeField* field, const Flake* flake, int32_t* dx, int32_t* dy) {
  *dx = (flake->x < 0 || flake->x > RightEdge(field)) ? 0 : flake->x;
  *dy = (flake->y < 0 || flake->y > BottomEdge(field)) ? 0 : flake->y;
}

void AdvanceFade(const FlakeField* field, Flake* flake, int32_t dy) {
  if (field->fdoNum != kFadeOn) return;
  if (dy > field->fieldHeight - kFadeDepth) {
    flake->fadeLevel = static_cast<int16_t>(flake->fadeLevel + 1);
    if (flake->fadeLevel > kMaxFadeLevel) flake->fadeLevel = kMaxFadeLevel;
  }
}

void MoveFlakes(FlakeField* field) {
  for (int32_t i = 0; i < field->flakeCount; ++i) {
    Flake* flake = &field->flakes[i];
    flake->y += kFallSteps[flake->kind];
    if (field->sinNum == kSwayJerky) {
      const int32_t j = kJitter[flake->kind];
      flake->x += RandomInRange(field, -j, j);
    } else {
      const SwayPattern& pattern = kSway[flake->kind];
      // A respawn may have given the flake a kind with a shorter pattern.
      if (flake->swayPhase >= pattern.length) flake->swayPhase = 0;
      flake->x += pattern.values[flake->swayPhase];
      flake->swayPhase = static_cast<int16_t>(flake->swayPhase + 1);
      if (pattern.values[flake->swayPhase] == kEnd) flake->swayPhase = 0;
    }
    if (field->dirNum == kDriftLeft) flake->x -= kDriftStep;
    if (field->dirNum == kDriftRight) flake->x += kDriftStep;
  }
}
