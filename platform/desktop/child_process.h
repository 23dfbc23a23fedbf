// SPDX-License-Identifier: MIT
// Helper programs the Linux hosts run for the desktop picture (xscreensaver-getimage on X11, grim
// on Wayland): found in PATH, run from argv without a shell, in a process group of their own that
// is killed after a time limit, on a stop signal, or when the saver dies (even by SIGKILL), so
// nothing of them outlives the wait. What a helper moves out of that group (a new session or
// group of its own) is beyond both and ends when it ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The first regular file called `name` that we may execute, looked for in the absolute
// directories of `path` (a PATH value, may be null) and then in `lastDirectory`. Relative
// entries are passed over: what they name depends on where the saver was started. 0 with the
// full path in *program, or -1.
int FindProgram(const char* name, const char* path, const char* lastDirectory,
                std::string* program);

enum ChildOutcome : int {
  kChildSucceeded = 0,  // exit code 0
  kChildFailed,       // another exit code, a signal, it could not be started, or it wrote too much
  kChildTimedOut,     // killed after the time limit
  kChildInterrupted,  // killed because stopFd turned readable
};

// Where the child's standard output goes: by default it shares ours. With `bytes` given, it goes
// to a pipe read into *bytes while the child runs; more than `limit` bytes kill the child and
// count as a failure. `quiet` sends its standard error to /dev/null, `errorFd` (when >= 0) to that
// file instead.
struct ChildOutput {
  std::vector<uint8_t>* bytes;
  size_t limit;
  bool quiet;
  int errorFd = -1;
};

// Runs argv[0] (a full path) with argv as given, never through a shell, in a process group of its
// own, with `environment` (null: ours), and waits for it. The group's leader is a small keeper
// that the kernel tells of the saver's death and that then kills the group. The program starts
// with every signal's default action and nothing blocked, whatever this process ignores or
// blocks. Past timeLimitMs, or as soon as stopFd (-1: none) has something to read, the whole
// group is killed; stopFd is only watched, never read. On return the child is reaped and its whole
// group has been sent SIGKILL, whatever the outcome.
ChildOutcome RunWithTimeLimit(const char* const* argv, const char* const* environment,
                              int timeLimitMs, int stopFd, const ChildOutput& output = {});
