// SPDX-License-Identifier: MIT
#include "platform/desktop/stop_signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/desktop/desktop_options.h"

namespace {

// A signal handler takes no context, so what the handlers touch lives here, for the whole
// process: a stop signal may come at any moment until the process is gone, so the handlers, the
// pipe and the timer are never taken down.
int wakePipe[2] = {-1, -1};
timer_t stopDeadline;
std::atomic<int> stopping{0};

// A stop signal arms this: a clean stop that has not finished by then (a server that stopped
// answering, a start-up still allocating) is cut short.
constexpr long kStopDeadlineNanoseconds = 500000000;

void OnStopDeadline(int) {
  _exit(kExitDone);
}

// Only the first stop signal counts; the ones after it find the stop under way.
void OnStopSignal(int) {
  if (stopping.exchange(1) != 0) return;
  const int saved = errno;
  const char byte = 's';
  (void)!write(wakePipe[1], &byte, 1);
  itimerspec deadline{};
  deadline.it_value.tv_nsec = kStopDeadlineNanoseconds;
  timer_settime(stopDeadline, 0, &deadline, nullptr);
  errno = saved;
}

}  // namespace

int StopSignalFd() {
  return wakePipe[0];
}

int InstallStopSignals() {
  if (wakePipe[0] >= 0) return 0;
  if (pipe(wakePipe) != 0) return -1;
  for (int fd : wakePipe) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  sigevent expiry{};
  expiry.sigev_notify = SIGEV_SIGNAL;
  expiry.sigev_signo = SIGALRM;
  if (timer_create(CLOCK_MONOTONIC, &expiry, &stopDeadline) != 0) return -1;
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnStopDeadline;
  sigaction(SIGALRM, &action, nullptr);
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART;
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGHUP);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // A write to a server that is gone must come back as an error its library reports, not kill us.
  signal(SIGPIPE, SIG_IGN);
  // The signal mask is inherited across exec: a parent that started us with these blocked would
  // leave a stop signal pending for ever. Every thread made later inherits this one's mask.
  sigset_t stops;
  sigemptyset(&stops);
  for (int stop : {SIGTERM, SIGINT, SIGHUP, SIGALRM}) sigaddset(&stops, stop);
  pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  return 0;
}
