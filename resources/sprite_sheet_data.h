// SPDX-License-Identifier: MIT
// The sprite sheet built into the Linux executable: the bytes of resources/sprite_sheet.bmp.
#pragma once

#include <cstdint>

// The first byte of the sheet's file image; its size in bytes goes to *length when length is not
// null.
const uint8_t* BuiltInSpriteSheet(uint32_t* length);
