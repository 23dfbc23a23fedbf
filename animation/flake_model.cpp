#include "animation/flake_model.h"

namespace {

const int32_t kFallSteps[kFlakeKinds] = {5, 7, 5, 3, 6, 3};
const int32_t kJitter[kFlakeKinds] = {2, 3, 2, 1, 1, 1};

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
  flake->x = RandomInRange(field, 24, field->fieldWidth + 32);
  flake->y = RandomInRange(field, 0, 32);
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

int SpawnFlakes(FlakeField* field, SpawnPause pause) {
  for (int32_t i = 0; i < field->flakeCount; ++i) {
    Flake* flake = &field->flakes[i];
    flake->x = RandomInRange(field, 0, field->fieldWidth + 32);
    flake->y = RandomInRange(field, -field->fieldHeight, 0);
    flake->kind = RandomInRange(field, 0, kFlakeKinds - 1);
    flake->swayPhase = RandomInRange(field, 0, 7);
    flake->fadeLevel = 0;
    if (pause != nullptr && pause() != 0) return -1;
  }
  return 0;
}

void PrepareFlake(FlakeField* field, Flake* flake) {
  if (flake->x > field->fieldWidth + 32) flake->x = 24;
  if (flake->x < 24) flake->x = field->fieldWidth + 32;
  if (flake->y > field->fieldHeight + 31) Respawn(field, flake);
}

void FlakeDrawPosition(const FlakeField* field, const Flake* flake, int32_t* dx, int32_t* dy) {
  *dx = (flake->x < 0 || flake->x > field->fieldWidth + 32) ? 0 : flake->x;
  *dy = (flake->y < 0 || flake->y > field->fieldHeight + 32) ? 0 : flake->y;
}

void AdvanceFade(const FlakeField* field, Flake* flake, int32_t dy) {
  if (field->fdoNum != 1) return;
  if (dy > field->fieldHeight - 118) {
    flake->fadeLevel = static_cast<int16_t>(flake->fadeLevel + 1);
    if (flake->fadeLevel > kMaxFadeLevel) flake->fadeLevel = kMaxFadeLevel;
  }
}

void MoveFlakes(FlakeField* field) {
  for (int32_t i = 0; i < field->flakeCount; ++i) {
    Flake* flake = &field->flakes[i];
    flake->y += kFallSteps[flake->kind];
    if (field->sinNum == 1) {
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
    if (field->dirNum == 1) flake->x -= 2;
    if (field->dirNum == 3) flake->x += 2;
  }
}
