// SPDX-License-Identifier: MIT
#include "platform/x11/x11_getimage.h"

#include <X11/Xlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "settings/saver_settings.h"

namespace {

// Where Debian's xscreensaver keeps its hacks and helpers; the daemon adds it to their PATH, but
// a settings preview or a hand-made command line may not have it.
const char kScreensaverLibexec[] = "/usr/libexec/xscreensaver";

// What was written to `from` (a file, from its start) onto `to`.
void PassOn(int from, int to) {
  char buffer[4096];
  ssize_t got = 0;
  off_t at = 0;
  while ((got = pread(from, buffer, sizeof buffer, at)) > 0) {
    at += got;
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return;
      done += put;
    }
  }
}

}  // namespace

int WantsGetImage(const DesktopOptions& options, bool helperWanted) {
  const bool screensaverWindow = options.mode == kDesktopForeignWindow ||
                                 (options.mode == kDesktopRoot && options.windowId != 0);
  return screensaverWindow && helperWanted ? 1 : 0;
}

std::string PathWithDirectory(const char* path, const char* directory) {
  if (path == nullptr || path[0] == '\0') return directory;
  const std::string entries = std::string(":") + path + ":";
  if (entries.find(std::string(":") + directory + ":") != std::string::npos) return path;
  return std::string(path) + ":" + directory;
}

GetImageResult TakePictureWithGetImage(Display* display, const DesktopOptions& options,
                                       bool helperWanted, XDrawableId window, int32_t width,
                                       int32_t height, int depth, ReadDrawable read,
                                       void* readContext, int stopFd) {
  if (!WantsGetImage(options, helperWanted)) return kGetImageNotUsed;
  std::string program;
  if (FindProgram("xscreensaver-getimage", std::getenv("PATH"), kScreensaverLibexec, &program) != 0)
    return kGetImageNotUsed;
  const Pixmap pixmap = XCreatePixmap(display, window, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), static_cast<unsigned>(depth));
  // The other program draws on it by id: the server must know it first.
  XSync(display, False);
  char windowId[24];
  char pixmapId[24];
  std::snprintf(windowId, sizeof windowId, "0x%lx", window);
  std::snprintf(pixmapId, sizeof pixmapId, "0x%lx", pixmap);
  const char* const argv[] = {program.c_str(), windowId, pixmapId, nullptr};
  // Our environment with the helpers' folder in PATH, made before the fork.
  const std::string path = "PATH=" + PathWithDirectory(std::getenv("PATH"), kScreensaverLibexec);
  std::vector<const char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::strncmp(*variable, "PATH=", 5) != 0) environment.push_back(*variable);
  }
  environment.push_back(path.c_str());
  environment.push_back(nullptr);
  // Its messages wait in memory until we know the server is still there.
  const int messages = memfd_create("xscreensaver-getimage-stderr", MFD_CLOEXEC);
  GetImageResult result = kGetImageBlack;
  if (RunWithTimeLimit(argv, environment.data(), kGetImageTimeLimitMs, stopFd,
                       ChildOutput{nullptr, 0, false, messages}) == kChildSucceeded) {
    read(readContext, pixmap, width, height, 0, 0);
    result = kGetImagePicture;
  }
  XFreePixmap(display, pixmap);
  XSync(display, False);
  if (messages >= 0) {
    PassOn(messages, STDERR_FILENO);
    close(messages);
  }
  return result;
}
