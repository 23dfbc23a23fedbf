// The animation worker: places the flakes, then frame after frame restores the background,
// composes every flake, waits for the frame clock, presents what changed and moves.
#pragma once

#include <atomic>
#include <cstdint>

#include "animation/flake_model.h"
#include "platform/platform.h"
#include "shell/saver_lifecycle.h"  // kMostMonitors

// Set once by the window thread when the saver window goes; the worker only reads it.
extern std::atomic<bool> stopRequested;
// Set by the window thread when something else painted the window (a paint message repaints it
// from the desktop picture): the worker's next present then covers the whole window again.
extern std::atomic<bool> wholePresentRequested;

// What changes from one frame to the next is only where flakes were and are: the background is
// restored under the cells the last frame drew, and the window is given only those cells and this
// frame's. Fixed tables: nothing is allocated per frame.
struct FrameDamage {
  PlatformRect drawn[kMaxFlakes];    // the last frame's cells, WorkSurface coordinates, clipped
  PlatformRect drawing[kMaxFlakes];  // this frame's, as they are composed
  int32_t drawnCount;
  int32_t drawingCount;
  bool restoreWhole;  // the first frame restores the whole field
  bool presentWhole;  // the first frame, and the one after the window was painted over
  // The flakes by the top of this frame's cell: restores and presents go down the surfaces
  // rather than all over them (the order of copies does not change what they give).
  int16_t byTop[kMaxFlakes];
  int32_t byTopCount;
};

// The worker's model, in a fixed table: nothing is allocated once the worker runs. A field per
// monitor that gets flakes; the primary's (the only one unless every monitor is chosen) first.
extern FlakeField flakeFields[kMostMonitors];
extern FlakeField& flakeField;

// Thread entry; returns 0 once it has seen stopRequested.
uint32_t AnimationWorker(PlatformWindow window);

// The worker's steps, each usable on its own (benchmarks drive frames without a thread).
// Fixes what the run follows: copies the settings into the field and sizes it for the run mode
// from the screen or the window's client rectangle; returns the frame clock's interval (0 for the
// full screen's 64 Hz ticks, see frame_clock.h).
uint32_t SetUpFlakeField(FlakeField* field, const PlatformRect& client);
// The same for every field of the run's monitor layout (monitorLayout, fixed at creation): field i
// takes monitor i's size and place. Returns how many fields there are.
int32_t SetUpMonitorFields(FlakeField* fields, const PlatformRect& client);
// A run's damage record before its first frame: everything is restored and presented.
void StartFrameDamage(FrameDamage* damage);
// The background of a frame, the desktop picture or black, into the WorkSurface: the whole field,
// or with `damage` only under the last frame's cells.
void DrawBackground(const FlakeField* field, const FrameDamage* damage);
// Every live flake, in index order, straight onto the WorkSurface; with `damage` its cells are
// noted for the present and the next restore.
void ComposeFlakes(FlakeField* field, FrameDamage* damage);
// The visible part of the WorkSurface onto the window: all of it, or with `damage` the last and
// this frame's cells. Without `damage` every frame takes the whole route, which is also the
// reference the damage route is tested against.
void PresentWorkSurface(const FlakeField* field, const PlatformRect& client, FrameDamage* damage);
// The same for several fields in one present (`damages`: one per field, or null for the whole
// route). Where the fields leave the window uncovered it is black from the first present on.
void PresentFields(const FlakeField* fields, int32_t count, const PlatformRect& client,
                   FrameDamage* damages);
