// pdpack IN OUT: writes IN packed as a "PD" container, which the saver unpacks at start.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "imaging/unpack_resource.h"
#include "tools/pdpack/pd_encode.h"

namespace {

int ReadFile(const char* path, std::vector<uint8_t>* bytes) {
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
  const int closed = std::fclose(f);
  return written == bytes.size() && closed == 0 ? 0 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pdpack IN OUT\n");
    return 2;
  }
  std::vector<uint8_t> input;
  if (ReadFile(argv[1], &input) != 0) {
    std::fprintf(stderr, "pdpack: cannot read %s\n", argv[1]);
    return 1;
  }
  if (input.empty() || input.size() > kDecodeBufferSize) {
    std::fprintf(stderr, "pdpack: %s must hold 1 to %u bytes to be unpacked by the saver\n",
                 argv[1], kDecodeBufferSize);
    return 1;
  }
  std::vector<uint8_t> container;
  PdEncode(input.data(), static_cast<uint32_t>(input.size()), &container);
  // Check the container the way the saver will read it before handing it out.
  std::vector<uint8_t> check(kDecodeBufferSize);
  const uint32_t size = UnpackResource(check.data(), container.data(),
                                       static_cast<uint32_t>(container.size()), kDecodeBufferSize);
  if (size != input.size() || !std::equal(input.begin(), input.end(), check.begin())) {
    std::fprintf(stderr, "pdpack: the packed form does not unpack to the input\n");
    return 1;
  }
  if (WriteFile(argv[2], container) != 0) {
    std::fprintf(stderr, "pdpack: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("pdpack: %zu -> %zu bytes\n", input.size(), container.size());
  return 0;
}
