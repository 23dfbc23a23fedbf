// SPDX-License-Identifier: MIT
// Whole files in and out, for the tools (not the saver, which reads only its resources).
#pragma once

#include <cstdint>
#include <vector>

// Replaces `bytes` with the file's contents. 0 when read; -1 when it cannot be opened or read.
int ReadFile(const char* path, std::vector<uint8_t>* bytes);

// Writes `bytes` as the whole file. 0 when written and closed; -1 otherwise.
int WriteFile(const char* path, const std::vector<uint8_t>& bytes);
