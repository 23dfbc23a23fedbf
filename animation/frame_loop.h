// SPDX-License-Identifier: MIT
// The animation worker: places the flakes, then frame after frame restores the background,
// composes every flake, waits for the frame clock, presents what changed and moves.
#pragma once

#include <cstdint>

#include "animation/flake_model.h"
#include "animation/saver_run.h"
#include "platform/platform.h"

// Thread entry, handed the run (a SaverRun); returns 0 once it has seen stopRequested.
uint32_t AnimationWorker(void* run);

// The worker's steps, each usable on its own (benchmarks drive frames without a thread).
// Fixes what the run follows: copies the settings into the field and sizes it for the run mode
// from the screen or the window's client rectangle; returns the frame clock's interval (0 for the
// full screen's 64 Hz ticks, see frame_clock.h).
uint32_t SetUpFlakeField(const SaverRun& run, FlakeField* field, const PlatformRect& client);
// The same for every field of the run's monitor layout (monitorLayout, fixed at creation): field i
// takes monitor i's size and place. Returns how many fields there are.
int32_t SetUpMonitorFields(const SaverRun& run, FlakeField* fields, const PlatformRect& client);
// A run's damage record before its first frame: everything is restored and presented.
void StartFrameDamage(SaverRun* run, FrameDamage* damage);
// The background of a frame, the desktop picture or black, into the WorkSurface: the whole field,
// or with `damage` only under the last frame's cells.
void DrawBackground(SaverRun* run, const FlakeField* field, const FrameDamage* damage);
// Every live flake, in index order, straight onto the WorkSurface; with `damage` its cells are
// noted for the present and the next restore.
void ComposeFlakes(SaverRun* run, FlakeField* field, FrameDamage* damage);
// The visible part of the WorkSurface onto the window: all of it, or with `damage` the last and
// this frame's cells. Without `damage` every frame takes the whole route, which is also the
// reference the damage route is tested against.
void PresentWorkSurface(SaverRun* run, const FlakeField* field, const PlatformRect& client,
                        FrameDamage* damage);
// The same for several fields in one present (`damages`: one per field, or null for the whole
// route). Where the fields leave the window uncovered it is black from the first present on.
void PresentFields(SaverRun* run, const FlakeField* fields, int32_t count,
                   const PlatformRect& client, FrameDamage* damages);
