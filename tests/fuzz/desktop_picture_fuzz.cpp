// SPDX-License-Identifier: MIT
// The desktop picture reader of `hopfall render --desktop` on arbitrary bytes, read from a file as
// the option reads it: BMP through our decoder, PNG through libpng. No crash, no read outside the
// bytes, and a picture it accepts is as big as its size says; a refusal says why. An accepted
// picture is put on a small screen at every depth, as the render does.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/headless/desktop_picture.h"

namespace {

// One file in memory, rewritten for every input: a regular file with no disk behind it.
int PictureFile() {
  static const int fd = memfd_create("desktop-picture", MFD_CLOEXEC);
  return fd;
}

bool WriteInput(int fd, const uint8_t* data, size_t size) {
  if (ftruncate(fd, 0) != 0) return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t put = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (put <= 0) return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int fd = PictureFile();
  if (fd < 0 || !WriteInput(fd, data, size)) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  RgbPicture picture{};
  std::string error;
  if (LoadPictureFile(path, &picture, &error) != 0) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3) {
    std::abort();
  }
  // A small screen: a bigger picture is cropped, a smaller one leaves an edge as it was.
  const int32_t width = 7, height = 5;
  for (int32_t depth : {16, 24, 32}) {
    const int32_t stride = ((width * depth + 31) / 32) * 4;
    std::vector<uint8_t> screen(static_cast<size_t>(stride) * height);
    PutPictureOnScreen(picture, screen.data(), stride, width, height, depth);
  }
  return 0;
}
