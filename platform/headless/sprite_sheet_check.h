// SPDX-License-Identifier: MIT
// A sprite sheet named on the command line, looked at the way the saver will take it: a saver
// that cannot load its sheet says nothing and draws no sprites, but the person who named the file
// is told why before anything is rendered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// 0 when the saver's decoder and loader take the sheet and the conversion draws it; -1 otherwise,
// with what the file is in words, to follow "is": "a bitmap of 32 bits per pixel (the saver
// loads 8 or 24)", "a PD container whose stream ends before its 42550 bytes".
int CheckSpriteSheet(const uint8_t* bytes, size_t length, std::string* reason);
