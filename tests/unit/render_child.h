// SPDX-License-Identifier: MIT
// `hopfall render` run from a test: in the test's own process, or in a child process of its own for
// what must not reach the test process (a stop signal, a file size limit, an open that could hang:
// the child is killed after 30 s), its messages on stderr read back.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/headless/headless_render.h"

// The words after "hopfall render", in this process. Its exit code.
inline int RenderInProcess(const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  return RenderCommand(static_cast<int>(argv.size()), argv.data());
}

struct RenderChild {
  pid_t pid = -1;
  int errors = -1;  // the read end of the child's stderr
};

struct RenderEnd {
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string stderrText;
};

// Starts the render; `fileSizeLimit` > 0 sets RLIMIT_FSIZE in the child first.
inline RenderChild StartRenderChild(const std::vector<std::string>& args,
                                    rlim_t fileSizeLimit = 0) {
  RenderChild child;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return child;
  std::fflush(nullptr);
  child.pid = fork();
  if (child.pid < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return child;
  }
  if (child.pid == 0) {
    close(pipeEnds[0]);
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[1]);
    alarm(30);  // never a hang: SIGALRM ends the child
    if (fileSizeLimit > 0) {
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    const int code = RenderInProcess(args);
    std::fflush(nullptr);
    _exit(code);
  }
  close(pipeEnds[1]);
  child.errors = pipeEnds[0];
  return child;
}

inline RenderEnd FinishRenderChild(RenderChild* child) {
  RenderEnd end;
  char buffer[512];
  ssize_t n;
  while ((n = read(child->errors, buffer, sizeof buffer)) > 0)
    end.stderrText.append(buffer, static_cast<size_t>(n));
  close(child->errors);
  int status = 0;
  if (waitpid(child->pid, &status, 0) == child->pid) {
    if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  }
  child->pid = -1;
  return end;
}

inline RenderEnd RenderInChild(const std::vector<std::string>& args, rlim_t fileSizeLimit = 0) {
  RenderChild child = StartRenderChild(args, fileSizeLimit);
  EXPECT_GT(child.pid, 0) << "fork";
  if (child.pid <= 0) return RenderEnd{};
  return FinishRenderChild(&child);
}

// One line on stderr: ends in its only newline.
inline bool OneLine(const std::string& text) {
  return !text.empty() && text.find('\n') == text.size() - 1;
}
