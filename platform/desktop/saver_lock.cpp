// SPDX-License-Identifier: MIT
#include "platform/desktop/saver_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/options/option_table.h"

namespace {

// The display's name as one file name: letters, digits, '.', '-' and '_' as they are, every other
// byte as %XX, so that no two displays share a file and no name reaches outside the folder.
std::string FileNamePart(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// ":0.1" and ":0" are one display; "host:10.0" is "host:10".
std::string XDisplayWithoutScreen(const std::string& display) {
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return display;
  const size_t dot = display.find('.', colon);
  return dot == std::string::npos ? display : display.substr(0, dot);
}

}  // namespace

std::string SaverLockPath(const char* runtimeDir, const char* display, bool wayland) {
  if (runtimeDir == nullptr || runtimeDir[0] != '/' || display == nullptr || display[0] == '\0')
    return {};
  std::string dir = runtimeDir;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  std::string name = display;
  if (wayland) {
    // libwayland takes an absolute WAYLAND_DISPLAY as the socket's path, any other inside the
    // runtime folder.
    const std::string inside = dir + "/";
    if (name.compare(0, inside.size(), inside) == 0) name = name.substr(inside.size());
  } else {
    name = XDisplayWithoutScreen(name);
  }
  if (name.empty()) return {};
  return dir + "/hopfall-" + (wayland ? "wayland-" : "x11-") + FileNamePart(name) + ".lock";
}

SaverLockStatus TakeSaverLock(const std::string& path, SaverLock* lock) {
  lock->fd = -1;
  if (path.empty()) return kSaverLockUnavailable;
  // Never through a link someone left in the folder: the file is ours or none.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return kSaverLockUnavailable;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? kSaverLockHeld : kSaverLockUnavailable;
  }
  lock->fd = fd;
  return kSaverLockTaken;
}

void ReleaseSaverLock(SaverLock* lock) {
  if (lock->fd < 0) return;
  close(lock->fd);  // the lock goes with the last descriptor of its open file
  lock->fd = -1;
}

bool ClaimDisplay(const DesktopOptions& options, LinuxHost host, SaverLock* lock) {
  lock->fd = -1;
  if (options.mode != kDesktopFullScreen) return true;
  const bool wayland = host == kHostWayland;
  const char* display = std::getenv(wayland ? "WAYLAND_DISPLAY" : "DISPLAY");
  if (wayland && (display == nullptr || display[0] == '\0')) display = "wayland-0";
  const std::string path = SaverLockPath(std::getenv("XDG_RUNTIME_DIR"), display, wayland);
  if (TakeSaverLock(path, lock) != kSaverLockHeld) return true;
  std::fprintf(stderr, "hopfall: a saver already runs on %s\n", QuotedValue(display).c_str());
  return false;
}
