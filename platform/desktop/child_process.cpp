// SPDX-License-Identifier: MIT
#include "platform/desktop/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace {

// How often the wait looks at the child when nothing else wakes it.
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

// Reads what the pipe holds now. 1 at its end, 0 when more may come, -1 past the limit.
int ReadOutput(int fd, const ChildOutput& output) {
  uint8_t chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got == 0) return 1;
    if (got < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (output.bytes->size() + static_cast<size_t>(got) > output.limit) return -1;
    output.bytes->insert(output.bytes->end(), chunk, chunk + got);
  }
}

// The keeper's answer to the saver's death (the signal PR_SET_PDEATHSIG sends it): its whole
// group goes, the helper and whatever the helper started there.
void KillOwnGroup(int) {
  kill(0, SIGKILL);
}

// Every signal's default action, whatever the saver ignores or handles. Async-signal-safe.
void EverySignalByDefault() {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
    if (signalNumber != SIGKILL && signalNumber != SIGSTOP)
      sigaction(signalNumber, &byDefault, nullptr);
  }
}

// The helper itself, in the keeper's child: every signal's default action and none blocked,
// whatever the saver ignores or blocks (a helper must not start with SIGPIPE ignored, or it would
// never die writing to a reader that went away, nor with stop signals blocked), its output where
// asked, then the program. Only async-signal-safe calls: the saver has other threads.
[[noreturn]] void ExecHelper(const char* const* argv, const char* const* environment, int outFd,
                             int nullFd, int errorFd) {
  EverySignalByDefault();
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (outFd >= 0 && dup2(outFd, STDOUT_FILENO) < 0) _exit(127);
  if (nullFd >= 0 && dup2(nullFd, STDERR_FILENO) < 0) _exit(127);
  if (errorFd >= 0 && dup2(errorFd, STDERR_FILENO) < 0) _exit(127);
  if (environment != nullptr) {
    execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(environment));
  } else {
    execv(argv[0], const_cast<char* const*>(argv));
  }
  _exit(127);
}

// The forked child: the leader of the helper's process group, which runs the helper as its own
// child and ends as it ends. The kernel tells it when the saver dies, even by SIGKILL
// (PR_SET_PDEATHSIG), and it then kills the group, so nothing of a helper outlives a saver that
// could not clean up. The helper itself could not do that for what it starts: the signal reaches
// only the process that asked for it, and a set-user-ID program loses it at exec. Async-signal-safe
// calls only.
[[noreturn]] void KeepHelper(const char* const* argv, const char* const* environment, pid_t saver,
                             const int pipeFds[2], int nullFd, int errorFd) {
  setpgid(0, 0);
  // Not counted as a second saver by whoever looks for hopfall by name.
  prctl(PR_SET_NAME, "hopfall-keeper");
  EverySignalByDefault();
  struct sigaction onDeath {};
  onDeath.sa_handler = KillOwnGroup;
  sigemptyset(&onDeath.sa_mask);
  sigaction(SIGHUP, &onDeath, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGHUP);
  // The saver may have died before the request: nobody would send the signal then.
  if (getppid() != saver) KillOwnGroup(0);
  const pid_t helper = fork();
  if (helper < 0) _exit(127);
  if (helper == 0) ExecHelper(argv, environment, pipeFds[1], nullFd, errorFd);
  // The pipe is the helper's and the saver's: its reader must see the end when the helper's goes.
  for (int i = 0; i < 2; ++i) {
    if (pipeFds[i] >= 0) close(pipeFds[i]);
  }
  int status = 0;
  while (waitpid(helper, &status, 0) < 0) {
    if (errno != EINTR) _exit(127);
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace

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

ChildOutcome RunWithTimeLimit(const char* const* argv, const char* const* environment,
                              int timeLimitMs, int stopFd, const ChildOutput& output) {
  int pipeFds[2] = {-1, -1};
  if (output.bytes != nullptr && pipe2(pipeFds, O_CLOEXEC) != 0) return kChildFailed;
  const int nullFd = output.quiet ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
  auto closeOurs = [&]() {
    for (int fd : pipeFds)
      if (fd >= 0) close(fd);
    if (nullFd >= 0) close(nullFd);
  };
  const pid_t saver = getpid();
  const pid_t child = fork();
  if (child < 0) {
    closeOurs();
    return kChildFailed;
  }
  if (child == 0) KeepHelper(argv, environment, saver, pipeFds, nullFd, output.errorFd);
  // Both sides set the group, so it exists whichever runs first.
  setpgid(child, child);
  if (nullFd >= 0) close(nullFd);
  int outputFd = -1;
  if (pipeFds[0] >= 0) {
    close(pipeFds[1]);
    outputFd = pipeFds[0];
    fcntl(outputFd, F_SETFL, fcntl(outputFd, F_GETFL) | O_NONBLOCK);
  }
  // Kills the group, reaps the child and takes what the pipe still holds: whatever the child
  // wrote before it ended is read before the outcome counts.
  auto finish = [&](ChildOutcome outcome) {
    KillAndReap(child);
    if (outputFd >= 0) {
      if (outcome == kChildSucceeded && ReadOutput(outputFd, output) < 0) outcome = kChildFailed;
      close(outputFd);
    }
    return outcome;
  };

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs);
  bool outputEnded = outputFd < 0;
  for (;;) {
    // Looked at without reaping: while the child is unreaped its id, and so its group's, cannot
    // be taken by another process, so the group kill cannot hit a stranger.
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) < 0) {
      if (errno == EINTR) continue;
      return finish(kChildFailed);
    }
    if (info.si_pid == child) {
      // Whatever it left running in its group goes with it.
      return finish(info.si_code == CLD_EXITED && info.si_status == 0 ? kChildSucceeded
                                                                      : kChildFailed);
    }
    if (HasInput(stopFd)) return finish(kChildInterrupted);
    if (!outputEnded) {
      const int read = ReadOutput(outputFd, output);
      if (read < 0) return finish(kChildFailed);
      outputEnded = read > 0;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return finish(kChildTimedOut);
    // Sleeps a step, or less when stopFd turns readable or the child writes.
    pollfd watch[2] = {{stopFd, POLLIN, 0}, {outputEnded ? -1 : outputFd, POLLIN, 0}};
    poll(watch, 2, left < kWaitStepMs ? static_cast<int>(left) : kWaitStepMs);
  }
}
