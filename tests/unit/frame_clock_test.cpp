// SPDX-License-Identifier: MIT
#include "animation/frame_clock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The worker's pacing against a clock of whole microseconds whose Sleep(1) lasts `sleepMicros`,
// read through a millisecond timer that starts at `startMs` (and may wrap). Returns the timer at
// each present; `stallAt`/`stallMicros` stop the process for a while before that frame.
struct Pacing {
  std::vector<uint32_t> presents;
  std::vector<int> sleepsBefore;  // sleeps taken for each frame
};

Pacing Pace(uint32_t interval, uint32_t sleepMicros, uint32_t startMs, int frames, int stallAt = -1,
            uint64_t stallMicros = 0) {
  uint64_t micros = uint64_t{startMs} * 1000 + 300;  // not on a millisecond boundary
  auto timer = [&micros] { return static_cast<uint32_t>(micros / 1000); };
  FrameClock clock{};
  StartFrameClock(&clock, interval, timer());
  Pacing out;
  for (int k = 0; k < frames; ++k) {
    if (k == stallAt) micros += stallMicros;
    int sleeps = 0;
    uint32_t dueAt = 0;
    do {
      micros += sleepMicros;  // the loop always sleeps at least once
      ++sleeps;
      dueAt = timer();
    } while (!FrameDue(clock, dueAt));
    out.presents.push_back(dueAt);
    out.sleepsBefore.push_back(sleeps);
    NoteFramePresented(&clock, dueAt, timer());
  }
  return out;
}

TEST(FrameClock, FullScreenRunsAtSixtyFourFramesASecondHoweverFinelyTheSystemSleeps) {
  const struct {
    uint32_t sleepMicros;
    uint32_t startMs;
  } cases[] = {
      {15625, 5000},       // the Windows default timer
      {1000, 5000},        // Wine, or a raised timer resolution
      {1, 5000},           // finer still
      {500, 0xFFFFF000u},  // the timer wraps during the run
  };
  for (const auto& c : cases) {
    const Pacing p = Pace(0, c.sleepMicros, c.startMs, 641);
    for (size_t k = 1; k < p.presents.size(); ++k) {
      const uint32_t gap = p.presents[k] - p.presents[k - 1];
      ASSERT_GE(gap, 15u) << c.sleepMicros << " us sleeps, frame " << k;
      ASSERT_LE(gap, 16u) << c.sleepMicros << " us sleeps, frame " << k;
      // Frame k no earlier than k ticks after the first, to the millisecond.
      ASSERT_GE(p.presents[k] - p.presents[0], k * 15625 / 1000) << c.sleepMicros << ", " << k;
    }
    EXPECT_EQ(p.presents[640] - p.presents[0], 10000u) << c.sleepMicros << ": no drift";
  }
}

TEST(FrameClock, OnTheDefaultTimerEveryFrameTakesOneSleep) {
  const Pacing p = Pace(0, 15625, 777, 300);
  for (size_t k = 0; k < p.sleepsBefore.size(); ++k) ASSERT_EQ(p.sleepsBefore[k], 1) << k;
}

// A system slower than the clock presents once per sleep without bunching up; one that stopped for
// a while starts counting afresh instead of rushing through the frames it missed.
TEST(FrameClock, ARunThatFallsBehindNeverHurries) {
  const Pacing slow = Pace(0, 40000, 100, 50);
  for (size_t k = 1; k < slow.presents.size(); ++k)
    EXPECT_EQ(slow.presents[k] - slow.presents[k - 1], 40u) << k;

  const Pacing stalled = Pace(0, 1000, 100, 200, 70, 2000000);
  EXPECT_GE(stalled.presents[70] - stalled.presents[69], 2000u);
  for (size_t k = 71; k < stalled.presents.size(); ++k) {
    const uint32_t gap = stalled.presents[k] - stalled.presents[k - 1];
    EXPECT_GE(gap, 15u) << k;
    EXPECT_LE(gap, 16u) << k;
  }
  EXPECT_EQ(stalled.presents[70 + 64] - stalled.presents[70], 1000u);

  // A frame a little late (less than the two ticks that restart the count) is never followed at
  // once by the next: presents stay a tick apart, and the schedule is caught up within a second.
  for (uint64_t lateMicros : {5000u, 9000u, 20000u}) {
    const Pacing late = Pace(0, 1000, 100, 200, 70, lateMicros);
    for (size_t k = 1; k < late.presents.size(); ++k)
      EXPECT_GE(late.presents[k] - late.presents[k - 1], 15u) << lateMicros << " us late, " << k;
    EXPECT_EQ(late.presents[69 + 128] - late.presents[69], 2000u) << lateMicros << ": on schedule";
  }
}

// The preview counts its 100 ms from the end of each present, the first from the worker's start.
TEST(FrameClock, ThePreviewWaitsAHundredMillisecondsAfterEachPresent) {
  for (uint32_t sleepMicros : {15625u, 1000u}) {
    const Pacing p = Pace(kPreviewFrameInterval, sleepMicros, 9000, 30);
    EXPECT_GE(p.presents[0] - 9000, 100u) << sleepMicros;
    for (size_t k = 1; k < p.presents.size(); ++k) {
      const uint32_t gap = p.presents[k] - p.presents[k - 1];
      EXPECT_GE(gap, 100u) << sleepMicros << ", " << k;
      EXPECT_LE(gap, 100 + sleepMicros / 1000 + 1) << sleepMicros << ", " << k;
    }
  }
}

}  // namespace
