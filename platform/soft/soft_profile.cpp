// The Private-profile (INI) files section of the in-memory platform: the functions on real files,
// for the hosts built on it. No caching and no locking: each call reads or rewrites the file, as a
// stream (profile_text.h), so its size never decides the memory taken. Only a regular file is a
// settings file: anything else at its name reads as no file and cannot be written, and deciding
// that never waits (a FIFO with no writer would block an ordinary open for ever).
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/soft/profile_text.h"
#include "platform/soft/soft_platform.h"

namespace {

// What is at the settings file's name: nothing, a regular file open for reading, or something
// that is no settings file (a folder, a FIFO, a device, a file we may not read).
enum FileOpened { kNoFile, kReadableFile, kNoSettingsFile };

// Opens the file for reading. The name is looked at first, so a device is never opened at all;
// the open does not wait, and what was opened is looked at again, in case the name changed hands
// in between.
FileOpened OpenRegularFile(const std::string& path, int* fd, struct stat* info) {
  if (stat(path.c_str(), info) != 0)
    return (errno == ENOENT || errno == ENOTDIR) ? kNoFile : kNoSettingsFile;
  if (!S_ISREG(info->st_mode)) return kNoSettingsFile;
  *fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (*fd < 0) return errno == ENOENT ? kNoFile : kNoSettingsFile;
  if (fstat(*fd, info) != 0 || !S_ISREG(info->st_mode)) {
    close(*fd);
    return kNoSettingsFile;
  }
  return kReadableFile;
}

int64_t ReadFd(void* context, char* buffer, size_t capacity) {
  const int fd = *static_cast<int*>(context);
  for (;;) {
    const ssize_t got = read(fd, buffer, capacity);
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool RewindFd(void* context) {
  return lseek(*static_cast<int*>(context), 0, SEEK_SET) == 0;
}

int64_t ReadNothing(void*, char*, size_t) {
  return 0;
}

bool RewindNothing(void*) {
  return true;
}

bool WriteFd(void* context, const char* bytes, size_t count) {
  const int fd = *static_cast<int*>(context);
  while (count > 0) {
    const ssize_t put = write(fd, bytes, count);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    count -= static_cast<size_t>(put);
  }
  return true;
}

// Writes the new text into `out` from the old file (`in`, or none when `in` is negative).
bool Rewrite(int in, const char* section, const char* key, const char* value, int out) {
  const ProfileSource file = {ReadFd, RewindFd, &in};
  const ProfileSource none = {ReadNothing, RewindNothing, nullptr};
  const ProfileSink sink = {WriteFd, &out};
  return ProfileWriteString(in >= 0 ? file : none, section, key, value, sink) == 0;
}

// Copies all of `from` (from its start) over the file open as `to`.
bool CopyOver(int from, int to) {
  if (lseek(from, 0, SEEK_SET) != 0 || ftruncate(to, 0) != 0) return false;
  char buffer[kProfileChunk];
  for (;;) {
    const int64_t got = ReadFd(&from, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteFd(&to, buffer, static_cast<size_t>(got))) return false;
  }
}

// When no file can be made beside the settings file (a folder we may not create files in may
// still hold a file we may write): the new text is made whole in an unnamed temporary file first,
// then copied over the old one.
bool RewriteInPlace(const std::string& path, int in, const char* section, const char* key,
                    const char* value) {
  FILE* temp = std::tmpfile();
  if (temp == nullptr) return false;
  bool ok = Rewrite(in, section, key, value, fileno(temp));
  const int out =
      ok ? open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666) : -1;
  struct stat info;
  ok = out >= 0 && fstat(out, &info) == 0 && S_ISREG(info.st_mode) && CopyOver(fileno(temp), out);
  if (out >= 0) ok = close(out) == 0 && ok;
  std::fclose(temp);
  return ok;
}

}  // namespace

int32_t PlatformProfileInt(const char* section, const char* key, int32_t defaultValue,
                           const char* fileName) {
  int fd = -1;
  struct stat info;
  if (OpenRegularFile(SoftLocalPath(fileName), &fd, &info) != kReadableFile) return defaultValue;
  const ProfileSource source = {ReadFd, RewindFd, &fd};
  int32_t value = defaultValue;
  const int status = ProfileReadInt(source, section, key, defaultValue, &value);
  close(fd);
  return status == 0 ? value : defaultValue;
}

int PlatformProfileWriteString(const char* section, const char* key, const char* value,
                               const char* fileName) {
  const std::string path = SoftLocalPath(fileName);
  int in = -1;
  struct stat info;
  const FileOpened opened = OpenRegularFile(path, &in, &info);
  if (opened == kNoSettingsFile) return 0;

  // Write beside the file and rename over it, so a failed write never leaves half a file.
  std::string temp = path + ".XXXXXX";
  const int out = mkostemp(&temp[0], O_CLOEXEC);
  bool ok;
  if (out >= 0) {
    ok = Rewrite(in, section, key, value, out);
    if (ok) (void)fchmod(out, opened == kReadableFile ? (info.st_mode & 07777) : 0644);
    ok = close(out) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temp.c_str());
  } else {
    ok = RewriteInPlace(path, in, section, key, value);
  }
  if (in >= 0) close(in);
  return ok ? 1 : 0;
}
