// SPDX-License-Identifier: MIT
// Joins the animation to the saver window: started at the end of a successful creation, stopped
// first thing at destruction so nothing is released while the worker still uses it.
#pragma once

#include "animation/saver_run.h"

// The resource that holds the sprite sheet, packed or as a bitmap. resources/hopfall.rc names it
// as well: a resource script cannot take a C++ constant.
constexpr char kSpriteSheetResource[] = "DATA001";

void StartAnimation(SaverRun* run);
void StopAnimation(SaverRun* run);
