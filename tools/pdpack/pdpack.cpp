// SPDX-License-Identifier: MIT
// pdpack IN OUT: writes IN packed as a "PD" container, which the saver unpacks at start.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "imaging/unpack_resource.h"
#include "tools/common/tool_files.h"
#include "tools/pdpack/pd_encode.h"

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
