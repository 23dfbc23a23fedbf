// SPDX-License-Identifier: MIT
// A settings file read through a count: a file that gives more than kProfileFileMost bytes
// (whatever size it says it has, as some files under /proc do) is a failed read, and no more than
// one byte past the limit is taken from it, so an endless or huge one costs one buffer at most.
#pragma once

#include <cstddef>
#include <cstdint>

struct LimitedFile {
  int fd;
  uint64_t given;  // bytes read so far
};

// A ProfileSource's read (profile_text.h) on file->fd: up to `capacity` bytes, 0 at the end, -1
// when reading failed or the file gave more than the limit.
int64_t ReadLimited(void* context, char* buffer, size_t capacity);
// Back to the file's start, the count with it.
bool RewindLimited(void* context);
