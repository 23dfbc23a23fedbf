// Joins the animation to the saver window: started at the end of a successful creation, stopped
// first thing at destruction so nothing is released while the worker still uses it.
#pragma once

#include "platform/platform.h"

void StartAnimation(PlatformWindow window);
void StopAnimation();
