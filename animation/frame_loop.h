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
