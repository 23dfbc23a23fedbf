// SPDX-License-Identifier: MIT
// The falling sprites: where each starts, how it falls, sways and drifts, wraps at the sides,
// comes back at the top and fades near the bottom. Owned by the animation worker alone.
#pragma once

#include <cstdint>

enum FlakeKind : int16_t {
  RabbitFace = 0,
  LargeRabbit = 1,
  MediumRabbit = 2,
  SmallRabbit = 3,
  Carrot = 4,
  Flower = 5,
};

constexpr int kFlakeKinds = 6;
constexpr int kMaxFlakes = 200;
constexpr int kMaxFadeLevel = 9;

struct Flake {
  int32_t x;  // top-left of the sprite cell, WorkSurface coordinates
  int32_t y;
  int16_t kind;
  int16_t swayPhase;
  int16_t fadeLevel;
};

struct FlakeField {
  Flake flakes[kMaxFlakes];  // only the first flakeCount are live
  int32_t flakeCount;
  // The field's size in its own units, which are `scale` surface pixels a side; the model moves
  // the flakes in these units alone.
  int32_t fieldWidth;
  int32_t fieldHeight;
  // The settings the run follows, copied when the worker starts: the settings never change
  // while it runs. The model reads the first three, the frame loop the other two.
  int32_t dirNum;
  int32_t sinNum;
  int32_t fdoNum;
  int32_t ptnNum;
  int32_t isPreview;
  uint32_t randomState;
  // Where the frame loop puts the field: its offset on the surfaces (0, 0 but for one monitor of
  // several), and whether its cells are cut at its own edges, as they are when other monitors'
  // fields share the surfaces with it.
  int32_t originX;
  int32_t originY;
  bool cutAtEdges;
  // How many surface pixels a unit of the field takes on each side, and the field's area on the
  // surfaces in pixels (at scale 1 its size).
  int32_t scale;
  int32_t pixelWidth;
  int32_t pixelHeight;
};

// Seeds the field's pseudo-random sequence (the C runtime's classic generator).
void SeedRandom(FlakeField* field, uint32_t seed);
// The next number of the sequence, 0..32767.
int32_t NextRandom(FlakeField* field);
// A number in lo..hi, both included, as a signed 16-bit value.
int16_t RandomInRange(FlakeField* field, int32_t lo, int32_t hi);

// Called after each flake is placed, with `context`; a nonzero result stops the placing.
using SpawnPause = int (*)(void* context);
// Places every live flake; 0 when done, -1 when `pause` asked to stop.
int SpawnFlakes(FlakeField* field, SpawnPause pause, void* context);
// Wrap-around at the sides and respawn at the top, right before the flake is drawn.
void PrepareFlake(FlakeField* field, Flake* flake);
// Where the flake is drawn this frame.
void FlakeDrawPosition(const FlakeField* field, const Flake* flake, int32_t* dx, int32_t* dy);
// Raises the fade level of a flake drawn near the bottom (when fading is on).
void AdvanceFade(const FlakeField* field, Flake* flake, int32_t dy);
// One motion step of every live flake: fall, sway, drift.
void MoveFlakes(FlakeField* field);
