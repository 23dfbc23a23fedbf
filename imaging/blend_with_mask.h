// SPDX-License-Identifier: MIT
// The masked blend: draws a source rectangle over a destination rectangle, each pixel weighted by
// the blue channel of a mask rectangle. The frame loop draws and fades every sprite with it.
#pragma once

#include <cstdint>

#include "imaging/drawing_surface.h"

// Mask 0 leaves the destination pixel, the largest mask value (31 at 16 bits, 255 at 24 and 32)
// copies the source pixel whole, and values between mix the colour channels. The three surfaces
// may be the same one. Returns -1 when a surface is missing or has no pixels, a rectangle reaches
// outside its surface or the surfaces differ in depth (nothing drawn); 0 otherwise, also for an
// empty rectangle or a depth other than 16, 24 and 32 (nothing drawn).
int32_t BlendWithMask(DrawingSurface* destination, int32_t dx, int32_t dy, int32_t width,
                      int32_t height, const DrawingSurface* source, int32_t sx, int32_t sy,
                      const DrawingSurface* mask, int32_t mx, int32_t my);

// The processor features the blend may use, at most: every loop the processor can run (the
// default), or only those needing no more than SSSE3, SSE2 or nothing. A machine runs only the
// widest loop it has for a format; tests lower this to check the narrower ones there too.
enum BlendFeatures : int32_t { kBlendPlain, kBlendSse2, kBlendSsse3, kBlendAvx2 };
void LimitBlendFeatures(BlendFeatures most);
