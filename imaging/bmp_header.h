// SPDX-License-Identifier: MIT
// The two headers at the front of a Windows bitmap file, read into a plain record. Only the
// reading is shared: each reader (the saver's loader, the headless desktop picture, the sprite
// sheet tool) decides for itself which sizes, depths and compressions it takes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kBmpFileHeaderSize = 14;

struct BmpHeader {
  uint32_t pixelOffset;      // from the file header: where the rows start, counted from "BM"
  uint32_t infoSize;         // the information header's own size field
  int32_t width;             // pixels
  int32_t height;            // pixels; negative for top-down rows (the 12-byte header has none)
  uint32_t bitCount;         // bits per pixel
  uint32_t compression;      // 0 when the header is too short to hold it
  uint32_t coloursUsed;      // 0 when the header is too short to hold it
  uint32_t colourEntrySize;  // bytes per colour table entry: 3 after a 12-byte header, else 4
};

// Reads the file header and the information header of the `length` bytes at `bytes`. The 12-byte
// header has 16-bit unsigned sizes and bits per pixel at 10; every larger one has 32-bit sizes and
// bits per pixel at 14, compression from 20 bytes on and colours used from 36 on. 0 when read;
// -1 when there are fewer than 18 bytes, no "BM", an information header size below 12 or from 13
// to 15 (too short for its bits per pixel), or more information header claimed than `length` holds.
int ReadBmpHeader(const uint8_t* bytes, size_t length, BmpHeader* header);
