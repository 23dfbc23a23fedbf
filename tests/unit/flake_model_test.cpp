// SPDX-License-Identifier: MIT
#include "animation/flake_model.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// One flake in an 800 x 601 field, with no sideways drift (dirNum 2), smooth sway (sinNum 2) and
// fading on (fdoNum 1); tests override what they need. The generator's state lives in the field,
// so a copy of the field can replay the same draws and give the expected values.
class Model : public ::testing::Test {
 protected:
  void SetUp() override {
    field = FlakeField{};
    field.flakeCount = 1;
    field.fieldWidth = 800;
    field.fieldHeight = 601;
    field.dirNum = 2;
    field.sinNum = 2;
    field.fdoNum = 1;
    SeedRandom(&field, 1);
  }
  Flake& Only() { return field.flakes[0]; }
  FlakeField field;
};

// The C runtime's classic sequence, seeded with 1.
TEST_F(Model, RandomSequenceIsTheClassicRuntimeGenerator) {
  const int32_t expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358};
  for (int32_t value : expected) EXPECT_EQ(NextRandom(&field), value);
}

TEST_F(Model, RandomInRangeStaysWithinBothBounds) {
  SeedRandom(&field, 12345);
  for (int i = 0; i < 10000; ++i) {
    const int16_t r = RandomInRange(&field, -3, 3);
    ASSERT_GE(r, -3);
    ASSERT_LE(r, 3);
  }
  SeedRandom(&field, 1);
  // A draw is the low bound plus the next value modulo the number of values, both bounds included:
  // 41 % 6 gives 5, then 18467 % 602 = 407 gives -194.
  EXPECT_EQ(RandomInRange(&field, 0, 5), 41 % 6);
  EXPECT_EQ(RandomInRange(&field, -601, 0), -601 + 18467 % 602);
}

TEST_F(Model, SpawnDrawsPositionKindAndPhaseInThatOrder) {
  field.flakeCount = 2;
  ASSERT_EQ(SpawnFlakes(&field, nullptr, nullptr), 0);
  // Copied after the spawn, so the seed is set back to 1 to start where the spawn did. The
  // expectations below draw as they go, so their order is the order under test.
  FlakeField replay = field;
  SeedRandom(&replay, 1);
  for (int i = 0; i < 2; ++i) {
    const Flake& f = field.flakes[i];
    EXPECT_EQ(f.x, RandomInRange(&replay, 0, 832));
    EXPECT_EQ(f.y, RandomInRange(&replay, -601, 0));
    EXPECT_EQ(f.kind, RandomInRange(&replay, 0, 5));
    EXPECT_EQ(f.swayPhase, RandomInRange(&replay, 0, 7));
    EXPECT_EQ(f.fadeLevel, 0);
  }
}

TEST_F(Model, SpawnStopsWhenAskedBetweenFlakes) {
  field.flakeCount = 50;
  // Static because a lambda passed as a plain function pointer cannot capture a local; set to 0
  // separately so that a repeated run of the test starts afresh.
  static int placed;
  placed = 0;
  EXPECT_EQ(SpawnFlakes(
                &field, [](void*) { return ++placed == 3 ? 1 : 0; }, nullptr),
            -1);
  EXPECT_EQ(placed, 3);
}

struct WrapCase {
  int32_t x;
  int32_t expected;
};

// The side bounds are 24 and fieldWidth + 32; only values beyond them wrap.
TEST_F(Model, PrepareWrapsOnlyBeyondTheSideBounds) {
  // A flake past one side reappears exactly on the opposite bound: 23 goes to 832 and 833 to 24,
  // while 24 and 832 themselves stay.
  const WrapCase cases[] = {{24, 24}, {23, 832}, {-5, 832}, {832, 832}, {833, 24}, {400, 400}};
  for (const WrapCase& c : cases) {
    Only() = Flake{c.x, 100, Carrot, 3, 2};
    PrepareFlake(&field, &Only());
    EXPECT_EQ(Only().x, c.expected) << "x " << c.x;
    EXPECT_EQ(Only().y, 100);
    EXPECT_EQ(Only().fadeLevel, 2) << "wrapping keeps the fade level";
  }
}

TEST_F(Model, PrepareRespawnsOnlyBelowTheBottomLine) {
  Only() = Flake{400, 601 + 31, Carrot, 12, 9};
  PrepareFlake(&field, &Only());
  EXPECT_EQ(Only().y, 632) << "still drawn at fieldHeight + 31";

  Only() = Flake{400, 601 + 32, Carrot, 12, 9};
  // Copied before the call, so the replay makes the same draws as the respawn: x, then y, then
  // kind.
  FlakeField replay = field;
  PrepareFlake(&field, &Only());
  EXPECT_EQ(Only().x, RandomInRange(&replay, 24, 832));
  EXPECT_EQ(Only().y, RandomInRange(&replay, 0, 32));
  EXPECT_EQ(Only().kind, RandomInRange(&replay, 0, 5));
  EXPECT_EQ(Only().fadeLevel, 0);
  EXPECT_EQ(Only().swayPhase, 12) << "a respawn keeps the sway phase";
}

TEST_F(Model, DrawPositionParksFlakesAboveTheTopInTheMargin) {
  // Positions from 0 to 832 across and 0 to 633 down pass unchanged. Outside that, only the
  // offending coordinate becomes 0: y 634 gives 0 and x stays 100.
  struct Case {
    int32_t x, y, dx, dy;
  } cases[] = {
      {100, 200, 100, 200}, {100, -1, 100, 0}, {100, 633, 100, 633}, {100, 634, 100, 0},
      {-1, 50, 0, 50},      {833, 50, 0, 50},  {832, 0, 832, 0},
  };
  for (const Case& c : cases) {
    Only() = Flake{c.x, c.y, Flower, 0, 0};
    // No case expects -7, so an output left unwritten fails.
    int32_t dx = -7, dy = -7;
    FlakeDrawPosition(&field, &Only(), &dx, &dy);
    EXPECT_EQ(dx, c.dx) << c.x << "," << c.y;
    EXPECT_EQ(dy, c.dy) << c.x << "," << c.y;
  }
}

TEST_F(Model, FadeRisesPerDrawnFrameBelowTheLineAndStopsAtNine) {
  const int32_t line = 601 - 118;
  Only() = Flake{100, line, LargeRabbit, 0, 0};
  AdvanceFade(&field, &Only(), line);
  EXPECT_EQ(Only().fadeLevel, 0) << "on the line: not yet";
  // Runs three frames past the ninth to show that the level stays at 9.
  for (int frame = 1; frame <= 12; ++frame) {
    AdvanceFade(&field, &Only(), line + 1);
    EXPECT_EQ(Only().fadeLevel, frame < 9 ? frame : 9);
  }
  field.fdoNum = 2;
  Only().fadeLevel = 0;
  AdvanceFade(&field, &Only(), 600);
  EXPECT_EQ(Only().fadeLevel, 0) << "fading off";
}

// A LargeRabbit falls 7 pixels a frame: 9 frames after crossing the line, 63 pixels on, it is gone.
TEST_F(Model, ALargeRabbitIsInvisibleSixtyThreePixelsPastTheFadeLine) {
  field.sinNum = 2;
  // Starts at 477, so the first move reaches 484, one past the line at 483, and already counts as
  // a fading frame.
  Only() = Flake{400, 601 - 118 - 6, LargeRabbit, 0, 0};
  int frames = 0;
  while (Only().fadeLevel < 9) {
    MoveFlakes(&field);
    int32_t dx, dy;
    FlakeDrawPosition(&field, &Only(), &dx, &dy);
    AdvanceFade(&field, &Only(), dy);
    ++frames;
  }
  EXPECT_EQ(frames, 9);
  EXPECT_EQ(Only().y, 601 - 118 - 6 + 63);
}

TEST_F(Model, SmoothSwayRidesOnTheDrift) {
  field.dirNum = 3;
  Only() = Flake{500, 0, SmallRabbit, 0, 0};
  // The drift adds 2 a frame and the sway adds 1, 1, 0, -1, -1, -1, -1, 0, 1, 1. The sway sums to
  // zero, so ten frames end at 500 + 20.
  const int32_t expected[] = {503, 506, 508, 509, 510, 511, 512, 514, 517, 520};
  for (int32_t x : expected) {
    MoveFlakes(&field);
    EXPECT_EQ(Only().x, x);
  }
  EXPECT_EQ(Only().swayPhase, 0);
  EXPECT_EQ(Only().y, 30);
}

struct SwayCase {
  int16_t kind;
  int length;
  int range;  // largest distance from the drift path over a cycle
};

TEST_F(Model, EachKindsSwayCycleReturnsToItsPath) {
  const SwayCase cases[] = {{RabbitFace, 14, 6},  {LargeRabbit, 14, 6}, {MediumRabbit, 10, 3},
                            {SmallRabbit, 10, 2}, {Carrot, 14, 6},      {Flower, 10, 2}};
  for (const SwayCase& c : cases) {
    Only() = Flake{500, 0, c.kind, 0, 0};
    int lo = 0, hi = 0;
    for (int frame = 0; frame < c.length; ++frame) {
      MoveFlakes(&field);
      lo = std::min(lo, Only().x - 500);
      hi = std::max(hi, Only().x - 500);
    }
    EXPECT_EQ(Only().x, 500) << "kind " << c.kind;
    EXPECT_EQ(Only().swayPhase, 0) << "kind " << c.kind;
    // The sway may reach further to either side, so the larger of the two distances is compared.
    EXPECT_EQ(std::max(-lo, hi), c.range) << "kind " << c.kind;
  }
}

TEST_F(Model, APhaseBeyondAShorterPatternRestartsIt) {
  // A respawn can change the kind but keeps the phase, so this state does occur. Phase 12 lies
  // beyond Flower's cycle of 10, so the first step is used and the phase moves on to 1.
  Only() = Flake{500, 0, Flower, 12, 0};  // phase of a wide pattern, now a narrow kind
  MoveFlakes(&field);
  EXPECT_EQ(Only().x, 501);
  EXPECT_EQ(Only().swayPhase, 1);
}

TEST_F(Model, JerkyMotionDrawsOneJitterPerFlake) {
  field.sinNum = 1;
  field.dirNum = 1;
  field.flakeCount = 2;
  field.flakes[0] = Flake{500, 0, LargeRabbit, 0, 0};
  field.flakes[1] = Flake{500, 0, Flower, 0, 0};
  // Copied before the move so that both jitters can be replayed in flake order. With seed 1 the
  // first is -3 + 41 % 7 = 3, which with the leftward drift of 2 gives x 501; the second is -1 +
  // 18467 % 3 = 1, giving 499.
  FlakeField replay = field;
  MoveFlakes(&field);
  EXPECT_EQ(field.flakes[0].x, 500 + RandomInRange(&replay, -3, 3) - 2);
  EXPECT_EQ(field.flakes[1].x, 500 + RandomInRange(&replay, -1, 1) - 2);
  EXPECT_EQ(field.flakes[0].y, 7);
  EXPECT_EQ(field.flakes[1].y, 3);
}

}  // namespace
