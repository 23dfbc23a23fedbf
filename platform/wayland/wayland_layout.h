// SPDX-License-Identifier: MIT
// Where a Wayland session's outputs lie on the saver's in-memory screen, and which comes first.
// Pure functions: the unit tests run them without a compositor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

// The output that comes first: the one called `wanted`, or the first listed when `wanted` is
// empty. -1 when there is none (no outputs, or none of that name).
int32_t ChooseFirstOutput(const std::vector<std::string>& names, const std::string& wanted);

// The outputs in the order the saver is told of them: `first`, then the others as listed.
std::vector<int32_t> OutputOrder(int32_t count, int32_t first);

// The largest output scale the saver follows: a compositor's larger numbers count as this much
// (the saver's sprites stop growing well before).
constexpr int32_t kMostOutputScale = 100;

// The scale the saver follows for an output's: 1 up to kMostOutputScale, whatever came.
int32_t UsableScale(int32_t scale);

// The buffer of a full-screen surface in real pixels: the size the compositor configured (in
// surface units) times the output's usable scale; where it left the size to us (0), the output's
// mode, turned a quarter for the transforms that turn it (odd wl_output transforms). 0, or -1
// with *width and *height left alone when a side would be empty or over maxSide: the numbers are
// checked before they are multiplied, whatever the compositor sent.
int FullScreenBufferSize(int32_t configuredWidth, int32_t configuredHeight, int32_t scale,
                         int32_t modeWidth, int32_t modeHeight, int32_t transform, int32_t maxSide,
                         int32_t* width, int32_t* height);

// The outputs' buffers side by side from the left, top-aligned, in the order given, as the
// saver's monitors (the first is its primary; the flakes of one monitor never cross into
// another, so nothing else about the outputs' places matters). At most kMostMonitors; fills
// `rects` and the screen's size. 0, or -1 with nothing filled when the screen would be larger
// than the saver takes (a side over maxSide or an area over maxArea) or a buffer is empty.
int LayOutOutputs(const int32_t* widths, const int32_t* heights, int32_t count, int32_t maxSide,
                  int64_t maxArea, PlatformRect* rects, int32_t* screenWidth,
                  int32_t* screenHeight);

// Which outputs the saver covers when they do not all fit side by side (LayOutOutputs refuses
// them) while it runs: each in the order given while it still fits beside those kept before it
// within maxSide and maxArea; an empty size never does. kept[i] says which; returns how many.
int32_t KeepOutputsThatFit(const int32_t* widths, const int32_t* heights, int32_t count,
                           int32_t maxSide, int64_t maxArea, bool* kept);
