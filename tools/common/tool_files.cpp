// SPDX-License-Identifier: MIT
#include "tools/common/tool_files.h"

#include <cstdio>

// Reads and writes whole files through C stdio. ReadFile gathers chunks until fread gives 0, then
// asks ferror, as that 0 can mean the end or an error.
int ReadFile(const char* path, std::vector<uint8_t>* bytes) {
  bytes->clear();
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return -1;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes->insert(bytes->end(), chunk, chunk + n);
  const int failed = std::ferror(f);
  std::fclose(f);
  return failed ? -1 : 0;
}

int WriteFile(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return -1;
  const size_t written = std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Closing flushes buffered bytes, so a write error may first show here.
  const int closed = std::fclose(f);
  return written == bytes.size() && closed == 0 ? 0 : -1;
}
