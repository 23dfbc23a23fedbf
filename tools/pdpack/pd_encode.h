// SPDX-License-Identifier: MIT
// The packer's encoder: wraps bytes in a "PD" container whose LZSS stream UnpackResource reads.
#pragma once

#include <cstdint>
#include <vector>

// Replaces `container` with the packed form of `data`: "PD", a 32-bit field left 0, the unpacked
// size, then the stream. References name absolute ring positions, the ring starting as the
// decoder has it (all zeros, write position 4078). The last group holds only the items needed.
// 0 when done; -1 when `length` is 0 (the decoder takes an unpacked size of 0 as "not packed").
int PdEncode(const uint8_t* data, uint32_t length, std::vector<uint8_t>* container);
