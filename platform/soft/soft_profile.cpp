// SPDX-License-Identifier: MIT
// The Private-profile (INI) files section of the in-memory platform: the functions on real files,
// for the hosts built on it. No caching and no locking: each call reads or rewrites the file, as a
// stream (profile_text.h), never past kProfileFileMost bytes. Only a regular file is a settings
// file: anything else at its name reads as no file and cannot be written, and deciding that never
// waits (a FIFO with no writer would block an ordinary open for ever).
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/soft/limited_file.h"
#include "platform/soft/profile_text.h"
#include "platform/soft/soft_platform.h"

namespace {

// What is at the settings file's name: nothing, a settings file open for reading, or something
// that is no settings file (a folder, a FIFO, a device, a file we may not read, a file past the
// limit).
enum FileOpened { kNoFile, kReadableFile, kNoSettingsFile };

bool IsSettingsFile(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_size <= kProfileFileMost;
}

// Opens the file for reading. The name is looked at first, so a device is never opened at all;
// the open does not wait, and what was opened is looked at again, in case the name changed hands
// in between.
FileOpened OpenSettingsFile(const std::string& path, int* fd, struct stat* info) {
  if (stat(path.c_str(), info) != 0)
    return (errno == ENOENT || errno == ENOTDIR) ? kNoFile : kNoSettingsFile;
  if (!IsSettingsFile(*info)) return kNoSettingsFile;
  *fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) return errno == ENOENT ? kNoFile : kNoSettingsFile;
  if (fstat(*fd, info) != 0 || !IsSettingsFile(*info)) {
    close(*fd);
    return kNoSettingsFile;
  }
  return kReadableFile;
}

int64_t ReadNothing(void*, char*, size_t) {
  return 0;
}

bool RewindNothing(void*) {
  return true;
}

// The new text into a file, refused once it would grow past the limit: a file the next read
// would refuse is not saved.
struct LimitedOut {
  int fd;
  uint64_t taken;
};

bool WriteLimited(void* context, const char* bytes, size_t count) {
  LimitedOut* out = static_cast<LimitedOut*>(context);
  out->taken += count;
  if (out->taken > kProfileFileMost) return false;
  const int fd = out->fd;
  while (count > 0) {
    const ssize_t put = write(fd, bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

}  // namespace

int64_t ReadLimited(void* context, char* buffer, size_t capacity) {
  LimitedFile* file = static_cast<LimitedFile*>(context);
  const uint64_t left = uint64_t{kProfileFileMost} + 1 - file->given;
  if (capacity > left) capacity = static_cast<size_t>(left);
  for (;;) {
    const ssize_t got = read(file->fd, buffer, capacity);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    file->given += static_cast<uint64_t>(got);
    return file->given > kProfileFileMost ? -1 : got;
  }
}

bool RewindLimited(void* context) {
  LimitedFile* file = static_cast<LimitedFile*>(context);
  file->given = 0;
  return lseek(file->fd, 0, SEEK_SET) == 0;
}

void PlatformProfileInts(const char* section, const char* const* keys, const int32_t* defaults,
                         int32_t* values, int32_t count, const char* fileName) {
  for (int32_t i = 0; i < count; ++i) values[i] = defaults[i];
  LimitedFile file = {-1, 0};
  struct stat info;
  if (OpenSettingsFile(SoftLocalPath(fileName), &file.fd, &info) != kReadableFile) return;
  const ProfileSource source = {ReadLimited, RewindLimited, &file};
  int32_t read[kProfileKeysMost];
  if (count > 0 && count <= kProfileKeysMost &&
      ProfileReadInts(source, section, keys, defaults, read, static_cast<size_t>(count)) == 0) {
    for (int32_t i = 0; i < count; ++i) values[i] = read[i];
  }
  close(file.fd);
}

int PlatformProfileWriteStrings(const char* section, const char* const* keys,
                                const char* const* values, int32_t count, const char* fileName) {
  if (count <= 0 || count > kProfileKeysMost) return 0;
  const std::string path = SoftLocalPath(fileName);
  LimitedFile in = {-1, 0};
  struct stat info;
  const FileOpened opened = OpenSettingsFile(path, &in.fd, &info);
  if (opened == kNoSettingsFile) return 0;

  // The new text is made whole beside the file and renamed over it: a failed write, a full disk
  // or a stop leaves the file as it was. Where nothing can be made beside it, nothing is saved.
  std::string temp = path + ".XXXXXX";
  const int out = mkostemp(&temp[0], O_CLOEXEC);
  bool ok = false;
  if (out >= 0) {
    const ProfileSource file = {ReadLimited, RewindLimited, &in};
    const ProfileSource none = {ReadNothing, RewindNothing, nullptr};
    LimitedOut limited = {out, 0};
    const ProfileSink sink = {WriteLimited, &limited};
    ok = ProfileWriteStrings(opened == kReadableFile ? file : none, section, keys, values,
                             static_cast<size_t>(count), sink) == 0;
    if (ok) (void)fchmod(out, opened == kReadableFile ? (info.st_mode & 07777) : 0644);
    ok = ok && fsync(out) == 0;
    ok = close(out) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
  }
  if (in.fd >= 0) close(in.fd);
  return ok ? 1 : 0;
}
