#include "platform/x11/x11_getimage.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "settings/saver_settings.h"

namespace {

// Where Debian's xscreensaver keeps its hacks and helpers; the daemon adds it to their PATH, but
// a settings preview or a hand-made command line may not have it.
const char kScreensaverLibexec[] = "/usr/libexec/xscreensaver";

// How often the wait looks at the child and at stopFd.
constexpr int kWaitStepMs = 10;

int IsExecutableFile(const std::string& file) {
  struct stat info {};
  return stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(file.c_str(), X_OK) == 0
             ? 1
             : 0;
}

int HasInput(int fd) {
  if (fd < 0) return 0;
  pollfd watch{fd, POLLIN, 0};
  return poll(&watch, 1, 0) > 0 && (watch.revents & POLLIN) != 0 ? 1 : 0;
}

// Kills the child's whole group (what it started too) and reaps the child.
void KillAndReap(pid_t child) {
  kill(-child, SIGKILL);
  kill(child, SIGKILL);  // in case it had not yet made its group when we got here
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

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

int WantsGetImage(const X11Options& options) {
  const bool screensaverWindow =
      options.mode == kX11ForeignWindow || (options.mode == kX11Root && options.windowId != 0);
  return screensaverWindow && options.overrides.ptnNum != kBackgroundBlack ? 1 : 0;
}

int FindProgram(const char* name, const char* path, const char* lastDirectory,
                std::string* program) {
  std::string directories = path != nullptr ? path : "";
  directories += std::string(":") + lastDirectory;
  size_t start = 0;
  while (start <= directories.size()) {
    size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    const std::string directory = directories.substr(start, end - start);
    start = end + 1;
    if (directory.empty() || directory[0] != '/') continue;
    const std::string candidate = directory + "/" + name;
    if (IsExecutableFile(candidate)) {
      *program = candidate;
      return 0;
    }
  }
  return -1;
}

std::string PathWithDirectory(const char* path, const char* directory) {
  if (path == nullptr || path[0] == '\0') return directory;
  const std::string entries = std::string(":") + path + ":";
  if (entries.find(std::string(":") + directory + ":") != std::string::npos) return path;
  return std::string(path) + ":" + directory;
}

ChildOutcome RunWithTimeLimit(const char* const* argv, const char* const* environment,
                              int timeLimitMs, int stopFd, int errorFd) {
  const pid_t child = fork();
  if (child < 0) return kChildFailed;
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    setpgid(0, 0);
    if (errorFd >= 0) dup2(errorFd, STDERR_FILENO);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (environment != nullptr) {
      execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(environment));
    } else {
      execv(argv[0], const_cast<char* const*>(argv));
    }
    _exit(127);
  }
  // Both sides set the group, so it exists whichever runs first.
  setpgid(child, child);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
  for (;;) {
    // Looked at without reaping: while the child is unreaped its id, and so its group's, cannot
    // be taken by another process, so the group kill below cannot hit a stranger.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
      if (errno == EINTR) continue;
      KillAndReap(child);
      return kChildFailed;
    }
    if (info.si_pid == child) {
      KillAndReap(child);  // whatever it left running in its group goes with it
      return info.si_code == CLD_EXITED && info.si_status == 0 ? kChildSucceeded : kChildFailed;
    }
    if (HasInput(stopFd)) {
      KillAndReap(child);
      return kChildInterrupted;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      KillAndReap(child);
      return kChildTimedOut;
    }
    // Sleeps a step, or less when stopFd turns readable.
    pollfd watch{stopFd, POLLIN, 0};
    poll(&watch, stopFd >= 0 ? 1 : 0, left < kWaitStepMs ? static_cast<int>(left) : kWaitStepMs);
  }
}

GetImageResult TakePictureWithGetImage(Display* display, const X11Options& options,
                                       XDrawableId window, int32_t width, int32_t height, int depth,
                                       ReadDrawable read, void* readContext, int stopFd) {
  if (!WantsGetImage(options)) return kGetImageNotUsed;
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
  if (RunWithTimeLimit(argv, environment.data(), kGetImageTimeLimitMs, stopFd, messages) ==
      kChildSucceeded) {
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
