// SPDX-License-Identifier: MIT
// Packed resources: a "PD" container holding an LZSS stream whose unpacked form is a bitmap.
#pragma once

#include <cstdint>

// Unpacks the container at `source` into `destination`, which holds `capacity` bytes. Returns the
// unpacked size once that many bytes have been written; 0 when the source is not a container,
// its unpacked size is 0 or larger than `capacity`, or its stream ends before the unpacked size
// is reached. 0 tells the caller to use the source as it is; the destination may then hold part
// of a stream and means nothing. Never reads past `sourceLength` or writes at or past `capacity`;
// the output may run past the unpacked size by up to 143 bytes (the rest of the last group).
uint32_t UnpackResource(uint8_t* destination, const uint8_t* source, uint32_t sourceLength,
                        uint32_t capacity);

// The saver's decode buffer holds this many bytes: the largest unpacked resource it takes, and
// so the most the packer will pack.
constexpr uint32_t kDecodeBufferSize = 1048576;

// Container layout and ring, shared with the packer.
constexpr uint32_t kPackedHeaderSize = 10;
constexpr uint32_t kPackedSizeOffset = 6;
constexpr uint32_t kRingSize = 4096;
constexpr uint32_t kRingStart = 4078;  // write position at start; everything before it reads 0
constexpr uint32_t kMinReference = 3;
constexpr uint32_t kMaxReference = 18;
