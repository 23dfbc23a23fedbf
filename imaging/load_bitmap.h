// SPDX-License-Identifier: MIT
// The bitmap loader: checks a Windows bitmap file image and converts it into a drawing surface.
#pragma once

#include <cstdint>

#include "imaging/bmp_header.h"
#include "imaging/convert_bits.h"
#include "platform/platform.h"

// Why the loader refuses a bitmap; kBitmapLoads when it hands it to the conversion.
enum BitmapRefusal : int32_t {
  kBitmapLoads = 0,
  kBitmapNoSignature,     // no "BM"
  kBitmapHeaderCut,       // fewer bytes than the file and information headers
  kBitmapHeaderSize,      // an information header size below 12 or from 13 to 15
  kBitmapDepth,           // bits per pixel other than 8 and 24
  kBitmapCompressed,      // any compression
  kBitmapTooManyColours,  // an 8-bit colour count over 256
  kBitmapColoursCut,      // a colour table that runs past the end
  kBitmapRowsCut,         // fewer rows than the header claims
};

// A bitmap as the loader reads it: its headers, and where its colours and rows lie.
struct LoaderBitmap {
  BmpHeader header;  // as read; infoSize alone for kBitmapHeaderSize
  BitmapLayout layout;
  const uint8_t* rows;  // the first stored row
};

// The loader's checks on their own, nothing converted: kBitmapLoads with *bitmap filled, or why
// LoadBitmapToSurface refuses the `length` bytes at `image`.
BitmapRefusal CheckBitmapForLoader(const uint8_t* image, uint32_t length, LoaderBitmap* bitmap);

// Converts the bitmap file image `bitmap` (`length` bytes, from its "BM" on) into the surface
// `target`, its top-left pixel at (x, y). Returns 0 once the bitmap has been handed to
// the conversion, whatever that made of it; -1, with nothing written, when the bitmap is refused:
// no "BM"; an information header size below 12 or from 13 to 15; bits per pixel other than 8 and
// 24; compression; an 8-bit colour count over 256; or headers that claim more colour table or
// rows than `length` holds. A 12-byte header is read in its own layout.
int LoadBitmapToSurface(DrawingSurface* target, uint16_t x, uint16_t y, const uint8_t* bitmap,
                        uint32_t length);
