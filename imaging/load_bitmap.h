// The bitmap loader: checks a Windows bitmap file image and converts it into a drawing surface.
#pragma once

#include <cstdint>

#include "platform/platform.h"

// Converts the bitmap file image `bitmap` (`length` bytes, from its "BM" on) into the surface
// named by `target`, its top-left pixel at (x, y). Returns 0 once the bitmap has been handed to
// the conversion, whatever that made of it; -1, with nothing written, when the bitmap is refused:
// no "BM"; an information header size below 12 or from 13 to 15; bits per pixel other than 8 and
// 24; compression; an 8-bit colour count over 256; or headers that claim more colour table or
// rows than `length` holds. A 12-byte header is read in its own layout.
int LoadBitmapToSurface(PlatformDc target, uint16_t x, uint16_t y, const uint8_t* bitmap,
                        uint32_t length);
