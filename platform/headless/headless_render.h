// SPDX-License-Identifier: MIT
// `hopfall render`: the saver on an in-memory display with a virtual clock, its presented frames
// written as files.
#pragma once

#include "platform/headless/render_options.h"

// Exit codes: 0 written; 1 the run failed (a frame could not be written, the saver did not start);
// 2 a bad option, an unreadable input file or an impossible size, and nothing was written.
constexpr int kRenderDone = 0;
constexpr int kRenderFailed = 1;
constexpr int kRenderBadInput = 2;

// The arguments after the word "render". Messages go to stderr as one line each.
int RenderCommand(int count, const char* const* args);

// Runs a parsed render. Reads ./Hopfall.ini, --desktop and --sprites; writes the frames.
int RunRender(const RenderOptions& options);
