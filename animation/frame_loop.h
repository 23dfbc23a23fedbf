// The animation worker: places the flakes, then frame after frame restores the background,
// composes every flake through the scratch cell, waits out the frame interval, presents and moves.
#pragma once

#include <atomic>
#include <cstdint>

#include "animation/flake_model.h"
#include "platform/platform.h"

// Set once by the window thread when the saver window goes; the worker only reads it.
extern std::atomic<bool> stopRequested;

// The worker's model, in a fixed table: nothing is allocated once the worker runs.
extern FlakeField flakeField;

// Thread entry; returns 0 once it has seen stopRequested.
uint32_t AnimationWorker(PlatformWindow window);

// The worker's steps, each usable on its own (benchmarks drive frames without a thread).
// Fixes what the run follows: copies the settings into the field and sizes it for the run mode
// from the screen or the window's client rectangle; returns the frame clock's interval (0 for the
// full screen's 64 Hz ticks, see frame_clock.h).
uint32_t SetUpFlakeField(FlakeField* field, const PlatformRect& client);
// The background of a frame: the desktop picture or black, into the WorkSurface.
void DrawBackground(const FlakeField* field);
// Every live flake, in index order, through the scratch cell into the WorkSurface.
void ComposeFlakes(FlakeField* field);
// The visible part of the WorkSurface onto the window.
void PresentWorkSurface(const FlakeField* field, const PlatformRect& client);
