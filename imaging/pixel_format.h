// SPDX-License-Identifier: MIT
// The saver's 16-bit pixel: a little-endian word of 5 bits each of red (bits 10-14), green
// (5-9) and blue (0-4), bit 15 clear, as Windows lays out 16-bit device-independent bitmaps.
#pragma once

#include <cstdint>

// Three 5-bit channels (each 0 to 31) into one word.
inline uint32_t Pack555(uint32_t red5, uint32_t green5, uint32_t blue5) {
  return (red5 << 10) | (green5 << 5) | blue5;
}

// Three 8-bit channels into one word, keeping the top 5 bits of each.
inline uint32_t Pack555From8(uint32_t red, uint32_t green, uint32_t blue) {
  return Pack555(red >> 3, green >> 3, blue >> 3);
}

inline uint32_t Red555(uint32_t word) {
  return (word >> 10) & 31;
}
inline uint32_t Green555(uint32_t word) {
  return (word >> 5) & 31;
}
inline uint32_t Blue555(uint32_t word) {
  return word & 31;
}

// An n-bit channel value (n from 1 to 32) widened to 8 bits: a wide one keeps its top 8 bits, a
// narrow one has its bits repeated below, so full scale stays full scale (31 of 5 bits is 255).
inline uint8_t WidenTo8(uint32_t value, int bits) {
  if (bits <= 0) return 0;
  if (bits >= 8) return static_cast<uint8_t>(value >> (bits - 8));
  uint32_t wide = value << (8 - bits);
  for (int filled = bits; filled < 8; filled += bits) wide |= wide >> filled;
  return static_cast<uint8_t>(wide);
}

// The 5-bit case, for pictures people look at: (v << 3) | (v >> 2).
inline uint8_t Widen5To8(uint32_t value5) {
  return WidenTo8(value5, 5);
}
