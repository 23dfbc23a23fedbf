// SPDX-License-Identifier: MIT
// Outside bytes offered to the packed resource decoder, and to the packer for a round trip.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "imaging/byte_order.h"
#include "imaging/unpack_resource.h"
#include "tools/pdpack/pd_encode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4 * kDecodeBufferSize) return 0;
  const uint32_t length = static_cast<uint32_t>(size);

  // The field the decoder ignores picks the capacity, so the capacity bound gets exercised too.
  // The destination ends where the one buffer (allocated once: a fresh megabyte per run is slow)
  // ends, so a write past the capacity is caught.
  static uint8_t* const buffer = new uint8_t[kDecodeBufferSize];
  uint32_t capacity = kDecodeBufferSize;
  if (size >= 6) capacity = Le32(data + 2) % (kDecodeBufferSize + 1);
  uint8_t* destination = buffer + (kDecodeBufferSize - capacity);
  const uint32_t result = UnpackResource(destination, data, length, capacity);
  if (result != 0) {
    // Non-zero only for a container whose whole unpacked size fitted.
    if (size < 10 || data[0] != 'P' || data[1] != 'D') __builtin_trap();
    if (result != Le32(data + 6) || result > capacity) __builtin_trap();
  }

  // Whatever the packer packs unpacks to itself, into a buffer of exactly its size.
  if (size > 0 && size <= 65536) {
    std::vector<uint8_t> container;
    if (PdEncode(data, length, &container) != 0) __builtin_trap();
    std::unique_ptr<uint8_t[]> back(new uint8_t[size]);
    if (UnpackResource(back.get(), container.data(), static_cast<uint32_t>(container.size()),
                       length) != length)
      __builtin_trap();
    if (std::memcmp(back.get(), data, size) != 0) __builtin_trap();
  }
  return 0;
}
