// SPDX-License-Identifier: MIT
#include "platform/wayland/wayland_picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/desktop/child_process.h"

namespace {

// An output of 8192 x 8192 pixels as a PNG of no compression at all is about 200 MB.
constexpr size_t kMostPictureBytes = size_t{256} << 20;

}  // namespace

int TakeOutputPicture(const std::string& output, int stopFd, RgbPicture* picture) {
  std::string grim;
  if (FindProgram("grim", std::getenv("PATH"), "/usr/bin", &grim) != 0) return -1;
  // "-" writes the PNG to standard output; the output's name is one argument, whatever it holds.
  const char* const argv[] = {grim.c_str(), "-o", output.c_str(), "-", nullptr};
  std::vector<uint8_t> png;
  const ChildOutput to{&png, kMostPictureBytes, true};
  if (RunWithTimeLimit(argv, nullptr, kPictureTimeLimitMs, stopFd, to) != kChildSucceeded)
    return -1;
  std::string error;
  return DecodePngPicture(png.data(), png.size(), picture, &error) == 0 ? 0 : -1;
}

RgbPicture MiddleOfPicture(const RgbPicture& picture, int32_t width, int32_t height) {
  RgbPicture middle{std::min(width, picture.width), std::min(height, picture.height), {}};
  const int32_t x = (picture.width - middle.width) / 2;
  const int32_t y = (picture.height - middle.height) / 2;
  middle.rgb.resize(static_cast<size_t>(middle.width) * middle.height * 3);
  for (int32_t row = 0; row < middle.height; ++row) {
    std::memcpy(middle.rgb.data() + static_cast<size_t>(row) * middle.width * 3,
                picture.rgb.data() + (static_cast<size_t>(y + row) * picture.width + x) * 3,
                static_cast<size_t>(middle.width) * 3);
  }
  return middle;
}
