// SPDX-License-Identifier: MIT
// When the worker presents its next frame. Full screen runs at the 64 frames a second of the
// Windows default timer on every system: frame k of a run is presented no earlier than k ticks of
// 15.625 ms after the first, to the millisecond of the timer, however finely the system sleeps
// (Wine and programs that raise the timer resolution make Sleep(1) last about 1 ms, which would
// otherwise make the flakes fall many times faster). The preview waits 100 ms after each present.
#pragma once

#include <cstdint>

// The preview's interval, in milliseconds since the last present.
constexpr uint32_t kPreviewFrameInterval = 100;
// One tick of the Windows default timer, and the ticks in a second.
constexpr uint32_t kFrameTickMicros = 15625;
constexpr uint32_t kFrameTicksPerSecond = 64;

struct FrameClock {
  uint32_t interval;  // kPreviewFrameInterval, or 0 for the 64 Hz ticks
  bool started;       // a frame was presented (ticks), or the clock runs (interval)
  uint32_t anchor;    // ticks: the time of frame 0 of the current second; interval: last present
  uint32_t frames;    // ticks: frames presented since the anchor, 0..63
  uint32_t lastDue;   // ticks: when the last frame fell due
};

// `now` is the millisecond timer when the worker starts; `interval` as in FrameClock.
void StartFrameClock(FrameClock* clock, uint32_t interval, uint32_t now);
// Whether the next frame may be presented at `now`. Differences are taken as unsigned 32-bit
// numbers, so the timer may wrap.
bool FrameDue(const FrameClock& clock, uint32_t now);
// Notes a present: `dueAt` is when FrameDue let it go, `endedAt` when the present was done. The
// ticks count from the time frames fall due, so the present's own length never shifts them; the
// preview's 100 ms run from the end of a present. A run that falls more than two ticks behind (a
// slow machine, a stopped process) counts afresh from this present instead of hurrying to catch
// up.
void NoteFramePresented(FrameClock* clock, uint32_t dueAt, uint32_t endedAt);
