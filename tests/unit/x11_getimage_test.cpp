// SPDX-License-Identifier: MIT
#include "platform/x11/x11_getimage.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/unit/temp_dir.h"

namespace {

// Only in a window xscreensaver gave, and only when the desktop layer wants a picture helper at
// all (the resolved background is not black, no file gives the picture).
TEST(GetImage, WantedOnlyInAWindowXscreensaverGaveAndNotOverBlack) {
  const SettingOverrides none{};
  const struct {
    DesktopOptions options;
    bool helperWanted;
    int wanted;
  } cases[] = {
      {{kDesktopFullScreen, 0, 0, 0, none, kHostEither, {}, {}}, true, 0},
      {{kDesktopWindow, 800, 600, 0, none, kHostEither, {}, {}}, true, 0},
      // -root alone: the root as it is, no daemon here
      {{kDesktopRoot, 0, 0, 0, none, kHostEither, {}, {}}, true, 0},
      // -root with XSCREENSAVER_WINDOW
      {{kDesktopRoot, 0, 0, 0x1c00007, none, kHostEither, {}, {}}, true, 1},
      {{kDesktopForeignWindow, 0, 0, 0x200EE5, none, kHostEither, {}, {}}, true, 1},
      // black (from the file or --black) or a picture file: no helper
      {{kDesktopForeignWindow, 0, 0, 0x200EE5, none, kHostEither, {}, {}}, false, 0},
      {{kDesktopRoot, 0, 0, 0x1c00007, none, kHostEither, {}, {}}, false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WantsGetImage(c.options, c.helperWanted), c.wanted)
        << "mode " << c.options.mode << ", window " << c.options.windowId << ", helper wanted "
        << c.helperWanted;
  }
}

class GetImageFiles : public InTempDir {
 protected:
  // A shell script at `name` (relative to the test's folder) with the given body and mode.
  static void Script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    WriteFile(name, "#!/bin/sh\n" + body + "\n");
    ASSERT_EQ(chmod(name.c_str(), mode), 0);
  }
  std::string Full(const std::string& name) const { return dir_ + "/" + name; }
  // 1 when the process is gone (or a zombie waiting for init to reap it). A killed process dies
  // when it is next scheduled, so it is given a few seconds to.
  static int Gone(pid_t pid) {
    for (int tries = 0; tries < 500; ++tries) {
      if (kill(pid, 0) != 0) return errno == ESRCH ? 1 : 0;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string pidText, name, state;
      stat >> pidText >> name >> state;
      if (state == "Z") return 1;
      usleep(10000);
    }
    return 0;
  }
  // 1 when this process has no child left unreaped.
  static int NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD ? 1 : 0; }
};

TEST_F(GetImageFiles, FindsTheFirstExecutableInAbsolutePathEntriesThenTheLastFolder) {
  for (const char* folder : {"a", "b", "c", "d", "d/prog", "e"}) ASSERT_EQ(mkdir(folder, 0755), 0);
  Script("a/prog", "exit 0", 0644);  // not executable
  Script("b/prog", "exit 0");
  Script("c/prog", "exit 0");
  Script("prog", "exit 0");  // in the folder the saver was started from
  const std::string a = Full("a"), b = Full("b"), c = Full("c"), d = Full("d"), e = Full("e");
  const struct {
    std::string path;
    bool pathIsNull;
    std::string last;
    std::string found;  // empty: none
  } cases[] = {
      {a + ":" + b + ":" + c, false, e, b + "/prog"},
      {c + ":" + b, false, e, c + "/prog"},
      {a + ":" + d, false, c, c + "/prog"},  // d/prog is a folder
      {"", true, c, c + "/prog"},            // no PATH at all
      {"::" + e + ":", false, b, b + "/prog"},
      {".:prog:" + a, false, e, ""},  // relative entries are passed over
      {"", false, ".", ""},
      {a + ":" + e, false, d, ""},
  };
  for (const auto& c : cases) {
    std::string program = "unchanged";
    const int status =
        FindProgram("prog", c.pathIsNull ? nullptr : c.path.c_str(), c.last.c_str(), &program);
    if (c.found.empty()) {
      EXPECT_EQ(status, -1) << c.path << " then " << c.last << ": " << program;
    } else {
      EXPECT_EQ(status, 0) << c.path << " then " << c.last;
      EXPECT_EQ(program, c.found) << c.path << " then " << c.last;
    }
  }
}

TEST_F(GetImageFiles, TellsSuccessFromEveryKindOfFailure) {
  Script("ok", "exit 0");
  Script("three", "exit 3");
  Script("killed", "kill -KILL $$");
  Script("plain", "exit 0", 0644);
  const struct {
    std::string program;
    ChildOutcome outcome;
  } cases[] = {
      {Full("ok"), kChildSucceeded},   {Full("three"), kChildFailed},
      {Full("killed"), kChildFailed},  {Full("plain"), kChildFailed},
      {Full("missing"), kChildFailed},
  };
  for (const auto& c : cases) {
    const char* const argv[] = {c.program.c_str(), nullptr};
    EXPECT_EQ(RunWithTimeLimit(argv, nullptr, 5000, -1), c.outcome) << c.program;
    EXPECT_TRUE(NoChildLeft()) << c.program;
  }
}

TEST_F(GetImageFiles, PassesEachArgumentAsOneWordWithoutAShellAndTheEnvironmentGiven) {
  Script("echo-args", "printf '%s|' \"$#\" \"$@\" \"$PATH\" \"${HOME-unset}\" > args.txt");
  const std::string program = Full("echo-args");
  const char* const argv[] = {program.c_str(), "0x200ee5", "a b; touch hacked", "$(touch hacked)",
                              nullptr};
  const char* const environment[] = {"PATH=/usr/bin:/bin:/usr/libexec/xscreensaver", nullptr};
  ASSERT_EQ(RunWithTimeLimit(argv, environment, 5000, -1), kChildSucceeded);
  EXPECT_EQ(ReadFile("args.txt"),
            "3|0x200ee5|a b; touch hacked|$(touch hacked)|/usr/bin:/bin:/usr/libexec/xscreensaver|"
            "unset|");
  EXPECT_NE(access("hacked", F_OK), 0);
}

// A helper starts with every signal's default action and none blocked, whatever we ignore or
// block (we ignore SIGPIPE; a parent may block stop signals), and its standard output can come
// back to us through a pipe: the child reports its own signal state there.
TEST_F(GetImageFiles, AChildStartsWithDefaultSignalsAndItsOutputComesBack) {
  Script("signals", "exec grep -E '^Sig(Ign|Blk):' /proc/self/status");
  const std::string program = Full("signals");
  const char* const argv[] = {program.c_str(), nullptr};
  struct sigaction ignore {
  }, savedPipe{}, savedUsr1{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &savedPipe);
  sigaction(SIGUSR1, &ignore, &savedUsr1);
  sigset_t stops, saved;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTSTP);
  sigaddset(&stops, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stops, &saved);
  std::vector<uint8_t> out;
  const ChildOutcome outcome =
      RunWithTimeLimit(argv, nullptr, 5000, -1, ChildOutput{&out, 4096, false});
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  sigaction(SIGPIPE, &savedPipe, nullptr);
  sigaction(SIGUSR1, &savedUsr1, nullptr);
  ASSERT_EQ(outcome, kChildSucceeded);
  // The standard signals (1-31) only: the C library keeps two real-time ones for itself and will
  // not change them, so they stay as whoever started these tests left them.
  unsigned long long blocked = ~0ull, ignored = ~0ull;
  ASSERT_EQ(std::sscanf(std::string(out.begin(), out.end()).c_str(), "SigBlk:\t%llx\nSigIgn:\t%llx",
                        &blocked, &ignored),
            2);
  EXPECT_EQ(blocked & 0x7FFFFFFFull, 0u) << std::hex << blocked;
  EXPECT_EQ(ignored & 0x7FFFFFFFull, 0u) << std::hex << ignored;
  EXPECT_TRUE(NoChildLeft());

  // More than the limit: the child is killed and it counts as a failure.
  Script("chatty", "yes hopfall");
  const std::string chatty = Full("chatty");
  const char* const chattyArgv[] = {chatty.c_str(), nullptr};
  out.clear();
  EXPECT_EQ(RunWithTimeLimit(chattyArgv, nullptr, 5000, -1, ChildOutput{&out, 65536, false}),
            kChildFailed);
  EXPECT_TRUE(NoChildLeft());
}

// The host holds the program's messages back until it knows the server is still there.
TEST_F(GetImageFiles, WritesTheChildsMessagesWhereTold) {
  Script("complains", "echo 'no pictures in /nowhere' >&2\nexit 1");
  const int messages = open("messages.txt", O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(messages, 0);
  const std::string program = Full("complains");
  const char* const argv[] = {program.c_str(), nullptr};
  EXPECT_EQ(RunWithTimeLimit(argv, nullptr, 5000, -1, ChildOutput{nullptr, 0, false, messages}),
            kChildFailed);
  close(messages);
  EXPECT_EQ(ReadFile("messages.txt"), "no pictures in /nowhere\n");
}

TEST(GetImage, PathGetsTheHelpersFolderOnce) {
  const char* const folder = "/usr/libexec/xscreensaver";
  const struct {
    const char* path;
    std::string expected;
  } cases[] = {
      {"/usr/bin:/bin", "/usr/bin:/bin:/usr/libexec/xscreensaver"},
      {"/usr/libexec/xscreensaver:/usr/bin", "/usr/libexec/xscreensaver:/usr/bin"},
      {"/usr/bin:/usr/libexec/xscreensaver", "/usr/bin:/usr/libexec/xscreensaver"},
      {"/usr/libexec/xscreensaver/bin:/bin",
       "/usr/libexec/xscreensaver/bin:/bin:" + std::string(folder)},
      {"", folder},
      {nullptr, folder},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathWithDirectory(c.path, folder), c.expected) << (c.path ? c.path : "(null)");
  }
}

// A saver killed by SIGKILL cleans nothing up: its helper and what the helper started die with it
// all the same. The saver here is a forked copy of this test, killed while it waits.
TEST_F(GetImageFiles, NothingOutlivesASaverKilledWhileItWaits) {
  Script("hangs", "sleep 30 & echo $! > left.pid\necho $$ > helper.pid\nsleep 30");
  const std::string program = Full("hangs");
  std::remove("left.pid");
  std::remove("helper.pid");
  const pid_t saver = fork();
  ASSERT_GE(saver, 0);
  if (saver == 0) {
    const char* const argv[] = {program.c_str(), nullptr};
    RunWithTimeLimit(argv, nullptr, 60000, -1);
    _exit(0);
  }
  for (int tries = 0; tries < 500 && ReadFile("left.pid").empty(); ++tries) usleep(10000);
  const std::string left = ReadFile("left.pid"), helper = ReadFile("helper.pid");
  kill(saver, SIGKILL);
  ASSERT_EQ(waitpid(saver, nullptr, 0), saver);
  ASSERT_FALSE(left.empty());
  ASSERT_FALSE(helper.empty());
  EXPECT_TRUE(Gone(std::stoi(helper))) << "the helper, " << helper;
  EXPECT_TRUE(Gone(std::stoi(left))) << "what the helper started, " << left;
}

// Past the limit, when told to stop, and after a normal exit alike, nothing the child started is
// left running and the child is reaped.
TEST_F(GetImageFiles, LeavesNothingRunning) {
  // Starts a process of its own, then asks to be stopped through the descriptor in $1, if any.
  Script("hangs", "sleep 30 & echo $! > left.pid\n[ -n \"$1\" ] && echo s >&\"$1\"\nsleep 30");
  Script("leaves", "sleep 30 & echo $! > left.pid\nexit 0");
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  const std::string stopWriter = std::to_string(stop[1]);
  const struct {
    std::string program;
    const char* argument;
    int timeLimitMs;
    int stopFd;
    ChildOutcome outcome;
  } cases[] = {
      {Full("hangs"), nullptr, 1000, -1, kChildTimedOut},
      {Full("hangs"), stopWriter.c_str(), 60000, stop[0], kChildInterrupted},
      {Full("leaves"), nullptr, 60000, -1, kChildSucceeded},
  };
  for (const auto& c : cases) {
    std::remove("left.pid");
    const char* const argv[] = {c.program.c_str(), c.argument, nullptr};
    EXPECT_EQ(RunWithTimeLimit(argv, nullptr, c.timeLimitMs, c.stopFd), c.outcome) << c.program;
    EXPECT_TRUE(NoChildLeft()) << c.program;
    const std::string left = ReadFile("left.pid");
    if (!left.empty()) {
      EXPECT_TRUE(Gone(std::stoi(left))) << c.program << ": " << left;
    }
  }
  // Watched, never read: the host's event loop still finds the stop request.
  char byte[2] = {0, 0};
  EXPECT_EQ(read(stop[0], byte, 2), 2);
  close(stop[0]);
  close(stop[1]);
}

}  // namespace
