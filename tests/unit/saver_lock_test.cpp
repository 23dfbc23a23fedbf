// SPDX-License-Identifier: MIT
#include "platform/desktop/saver_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/unit/temp_dir.h"

namespace {

TEST(SaverLock, OneFileADisplayInsideTheRuntimeFolder) {
  const struct {
    const char* runtimeDir;
    const char* display;
    bool wayland;
    const char* path;
  } cases[] = {
      {"/run/user/1000", "wayland-1", true, "/run/user/1000/hopfall-wayland-wayland-1.lock"},
      // the same socket by its path, and with the folder's trailing slash
      {"/run/user/1000/", "/run/user/1000/wayland-1", true,
       "/run/user/1000/hopfall-wayland-wayland-1.lock"},
      // a socket elsewhere: its whole path, as one name
      {"/run/user/1000", "/tmp/w/sock", true,
       "/run/user/1000/hopfall-wayland-%2Ftmp%2Fw%2Fsock.lock"},
      {"/run/user/1000", "../../etc/passwd", true,
       "/run/user/1000/hopfall-wayland-..%2F..%2Fetc%2Fpasswd.lock"},
      // an X display's screens are one display
      {"/run/user/1000", ":0", false, "/run/user/1000/hopfall-x11-%3A0.lock"},
      {"/run/user/1000", ":0.1", false, "/run/user/1000/hopfall-x11-%3A0.lock"},
      {"/run/user/1000", "host.example:10.0", false,
       "/run/user/1000/hopfall-x11-host.example%3A10.lock"},
      // a Wayland socket and an X display of the same name are not one display
      {"/run/user/1000", ":0", true, "/run/user/1000/hopfall-wayland-%3A0.lock"},
      // nothing to name, or nowhere to put it
      {nullptr, "wayland-1", true, ""},
      {"", "wayland-1", true, ""},
      {"relative/dir", "wayland-1", true, ""},
      {"/run/user/1000", "", true, ""},
      {"/run/user/1000", nullptr, false, ""},
      {"/run/user/1000", "/run/user/1000/", true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SaverLockPath(c.runtimeDir, c.display, c.wayland), c.path)
        << (c.runtimeDir ? c.runtimeDir : "(null)") << " " << (c.display ? c.display : "(null)");
  }
}

class SaverLockFiles : public InTempDir {
 protected:
  std::string PathFor(const char* display) const {
    return SaverLockPath(dir_.c_str(), display, true);
  }
};

TEST_F(SaverLockFiles, ASecondSaverOnTheDisplayFindsItHeldUntilTheFirstLetsGo) {
  const std::string path = PathFor("wayland-1");
  SaverLock first, second, other;
  ASSERT_EQ(TakeSaverLock(path, &first), kSaverLockTaken);
  EXPECT_EQ(TakeSaverLock(path, &second), kSaverLockHeld);
  EXPECT_EQ(second.fd, -1);
  // another display is not held
  EXPECT_EQ(TakeSaverLock(PathFor("wayland-2"), &other), kSaverLockTaken);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ReleaseSaverLock(&first);
  EXPECT_EQ(first.fd, -1);
  EXPECT_EQ(TakeSaverLock(path, &second), kSaverLockTaken);
  ReleaseSaverLock(&second);
  ReleaseSaverLock(&other);
  ReleaseSaverLock(&other);  // twice is harmless
}

// The kernel lets a killed holder's lock go: no stale lock after a crash.
TEST_F(SaverLockFiles, AKilledHolderLeavesNoLockBehind) {
  const std::string path = PathFor("wayland-1");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SaverLock lock;
    const char status = TakeSaverLock(path, &lock) == kSaverLockTaken ? 't' : 'n';
    (void)!write(ready[1], &status, 1);
    for (;;) pause();
  }
  close(ready[1]);
  char status = 0;
  ASSERT_EQ(read(ready[0], &status, 1), 1);
  close(ready[0]);
  ASSERT_EQ(status, 't');
  SaverLock lock;
  EXPECT_EQ(TakeSaverLock(path, &lock), kSaverLockHeld);
  kill(child, SIGKILL);
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  EXPECT_EQ(TakeSaverLock(path, &lock), kSaverLockTaken);
  ReleaseSaverLock(&lock);
}

// A picture helper the saver starts (grim, xscreensaver-getimage) must not keep the lock after
// the saver ends: the descriptor does not reach programs it runs.
TEST_F(SaverLockFiles, AProgramTheHolderRunsDoesNotKeepIt) {
  const std::string path = PathFor("wayland-1");
  SaverLock lock;
  ASSERT_EQ(TakeSaverLock(path, &lock), kSaverLockTaken);
  // The pipe closes in the child when it runs the program: from then on only what crossed the
  // exec is left in it.
  int execed[2];
  ASSERT_EQ(pipe2(execed, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(execed[1]);
  char byte;
  ASSERT_EQ(read(execed[0], &byte, 1), 0);
  close(execed[0]);
  ReleaseSaverLock(&lock);
  SaverLock next;
  EXPECT_EQ(TakeSaverLock(path, &next), kSaverLockTaken) << "the program kept the lock";
  ReleaseSaverLock(&next);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
}

TEST_F(SaverLockFiles, NoFileNoLinkNoFolder) {
  SaverLock lock;
  EXPECT_EQ(TakeSaverLock("", &lock), kSaverLockUnavailable);
  EXPECT_EQ(TakeSaverLock(dir_ + "/missing/hopfall-wayland-w.lock", &lock), kSaverLockUnavailable);
  // a link left where the file goes is not followed
  const std::string path = PathFor("wayland-1");
  ASSERT_EQ(symlink((dir_ + "/elsewhere").c_str(), path.c_str()), 0);
  EXPECT_EQ(TakeSaverLock(path, &lock), kSaverLockUnavailable);
  EXPECT_EQ(lock.fd, -1);
  EXPECT_NE(access((dir_ + "/elsewhere").c_str(), F_OK), 0);
}

// Which runs the lock counts: full-screen savers, on the display their host reaches.
TEST_F(SaverLockFiles, OnlyFullScreenSaversOnTheSameDisplayAreCounted) {
  struct Saved {
    const char* name;
    bool set;
    std::string value;
  } saved[] = {
      {"XDG_RUNTIME_DIR", false, {}}, {"WAYLAND_DISPLAY", false, {}}, {"DISPLAY", false, {}}};
  for (Saved& v : saved) {
    const char* value = std::getenv(v.name);
    v.set = value != nullptr;
    if (value != nullptr) v.value = value;
  }
  setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  setenv("WAYLAND_DISPLAY", "wayland-1", 1);
  setenv("DISPLAY", ":5.0", 1);
  SaverLock first;
  DesktopOptions fullScreen;
  fullScreen.mode = kDesktopFullScreen;
  ASSERT_TRUE(ClaimDisplay(fullScreen, kHostWayland, &first));
  ASSERT_GE(first.fd, 0);
  const struct {
    DesktopMode mode;
    LinuxHost host;
    const char* waylandDisplay;  // null: unset
    bool runs;
    bool locks;
  } cases[] = {
      {kDesktopFullScreen, kHostWayland, "wayland-1", false, false},
      // unset: libwayland's wayland-0, another socket
      {kDesktopFullScreen, kHostWayland, nullptr, true, true},
      {kDesktopWindow, kHostWayland, "wayland-1", true, false},
      {kDesktopRoot, kHostX11, "wayland-1", true, false},
      {kDesktopForeignWindow, kHostX11, "wayland-1", true, false},
      // an X display is another display than the Wayland socket
      {kDesktopFullScreen, kHostX11, "wayland-1", true, true},
  };
  for (const auto& c : cases) {
    if (c.waylandDisplay != nullptr) {
      setenv("WAYLAND_DISPLAY", c.waylandDisplay, 1);
    } else {
      unsetenv("WAYLAND_DISPLAY");
    }
    DesktopOptions options;
    options.mode = c.mode;
    SaverLock lock;
    EXPECT_EQ(ClaimDisplay(options, c.host, &lock), c.runs)
        << "mode " << c.mode << ", host " << c.host;
    EXPECT_EQ(lock.fd >= 0, c.locks) << "mode " << c.mode << ", host " << c.host;
    ReleaseSaverLock(&lock);
  }
  setenv("WAYLAND_DISPLAY", (dir_ + "/wayland-1").c_str(), 1);
  SaverLock byPath;
  EXPECT_FALSE(ClaimDisplay(fullScreen, kHostWayland, &byPath)) << "the socket by its path";
  // the X display's other screen is the same display
  SaverLock x11, otherScreen;
  ASSERT_TRUE(ClaimDisplay(fullScreen, kHostX11, &x11));
  setenv("DISPLAY", ":5.1", 1);
  EXPECT_FALSE(ClaimDisplay(fullScreen, kHostX11, &otherScreen));
  ReleaseSaverLock(&x11);
  ReleaseSaverLock(&first);
  for (const Saved& v : saved) {
    if (v.set) {
      setenv(v.name, v.value.c_str(), 1);
    } else {
      unsetenv(v.name);
    }
  }
}

}  // namespace
