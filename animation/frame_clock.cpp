// SPDX-License-Identifier: MIT
#include "animation/frame_clock.h"

namespace {

// How far after the anchor frame k is due: k ticks, rounded down to the timer's milliseconds, so
// that on a default Windows timer every frame is due after one Sleep(1), as it always was.
uint32_t TickDue(uint32_t k) {
  return static_cast<uint32_t>(uint64_t{k} * kFrameTickMicros / 1000);
}

constexpr uint32_t kMostTicksBehind = 2;

}  // namespace

void StartFrameClock(FrameClock* clock, uint32_t interval, uint32_t now) {
  clock->interval = interval;
  clock->started = interval != 0;
  clock->anchor = now;
  clock->frames = 0;
  clock->lastDue = now;
}

bool FrameDue(const FrameClock& clock, uint32_t now) {
  if (!clock.started) return true;
  const uint32_t elapsed = now - clock.anchor;
  if (clock.interval != 0) return elapsed >= clock.interval;
  // On schedule, and never two presents within one tick: a frame that came late is followed by
  // the next a whole tick later, not at once, and the schedule is caught up a little each frame.
  return elapsed >= TickDue(clock.frames + 1) && now - clock.lastDue >= TickDue(1);
}

void NoteFramePresented(FrameClock* clock, uint32_t dueAt, uint32_t endedAt) {
  if (clock->interval != 0) {
    clock->anchor = endedAt;
    return;
  }
  clock->lastDue = dueAt;
  if (!clock->started) {
    clock->started = true;
    clock->anchor = dueAt;
    clock->frames = 0;
    return;
  }
  ++clock->frames;
  const uint32_t late = (dueAt - clock->anchor) - TickDue(clock->frames);
  if (late > TickDue(kMostTicksBehind)) {
    clock->anchor = dueAt;
    clock->frames = 0;
  } else if (clock->frames == kFrameTicksPerSecond) {
    // 64 ticks are exactly one second: move the anchor on and keep the count small.
    clock->anchor += 1000;
    clock->frames = 0;
  }
}
