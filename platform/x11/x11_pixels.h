// SPDX-License-Identifier: MIT
// Pixels between the saver's formats (16 bits 5-5-5, 32 bits B,G,R,x; rows top-down) and an X
// visual's own layout. Pure functions on memory, so they are checked without a server.
#pragma once

#include <cstdint>

// How an X image lays out one pixel: its size, the three channel masks and the byte order.
struct VisualFormat {
  int bitsPerPixel;  // 16, 24 or 32
  uint32_t redMask;
  uint32_t greenMask;
  uint32_t blueMask;
  int msbFirst;  // 1 when the image's byte order is MSBFirst
};

// The saver's depth for a visual: 16 or 32, or 8 when it must stay black (not TrueColor, or 8
// bits or fewer), which is how the saver is told to stay idle.
int SaverBitsForVisual(int isTrueColor, int depth, const VisualFormat& format);

// 1 when frames of `saverBits` are already in the visual's layout, so a row copy presents them.
int IsStraightCopy(const VisualFormat& format, int saverBits);

// Converts width x height pixels of the saver's format into the visual's layout.
void ConvertToVisual(const uint8_t* source, int32_t sourceStride, int saverBits, uint8_t* target,
                     int32_t targetStride, const VisualFormat& format, int32_t width,
                     int32_t height);

// The other way: an image read from the server into the saver's format (the desktop picture).
void ConvertFromVisual(const uint8_t* source, int32_t sourceStride, const VisualFormat& format,
                       uint8_t* target, int32_t targetStride, int saverBits, int32_t width,
                       int32_t height);
