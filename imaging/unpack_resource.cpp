// SPDX-License-Identifier: MIT
#include "imaging/unpack_resource.h"

#include <cstring>

#include "imaging/byte_order.h"

uint32_t UnpackResource(uint8_t* destination, const uint8_t* source, uint32_t sourceLength,
                        uint32_t capacity) {
  if (source == nullptr || sourceLength < kPackedHeaderSize) return 0;
  if (source[0] != 'P' || source[1] != 'D') return 0;
  const uint32_t size = Le32(source + kPackedSizeOffset);
  if (size == 0 || size > capacity || destination == nullptr) return 0;

  uint8_t ring[kRingSize];
  std::memset(ring, 0, sizeof ring);
  uint32_t write = kRingStart;
  uint32_t in = kPackedHeaderSize;
  uint32_t out = 0;
  bool bounded = false;  // the end of the source or of the destination was reached

  // The end test comes only after a whole group of eight items, so the last group is decoded
  // whole; the source and capacity bounds stop decoding wherever they are met.
  while (out < size && !bounded) {
    if (in >= sourceLength) break;
    uint32_t flags = source[in++];
    for (int item = 0; item < 8 && !bounded; ++item, flags >>= 1) {
      if (flags & 1) {
        if (in >= sourceLength || out >= capacity) {
          bounded = true;
          break;
        }
        const uint8_t byte = source[in++];
        destination[out++] = byte;
        ring[write] = byte;
        write = (write + 1) & (kRingSize - 1);
        continue;
      }
      if (sourceLength - in < 2) {
        bounded = true;
        break;
      }
      const uint32_t b0 = source[in];
      const uint32_t b1 = source[in + 1];
      in += 2;
      uint32_t position = b0 | (b1 >> 4) << 8;
      const uint32_t length = (b1 & 0x0F) + kMinReference;
      // One byte at a time, each entering the ring at once: a span that reaches the bytes being
      // written repeats them.
      for (uint32_t k = 0; k < length; ++k) {
        if (out >= capacity) {
          bounded = true;
          break;
        }
        const uint8_t byte = ring[position];
        position = (position + 1) & (kRingSize - 1);
        destination[out++] = byte;
        ring[write] = byte;
        write = (write + 1) & (kRingSize - 1);
      }
    }
  }
  // A stream that ends short of the unpacked size is damaged: the half-written buffer must not be
  // taken for the picture, so the caller is told to use the source (which the loader refuses).
  return out >= size ? size : 0;
}
