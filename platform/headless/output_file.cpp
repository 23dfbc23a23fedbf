// SPDX-License-Identifier: MIT
#include "platform/headless/output_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The temporary file a stop signal removes. The writer that moved the state from idle to creating
// alone writes the path; whoever moves it on from active owns the file: the writer, which renames
// or removes it, or a stop signal's handler, which removes it. One file at a time is covered; the
// writer of `hopfall render` never has two.
enum TempState : int { kTempIdle, kTempCreating, kTempActive, kTempClaimed };
std::atomic<int> tempState{kTempIdle};
std::atomic<int> dying{0};
char tempToRemove[kMaxOutputPath];
unsigned tempCounter;

const int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
const int kQuietSignals[] = {SIGPIPE, SIGXFSZ};
struct sigaction savedStop[3];
struct sigaction savedQuiet[2];
bool installed;

// Async-signal-safe throughout: atomics, unlink, sigaction, raise.
void OnStopSignal(int signal) {
  dying.store(1);
  // A file another thread is creating is waited for, so that it is found and removed. (The
  // creating thread itself holds these signals off meanwhile, so this never waits on itself.)
  while (tempState.load() == kTempCreating) {
  }
  int expected = kTempActive;
  if (tempState.compare_exchange_strong(expected, kTempClaimed)) unlink(tempToRemove);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  raise(signal);  // delivered as the handler returns: the process ends as the signal asked
}

// The writer is done with its temporary file, renamed or removed.
void ReleaseTemp(OutputFile* file) {
  if (!file->covered) return;
  file->covered = false;
  int expected = kTempActive;
  if (tempState.compare_exchange_strong(expected, kTempIdle)) return;
  for (;;) pause();  // a stop signal took the file: the process is ending
}

bool CopyPath(char* to, const char* from, size_t fromLength) {
  if (fromLength >= kMaxOutputPath) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(to, from, fromLength);
  to[fromLength] = '\0';
  return true;
}

// ".NAME.hopfall-PID-N" beside the final file: hidden, ours by its name, and unique to this
// process. The name is cut so the whole stays within a file name's 255 bytes.
bool MakeTempPath(const char* target, char* temp) {
  const char* slash = std::strrchr(target, '/');
  const size_t folder = slash != nullptr ? static_cast<size_t>(slash - target + 1) : 0;
  const char* name = target + folder;
  const int nameLength = static_cast<int>(std::min<size_t>(std::strlen(name), 200));
  const int n =
      std::snprintf(temp, kMaxOutputPath, "%.*s.%.*s.hopfall-%ld-%u", static_cast<int>(folder),
                    target, nameLength, name, static_cast<long>(getpid()), ++tempCounter);
  if (n < 0 || static_cast<size_t>(n) >= kMaxOutputPath) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

// Creates the temporary file with O_EXCL. While it is being made the stop signals are held off on
// this thread, and a handler on another thread waits for it, so it is always found.
int CreateTemp(OutputFile* file, mode_t mode) {
  sigset_t stops, previous;
  sigemptyset(&stops);
  for (int stop : kStopSignals) sigaddset(&stops, stop);
  pthread_sigmask(SIG_BLOCK, &stops, &previous);
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    if (!MakeTempPath(file->finalPath, file->tempPath)) break;
    int idle = kTempIdle;
    const bool covered = tempState.compare_exchange_strong(idle, kTempCreating);
    file->covered = false;
    if (covered) {
      std::memcpy(tempToRemove, file->tempPath, sizeof tempToRemove);
      if (dying.load() != 0) {  // a stop is under way: make nothing more
        tempState.store(kTempIdle);
        errno = EINTR;
        break;
      }
    }
    fd = open(file->tempPath, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    const int cause = errno;
    if (covered) tempState.store(fd >= 0 ? kTempActive : kTempIdle);
    file->covered = covered && fd >= 0;
    errno = cause;
    if (fd < 0 && errno != EEXIST) break;
  }
  const int cause = errno;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (fd < 0) {
    file->tempPath[0] = '\0';
    errno = cause;
  }
  return fd;
}

// Whether the system's protected-links rule follows the link `link` (lstat gave *info): anywhere
// but in a folder that is sticky and writable by all, where the link must be the caller's or the
// folder owner's. -1 with errno set when the folder cannot be looked at.
int LinkMayBeFollowed(const char* link, const struct stat& info) {
  if (info.st_uid == geteuid()) return 1;
  const char* slash = std::strrchr(link, '/');
  char folder[kMaxOutputPath];
  if (slash == nullptr) {
    std::strcpy(folder, ".");
  } else {
    const size_t length = slash == link ? 1 : static_cast<size_t>(slash - link);
    std::memcpy(folder, link, length);
    folder[length] = '\0';
  }
  struct stat folderInfo {};
  if (stat(folder, &folderInfo) != 0) return -1;
  const bool shared = (folderInfo.st_mode & (S_ISVTX | S_IWOTH)) == (S_ISVTX | S_IWOTH);
  return !shared || folderInfo.st_uid == info.st_uid ? 1 : 0;
}

}  // namespace

int FollowOutputLinks(const char* path, char* finalPath, struct stat* info, OutputTarget* target) {
  if (!CopyPath(finalPath, path, std::strlen(path))) return -1;
  for (int hop = 0; hop < 40; ++hop) {
    if (lstat(finalPath, info) != 0) {
      // Nothing there: a file to be made (where its folder is missing or no folder, the folder
      // is what is wrong, and says so).
      if (errno != ENOENT && errno != ENOTDIR) return -1;
      *target = kOutputNew;
      return 0;
    }
    if (!S_ISLNK(info->st_mode)) {
      *target = S_ISREG(info->st_mode) ? kOutputRegular : kOutputOther;
      return 0;
    }
    const int mayFollow = LinkMayBeFollowed(finalPath, *info);
    if (mayFollow < 0) return -1;
    if (mayFollow == 0) return kOutputLinkRefused;
    char link[kMaxOutputPath];
    const ssize_t n = readlink(finalPath, link, sizeof link);
    if (n < 0) return -1;
    if (static_cast<size_t>(n) >= sizeof link) {
      errno = ENAMETOOLONG;
      return -1;
    }
    // A relative target counts from the link's own folder.
    const char* slash = std::strrchr(finalPath, '/');
    const size_t folder = link[0] != '/' && slash != nullptr ? slash - finalPath + 1 : 0;
    if (folder + static_cast<size_t>(n) >= kMaxOutputPath) {
      errno = ENAMETOOLONG;
      return -1;
    }
    std::memcpy(finalPath + folder, link, static_cast<size_t>(n));
    finalPath[folder + n] = '\0';
  }
  errno = ELOOP;
  return -1;
}

int OpenOutputFile(const char* path, OutputFile* file) {
  file->fd = -1;
  file->tempPath[0] = '\0';
  file->covered = false;
  struct stat info {};
  OutputTarget target = kOutputNew;
  const int followed = FollowOutputLinks(path, file->finalPath, &info, &target);
  if (followed == kOutputLinkRefused) errno = EACCES;
  if (followed != 0) return -1;
  if (target == kOutputOther) {
    if (S_ISDIR(info.st_mode)) {
      errno = EISDIR;
      return -1;
    }
    // A device or a FIFO cannot be replaced: it is written as it is. The open never waits: a
    // FIFO no one reads fails at once (ENXIO), and once open the writes block as usual.
    file->fd = open(file->finalPath, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file->fd < 0) return -1;
    const int flags = fcntl(file->fd, F_GETFL);
    if (flags < 0 || fcntl(file->fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      const int cause = errno;
      close(file->fd);
      file->fd = -1;
      errno = cause;
      return -1;
    }
    return 0;
  }
  // A file we may not write stays as it is, as it would if it were written in place.
  if (target == kOutputRegular && access(file->finalPath, W_OK) != 0) return -1;
  // A new file gets the usual mode (0666 less the umask); a replaced one keeps its own.
  const mode_t mode = target == kOutputRegular ? (info.st_mode & 0777) : 0666;
  const int fd = CreateTemp(file, mode);
  if (fd < 0) return -1;
  if (target == kOutputRegular) fchmod(fd, mode);  // the umask may have taken bits from it
  file->fd = fd;
  return 0;
}

int CommitOutputFile(OutputFile* file) {
  if (file->tempPath[0] == '\0') return 0;  // written in place
  if (rename(file->tempPath, file->finalPath) != 0) {
    DiscardOutputFile(file);
    return -1;
  }
  ReleaseTemp(file);
  file->tempPath[0] = '\0';
  return 0;
}

void DiscardOutputFile(OutputFile* file) {
  if (file->tempPath[0] == '\0') return;
  const int cause = errno;
  unlink(file->tempPath);
  ReleaseTemp(file);
  file->tempPath[0] = '\0';
  errno = cause;
}

void InstallOutputSignals() {
  if (installed) return;
  dying.store(0);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int stop : kStopSignals) sigaddset(&action.sa_mask, stop);
  for (size_t i = 0; i < sizeof kStopSignals / sizeof kStopSignals[0]; ++i) {
    sigaction(kStopSignals[i], nullptr, &savedStop[i]);
    // Ignored when we were started (nohup, a background job): left so.
    if (savedStop[i].sa_handler != SIG_IGN) sigaction(kStopSignals[i], &action, nullptr);
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (size_t i = 0; i < sizeof kQuietSignals / sizeof kQuietSignals[0]; ++i)
    sigaction(kQuietSignals[i], &ignore, &savedQuiet[i]);
  installed = true;
}

void RestoreOutputSignals() {
  if (!installed) return;
  for (size_t i = 0; i < sizeof kStopSignals / sizeof kStopSignals[0]; ++i)
    sigaction(kStopSignals[i], &savedStop[i], nullptr);
  for (size_t i = 0; i < sizeof kQuietSignals / sizeof kQuietSignals[0]; ++i)
    sigaction(kQuietSignals[i], &savedQuiet[i], nullptr);
  installed = false;
}
